/*
 * Decides from the text alone, with no name lookup, whether a server URL may be used.
 * check_server_url takes the scheme itself and the host from url_host; for plain http it passes
 * that host to is_private_host, which tries loopback names, then dotted IPv4, then the first group
 * of an IPv6 address. The functions share no state, and a refusal comes back as a message in the
 * result.
 */
#include "settings/connection_settings.h"

#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace qm {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for most negative
    // values, which bytes of non-ASCII text can give.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::array<int, 4>> ipv4(std::string_view host) {
    std::array<int, 4> parts{};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (host.empty() || host.front() != '.')
                return std::nullopt;
            host.remove_prefix(1);
        }
        int value = -1;
        const auto [end, error] = std::from_chars(host.data(), host.data() + host.size(), value);
        const auto used = static_cast<std::size_t>(end - host.data());
        if (error != std::errc() || used == 0 || used > 3 || value > 255)
            return std::nullopt;
        parts[static_cast<std::size_t>(i)] = value;
        host.remove_prefix(used);
    }
    // Text left after four parts means this is no address: "10.0.0.1.example" ends here with
    // ".example" and is then treated as a name.
    if (!host.empty())
        return std::nullopt;
    return parts;
}

// The first 16-bit group of an IPv6 address, when the text looks like one.
std::optional<unsigned> ipv6_first_group(std::string_view host) {
    if (host.find(':') == std::string_view::npos)
        return std::nullopt;
    // A leading "::" stands for zero groups, so the first group is 0 and matches neither private
    // range; the caller tests "::1" before this.
    if (host.starts_with("::"))
        return 0u;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(host.data(), host.data() + host.size(), value, 16);
    // The colon found above stops the parse at or before it, so *end always reads a character
    // inside the text.
    if (error != std::errc() || end == host.data() || value > 0xFFFF || *end != ':')
        return std::nullopt;
    return value;
}

} // namespace

std::string url_host(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    // The authority is cut off first, so an '@' in a path or query is not taken for the end of the
    // user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) {
        // A bracket that is never closed gives an empty host, which check_server_url refuses as
        // malformed.
        const auto close = rest.find(']');
        return close == std::string_view::npos ? std::string()
                                               : std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

bool is_private_host(std::string_view host_text) {
    std::string host = lower(host_text);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    if (const auto v4 = ipv4(host)) {
        const auto [a, b, c, d] = *v4;
        (void)c;
        (void)d;
        return a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
               (a == 169 && b == 254);
    }
    if (host == "::1")
        return true;
    // The masks keep the top 7 and top 10 bits: fd12 becomes fc00 and febf becomes fe80, so both
    // match.
    if (const auto group = ipv6_first_group(host))
        return (*group & 0xFE00) == 0xFC00 || (*group & 0xFFC0) == 0xFE80;
    return false;
}

ServerUrlCheck check_server_url(std::string_view url) {
    ServerUrlCheck check;
    const std::string scheme = lower(url.substr(0, url.find("://")));
    const std::string host = url_host(url);
    if (url.find("://") == std::string_view::npos || host.empty()) {
        check.message =
            "接続先URLの形式が正しくありません（https:// で始まるURLを指定してください）: " +
            std::string(url);
        return check;
    }
    if (scheme == "https") {
        check.accepted = true;
        return check;
    }
    if (scheme == "http" && is_private_host(host)) {
        check.accepted = true;
        check.unencrypted = true;
        check.message = kUnencryptedWarning;
        return check;
    }
    check.message = scheme == "http"
                        ? "暗号化されない http:// は院内ネットワークのアドレス（localhost、"
                          "10.x.x.x、172.16〜31.x.x、192.168.x.x など）にだけ使用できます。"
                          "https:// で始まるURLを指定してください: " +
                              std::string(url)
                        : "接続先URLは https:// で始まる必要があります: " + std::string(url);
    return check;
}

} // namespace qm
