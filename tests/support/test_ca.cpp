#include "test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace qm::test {
namespace {

// Counted from the last accepted connection, not from the last byte relayed; connections already
// open carry on after the accept loop ends.
constexpr auto kIdleLimit = std::chrono::seconds(60);

// The subject's public key must already be set, since the value "hash" is computed from it. For a
// self-signed certificate, issuer and certificate are the same object.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension");
    // X509_add_ext stores a copy (-1 appends it), so the extension made here still has to be
    // freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Returns an unsigned certificate without an issuer, owned by the caller. The caller sets the
// issuer and extensions first and signs last, because the signature covers them all.
X509* make_certificate(EVP_PKEY* key, const char* common_name, long serial) {
    X509* certificate = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from one hour ago until 24 hours ahead, so a small clock difference does not make it
    // "not yet valid".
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
    // data points into the BIO's own memory, so the text is copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// The port in address stays 0, which lets the system pick a free one; getsockname then reads it
// back. Once this returns, clients can already connect and wait in the backlog, even before an
// accept thread runs.
SocketHandle listen_on_loopback(int& port) {
    const SocketHandle listener = open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener == kNoSocket ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener != kNoSocket)
            close_socket(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// One send may take only part of the data: of 10 bytes with 4 taken, the next round sends the
// remaining 6. A size of 0 succeeds without sending.
bool write_all(SocketHandle socket, const char* data, std::size_t size) {
    while (size > 0) {
        const long written = send_some(socket, data, size);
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
void accept_loop(SocketHandle listener, const std::atomic<bool>& stopping, std::mutex& mutex,
                 std::vector<std::thread>& threads, Handle handle) {
    auto last = std::chrono::steady_clock::now();
    while (!stopping && std::chrono::steady_clock::now() - last < kIdleLimit) {
        // The short wait bounds how long a destructor waits for this loop to see the stop flag.
        if (!wait_readable(listener, 50))
            continue;
        const SocketHandle connection = accept_connection(listener);
        if (connection == kNoSocket)
            continue;
        last = std::chrono::steady_clock::now();
        // Keeps a silent client from blocking a handler's read, and so the owner's join, for good.
        set_receive_timeout(connection, 10);
        const std::lock_guard lock(mutex);
        // The handler and socket are captured by value because the thread outlives this iteration.
        // The handler must close the socket.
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
    // Issuer and subject are the same name and the key signs itself, which makes this a root.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca, ca, NID_subject_key_identifier, "hash");
    X509_sign(ca, ca_key, EVP_sha256());

    X509* server = make_certificate(server_key, "127.0.0.1", 2);
    // Must equal the authority's subject, or a client cannot link this certificate to its issuer.
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    add_extension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    // Clients that connect by IP address match it against this entry, not against the common name.
    add_extension(server, ca, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(server, ca, NID_ext_key_usage, "serverAuth");
    X509_sign(server, ca_key, EVP_sha256());

    certificate_pem_ = pem_of(ca);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so the local ones can be
    // released below. The key comes second and is checked against the certificate.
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
    // The listener must exist before the thread starts, since serve() uses it at once.
    listen_fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

TlsFrontend::~TlsFrontend() {
    stopping_ = true;
    // The accept thread is joined first: after that nothing adds to connections_, so it can be
    // walked without the mutex.
    thread_.join();
    for (auto& connection : connections_)
        connection.join();
    close_socket(listen_fd_);
}

std::string TlsFrontend::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void TlsFrontend::serve() {
    accept_loop(listen_fd_, stopping_, mutex_, connections_,
                [this](SocketHandle connection) { relay(connection); });
}

void TlsFrontend::relay(SocketHandle connection) {
    SSL* tls = SSL_new(static_cast<SSL_CTX*>(context_));
    // OpenSSL takes a socket as an int on every system; a Winsock handle fits in one.
    SSL_set_fd(tls, static_cast<int>(connection));
    // The backend is contacted only after a successful handshake, so a client that rejects the
    // certificate never reaches it and is not counted in handshakes_.
    const SocketHandle backend =
        SSL_accept(tls) == 1 ? connect_to_loopback(backend_port_) : kNoSocket;
    if (backend != kNoSocket) {
        ++handshakes_;
        char buffer[16384];
        while (!stopping_) {
            // Bytes OpenSSL has already decrypted no longer make the socket readable, so they are
            // read before waiting again.
            if (SSL_pending(tls) <= 0) {
                bool client_ready = false;
                bool backend_ready = false;
                if (!wait_either_readable(connection, backend, 100, client_ready, backend_ready))
                    continue;
                if (backend_ready) {
                    const long n = receive_some(backend, buffer, sizeof buffer);
                    if (n <= 0 || SSL_write(tls, buffer, static_cast<int>(n)) <= 0)
                        break;
                }
                // Without this, SSL_read would block on a quiet client while the backend still has
                // data to deliver.
                if (!client_ready)
                    continue;
            }
            const int n = SSL_read(tls, buffer, sizeof buffer);
            if (n <= 0 || !write_all(backend, buffer, static_cast<std::size_t>(n)))
                break;
        }
        close_socket(backend);
    }
    SSL_shutdown(tls);
    SSL_free(tls);
    close_socket(connection);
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
    close_socket(listen_fd_);
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy made under the lock, as tunnel threads may be adding targets meanwhile.
std::vector<std::string> ConnectProxy::targets() const {
    const std::lock_guard lock(mutex_);
    return targets_;
}

void ConnectProxy::serve() {
    accept_loop(listen_fd_, stopping_, mutex_, connections_,
                [this](SocketHandle connection) { tunnel(connection); });
}

void ConnectProxy::tunnel(SocketHandle connection) {
    std::string head;
    char buffer[16384];
    // The head may arrive in pieces, so reading goes on until the blank line that ends it or until
    // the size limit.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const long n = receive_some(connection, buffer, sizeof buffer);
        if (n <= 0) {
            close_socket(connection);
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
        // Recorded before the check below, so refused targets are listed too.
        targets_.push_back(target);
    }
    const std::string prefix = "127.0.0.1:";
    SocketHandle backend = kNoSocket;
    // Only loopback targets are tunnelled; another host or method, or a backend that does not
    // accept, gets the 403.
    if (method == "CONNECT" && target.rfind(prefix, 0) == 0)
        backend = connect_to_loopback(std::stoi(target.substr(prefix.size())));
    if (backend == kNoSocket) {
        const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        write_all(connection, refused.data(), refused.size());
        close_socket(connection);
        return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    write_all(connection, established.data(), established.size());
    // Bytes the client sent after the request head belong to the tunnel.
    const std::string rest = head.substr(head.find("\r\n\r\n") + 4);
    // Often empty, which write_all counts as success, so the tunnel still opens.
    bool open = write_all(backend, rest.data(), rest.size());
    while (open && !stopping_) {
        bool ready[2] = {false, false};
        if (!wait_either_readable(connection, backend, 100, ready[0], ready[1]))
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!ready[i])
                continue;
            const SocketHandle from = i == 0 ? connection : backend;
            const SocketHandle to = i == 0 ? backend : connection;
            const long n = receive_some(from, buffer, sizeof buffer);
            // End of data or an error on either side ends both directions, and the loop condition
            // then skips the other socket.
            open = n > 0 && write_all(to, buffer, static_cast<std::size_t>(n));
        }
    }
    close_socket(backend);
    close_socket(connection);
}

std::filesystem::path write_pem(const std::filesystem::path& directory, const std::string& pem) {
    const auto path = directory / "hospital-ca.pem";
    // Binary mode keeps the line endings unchanged on Windows. The temporary stream closes at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << pem;
    return path;
}

} // namespace qm::test
