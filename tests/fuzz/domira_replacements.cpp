// Template substitution with arbitrary templates, placeholders and values. Where every value
// is plain (printable ASCII, not starting with a blank, so that dedenting and line handling
// leave it as it is), the result must be exactly the placeholders replaced in order, each in
// the result of the one before; otherwise only a crash or a runaway result is a finding.
#include "fuzz_support.hpp"

#include "domira/utils.hpp"

namespace {

std::string replace_all(std::string text, const std::string& key, const std::string& value) {
    if (key.empty()) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(key, from)) != std::string::npos; from = at + key.size())
        out.append(text, from, at - from).append(value);
    out.append(text, from);
    return out;
}

// Printable ASCII that does not start with a blank: no line to split, nothing to dedent.
bool plain(const std::string& value) {
    if (value.empty() || value[0] == ' ') return false;
    for (unsigned char c : value)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // template \0 key \0 value \0 key \0 value ... (at most four replacements)
    auto parts = fuzz::fields(data, size, 9);
    domira::Replacements replacements;
    bool all_plain = true;
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
        replacements.emplace_back(parts[i], domira::ReplacementValue(parts[i + 1]));
        if (!plain(parts[i + 1])) all_plain = false;
    }
    std::string result;
    try {
        result = domira::make_replacements(parts[0], replacements);
    } catch (const std::exception& e) {
        fuzz::finding(std::string("make_replacements threw: ") + e.what());
    }
    if (all_plain) {
        std::string expected = parts[0];
        for (const auto& [key, value] : replacements) expected = replace_all(expected, key, value.text());
        fuzz::require(result == expected, "plain replacement differs from plain substitution:\n  got      [" +
                                              result + "]\n  expected [" + expected + "]");
    }
    return 0;
}
