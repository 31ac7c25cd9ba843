#include <ostream>

#include "commands.h"

namespace qm::cli {

int cmd_read(const std::vector<std::string>&, Io io) {
    io.err << "quillmere-cli: read is not implemented yet\n";
    return kExitFailure;
}

} // namespace qm::cli
