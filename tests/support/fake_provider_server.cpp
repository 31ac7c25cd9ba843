#include "fake_provider_server.h"

#include "local_socket.h"

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace qm::test {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

const char* reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Reads up to `limit` more bytes into `buffer`; false on end of stream, error or time-out.
bool read_more(SocketHandle fd, std::string& buffer) {
    if (!wait_readable(fd, 5000))
        return false;
    char chunk[16384];
    const long n = receive_some(fd, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool send_all(SocketHandle fd, std::string_view data) {
    while (!data.empty()) {
        const long n = send_some(fd, data.data(), data.size());
        if (n <= 0)
            return false; // the client gave up; nothing to do
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether the client has closed its side (a read would see the end of the stream).
bool client_gone(SocketHandle fd) {
    if (!wait_readable(fd, 0))
        return false;
    // Readable, so the peek does not wait: the end of the stream, or a failed connection.
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK) <= 0;
}

ScriptedResponse json_response(int status, const nlohmann::ordered_json& body) {
    ScriptedResponse response;
    response.status = status;
    response.headers = {{"content-type", "application/json"}, {"request-id", "req_fake_0001"}};
    response.body = body.dump();
    return response;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (key == wanted)
            return value;
    return std::nullopt;
}

FakeProviderServer::FakeProviderServer(std::vector<ScriptedResponse> script,
                                       std::chrono::milliseconds idle_limit)
    : idle_limit_(idle_limit)
    , script_(script.begin(), script.end()) {
    listen_fd_ = open_tcp_socket();
    if (listen_fd_ == kNoSocket)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_socket(listen_fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FakeProviderServer::~FakeProviderServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    close_socket(listen_fd_);
}

void FakeProviderServer::add(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(response));
}

void FakeProviderServer::set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::string FakeProviderServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeProviderServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeProviderServer::serve() {
    auto last_activity = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        if (std::chrono::steady_clock::now() - last_activity > idle_limit_)
            return;
        if (!wait_readable(listen_fd_, 50))
            continue;
        const SocketHandle connection = accept_connection(listen_fd_);
        if (connection == kNoSocket)
            continue;
        handle(connection);
        close_socket(connection);
        last_activity = std::chrono::steady_clock::now();
    }
}

void FakeProviderServer::handle(SocketHandle connection) {
    std::string buffer;
    std::size_t header_end;
    while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!read_more(connection, buffer))
            return;

    RecordedRequest request;
    const std::string_view head(buffer.data(), header_end);
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    request.path =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t content_length = 0;
    while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, line_end - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name = lower(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        if (name == "content-length")
            content_length = std::stoul(value);
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    const std::size_t body_start = header_end + 4;
    while (buffer.size() - body_start < content_length)
        if (!read_more(connection, buffer))
            return;
    request.body = buffer.substr(body_start, content_length);

    ScriptedResponse response;
    Responder responder;
    {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        if (!script_.empty()) {
            response = std::move(script_.front());
            script_.pop_front();
        } else if (responder_) {
            responder = responder_;
        } else {
            response.status = 500;
            response.body = R"({"error":"no scripted response left"})";
        }
        // A delayed answer ends early when the server is stopped.
        if (wake_.wait_for(lock, response.delay, [this] { return stopping_; }))
            return;
    }
    if (responder) {
        try {
            response = responder(request);
        } catch (const std::exception& e) {
            response = openai_error(400, e.what(), "invalid_request_error", nullptr);
        }
    }
    if (response.drop_connection)
        return;
    if (response.stream) {
        send_stream(connection, response);
        return;
    }

    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                        reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
    reply += "content-length: " + std::to_string(response.body.size()) + "\r\n";
    reply += "connection: close\r\n\r\n";
    reply += response.body;
    send_all(connection, reply);
    shutdown_sending(connection);
}

ScriptedResponse openai_model_listing(const std::vector<std::string>& ids) {
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (const std::string& id : ids)
        data.push_back(
            {{"id", id}, {"object", "model"}, {"created", 1735689600}, {"owned_by", "vllm"}});
    return json_response(200, {{"object", "list"}, {"data", std::move(data)}});
}

void FakeProviderServer::send_stream(SocketHandle connection, const ScriptedResponse& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += response.chunked ? "transfer-encoding: chunked\r\n" : "";
    head += "connection: close\r\n\r\n";
    if (!send_all(connection, head))
        return;
    // Waits for a step's time, ending early when the server stops or the client has gone.
    const auto wait = [&](std::chrono::milliseconds delay) {
        const auto until = std::chrono::steady_clock::now() + delay;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return false;
            }
            if (client_gone(connection))
                return false;
            if (std::chrono::steady_clock::now() >= until)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    for (const StreamStep& step : *response.stream) {
        if (!wait(step.delay))
            return;
        std::string bytes = step.bytes;
        if (response.chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            bytes = size + bytes + "\r\n";
        }
        if (!send_all(connection, bytes))
            return;
    }
    if (response.hold_open) {
        while (wait(std::chrono::milliseconds(50))) {
        }
        return;
    }
    if (response.chunked && !response.break_off)
        send_all(connection, "0\r\n\r\n");
    shutdown_sending(connection);
}

std::string sse_event(std::string_view type, const nlohmann::ordered_json& data) {
    return "event: " + std::string(type) + "\ndata: " + data.dump() + "\n\n";
}

std::string sse_data(std::string_view data) {
    return "data: " + std::string(data) + "\n\n";
}

ScriptedResponse event_stream(std::vector<StreamStep> steps) {
    ScriptedResponse response;
    response.headers = {{"content-type", "text/event-stream; charset=utf-8"},
                        {"cache-control", "no-cache"},
                        {"request-id", "req_fake_0001"}};
    response.stream = std::move(steps);
    return response;
}

std::vector<StreamStep> anthropic_stream_events(const std::vector<std::string>& pieces,
                                                std::string_view stop_reason, bool thinking,
                                                std::chrono::milliseconds gap) {
    using ordered_json = nlohmann::ordered_json;
    std::vector<StreamStep> steps;
    const auto add = [&](std::string bytes) { steps.push_back({std::move(bytes), gap}); };
    add(sse_event("message_start", {{"type", "message_start"},
                                    {"message",
                                     {{"id", "msg_01XFDUDYJgAACzvnptvVoYEL"},
                                      {"type", "message"},
                                      {"role", "assistant"},
                                      {"model", "claude-sonnet-5-5"},
                                      {"content", ordered_json::array()},
                                      {"stop_reason", nullptr},
                                      {"stop_sequence", nullptr},
                                      {"usage", {{"input_tokens", 412}, {"output_tokens", 1}}}}}}));
    add(sse_event("ping", {{"type", "ping"}}));
    int index = 0;
    if (thinking) {
        add(sse_event("content_block_start",
                      {{"type", "content_block_start"},
                       {"index", index},
                       {"content_block", {{"type", "thinking"}, {"thinking", ""}}}}));
        for (const char* part : {"文書の経過を", "時系列に整理する。"})
            add(sse_event("content_block_delta",
                          {{"type", "content_block_delta"},
                           {"index", index},
                           {"delta", {{"type", "thinking_delta"}, {"thinking", part}}}}));
        add(sse_event("content_block_delta", {{"type", "content_block_delta"},
                                              {"index", index},
                                              {"delta",
                                               {{"type", "signature_delta"},
                                                {"signature", "EqQBCgIYAhIM1gbcDa9GJwZA2b3h"}}}}));
        add(sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
        add(sse_event("ping", {{"type", "ping"}}));
        ++index;
    }
    if (!pieces.empty()) {
        add(sse_event("content_block_start",
                      {{"type", "content_block_start"},
                       {"index", index},
                       {"content_block", {{"type", "text"}, {"text", ""}}}}));
        for (const std::string& piece : pieces)
            add(sse_event("content_block_delta",
                          {{"type", "content_block_delta"},
                           {"index", index},
                           {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
        add(sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
    }
    add(sse_event("message_delta",
                  {{"type", "message_delta"},
                   {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
                   {"usage", {{"output_tokens", 187}}}}));
    add(sse_event("message_stop", {{"type", "message_stop"}}));
    return steps;
}

std::vector<StreamStep> openai_stream_chunks(const std::vector<std::string>& pieces,
                                             std::string_view finish_reason,
                                             std::chrono::milliseconds gap) {
    using ordered_json = nlohmann::ordered_json;
    std::vector<StreamStep> steps;
    const auto chunk = [&](ordered_json choices, ordered_json usage) {
        ordered_json body{{"id", "chatcmpl-B9MBs8CjcvOU2jLn4n570S5qMJKcT"},
                          {"object", "chat.completion.chunk"},
                          {"created", 1741569952},
                          {"model", "gpt-6.2-sol"},
                          {"service_tier", "default"},
                          {"system_fingerprint", nullptr},
                          {"choices", std::move(choices)},
                          {"usage", std::move(usage)}};
        steps.push_back({sse_data(body.dump()), gap});
    };
    const auto choice = [](ordered_json delta, ordered_json finish) {
        return ordered_json::array({{{"index", 0},
                                     {"delta", std::move(delta)},
                                     {"logprobs", nullptr},
                                     {"finish_reason", std::move(finish)}}});
    };
    chunk(choice({{"role", "assistant"}, {"content", ""}, {"refusal", nullptr}}, nullptr), nullptr);
    for (const std::string& piece : pieces)
        chunk(choice({{"content", piece}}, nullptr), nullptr);
    chunk(choice(ordered_json::object(), finish_reason), nullptr);
    chunk(ordered_json::array(), {{"prompt_tokens", 412},
                                  {"completion_tokens", 187},
                                  {"total_tokens", 599},
                                  {"completion_tokens_details", {{"reasoning_tokens", 128}}}});
    steps.push_back({sse_data("[DONE]"), gap});
    return steps;
}

ScriptedResponse anthropic_message(std::string_view text, std::string_view stop_reason) {
    return anthropic_message_with_content(
        nlohmann::ordered_json::array({{{"type", "text"}, {"text", text}}}), stop_reason);
}

ScriptedResponse anthropic_message_with_content(nlohmann::ordered_json content,
                                                std::string_view stop_reason) {
    return json_response(200, {
                                  {"id", "msg_01XFDUDYJgAACzvnptvVoYEL"},
                                  {"type", "message"},
                                  {"role", "assistant"},
                                  {"model", "claude-sonnet-5-5"},
                                  {"content", std::move(content)},
                                  {"stop_reason", stop_reason},
                                  {"stop_sequence", nullptr},
                                  {"usage", {{"input_tokens", 412}, {"output_tokens", 187}}},
                              });
}

ScriptedResponse anthropic_error(int status, std::string_view type, std::string_view message) {
    return json_response(status, {{"type", "error"},
                                  {"error", {{"type", type}, {"message", message}}},
                                  {"request_id", "req_011CSHoEeqs5C35K2UUqR7Fy"}});
}

ScriptedResponse openai_completion(nlohmann::ordered_json content, std::string_view finish_reason) {
    return json_response(200,
                         {
                             {"id", "chatcmpl-B9MBs8CjcvOU2jLn4n570S5qMJKcT"},
                             {"object", "chat.completion"},
                             {"created", 1741569952},
                             {"model", "gpt-6.2-sol"},
                             {"choices", nlohmann::ordered_json::array({{
                                             {"index", 0},
                                             {"message",
                                              {{"role", "assistant"},
                                               {"content", std::move(content)},
                                               {"refusal", nullptr},
                                               {"annotations", nlohmann::ordered_json::array()}}},
                                             {"logprobs", nullptr},
                                             {"finish_reason", finish_reason},
                                         }})},
                             {"usage",
                              {{"prompt_tokens", 412},
                               {"completion_tokens", 187},
                               {"total_tokens", 599},
                               {"completion_tokens_details", {{"reasoning_tokens", 128}}}}},
                             {"service_tier", "default"},
                             {"system_fingerprint", nullptr},
                         });
}

ScriptedResponse openai_error(int status, std::string_view message, std::string_view type,
                              nlohmann::ordered_json code) {
    return json_response(
        status,
        {{"error",
          {{"message", message}, {"type", type}, {"param", nullptr}, {"code", std::move(code)}}}});
}

} // namespace qm::test

namespace qm::test {
namespace {

using ordered_json = nlohmann::ordered_json;

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(std::string_view text, long long count) {
    std::size_t end = 0;
    for (long long seen = 0; end < text.size(); ++end) {
        const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
        if (starts_character && seen++ == count)
            break;
    }
    return std::string(text.substr(0, end));
}

long long character_count(std::string_view text) {
    long long count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// What a model writes with `limit` output tokens (none: no limit) after `reasoning` tokens.
struct Written {
    std::string text;
    bool cut_off = false;
    long long output_tokens = 0;
};

Written write_within(const std::string& answer, std::optional<long long> limit,
                     long long reasoning) {
    const long long needed = character_count(answer);
    if (!limit || *limit - reasoning >= needed)
        return {answer, false, reasoning + needed};
    const long long left = std::max(0LL, *limit - reasoning);
    return {first_characters(answer, left), true, *limit};
}

std::optional<long long> integer_member(const ordered_json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<long long>();
}

bool streams(const ordered_json& body) {
    const auto found = body.find("stream");
    return found != body.end() && found->is_boolean() && found->get<bool>();
}

// The text in pieces of up to eight characters, as a model's deltas come.
std::vector<std::string> pieces_of(const std::string& text) {
    std::vector<std::string> pieces;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::string piece = first_characters(rest, 8);
        pieces.push_back(piece);
        rest.remove_prefix(piece.size());
    }
    return pieces;
}

ScriptedResponse unsupported_effort(const std::string& parameter, const std::string& effort) {
    return openai_error(400,
                        "Unsupported value: '" + parameter + "' does not support '" + effort +
                            "' with this model. Supported values are: 'low', 'medium', and "
                            "'high'.",
                        "invalid_request_error", "unsupported_value");
}

ScriptedResponse unsupported_parameter(const std::string& parameter) {
    return openai_error(
        400, "Unsupported parameter: '" + parameter + "' is not supported with this model.",
        "invalid_request_error", "unsupported_parameter");
}

} // namespace

ScriptedResponse ReasoningService::operator()(const RecordedRequest& request) const {
    const auto body = ordered_json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("model") ||
        !body["model"].is_string())
        return openai_error(400, "We could not parse the JSON body of your request.",
                            "invalid_request_error", nullptr);
    const std::string model = body["model"].get<std::string>();
    const bool reasons = reasoning_models.count(model) > 0;

    if (request.path == "/v1/messages") {
        const auto max_tokens = integer_member(body, "max_tokens");
        if (!max_tokens)
            return anthropic_error(400, "invalid_request_error", "max_tokens: Field required");
        const long long thinking = reasons ? std::min(thinking_tokens, *max_tokens) : 0;
        const Written written = write_within(answer, max_tokens, thinking);
        ordered_json content = ordered_json::array();
        if (reasons)
            content.push_back({{"type", "thinking"},
                               {"thinking", "文書の経過を時系列に整理する。"},
                               {"signature", "EqQBCgIYAhIM1gbcDa9GJwZA2b3h"}});
        if (!written.text.empty())
            content.push_back({{"type", "text"}, {"text", written.text}});
        if (streams(body))
            return event_stream(anthropic_stream_events(
                pieces_of(written.text), written.cut_off ? "max_tokens" : "end_turn", reasons));
        return anthropic_message_with_content(content, written.cut_off ? "max_tokens" : "end_turn");
    }

    const bool responses = request.path == "/v1/responses";
    if (!responses && request.path != "/v1/chat/completions")
        return openai_error(404, "Invalid URL (POST " + request.path + ")", "invalid_request_error",
                            nullptr);
    // The effort: "reasoning_effort" on Chat Completions, "reasoning": {"effort"} on Responses.
    std::optional<std::string> effort;
    const std::string parameter = responses ? "reasoning.effort" : "reasoning_effort";
    if (responses && body.contains("reasoning") && body["reasoning"].contains("effort"))
        effort = body["reasoning"]["effort"].get<std::string>();
    if (!responses && body.contains("reasoning_effort"))
        effort = body["reasoning_effort"].get<std::string>();
    if (effort && !reasons)
        return unsupported_parameter(parameter);
    if (effort && effort_tokens.count(*effort) == 0)
        return unsupported_effort(parameter, *effort);
    const long long reasoning = reasons ? effort_tokens.at(effort.value_or("medium")) : 0;
    const auto limit =
        integer_member(body, responses ? "max_output_tokens" : "max_completion_tokens");
    const Written written = write_within(answer, limit, reasoning);

    if (!responses && streams(body))
        return event_stream(
            openai_stream_chunks(pieces_of(written.text), written.cut_off ? "length" : "stop"));
    if (!responses) {
        ScriptedResponse response =
            openai_completion(written.text, written.cut_off ? "length" : "stop");
        auto reply = ordered_json::parse(response.body);
        reply["model"] = model;
        reply["usage"] = {{"prompt_tokens", 412},
                          {"completion_tokens", written.output_tokens},
                          {"total_tokens", 412 + written.output_tokens},
                          {"completion_tokens_details", {{"reasoning_tokens", reasoning}}}};
        response.body = reply.dump();
        return response;
    }
    return openai_response(model, written.text, written.cut_off, reasoning);
}

ScriptedResponse openai_response(std::string_view model, std::string_view text, bool cut_off,
                                 long long reasoning_tokens) {
    ordered_json output = ordered_json::array();
    if (reasoning_tokens > 0)
        output.push_back({{"id", "rs_68af4030592c81938ec0a5fbab4a3e9f"},
                          {"type", "reasoning"},
                          {"summary", ordered_json::array()}});
    if (!text.empty())
        output.push_back({{"id", "msg_68af4030a3a48193a5b6c3e4d1f6e1b2"},
                          {"type", "message"},
                          {"status", cut_off ? "incomplete" : "completed"},
                          {"role", "assistant"},
                          {"content", ordered_json::array({{{"type", "output_text"},
                                                            {"annotations", ordered_json::array()},
                                                            {"text", text}}})}});
    const long long output_tokens = reasoning_tokens + character_count(text);
    return json_response(
        200, {{"id", "resp_68af4030592c81938ec0a5fbab4a3e9f"},
              {"object", "response"},
              {"created_at", 1756315696},
              {"status", cut_off ? "incomplete" : "completed"},
              {"error", nullptr},
              {"incomplete_details",
               cut_off ? ordered_json{{"reason", "max_output_tokens"}} : ordered_json(nullptr)},
              {"model", model},
              {"output", std::move(output)},
              {"usage",
               {{"input_tokens", 412},
                {"output_tokens", output_tokens},
                {"output_tokens_details", {{"reasoning_tokens", reasoning_tokens}}},
                {"total_tokens", 412 + output_tokens}}}});
}

} // namespace qm::test
