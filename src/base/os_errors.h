#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qm {

// The operating system's failure in Japanese, for messages the user reads:
// "ファイルが見つかりません", "アクセスが拒否されました", ... A failure without a Japanese wording
// gives the system's own description with its number.
std::string os_error_text(const std::error_code& error);
std::string os_error_text(int error_number);

// "{os_error_text}: {path}", the form every file failure takes.
std::string os_error_with_path(const std::error_code& error, const std::filesystem::path& path);

} // namespace qm
