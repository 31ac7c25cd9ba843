#pragma once

#include <optional>
#include <string>

#include "generate/provider_wire.h"
#include "generate/sse_parser.h"

namespace qm {

// The events of one streamed answer, taken one by one as they arrive. The answer is the
// text the events carry; it is decided as the whole answer of the same API is (the token
// limit, no text), once the stream has ended.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;

    // Takes one event. Throws Error for an error event, and for an event whose data is not
    // the JSON the API sends.
    virtual void take(const SseEvent& event) = 0;
    // Whether the event that ends the stream has come (message_stop, [DONE]).
    virtual bool complete() const = 0;
    // The answer once the stream has ended: the text, or Error as the whole answer would give
    // (kTokenLimitExhausted when the limit ran out before any text, no text at all).
    virtual std::string answer() const = 0;

    // The answer's text so far.
    const std::string& text() const { return text_; }
    // The tokens reported so far.
    const TokenUsage& usage() const { return usage_; }

protected:
    std::string text_;
    TokenUsage usage_;
};

// Anthropic Messages API with "stream": true: message_start (the message with its input
// usage), content blocks (content_block_start, content_block_delta, content_block_stop),
// message_delta (stop reason, cumulative output usage), message_stop; ping at any time, and
// error. The text is that of the first text block, as in the whole answer; thinking blocks
// and their deltas (thinking_delta, signature_delta) are read and ignored, and so are event
// types the API may add later.
class AnthropicStreamDecoder : public StreamDecoder {
public:
    void take(const SseEvent& event) override;
    bool complete() const override { return stopped_; }
    std::string answer() const override;

private:
    std::optional<long long> text_block_; // index of the first text block
    bool any_block_ = false;
    std::optional<std::string> stop_reason_;
    bool stopped_ = false;
};

// OpenAI Chat Completions with "stream": true: "data:" chunks (chat.completion.chunk) whose
// first choice carries delta.content and at last finish_reason, a last chunk without choices
// that carries the usage (stream_options.include_usage), then "data: [DONE]". A chunk with an
// "error" object is the service's failure in the middle of the stream.
class OpenAIStreamDecoder : public StreamDecoder {
public:
    void take(const SseEvent& event) override;
    // [DONE], or a finish_reason after which the server closed the stream (compatible servers
    // that send no [DONE]).
    bool complete() const override { return done_ || finish_reason_.has_value(); }
    std::string answer() const override;

private:
    bool any_choice_ = false;
    bool any_content_ = false;
    std::optional<std::string> finish_reason_;
    bool done_ = false;
};

// An error event of the service in the middle of a stream.
class StreamErrorEvent : public Error {
public:
    using Error::Error;
};

// The message of an error event: "{kind}: {message}" taken from the event's error object
// ("overloaded_error: Overloaded"), else its data; cut like a status body.
std::string stream_error_detail(const std::string& data);

} // namespace qm
