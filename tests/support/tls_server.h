#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "local_socket.h"

namespace qm::test {

// A TLS server on 127.0.0.1 and an ephemeral port whose certificate is self-signed (made at
// start, for 127.0.0.1), so a verifying client refuses it during the handshake. It counts the
// connections it accepted and stops when destroyed.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    // "https://127.0.0.1:{port}"
    std::string base_url() const;
    int connections() const { return connections_.load(); }

private:
    void serve();

    void* context_ = nullptr; // SSL_CTX
    SocketHandle listen_fd_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace qm::test
