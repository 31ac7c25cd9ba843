// quillmere-cli decode FILE: the text file through the Japanese decoding chain, as UTF-8.
#include <ostream>
#include <string_view>

#include "base/errors.h"
#include "commands.h"
#include "read/file_reader.h"

namespace qm::cli {

int cmd_decode(const std::vector<std::string>& args, Io io) {
    if (args.size() != 1)
        return usage_error(io, "decode FILE");
    try {
        const std::string& file = args[0];
        // Written piece by piece as it is decoded: the text is never held whole, and nothing is
        // written for a file that does not decode.
        FileReader::write_text_file(
            std::u8string(file.begin(), file.end()), [&](std::string_view piece) {
                io.out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            });
        io.out.flush();
        return kExitOk;
    } catch (const Error& e) {
        print_failure(io, e.what());
        return kExitFailure;
    }
}

} // namespace qm::cli
