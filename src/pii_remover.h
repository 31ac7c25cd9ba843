#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// One replacement-log entry: the category ("氏名", "生年月日", ...) and the text a rule removed.
struct LogEntry {
    std::string category;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};
using ReplacementLog = std::vector<LogEntry>;

// Words that protect a candidate name from being masked.
extern const std::array<std::string_view, 60> MEDICAL_TERMS;

// Rule-based masker of personal information in Japanese medical text (UTF-8).
class PIIRemover {
public:
    PIIRemover();

    // Runs the five passes in order; returns the masked text and this call's log (a copy:
    // later calls never change it). Never fails.
    std::pair<std::string, ReplacementLog> clean_text(std::string_view text);

    // The report for the log of the latest clean_text call.
    std::string get_summary_report() const;

    // The passes; each appends to replacement_log.
    std::string remove_birthdates(std::string_view text);
    std::string remove_phone_numbers(std::string_view text);
    std::string remove_addresses(std::string_view text);
    std::string remove_medical_ids(std::string_view text);
    std::string remove_names(std::string_view text);

    ReplacementLog replacement_log;
};

} // namespace qm
