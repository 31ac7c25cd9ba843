#include <ostream>

#include "commands.h"
#include "config.h"

namespace qm::cli {

int usage_error(Io io, std::string_view usage) {
    io.err << "usage: quillmere-cli " << usage << '\n';
    return kExitUsage;
}

// Placeholder until the settings store lands: settings in memory only.
Config& startup() {
    StartupOptions options;
    options.credentials = std::make_shared<InMemoryCredentialStore>();
    return Config::initialize(options);
}

} // namespace qm::cli
