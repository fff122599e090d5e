#pragma once
// What each browser session holds, so that one client cannot make the server keep sockets,
// pages or callbacks without end: sockets are counted while open, pages while alive (those
// served to requests that carried the session's cookie), callbacks through one budget per
// session that its pages share.
#include "domira/dispatcher.hpp"
#include "domira/identity.hpp"
#include "domira/server/log_budget.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace domira {

struct SessionLimits {
    std::size_t sockets;
    std::size_t pages;
    std::size_t callbacks;
};

class SessionTable {
public:
    explicit SessionTable(SessionLimits limits) : limits_(limits) {}

    // A socket of `session` opens: false (with one log line) when it holds its limit already.
    bool add_socket(const std::string& session);
    void remove_socket(const std::string& session);

    // Room for one more page of `session`: true when it holds fewer than its limit, or once
    // its oldest page without a socket has been released; false (with one log line) when
    // every page it holds is bound to a socket.
    bool make_room_for_page(const std::string& session);
    // Notes a page served to `session`.
    void add_page(const std::string& session, Identity page);

    // The budget of waiting callbacks that the session's pages share.
    std::shared_ptr<CallbackBudget> callbacks(const std::string& session);

    // Forgets the sessions that hold nothing any more.
    void prune();
    std::size_t size() const { return sessions_.size(); }

private:
    struct Held {
        std::size_t sockets = 0;
        std::deque<Identity> pages;  // oldest first; released ones go when next looked at
        std::shared_ptr<CallbackBudget> callbacks;
    };
    // Drops the pages that have been released meanwhile.
    static void forget_released(Held& held);

    SessionLimits limits_;
    std::unordered_map<std::string, Held> sessions_;
    LogBudget log_budget_{"Sessions", 5};
};

}  // namespace domira
