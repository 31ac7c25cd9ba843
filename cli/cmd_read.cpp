// quillmere-cli read FILE...: the combined text of the files, as the document reader builds it.
// The reader's diagnostics (engine lookup, the partial-failure warning) go to standard error
// through the CLI's diagnostic sink. File names in the headers and messages show their control
// characters as escapes; the documents' texts are printed as they were read.
#include <filesystem>
#include <ostream>

#include "base/errors.h"
#include "commands.h"
#include "read/file_reader.h"

namespace qm::cli {

int cmd_read(const std::vector<std::string>& args, Io io) {
    if (args.empty())
        return usage_error(io, "read FILE...");
    std::vector<std::filesystem::path> paths;
    for (const auto& arg : args)
        paths.emplace_back(std::u8string(arg.begin(), arg.end()));
    try {
        // The names in the headers go to a terminal: their control characters are shown.
        PIIRemover masker;
        ReadOptions options;
        options.names_for_terminal = true;
        io.out << FileReader::read_multiple_files(paths, masker, options);
        io.out.flush();
        return kExitOk;
    } catch (const Error& e) {
        print_failure(io, e.what());
        return kExitFailure;
    }
}

} // namespace qm::cli
