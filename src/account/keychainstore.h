#pragma once
// The password entry in the user's Secret Service, through QtKeychain. Each
// call waits for its job on a local event loop, so it returns with the answer;
// events (timer ticks, browser reports) may run while it waits. A store that
// gives no answer within a minute counts as unavailable for that call.

#include "account/secretstore.h"

#include <QString>

class KeychainSecretStore : public SecretStore
{
public:
    // The entry is (service, key); the defaults are the program's own entry.
    explicit KeychainSecretStore(QString service = QStringLiteral("tropinets"),
                                 QString key = QStringLiteral("game-password"));

    SecretStatus readPassword(std::string &secret) override;
    SecretStatus writePassword(const std::string &secret) override;
    SecretStatus removePassword() override;

private:
    QString m_service;
    QString m_key;
};
