#pragma once
// The kit's HTTP and WebSocket server. Application code calls run(); tests and tools that
// need a port of the system's choosing start a Server on a loop of their own.
#include "domira/server/routes.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace domira {

struct ServerOptions {
    std::string host;           // empty: the HOST setting
    std::optional<unsigned short> port;  // nothing: the PORT setting; 0: a free port
    // Origins admitted for cross-origin requests and WebSocket upgrades. Nothing: the
    // ALLOWED_ORIGINS setting when listening on PORT, else the server's own origin.
    std::optional<std::vector<std::string>> allowed_origins;
    std::optional<std::size_t> max_message_size;  // nothing: the setting
    // Served pages whose socket has not connected: released after this many later pages or
    // this many seconds (nothing: the UNCLAIMED_PAGE_LIMIT and UNCLAIMED_PAGE_SECONDS settings).
    std::optional<std::size_t> unclaimed_page_limit;
    std::optional<std::chrono::steady_clock::duration> unclaimed_page_wait;
};

class Server {
public:
    // Listens at once; the accepted connections are served by the loop when it runs.
    Server(boost::asio::io_context& loop, const ServerOptions& options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const;  // the port actually bound
    std::string origin() const;   // "http://host:port"
    // Stops accepting and closing stalled connections; open connections end when the loop
    // stops.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Starts the server on HOST and PORT on the kit's loop, prints the address, and returns when
// the server stops.
void run();
void run(const ServerOptions& options);

}  // namespace domira
