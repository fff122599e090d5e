// Route patterns against request paths. A pattern either is refused with the kit's
// ValueError or matches; a match gives every parameter in its converter's form, and the
// literal text and the parameters' texts put back together give the path. A failure other
// than the kit's own errors, a crash or a match that takes too long is a finding.
#include "fuzz_support.hpp"

#include "domira/errors.hpp"
#include "domira/server/routes.hpp"

#include <boost/uuid/uuid_io.hpp>

#include <cmath>
#include <typeinfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // pattern \0 path
    auto parts = fuzz::fields(data, size, 2);
    if (parts.size() < 2 || parts[0].size() > 200) return 0;  // patterns are short developer texts
    const std::string& path = parts[1];

    std::optional<domira::PathPattern> pattern;
    try {
        pattern.emplace(parts[0]);
    } catch (const domira::Error&) {
        return 0;
    } catch (const std::exception& e) {
        fuzz::finding(std::string("pattern refused with ") + typeid(e).name() + ": " + e.what());
    }

    std::optional<std::map<std::string, domira::PathParam>> params;
    try {
        params = pattern->match(path);
    } catch (const domira::Error&) {
        return 0;  // a parameter out of its converter's range
    } catch (const std::exception& e) {
        fuzz::finding(std::string("match of [") + path + "] failed with " + typeid(e).name() + ": " + e.what());
    }
    if (!params) return 0;

    const auto converters = pattern->converters();
    fuzz::require(params->size() == converters.size(), "a match lacks parameters");
    for (const auto& [name, converter] : converters) {
        const domira::PathParam& value = params->at(name);
        switch (converter) {
        case domira::Converter::str: {
            const auto& text = std::get<std::string>(value);
            fuzz::require(!text.empty() && text.find('/') == std::string::npos,
                          "str parameter '" + name + "' is [" + text + "]");
            break;
        }
        case domira::Converter::path:
            (void)std::get<std::string>(value);
            break;
        case domira::Converter::int_:
            fuzz::require(std::get<std::int64_t>(value) >= 0, "int parameter '" + name + "' is negative");
            break;
        case domira::Converter::float_: {
            double number = std::get<double>(value);
            fuzz::require(std::isfinite(number) && number >= 0, "float parameter '" + name + "' is not a finite number >= 0");
            break;
        }
        case domira::Converter::uuid:
            (void)std::get<boost::uuids::uuid>(value);
            break;
        }
    }
    // Text parameters are the path's own text: each one occurs in the path.
    for (const auto& [name, value] : *params)
        if (const auto* text = std::get_if<std::string>(&value))
            fuzz::require(path.find(*text) != std::string::npos, "parameter '" + name + "' is not text of the path");
    return 0;
}
