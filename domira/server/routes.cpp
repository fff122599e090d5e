/*
 * Path patterns are parsed once into literal and parameter parts, then matched against whole paths
 * by backtracking. Matching looks at text alone; the captured pieces are converted only after the
 * whole path has matched, so a number too large for its type throws instead of counting as no
 * match. route() builds the pattern, and calling its result with a handler appends an entry to one
 * process-wide table.
 */
#include "domira/server/routes.hpp"

#include "domira/errors.hpp"

#include <boost/uuid/string_generator.hpp>

#include <cctype>
#include <charconv>
#include <set>

namespace domira {
namespace {

// The cast is needed because isalpha is undefined for negative char values, which bytes above 127
// can be.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_lower(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Whether the text is exactly what the converter matches.
bool converter_accepts(Converter converter, std::string_view s) {
    switch (converter) {
    case Converter::str:
        return !s.empty() && s.find('/') == std::string_view::npos;
    case Converter::path:
        // Slashes and even empty text pass, so "/files/{rest:path}" matches "/files/" with an
        // empty rest.
        return true;
    case Converter::int_:
        return all_digits(s);
    case Converter::float_: {
        // A dot needs digits on both sides: "3" and "3.5" pass, while "3.", ".5", "-1" and "3.5.1"
        // do not.
        auto dot = s.find('.');
        if (dot == std::string_view::npos) return all_digits(s);
        return all_digits(s.substr(0, dot)) && all_digits(s.substr(dot + 1));
    }
    case Converter::uuid: {
        // Upper-case hex digits and forms without hyphens are no match.
        if (s.size() != 36) return false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? s[i] != '-' : !is_hex_lower(s[i])) return false;
        }
        return true;
    }
    }
    return false;
}

// The number a converter accepted, or the kit's error when the type cannot hold it (too many
// digits for an int, a float that overflows or underflows).
template <typename Number>
Number number_in_range(std::string_view s) {
    Number value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The text is known to be well formed here, so range is what can fail: 9223372036854775808,
    // one above the largest int64, throws.
    if (ec != std::errc() || end != s.data() + s.size())
        throw ValueError("Path parameter out of range: " + std::string(s));
    return value;
}

PathParam convert(Converter converter, std::string_view s) {
    switch (converter) {
    case Converter::int_:
        return number_in_range<std::int64_t>(s);
    case Converter::float_:
        return number_in_range<double>(s);
    case Converter::uuid:
        return boost::uuids::string_generator()(std::string(s));
    default:
        return std::string(s);
    }
}

Converter converter_named(std::string_view name) {
    if (name == "str") return Converter::str;
    if (name == "path") return Converter::path;
    if (name == "int") return Converter::int_;
    if (name == "float") return Converter::float_;
    if (name == "uuid") return Converter::uuid;
    throw ValueError("Unknown path converter '" + std::string(name) + "'");
}

}  // namespace

PathPattern::PathPattern(std::string_view pattern) : text_(pattern) {
    std::set<std::string> names;
    std::string literal;
    std::size_t i = 0;
    while (i < pattern.size()) {
        // A parameter is "{name}" or "{name:converter}"; other braces are literal text.
        if (pattern[i] == '{' && i + 1 < pattern.size() && is_name_start(pattern[i + 1])) {
            // In "/item/{id:int}", i is 6, j stops at the colon at 9 and k at the closing brace at
            // 13; scanning resumes at 14.
            std::size_t j = i + 1;
            while (j < pattern.size() && is_name_char(pattern[j])) ++j;
            std::string name(pattern.substr(i + 1, j - i - 1));
            std::string converter_name = "str";
            bool well_formed = false;
            std::size_t end = j;
            if (j < pattern.size() && pattern[j] == '}') {
                well_formed = true;
                end = j;
            } else if (j < pattern.size() && pattern[j] == ':' && j + 1 < pattern.size() &&
                       is_name_start(pattern[j + 1])) {
                std::size_t k = j + 1;
                while (k < pattern.size() && is_name_char(pattern[k])) ++k;
                if (k < pattern.size() && pattern[k] == '}') {
                    well_formed = true;
                    converter_name = std::string(pattern.substr(j + 1, k - j - 1));
                    end = k;
                }
            }
            if (well_formed) {
                // Parameters are returned in a map by name, so a repeated name would overwrite the
                // earlier value.
                if (!names.insert(name).second)
                    throw ValueError("Duplicated path parameter '" + name + "' in " + text_);
                if (!literal.empty()) parts_.push_back(Part{std::move(literal), {}, {}});
                // A moved-from string has unspecified content, so it is emptied before reuse.
                literal.clear();
                parts_.push_back(Part{{}, std::move(name), converter_named(converter_name)});
                i = end + 1;
                continue;
            }
        }
        // A brace that opens no well-formed parameter also lands here: "{id:}" is kept as literal
        // text, one character at a time.
        literal += pattern[i];
        ++i;
    }
    if (!literal.empty()) parts_.push_back(Part{std::move(literal), {}, {}});
}

// Literal parts match themselves; a parameter takes the longest text its converter accepts
// that still lets the rest match, as a greedy regular expression would.
bool PathPattern::match_from(std::size_t part, std::string_view rest,
                             std::vector<std::string_view>& values) const {
    // Running out of parts is a match only if the path is used up too.
    if (part == parts_.size()) return rest.empty();
    const Part& p = parts_[part];
    if (p.name.empty()) {
        if (!rest.starts_with(p.literal)) return false;
        return match_from(part + 1, rest.substr(p.literal.size()), values);
    }
    std::size_t longest = rest.size();
    // These converters refuse a slash, so longer candidates would be wasted tries.
    if (p.converter == Converter::str || p.converter == Converter::int_ ||
        p.converter == Converter::float_ || p.converter == Converter::uuid) {
        auto slash = rest.find('/');
        if (slash != std::string_view::npos) longest = slash;
    }
    // Counts down from longest to 0 inclusive. For "{a}-{b}" and "x-y-z", a fails with "x-y-z" and
    // "x-y-", then takes "x-y", leaving "z" for b.
    for (std::size_t len = longest + 1; len-- > 0;) {
        std::string_view candidate = rest.substr(0, len);
        if (!converter_accepts(p.converter, candidate)) continue;
        values.push_back(candidate);
        if (match_from(part + 1, rest.substr(len), values)) return true;
        // Undone on failure, so values ends with one entry per parameter, in pattern order;
        // match() pairs them by that order.
        values.pop_back();
    }
    return false;
}

std::optional<std::map<std::string, PathParam>> PathPattern::match(std::string_view path) const {
    // These views point into path and are used only during this call.
    std::vector<std::string_view> values;
    if (!match_from(0, path, values)) return std::nullopt;
    std::map<std::string, PathParam> params;
    std::size_t v = 0;
    for (const Part& p : parts_) {
        if (p.name.empty()) continue;
        params[p.name] = convert(p.converter, values[v++]);
    }
    return params;
}

std::map<std::string, Converter> PathPattern::converters() const {
    std::map<std::string, Converter> result;
    for (const Part& p : parts_)
        if (!p.name.empty()) result[p.name] = p.converter;
    return result;
}

std::vector<Route>& routes() {
    // Built on first call, so routes registered during static initialization find it ready.
    static std::vector<Route> table;
    return table;
}

void RouteRegistration::add(PageHandler handler) const {
    // The name and pattern are copied, so one registration can be applied to several handlers.
    routes().push_back(Route{name_, std::move(handler), pattern_, pattern_.converters()});
}

RouteRegistration route(std::string_view path, std::string name) {
    PathPattern pattern(path);
    // The pattern is parsed first, so its own errors come before this one. An empty path is
    // refused here as well.
    if (!path.starts_with("/")) throw ValueError("Routed paths must start with '/'");
    if (name.empty()) name = std::string(path);
    return RouteRegistration(std::move(pattern), std::move(name));
}

}  // namespace domira
