#include <ostream>

#include "commands.h"

namespace qm::cli {

int cmd_decode(const std::vector<std::string>&, Io io) {
    io.err << "quillmere-cli: decode is not implemented yet\n";
    return kExitFailure;
}

} // namespace qm::cli
