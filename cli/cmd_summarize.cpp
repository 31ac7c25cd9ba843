#include <ostream>

#include "commands.h"

namespace qm::cli {

int cmd_summarize(const std::vector<std::string>&, Io io) {
    io.err << "quillmere-cli: summarize is not implemented yet\n";
    return kExitFailure;
}

} // namespace qm::cli
