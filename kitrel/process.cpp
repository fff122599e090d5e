// External commands (merged output through one pipe) and local time stamps.
#include "kitrel/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "kitrel/codec.hpp"
#include "kitrel/errors.hpp"

extern char** environ;

namespace kitrel::kitrel {

namespace {

// Sole owner of a descriptor, with -1 meaning none. Moving leaves -1 behind and close resets to
// it, so each descriptor is closed once even when close is called before the destructor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    ~Fd() { close(); }
    int get() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Starts argv with standard output and standard error on one pipe and returns all that it
// wrote, after it has ended.
std::string run_merged(const std::vector<std::string>& argv) {
    if (argv.empty()) throw ValueError("cmd needs a program to run");
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the started program; the copies that
    // adddup2 makes on standard output and error do not carry the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    Fd read_end(fds[0]), write_end(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);

    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn
    // returns. The list has to end with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // Looks the program up in PATH when its name has no slash, and returns the error number
    // instead of setting errno.
    int err = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::system_error(err, std::generic_category(), "cannot start '" + argv[0] + "'");
    // Must come before the read loop: while this process holds a write end, read never reports the
    // end of the pipe and the loop would hang.
    write_end.close();

    std::string output;
    char buf[1 << 16];
    while (true) {
        ssize_t n = ::read(read_end.get(), buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
        else if (n == 0) break;
        else if (errno != EINTR) break;
    }
    int status = 0;
    // Collects the ended child so that it does not remain a zombie; a wait interrupted by a signal
    // is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

std::string decoded(const std::string& output, const Encoding& encoding) {
    // Decoding comes first so that line ends are sought among characters, not raw bytes.
    std::string text = decode(output, encoding);
    detail::NewlineReader newlines;
    newlines.translate(text, true);
    return text;
}

}  // namespace

std::string cmd(const std::string& command, bool shell, const Encoding& encoding) {
    if (shell) return decoded(run_merged({"/bin/sh", "-c", command}), encoding);
    // The whole text is one program name: "ls -l" is not split at the blank.
    return decoded(run_merged({command}), encoding);
}

std::string cmd(const std::vector<std::string>& argv, bool shell, const Encoding& encoding) {
    if (!shell) return decoded(run_merged(argv), encoding);
    std::vector<std::string> full{"/bin/sh", "-c"};
    // The element after the command line becomes $0, so {"echo $1", "x", "y"} prints y.
    full.insert(full.end(), argv.begin(), argv.end());
    return decoded(run_merged(full), encoding);
}

std::string now(const std::string& format) {
    const char* pattern = nullptr;
    if (format == "-") pattern = "%Y-%m-%d_%H-%M-%S";
    else if (format == "_") pattern = "%y%m%d_%H%M%S";
    else throw Error("format has to be one of ['-', '_']");
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Ample room: with a four-digit year the patterns give 19 and 13 characters.
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

}  // namespace kitrel::kitrel
