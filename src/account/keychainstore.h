#pragma once
// The password entry in the user's Secret Service, through QtKeychain. Each
// call but startReadPassword waits for its job on a local event loop, so it
// returns with the answer; events (timer ticks, browser reports) may run while
// it waits. startReadPassword returns at once and answers from the event loop.
// A store that gives no answer within a minute (an unlock prompt left open, a
// hung service) counts as unavailable for that call.

#include "platform/secretstore.h"

#include <QString>

#include <memory>

class QObject;

class KeychainSecretStore : public SecretStore
{
public:
    // The entry is (service, key); the defaults are the program's own entry.
    explicit KeychainSecretStore(QString service = QStringLiteral("tropinets"),
                                 QString key = QStringLiteral("game-password"));

    ~KeychainSecretStore() override;

    SecretStatus readPassword(std::string &secret) override;
    void startReadPassword(ReadDone done) override;
    SecretStatus writePassword(const std::string &secret) override;
    SecretStatus removePassword() override;

private:
    QString m_service;
    QString m_key;
    // Answers of jobs still running go through it; gone with the store, they are dropped.
    std::unique_ptr<QObject> m_context;
};
