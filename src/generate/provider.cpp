/*
 * Holds what the provider clients share: choosing a client and its address, running a streamed
 * request, classifying failures and masking the key in text. Received bytes pass through an
 * SseParser to the client's decoder, and the growing text goes, masked, to the progress callback.
 * A failure travels up as its own exception type until rethrow_as_provider_error, called in a
 * client's catch block, turns it into a ProviderError with a kind. The masking functions build on
 * one another: masked_key, mask_key, mask_key_in_prefix.
 */
#include "generate/provider.h"

#include "base/errors.h"
#include "generate/anthropic_client.h"
#include "generate/openai_client.h"
#include "generate/provider_stream.h"
#include "generate/sse_parser.h"
#include "settings/config.h"

namespace qm {

std::unique_ptr<Provider> make_provider(const std::string& provider, const ConfigSnapshot& settings,
                                        const Environment& environment, HttpOptions http) {
    if (provider == "anthropic")
        return std::make_unique<AnthropicClient>(settings.anthropic_api_key, http, environment,
                                                 settings.connection);
    if (provider == "openai")
        return std::make_unique<OpenAIClient>(settings.openai_api_key, http, environment,
                                              settings.connection);
    throw Error("サポートされていないプロバイダー: " + provider);
}

std::string base_url_from_environment(const Environment& environment, const char* variable,
                                      std::string_view fallback) {
    const std::optional<std::string> value = environment.get(variable);
    std::string url = value && !value->empty() ? *value : std::string(fallback);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string status_error_detail(const HttpResponse& response) {
    std::string detail = "Error code: " + std::to_string(response.status) + " - ";
    if (response.body.size() <= kMaxErrorBodyShown)
        return detail + response.body;
    // Cut before a UTF-8 continuation byte would be split.
    std::size_t cut = kMaxErrorBodyShown;
    // body[cut] is the first byte left out. If a three-byte character starts at 4095, byte 4096 is
    // a continuation, so cut moves to 4095 and the note counts size - 4095 bytes.
    while (cut > 0 && (static_cast<unsigned char>(response.body[cut]) & 0xC0) == 0x80)
        --cut;
    return detail + response.body.substr(0, cut) + "…（以下 " +
           std::to_string(response.body.size() - cut) + " バイト省略）";
}

HttpResponse post_streamed(const HttpClient& http, const std::string& url,
                           const HttpHeaders& headers, const std::string& body,
                           std::chrono::milliseconds stall_limit, StreamDecoder& decoder,
                           const CancellationToken* cancel, const AnswerProgress& progress,
                           const std::optional<std::string>& key) {
    std::size_t shown = 0;
    SseParser parser([&](const SseEvent& event) {
        const std::size_t before = decoder.text().size();
        decoder.take(event);
        if (!progress || decoder.text().size() == before)
            return;
        std::string visible = mask_key_in_prefix(decoder.text(), key);
        // Equal length means the new text is still held back as a possible start of the key: with
        // a key starting "ab", growth from "x" to "xa" calls nothing. Text still held back when
        // the stream ends never reaches progress; the caller gets it from the decoder.
        if (visible.size() == shown)
            return;
        shown = visible.size();
        progress(visible);
    });
    BodyStream stream{[&](std::string_view bytes) { parser.feed(bytes); }, stall_limit};
    HttpResponse response = http.post_json(url, headers, body, cancel, &stream);
    // A whole-body response is left for the caller to read, so completeness is asked just of
    // streams.
    if (response.streamed && !decoder.complete())
        throw Error(kStreamInterrupted);
    return response;
}

namespace {

const char* transport_kind(HttpTransportError::Kind kind) {
    switch (kind) {
    case HttpTransportError::Kind::connection:
        return "connection";
    case HttpTransportError::Kind::timeout:
        return "timeout";
    case HttpTransportError::Kind::deadline:
        return "deadline";
    case HttpTransportError::Kind::certificate:
        return "certificate";
    case HttpTransportError::Kind::too_large:
        return "too_large";
    case HttpTransportError::Kind::stalled:
        return "stalled";
    case HttpTransportError::Kind::interrupted:
        return "interrupted";
    }
    return "connection";
}

[[noreturn]] void fail(std::string_view prefix, const std::optional<std::string>& key,
                       const std::exception& e, std::string kind,
                       std::optional<long> status = std::nullopt) {
    throw ProviderError(mask_key(std::string(prefix) + e.what(), key), std::move(kind), status);
}

} // namespace

// The bare throw re-raises the exception being handled, so calling this outside a catch block ends
// the program. Handlers go from specific to general; an existing ProviderError passes unchanged
// and so gets no second prefix.
void rethrow_as_provider_error(std::string_view prefix, const std::optional<std::string>& key) {
    try {
        throw;
    } catch (const Cancelled&) {
        throw; // the user's own stop is no failure of the provider
    } catch (const ProviderError&) {
        throw;
    } catch (const HttpTransportError& e) {
        fail(prefix, key, e, transport_kind(e.kind));
    } catch (const StatusError& e) {
        fail(prefix, key, e, "status", e.status);
    } catch (const StreamErrorEvent& e) {
        fail(prefix, key, e, "error_event");
    } catch (const std::exception& e) {
        const std::string_view message = e.what();
        // The remaining failures are told apart by message text. The no_key wording is matched as
        // a literal: rewording it in a client would record a missing key as "answer".
        if (message == kTokenLimitExhausted)
            fail(prefix, key, e, "token_limit");
        if (message == kStreamInterrupted)
            fail(prefix, key, e, "interrupted");
        if (message.find("APIキーが設定されていません") != std::string_view::npos)
            fail(prefix, key, e, "no_key");
        fail(prefix, key, e, "answer");
    }
}

std::string masked_key(std::string_view key) {
    // At exactly 20 characters, 11 are shown and 9 hidden.
    if (key.size() < 20)
        return "****";
    return std::string(key.substr(0, 7)) + "****" + std::string(key.substr(key.size() - 4));
}

std::string mask_key(std::string_view text, const std::optional<std::string>& key) {
    // An empty key would match without advancing `from`, and the loop below would not end.
    if (!key || key->empty())
        return std::string(text);
    const std::string masked = masked_key(*key);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(*key, from)) != std::string_view::npos;
         from = at + key->size()) {
        out.append(text.substr(from, at - from));
        out += masked;
    }
    out.append(text.substr(from));
    return out;
}

std::string mask_key_in_prefix(std::string_view text, const std::optional<std::string>& key) {
    if (!key || key->empty())
        return std::string(text);
    std::string masked = mask_key(text, key);
    // After the last whole occurrence, the longest end of the text that is a start of the key.
    const std::string_view tail =
        std::string_view(masked).substr(masked.size() - std::min(masked.size(), key->size() - 1));
    // Longest first: with key "aab" and text "xaa", two characters are held back and "x" is shown;
    // once "b" arrives the result is "x****". The tail stops one short of the key's length, as
    // whole keys were masked above.
    for (std::size_t length = tail.size(); length > 0; --length)
        if (std::string_view(*key).starts_with(tail.substr(tail.size() - length))) {
            masked.resize(masked.size() - length);
            break;
        }
    return masked;
}

std::string url_host(const std::string& url) {
    std::string_view rest = url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return std::string(rest.empty() ? std::string_view(url) : rest);
}

const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

} // namespace qm
