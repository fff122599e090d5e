#include "domira/server/event_service.hpp"

#include "domira/async_utils/later.hpp"
#include "domira/config.hpp"
#include "domira/dom.hpp"
#include "domira/errors.hpp"
#include "domira/event.hpp"
#include "domira/log.hpp"
#include "domira/server/http_app.hpp"
#include "domira/server/page_release.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include <cxxabi.h>

#include <charconv>
#include <iostream>
#include <typeinfo>

namespace domira {
namespace {

constexpr std::string_view colour_on = "\x1b[47;1m\x1b[93m";
constexpr std::string_view colour_off = "\x1b[0m";

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The failure and the failures nested in it, outermost first.
void append_chain(const std::exception& failure, std::string& text, int depth = 0) {
    text += "  " + demangled(typeid(failure).name()) + ": " + printable(failure.what()) + "\n";
    if (depth > 16) return;
    try {
        std::rethrow_if_nested(failure);
    } catch (const std::exception& nested) {
        append_chain(nested, text, depth + 1);
    } catch (...) {
    }
}

void write_traceback(const std::exception& failure) {
    std::string text = "Traceback:\n";
    append_chain(failure, text);
    std::cerr << text << std::flush;
}

// Parses a page or component id: decimal digits, as text (the browser's form) or a number.
Identity parse_identity(const boost::json::value& value, std::string_view what) {
    if (value.is_string()) {
        std::string_view text = value.get_string();
        Identity id = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            throw ValueError("invalid literal for " + std::string(what) + ": '" + std::string(text) + "'");
        return id;
    }
    if (value.is_uint64()) return value.get_uint64();
    if (value.is_int64() && value.get_int64() >= 0) return static_cast<Identity>(value.get_int64());
    throw TypeError(std::string(what) + " must be a decimal number, not " + boost::json::serialize(value));
}

const boost::json::value& field(const boost::json::object& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) throw KeyError(std::string(key));
    return it->value();
}

boost::json::value& field(boost::json::object& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) throw KeyError(std::string(key));
    return it->value();
}

const boost::json::object& as_object(const boost::json::value& value, std::string_view what) {
    if (!value.is_object()) throw TypeError(std::string(what) + " must be a JSON object");
    return value.get_object();
}

boost::json::object& as_object(boost::json::value& value, std::string_view what) {
    if (!value.is_object()) throw TypeError(std::string(what) + " must be a JSON object");
    return value.get_object();
}

// The memory of one parsed browser frame: handed out from blocks, the first inside this
// object, and given back all at once when the last value taken from the frame (an event's
// record, running on its own) lets go of it.
class FrameMemory final : public boost::json::memory_resource {
    alignas(std::max_align_t) unsigned char first_block_[2048];
    boost::json::monotonic_resource blocks_{first_block_, sizeof first_block_};

    void* do_allocate(std::size_t size, std::size_t align) override { return blocks_.allocate(size, align); }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

// A browser frame as a JSON value in memory of its own. The parser keeps its working
// stack from frame to frame.
boost::json::value parse_frame(std::string_view message) {
    thread_local boost::json::parser parser;
    parser.reset(boost::json::make_shared_resource<FrameMemory>());
    parser.write(message);
    return parser.release();
}

std::set<KEY> keys_held(const boost::json::value& down_keys) {
    std::set<KEY> keys;
    for (const auto& entry : as_object(down_keys, "down_keys")) keys.insert(key_from_value(entry.key()));
    return keys;
}

// Logs, within the socket's budget, one line for a record that is dropped because it
// reaches for what is not its page's.
void log_dropped(LogBudget* budget, const std::string& what) {
    if (budget == nullptr || budget->allow()) log(LogLevel::warning, what);
}

// Binds `socket` to `page`. A socket holds one page: a page bound before is released (its
// browser has moved on). A page held by another socket (a reload that connected first) is
// taken from that socket, which is left unbound.
void bind_page(const std::shared_ptr<EndpointSocket>& socket, std::shared_ptr<WebPage>& current,
          const std::shared_ptr<WebPage>& page) {
    auto& tables = dispatcher();
    if (current && current != page) {
        auto earlier = std::move(current);
        tables.socket_id_to_page.erase(socket->identity());
        release_page(*earlier);
    }
    if (auto held = tables.page_to_socket.find(page.get());
        held != tables.page_to_socket.end() && held->second != socket) {
        tables.socket_id_to_page.erase(held->second->identity());
        tables.socket_id_to_socket.erase(held->second->identity());
    }
    current = page;
    tables.page_to_socket[page.get()] = socket;
    tables.socket_id_to_page[socket->identity()] = page;
    tables.socket_id_to_socket[socket->identity()] = socket;
}

// One record of a browser frame; `page` is the page bound to the socket so far.
// The record is taken apart: an event's data moves on to its delivery.
void handle_record(const std::shared_ptr<EndpointSocket>& socket, boost::json::value& value,
                   std::shared_ptr<WebPage>& page) {
    auto& record = as_object(value, "a message record");
    const auto& action_value = field(record, "action");
    auto& data = field(record, "data");
    if (!action_value.is_string()) throw TypeError("action must be a text");
    std::string_view action = action_value.get_string();

    if (action == "connect") {
        Identity page_id = parse_identity(field(as_object(data, "data"), "page_id"), "page_id");
        auto* found = instances().find(page_id);
        auto named = found == nullptr ? nullptr : std::dynamic_pointer_cast<WebPage>(*found);
        if (!named) throw KeyError(std::to_string(page_id));
        // Only the session that requested the page may bind it.
        auto session = page_sessions().find(page_id);
        if (session == page_sessions().end() || !socket->session_id() ||
            *socket->session_id() != session->second)
            throw Error("page " + std::to_string(page_id) + " was not served to this socket's session");
        bind_page(socket, page, named);
        return;
    }

    if (!page) throw Error("the socket has no page: a \"connect\" must come first");
    page->browser_keystate = keys_held(field(record, "down_keys"));

    if (action == "event") {
        later_await(EventService::run_event(std::move(data), page, socket));
    } else if (action == "run_callback") {
        const auto& fields = as_object(data, "data");
        const auto& id = field(fields, "callback_id");
        if (!id.is_int64() && !id.is_uint64()) throw TypeError("callback_id must be a whole number");
        std::int64_t callback_id = id.to_number<std::int64_t>();
        // Only the page that registered a callback answers it.
        const auto& owners = dispatcher().callback_pages;
        if (auto owner = owners.find(callback_id); owner != owners.end() && owner->second != page->identity()) {
            log_dropped(&socket->log_budget(), "Socket " + std::to_string(socket->identity()) + ": callback " +
                                                   std::to_string(callback_id) + " of another page dropped");
            return;
        }
        std::optional<boost::json::value> result;
        if (auto it = fields.find("result"); it != fields.end()) result = it->value();
        later_await(EventService::run_callback(callback_id, std::move(result)));
    }
}

}  // namespace

std::string record_failure_text(std::string_view what) {
    return "Event result: " + std::string(colour_on) + "Attempting to run event handler:" + printable(what) +
           std::string(colour_off);
}

std::string run_failure_text(std::string_view what) {
    return "Error: " + std::string(colour_on) + ":" + printable(what) + std::string(colour_off);
}

void report_run_failure(const std::exception& failure, LogBudget* budget) {
    if (budget != nullptr && !budget->allow()) return;
    log(LogLevel::error, run_failure_text(failure.what()));
    write_traceback(failure);
}

boost::asio::awaitable<void> with_traceback(std::function<boost::asio::awaitable<void>()> operation) {
    try {
        co_await operation();
    } catch (const std::exception& failure) {
        report_run_failure(failure);
    }
}

void EventService::on_connect(EndpointSocket& socket) {
    log(LogLevel::debug, "Websocket " + std::to_string(socket.identity()) + " connected");
}

void EventService::on_receive(const std::shared_ptr<EndpointSocket>& socket, std::string_view message) {
    if (log_threshold() <= LogLevel::debug) {
        log(LogLevel::debug, "Socket (" + std::to_string(socket->identity()) + ") " + socket->describe() +
                                 ": message received: " + printable(message));
    }
    auto& tables = dispatcher();
    std::shared_ptr<WebPage> page;
    if (auto bound = tables.socket_id_to_page.find(socket->identity()); bound != tables.socket_id_to_page.end())
        page = bound->second;

    boost::json::value frame = parse_frame(message);
    if (!frame.is_array()) throw TypeError("a browser frame must be a JSON array");

    for (auto& record : frame.get_array()) {
        try {
            handle_record(socket, record, page);
        } catch (const std::exception& failure) {
            if (!socket->log_budget().allow()) continue;
            log(LogLevel::error, record_failure_text(failure.what()));
            write_traceback(failure);
        }
    }
    if (page) later_run([page] { react(*page); });
}

void EventService::on_disconnect(EndpointSocket& socket, int /*close_code*/) {
    socket.log_budget().flush();
    auto& tables = dispatcher();
    auto bound = tables.socket_id_to_page.find(socket.identity());
    if (bound == tables.socket_id_to_page.end()) return;
    std::shared_ptr<WebPage> page = bound->second;
    tables.socket_id_to_socket.erase(socket.identity());
    tables.socket_id_to_page.erase(socket.identity());
    release_page(*page);
}

// The steps of run_event, without the failure guard.
// The event's record moves into the event object.
static boost::asio::awaitable<void> deliver_event(boost::json::value& data, const std::shared_ptr<WebPage>& page,
                                                  EndpointSocket* from) {
    auto& fields = as_object(data, "data");
    auto& record = as_object(field(fields, "event"), "event");
    const auto& type_value = field(record, "type");
    if (!type_value.is_string()) throw TypeError("the event's type must be a text");
    std::string type(type_value.get_string());
    std::unique_ptr<Event> event = make_event(std::move(record));
    event->page = page.get();

    std::shared_ptr<Base> target;
    const auto& component_id = field(fields, "component_id");
    if (component_id.is_null()) {
        target = page;
    } else {
        const Identity id = parse_identity(component_id, "component_id");
        auto* found = instances().find(id);
        if (found == nullptr) co_return;
        // Only the page bound to the socket and its components receive its events.
        if (&(*found)->page() != page.get()) {
            log_dropped(from != nullptr ? &from->log_budget() : nullptr,
                        "Socket " + (from != nullptr ? std::to_string(from->identity()) : std::string("?")) +
                            ": event for " + std::to_string(id) + ", not on its page, dropped");
            co_return;
        }
        target = *found;
    }

    // Ancestors, nearest first, up to the page (its own parent) or a detached subtree's top.
    std::vector<std::shared_ptr<Base>> path;
    for (auto current = target;;) {
        auto parent = current->parent();
        if (!parent || parent == current) break;
        path.push_back(parent);
        current = parent;
    }

    std::vector<std::pair<std::shared_ptr<Base>, EventPhase>> phased;
    for (auto it = path.rbegin(); it != path.rend(); ++it) phased.emplace_back(*it, EventPhase::CAPTURING_PHASE);
    phased.emplace_back(target, EventPhase::AT_TARGET);
    for (const auto& node : path) phased.emplace_back(node, EventPhase::BUBBLING_PHASE);

    for (const auto& [node, phase] : phased) {
        event->record["eventPhase"] = static_cast<int>(phase);
        boost::json::value outcome = co_await node->run_event(type, *event);
        if (outcome.is_bool() && outcome.get_bool()) break;
    }
}

// The steps of run_callback, without the failure guard.
static void call_back(std::int64_t callback_id, const std::optional<boost::json::value>& result) {
    auto& callbacks = dispatcher().callbacks;
    auto found = callbacks.find(callback_id);
    if (found == callbacks.end()) return;
    Callback callback = found->second;  // the call may add callbacks to the table
    callback(result);
    callbacks.erase(callback_id);
    dispatcher().callback_pages.erase(callback_id);
}

// run_event and run_callback are guarded as with_traceback guards an operation; they call
// their steps directly rather than through a lambda, which g++ 12 mishandles when it
// captures coroutine parameters.
boost::asio::awaitable<void> EventService::run_event(boost::json::value data, std::shared_ptr<WebPage> page,
                                                     std::shared_ptr<EndpointSocket> from) {
    try {
        co_await deliver_event(data, page, from.get());
    } catch (const std::exception& failure) {
        report_run_failure(failure, from ? &from->log_budget() : nullptr);
    }
}

boost::asio::awaitable<void> EventService::run_callback(std::int64_t callback_id,
                                                        std::optional<boost::json::value> result) {
    try {
        call_back(callback_id, result);
    } catch (const std::exception& failure) {
        report_run_failure(failure);
    }
    co_return;
}

}  // namespace domira
