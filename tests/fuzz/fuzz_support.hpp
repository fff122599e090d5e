// Shared by the fuzz targets: splitting one input into fields, and stopping on a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input's fields: the text between NUL bytes, at most `limit` of them (the last keeps
// the rest of the input, NULs included).
inline std::vector<std::string> fields(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    while (out.size() + 1 < limit) {
        auto nul = rest.find('\0');
        if (nul == std::string_view::npos) break;
        out.emplace_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    out.emplace_back(rest);
    return out;
}

// A broken property: printed with the offending values, then abort() so that libFuzzer
// saves the input and the replay test fails.
[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const std::string& what) {
    if (!holds) finding(what);
}

}  // namespace fuzz
