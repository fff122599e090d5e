#pragma once
// Closes HTTP connections whose read of a request or write of a response has waited longer
// than a limit (a client that connects and sends nothing, or stops reading). One timer
// serves all connections, ticking once a second while any is watched, so that a request
// costs no timer operation of its own: a timer armed and cancelled around every read and
// write took 4-9% of the server's processor time per page served (measured side by side).
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace domira {

class StalledConnections {
public:
    StalledConnections(boost::asio::io_context& loop, std::chrono::seconds limit);
    StalledConnections(const StalledConnections&) = delete;
    StalledConnections& operator=(const StalledConnections&) = delete;

    // Watches no more: the timer goes now, while its loop's services are there (the object
    // itself may be destroyed later, with the loop's last tasks).
    void stop() { timer_.reset(); }

    // Shuts down every watched connection's socket (the server stops): their operations end
    // with an error or end of stream.
    void close_all();
    // Whether any connection is watched.
    bool any() const { return first_ != nullptr; }

    // Watches one connection's socket for as long as it lives; the socket must outlive it,
    // or be let go first.
    class Watch {
    public:
        Watch(StalledConnections& owner, boost::asio::ip::tcp::socket& socket);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // A read or write starts: the socket is shut down (its operation ends with an error
        // or end of stream) unless done() comes within the limit.
        void started() {
            since_ = owner_.now_;
            limit_ = owner_.limit_;
        }
        // The same with a limit of its own, in whole seconds (at least one).
        void started(std::chrono::steady_clock::duration limit) {
            since_ = owner_.now_;
            limit_ = std::max<std::uint64_t>(
                1, static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(limit).count()));
        }
        // The operation ended; the time until the next is not counted.
        void done() { since_ = idle; }
        // The socket is handed on (to a WebSocket stream): it is watched no more.
        void let_go() { socket_ = nullptr; }

    private:
        friend class StalledConnections;
        static constexpr std::uint64_t idle = ~std::uint64_t{0};

        StalledConnections& owner_;
        boost::asio::ip::tcp::socket* socket_;
        std::uint64_t since_ = idle;  // the tick at which the current operation started
        std::uint64_t limit_ = 0;     // its limit, in ticks
        Watch* previous_ = nullptr;   // the list of watched connections
        Watch* next_ = nullptr;
    };

private:
    void tick();

    std::optional<boost::asio::steady_timer> timer_;  // nothing once stopped
    std::uint64_t limit_;         // in ticks (seconds)
    std::uint64_t now_ = 0;       // ticks so far; an operation started within tick t is
                                  // closed at tick t + limit + 1, after limit to limit + 1 s
    Watch* first_ = nullptr;
    bool ticking_ = false;
};

}  // namespace domira
