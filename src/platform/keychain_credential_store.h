#pragma once

#include <chrono>
#include <string>

#include "settings/credential_store.h"

namespace qm {

// The system credential store, service "Quillmere": on Windows the Credential Manager through
// the Credential API (windows_credential_store.cpp), elsewhere QtKeychain (Keychain, Secret
// Service). Every operation waits at most `timeout`; a store that does not answer in time counts
// as a failure. The QtKeychain backend needs a QCoreApplication, and runs on the thread that
// owns it. Never falls back to storing secrets in a plain file. A read that
// cannot reach the store fails once with a Japanese message; the same failure on the following
// reads counts as no entry without being reported again (storing and removing always fail).
class KeychainCredentialStore : public CredentialStore {
public:
    static constexpr const char* kService = "Quillmere";

    explicit KeychainCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                     std::string service = kService);

    void store(const std::string& entry, const std::string& secret) override;
    std::optional<std::string> read(const std::string& entry) override;
    void remove(const std::string& entry) override;

    const std::string& service() const { return service_; }

private:
    void report_unreachable(const std::string& detail);

    std::chrono::milliseconds timeout_;
    std::string unreachable_reported_; // the unreachable store's failure already reported
    std::string service_;
};

} // namespace qm
