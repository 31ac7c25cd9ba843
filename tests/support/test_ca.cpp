#include "test_ca.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace qm::test {
namespace {

constexpr auto kIdleLimit = std::chrono::seconds(60);

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* make_certificate(EVP_PKEY* key, const char* common_name, long serial) {
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return certificate;
}

std::string pem_of(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

int listen_on_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

int connect_to_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Accepts connections until stopped or idle for kIdleLimit; each one is handled on a thread of
// its own, joined by the owner.
template <class Handle>
void accept_loop(int listen_fd, const std::atomic<bool>& stopping, std::mutex& mutex,
                 std::vector<std::thread>& threads, Handle handle) {
    auto last = std::chrono::steady_clock::now();
    while (!stopping && std::chrono::steady_clock::now() - last < kIdleLimit) {
        pollfd waiting{listen_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept(listen_fd, nullptr, nullptr);
        if (connection < 0)
            continue;
        last = std::chrono::steady_clock::now();
        timeval limit{10, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::lock_guard lock(mutex);
        threads.emplace_back([handle, connection] { handle(connection); });
    }
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority() {
    EVP_PKEY* ca_key = EVP_RSA_gen(2048);
    EVP_PKEY* server_key = EVP_RSA_gen(2048);
    if (!ca_key || !server_key)
        throw std::runtime_error("cannot make test keys");
    X509* ca = make_certificate(ca_key, "Quillmere Test Hospital CA", 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca, ca, NID_subject_key_identifier, "hash");
    X509_sign(ca, ca_key, EVP_sha256());

    X509* server = make_certificate(server_key, "127.0.0.1", 2);
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    add_extension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server, ca, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(server, ca, NID_ext_key_usage, "serverAuth");
    X509_sign(server, ca_key, EVP_sha256());

    certificate_pem_ = pem_of(ca);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate(context, server) != 1 ||
        SSL_CTX_use_PrivateKey(context, server_key) != 1)
        throw std::runtime_error("cannot set up the test TLS context");
    server_context_ = context;
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
}

TestCertificateAuthority::~TestCertificateAuthority() {
    SSL_CTX_free(static_cast<SSL_CTX*>(server_context_));
}

TlsFrontend::TlsFrontend(const TestCertificateAuthority& authority, int backend_port)
    : context_(authority.server_context())
    , backend_port_(backend_port) {
    listen_fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

TlsFrontend::~TlsFrontend() {
    stopping_ = true;
    thread_.join();
    for (auto& connection : connections_)
        connection.join();
    ::close(listen_fd_);
}

std::string TlsFrontend::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void TlsFrontend::serve() {
    accept_loop(listen_fd_, stopping_, mutex_, connections_,
                [this](int connection) { relay(connection); });
}

void TlsFrontend::relay(int connection) {
    SSL* tls = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(tls, connection);
    const int backend = SSL_accept(tls) == 1 ? connect_to_loopback(backend_port_) : -1;
    if (backend >= 0) {
        ++handshakes_;
        char buffer[16384];
        while (!stopping_) {
            if (SSL_pending(tls) <= 0) {
                pollfd fds[2] = {{connection, POLLIN, 0}, {backend, POLLIN, 0}};
                if (::poll(fds, 2, 100) <= 0)
                    continue;
                if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
                    if (n <= 0 || SSL_write(tls, buffer, static_cast<int>(n)) <= 0)
                        break;
                }
                if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
            }
            const int n = SSL_read(tls, buffer, sizeof buffer);
            if (n <= 0 || !write_all(backend, buffer, static_cast<std::size_t>(n)))
                break;
        }
        ::close(backend);
    }
    SSL_shutdown(tls);
    SSL_free(tls);
    ::close(connection);
}

ConnectProxy::ConnectProxy() {
    listen_fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
    stopping_ = true;
    thread_.join();
    for (auto& connection : connections_)
        connection.join();
    ::close(listen_fd_);
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ConnectProxy::targets() const {
    const std::lock_guard lock(mutex_);
    return targets_;
}

void ConnectProxy::serve() {
    accept_loop(listen_fd_, stopping_, mutex_, connections_,
                [this](int connection) { tunnel(connection); });
}

void ConnectProxy::tunnel(int connection) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(connection);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // "CONNECT 127.0.0.1:8443 HTTP/1.1"
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    const std::string method = head.substr(0, first_space);
    const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
    {
        const std::lock_guard lock(mutex_);
        targets_.push_back(target);
    }
    const std::string prefix = "127.0.0.1:";
    int backend = -1;
    if (method == "CONNECT" && target.rfind(prefix, 0) == 0)
        backend = connect_to_loopback(std::stoi(target.substr(prefix.size())));
    if (backend < 0) {
        const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        write_all(connection, refused.data(), refused.size());
        ::close(connection);
        return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    write_all(connection, established.data(), established.size());
    // Bytes the client sent after the request head belong to the tunnel.
    const std::string rest = head.substr(head.find("\r\n\r\n") + 4);
    bool open = write_all(backend, rest.data(), rest.size());
    while (open && !stopping_) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {backend, POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = i == 0 ? connection : backend;
            const int to = i == 0 ? backend : connection;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            open = n > 0 && write_all(to, buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(backend);
    ::close(connection);
}

std::filesystem::path write_pem(const std::filesystem::path& directory, const std::string& pem) {
    const auto path = directory / "hospital-ca.pem";
    std::ofstream(path, std::ios::binary) << pem;
    return path;
}

} // namespace qm::test
