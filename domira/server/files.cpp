#include "domira/server/files.hpp"

#include "domira/server/http_app.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace domira {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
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

std::optional<std::string> read_open_file(const FileDescriptor& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) content.resize(std::max<std::size_t>(content.size() * 2, 4096));
        ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

// openat2 with the lookup kept beneath `directory`; -1 with errno set on failure.
int open_beneath(int directory, const std::string& relative) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(read_flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how));
}

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), read_flags));
    if (!fd) return std::nullopt;
    return read_open_file(fd);
}

std::optional<std::string> static_relative_path(std::string_view raw_relative_path) {
    std::string relative;
    std::size_t start = 0;
    for (;;) {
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
    auto root = std::filesystem::weakly_canonical(directory, ec);
    if (ec) return std::nullopt;
    auto real = std::filesystem::weakly_canonical(file, ec);
    if (ec) return std::nullopt;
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
    auto open_directory = [&] {
        fd_ = FileDescriptor(::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    };
    if (!fd_) open_directory();
    if (fd_) {
        FileDescriptor file(open_beneath(fd_.get(), relative));
        if (!file && errno == ENOENT) {
            // The directory may have been made anew (a rebuild of the assets): look again.
            open_directory();
            if (fd_) file = FileDescriptor(open_beneath(fd_.get(), relative));
        }
        if (file) return read_open_file(file);
        // ENOSYS or EPERM: no openat2 here (an old kernel, a filter); EXDEV: the lookup would
        // leave the directory, or met an absolute link, which may still lead inside.
        if (errno != ENOSYS && errno != EPERM && errno != EXDEV) return std::nullopt;
    }
    auto file = file_inside(directory_, relative);
    if (!file) return std::nullopt;
    return read_regular_file(*file);
}

}  // namespace domira
