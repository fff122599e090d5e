#pragma once
// Lexical form of a file-system path under the POSIX and the Windows rules: parsing,
// normalisation, joining, comparison and text. No file-system access.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kitrel::kitrel {

enum class PathFlavour { posix, windows };

#ifdef _WIN32
inline constexpr PathFlavour NATIVE_FLAVOUR = PathFlavour::windows;
#else
inline constexpr PathFlavour NATIVE_FLAVOUR = PathFlavour::posix;
#endif

// A normalised path: drive ("C:" or "\\server\share" on Windows, always empty on POSIX),
// root ("", the separator, or "//" on POSIX) and the components below them. Repeated
// separators and "." components are dropped; ".." components stay.
struct PathParts {
    PathFlavour flavour = NATIVE_FLAVOUR;
    std::string drive;
    std::string root;
    std::vector<std::string> parts;

    static PathParts parse(PathFlavour flavour, std::string_view text);

    // This path joined with other: an anchored other replaces it, except that on Windows an
    // other with a root and no drive keeps this drive, and one with the same drive and no
    // root continues this path.
    PathParts joined(const PathParts& other) const;

    // Text in the platform's form: drive, root, components joined by the separator; "."
    // for the empty path.
    std::string text() const;

    bool is_absolute() const;
    // Comparison as the platform does it: case-insensitive (ASCII) on Windows.
    bool same_as(const PathParts& other) const;
    std::size_t hash() const;
    // Ascending order by components (case-insensitive on Windows).
    bool less(const PathParts& other) const;
};

}  // namespace kitrel::kitrel
