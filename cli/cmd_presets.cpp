#include <ostream>

#include "commands.h"

namespace qm::cli {

int cmd_presets(const std::vector<std::string>&, Io io) {
    io.err << "quillmere-cli: presets is not implemented yet\n";
    return kExitFailure;
}

} // namespace qm::cli
