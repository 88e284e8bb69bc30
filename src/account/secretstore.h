#pragma once
// The platform's per-user secret store, reduced to what the program keeps
// there: the one game password entry.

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
