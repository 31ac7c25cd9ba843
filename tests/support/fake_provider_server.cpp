#include "fake_provider_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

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
bool read_more(int fd, std::string& buffer) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) <= 0)
        return false;
    char chunk[16384];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return; // the client gave up; nothing to do
        data.remove_prefix(static_cast<std::size_t>(n));
    }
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
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listen_fd_);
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
    close(listen_fd_);
}

void FakeProviderServer::add(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(response));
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
        pollfd pfd{listen_fd_, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        const int connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        close(connection);
        last_activity = std::chrono::steady_clock::now();
    }
}

void FakeProviderServer::handle(int connection) {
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
    {
        std::unique_lock lock(mutex_);
        requests_.push_back(std::move(request));
        if (script_.empty()) {
            response.status = 500;
            response.body = R"({"error":"no scripted response left"})";
        } else {
            response = std::move(script_.front());
            script_.pop_front();
        }
        // A delayed answer ends early when the server is stopped.
        if (wake_.wait_for(lock, response.delay, [this] { return stopping_; }))
            return;
    }
    if (response.drop_connection)
        return;

    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                        reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
    reply += "content-length: " + std::to_string(response.body.size()) + "\r\n";
    reply += "connection: close\r\n\r\n";
    reply += response.body;
    send_all(connection, reply);
    shutdown(connection, SHUT_WR);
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
