#pragma once
// Pages leave the process in two ways: their socket closes, or their browser never comes.
// Either way the page is released: its components are deleted, it leaves every table and the
// registry, and the page object goes once the last task that holds it ends. Work that may
// run after that (a timer, a debounced request) holds the page (shared_from_this), not a
// plain pointer to it.
#include "domira/identity.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <unordered_map>
#include <utility>

namespace domira {

class WebPage;

// Deletes the page's components, drops its queue, listener sets and waiting callbacks, and
// removes it from the session and socket tables and from `instances`. Commands queued for
// it afterwards (by a handler still running) are dropped.
void release_page(WebPage& page);

// Releases every page that the page service has served and that is still alive, bound to a
// socket or waiting for one (the server stops).
void release_all_pages();

// The pages the page service has served, oldest first, each until its browser connects.
// Every request leaves a page behind, so one whose socket has not connected by the time
// `limit` later pages were served, or within `max_wait`, is released.
class UnclaimedPages {
public:
    using Clock = std::chrono::steady_clock;

    UnclaimedPages(std::size_t limit, Clock::duration max_wait) : limit_(limit), max_wait_(max_wait) {}

    // Notes a page just served, then releases the pages that waited too long for their socket.
    void add(Identity page, Clock::time_point now = Clock::now());
    // Releases the pages that have waited longer than the limit without a socket (the
    // server's timer calls this, so that they go also when no later page is served).
    void release_expired(Clock::time_point now = Clock::now());
    // Pages noted and not yet passed on (served recently, connected or not).
    std::size_t size() const { return served_.size(); }

private:
    std::size_t limit_;
    Clock::duration max_wait_;
    std::deque<std::pair<Identity, Clock::time_point>> served_;
};

// Pages whose socket ended while their browser may come back (a dropped connection): each
// waits for a "connect" until its deadline, and is released then.
class DetachedPages {
public:
    using Clock = std::chrono::steady_clock;

    void add(Identity page, Clock::time_point deadline) { deadlines_[page] = deadline; }
    // The page has a socket again.
    void remove(Identity page) { deadlines_.erase(page); }
    // Releases the pages past their deadline that are still without a socket.
    void release_expired(Clock::time_point now = Clock::now());
    bool empty() const { return deadlines_.empty(); }
    std::size_t size() const { return deadlines_.size(); }

private:
    std::unordered_map<Identity, Clock::time_point> deadlines_;
};

}  // namespace domira
