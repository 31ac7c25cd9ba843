#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qm {

// One server-sent event: its type ("message" when the stream names none) and its data lines
// joined with line feeds.
struct SseEvent {
    std::string type;
    std::string data;

    bool operator==(const SseEvent&) const = default;
};

// Splits an event stream (text/event-stream) into events as its bytes arrive, in whatever
// pieces the network delivers them. Lines end with CR LF, LF or CR; a line starting with ":"
// is a comment (a keep-alive); an empty line ends the event. Fields other than "event" and
// "data" ("id", "retry", unknown ones) are read and ignored, and an event without data is not
// dispatched, as browsers do. A byte-order mark at the very start is skipped.
class SseParser {
public:
    using Handler = std::function<void(const SseEvent&)>;

    explicit SseParser(Handler handler)
        : handler_(std::move(handler)) {}

    // Parses the bytes, calling the handler for every event they complete. An exception of the
    // handler leaves the parser; the parser is then not used again.
    void feed(std::string_view bytes);

    // Whether an event has begun (some field line read) and not yet been ended by an empty
    // line: at the end of the stream such an event is incomplete and dropped.
    bool inside_event() const { return !line_.empty() || !start_.empty() || pending_fields_; }

private:
    void take_line(std::string_view line);

    Handler handler_;
    std::string line_;      // the line read so far
    std::string type_;      // of the event being read
    std::string data_;      // of the event being read
    bool has_data_ = false; // a data line was read for this event
    bool pending_fields_ = false;
    bool after_cr_ = false; // the last byte fed was CR: an LF right after it ends nothing
    bool at_start_ = true;  // the first bytes (a byte-order mark may come) are in start_
    std::string start_;
};

} // namespace qm
