#pragma once

#include <chrono>
#include <string>

#include "credential_store.h"

namespace qm {

// The system credential store through QtKeychain (Keychain, Windows Credential Store,
// Secret Service), service "Quillmere". Every operation waits at most `timeout`.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    void store(const std::string& entry, const std::string& secret) override;
    std::optional<std::string> read(const std::string& entry) override;
    void remove(const std::string& entry) override;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace qm
