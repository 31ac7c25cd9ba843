#pragma once

#include <string>
#include <string_view>

namespace qm {

// How requests reach the provider in an institution's network: its own OpenAI-compatible
// server, an extra certificate authority and a proxy. Empty members change nothing: the
// public service, the system's trust store, and the proxy the environment names (https_proxy,
// no_proxy, as libcurl reads them).
struct ConnectionSettings {
    std::string openai_base_url; // "https://llm.example.jp/v1"; empty: the public service
    std::string ca_bundle;       // a PEM file trusted besides the system's certificates
    std::string proxy;           // "http://proxy.example.jp:8080"; empty: the environment's

    bool operator==(const ConnectionSettings&) const = default;
};

// The settings document's members for the connection settings (written only when not empty).
inline constexpr const char* kOpenaiBaseUrlMember = "openai_base_url";
inline constexpr const char* kCaBundleMember = "ca_bundle";
inline constexpr const char* kProxyMember = "proxy";

// What a server address may be: https:// anywhere; http:// only for a loopback or
// private-network address (localhost, 127.0.0.0/8, ::1, 10.0.0.0/8, 172.16.0.0/12,
// 192.168.0.0/16, 169.254.0.0/16, fc00::/7, fe80::/10), where the connection is not
// encrypted; anything else is refused.
struct ServerUrlCheck {
    bool accepted = false;
    bool unencrypted = false; // accepted over plain http
    std::string message;      // why it is refused, or the warning of a plain connection
};
ServerUrlCheck check_server_url(std::string_view url);

// The warning shown beside an accepted http:// address.
inline constexpr const char* kUnencryptedWarning =
    "この接続は暗号化されません（http://）。院内ネットワークのサーバーにだけ使用してください。";

// Whether the host (a name, an IPv4 address, or an IPv6 address with or without brackets) is
// loopback or in a private network range. Names other than "localhost" are not resolved and
// count as public.
bool is_private_host(std::string_view host);

// The host of a URL ("https://user@host:443/path" gives "host"; an IPv6 literal without its
// brackets); empty when there is none.
std::string url_host(std::string_view url);

} // namespace qm
