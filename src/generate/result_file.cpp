#include "generate/result_file.h"

#include <system_error>

namespace qm {
namespace {

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::string sanitize_file_name(std::string_view name, FileNameRules rules) {
    // Only ASCII characters are replaced, and those never occur inside a UTF-8 sequence.
    std::string safe(name);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        bool forbidden = c == '/' || c == '\\' || c == '\0';
        if (rules == FileNameRules::windows)
            forbidden = forbidden || byte < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' ||
                        c == '|' || c == '?' || c == '*';
        if (forbidden)
            c = '_';
    }
    return safe;
}

std::map<std::string, std::string> save_result_file(const SummaryResult& result,
                                                    const std::filesystem::path& directory,
                                                    const Clock& clock) {
    // Every result file is the owner's alone (600, see create_new_file), like the folder.
    std::error_code error;
    if (!create_result_folder(directory, error))
        throw std::filesystem::filesystem_error("cannot create the output folder", directory,
                                                error);

    const std::string timestamp = file_timestamp(clock.local_time());

    if (!result.content || result.content->empty())
        return {};

    const std::string stem = sanitize_file_name(result.preset_name) + "_" + timestamp;
    const std::string bytes = to_platform_line_endings(*result.content);
    // Two results of one preset within the same second would share a name; the later one
    // takes the next free suffix instead of replacing the earlier file.
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        const std::string name =
            stem + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + ".txt";
        const std::filesystem::path path = directory / std::filesystem::u8path(name);
        if (create_new_file(path, bytes))
            return {{"summary", path_to_utf8(path)}};
    }
    throw std::filesystem::filesystem_error("no free name for the result file", directory,
                                            std::make_error_code(std::errc::file_exists));
}

} // namespace qm
