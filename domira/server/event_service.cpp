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
#include <boost/json/stream_parser.hpp>
#include <boost/json/serialize.hpp>

#include <set>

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

// A page or component id: decimal digits, as text (the browser's form) or a number.
std::optional<Identity> identity_of(const boost::json::value& value) {
    if (const auto* text = value.if_string()) {
        Identity id = 0;
        const char* first = text->data();
        const char* last = first + text->size();
        auto [end, ec] = std::from_chars(first, last, id);
        if (text->empty() || ec != std::errc() || end != last) return std::nullopt;
        return id;
    }
    if (value.is_uint64()) return value.get_uint64();
    if (value.is_int64() && value.get_int64() >= 0) return static_cast<Identity>(value.get_int64());
    return std::nullopt;
}

// A whole number that is not negative.
std::optional<std::uint64_t> count_of(const boost::json::value& value) {
    if (value.is_uint64()) return value.get_uint64();
    if (value.is_int64() && value.get_int64() >= 0) return static_cast<std::uint64_t>(value.get_int64());
    return std::nullopt;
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

// The offset of the comma that ends the first `limit` elements of the JSON array `text`, or
// npos when it has no more. Texts inside the elements are skipped whole, so their brackets
// and commas do not count. Text that is no array gives npos: the parser reports it.
std::size_t end_of_elements(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, count = 0;
    bool in_text = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_text) {
            if (c == '\\') ++i;
            else if (c == '"') in_text = false;
            continue;
        }
        switch (c) {
            case '"': in_text = true; break;
            case '[': case '{': ++depth; break;
            case ']': case '}':
                if (depth == 0) return std::string_view::npos;
                --depth;
                break;
            case ',':
                if (depth == 1 && ++count == limit) return i;
                break;
            default: break;
        }
    }
    return std::string_view::npos;
}

// A browser frame as a JSON value in memory of its own, of at most `limit` records: the
// records after them are not even parsed (`cut` tells). The parser keeps its working stack
// from frame to frame.
boost::json::value parse_frame(std::string_view message, std::size_t limit, bool& cut) {
    thread_local boost::json::stream_parser parser;
    parser.reset(boost::json::make_shared_resource<FrameMemory>());
    const std::size_t end = end_of_elements(message, limit);
    cut = end != std::string_view::npos;
    if (!cut) {
        parser.write(message);
    } else {
        parser.write(message.substr(0, end));
        parser.write("]");
    }
    parser.finish();
    return parser.release();
}

// Why a record was dropped: a fixed text and the part of the record it is about. Records
// from a browser fail this way, without an exception, so that a frame of bad records costs
// little each; the text is only written out when the socket's log budget allows a line.
struct Refusal {
    std::string_view reason;
    std::string detail;
    bool run_format = false;  // logged as the failure of an event's run, as the delivery would
    LogLevel level = LogLevel::error;

    std::string text() const { return detail.empty() ? std::string(reason) : "'" + detail + "' " + std::string(reason); }
};
using Outcome = std::optional<Refusal>;

Outcome refuse(std::string_view reason, std::string detail = {}) { return Refusal{reason, std::move(detail)}; }

// Reads the keys held: a member of KEY for every key of `down_keys`.
Outcome read_keys(const boost::json::value& down_keys, std::set<KEY>& keys) {
    const auto* entries = down_keys.if_object();
    if (entries == nullptr) return refuse("down_keys must be a JSON object");
    for (const auto& entry : *entries) {
        auto key = find_key(entry.key());
        if (!key) return refuse("is not a valid KEY", std::string(entry.key()));
        keys.insert(*key);
    }
    return std::nullopt;
}

// Logs, within the socket's budget, one line for a record that is dropped because it
// reaches for what is not its page's.
void log_dropped(LogBudget* budget, const std::string& what) {
    if (budget == nullptr || budget->allow()) log(LogLevel::warning, what);
}

// Binds `socket` to `page`. A socket holds one page: a page bound before is released (its
// browser has moved on). A page held by another socket (a reload that connected first, or a
// browser back on a new connection while the server still holds its old one) is taken from
// that socket, which is left unbound and ended.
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
        auto other = held->second;
        tables.socket_id_to_page.erase(other->identity());
        tables.socket_id_to_socket.erase(other->identity());
        if (auto* endpoint_socket = dynamic_cast<EndpointSocket*>(other.get())) endpoint_socket->end();
    }
    current = page;
    tables.page_to_socket[page.get()] = socket;
    tables.socket_id_to_page[socket->identity()] = page;
    tables.socket_id_to_socket[socket->identity()] = socket;
    socket->endpoint().detached.remove(page->identity());
}

// What one frame's records did to the socket beyond its page.
struct FrameEffects {
    bool page_gone = false;  // a "connect" named a page that is gone
    bool confirm = false;    // a "connect" bound a page: the browser gets a frame, "[]" if nothing else
};

// "connect": binds the named page of this socket's session; with "received", the browser
// resumes after a dropped connection and first gets the frames it missed.
Outcome connect(const std::shared_ptr<EndpointSocket>& socket, const boost::json::object& fields,
                std::shared_ptr<WebPage>& page, FrameEffects& effects) {
    EndpointState& endpoint = socket->endpoint();
    const auto* page_field = fields.if_contains("page_id");
    if (page_field == nullptr) return refuse("a connect needs a page_id");
    auto page_id = identity_of(*page_field);
    if (!page_id) return refuse("is not a valid page_id", printable(boost::json::serialize(*page_field)));
    std::optional<std::uint64_t> received;
    if (const auto* field = fields.if_contains("received")) {
        received = count_of(*field);
        if (!received) return refuse("received must be a whole number");
    }
    const std::string id_text = std::to_string(*page_id);
    auto gone = [&](std::string_view reason) {
        effects.page_gone = endpoint.reconnects() && !page;
        Refusal refusal{reason, id_text};
        if (received) refusal.level = LogLevel::warning;  // a page lost with a restart, or waited out
        return refusal;
    };
    auto* found = instances().find(*page_id);
    auto named = found == nullptr ? nullptr : std::dynamic_pointer_cast<WebPage>(*found);
    if (!named) return gone("is no page (released, or served by an earlier run)");
    // Only the session that requested the page may bind it.
    auto session = page_sessions().find(*page_id);
    if (session == page_sessions().end() || !socket->session_id() || *socket->session_id() != session->second)
        return gone("was not served to this socket's session");
    std::optional<std::vector<SentFrames::Frame>> missed;
    if (received) {
        auto& sent = dispatcher().sent_frames;
        if (auto frames = sent.find(named.get()); frames != sent.end()) {
            frames->second.acknowledge(*received);
            missed = frames->second.after(*received);
        }
        if (!missed) {
            release_page(*named);
            return gone("cannot resume: the frames its browser missed are no longer kept");
        }
    }
    bind_page(socket, page, named);
    if (endpoint.reconnects()) dispatcher().sent_frames.try_emplace(named.get(), endpoint.replay_limit);
    if (endpoint.sessions && socket->session_id() && !named->_callback_budget)
        named->_callback_budget = endpoint.sessions->callbacks(*socket->session_id());
    if (missed && !missed->empty()) resend_frames(socket, *missed);
    effects.confirm = endpoint.reconnects() && (!missed || missed->empty());
    return std::nullopt;
}

// An "event" record is checked before its delivery is deferred, so that a bad one costs no
// task and no failure of its own.
Outcome check_event(const boost::json::value& data) {
    auto bad = [](std::string_view reason) {
        Refusal refusal{reason, {}};
        refusal.run_format = true;
        return refusal;
    };
    const auto* fields = data.if_object();
    if (fields == nullptr) return bad("an event's data must be a JSON object");
    const auto* event = fields->if_contains("event");
    if (event == nullptr || !event->is_object()) return bad("an event needs an event record");
    const auto* type = event->get_object().if_contains("type");
    if (type == nullptr || !type->is_string()) return bad("the event's type must be a text");
    const auto& mapping = interface_mapping();
    if (!mapping.contains(std::string(type->get_string()))) {
        Refusal refusal = bad("is no event type of the kit");
        refusal.detail = printable(type->get_string());
        return refusal;
    }
    const auto* component_id = fields->if_contains("component_id");
    if (component_id == nullptr) return bad("an event needs a component_id");
    if (!component_id->is_null() && !identity_of(*component_id)) return bad("component_id must be a decimal number");
    return std::nullopt;
}

// One record of a browser frame; `page` is the page bound to the socket so far.
// The record is taken apart: an event's data moves on to its delivery.
Outcome handle_record(const std::shared_ptr<EndpointSocket>& socket, boost::json::value& value,
                      std::shared_ptr<WebPage>& page, FrameEffects& effects) {
    auto* record = value.if_object();
    if (record == nullptr) return refuse("a message record must be a JSON object");
    const auto* action_value = record->if_contains("action");
    auto* data = record->if_contains("data");
    if (action_value == nullptr) return refuse("a message record needs an action");
    if (data == nullptr) return refuse("a message record needs data");
    const auto* action_text = action_value->if_string();
    if (action_text == nullptr) return refuse("action must be a text");
    const std::string_view action = *action_text;

    if (action == "connect") {
        const auto* fields = data->if_object();
        if (fields == nullptr) return refuse("data must be a JSON object");
        return connect(socket, *fields, page, effects);
    }

    if (!page) return refuse("the socket has no page: a \"connect\" must come first");
    const auto* down_keys = record->if_contains("down_keys");
    if (down_keys == nullptr) return refuse("a message record needs down_keys");
    std::set<KEY> keys;
    if (auto refusal = read_keys(*down_keys, keys)) return refusal;
    page->browser_keystate = std::move(keys);

    if (action == "event") {
        if (auto refusal = check_event(*data)) return refusal;
        later_await(EventService::run_event(std::move(*data), page, socket));
    } else if (action == "run_callback") {
        const auto* fields = data->if_object();
        if (fields == nullptr) return refuse("data must be a JSON object");
        const auto* id = fields->if_contains("callback_id");
        if (id == nullptr) return refuse("a run_callback needs a callback_id");
        if (!id->is_int64() && !id->is_uint64()) return refuse("callback_id must be a whole number");
        if (id->is_uint64() && id->get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        const std::int64_t callback_id = id->to_number<std::int64_t>();
        if (!dispatcher().callbacks.contains(callback_id)) return std::nullopt;  // answered or dropped: nothing runs
        // Only the page that registered a callback answers it.
        const auto& owners = dispatcher().callback_pages;
        if (auto owner = owners.find(callback_id); owner != owners.end() && owner->second != page->identity()) {
            log_dropped(&socket->log_budget(), "Socket " + std::to_string(socket->identity()) + ": callback " +
                                                   std::to_string(callback_id) + " of another page dropped");
            return std::nullopt;
        }
        std::optional<boost::json::value> result;
        if (const auto* given = fields->if_contains("result")) result = *given;
        later_await(EventService::run_callback(callback_id, std::move(result)));
    } else if (action == "ack") {
        const auto* fields = data->if_object();
        const auto* frames = fields == nullptr ? nullptr : fields->if_contains("frames");
        auto count = frames == nullptr ? std::nullopt : count_of(*frames);
        if (!count) return refuse("an ack needs frames, a whole number");
        auto& sent = dispatcher().sent_frames;
        if (auto found = sent.find(page.get()); found != sent.end()) found->second.acknowledge(*count);
    }
    return std::nullopt;
}

// Sends the page's queue after a frame; a page bound by a "connect" of that frame gets a
// frame in any case ("[]" when nothing is queued), which tells its browser that it lives.
void flush_after_frame(const std::shared_ptr<WebPage>& page, const std::shared_ptr<EndpointSocket>& socket,
                       bool confirm) {
    auto& tables = dispatcher();
    auto bound = tables.page_to_socket.find(page.get());
    if (bound == tables.page_to_socket.end()) return;  // it waits for its browser to reconnect
    auto queue = tables.to_dispatch.find(page.get());
    if (queue != tables.to_dispatch.end() && !queue->second.empty()) {
        react(*page);
    } else if (confirm && bound->second == socket) {
        send_frame(*page, bound->second, "[]");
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

EventService::Receipt EventService::on_receive(const std::shared_ptr<EndpointSocket>& socket,
                                               std::string_view message) {
    if (log_threshold() <= LogLevel::debug) {
        log(LogLevel::debug, "Socket (" + std::to_string(socket->identity()) + ") " + socket->describe() +
                                 ": message received: " + printable(message));
    }
    auto& tables = dispatcher();
    std::shared_ptr<WebPage> page;
    if (auto bound = tables.socket_id_to_page.find(socket->identity()); bound != tables.socket_id_to_page.end())
        page = bound->second;

    const std::size_t limit = socket->endpoint().frame_record_limit;
    bool cut = false;
    boost::json::value frame = parse_frame(message, limit, cut);
    if (!frame.is_array()) throw TypeError("a browser frame must be a JSON array");
    if (cut && socket->log_budget().allow())
        log(LogLevel::warning, "Socket " + std::to_string(socket->identity()) + ": a frame of more than " +
                                   std::to_string(limit) + " records; the records after the first " +
                                   std::to_string(limit) + " dropped");

    FrameEffects effects;
    for (auto& record : frame.get_array()) {
        Outcome refusal;
        try {
            refusal = handle_record(socket, record, page, effects);
        } catch (const std::exception& failure) {  // the kit's own code failed on the record
            if (!socket->log_budget().allow()) continue;
            log(LogLevel::error, record_failure_text(failure.what()));
            write_traceback(failure);
            continue;
        }
        if (!refusal || !socket->log_budget().allow()) continue;
        log(refusal->level, refusal->run_format ? run_failure_text(refusal->text()) : record_failure_text(refusal->text()));
    }
    if (page) {
        later_run([page, socket, confirm = effects.confirm] { flush_after_frame(page, socket, confirm); });
        return Receipt::handled;
    }
    return effects.page_gone ? Receipt::page_gone : Receipt::handled;
}

void EventService::on_disconnect(EndpointSocket& socket, int /*close_code*/, bool may_return) {
    socket.log_budget().flush();
    auto& tables = dispatcher();
    auto bound = tables.socket_id_to_page.find(socket.identity());
    if (bound == tables.socket_id_to_page.end()) return;
    std::shared_ptr<WebPage> page = bound->second;
    tables.socket_id_to_socket.erase(socket.identity());
    tables.socket_id_to_page.erase(socket.identity());
    EndpointState& endpoint = socket.endpoint();
    if (may_return && endpoint.reconnects() && tables.sent_frames.contains(page.get())) {
        // The page, its queue and its callbacks wait for the browser; commands queued
        // meanwhile go out when it is back.
        tables.page_to_socket.erase(page.get());
        endpoint.detached.add(page->identity(), std::chrono::steady_clock::now() + endpoint.reconnect_wait);
        if (endpoint.wake_sweep) endpoint.wake_sweep();
        return;
    }
    release_page(*page);
}

// The steps of run_event, without the failure guard.
// The event's record moves into the event object.
static boost::asio::awaitable<void> deliver_event(boost::json::value& data, const std::shared_ptr<WebPage>& page,
                                                  EndpointSocket* from) {
    // The endpoint checked the data before deferring this run (check_event).
    if (auto refusal = check_event(data)) throw TypeError(refusal->text());
    auto& fields = data.get_object();
    auto& record = fields.at("event").get_object();
    std::string type(record.at("type").get_string());
    const bool bubbles = !(record.contains("bubbles") && record.at("bubbles") == false);
    std::unique_ptr<Event> event = make_event(std::move(record));
    event->page = page.get();

    std::shared_ptr<Base> target;
    const auto& component_id = fields.at("component_id");
    if (component_id.is_null()) {
        target = page;
    } else {
        const Identity id = *identity_of(component_id);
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
    // An event that does not bubble in the browser (mouseenter, mouseleave) does not here.
    if (bubbles)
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
