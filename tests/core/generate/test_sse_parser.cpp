// The event-stream parser: events as the services frame them, in whatever pieces the network
// delivers their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generate/sse_parser.h"

namespace {

struct Parsed {
    std::vector<qm::SseEvent> events;
    // Taken from the parser after the last byte; true when the stream stopped partway through an
    // event.
    bool inside_event = false;
};

// Feeds the stream in pieces of `piece` bytes (0: all at once).
Parsed parse(const std::string& stream, std::size_t piece = 0) {
    Parsed parsed;
    // The callback holds a reference to `parsed`, so events are collected in the order the parser
    // dispatches them, during the feed calls.
    qm::SseParser parser([&](const qm::SseEvent& event) { parsed.events.push_back(event); });
    if (piece == 0) {
        parser.feed(stream);
    } else {
        // The last piece may be shorter, since substr stops at the end: 8 bytes in pieces of 3 are
        // fed as 3, 3 and 2.
        for (std::size_t at = 0; at < stream.size(); at += piece)
            parser.feed(std::string_view(stream).substr(at, piece));
    }
    parsed.inside_event = parser.inside_event();
    return parsed;
}

struct Case {
    const char* name;
    std::string stream;
    std::vector<qm::SseEvent> events;
    // Defaults to false, so only a stream that is cut off has to state it.
    bool inside_event = false;
};

} // namespace

TEST(SseParser, EventsInEveryFramingAndEverySplit) {
    const std::vector<Case> cases = {
        {"named events (Anthropic)",
         "event: ping\ndata: {\"type\": \"ping\"}\n\nevent: message_stop\ndata: {}\n\n",
         {{"ping", "{\"type\": \"ping\"}"}, {"message_stop", "{}"}}},
        {"unnamed data lines (OpenAI)",
         "data: {\"a\":1}\n\ndata: [DONE]\n\n",
         {{"message", "{\"a\":1}"}, {"message", "[DONE]"}}},
        {"CR LF and lone CR line ends",
         "event: a\r\ndata: 1\r\n\r\nevent: b\rdata: 2\r\r",
         {{"a", "1"}, {"b", "2"}}},
        {"several data lines are joined",
         "data: one\ndata: two\ndata:three\n\n",
         {{"message", "one\ntwo\nthree"}}},
        {"comments keep the stream alive and are no events",
         ": keep-alive\n\n:\ndata: x\n\n",
         {{"message", "x"}}},
        {"an event without data is not dispatched",
         "event: nothing\n\ndata: y\n\n",
         {{"message", "y"}}},
        {"id, retry and unknown fields are ignored",
         "id: 7\nretry: 10\nfoo: bar\ndata: z\n\n",
         {{"message", "z"}}},
        {"only the first space after the colon goes",
         "data:  two spaces\n\n",
         {{"message", " two spaces"}}},
        {"a byte-order mark at the start is skipped",
         "\xEF\xBB\xBF"
         "data: b\n\n",
         {{"message", "b"}}},
        {"an event not ended by an empty line stays open",
         "data: a\n\ndata: cut",
         {{"message", "a"}},
         true},
        {"non-ASCII text passes unchanged",
         "data: {\"text\":\"抑うつ気分\"}\n\n",
         {{"message", "{\"text\":\"抑うつ気分\"}"}}},
    };
    for (const Case& c : cases) {
        // Size 0 feeds the stream whole; the others must give the same events. One byte at a time
        // parts every CR from its LF, the byte-order mark's three bytes and each Japanese
        // character, so the parser has to carry its state from one feed to the next. Sizes 2, 3
        // and 7 move the borders to other places.
        for (std::size_t piece : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Parsed parsed = parse(c.stream, piece);
            // The whole list is compared, so an event that is missing, dispatched twice or out of
            // order fails too.
            EXPECT_EQ(parsed.events, c.events);
            EXPECT_EQ(parsed.inside_event, c.inside_event);
        }
    }
}
