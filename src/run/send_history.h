#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One request to a provider as the record of transmissions keeps it. Never the text, never a
// key: the message is known by its length and its SHA-256 digest only.
struct SendRecord {
    std::string time; // local date and time, "YYYY-MM-DDTHH:MM:SS"
    std::string provider;
    std::string host;
    std::string model;
    std::string preset;                 // the preset key
    std::size_t characters = 0;         // code points of the message sent
    std::string sha256;                 // of the message's UTF-8 bytes
    std::string outcome;                // "success", "failed" or "cancelled"
    std::optional<std::string> failure; // the failure's kind ("status", "stalled", ...)
    std::optional<long> http_status;    // of a failed status
    std::optional<long long> input_tokens;
    std::optional<long long> output_tokens;
    std::optional<std::string> result_file; // the saved file's name (no folder)

    bool operator==(const SendRecord&) const = default;
};

// The record's line: one JSON object, members in the order above, absent ones left out.
std::string send_record_line(const SendRecord& record);
// The record of a line; nothing for a line that is not one.
std::optional<SendRecord> parse_send_record(std::string_view line);

// The record of transmissions: "send_history.jsonl" in the settings folder, one JSON line per
// request (JSON Lines), the owner's alone (600). It keeps the newest kMaxSendHistoryLines
// lines: an append that would make more drops the oldest, rewriting the file atomically.
// Appends of several processes take a lock of their own one after another.
class SendHistory {
public:
    static constexpr std::size_t kMaxSendHistoryLines = 1000;
    static constexpr const char* kFileName = "send_history.jsonl";

    explicit SendHistory(std::filesystem::path settings_dir);

    // Throws Error (in Japanese, with the path) when the file cannot be written.
    void append(const SendRecord& record) const;
    // The records, oldest first; lines that are not records are passed over. Nothing when
    // there is no file yet; throws Error when it cannot be read.
    std::vector<SendRecord> records() const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::filesystem::path lock_;
};

// "入力 1,234 / 出力 456 トークン" (either part alone when only one count is known); empty
// without counts.
std::string token_usage_text(const std::optional<long long>& input,
                             const std::optional<long long>& output);

} // namespace qm
