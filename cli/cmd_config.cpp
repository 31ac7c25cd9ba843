#include <ostream>

#include "commands.h"

namespace qm::cli {

int cmd_config(const std::vector<std::string>&, Io io) {
    io.err << "quillmere-cli: config is not implemented yet\n";
    return kExitFailure;
}

} // namespace qm::cli
