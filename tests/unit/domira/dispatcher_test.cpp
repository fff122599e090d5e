#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domira/json_text.hpp"
#include "kit_fixture.hpp"

namespace domira {
namespace {

using namespace domira::testing;
namespace json = boost::json;

TEST(Dispatch, QueuesRecordsWithConsecutiveCallbackIds) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page);
  clear_queue(*page);
  std::vector<std::optional<json::value>> results;

  const std::int64_t first = dispatcher().next_callback_id;
  dispatch(*page, "get_inner_html", div.get(), nullptr, [&](std::optional<json::value> r) { results.push_back(r); });
  dispatch(*page, "run_javascript", nullptr, json::object{{"javascript", "1"}});
  dispatch(*page, "run_javascript", nullptr, json::object{{"javascript", "2"}},
           [&](std::optional<json::value> r) { results.push_back(r); });

  EXPECT_EQ(queued(*page), (json::array{command(id_of(*div), "get_inner_html", nullptr, first),
                                        command(nullptr, "run_javascript", json::object{{"javascript", "1"}}),
                                        command(nullptr, "run_javascript", json::object{{"javascript", "2"}},
                                                first + 1)}));
  // The stored callbacks answer under their ids.
  dispatcher().callbacks.at(first)(json::value("inner"));
  dispatcher().callbacks.at(first + 1)(std::nullopt);
  EXPECT_EQ(results, (std::vector<std::optional<json::value>>{json::value("inner"), std::nullopt}));
}

TEST(Dispatch, AServedPagesQueueStartsWithRoomForAsMuchAsTheLastOne) {
  const std::size_t saved = dispatcher().served_queue_bytes;
  dispatcher().served_queue_bytes = 5000;
  auto page = make<WebPage>();
  make<Div>(*page, *page);
  EXPECT_GE(dispatcher().to_dispatch.at(page.get()).capacity(), 5000u);
  // A page with its socket sends as it goes: no room kept for it.
  auto connected = make<WebPage>();
  connect(connected);
  on_loop([&] { make<Div>(*connected, *connected); });
  EXPECT_LT(dispatcher().to_dispatch.at(connected.get()).capacity(), 5000u);
  dispatcher().served_queue_bytes = saved;
}

TEST(React, SendsTheQueueAsOneFrameAndEmptiesIt) {
  auto page = make<WebPage>();
  auto div = make<Div>(*page, *page);
  auto socket = connect(page);
  on_loop([&] {
    page->react();
    // Queued after react: waits for the next frame.
    div->replace_inner_html("later");
    EXPECT_TRUE(socket->sent.empty()) << "the send is deferred";
  });
  ASSERT_EQ(socket->sent.size(), 1u);
  EXPECT_EQ(json::parse(socket->sent[0]),
            (json::array{command(id_of(*div), "create_component", json::object{{"html_tag", "div"}, {"options", json::object{}}}),
                         command(nullptr, "insert_child", json::object{{"child_id", id_of(*div)}, {"position", 0}})}));
  EXPECT_EQ(queued_actions(*page), std::vector<std::string>{"replace_inner_html"});
  on_loop([&] { page->react(); });
  ASSERT_EQ(socket->sent.size(), 2u);
  EXPECT_TRUE(queued(*page).empty());
}

TEST(React, WithoutSocketFailsAndKeepsTheQueue_UnlessTheQueueIsEmpty) {
  auto page = make<WebPage>();
  EXPECT_NO_THROW(on_loop([&] { page->react(); }));  // nothing queued: nothing to send, no failure
  make<Div>(*page);
  EXPECT_THROW(on_loop([&] { page->react(); }), KeyError);
  EXPECT_EQ(queued_actions(*page), std::vector<std::string>{"create_component"});
  // Once connected, the commands queued before go out in the first frame.
  auto socket = connect(page);
  on_loop([&] { page->react(); });
  ASSERT_EQ(socket->sent.size(), 1u);
  EXPECT_EQ(json::parse(socket->sent[0]).as_array().size(), 1u);
}

TEST(React, AFailedSendLosesOnlyItsFrame) {
  std::vector<std::string> errors;
  set_log_sink([&](LogLevel level, std::string_view text) {
    if (level == LogLevel::error) errors.emplace_back(text);
  });
  auto page = make<WebPage>();
  auto socket = connect(page);
  socket->closed = true;
  make<Div>(*page);
  EXPECT_NO_THROW(on_loop([&] { page->react(); }));
  set_log_sink({});
  EXPECT_TRUE(queued(*page).empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Task exception was never retrieved: socket closed");
}

TEST(EventListeners, CountListenersPerPageAndType) {
  auto page = make<WebPage>();
  auto a = make<Div>(*page);
  auto b = make<Div>(*page);
  auto other_page = make<WebPage>();
  auto c = make<Div>(*other_page);
  clear_queue(*page);

  add_event_listener(*page, *a, "click");
  add_event_listener(*page, *a, "click");  // queued again every time
  add_event_listener(*page, *b, "keyup");
  add_event_listener(*page, *a, "input");
  add_event_listener(*other_page, *c, "click");
  EXPECT_EQ(queued_actions(*page), std::vector<std::string>(4, "add_event_listener"));
  clear_queue(*page);

  // b listened to "keyup" only: removing all of b's types withdraws "keyup" alone.
  remove_event_listener(*page, *b);
  EXPECT_EQ(queued(*page), (json::array{command(nullptr, "remove_event_listener", json::object{{"event_type", "keyup"}})}));
  clear_queue(*page);

  // A component that listened to nothing: every type whose set is empty is withdrawn again,
  // in the order the types were first used; types that a still listens to are not.
  remove_event_listener(*page, *b);
  EXPECT_EQ(queued(*page), (json::array{command(nullptr, "remove_event_listener", json::object{{"event_type", "keyup"}})}));
  clear_queue(*page);

  remove_event_listener(*page, *a, "click");
  remove_event_listener(*page, *a, "input");
  EXPECT_EQ(queued(*page),
            (json::array{command(nullptr, "remove_event_listener", json::object{{"event_type", "click"}}),
                         command(nullptr, "remove_event_listener", json::object{{"event_type", "input"}})}));
  // The other page's listener is untouched.
  EXPECT_EQ(dispatcher().event_listeners[other_page.get()].of("click").size(), 1u);
}

TEST(JsonText, WritesNumbersAsABrowserDoes) {
  struct Case {
    double number;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "1.5"},         {2.0, "2"},
      {-0.5, "-0.5"},       {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},      {1e20, "100000000000000000000"},
      {1.5e-7, "1.5e-7"},   {0.000001, "0.000001"},
      {123.456, "123.456"}, {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_json_text(json::value(c.number)), c.text) << c.text;
}

TEST(JsonText, WritesCompactJsonThatParsesBack) {
  const json::value value = json::parse(
      R"({"a":[1,-2,18446744073709551615,true,null],"s":"q\"\\\n\u0001é","o":{}})");
  const std::string text = to_json_text(value);
  EXPECT_EQ(text, "{\"a\":[1,-2,18446744073709551615,true,null],\"s\":\"q\\\"\\\\\\n\\u0001é\",\"o\":{}}");
  EXPECT_EQ(json::parse(text), value);
  std::string object_text = "=";  // an object is written as the value holding it is, after what is there
  append_json_text(object_text, value.as_object());
  EXPECT_EQ(object_text, "=" + text);
}

TEST(JsonText, EscapesTextAtEveryPlaceAsBoostJsonDoes) {
  // Text is scanned sixteen, then eight bytes at a time: every kind of character at every
  // place of two blocks of sixteen, one of eight and a few bytes, between letters, multi-byte
  // UTF-8 and DEL, which stay as they are.
  const std::string base = "ab\x7f\xc3\xa9" "cdefghijklmnopq" "\xef\xbf\xbf" "rstuvwxyz0123456789";
  const std::string specials[] = {"\"", "\\", "\n", "\r", "\t", "\b", "\f", std::string(1, '\0'),
                                  "\x01", "\x1f", " ", "/", "\xe2\x82\xac"};
  for (std::size_t at = 0; at <= base.size(); ++at) {
    for (const auto& special : specials) {
      std::string text = base;
      text.insert(at, special);
      std::string written;
      append_json_string(written, text);
      EXPECT_EQ(written, json::serialize(json::string(text))) << at;
    }
  }
  std::string plain(1000, 'x');
  std::string written;
  append_json_string(written, plain);
  EXPECT_EQ(written, '"' + plain + '"');
  // Text without escapes is added after what the output holds, the empty text too.
  std::string after = "[1,";
  append_json_string(after, "");
  append_json_string(after, "tail");
  EXPECT_EQ(after, "[1,\"\"\"tail\"");
}

}  // namespace
}  // namespace domira

namespace domira {
namespace {

// Frames kept for a reconnect: numbered from 1, let go once acknowledged, the oldest let go
// past the limit; what a browser that received some of them still needs, or nothing.
TEST(SentFrames, KeepWhatIsNotAcknowledgedWithinTheLimit) {
  auto frame = [](std::size_t bytes) { return std::make_shared<const std::string>(bytes, 'x'); };
  SentFrames sent(100);
  EXPECT_EQ(sent.sent(), 0u);
  EXPECT_EQ(sent.after(0), std::vector<SentFrames::Frame>{});
  const auto one = frame(30), two = frame(30), three = frame(30);
  sent.add(one);
  sent.add(two);
  sent.add(three);
  EXPECT_EQ(sent.sent(), 3u);
  EXPECT_EQ(sent.after(1), (std::vector<SentFrames::Frame>{two, three}));
  EXPECT_EQ(sent.after(3), std::vector<SentFrames::Frame>{});
  EXPECT_EQ(sent.after(4), std::nullopt);  // more than was sent
  sent.acknowledge(2);
  EXPECT_EQ(sent.bytes(), 30u);
  EXPECT_EQ(sent.after(1), std::nullopt);  // frame 2 is no longer kept
  EXPECT_EQ(sent.after(2), std::vector<SentFrames::Frame>{three});
  sent.acknowledge(9);  // beyond what was sent: ignored
  EXPECT_EQ(sent.bytes(), 30u);
  // Past the limit the oldest go; a frame larger than the limit is still kept alone.
  const auto four = frame(50), five = frame(50);
  sent.add(four);
  sent.add(five);
  EXPECT_EQ(sent.bytes(), 100u);
  EXPECT_EQ(sent.after(2), std::nullopt);
  EXPECT_EQ(sent.after(3), (std::vector<SentFrames::Frame>{four, five}));
  const auto big = frame(500);
  sent.add(big);
  EXPECT_EQ(sent.after(5), std::vector<SentFrames::Frame>{big});
  EXPECT_EQ(sent.bytes(), 500u);
}

}  // namespace
}  // namespace domira
