#pragma once

#include <memory>

#include "base/module.h"
#include "settings/credential_store.h"

namespace qm {

// The credential store module (QtKeychain on Qt) for a program that has no Qt of its own: the
// command-line front end opens it only for the commands that read or store keys.
struct KeychainModule {
    ModuleTable header;
    // A KeychainCredentialStore with its default settings. When the process has no
    // QCoreApplication yet, the store makes one and keeps it for its lifetime: the store talks
    // to the system's services through Qt's event loop, on the calling thread.
    std::unique_ptr<CredentialStore> (*open_store)();
};

} // namespace qm

extern "C" const qm::KeychainModule* quillmere_keychain_module();
