#include "kitrel/path_parts.hpp"

#include <algorithm>
#include <functional>

namespace kitrel::kitrel {
namespace {

char separator(PathFlavour f) { return f == PathFlavour::windows ? '\\' : '/'; }

// Changes only A to Z and ignores the locale, so the bytes of non-ASCII characters pass through
// untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits drive and root off one segment (already with Windows separators made uniform).
void split_root(PathFlavour f, std::string_view s, std::string& drive, std::string& root,
                std::string_view& rest) {
    const char sep = separator(f);
    drive.clear();
    root.clear();
    if (f == PathFlavour::posix) {
        std::size_t n = s.find_first_not_of(sep);
        if (n == std::string_view::npos) n = s.size();
        if (n > 0) root = n == 2 ? "//" : "/";  // exactly two leading slashes stay (POSIX)
        rest = s.substr(n);
        return;
    }
    // UNC: \\server\share\rest, with a server and a share (\\server\ and a doubled
    // separator after the server are not UNC).
    if (s.size() > 2 && s[0] == sep && s[1] == sep && s[2] != sep) {
        std::size_t server_end = s.find(sep, 2);
        if (server_end != std::string_view::npos && server_end + 1 < s.size()) {
            std::size_t share_end = s.find(sep, server_end + 1);
            if (share_end != server_end + 1) {
                if (share_end == std::string_view::npos) share_end = s.size();
                drive = std::string(s.substr(0, share_end));
                root = std::string(1, sep);
                rest = share_end < s.size() ? s.substr(share_end + 1) : std::string_view();
                return;
            }
        }
    }
    if (s.size() >= 2 && s[1] == ':' && is_letter(s[0])) {
        drive = std::string(s.substr(0, 2));
        s.remove_prefix(2);
    }
    std::size_t n = s.find_first_not_of(sep);
    if (n == std::string_view::npos) n = s.size();
    if (n > 0) root = std::string(1, sep);
    rest = s.substr(n);
}

}  // namespace

PathParts PathParts::parse(PathFlavour flavour, std::string_view text) {
    PathParts p;
    p.flavour = flavour;
    const char sep = separator(flavour);
    // rest will point into this copy, so it has to live until the loop has copied the components
    // out.
    std::string uniform(text);
    if (flavour == PathFlavour::windows) std::replace(uniform.begin(), uniform.end(), '/', '\\');
    std::string_view rest;
    split_root(flavour, uniform, p.drive, p.root, rest);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(sep, start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view part = rest.substr(start, end - start);
        // Doubled and trailing separators show up as empty parts, so a//./b/ yields just a and b.
        if (!part.empty() && part != ".") p.parts.emplace_back(part);
        start = end + 1;
    }
    return p;
}

PathParts PathParts::joined(const PathParts& other) const {
    if (flavour == PathFlavour::windows) {
        if (!other.root.empty()) {
            // A rooted path without a drive borrows this one: C:\a joined with \x gives C:\x.
            if (other.drive.empty() && !drive.empty()) {
                PathParts out = other;
                out.drive = drive;
                return out;
            }
            return other;
        }
        if (!other.drive.empty()) {
            // C:\a joined with c:b gives C:\a\b, in this path's spelling of the drive; D:b
            // replaces the path.
            if (ascii_lower(other.drive) != ascii_lower(drive)) return other;
            PathParts out = *this;  // same drive, no root: relative to this path
            out.parts.insert(out.parts.end(), other.parts.begin(), other.parts.end());
            return out;
        }
    } else if (!other.root.empty()) {
        return other;
    }
    PathParts out = *this;
    out.parts.insert(out.parts.end(), other.parts.begin(), other.parts.end());
    return out;
}

std::string PathParts::text() const {
    std::string out = drive + root;
    const char sep = separator(flavour);
    // A relative path whose first component reads as a drive ("X:foo") keeps a leading
    // ".\", so that the text does not read back as a path on that drive.
    if (flavour == PathFlavour::windows && out.empty() && !parts.empty() && parts[0].size() >= 2 &&
        is_letter(parts[0][0]) && parts[0][1] == ':') {
        out = ".";
        out += sep;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

bool PathParts::is_absolute() const {
    // Windows needs both: \a still depends on the current drive and C:a on that drive's current
    // directory.
    if (flavour == PathFlavour::windows) return !drive.empty() && !root.empty();
    return !root.empty();
}

bool PathParts::same_as(const PathParts& other) const {
    if (flavour != other.flavour) return false;
    if (flavour == PathFlavour::posix) {
        return root == other.root && parts == other.parts;
    }
    return ascii_lower(text()) == ascii_lower(other.text());
}

std::size_t PathParts::hash() const {
    std::string t = text();
    // Folds case exactly as same_as does, because equal paths must have equal hashes.
    return std::hash<std::string>{}(flavour == PathFlavour::windows ? ascii_lower(t) : t);
}

bool PathParts::less(const PathParts& other) const {
    // Components in order, the anchor (drive and root) first.
    auto key = [](const PathParts& p) {
        // Comparing lists puts a/b before a-b, since "a" sorts before "a-b"; comparing whole texts
        // would reverse them, as '-' sorts before '/'.
        std::vector<std::string> k;
        k.reserve(p.parts.size() + 1);
        if (!p.drive.empty() || !p.root.empty()) k.push_back(p.drive + p.root);
        for (const auto& part : p.parts) k.push_back(p.flavour == PathFlavour::windows ? ascii_lower(part) : part);
        if (p.flavour == PathFlavour::windows && !k.empty()) k[0] = ascii_lower(k[0]);
        return k;
    };
    return key(*this) < key(other);
}

}  // namespace kitrel::kitrel
