// Placeholder until the QtKeychain store lands: every operation fails.
#include "keychain_credential_store.h"

namespace qm {

KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds timeout)
    : timeout_(timeout) {}

void KeychainCredentialStore::store(const std::string&, const std::string&) {
    throw CredentialStoreError("not implemented");
}
std::optional<std::string> KeychainCredentialStore::read(const std::string&) {
    throw CredentialStoreError("not implemented");
}
void KeychainCredentialStore::remove(const std::string&) {
    throw CredentialStoreError("not implemented");
}

} // namespace qm
