#include <ostream>

#include "commands.h"

namespace qm::cli {

int cmd_mask(const std::vector<std::string>&, Io io) {
    io.err << "quillmere-cli: mask is not implemented yet\n";
    return kExitFailure;
}

} // namespace qm::cli
