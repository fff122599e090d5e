// Safe replacing and appending of files.
#include "kitrel/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "kitrel/errors.hpp"

namespace kitrel::kitrel::detail {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void io_failure(const char* what, const fs::path& path, int err) {
    // An err of 0 becomes EIO, so the exception never carries a code that means success.
    throw fs::filesystem_error(what, path, std::error_code(err ? err : EIO, std::generic_category()));
}

// Writes all of bytes to fd; the errno of the failure otherwise.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // One call may take only part of the bytes; the loop drops that part and goes on with the
        // rest. An interrupted call is repeated.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Removes the temporary file unless it was put in place.
class TempFile {
public:
    // The name does not grow with the target's: a target of a name up to the longest the
    // file system allows still gets its temporary beside it.
    explicit TempFile(const fs::path& target) {
        std::string pattern = (target.parent_path() / ".kitrel-XXXXXX").string();
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) io_failure("cannot create file", target, errno);
        path_ = pattern;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_; }
    int close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }
    const fs::path& path() const { return path_; }
    void kept() { path_.clear(); }

private:
    int fd_ = -1;
    fs::path path_;
};

// Writes bytes into a character device or a FIFO as it is: such a target is not content
// a temporary file could stand in for (a rename would put a regular file in its place).
void write_in_place(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) io_failure("cannot open file", path, errno);
    int err = write_all(fd, bytes);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err) io_failure("cannot write file", path, err);
}

}  // namespace

void check_path(const fs::path& path) {
    if (path.native().find('\0') != std::string::npos)
        throw ValueError("embedded null character in path");
}

File open_file(const fs::path& path, const char* mode) {
    check_path(path);
    File f(std::fopen(path.c_str(), mode));
    if (!f) io_failure("cannot open file", path, errno);
    return f;
}

void replace_file(const fs::path& path, std::string_view bytes) {
    check_path(path);
    // What the path names, through links: a character device or a FIFO (/dev/null, a named
    // pipe, /dev/stdout) is written in place; other files that are not regular files (block
    // devices, sockets) are refused rather than replaced.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        if (S_ISDIR(named.st_mode)) io_failure("cannot open file", path, EISDIR);
        if (S_ISCHR(named.st_mode) || S_ISFIFO(named.st_mode)) return write_in_place(path, bytes);
        io_failure("cannot replace a file that is not a regular file", path, EPERM);
    }
    // A link is replaced by the file it names, not by a file of its own.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(path, ec)) {
        target = fs::weakly_canonical(path, ec);
        if (ec) io_failure("cannot resolve link", path, ec.value());
    }
    if (target.has_parent_path() == false) target = fs::path(".") / target;
    struct stat old {};
    bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) io_failure("cannot replace a file that is not a regular file", path, EPERM);
    TempFile temp(target);
    mode_t mode;
    if (existed) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(temp.fd(), mode) != 0) io_failure("cannot write file", path, errno);
    if (int err = write_all(temp.fd(), bytes)) io_failure("cannot write file", path, err);
    if (int err = temp.close()) io_failure("cannot write file", path, err);
    if (::rename(temp.path().c_str(), target.c_str()) != 0) io_failure("cannot replace file", path, errno);
    temp.kept();
}

void append_file(const fs::path& path, std::string_view bytes, std::size_t start_mark) {
    check_path(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) io_failure("cannot open file", path, errno);
    // The size tells whether the start mark is needed and is the length to cut back to on failure.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        int err = errno;
        ::close(fd);
        io_failure("cannot open file", path, err);
    }
    // With a start_mark of 2, an empty file receives all bytes and a filled one all but the first
    // two; min covers input shorter than the mark.
    if (st.st_size != 0) bytes.remove_prefix(std::min(start_mark, bytes.size()));
    int err = write_all(fd, bytes);
    if (err) {
        // Whatever part was written goes again; the old content stays.
        [[maybe_unused]] int cut = ::ftruncate(fd, st.st_size);
        ::close(fd);
        io_failure("cannot write file", path, err);
    }
    if (::close(fd) != 0) io_failure("cannot write file", path, errno);
}

}  // namespace kitrel::kitrel::detail
