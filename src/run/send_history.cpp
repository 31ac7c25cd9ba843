/*
 * Turns records of requests into JSON lines and back, and keeps them in a file of limited length.
 * SendHistory::append handles the stored lines as plain text: it reads them, adds one, drops the
 * oldest beyond the limit and replaces the file, all under a lock. SendHistory::records reads the
 * same file through parse_send_record and skips what that rejects. The token text is separate and
 * only formats counts for display.
 */
#include "run/send_history.h"

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/file_lock.h"
#include "base/file_write.h"

namespace qm {
namespace {

using json = nlohmann::ordered_json;

// Largest history file read: a thousand lines of a few hundred bytes each, many times over.
constexpr std::uint64_t kMaxHistoryBytes = 16ull * 1024 * 1024;

std::string grouped(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
    // 1234,567 at 4, then 1,234,567 at 1. With three digits or fewer nothing is inserted.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return (value < 0 ? "-" : "") + digits;
}

// A missing member and one of the wrong type give the same empty result, so a text where a number
// belongs does not throw out of parse_send_record.
template <typename T>
std::optional<T> member(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end())
        return std::nullopt;
    try {
        return found->get<T>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Empty lines are left out, and a last line without a line break still counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

// ordered_json keeps members in the order they are put in, and dump escapes line breaks inside
// strings, so a record always fills exactly one line of the file.
std::string send_record_line(const SendRecord& record) {
    json line{{"time", record.time},     {"provider", record.provider},
              {"host", record.host},     {"model", record.model},
              {"preset", record.preset}, {"characters", record.characters},
              {"sha256", record.sha256}, {"outcome", record.outcome}};
    if (record.failure)
        line["failure"] = *record.failure;
    if (record.http_status)
        line["http_status"] = *record.http_status;
    if (record.input_tokens)
        line["input_tokens"] = *record.input_tokens;
    if (record.output_tokens)
        line["output_tokens"] = *record.output_tokens;
    if (record.result_file)
        line["result_file"] = *record.result_file;
    // Ill-formed UTF-8 (a model name from the settings) is replaced, never refused.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SendRecord> parse_send_record(std::string_view text) {
    const json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object())
        return std::nullopt;
    SendRecord record;
    const auto time = member<std::string>(line, "time");
    const auto provider = member<std::string>(line, "provider");
    const auto outcome = member<std::string>(line, "outcome");
    // Only these three make a line a record; the members below fall back to an empty text, 0 or
    // nothing.
    if (!time || !provider || !outcome)
        return std::nullopt;
    record.time = *time;
    record.provider = *provider;
    record.outcome = *outcome;
    record.host = member<std::string>(line, "host").value_or("");
    record.model = member<std::string>(line, "model").value_or("");
    record.preset = member<std::string>(line, "preset").value_or("");
    record.characters = member<std::size_t>(line, "characters").value_or(0);
    record.sha256 = member<std::string>(line, "sha256").value_or("");
    record.failure = member<std::string>(line, "failure");
    record.http_status = member<long>(line, "http_status");
    record.input_tokens = member<long long>(line, "input_tokens");
    record.output_tokens = member<long long>(line, "output_tokens");
    record.result_file = member<std::string>(line, "result_file");
    return record;
}

SendHistory::SendHistory(std::filesystem::path settings_dir)
    : file_(settings_dir / kFileName)
    , lock_(settings_dir / (std::string(kFileName) + ".lock")) {}

void SendHistory::append(const SendRecord& record) const {
    // Held until the new file is in place: two processes that read the same old lines would
    // otherwise each write them back without the other's record.
    const ExclusiveFileLock lock(lock_);
    std::string text;
    std::error_code missing;
    if (std::filesystem::exists(file_, missing))
        text = read_file_bytes(file_, kMaxHistoryBytes);
    std::vector<std::string> lines = lines_of(text);
    lines.push_back(send_record_line(record));
    // With 1000 lines stored, the new one makes 1001 and drop is 1. The comparison comes first
    // because the unsigned subtraction would wrap below the limit. Lines count whether or not they
    // parse.
    const std::size_t drop =
        lines.size() > kMaxSendHistoryLines ? lines.size() - kMaxSendHistoryLines : 0;
    std::string written;
    for (std::size_t i = drop; i < lines.size(); ++i)
        written += lines[i] + '\n';
    replace_file_atomically(file_, written);
}

std::vector<SendRecord> SendHistory::records() const {
    std::error_code missing;
    if (!std::filesystem::exists(file_, missing))
        return {};
    std::vector<SendRecord> records;
    for (const std::string& line : lines_of(read_file_bytes(file_, kMaxHistoryBytes)))
        if (auto record = parse_send_record(line))
            records.push_back(std::move(*record));
    return records;
}

std::string token_usage_text(const std::optional<long long>& input,
                             const std::optional<long long>& output) {
    std::string text;
    if (input)
        text = "入力 " + grouped(*input);
    // A count of 0 is shown as 0; only an absent count is left out, together with the separator.
    if (output)
        text += (text.empty() ? "" : " / ") + std::string("出力 ") + grouped(*output);
    return text.empty() ? text : text + " トークン";
}

} // namespace qm
