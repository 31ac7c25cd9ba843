#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/errors.h"

namespace qm {

// A failure to reach or use the credential store; what() is the store's own description.
class CredentialStoreError : public Error {
public:
    using Error::Error;
};

// The operating system's per-user credential store: named entries holding one secret each.
// Implementations throw CredentialStoreError when the store cannot be reached or refuses.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Creates or replaces the entry.
    virtual void store(const std::string& entry, const std::string& secret) = 0;
    // The entry's secret, or nothing when there is no such entry.
    virtual std::optional<std::string> read(const std::string& entry) = 0;
    // Removes the entry; an entry that is not there is no failure.
    virtual void remove(const std::string& entry) = 0;
};

// Credential store held in memory, for tests. Setting fail_reads or fail_writes makes reads,
// or stores and removals, throw CredentialStoreError(failure_text) like an unreachable store.
class InMemoryCredentialStore : public CredentialStore {
public:
    void store(const std::string& entry, const std::string& secret) override;
    std::optional<std::string> read(const std::string& entry) override;
    void remove(const std::string& entry) override;

    std::map<std::string, std::string> entries;
    bool fail_reads = false;
    bool fail_writes = false;
    std::string failure_text = "the credential store cannot be reached";
};

} // namespace qm
