/*
 * Cuts incoming bytes into lines and gathers their fields until an empty line hands the event to
 * the handler. feed keeps an unfinished line in line_, and take_line keeps the fields in type_ and
 * data_. This state outlives each call, so pieces may break anywhere but must be fed in order.
 */
#include "generate/sse_parser.h"

namespace qm {

void SseParser::feed(std::string_view bytes) {
    if (at_start_) {
        // The UTF-8 byte-order mark may arrive split over several pieces: the first bytes wait
        // in start_ until they are the mark or cannot become it.
        static constexpr std::string_view kBom = "\xEF\xBB\xBF";
        start_.append(bytes);
        if (start_.size() < kBom.size() && kBom.starts_with(start_))
            return;
        // Cleared before the recursive call, which would otherwise collect start bytes again.
        at_start_ = false;
        std::string first = std::move(start_);
        start_.clear();
        std::string_view rest = first;
        if (rest.starts_with(kBom))
            rest.remove_prefix(kBom.size());
        feed(rest);
        return;
    }
    std::size_t begin = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        // For CR LF, the CR has already ended the line, perhaps in an earlier piece; taking the LF
        // as an empty line would end the event too soon.
        const bool lf_after_cr = c == '\n' && after_cr_ && i == begin && line_.empty();
        after_cr_ = c == '\r';
        if (lf_after_cr) {
            begin = i + 1;
            continue;
        }
        line_.append(bytes.substr(begin, i - begin));
        std::string line = std::move(line_);
        line_.clear();
        begin = i + 1;
        take_line(line);
    }
    if (begin < bytes.size()) {
        after_cr_ = false;
        line_.append(bytes.substr(begin));
    }
}

void SseParser::take_line(std::string_view line) {
    if (line.empty()) {
        if (has_data_)
            handler_(SseEvent{type_.empty() ? std::string("message") : type_, data_});
        type_.clear();
        data_.clear();
        has_data_ = false;
        pending_fields_ = false;
        return;
    }
    if (line.front() == ':')
        return;
    pending_fields_ = true;
    std::string_view name = line;
    std::string_view value;
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        name = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
    }
    if (name == "event") {
        type_ = std::string(value);
    } else if (name == "data") {
        // Tests the flag, not data_, so an empty first line counts: "data:" then "data: b" gives
        // "\nb".
        if (has_data_)
            data_ += '\n';
        data_.append(value);
        has_data_ = true;
    }
}

} // namespace qm
