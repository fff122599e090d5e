#pragma once
// The kit's HTTP and WebSocket server. Application code calls run(); tests and tools that
// need a port of the system's choosing start a Server on a loop of their own.
#include "domira/server/routes.hpp"

#include "domira/loop_config.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace domira {

struct ServerOptions {
    std::string host;           // empty: DOMIRA_HOST, else the HOST setting
    std::optional<unsigned short> port;  // nothing: DOMIRA_PORT, else the PORT setting; 0: a free port
    // Origins admitted for cross-origin requests and WebSocket upgrades. Nothing: the
    // ALLOWED_ORIGINS setting when listening on HOST and PORT, else the server's own origin.
    std::optional<std::vector<std::string>> allowed_origins;
    // Behind a proxy: the address browsers use ("https://bids.example.com"; nothing: the
    // PUBLIC_URL setting; empty: none) and this worker's number (nothing: the WORKER setting).
    // With a public address, the admitted origin is its own unless allowed_origins says more.
    std::optional<std::string> public_url;
    std::optional<unsigned> worker;
    std::optional<std::size_t> max_message_size;  // nothing: the setting
    std::optional<std::size_t> max_partial_total;  // nothing: WEBSOCKET_PARTIAL_TOTAL
    // Served pages whose socket has not connected: released after this many later pages or
    // this many seconds (nothing: the UNCLAIMED_PAGE_LIMIT and UNCLAIMED_PAGE_SECONDS settings).
    std::optional<std::size_t> unclaimed_page_limit;
    std::optional<std::chrono::steady_clock::duration> unclaimed_page_wait;
    // A socket that has bound no page within this time is closed (nothing: the
    // UNBOUND_SOCKET_SECONDS setting).
    std::optional<std::chrono::steady_clock::duration> unbound_socket_wait;
    // A page whose socket dropped waits this long for its browser to reconnect; zero: it is
    // released at close and the client does not reconnect (nothing: RECONNECT_SECONDS).
    std::optional<std::chrono::steady_clock::duration> reconnect_wait;
    std::optional<std::size_t> replay_limit;        // nothing: REPLAY_LIMIT
    std::optional<std::size_t> outbox_limit;        // nothing: OUTBOX_LIMIT
    // A frame whose write makes no progress for this long closes its socket (nothing:
    // WRITE_TIMEOUT_SECONDS).
    std::optional<std::chrono::steady_clock::duration> write_timeout;
    std::optional<std::size_t> frame_record_limit;  // nothing: FRAME_RECORD_LIMIT
    // What one session may hold (nothing: the SESSION_..._LIMIT settings).
    std::optional<std::size_t> session_socket_limit;
    std::optional<std::size_t> session_page_limit;
    std::optional<std::size_t> session_callback_limit;
    // Seconds a session cookie is valid from its issue (nothing: COOKIE_MAX_AGE).
    std::optional<std::int64_t> cookie_max_age;
    // A port still in use is tried again for this long (nothing: BUSY_PORT_SECONDS).
    std::optional<std::chrono::steady_clock::duration> busy_port_wait;
    // "/resource" serves only files beneath these folders. Empty (the default): any regular
    // file that the process may read, by absolute path, which hands every such file to
    // whoever can reach the server; name the folders an application means to serve.
    std::vector<std::filesystem::path> resource_folders;
};

class Server {
public:
    // Listens at once; the accepted connections are served by the loop when it runs. A port
    // in use is tried again for a moment, then domira::Error names the address and cause.
    Server(boost::asio::io_context& loop, const ServerOptions& options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const;  // the port actually bound
    std::string origin() const;   // "http://host:port"
    // The address of its pages for browsers: the public address when it has one, else origin().
    std::string page_origin() const;
    std::optional<unsigned> worker() const;  // the worker number its sockets' path carries
    // Stops accepting and closing stalled connections; open connections end when the loop
    // stops.
    void stop();
    // Stops and closes every open connection; the pages of closed sockets are released as
    // their connections end on the loop.
    void shutdown();
    // Whether no connection is open.
    bool idle() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Starts the server on HOST and PORT on the kit's loop, prints the address, and returns when
// the server stops, with the exit status for the process: 0 after SIGINT or SIGTERM (every
// connection closed, every page released, standard output flushed), 1 when the server
// cannot listen (the reason is logged). `return domira::run();` ends main with it.
int run();
int run(const ServerOptions& options);

}  // namespace domira
