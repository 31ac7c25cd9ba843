#pragma once

#include "local_socket.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

// A certificate authority of the test's own, as a hospital runs one: its certificate, and a
// server certificate it signed for 127.0.0.1 (subjectAltName IP:127.0.0.1). No system trusts
// it, so a verifying client refuses its server unless given the authority's certificate.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's certificate in PEM form.
    const std::string& certificate_pem() const { return certificate_pem_; }
    // A TLS server context (SSL_CTX*) presenting the server certificate.
    void* server_context() const { return server_context_; }

private:
    std::string certificate_pem_;
    void* server_context_ = nullptr;
};

// Relays each TLS connection on 127.0.0.1 and an ephemeral port, once the handshake with the
// authority's server certificate is done, to a plain server on 127.0.0.1:backend_port (the fake
// provider server), so that server is reached over https. Stops when destroyed, and by itself
// once idle for a minute.
class TlsFrontend {
public:
    TlsFrontend(const TestCertificateAuthority& authority, int backend_port);
    ~TlsFrontend();
    TlsFrontend(const TlsFrontend&) = delete;
    TlsFrontend& operator=(const TlsFrontend&) = delete;

    // "https://127.0.0.1:{port}"
    std::string base_url() const;
    int port() const { return port_; }
    // Connections whose handshake succeeded.
    int handshakes() const { return handshakes_.load(); }

private:
    void serve();
    void relay(SocketHandle connection);

    void* context_;
    int backend_port_;
    SocketHandle listen_fd_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// An HTTP proxy on 127.0.0.1 and an ephemeral port that serves CONNECT tunnels to 127.0.0.1
// only (any other target gets 403) and records each CONNECT target ("127.0.0.1:8443"). Stops
// when destroyed, and by itself once idle for a minute.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // "http://127.0.0.1:{port}"
    std::string url() const;
    std::vector<std::string> targets() const;

private:
    void serve();
    void tunnel(SocketHandle connection);

    SocketHandle listen_fd_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// Writes the text into a file below `directory` and returns its path.
std::filesystem::path write_pem(const std::filesystem::path& directory, const std::string& pem);

} // namespace qm::test
