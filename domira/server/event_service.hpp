#pragma once
// The WebSocket endpoint at "/": binds sockets to pages, keeps the pages' held keys, delivers
// browser events through capture, target and bubble phases, hands command results to their
// callbacks, and flushes each page's queue after every message.
#include "domira/dispatcher.hpp"
#include "domira/config.hpp"
#include "domira/server/log_budget.hpp"
#include "domira/server/page_release.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace domira {

class SessionTable;

// What the endpoint keeps across the sockets of one server: its settings, the pages that
// wait for their browser to reconnect, and the sessions' bounds.
struct EndpointState {
    // How long a page whose socket dropped waits for its browser; zero: released at close.
    std::chrono::steady_clock::duration reconnect_wait{};
    std::size_t replay_limit = config::REPLAY_LIMIT;
    std::size_t frame_record_limit = config::FRAME_RECORD_LIMIT;
    DetachedPages detached;
    std::shared_ptr<SessionTable> sessions;  // nothing: sessions are not bounded
    std::function<void()> wake_sweep;        // the server's timer starts looking at `detached`

    bool reconnects() const { return reconnect_wait > std::chrono::steady_clock::duration::zero(); }
};

// A socket of the endpoint: it knows the session whose cookie came with its upgrade, so a
// "connect" binds only pages that this session requested, and it bounds the log lines that
// its browser's bad records cause.
class EndpointSocket : public Socket {
public:
    explicit EndpointSocket(std::optional<std::string> session_id,
                            std::shared_ptr<EndpointState> endpoint = std::make_shared<EndpointState>())
        : session_id_(std::move(session_id)), endpoint_(std::move(endpoint)) {}
    const std::optional<std::string>& session_id() const { return session_id_; }
    LogBudget& log_budget() { return log_budget_; }
    EndpointState& endpoint() const { return *endpoint_; }
    // Ends the connection (another socket took its page over); its reads end with an error.
    virtual void end() {}

private:
    std::optional<std::string> session_id_;
    std::shared_ptr<EndpointState> endpoint_;
    LogBudget log_budget_{"Socket " + std::to_string(identity())};
};

struct EventService {
    static void on_connect(EndpointSocket& socket);
    // What the transport does after a frame: go on reading, or close the socket with
    // page_gone_code (its "connect" named a page that is gone; the client reloads).
    enum class Receipt { handled, page_gone };
    static constexpr int page_gone_code = 4000;
    // Handles one browser frame. A frame that is not a JSON array throws, and the caller
    // ends the connection; every other failure is logged per record, and records past the
    // endpoint's limit are dropped with one log line.
    static Receipt on_receive(const std::shared_ptr<EndpointSocket>& socket, std::string_view message);
    // The socket has ended. With `may_return` (the connection dropped without the browser
    // leaving the page) and reconnection on, the page waits for its browser; otherwise it
    // is released.
    static void on_disconnect(EndpointSocket& socket, int close_code, bool may_return = false);

    // Delivers the event of an "event" message's data to the page's tree. A target that is
    // not the page or one of its components is dropped (logged within the socket's budget).
    static boost::asio::awaitable<void> run_event(boost::json::value data, std::shared_ptr<WebPage> page,
                                                  std::shared_ptr<EndpointSocket> from);
    // Hands a command's bare result (nothing when the message had no "result") to its callback.
    static boost::asio::awaitable<void> run_callback(std::int64_t callback_id,
                                                     std::optional<boost::json::value> result);
};

// Runs the operation and logs its failure at error level ("Error: " and the failure in
// colour) with the traceback on standard error; the run then ends normally.
boost::asio::awaitable<void> with_traceback(std::function<boost::asio::awaitable<void>()> operation);

// Logs a failed run in the wrapper's format, with the traceback; with a budget, only while
// the budget allows.
void report_run_failure(const std::exception& failure, LogBudget* budget = nullptr);

// The log texts of failures, with their SGR colour sequences; control characters of the
// failure's text are escaped.
std::string record_failure_text(std::string_view what);
std::string run_failure_text(std::string_view what);

}  // namespace domira
