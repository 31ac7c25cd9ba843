/*
 * Runs a TLS server on a background thread that attempts one handshake per connection and then
 * closes it, without exchanging application data. The constructor makes the certificate, binds the
 * port and starts the thread; serve() accepts one client at a time until the destructor sets
 * stopping_.
 */
#include "tls_server.h"

#include "local_socket.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace qm::test {
namespace {

SSL_CTX* self_signed_context() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* certificate = X509_new();
    if (!key || !certificate)
        throw std::runtime_error("cannot make a test certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago for a day from now, so a slightly slow clock still accepts the dates.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name and the key signs itself. Signing comes last because
    // the signature covers the fields set above.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate(context, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context, key) != 1)
        throw std::runtime_error("cannot set up the test TLS server");
    // The context holds its own references to both objects.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return context;
}

} // namespace

SelfSignedTlsServer::SelfSignedTlsServer()
    : context_(self_signed_context()) {
    listen_fd_ = open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname() then reads the choice back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listen_fd_ == kNoSocket ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, since serve() uses the socket and the context.
    thread_ = std::thread([this] { serve(); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    stopping_ = true;
    // The thread must have ended before its socket and context are released.
    thread_.join();
    if (listen_fd_ != kNoSocket)
        close_socket(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string SelfSignedTlsServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void SelfSignedTlsServer::serve() {
    while (!stopping_) {
        if (!wait_readable(listen_fd_, 50))
            continue;
        const SocketHandle connection = accept_connection(listen_fd_);
        if (connection == kNoSocket)
            continue;
        // Counted before the handshake, so refused ones count too.
        ++connections_;
        set_receive_timeout(connection, 5);
        SSL* tls = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(tls, static_cast<int>(connection));
        // The client gives up once it has seen the certificate; the handshake fails here then.
        SSL_accept(tls);
        SSL_free(tls);
        close_socket(connection);
    }
}

} // namespace qm::test
