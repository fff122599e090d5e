#include "domira/dispatcher.hpp"

#include <boost/json/parse.hpp>

#include <charconv>
#include <deque>

#include "domira/async_utils/later.hpp"
#include "domira/dom.hpp"
#include "domira/errors.hpp"
#include "domira/json_text.hpp"
#include "domira/log.hpp"

namespace domira {

Socket::Socket() : identity_(next_identity()) {}
Socket::~Socket() = default;

std::string Socket::describe() const { return "<Socket " + std::to_string(identity_) + ">"; }

bool Socket::start_send(const std::shared_ptr<const std::string>&) { return false; }

// Gives the same four fields, in the same order, as `append_record_text`; an absent id becomes
// null.
boost::json::object Command::to_json() const {
  boost::json::object record;
  record["component_id"] = component_id ? boost::json::value(*component_id) : boost::json::value(nullptr);
  record["action"] = action;
  record["data"] = data;
  record["callback_id"] = callback_id ? boost::json::value(*callback_id) : boost::json::value(nullptr);
  return record;
}

namespace {

template <class N>
void append_integer(std::string& out, N number) {
  // A 64-bit integer takes at most 20 characters, sign included, so the conversion cannot run out
  // of room.
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

}  // namespace

// Searches in order of first use and adds an empty set for a type not seen before, so even a
// lookup for removal can add an entry.
IdentitySet& ListenerSets::of(std::string_view event_type) {
  for (Entry& entry : entries_)
    if (entry.first == event_type) return entry.second;
  return entries_.emplace_back(std::string(event_type), IdentitySet{}).second;
}

namespace {

// Action names are numbered for the queue's records: the kit's own first, any other in the
// order first queued. Names live as long as the process.
class ActionNames {
 public:
  // With 14 built-in names, "set_value" is 7 and the first other name gets 14, the next 15.
  std::size_t number_of(std::string_view action) {
    for (std::size_t i = 0; i < std::size(known); ++i)
      if (known[i] == action) return i;
    auto found = others_.find(action);
    if (found != others_.end()) return found->second;
    const std::size_t number = std::size(known) + other_names_.size();
    // The map's key must view this stored copy, since the caller's text may be gone after the
    // call.
    const std::string& name = other_names_.emplace_back(action);
    others_.emplace(name, number);
    return number;
  }

  // Accepts only numbers given out by `number_of`; 15 leads to the second entry of `other_names_`.
  std::string_view name_of(std::size_t number) const {
    return number < std::size(known) ? known[number] : std::string_view(other_names_[number - std::size(known)]);
  }

 private:
  static constexpr std::string_view known[] = {
      "create_component", "delete_component",   "insert_child",        "remove_child",
      "replace_inner_html", "get_inner_html",   "get_value",           "set_value",
      "run_javascript",   "add_css_classes",    "remove_css_classes",  "add_event_listener",
      "remove_event_listener", "trigger_event", "replace_inner_text"};
  std::deque<std::string> other_names_;  // stable addresses for the views below
  std::unordered_map<std::string_view, std::size_t> others_;
};

// One table serves all queues, so a number written by `push` reads back as the same name in
// `for_each_record`.
ActionNames& action_names() {
  static ActionNames names;
  return names;
}

// Records: a flags byte (1: component id, 2: callback id), then as LEB128 numbers the
// action's number, the ids present and the data text's length, then the data text.
enum : unsigned char { has_component = 1, has_callback = 2 };

// Writes `number` at `out` and gives the end of what it wrote (at most 10 bytes).
char* put_number(char* out, std::uint64_t number) {
  // Seven bits go out at a time, lowest first, with the top bit set on all but the last byte: 300
  // becomes 0xAC 0x02.
  while (number >= 0x80) {
    *out++ = static_cast<char>((number & 0x7F) | 0x80);
    number >>= 7;
  }
  *out++ = static_cast<char>(number);
  return out;
}

// Reverses `put_number` and drops the bytes read from the view: 0xAC 0x02 gives 44 + (2 << 7) =
// 300. The view must begin with a complete number, as nothing here tests for its end.
std::uint64_t take_number(std::string_view& in) {
  std::uint64_t number = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    number |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return number;
  }
}

// The data text views the queue's own bytes, so a record is usable only until that queue is
// changed or cleared.
struct Record {
  std::optional<Identity> component_id;
  std::string_view action;
  std::string_view data_text;
  std::optional<std::int64_t> callback_id;
};

// Reads the fields in exactly the order `push` writes them; a change to one needs the same change
// in the other. The visitor must not modify the queue being read.
template <class F>
void for_each_record(std::string_view in, F&& visit) {
  while (!in.empty()) {
    Record record;
    const auto flags = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    record.action = action_names().name_of(take_number(in));
    if (flags & has_component) record.component_id = static_cast<Identity>(take_number(in));
    if (flags & has_callback) record.callback_id = static_cast<std::int64_t>(take_number(in));
    const auto length = static_cast<std::size_t>(take_number(in));
    record.data_text = in.substr(0, length);
    in.remove_prefix(length);
    visit(record);
  }
}

// Takes the data as a callable so that parsed values and ready-made JSON text share one layout.
// The action is escaped here; the callable must append valid JSON itself.
void append_record_text(std::string& out, std::optional<Identity> component_id, std::string_view action,
                        std::optional<std::int64_t> callback_id, auto&& append_data) {
  out += "{\"component_id\":";
  if (component_id) append_integer(out, *component_id);
  else out += "null";
  out += ",\"action\":";
  append_json_string(out, action);
  out += ",\"data\":";
  append_data();
  out += ",\"callback_id\":";
  if (callback_id) append_integer(out, *callback_id);
  else out += "null";
  out.push_back('}');
}

}  // namespace

void append_frame_text(std::string& out, const std::vector<Command>& commands) {
  out.push_back('[');
  bool first = true;
  for (const Command& command : commands) {
    if (!first) out.push_back(',');
    first = false;
    append_record_text(out, command.component_id, command.action, command.callback_id,
                       [&] { append_json_text(out, command.data); });
  }
  out.push_back(']');
}

// `data_text` must already be JSON, because it reaches the frame unescaped. For component 5,
// "set_value" and a data text of 4 bytes without a callback, the head is the bytes 1, 7, 5, 4.
void CommandQueue::push(std::optional<Identity> component_id, std::string_view action, std::string_view data_text,
                        std::optional<std::int64_t> callback_id) {
  unsigned char flags = 0;
  if (component_id) flags |= has_component;
  if (callback_id) flags |= has_callback;
  // Room for the flags byte and four numbers of at most 10 bytes each.
  char head[1 + 4 * 10];
  char* end = head;
  *end++ = static_cast<char>(flags);
  end = put_number(end, action_names().number_of(action));
  if (component_id) end = put_number(end, *component_id);
  if (callback_id) end = put_number(end, static_cast<std::uint64_t>(*callback_id));
  end = put_number(end, data_text.size());
  records_.append(head, end).append(data_text);
  ++count_;
}

void CommandQueue::append_frame_text(std::string& out) const {
  // Only an estimate to save reallocations; the string still grows if long names or escapes need
  // more.
  out.reserve(out.size() + records_.size() + count_ * 72 + 2);
  out.push_back('[');
  bool first = true;
  for_each_record(records_, [&](const Record& record) {
    if (!first) out.push_back(',');
    first = false;
    append_record_text(out, record.component_id, record.action, record.callback_id,
                       [&] { out.append(record.data_text); });
  });
  out.push_back(']');
}

// Parses each data text back into a value and leaves the queue as it is; text that is not valid
// JSON makes the parse throw.
std::vector<Command> CommandQueue::commands() const {
  std::vector<Command> list;
  list.reserve(count_);
  for_each_record(records_, [&](const Record& record) {
    list.push_back(Command{record.component_id, record.action, boost::json::parse(record.data_text),
                           record.callback_id});
  });
  return list;
}

void CommandQueue::clear() {
  // Swapping with a temporary gives the memory back, which `clear()` on the string would normally
  // keep.
  std::string().swap(records_);
  count_ = 0;
}

void SentFrames::add(Frame frame) {
  bytes_ += frame->size();
  frames_.push_back(std::move(frame));
  while (bytes_ > limit_ && frames_.size() > 1) {
    bytes_ -= frames_.front()->size();
    frames_.pop_front();
    ++first_;
  }
}

void SentFrames::acknowledge(std::uint64_t count) {
  if (count > sent()) return;
  while (!frames_.empty() && first_ <= count) {
    bytes_ -= frames_.front()->size();
    frames_.pop_front();
    ++first_;
  }
}

std::optional<std::vector<SentFrames::Frame>> SentFrames::after(std::uint64_t received) const {
  if (received > sent() || received + 1 < first_) return std::nullopt;
  return std::vector<Frame>(frames_.begin() + static_cast<std::ptrdiff_t>(received + 1 - first_), frames_.end());
}

std::vector<std::int64_t> CallbackBudget::add(std::int64_t callback_id) {
  order_.push_back(callback_id);
  std::vector<std::int64_t> dropped;
  if (order_.size() <= limit_) return dropped;
  const auto& waiting = dispatcher().callbacks;
  std::erase_if(order_, [&](std::int64_t id) { return !waiting.contains(id) && id != callback_id; });
  if (order_.size() <= limit_) return dropped;
  const std::size_t keep = limit_ - limit_ / 4;
  while (order_.size() > keep) {
    dropped.push_back(order_.front());
    order_.pop_front();
  }
  return dropped;
}

DispatcherTables& dispatcher() {
  static DispatcherTables tables;
  return tables;
}

void dispatch_text(WebPage& page, std::string_view action, const Base* component, std::string_view data_text,
                   Callback callback) {
  if (page._released) return;  // its browser is gone
  DispatcherTables& tables = dispatcher();
  std::optional<std::int64_t> callback_id;
  if (callback) {
    callback_id = tables.next_callback_id++;
    tables.callbacks.emplace(*callback_id, std::move(callback));
    tables.callback_pages.emplace(*callback_id, page.identity());
  }
  std::optional<Identity> component_id;
  if (component != nullptr) component_id = component->identity();
  if (callback_id && page._callback_budget) {
    const auto dropped = page._callback_budget->add(*callback_id);
    for (auto id : dropped) {
      tables.callbacks.erase(id);
      tables.callback_pages.erase(id);
    }
    if (!dropped.empty())
      log(LogLevel::warning, "page " + std::to_string(page.identity()) + ": its session holds more than " +
                                 std::to_string(page._callback_budget->limit()) + " waiting callbacks; the " +
                                 std::to_string(dropped.size()) + " oldest dropped");
  }
  CommandQueue& queue = tables.to_dispatch[&page];
  if (queue.empty() && queue.capacity() < tables.served_queue_bytes && !tables.page_to_socket.contains(&page))
    queue.reserve(tables.served_queue_bytes);
  queue.push(component_id, action, data_text, callback_id);
}

void dispatch(WebPage& page, std::string_view action, const Base* component, boost::json::value data,
              Callback callback) {
  // The buffer keeps its capacity between calls; reuse is possible because `push` copies the text
  // into the queue.
  thread_local std::string text;
  text.clear();
  append_json_text(text, data);
  dispatch_text(page, action, component, text, std::move(callback));
}

void resend_frames(const std::shared_ptr<Socket>& socket, const std::vector<SentFrames::Frame>& frames) {
  for (const auto& frame : frames) {
    if (socket->start_send(frame)) continue;
    later_await(
        [](std::shared_ptr<Socket> to, SentFrames::Frame text) -> boost::asio::awaitable<void> {
          co_await to->send_text(*text);
        }(socket, frame),
        0);
  }
}

void send_frame(WebPage& page, const std::shared_ptr<Socket>& socket, std::string text) {
  auto frame = std::make_shared<const std::string>(std::move(text));
  auto& tables = dispatcher();
  if (auto sent = tables.sent_frames.find(&page); sent != tables.sent_frames.end()) sent->second.add(frame);
  resend_frames(socket, {std::move(frame)});
}

void react(WebPage& page) {
  DispatcherTables& tables = dispatcher();
  auto queue = tables.to_dispatch.find(&page);
  if (queue == tables.to_dispatch.end() || queue->second.empty()) return;
  auto socket = tables.page_to_socket.find(&page);
  if (socket == tables.page_to_socket.end()) {
    throw KeyError("page " + std::to_string(page.identity()) + " has no socket");
  }
  require_running_loop();
  std::string frame;
  queue->second.append_frame_text(frame);
  queue->second.clear();
  send_frame(page, socket->second, std::move(frame));
}

// The page plays no part: each call gives the same pointer to the default memory resource.
const boost::json::storage_ptr& command_storage(const WebPage&) {
  static const boost::json::storage_ptr heap;
  return heap;
}

namespace {
// The view is good only until the next call on the same thread; `dispatch_text` copies it before
// returning.
std::string_view event_type_data(std::string_view event_type) {
  thread_local std::string data;
  data.assign("{\"event_type\":");
  append_json_string(data, event_type);
  data.push_back('}');
  return data;
}
}  // namespace

// Records the component on the server side, while the command names only the event type. The
// command is queued on each call, even if the type already has listeners.
void add_event_listener(WebPage& page, const Base& component, std::string_view event_type) {
  if (page._released) return;
  dispatcher().event_listeners[&page].of(event_type).insert(component.identity());
  dispatch_text(page, "add_event_listener", nullptr, event_type_data(event_type));
}

// Without an event type, the component is removed from every type known for the page.
void remove_event_listener(WebPage& page, const Base& component, std::optional<std::string_view> event_type) {
  if (page._released) return;
  ListenerSets& sets = dispatcher().event_listeners[&page];
  auto remove_from = [&](std::string_view type) {
    auto& listeners = sets.of(type);
    listeners.erase(component.identity());
    // The browser is told to stop only when no component is left: with two listening to "click",
    // removing the first queues nothing and removing the second queues the command.
    if (listeners.empty()) {
      dispatch_text(page, "remove_event_listener", nullptr, event_type_data(type));
    }
  };
  if (event_type) {
    remove_from(*event_type);
    return;
  }
  // Types as first used for the page; `of` adds no entry for a type already known.
  for (std::size_t i = 0; i < sets.entries().size(); ++i) remove_from(sets.entries()[i].first);
}

}  // namespace domira
