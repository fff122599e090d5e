// Path text under both rule sets: two paths (separated by a NUL byte), parsed, joined and
// written out. A finding is a text that reads back as another path: parse(text(p)) must
// give p's drive, root and components again, and the same text.
#include "fuzz_support.hpp"

#include "kitrel/path_parts.hpp"

namespace {

using kitrel::kitrel::PathFlavour;
using kitrel::kitrel::PathParts;

const char* name(PathFlavour f) { return f == PathFlavour::windows ? "windows" : "posix"; }

std::string shown(const PathParts& p) {
    std::string out = "drive '" + p.drive + "' root '" + p.root + "' parts";
    for (const auto& part : p.parts) out += " '" + part + "'";
    return out;
}

void round_trips(const PathParts& p, const std::string& from) {
    const std::string text = p.text();
    const PathParts back = PathParts::parse(p.flavour, text);
    fuzz::require(back.drive == p.drive && back.root == p.root && back.parts == p.parts && back.text() == text,
                  std::string(name(p.flavour)) + ": '" + from + "' is " + shown(p) + ", written '" + text +
                      "', which reads back as " + shown(back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = fuzz::fields(data, size, 2);
    for (PathFlavour flavour : {PathFlavour::posix, PathFlavour::windows}) {
        const PathParts a = PathParts::parse(flavour, fields[0]);
        round_trips(a, fields[0]);
        if (fields.size() > 1) {
            const PathParts b = PathParts::parse(flavour, fields[1]);
            round_trips(b, fields[1]);
            round_trips(a.joined(b), fields[0] + " joined with " + fields[1]);
        }
    }
    return 0;
}
