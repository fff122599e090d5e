#pragma once
// What a page handler sees of an HTTP request: its path, headers, session and path parameters.
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace domira {

// A converted path parameter: str and path give text, int a whole number, float a number,
// uuid a UUID.
using PathParam = std::variant<std::string, std::int64_t, double, boost::uuids::uuid>;

struct Request {
    std::string method;
    std::string target;  // as sent: path and query, percent-encoded
    std::string path;    // decoded, without the query
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string session_id;
    std::map<std::string, std::string> state;  // per-request state; holds "session_id"
    std::map<std::string, PathParam> path_params;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string_view> header(std::string_view name) const;
    // The value of the cookie of that name in the Cookie header, if any.
    std::optional<std::string> cookie(std::string_view name) const;

    // A path parameter of the given type; throws KeyError when absent and TypeError when it
    // holds another type.
    template <class T>
    const T& param(const std::string& name) const;
};

}  // namespace domira
