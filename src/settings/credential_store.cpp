/*
 * Keeps secrets in a plain map and can be told to fail. Each operation tests its failure flag
 * before touching the map, so a refused store or removal leaves the entries as they were.
 */
#include "settings/credential_store.h"

namespace qm {

void InMemoryCredentialStore::store(const std::string& entry, const std::string& secret) {
    if (fail_writes)
        throw CredentialStoreError(failure_text);
    entries[entry] = secret;
}

std::optional<std::string> InMemoryCredentialStore::read(const std::string& entry) {
    if (fail_reads)
        throw CredentialStoreError(failure_text);
    auto it = entries.find(entry);
    if (it == entries.end())
        return std::nullopt;
    return it->second;
}

void InMemoryCredentialStore::remove(const std::string& entry) {
    if (fail_writes)
        throw CredentialStoreError(failure_text);
    entries.erase(entry);
}

} // namespace qm
