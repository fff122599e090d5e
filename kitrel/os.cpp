// Directory helpers of kitrel::os.
#include "kitrel/os.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "kitrel/errors.hpp"
#include "kitrel/file_io.hpp"

namespace kitrel::os {

namespace fs = std::filesystem;

// An existing directory is settled first, then anything else of that name is refused, and only a
// free name reaches the creating call.
void makedirs(const fs::path& path, bool exist_ok) {
    ::kitrel::kitrel::detail::check_path(path);
    std::error_code ec;
    // The test follows symbolic links, so a link to a directory counts as the directory. With ec,
    // a failed query reads as "not a directory" instead of throwing.
    if (fs::is_directory(path, ec)) {
        if (!exist_ok) throw fs::filesystem_error("cannot create directory", path, std::make_error_code(std::errc::file_exists));
        return;
    }
    // symlink_status looks at the link itself, so a link whose target is gone is also reported as
    // file_exists.
    if (fs::exists(fs::symlink_status(path, ec)))
        throw fs::filesystem_error("cannot create directory", path, std::make_error_code(std::errc::file_exists));
    fs::create_directories(path);
}

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the unsigned char parameter for bytes above
    // 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The part of name from its last "." on; empty when there is no dot or only dots before it.
std::string extension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    // "a.tar.gz" gives ".gz" and "a." gives "."; in ".profile" the dot is at 0 and the first other
    // character at 1, so the result is empty.
    if (name.find_first_not_of('.') >= dot) return "";
    return name.substr(dot);
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Entry names in the order the file system gives them, without "." and "..".
std::vector<std::string> entry_names(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) throw fs::filesystem_error("cannot list directory", dir, std::error_code(errno, std::generic_category()));
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it
    // starts at zero.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    // Saved here because closedir may change errno.
    int err = errno;
    ::closedir(d);
    if (err) throw fs::filesystem_error("cannot list directory", dir, std::error_code(err, std::generic_category()));
    return names;
}

std::vector<std::string> list(const std::optional<std::string>& path, const ListdirOptions& options) {
    std::optional<std::string> wanted;
    if (options.isfile.extension()) wanted = lower(*options.isfile.extension());
    bool isfile = options.isfile.on();
    // Checked before the directory is opened, so conflicting options fail even for a missing path.
    if (options.isdir && isfile)
        throw ::kitrel::kitrel::AssertionError("only one of argument \"isdir\" and \"isfile\" can be True");

    std::vector<std::string> names = entry_names(path.value_or("."));
    std::vector<std::string> joined;
    if (options.join || options.isdir || isfile) {
        joined.reserve(names.size());
        // joined[i] and names[i] describe the same entry; the filters below rely on this pairing.
        for (const auto& n : names) joined.push_back(path ? join_path(*path, n) : n);
    }
    std::vector<std::string>& list = options.join ? joined : names;
    if (!options.isdir && !isfile) return list;

    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::error_code ec;
        fs::path tested = joined[i];
        bool keep;
        if (options.isdir) {
            keep = fs::is_directory(tested, ec);
        } else {
            // Links are followed here too, and an entry that cannot be queried is dropped without
            // an error.
            keep = fs::is_regular_file(tested, ec);
            // With the filter ".TXT", wanted is ".txt" and "Notes.Txt" matches; an empty wanted
            // keeps names without an extension.
            if (keep && wanted) keep = lower(extension(names[i])) == *wanted;
        }
        if (keep) out.push_back(list[i]);
    }
    return out;
}

}  // namespace

std::vector<std::string> listdir(const fs::path& path, const ListdirOptions& options) {
    ::kitrel::kitrel::detail::check_path(path);
    return list(path.string(), options);
}

// The absent path makes list read "." while leaving the names bare.
std::vector<std::string> listdir(const ListdirOptions& options) { return list(std::nullopt, options); }

}  // namespace kitrel::os
