/*
 * Looks up headers, cookies and typed path parameters in a request. Header names match without
 * regard to case, cookie names exactly. An absent header or cookie gives nullopt, while an absent
 * or differently typed path parameter throws.
 */
#include "domira/server/request.hpp"

#include "domira/errors.hpp"

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>

namespace domira {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values, which a plain char may hold.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// The first match wins; the view points into the stored headers and must not outlive them.
std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (!iequals(key, "cookie")) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            auto semicolon = rest.find(';');
            std::string_view pair = trim(rest.substr(0, semicolon));
            // Advances before any continue below, so the loop ends. Without the npos case, npos +
            // 1 would wrap to 0 and read the same pair again.
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            auto eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            if (trim(pair.substr(0, eq)) != name) continue;
            // Only the first "=" splits, so a=b=c gives b=c.
            std::string_view v = trim(pair.substr(eq + 1));
            // The size test keeps a lone quote, both front and back, from wrapping size - 2.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
    }
    return std::nullopt;
}

template <class T>
const T& Request::param(const std::string& name) const {
    auto it = path_params.find(name);
    if (it == path_params.end()) throw KeyError(name);
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    throw TypeError("Path parameter '" + name + "' has another type");
}

// The template body is in this file alone, so another type needs its own line here to link
// elsewhere.
template const std::string& Request::param<std::string>(const std::string&) const;
template const std::int64_t& Request::param<std::int64_t>(const std::string&) const;
template const double& Request::param<double>(const std::string&) const;
template const boost::uuids::uuid& Request::param<boost::uuids::uuid>(const std::string&) const;

}  // namespace domira
