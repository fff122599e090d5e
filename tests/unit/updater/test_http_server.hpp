// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests: each path has a
// handler that writes the raw reply, so tests can send exactly the bytes a fault needs
// (bad headers, a body cut off, a stall). One request per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace updater_test {

// The constructor starts one thread that accepts connections; each connection gets its own worker,
// which reads the request, records it and runs the handler for its path. Tests add routes and read
// requests from their own thread meanwhile, so mutex_ guards the routes, the requests, the open
// sockets and the stop flag.
class TestHttpServer {
 public:
  struct Request {
    std::string target;  // path and query as sent
    std::string path;    // without the query
    std::map<std::string, std::string> headers;  // names in lower case
  };

  // Borrows the socket of one connection. serve() closes it when the handler returns, so a handler
  // must not keep the reply.
  class Reply {
   public:
    Reply(TestHttpServer& server, int fd) : server_(server), fd_(fd) {}
    // Writes raw bytes; false once the peer has gone or the server stops.
    bool send(std::string_view bytes) {
      while (!bytes.empty()) {
        // One call may take only part of the bytes, so the rest is sent in further rounds.
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the
        // test process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    // A complete reply with Content-Length and any extra header lines ("Name: value").
    bool respond(int status, std::string_view body, std::vector<std::string> headers = {}) {
      std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
      head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      for (const auto& h : headers) head += h + "\r\n";
      head += "\r\n";
      return send(head) && send(body);
    }
    // Waits; false when the server stops first.
    bool pause(std::chrono::milliseconds d) { return server_.pause(d); }

   private:
    TestHttpServer& server_;
    int fd_;
  };

  using Handler = std::function<void(const Request&, Reply&)>;

  TestHttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("bind/listen");
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket already listens and port_ is set, so a client can connect as
    // soon as the constructor returns.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // Order matters. The flag and the shutdowns wake workers blocked in recv, send or pause. The
  // acceptor is joined before the workers because until then it could still add to workers_.
  ~TestHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    stop_cv_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    for (auto& t : workers_) t.join();
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Replaces an earlier handler of the path from the next request on; a request already being
  // served keeps its own copy.
  void route(const std::string& path, Handler h) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(h);
  }
  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int port() const { return port_; }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a stop that came before the wait. The mutex is
    // released while waiting, so other connections go on.
    return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
  }

  void accept_loop() {
    while (true) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      // Checked under the same lock that adds the socket to open_fds_: a late connection is either
      // closed here or shut down by the destructor, never left blocking a join.
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_fds_.insert(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string head;
    char buf[4096];
    // The head may arrive in several pieces. A request body is not waited for, and a peer that
    // closes early leaves a partial head to parse.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    Request req = parse(head);
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a client that has its reply finds the request in
      // requests().
      requests_.push_back(req);
      auto it = routes_.find(req.path);
      // Copied so that it runs without the lock; a handler that pauses would otherwise hold up the
      // whole server.
      if (it != routes_.end()) handler = it->second;
    }
    Reply reply(*this, fd);
    if (handler)
      handler(req, reply);
    else
      reply.respond(404, "not found");
    {
      std::lock_guard lock(mutex_);
      // Taken out before the close, as the system may give the same number to a new socket, which
      // the destructor would then shut down.
      open_fds_.erase(fd);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  static Request parse(const std::string& head) {
    Request req;
    auto line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 + 1);
    // For "GET /hop HTTP/1.1" the blanks are at 3 and 8, which gives the 4 characters "/hop". A
    // line without two blanks leaves the target empty.
    if (sp1 != std::string::npos && sp2 != std::string::npos) req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    req.path = req.target.substr(0, req.target.find('?'));
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      std::string line = head.substr(pos, end - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // A repeated header keeps its last value.
        req.headers[name] = value;
      }
      pos = end + 2;
    }
    return req;
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::set<int> open_fds_;
  std::map<std::string, Handler> routes_;
  std::vector<Request> requests_;
};

}  // namespace updater_test
