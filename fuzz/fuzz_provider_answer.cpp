// A provider's answer, whole or streamed, from any bytes: the answer text or qm::Error, never
// a crash, and bounded work however deep the JSON nests. The first byte picks the shape: a
// whole Anthropic message, a whole Chat Completions answer, a whole Responses answer, a failed
// status's body, an Anthropic event stream or a Chat Completions event stream. A stream gives
// the same events (up to a failing one) and the same outcome whether its bytes come at once or
// one by one, and the text shown while it grows is always a beginning of the text shown at the
// end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "fuzz_support.h"
#include "generate/provider.h"
#include "generate/provider_stream.h"
#include "generate/provider_wire.h"
#include "generate/sse_parser.h"

namespace {

struct StreamOutcome {
    std::vector<qm::SseEvent> events;
    std::string text;
    std::string failure;
    bool complete = false;
};

// The events of the stream fed in pieces of `piece` bytes (0: at once) into a decoder.
StreamOutcome decode(std::string_view bytes, bool anthropic, std::size_t piece) {
    StreamOutcome outcome;
    std::unique_ptr<qm::StreamDecoder> decoder;
    if (anthropic)
        decoder = std::make_unique<qm::AnthropicStreamDecoder>();
    else
        decoder = std::make_unique<qm::OpenAIStreamDecoder>();
    bool failed = false;
    qm::SseParser parser([&](const qm::SseEvent& event) {
        outcome.events.push_back(event);
        decoder->take(event);
    });
    // The transfer stops at the first failure, as the HTTP layer stops it.
    const auto feed = [&](std::string_view part) {
        try {
            parser.feed(part);
        } catch (const qm::Error& e) {
            outcome.failure = e.what();
            failed = true;
        }
    };
    if (piece == 0) {
        feed(bytes);
    } else {
        for (std::size_t at = 0; at < bytes.size() && !failed; at += piece)
            feed(bytes.substr(at, piece));
    }
    outcome.complete = !failed && decoder->complete();
    if (!failed && decoder->complete()) {
        try {
            outcome.text = decoder->answer();
        } catch (const qm::Error& e) {
            outcome.failure = e.what();
        }
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::fuzz::silence_diagnostics();
    if (size == 0)
        return 0;
    const int shape = data[0] % 6;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    qm::HttpResponse response;
    response.status = shape == 3 ? 404 : 200;
    response.body = std::string(bytes);
    try {
        switch (shape) {
        case 0:
            qm::anthropic_message_answer(response, "claude-haiku-4-5-20251001");
            break;
        case 1:
            qm::openai_chat_answer(response, "gpt-4.1");
            break;
        case 2:
            qm::openai_responses_answer(response, "gpt-6.2-sol");
            break;
        case 3:
            qm::failed_status_detail(response, "gpt-4.1");
            break;
        default:
            break;
        }
        qm::usage_of_answer(response);
    } catch (const qm::Error&) {
    }
    if (shape >= 4) {
        const bool anthropic = shape == 4;
        const StreamOutcome whole = decode(bytes, anthropic, 0);
        const StreamOutcome byte_by_byte = decode(bytes, anthropic, 1);
        QM_FUZZ_CHECK(whole.events == byte_by_byte.events);
        QM_FUZZ_CHECK(whole.text == byte_by_byte.text);
        QM_FUZZ_CHECK(whole.failure == byte_by_byte.failure);
        QM_FUZZ_CHECK(whole.complete == byte_by_byte.complete);
    }
    // A key hidden in the text: what a growing text shows is a beginning of what the whole shows.
    const std::optional<std::string> key = std::string("sk-fuzz-0123456789abcdef");
    const std::string shown = qm::mask_key(bytes, key);
    QM_FUZZ_CHECK(shown.find(*key) == std::string::npos);
    const std::string part = qm::mask_key_in_prefix(bytes.substr(0, bytes.size() / 2), key);
    QM_FUZZ_CHECK(shown.compare(0, part.size(), part) == 0);
    return 0;
}
