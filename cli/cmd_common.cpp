#include <istream>
#include <ostream>
#include <sstream>

#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/unicode.h"
#include "commands.h"
#include "platform/keychain_credential_store.h"
#include "run/app_context.h"

namespace qm::cli {

int usage_error(Io io, std::string_view usage) {
    io.err << "usage: quillmere-cli " << usage << '\n';
    return kExitUsage;
}

std::optional<std::string> read_utf8_input(const std::optional<std::string>& file, Io io) {
    std::string bytes;
    if (file) {
        try {
            bytes = read_file_bytes(std::u8string(file->begin(), file->end()));
        } catch (const Error& e) {
            io.err << "quillmere-cli: ファイルを読み込めません: " << e.what() << '\n';
            return std::nullopt;
        }
    } else {
        std::ostringstream content;
        content << io.in.rdbuf();
        if (io.in.bad()) {
            io.err << "quillmere-cli: 標準入力を読み込めません\n";
            return std::nullopt;
        }
        bytes = std::move(content).str();
    }
    const std::size_t bad = first_invalid_utf8_offset(bytes);
    if (bad != bytes.size()) {
        io.err << "quillmere-cli: " << (file ? "'" + *file + "'" : std::string("標準入力"))
               << " は正しいUTF-8ではありません（先頭から" << bad << "バイト目に不正なバイト）\n";
        return std::nullopt;
    }
    return bytes;
}

std::unique_ptr<AppContext> startup() {
    AppContextOptions options;
    options.credentials = std::make_shared<KeychainCredentialStore>();
    return std::make_unique<AppContext>(std::move(options));
}

} // namespace qm::cli
