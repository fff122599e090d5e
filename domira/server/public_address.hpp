#pragma once
// Where browsers reach a server that runs behind a proxy (the PUBLIC_URL setting), and the
// path of a page's socket, which names the worker that holds the page (the WORKER setting),
// so that a proxy in front of several workers sends each socket to its page's process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace domira {

struct PublicAddress {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 address in brackets
    std::optional<std::uint16_t> port;  // nothing: the scheme's default (80, 443)

    // Reads "http(s)://host[:port]" with an optional "/" after it; the scheme and the host's
    // letters in any case. Anything else (a path, a query, user details, a bad port or host)
    // throws domira::Error naming the setting.
    static PublicAddress parse(std::string_view url);

    std::string origin() const;       // "https://bids.example.com", as a browser sends it
    std::string host_header() const;  // "bids.example.com", as a browser writes it in Host
    std::string socket_origin() const;  // "wss://bids.example.com" ("ws://" for http)
};

// The path of a worker's socket endpoint: "/" without a worker, "/ws/<worker>/" with one.
std::string socket_path(std::optional<unsigned> worker);

// Reads a WORKER setting: a whole number from 0 to 9999, else domira::Error.
unsigned parse_worker(std::string_view text);

}  // namespace domira
