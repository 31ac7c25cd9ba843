// quillmere-cli decode FILE: the text file through the Japanese decoding chain, as UTF-8.
#include <ostream>

#include "base/errors.h"
#include "commands.h"
#include "read/file_reader.h"

namespace qm::cli {

int cmd_decode(const std::vector<std::string>& args, Io io) {
    if (args.size() != 1)
        return usage_error(io, "decode FILE");
    try {
        const std::string& file = args[0];
        io.out << FileReader::read_text_file(std::u8string(file.begin(), file.end()));
        io.out.flush();
        return kExitOk;
    } catch (const Error& e) {
        print_failure(io, e.what());
        return kExitFailure;
    }
}

} // namespace qm::cli
