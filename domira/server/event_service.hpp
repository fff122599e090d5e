#pragma once
// The WebSocket endpoint at "/": binds sockets to pages, keeps the pages' held keys, delivers
// browser events through capture, target and bubble phases, hands command results to their
// callbacks, and flushes each page's queue after every message.
#include "domira/dispatcher.hpp"
#include "domira/server/log_budget.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace domira {

// A socket of the endpoint: it knows the session whose cookie came with its upgrade, so a
// "connect" binds only pages that this session requested, and it bounds the log lines that
// its browser's bad records cause.
class EndpointSocket : public Socket {
public:
    explicit EndpointSocket(std::optional<std::string> session_id)
        : session_id_(std::move(session_id)) {}
    const std::optional<std::string>& session_id() const { return session_id_; }
    LogBudget& log_budget() { return log_budget_; }

private:
    std::optional<std::string> session_id_;
    LogBudget log_budget_{"Socket " + std::to_string(identity())};
};

struct EventService {
    static void on_connect(EndpointSocket& socket);
    // Handles one browser frame. A frame that is not a JSON array throws, and the caller
    // ends the connection; every other failure is logged per record.
    static void on_receive(const std::shared_ptr<EndpointSocket>& socket, std::string_view message);
    static void on_disconnect(EndpointSocket& socket, int close_code);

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
