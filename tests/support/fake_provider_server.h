#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    HeaderList headers; // names in lower case, in the order received
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body); }
};

// One scripted answer. With drop_connection the server closes the connection without a word.
struct ScriptedResponse {
    int status = 200;
    HeaderList headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    bool drop_connection = false;
};

// An HTTP/1.1 server on 127.0.0.1 and an ephemeral port that answers each request with the
// next scripted response (500 once the script is used up) and records every request. It
// stops when destroyed, and by itself once it has been idle for idle_limit.
class FakeProviderServer {
public:
    explicit FakeProviderServer(std::vector<ScriptedResponse> script = {},
                                std::chrono::milliseconds idle_limit = std::chrono::seconds(60));
    ~FakeProviderServer();
    FakeProviderServer(const FakeProviderServer&) = delete;
    FakeProviderServer& operator=(const FakeProviderServer&) = delete;

    void add(ScriptedResponse response);
    int port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string base_url() const;
    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void handle(int connection);

    int listen_fd_ = -1;
    int port_ = 0;
    std::chrono::milliseconds idle_limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<ScriptedResponse> script_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// Responses in the providers' real wire format.

// Anthropic Messages API: a message whose content is one text block.
ScriptedResponse anthropic_message(std::string_view text,
                                   std::string_view stop_reason = "end_turn");
// Anthropic Messages API: a message with the given content array.
ScriptedResponse anthropic_message_with_content(nlohmann::ordered_json content,
                                                std::string_view stop_reason = "end_turn");
// Anthropic error body {"type":"error","error":{"type":...,"message":...}}.
ScriptedResponse anthropic_error(int status, std::string_view type, std::string_view message);

// OpenAI Chat Completions API: one choice whose message content is the given value
// (a string or null).
ScriptedResponse openai_completion(nlohmann::ordered_json content,
                                   std::string_view finish_reason = "stop");
// OpenAI error body {"error":{"message":...,"type":...,"param":null,"code":...}}.
ScriptedResponse openai_error(int status, std::string_view message, std::string_view type,
                              nlohmann::ordered_json code);

} // namespace qm::test
