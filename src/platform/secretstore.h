#pragma once
// The platform's per-user secret store, reduced to what the program keeps
// there: the one game password entry.

#include <functional>
#include <optional>
#include <string>

enum class SecretStatus {
    Ok,          // done; for a read, the entry was there
    NotFound,    // a read found no entry
    Unavailable, // no store can be reached, or it refused the request
};

class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Reads the entry into `secret` (UTF-8); leaves it untouched unless Ok.
    virtual SecretStatus readPassword(std::string &secret) = 0;
    // The read of the program's start, which may answer later: `done` gets
    // the status and, for Ok, the entry. It is called once on the caller's
    // thread, at once or from its event loop, and not at all once the store
    // is destroyed. The default reads at once.
    using ReadDone = std::function<void(SecretStatus status, const std::string &secret)>;
    virtual void startReadPassword(ReadDone done)
    {
        std::string secret;
        const SecretStatus status = readPassword(secret);
        done(status, secret);
    }
    // Replaces the entry with `secret`.
    virtual SecretStatus writePassword(const std::string &secret) = 0;
    // Removes the entry; an entry that is not there counts as removed.
    virtual SecretStatus removePassword() = 0;
};

// A store in memory, for tests and tools; `available` false behaves like a
// machine without any secret store.
class MemorySecretStore : public SecretStore
{
public:
    bool available = true;
    std::optional<std::string> entry;

    SecretStatus readPassword(std::string &secret) override
    {
        if (!available)
            return SecretStatus::Unavailable;
        if (!entry)
            return SecretStatus::NotFound;
        secret = *entry;
        return SecretStatus::Ok;
    }
    SecretStatus writePassword(const std::string &secret) override
    {
        if (!available)
            return SecretStatus::Unavailable;
        entry = secret;
        return SecretStatus::Ok;
    }
    SecretStatus removePassword() override
    {
        if (!available)
            return SecretStatus::Unavailable;
        entry.reset();
        return SecretStatus::Ok;
    }
};
