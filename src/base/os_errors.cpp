/*
 * Turns an operating system error into Japanese text for the user. A code is first mapped to its
 * portable condition, so platform codes and errno values share one table of wordings; what the
 * table lacks falls through to a numbered system message. The overload for a plain number and the
 * function that appends a path both end in that same lookup, so a wording changed there changes
 * everywhere.
 */
#include "base/os_errors.h"

#include "base/file_bytes.h"

namespace qm {

std::string os_error_text(const std::error_code& error) {
    const std::error_condition condition = error.default_error_condition();
    // Other categories may use the same numbers for different failures, so the cast to std::errc
    // holds only for the generic one. On Linux, system code 2 maps to generic 2 and takes the
    // first case.
    if (condition.category() == std::generic_category()) {
        switch (static_cast<std::errc>(condition.value())) {
        case std::errc::no_such_file_or_directory:
            return "ファイルまたはフォルダが見つかりません";
        case std::errc::permission_denied:
        case std::errc::operation_not_permitted:
            return "アクセスが拒否されました";
        case std::errc::is_a_directory:
            return "フォルダです（ファイルではありません）";
        case std::errc::not_a_directory:
            return "パスの途中にフォルダでないものがあります";
        case std::errc::file_exists:
            return "同じ名前のファイルがすでにあります";
        case std::errc::no_space_on_device:
            return "ディスクの空き容量がありません";
        case std::errc::read_only_file_system:
            return "読み取り専用のファイルシステムです";
        case std::errc::filename_too_long:
            return "パスが長すぎます";
        case std::errc::too_many_symbolic_link_levels:
            return "シンボリックリンクの階層が深すぎるか、循環しています";
        case std::errc::too_many_files_open:
        case std::errc::too_many_files_open_in_system:
            return "開いているファイルが多すぎます";
        case std::errc::io_error:
            return "入出力エラーが発生しました";
        case std::errc::device_or_resource_busy:
        case std::errc::text_file_busy:
            return "ファイルが使用中です";
        case std::errc::not_enough_memory:
            return "メモリが不足しています";
        case std::errc::file_too_large:
            return "ファイルが大きすぎます";
        case std::errc::invalid_argument:
            return "無効な引数です";
        case std::errc::cross_device_link:
            return "別のファイルシステムへは移動できません";
        case std::errc::directory_not_empty:
            return "フォルダが空ではありません";
        case std::errc::no_such_device:
        case std::errc::no_such_device_or_address:
            return "デバイスが見つかりません";
        default:
            break;
        }
    }
    // The value and message come from the original code, not from the mapped condition, so the
    // platform's own number stays in the report.
    return "システムエラー " + std::to_string(error.value()) + " (" + error.message() + ")";
}

std::string os_error_text(int error_number) {
    return os_error_text(std::error_code(error_number, std::generic_category()));
}

std::string os_error_with_path(const std::error_code& error, const std::filesystem::path& path) {
    return os_error_text(error) + ": " + path_text(path);
}

} // namespace qm
