#pragma once

#include <filesystem>
#include <memory>

#include "base/module.h"
#include "settings/credential_store.h"

namespace qm {

// The platform services on Qt (the credential store on QtKeychain, the documents folder) for a
// program that has no Qt of its own: the command-line front end opens it only for the commands
// that read or store keys, and where it needs the documents folder.
struct KeychainModule {
    ModuleTable header;
    // A KeychainCredentialStore with its default settings. When the process has no
    // QCoreApplication yet, the store makes one and keeps it for its lifetime: the store talks
    // to the system's services through Qt's event loop, on the calling thread.
    std::unique_ptr<CredentialStore> (*open_store)();
    // The user's documents folder (user_documents_dir).
    std::filesystem::path (*documents_dir)();
};

} // namespace qm

extern "C" const qm::ModuleTable* quillmere_keychain_module();
