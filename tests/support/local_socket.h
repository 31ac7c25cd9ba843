#pragma once

// The few socket calls of the tests' local servers, on POSIX sockets and on Winsock.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace qm::test {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// A TCP socket (not inherited by child processes), or kNoSocket.
inline SocketHandle open_tcp_socket() {
#ifdef _WIN32
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return kNoSocket;
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

inline void close_socket(SocketHandle socket) {
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

// Waits up to timeout_ms for the socket to become readable (or to have a connection waiting).
inline bool wait_readable(SocketHandle socket, int timeout_ms) {
    pollfd waiting{socket, POLLIN, 0};
#ifdef _WIN32
    return ::WSAPoll(&waiting, 1, timeout_ms) > 0;
#else
    return ::poll(&waiting, 1, timeout_ms) > 0;
#endif
}

// Waits up to timeout_ms for either socket to become readable (or closed by its peer); tells
// which are, or false for neither.
inline bool wait_either_readable(SocketHandle first, SocketHandle second, int timeout_ms,
                                 bool& first_ready, bool& second_ready) {
    pollfd waiting[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
#ifdef _WIN32
    const int ready = ::WSAPoll(waiting, 2, timeout_ms);
#else
    const int ready = ::poll(waiting, 2, timeout_ms);
#endif
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    first_ready = ready > 0 && (waiting[0].revents & kReadable) != 0;
    second_ready = ready > 0 && (waiting[1].revents & kReadable) != 0;
    return first_ready || second_ready;
}

inline SocketHandle accept_connection(SocketHandle listener) {
#ifdef _WIN32
    return ::accept(listener, nullptr, nullptr);
#else
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

// A TCP connection to 127.0.0.1:port, or kNoSocket.
inline SocketHandle connect_to_loopback(int port) {
    const SocketHandle socket = open_tcp_socket();
    if (socket == kNoSocket)
        return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return socket;
    close_socket(socket);
    return kNoSocket;
}

// recv and send; a peer gone away gives -1 (never SIGPIPE).
inline long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
    return static_cast<long>(::recv(socket, buffer, static_cast<int>(size), 0));
}

inline long send_some(SocketHandle socket, const char* data, std::size_t size) {
#ifdef _WIN32
    return static_cast<long>(::send(socket, data, static_cast<int>(size), 0));
#else
    return static_cast<long>(::send(socket, data, size, MSG_NOSIGNAL));
#endif
}

// No more data from this side.
inline void shutdown_sending(SocketHandle socket) {
#ifdef _WIN32
    ::shutdown(socket, SD_SEND);
#else
    ::shutdown(socket, SHUT_WR);
#endif
}

// Limits how long a read on the socket may wait.
inline void set_receive_timeout(SocketHandle socket, int seconds) {
#ifdef _WIN32
    const DWORD limit = static_cast<DWORD>(seconds) * 1000;
#else
    const timeval limit{seconds, 0};
#endif
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                 sizeof limit);
}

} // namespace qm::test
