/*
 * Turns request paths into open descriptors of regular files and reads them. A static request
 * passes through static_relative_path, which decodes and checks the segments, and then
 * StaticDirectory::open, which looks the result up beneath a cached directory descriptor or,
 * failing that, compares resolved paths in file_inside. A resource request goes to
 * ResourceFiles::open, which picks the matching folder and uses the same StaticDirectory lookup.
 * Both ways end in regular(), which inspects the opened descriptor and closes it by scope if it is
 * refused.
 */
#include "domira/server/files.hpp"

#include "domira/server/http_app.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace domira {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Non-blocking: opening a FIFO must not wait for a writer (it is refused right after).
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// File systems whose files are views of the kernel's state rather than stored data.
bool pseudo_file_system(int fd) {
    struct statfs status {};
    if (::fstatfs(fd, &status) != 0) return true;  // unknown: not served
    switch (static_cast<unsigned long>(status.f_type)) {
        case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEBUGFS_MAGIC: case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC: case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC: case EFIVARFS_MAGIC: case PSTOREFS_MAGIC: case 0x62656570 /* configfs */:
            return true;
        default:
            return false;
    }
}

// The opened file when it is a regular file of a real file system.
std::optional<OpenFile> regular(FileDescriptor file) {
    struct stat status {};
    // The checks use the descriptor rather than the path, so they describe the very file that will
    // be read even if the name is replaced meanwhile. A failed open arrives here as -1 and is
    // refused by the first test.
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || pseudo_file_system(file.get()))
        return std::nullopt;
    return OpenFile{std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

// openat2 with the lookup kept beneath `directory`; -1 with errno set on failure.
int open_beneath(int directory, const std::string& relative) {
    // The zeroed structure matters: openat2 rejects a non-zero mode when no file is being created.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(read_flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how));
}

}  // namespace

std::optional<OpenFile> open_regular_file(const std::filesystem::path& file) {
    return regular(FileDescriptor(::open(file.c_str(), read_flags)));
}

std::optional<std::string> read_whole(const OpenFile& file) {
    // The size taken at opening fixes the buffer. With 10 bytes, a first read of 6 leaves 4 to ask
    // for at offset 6; if that read returns 0, the content is cut to 6. pread leaves the file
    // position alone, so the same OpenFile can be read again.
    std::string content(static_cast<std::size_t>(file.size), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        ssize_t got = ::pread(file.fd.get(), content.data() + filled, content.size() - filled,
                              static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;  // the file shrank meanwhile
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
    auto opened = open_regular_file(file);
    if (!opened) return std::nullopt;
    return read_whole(*opened);
}

std::optional<std::string> static_relative_path(std::string_view raw_relative_path) {
    std::string relative;
    std::size_t start = 0;
    for (;;) {
        // Splitting comes before decoding. "a%20b/c.css" gives "a b/c.css", while "a%2Fb" is one
        // segment that decodes to "a/b" and is refused. "css/" and an empty path are refused too,
        // because their last segment is empty.
        auto slash = raw_relative_path.find('/', start);
        std::string_view raw = raw_relative_path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        auto segment = percent_decode(raw);
        if (!segment || segment->empty() || *segment == "." || *segment == ".." ||
            segment->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
            return std::nullopt;
        if (!relative.empty()) relative.push_back('/');
        relative += *segment;
        if (slash == std::string_view::npos) return relative;
        start = slash + 1;
    }
}

namespace {

// `directory`/`relative`, when it still lies inside the directory once links are resolved.
std::optional<std::filesystem::path> file_inside(const std::filesystem::path& directory,
                                                const std::string& relative) {
    std::filesystem::path file = directory / relative;
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist, so a missing file passes here and
    // fails when it is opened.
    auto root = std::filesystem::weakly_canonical(directory, ec);
    if (ec) return std::nullopt;
    auto real = std::filesystem::weakly_canonical(file, ec);
    if (ec) return std::nullopt;
    // Comparing whole components keeps "/srv/static2/a" out of "/srv/static", which a plain string
    // prefix would let in. The exception below covers a root that ends in a slash, whose last
    // component is empty.
    auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (r != root.end() && !(std::next(r) == root.end() && r->empty())) return std::nullopt;
    return file;
}

}  // namespace

std::optional<std::filesystem::path> static_file_path(const std::filesystem::path& directory,
                                                      std::string_view raw_relative_path) {
    auto relative = static_relative_path(raw_relative_path);
    if (!relative) return std::nullopt;
    return file_inside(directory, *relative);
}

StaticDirectory::StaticDirectory(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::optional<std::string> StaticDirectory::read(const std::string& relative) {
    auto opened = open(relative);
    if (!opened) return std::nullopt;
    return read_whole(*opened);
}

std::optional<OpenFile> StaticDirectory::open(const std::string& relative) {
    auto open_directory = [&] {
        // O_PATH yields a descriptor that serves as the base of lookups and needs no read
        // permission on the directory itself.
        fd_ = FileDescriptor(::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    };
    if (!fd_) open_directory();
    if (fd_) {
        FileDescriptor file(open_beneath(fd_.get(), relative));
        // A held descriptor keeps pointing at the removed directory after a replacement. The price
        // is that a name that is really missing is looked up twice.
        if (!file && errno == ENOENT) {
            // The directory may have been made anew (a rebuild of the assets): look again.
            open_directory();
            if (fd_) file = FileDescriptor(open_beneath(fd_.get(), relative));
        }
        if (file) return regular(std::move(file));
        // ENOSYS or EPERM: no openat2 here (an old kernel, a filter); EXDEV: the lookup would
        // leave the directory, or met an absolute link, which may still lead inside.
        if (errno != ENOSYS && errno != EPERM && errno != EXDEV) return std::nullopt;
    }
    // Reached when the directory could not be opened, or for the three error codes let through
    // above.
    auto file = file_inside(directory_, relative);
    if (!file) return std::nullopt;
    return open_regular_file(*file);
}

ResourceFiles::ResourceFiles(std::vector<std::filesystem::path> folders) {
    for (auto& folder : folders) {
        // Folders and requested paths are compared as text in open(), so both need the same normal
        // form; a relative folder is fixed to the working directory of this moment.
        auto absolute = std::filesystem::absolute(folder).lexically_normal();
        folders_.emplace_back(absolute, StaticDirectory(absolute));
    }
}

std::optional<OpenFile> ResourceFiles::open(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    if (folders_.empty()) return open_regular_file(path);
    const auto file = std::filesystem::path(path).lexically_normal();
    for (auto& [folder, directory] : folders_) {
        // For the folder "/data/img", "/data/img/a.png" gives "a.png", whereas "/data/x" gives
        // "../x" and is skipped. With overlapping folders, one that does not yield the file leaves
        // the next to be tried.
        const auto relative = file.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == ".." || relative == ".") continue;
        if (auto opened = directory.open(relative.string())) return opened;
    }
    return std::nullopt;
}

}  // namespace domira
