// The command queue and its tables: every change to a page becomes a command record queued
// for the page; `react` sends the queue as one JSON array (a server frame) over the page's
// socket. All tables are used on the kit's one event loop only.
//
// Wire text: frames are written compactly by domira::append_json_text (json_text.hpp),
// which writes numbers as a browser does ("1.5", not "1.5E0").
#pragma once

#include "domira/loop_config.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domira/identity.hpp"

namespace domira {

class Base;
class WebPage;

// A connection to one browser page. The endpoint implements it over a WebSocket; tests
// implement it in memory. Each socket takes an identity number at construction.
class Socket {
 public:
  Socket();
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  Identity identity() const { return identity_; }

  // Sends one text message. Failing (for example on a closed socket) throws.
  virtual boost::asio::awaitable<void> send_text(std::string text) = 0;

  // Starts sending `frame` without the caller waiting, when the socket can: messages leave
  // in the order of the calls to this and send_text, and a failure ends the socket. False
  // (the default): the caller defers a send_text instead.
  virtual bool start_send(const std::shared_ptr<const std::string>& frame);

  // The socket's text form for the log.
  virtual std::string describe() const;

 private:
  Identity identity_;
};

// Receives the bare result the browser reports for a command: any JSON value, or no value
// at all (std::nullopt) when the message had no "result" field.
using Callback = std::function<void(std::optional<boost::json::value> result)>;

// One command record (server to browser).
struct Command {
  std::optional<Identity> component_id;  // null: the page as a whole, or no element
  std::string_view action;                // names a text that lives as long as the process
  boost::json::value data;                // null when the action has no fields
  std::optional<std::int64_t> callback_id;

  // {"component_id":..., "action":..., "data":..., "callback_id":...}
  boost::json::object to_json() const;
};

// Appends the JSON text of `commands` (one server frame) to `out`.
void append_frame_text(std::string& out, const std::vector<Command>& commands);

// A page's queue: the commands not yet sent, oldest first. Pages wait with their queue until
// their browser connects (or for ever, when it never does), so each command is kept as a
// small record: the action's number, the ids and the data already written as JSON text. The
// frame text is written from these records when the queue is sent.
class CommandQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // Appends one command; `data_text` is the JSON text of its data ("null" for none).
  void push(std::optional<Identity> component_id, std::string_view action, std::string_view data_text,
            std::optional<std::int64_t> callback_id);

  // Appends the JSON text of the queued commands (one server frame) to `out`.
  void append_frame_text(std::string& out) const;
  // The queued commands as records, oldest first.
  std::vector<Command> commands() const;

  // Empties the queue and releases its memory.
  void clear();
  void reset() { clear(); }
  // Gives back the memory that the queue holds beyond its records, when that is more than a
  // quarter of them.
  void shrink_to_fit() {
    if (records_.capacity() - records_.size() > records_.size() / 4) records_.shrink_to_fit();
  }
  // Room for `bytes` of records.
  void reserve(std::size_t bytes) { records_.reserve(bytes); }
  std::size_t bytes() const { return records_.size(); }
  std::size_t capacity() const { return records_.capacity(); }
  const char* records() const { return records_.data(); }

 private:
  std::string records_;
  std::size_t count_ = 0;
};

// Per page: event type name -> components (by identity number) that listen to it, in the
// order in which the types were first used for the page.
class ListenerSets {
 public:
  using Entry = std::pair<std::string, IdentitySet>;
  IdentitySet& of(std::string_view event_type);  // made empty on first use
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The frames sent to one page, numbered 1, 2, ... in the order sent, each kept until the
// browser acknowledges it, so that a browser that reconnects gets exactly the frames it
// missed. At most `limit` bytes are kept: past it the oldest frames go, and a browser that
// still needed them cannot resume.
class SentFrames {
 public:
  using Frame = std::shared_ptr<const std::string>;
  explicit SentFrames(std::size_t limit) : limit_(limit) {}

  std::uint64_t sent() const { return first_ + frames_.size() - 1; }
  std::size_t bytes() const { return bytes_; }
  // Numbers and keeps a frame just sent.
  void add(Frame frame);
  // The browser has applied the first `count` frames: they are kept no longer. A count
  // beyond what was sent is ignored.
  void acknowledge(std::uint64_t count);
  // The frames after the first `received`, oldest first; nothing when some of them are no
  // longer kept or `received` is more than was sent.
  std::optional<std::vector<Frame>> after(std::uint64_t received) const;

 private:
  std::size_t limit_;
  std::deque<Frame> frames_;  // numbers first_, first_ + 1, ...
  std::uint64_t first_ = 1;
  std::size_t bytes_ = 0;
};

// The waiting callbacks of one browser session, oldest first, within a limit: a client that
// never answers cannot make the server keep callbacks without end. The page service gives a
// session's pages one budget (WebPage::_callback_budget).
class CallbackBudget {
 public:
  explicit CallbackBudget(std::size_t limit) : limit_(limit) {}
  // Notes a new waiting callback. Past the limit, gives the oldest ones still waiting that
  // must go (a quarter of the limit at once, so that the cost per callback stays small).
  std::vector<std::int64_t> add(std::int64_t callback_id);
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::deque<std::int64_t> order_;  // oldest first; answered ones are left until compaction
};

// The dispatcher's tables, one set for the process. Pages are keys by address; a released
// page (see WebPage::_released) leaves them all and queues nothing more.
struct DispatcherTables {
  std::int64_t next_callback_id = 0;  // 0, 1, 2, ... across all pages; never reused
  std::unordered_map<std::int64_t, Callback> callbacks;
  std::unordered_map<std::int64_t, Identity> callback_pages;  // the page that registered each
  std::unordered_map<Identity, std::shared_ptr<Socket>> socket_id_to_socket;
  std::unordered_map<Identity, std::shared_ptr<WebPage>> socket_id_to_page;
  std::unordered_map<const WebPage*, std::shared_ptr<Socket>> page_to_socket;
  boost::unordered_flat_map<const WebPage*, CommandQueue> to_dispatch;
  boost::unordered_flat_map<const WebPage*, ListenerSets> event_listeners;
  // Pages whose browser may reconnect: the frames sent to each (made by the endpoint when
  // it binds a page with reconnection on; react numbers and keeps every frame of such a page).
  boost::unordered_flat_map<const WebPage*, SentFrames> sent_frames;
  // The record bytes of the last page served before its browser connected: the queue of a
  // page without a socket starts with that much room, so that building a page like it does
  // not grow its queue step by step.
  std::size_t served_queue_bytes = 0;
};

DispatcherTables& dispatcher();

// Memory for the data of a command about to be queued for `page`: the default heap (data
// is written to text when it is queued).
const boost::json::storage_ptr& command_storage(const WebPage& page);

// Queues one command for `page`. With a callback, the callback takes the next callback id
// and waits in `callbacks` for its answer. Sends nothing; a released page queues nothing.
void dispatch(WebPage& page, std::string_view action, const Base* component = nullptr,
              boost::json::value data = nullptr, Callback callback = {});
// The same with the data given as its JSON text, as the kit's own commands write it.
void dispatch_text(WebPage& page, std::string_view action, const Base* component, std::string_view data_text,
                   Callback callback = {});

// Sends one frame on the page's socket; a page with a SentFrames entry numbers and keeps it.
void send_frame(WebPage& page, const std::shared_ptr<Socket>& socket, std::string text);
// Sends frames already numbered (those a reconnecting browser missed), in order.
void resend_frames(const std::shared_ptr<Socket>& socket, const std::vector<SentFrames::Frame>& frames);

// Sends the page's queued commands, if any, as one server frame. The frame is written at
// once (so later changes to the queue or its data do not change it), the queue is emptied,
// and the send is deferred onto the loop; react returns without waiting for it.
// A page without a socket fails here (domira::KeyError) and keeps its queue. Must run on
// the kit's loop.
void react(WebPage& page);

// Records that `component` (a page or component) listens to `event_type` on `page` and
// queues "add_event_listener", every time.
void add_event_listener(WebPage& page, const Base& component, std::string_view event_type);

// Records that `component` no longer listens to `event_type` (or to any type, when it is not
// given) and queues "remove_event_listener" for each such type that no component of the
// page listens to any more.
void remove_event_listener(WebPage& page, const Base& component,
                           std::optional<std::string_view> event_type = std::nullopt);

}  // namespace domira
