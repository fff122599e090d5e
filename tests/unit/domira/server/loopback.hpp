#pragma once
// Test clients over loopback: HTTP requests and WebSocket connections as coroutines on the
// kit's loop, so tests and the server share one thread as the kit requires.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace loopback {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    unsigned status = 0;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
};

boost::asio::awaitable<HttpReply> http_request(unsigned short port, std::string method,
                                               std::string target, Headers headers = {});

// A GET whose body is counted, not kept (for large files).
struct Download {
    unsigned status = 0;
    std::uint64_t content_length = 0;
    std::uint64_t received = 0;
};
boost::asio::awaitable<Download> download(unsigned short port, std::string target);

// Sends `bytes` as they are and gives all that the server sends back until it closes the
// connection (or 30 s pass).
boost::asio::awaitable<std::string> raw_exchange(unsigned short port, std::string bytes);

class WsClient {
public:
    // Opens a WebSocket to `target`; on a refused upgrade gives nothing and the HTTP status.
    // `reading` false: the client reads nothing (its frames pile up in the kernel, then in
    // the server), as a client that stalls or attacks does.
    static boost::asio::awaitable<std::pair<std::unique_ptr<WsClient>, unsigned>> connect(
        unsigned short port, Headers headers, std::string target = "/", bool reading = true);
    ~WsClient();
    // Ends the TCP connection without a close frame, as a network or a proxy drops it.
    void drop();
    // The close code the server sent, once closed with one (0 before or without).
    unsigned close_code() const;

    boost::asio::awaitable<void> send(std::string text);
    boost::asio::awaitable<void> send_binary(std::string bytes);
    // One frame of a text message; `last` ends the message.
    boost::asio::awaitable<void> send_fragment(std::string text, bool last);
    // The next message, or nothing when none comes within the time or the socket closed.
    boost::asio::awaitable<std::optional<std::string>> read(
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    boost::asio::awaitable<void> close();
    bool closed() const;

    struct Impl;

private:
    explicit WsClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

// Waits on the loop until the condition holds; false when the time runs out first.
// (A template, so no std::function temporary lives in the co_await expression: g++ 12
// destroys such temporaries twice.)
template <class Condition>
boost::asio::awaitable<bool> wait_until(Condition condition,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        co_await sleep_for(std::chrono::milliseconds(5));
    }
    co_return true;
}

// Runs the test coroutine on the kit's loop until it ends; rethrows its failure.
void run_on_loop(std::function<boost::asio::awaitable<void>()> test);

}  // namespace loopback
