/*
 * Reads a configured public URL into lower-case scheme, host and optional port, and builds from
 * these the Host, Origin and socket-origin strings. Parsing cuts the text from left to right, and
 * the first part that does not fit ends it with an Error quoting the whole input. The port is kept
 * only when it differs from the scheme's default, so the three builders add it whenever it is set.
 * Worker numbers are parsed here too, and turned into socket paths.
 */
#include "domira/server/public_address.hpp"

#include "domira/errors.hpp"
#include "domira/log.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace domira {
namespace {

// Does not return, so the code after each check in parse may rely on that check having passed.
[[noreturn]] void refuse(std::string_view url) {
    throw Error("PUBLIC_URL must be http://host[:port] or https://host[:port], not '" +
                printable(url) + "'");
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool digits_only(std::string_view text) {
    // The empty test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A DNS name or IPv4 address: labels of letters, digits and hyphens, joined by dots.
bool plain_host(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.') return false;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.';
    }) && host.find("..") == std::string_view::npos;
}

bool ipv6_literal(std::string_view inside) {
    return !inside.empty() && inside.find(':') != std::string_view::npos &&
           std::all_of(inside.begin(), inside.end(), [](unsigned char c) {
               return std::isxdigit(c) || c == ':' || c == '.';
           });
}

std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

}  // namespace

PublicAddress PublicAddress::parse(std::string_view url) {
    PublicAddress address;
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) refuse(url);
    address.scheme = lower(url.substr(0, separator));
    if (address.scheme != "http" && address.scheme != "https") refuse(url);
    std::string_view rest = url.substr(separator + 3);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    // What is left is the authority alone: no path, query, fragment or user details.
    if (rest.find_first_of("/?#@\\") != std::string_view::npos) refuse(url);

    std::string_view host = rest;
    std::string_view port;
    // Brackets come first, since the colons inside them would be taken for the port's. For
    // "[::1]:8080", close is 4, the inside is "::1", the host keeps its brackets and the port is
    // "8080".
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || !ipv6_literal(rest.substr(1, close - 1))) refuse(url);
        host = rest.substr(0, close + 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) refuse(url);
            port = after.substr(1);
            if (port.empty()) refuse(url);
        }
    } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) refuse(url);
    }
    if (!host.starts_with('[') && !plain_host(host)) refuse(url);
    address.host = lower(host);
    if (!port.empty()) {
        unsigned value = 0;
        if (!digits_only(port) || port.size() > 5 ||
            std::from_chars(port.data(), port.data() + port.size(), value).ec != std::errc() || value == 0 ||
            value > 65535)
            refuse(url);
        // A browser leaves the scheme's own port out of Host and Origin.
        if (value != default_port(address.scheme)) address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

std::string PublicAddress::host_header() const {
    return port ? host + ":" + std::to_string(*port) : host;
}

std::string PublicAddress::origin() const { return scheme + "://" + host_header(); }

std::string PublicAddress::socket_origin() const {
    return (scheme == "https" ? "wss://" : "ws://") + host_header();
}

std::string socket_path(std::optional<unsigned> worker) {
    // Tests presence, not value: worker 0 gives "/ws/0/".
    return worker ? "/ws/" + std::to_string(*worker) + "/" : "/";
}

unsigned parse_worker(std::string_view text) {
    unsigned value = 0;
    // Leading zeros count towards the four digits: "0007" is 7, "00007" is refused.
    if (!digits_only(text) || text.size() > 4 ||
        std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        throw Error("WORKER must be a whole number from 0 to 9999, not '" + printable(text) + "'");
    return value;
}

}  // namespace domira
