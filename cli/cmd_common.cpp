#include <cstdio>
#include <iostream>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#endif

#include "base/display_text.h"
#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/parallel.h"
#include "base/unicode.h"
#include "commands.h"
#include "platform/keychain_module.h"
#include "run/app_context.h"

namespace qm::cli {

namespace {

// The whole of a stream. The process's standard input is read with large block reads of the C
// library (the same text mode as std::cin) instead of character by character through the
// stream synchronised with it; any other stream through its buffer.
std::optional<std::string> read_all(std::istream& in) {
    if (&in != &std::cin) {
        std::ostringstream content;
        content << in.rdbuf();
        if (in.bad())
            return std::nullopt;
        return std::move(content).str();
    }
    std::string bytes;
#if defined(__unix__) || defined(__APPLE__)
    struct stat info {};
    if (fstat(fileno(stdin), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
#endif
    std::string block(std::size_t{1} << 20, '\0');
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), stdin)) > 0;)
        bytes.append(block, 0, got);
    if (std::ferror(stdin))
        return std::nullopt;
    return bytes;
}

// The system's credential store, opened at its first use.
class CredentialStoreOnFirstUse final : public CredentialStore {
public:
    void store(const std::string& entry, const std::string& secret) override {
        opened().store(entry, secret);
    }
    std::optional<std::string> read(const std::string& entry) override {
        return opened().read(entry);
    }
    void remove(const std::string& entry) override { opened().remove(entry); }

private:
    CredentialStore& opened() {
        if (!store_)
            store_ = QM_MODULE_TABLE(KeychainModule, keychain).open_store();
        return *store_;
    }
    std::unique_ptr<CredentialStore> store_;
};

} // namespace

void print_failure(Io io, std::string_view message) {
    io.err << with_visible_controls(message) << '\n';
}

int usage_error(Io io, std::string_view usage) {
    io.err << "usage: quillmere-cli " << usage << '\n';
    return kExitUsage;
}

std::optional<JsonAndFile> parse_json_and_file(const std::vector<std::string>& args) {
    JsonAndFile parsed;
    for (const std::string& arg : args) {
        if (arg == "--json" && !parsed.json)
            parsed.json = true;
        else if (!arg.empty() && arg[0] == '-')
            return std::nullopt;
        else if (!parsed.file)
            parsed.file = arg;
        else
            return std::nullopt;
    }
    return parsed;
}

std::optional<std::string> read_utf8_input(const std::optional<std::string>& file, Io io) {
    std::string bytes;
    if (file) {
        try {
            bytes = read_file_bytes(std::u8string(file->begin(), file->end()));
        } catch (const Error& e) {
            print_failure(io, std::string("quillmere-cli: ファイルを読み込めません: ") + e.what());
            return std::nullopt;
        }
    } else {
        std::optional<std::string> content = read_all(io.in);
        if (!content) {
            io.err << "quillmere-cli: 標準入力を読み込めません\n";
            return std::nullopt;
        }
        bytes = std::move(*content);
    }
    const std::size_t bad = first_invalid_utf8_offset(bytes, available_cores());
    if (bad != bytes.size()) {
        print_failure(io, "quillmere-cli: " + (file ? "'" + *file + "'" : std::string("標準入力")) +
                              " は正しいUTF-8ではありません（先頭から" + std::to_string(bad) +
                              "バイト目に不正なバイト）");
        return std::nullopt;
    }
    return bytes;
}

std::unique_ptr<AppContext> startup() {
    AppContextOptions options;
    // The store talks to the system's services through Qt's event loop; the module brings Qt
    // (and its application object) only for the commands that come here.
    options.credentials = QM_MODULE_TABLE(KeychainModule, keychain).open_store();
    options.documents_dir = QM_MODULE_TABLE(KeychainModule, keychain).documents_dir();
    return std::make_unique<AppContext>(std::move(options));
}

std::unique_ptr<AppContext> startup_without_keys() {
    AppContextOptions options;
    options.credentials = std::make_shared<CredentialStoreOnFirstUse>();
    // The desktop names the documents folder; asked only when the results may go there.
    options.find_documents_dir = [] {
        return QM_MODULE_TABLE(KeychainModule, keychain).documents_dir();
    };
    return std::make_unique<AppContext>(std::move(options));
}

} // namespace qm::cli
