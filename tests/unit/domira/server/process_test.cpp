// The demo program as a process, as its user starts and stops it: started again at once on
// the port it has just left, it serves every time; SIGINT and SIGTERM end it with status 0
// and its request log complete; a port held by another program ends it with a clear error.
#include "private_cache.hpp"
#include "scratch_folder.hpp"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A socket that closes itself.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

sockaddr_in loopback_address(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

unsigned short free_port() {
    Fd s(::socket(AF_INET, SOCK_STREAM, 0));
    auto address = loopback_address(0);
    EXPECT_EQ(::bind(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The status code of a GET, or 0 when the server cannot be reached.
int get_status(unsigned short port, const std::string& path) {
    Fd s(::socket(AF_INET, SOCK_STREAM, 0));
    timeval limit{5, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto address = loopback_address(port);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(s.fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    if (!answer.starts_with("HTTP/1.1 ")) return 0;
    return std::stoi(answer.substr(9, 3));
}

// The status of the first answer within `timeout` (0: none came).
int wait_for_status(unsigned short port, const std::string& path, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (int status = get_status(port, path)) return status;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(10ms);
    }
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The demo, run from the source root (the test's working directory) with its standard
// output and error in files.
class Demo {
public:
    Demo(unsigned short port, const std::filesystem::path& out, const std::filesystem::path& err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string port_text = std::to_string(port);
        std::vector<char*> argv{const_cast<char*>(DOMIRA_DEMO), const_cast<char*>("--port"), port_text.data(), nullptr};
        started_ = posix_spawn(&pid_, DOMIRA_DEMO, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Demo() {
        if (started_ && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }

    // Sends `signal` (none: only waits) and gives the wait status once the process ended,
    // nothing when it did not end within 20 s.
    std::optional<int> end(std::optional<int> signal) {
        if (signal) ::kill(pid_, *signal);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        ended_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
    bool ended_ = false;
};

class DemoProcess : public ::testing::Test {
protected:
    test_support::ScratchFolder dir_{"domira-process"};
};

TEST_F(DemoProcess, RestartsOnTheSamePortAtOnceAndServesEveryTime) {
    const unsigned short port = free_port();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Demo demo(port, dir_ / "out.txt", dir_ / "err.txt");
        ASSERT_TRUE(demo.started());
        EXPECT_EQ(wait_for_status(port, "/", 20s), 200) << read_text(dir_ / "err.txt");
        auto status = demo.end(SIGTERM);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                      << read_text(dir_ / "err.txt");
    }
}

TEST_F(DemoProcess, SigintAndSigtermStopItWithTheRequestLogComplete) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const unsigned short port = free_port();
        Demo demo(port, dir_ / "out.txt", dir_ / "err.txt");
        ASSERT_TRUE(demo.started());
        EXPECT_EQ(wait_for_status(port, "/", 20s), 200);
        // The request log goes to a file here, which C's standard output would buffer whole.
        const std::vector<std::string> paths = {"/keys", "/form", "/no/such/page", "/%0Aforged"};
        for (const auto& path : paths) EXPECT_EQ(get_status(port, path), 200) << path;
        auto status = demo.end(signal);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        const std::string log = read_text(dir_ / "out.txt");
        for (const std::string line : {"\n/\n", "\n/keys\n", "\n/form\n", "\n/no/such/page\n", "\n/\\nforged\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
    }
}

TEST_F(DemoProcess, APortHeldByAnotherProgramEndsItWithAClearError) {
    Fd holder(::socket(AF_INET, SOCK_STREAM, 0));
    auto address = loopback_address(0);
    ASSERT_EQ(::bind(holder.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.fd, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder.fd, reinterpret_cast<sockaddr*>(&address), &length);
    Demo demo(ntohs(address.sin_port), dir_ / "out.txt", dir_ / "err.txt");
    ASSERT_TRUE(demo.started());
    auto status = demo.end(std::nullopt);  // it gives up by itself after a few seconds
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    const std::string err = read_text(dir_ / "err.txt");
    EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + std::to_string(ntohs(address.sin_port))), std::string::npos)
        << err;
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
}

}  // namespace
