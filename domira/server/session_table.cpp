/*
 * Keeps each session within its limits on open sockets, live pages and waiting callbacks, with one
 * map entry per session id. Sockets are a plain counter, pages a queue of identities from oldest
 * to newest, and callbacks a budget shared by pointer. Pages released elsewhere stay in the queue
 * until a limit is met or prune() runs. An entry appears on first use and goes only in prune().
 */
#include "domira/server/session_table.hpp"

#include "domira/dom.hpp"
#include "domira/log.hpp"
#include "domira/server/http_app.hpp"
#include "domira/server/page_release.hpp"

#include <algorithm>

namespace domira {

bool SessionTable::add_socket(const std::string& session) {
    Held& held = sessions_[session];
    if (held.sockets >= limits_.sockets) {
        // The log budget decides only whether the line is written; the socket is refused either
        // way.
        if (log_budget_.allow())
            log(LogLevel::warning, "a session holds " + std::to_string(held.sockets) +
                                       " sockets, its limit: another socket refused");
        return false;
    }
    ++held.sockets;
    return true;
}

void SessionTable::remove_socket(const std::string& session) {
    auto found = sessions_.find(session);
    // The check for zero keeps the unsigned count from wrapping round. An entry that reaches zero
    // stays until prune().
    if (found != sessions_.end() && found->second.sockets > 0) --found->second.sockets;
}

void SessionTable::forget_released(Held& held) {
    std::erase_if(held.pages, [](Identity page) { return !page_sessions().contains(page); });
}

bool SessionTable::make_room_for_page(const std::string& session) {
    auto found = sessions_.find(session);
    if (found == sessions_.end() || found->second.pages.size() < limits_.pages) return true;
    Held& held = found->second;
    // The queue may still count pages that are gone, so these are dropped before a living page is
    // given up.
    forget_released(held);
    if (held.pages.size() < limits_.pages) return true;
    auto& bound = dispatcher().page_to_socket;
    // With a limit of 3 and pages 4, 7 and 9 held, of which only 4 is bound, page 7 is released
    // and 4 and 9 stay.
    for (auto it = held.pages.begin(); it != held.pages.end(); ++it) {
        auto* entry = instances().find(*it);
        auto* page = entry == nullptr ? nullptr : dynamic_cast<WebPage*>(entry->get());
        if (page == nullptr || bound.contains(page)) continue;
        // Erasing invalidates the iterator, which is harmless because the function returns before
        // the loop would advance it.
        held.pages.erase(it);
        if (log_budget_.allow())
            log(LogLevel::warning, "a session holds " + std::to_string(limits_.pages) + " pages, its limit: page " +
                                       std::to_string(page->identity()) + ", which has no socket, released");
        release_page(*page);
        return true;
    }
    if (log_budget_.allow())
        log(LogLevel::warning, "a session holds " + std::to_string(limits_.pages) +
                                   " pages, all bound to sockets: another page refused");
    return false;
}

void SessionTable::add_page(const std::string& session, Identity page) { sessions_[session].pages.push_back(page); }

std::shared_ptr<CallbackBudget> SessionTable::callbacks(const std::string& session) {
    Held& held = sessions_[session];
    // Made on the first call; later calls hand out the same budget, so the limit covers the
    // session's pages together.
    if (!held.callbacks) held.callbacks = std::make_shared<CallbackBudget>(limits_.callbacks);
    return held.callbacks;
}

void SessionTable::prune() {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        Held& held = it->second;
        forget_released(held);
        // A budget that a live page still shares keeps its session.
        const bool empty = held.sockets == 0 && held.pages.empty() && (!held.callbacks || held.callbacks.use_count() == 1);
        // Dropping an entry whose budget is still shared would give the session's next page a
        // fresh budget beside the old one.
        it = empty ? sessions_.erase(it) : std::next(it);
    }
}

}  // namespace domira
