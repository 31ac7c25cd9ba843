#include <ostream>

#include "commands.h"
#include "config.h"
#include "keychain_credential_store.h"

namespace qm::cli {

int usage_error(Io io, std::string_view usage) {
    io.err << "usage: quillmere-cli " << usage << '\n';
    return kExitUsage;
}

Config& startup() {
    StartupOptions options;
    options.credentials = std::make_shared<KeychainCredentialStore>();
    return Config::initialize(options);
}

} // namespace qm::cli
