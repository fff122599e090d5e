// Browser frames as the WebSocket endpoint receives them, from the socket of one session,
// against two sessions' pages: each page has components with handlers and a callback
// waiting for its answer. Whatever session A's socket sends, session B's page must see
// nothing of it: no handler or callback of B runs, B's socket stays bound to B, B's
// callbacks stay waiting and its command queue unchanged. A crash or a failure that
// escapes the endpoint other than its documented refusal of a frame that is not an array
// is also a finding.
#include "fuzz_support.hpp"

#include "domira/domira.hpp"
#include "domira/server/event_service.hpp"
#include "domira/server/http_app.hpp"
#include "kit_fixture.hpp"

#include <boost/system/system_error.hpp>

#include <iostream>
#include <streambuf>

namespace {

using domira::testing::run_loop;

// A socket of the endpoint whose sends are dropped.
class QuietSocket : public domira::EndpointSocket {
public:
    using EndpointSocket::EndpointSocket;
    boost::asio::awaitable<void> send_text(std::string) override { co_return; }
};

struct Session {
    std::string id;
    std::shared_ptr<domira::WebPage> page;
    std::shared_ptr<domira::Div> outer, inner;
    std::shared_ptr<QuietSocket> socket;
    int handler_calls = 0;
    int callback_calls = 0;
    std::int64_t callback_id = -1;
    domira::Callback callback;

    explicit Session(std::string session_id) : id(std::move(session_id)) {
        page = domira::make<domira::WebPage>();
        outer = domira::make<domira::Div>(*page, *page);
        inner = domira::make<domira::Div>(*page, *outer);
        domira::page_sessions()[page->identity()] = id;
        socket = std::make_shared<QuietSocket>(id);
        page->evt_mouse_click().set_handler([this] { ++handler_calls; });
        outer->evt_mouse_click().set_handler([this] {
            ++handler_calls;
            domira::dispatch(*page, "focus", outer.get());
        });
        inner->evt_mouse_click().set_handler([this] { ++handler_calls; return true; });
        inner->evt_key_down().set_handler([this](domira::KeyboardEvent&) { ++handler_calls; });
        inner->evt_input().set_handler([this](domira::InputEvent&) { ++handler_calls; });
        callback = [this](std::optional<boost::json::value>) { ++callback_calls; };
        domira::dispatch(*page, "get_value", inner.get(), nullptr, callback);
        callback_id = domira::dispatcher().next_callback_id - 1;
        receive("[{\"action\":\"connect\",\"data\":{\"page_id\":\"" + std::to_string(page->identity()) +
                "\"},\"down_keys\":{}}]");
        fuzz::require(bound(), "setup: the page did not bind");
    }

    void receive(std::string_view frame) {
        try {
            domira::testing::on_loop([&] { domira::EventService::on_receive(socket, frame); });
        } catch (const domira::TypeError&) {
            // a frame that is not an array: the endpoint ends the connection
        } catch (const boost::system::system_error&) {
            // not JSON at all: the same
        }
    }

    bool bound() const {
        auto& tables = domira::dispatcher();
        auto socket_of = tables.page_to_socket.find(page.get());
        auto page_of = tables.socket_id_to_page.find(socket->identity());
        return socket_of != tables.page_to_socket.end() && socket_of->second == socket &&
               page_of != tables.socket_id_to_page.end() && page_of->second == page;
    }

    bool callback_waiting() const { return domira::dispatcher().callbacks.contains(callback_id); }

    // Session A may change its own page: it is put back as it was before the next input.
    void restore() {
        auto& tables = domira::dispatcher();
        tables.page_to_socket[page.get()] = socket;
        tables.socket_id_to_page[socket->identity()] = page;
        tables.socket_id_to_socket[socket->identity()] = socket;
        tables.callbacks[callback_id] = callback;
        tables.callback_pages[callback_id] = page->identity();
        domira::testing::clear_queue(*page);
    }
};

// Drops what the endpoint writes to standard error for each refused record, and gives
// standard error its buffer back before the streams are flushed at exit.
class QuietErrors {
public:
    QuietErrors() : saved_(std::cerr.rdbuf(&null_)) {}
    ~QuietErrors() { std::cerr.rdbuf(saved_); }

private:
    struct NullBuffer : std::streambuf {
        int overflow(int c) override { return c; }
    } null_;
    std::streambuf* saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QuietErrors quiet_errors;
    static bool quiet_log = [] {
        domira::set_log_sink([](domira::LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet_log;
    static Session a("session-a");
    static Session b("session-b");
    // The numbers the seed frames use.
    static bool shown = [] {
        for (const Session* s : {&a, &b})
            std::fprintf(stderr, "domira_frames: %s: page %llu, components %llu and %llu, callback %lld\n",
                         s->id.c_str(), static_cast<unsigned long long>(s->page->identity()),
                         static_cast<unsigned long long>(s->outer->identity()),
                         static_cast<unsigned long long>(s->inner->identity()), static_cast<long long>(s->callback_id));
        return true;
    }();
    (void)shown;

    a.restore();
    const int b_handlers = b.handler_calls;
    const int b_callbacks = b.callback_calls;
    const auto b_queue = domira::testing::queued(*b.page);

    a.receive(std::string_view(reinterpret_cast<const char*>(data), size));

    fuzz::require(b.handler_calls == b_handlers, "a frame of session A ran a handler of session B's page");
    fuzz::require(b.callback_calls == b_callbacks, "a frame of session A ran a callback of session B's page");
    fuzz::require(b.callback_waiting(), "a frame of session A removed session B's waiting callback");
    fuzz::require(b.bound(), "a frame of session A changed the binding of session B's page");
    fuzz::require(domira::testing::queued(*b.page) == b_queue, "a frame of session A changed session B's queue");
    return 0;
}
