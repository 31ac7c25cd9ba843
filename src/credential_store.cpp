/*
 * Keeps secrets by entry name; storing again replaces the value, reading an unknown name gives no
 * value and removing one does nothing.
 */
#include "credential_store.h"

namespace qm {

void InMemoryCredentialStore::store(const std::string& entry, const std::string& secret) {
    entries[entry] = secret;
}

std::optional<std::string> InMemoryCredentialStore::read(const std::string& entry) {
    auto it = entries.find(entry);
    if (it == entries.end())
        return std::nullopt;
    return it->second;
}

void InMemoryCredentialStore::remove(const std::string& entry) {
    entries.erase(entry);
}

} // namespace qm
