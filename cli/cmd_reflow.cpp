#include <ostream>

#include "commands.h"

namespace qm::cli {

int cmd_reflow(const std::vector<std::string>&, Io io) {
    io.err << "quillmere-cli: reflow is not implemented yet\n";
    return kExitFailure;
}

} // namespace qm::cli
