#include "domira/server/page_release.hpp"

#include "domira/dispatcher.hpp"
#include "domira/dom.hpp"
#include "domira/prefetch.hpp"
#include "domira/server/http_app.hpp"

#include <vector>

namespace domira {

void release_page(WebPage& page) {
    // Keeps the page alive to the end, whoever else lets it go here.
    auto keep = std::static_pointer_cast<WebPage>(page.shared_from_this());
    // Marked first: the commands that deleting the components would queue are dropped.
    page._released = true;
    page.delete_();
    page._drop_slots();
    auto& tables = dispatcher();
    tables.to_dispatch.erase(&page);
    tables.event_listeners.erase(&page);
    tables.page_to_socket.erase(&page);
    if (!tables.callback_pages.empty()) {
        std::vector<std::int64_t> waiting;
        for (const auto& [callback_id, owner] : tables.callback_pages)
            if (owner == page.identity()) waiting.push_back(callback_id);
        for (auto callback_id : waiting) {
            tables.callbacks.erase(callback_id);
            tables.callback_pages.erase(callback_id);
        }
    }
    tables.sent_frames.erase(&page);
    page._callback_budget.reset();
    page_sessions().erase(page.identity());
    instances().erase(page.identity());
}

void release_all_pages() {
    std::vector<Identity> served;
    for (const auto& [id, session] : page_sessions()) served.push_back(id);
    for (Identity id : served) {
        auto* found = instances().find(id);
        if (auto* page = found == nullptr ? nullptr : dynamic_cast<WebPage*>(found->get())) release_page(*page);
    }
    auto& tables = dispatcher();
    tables.socket_id_to_page.clear();
    tables.socket_id_to_socket.clear();
}

namespace {

// The page that waited longest goes with the next request when none connects: its memory is
// asked for now, so that it has reached the caches by then (see prefetch.hpp).
void prefetch_for_release(Identity id) {
    const auto* found = instances().find(id);
    if (found == nullptr) return;
    const auto* page = static_cast<const WebPage*>(found->get());  // only pages wait here
    prefetch_shared(page);
    instances().prefetch(id);                                      // its components' entries
    instances().prefetch(id + instances().block_size);
    auto& tables = dispatcher();
    if (auto queue = tables.to_dispatch.find(page); queue != tables.to_dispatch.end())
        prefetch_line(queue->second.records());
    if (auto sets = tables.event_listeners.find(page); sets != tables.event_listeners.end())
        prefetch_line(sets->second.entries().data());
    if (auto session = page_sessions().find(id); session != page_sessions().end())
        prefetch_line(session->second.data());
}

}  // namespace

namespace {

// The page registered under `id` when it is alive and has no socket.
WebPage* page_without_socket(Identity id) {
    auto* found = instances().find(id);
    auto* page = found == nullptr ? nullptr : dynamic_cast<WebPage*>(found->get());
    if (page == nullptr || dispatcher().page_to_socket.contains(page)) return nullptr;
    return page;
}

}  // namespace

void DetachedPages::release_expired(Clock::time_point now) {
    std::vector<Identity> expired;
    for (const auto& [id, deadline] : deadlines_)
        if (deadline <= now) expired.push_back(id);
    for (Identity id : expired) {
        deadlines_.erase(id);
        if (auto* page = page_without_socket(id)) release_page(*page);
    }
}

void UnclaimedPages::add(Identity page, Clock::time_point now) {
    served_.emplace_back(page, now);
    release_expired(now);
    if (served_.size() >= limit_) prefetch_for_release(served_.front().first);
}

void UnclaimedPages::release_expired(Clock::time_point now) {
    auto& tables = dispatcher();
    while (!served_.empty() && (served_.size() > limit_ || now - served_.front().second > max_wait_)) {
        Identity id = served_.front().first;
        served_.pop_front();
        auto* found = instances().find(id);
        if (found == nullptr) continue;  // released already: its socket closed
        auto* waiting = dynamic_cast<WebPage*>(found->get());
        // Connected, or connected once and waiting for its browser to reconnect (DetachedPages).
        if (waiting == nullptr || tables.page_to_socket.contains(waiting) || tables.sent_frames.contains(waiting))
            continue;
        release_page(*waiting);
    }
}

}  // namespace domira
