#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.h"
#include "base/file_write.h"

namespace qm {

// The outcome of one generation. A success when error is absent.
struct SummaryResult {
    std::optional<std::string> content;
    std::string preset_name;
    std::size_t char_count = 0; // code points of content
    std::optional<std::string> error;
    // The tokens the provider reported for the request (none for the format-only preset, or
    // when it reports none).
    std::optional<long long> input_tokens;
    std::optional<long long> output_tokens;
    // For a failed request: the kind of failure (ProviderError::kind; "other" for a failure
    // before the request) and the HTTP status when one came.
    std::optional<std::string> failure_kind;
    std::optional<long> http_status;

    // The older calling form's names.
    const std::optional<std::string>& history() const { return content; }
    std::optional<std::string> symptoms() const { return std::nullopt; }
    std::optional<std::string> full_summary() const { return std::nullopt; }
};

// How file names are made safe: "/" and "\" always, plus what Windows forbids there.
enum class FileNameRules { posix, windows };
#ifdef _WIN32
inline constexpr FileNameRules kHostFileNameRules = FileNameRules::windows;
#else
inline constexpr FileNameRules kHostFileNameRules = FileNameRules::posix;
#endif

// The preset name with every character the file system does not allow replaced by "_".
std::string sanitize_file_name(std::string_view name, FileNameRules rules = kHostFileNameRules);

// Writes the content into "{preset name}_{YYYYmmdd_HHMMSS}.txt" (the time from `clock`) in
// `directory`, which is created first without parents. A name already taken gets "_2", "_3",
// ... before ".txt"; no file is ever replaced. The content is written with the platform's line
// endings. Returns {"summary": path}, or an empty map when there is no content. Throws
// std::filesystem::filesystem_error when the directory cannot be made, FileWriteError when a
// file cannot be written.
std::map<std::string, std::string> save_result_file(const SummaryResult& result,
                                                    const std::filesystem::path& directory,
                                                    const Clock& clock);

} // namespace qm
