// The WebSocket endpoint over loopback: binding, phased delivery, callbacks, malformed input,
// sessions, the message size limit and the release of pages on close or when never connected.
#include "domira/components.hpp"
#include "domira/events.hpp"
#include "domira/server/event_service.hpp"
#include "domira/server/http_app.hpp"
#include "domira/server/page_release.hpp"
#include "server_fixture.hpp"

#include <boost/json.hpp>

namespace domira::testing {
namespace {

namespace json = boost::json;
using loopback::run_on_loop;
using loopback::WsClient;

// The page that the next request of "/e/page" returns, built by the running test.
std::shared_ptr<WebPage> next_page;

// The static's initialiser runs on the first call alone, so the route is registered once per
// process although SetUp calls this before each test. The handler reads next_page when a request
// arrives, so whatever a test stored there last is what the next GET serves.
void register_routes() {
    static bool done = [] {
        route("/e/page")([] { return next_page; });
        return true;
    }();
    (void)done;
}

// Builds one event record by splicing texts, without escaping. component_id and down_keys go in as
// raw JSON, so a caller passes null, a bare number or a quoted id; more_fields must start with its
// own comma. event_message("null") gives a click whose component_id is null, with eventPhase 2 and
// an empty down_keys.
std::string event_message(const std::string& component_id, const std::string& type = "click",
                          const std::string& down_keys = "{}", const std::string& more_fields = "") {
    return R"({"action":"event","data":{"component_id":)" + component_id + R"(,"event":{"type":")" + type +
           R"(","eventPhase":2)" + more_fields + R"(}},"down_keys":)" + down_keys + "}";
}

// An id as a JSON string, the form most of these tests send; the bare number form has a case of
// its own in the phase test.
std::string quoted(Identity id) { return "\"" + std::to_string(id) + "\""; }

// An opened page: its session cookie and its bound socket.
struct OpenPage {
    std::string cookie;
    std::unique_ptr<WsClient> socket;
    // The parsed commands of the first frame after "connect"; empty when open was told not to
    // expect a frame or none came.
    json::array first_frame;
};

// Adds the page route and open() to the server fixture. Each open() sends its GET without a
// cookie, so two opened pages belong to two different browser sessions.
class EndpointTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        register_routes();
    }

    // GETs the page, upgrades with the session cookie and sends "connect".
    // (The page is passed as a plain reference: g++ 12 mishandles coroutine parameters
    // captured by lambdas.)
    boost::asio::awaitable<OpenPage> open(WebPage& page, bool expect_frame = true) {
        // Must be set before the GET, because the route serves what it finds here.
        // shared_from_this needs the page to be owned by a shared_ptr already, as make gives it.
        // The variable goes on holding the page after open returns, so a test that waits for a
        // page to be destroyed has to reset it first.
        next_page = std::static_pointer_cast<WebPage>(page.shared_from_this());
        auto reply = co_await loopback::http_request(port, "GET", "/e/page");
        EXPECT_EQ(reply.status, 200u);
        OpenPage opened;
        // The cookie ties the socket to the session the page was served to; "connect" is refused
        // for a page served to another session.
        opened.cookie = cookie_pair(reply.header("set-cookie").value_or(""));
        opened.socket = (co_await WsClient::connect(port, browser_headers(opened.cookie))).first;
        EXPECT_TRUE(opened.socket);
        co_await opened.socket->send(R"([{"action":"connect","data":{"page_id":")" +
                                     std::to_string(page.identity()) + R"("},"down_keys":{}}])");
        // Reading the frame here takes the commands that build the tree off the socket, so the
        // next read in a test gives the answer to what that test did itself.
        if (expect_frame) {
            auto frame = co_await opened.socket->read();
            EXPECT_TRUE(frame.has_value());
            if (frame) opened.first_frame = json::parse(*frame).as_array();
        }
        co_return opened;
    }
};

// Declared ahead because the tests on page binding use it before its definition further down.
void expect_released(const WebPage& page, const std::vector<Identity>& components);

// Three nested nodes: the page, A inside it, B inside A; and C, made but never inserted.
struct Tree {
    // The order of these members matters: each is initialised from the ones above it. The first
    // argument of make is the page a node belongs to, the second the parent it is inserted into; c
    // gets no parent and so stays detached.
    std::shared_ptr<WebPage> page = make<WebPage>();
    std::shared_ptr<Div> a = make<Div>(*page, *page);
    std::shared_ptr<Div> b = make<Div>(*page, *a);
    std::shared_ptr<Div> c = make<Div>(*page);
    std::vector<std::string> calls;

    // Every node records "<name><phase>" for clicks; `stop_at` gives what that call returns.
    void listen(std::string stop_at = {}, json::value stop_value = true) {
        // A factory giving one handler per node. The inner lambda copies the name and the stop
        // settings, since it outlives this call, but holds the tree by plain pointer, so the Tree
        // must stay in place for as long as events can reach it.
        auto handler = [this, stop_at, stop_value](const std::string& name) {
            return [this, name, stop_at, stop_value](MouseEvent& event) -> json::value {
                // The phase is appended as its number: 1 while capturing, 2 at the target, 3 while
                // bubbling. A capturing the click on its way to B is recorded as "A1", and the
                // same handler on the way back as "A3".
                std::string call = name + std::to_string(static_cast<int>(event.event_phase()));
                calls.push_back(call);
                // Null lets the event go on. Only the call named by stop_at returns the stop
                // value, so a case can stop the event at one exact node and phase.
                return call == stop_at ? stop_value : json::value(nullptr);
            };
        };
        page->evt_mouse_click().set_handler(handler("page"));
        a->evt_mouse_click().set_handler(handler("A"));
        b->evt_mouse_click().set_handler(handler("B"));
        c->evt_mouse_click().set_handler(handler("C"));
    }
};

// The page itself gives no command. A and B each give a create and an insert, C only a create as
// it has no parent: 2 + 2 + 1 makes the five actions, in the order the nodes were made.
TEST_F(EndpointTest, FirstFrameAfterConnectCarriesTheQueuedTree) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree tree;
        auto opened = co_await open(*tree.page);
        std::vector<std::string> actions;
        for (const auto& command : opened.first_frame) actions.push_back(std::string(command.at("action").as_string()));
        EXPECT_EQ(actions, (std::vector<std::string>{"create_component", "insert_child", "create_component",
                                                     "insert_child", "create_component"}));
        EXPECT_EQ(dispatcher().page_to_socket.count(tree.page.get()), 1u);
        co_await opened.socket->close();
    });
}

TEST_F(EndpointTest, EventsRunThroughCaptureTargetAndBubblePhases) {
    struct Case {
        std::string name;
        // A function and not a text, because the ids exist only once the case's own Tree has been
        // made.
        std::function<std::string(Tree&)> target;  // the message's component_id
        std::string stop_at;
        json::value stop_value;
        std::vector<std::string> calls;
        std::string more_fields = {};  // of the event record
    };
    // The full path for B is page1, A1, B2, A3, page3. Stopping cuts it right after the stopping
    // call: at A1 neither B nor any bubbling call follows, at B2 the two bubbling calls are
    // missing. Only the JSON value true stops; the text "yes" and the number 1 leave all five
    // calls. Without a parent chain, C gets its target call alone.
    const std::vector<Case> cases = {
        {"B nested", [](Tree& t) { return quoted(t.b->identity()); }, "", true,
         {"page1", "A1", "B2", "A3", "page3"}},
        {"an event that does not bubble", [](Tree& t) { return quoted(t.b->identity()); }, "", true,
         {"page1", "A1", "B2"}, R"(,"bubbles":false)"},
        {"A stops while capturing", [](Tree& t) { return quoted(t.b->identity()); }, "A1", true, {"page1", "A1"}},
        {"B stops at target", [](Tree& t) { return quoted(t.b->identity()); }, "B2", true, {"page1", "A1", "B2"}},
        {"a text does not stop", [](Tree& t) { return quoted(t.b->identity()); }, "A1", "yes",
         {"page1", "A1", "B2", "A3", "page3"}},
        {"the number 1 does not stop", [](Tree& t) { return quoted(t.b->identity()); }, "B2", 1,
         {"page1", "A1", "B2", "A3", "page3"}},
        {"null id reaches the page alone", [](Tree&) { return std::string("null"); }, "", true, {"page2"}},
        {"detached component at target only", [](Tree& t) { return quoted(t.c->identity()); }, "", true, {"C2"}},
        {"an id as a JSON number", [](Tree& t) { return std::to_string(t.a->identity()); }, "", true,
         {"page1", "A2", "page3"}},
        {"unregistered id runs nothing", [](Tree&) { return std::string("\"9007199254740991\""); }, "", true, {}},
    };
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Tree tree;
            tree.listen(c.stop_at, c.stop_value);
            auto opened = co_await open(*tree.page);
            // A second event, to the page, marks when the first has been handled.
            co_await opened.socket->send("[" + event_message(c.target(tree), "click", "{}", c.more_fields) + "," +
                                         event_message("null") + "]");
            // The length is checked too, because in the null id case the first event already ends
            // in "page2". There one call is expected, so the wait goes on until two are recorded;
            // in the unregistered case the marker alone is enough.
            EXPECT_TRUE(co_await loopback::wait_until([&] {
                return !tree.calls.empty() && tree.calls.back() == "page2" && tree.calls.size() > c.calls.size();
            }));
            // Takes off the marker's own "page2", leaving the calls of the event under test.
            tree.calls.pop_back();
            EXPECT_EQ(tree.calls, c.calls);
            co_await opened.socket->close();
        }
        // Stopped events, and an id that no component has, leave no error line either.
        EXPECT_EQ(errors(), std::vector<std::string>{});
    });
}

TEST_F(EndpointTest, ABadRecordFailsAloneAndOneFlushFollows) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree tree;
        int runs = 0;
        // Each run queues one command, so the number of commands in the frame tells how many of
        // the three records reached the handler.
        tree.b->evt_mouse_click().set_handler([&](MouseEvent&) {
            tree.b->add_css_classes("run" + std::to_string(++runs));
        });
        auto opened = co_await open(*tree.page);
        std::string b = quoted(tree.b->identity());
        // The second record fails on its key code before its handler runs; the first and third are
        // handled as usual, so runs ends at 2.
        co_await opened.socket->send("[" + event_message(b, "click", R"({"KeyA":true})") + "," +
                                     event_message(b, "click", R"({"Insert":true})") + "," +
                                     event_message(b, "click", R"({"ShiftLeft":true,"KeyB":true})") + "]");
        auto frame = co_await opened.socket->read();
        EXPECT_TRUE(frame.has_value());
        if (!frame) co_return;
        auto commands = json::parse(*frame).as_array();
        // Both commands arrive in one frame: the queue is sent after the whole message and not
        // after each record.
        EXPECT_EQ(commands.size(), 2u);
        EXPECT_EQ(runs, 2);
        // The key state is replaced by each good record, not merged: KeyA from the first is gone,
        // and the set is exactly what the third record held down. The failing record leaves
        // nothing of its own in it.
        EXPECT_EQ(tree.page->browser_keystate, (std::set<KEY>{KEY::ShiftLeft, KEY::B}));
        auto failures = errors();
        EXPECT_EQ(failures.size(), 1u);
        if (!failures.empty()) {
            EXPECT_EQ(failures[0], "Event result: \x1b[47;1m\x1b[93mAttempting to run event handler:'Insert' is not a "
                                   "valid KEY\x1b[0m");
        }
        // Nothing else is sent for this message.
        EXPECT_FALSE((co_await opened.socket->read(std::chrono::milliseconds(200))).has_value());
        co_await opened.socket->close();
    });
}

TEST_F(EndpointTest, CallbacksReceiveTheBareResult) {
    struct Case {
        std::string result_field;  // as sent in data, after callback_id
        // Two kinds of nothing are kept apart: a result sent as null arrives as a JSON null, while
        // a missing result field arrives as an empty optional.
        std::optional<json::value> expected;
    };
    // The braces choose the JSON type: a list of one pair whose first item is a text becomes the
    // object {"a":1}, while the list 1, 2.5 becomes an array.
    const std::vector<Case> cases = {
        {R"(,"result":{"a":1})", json::value{{"a", 1}}},
        {R"(,"result":"typed text")", json::value("typed text")},
        {R"(,"result":[1,2.5])", json::value{1, 2.5}},
        {R"(,"result":null)", json::value(nullptr)},
        {"", std::nullopt},
    };
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree tree;
        auto opened = co_await open(*tree.page);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.result_field);
            int calls = 0;
            std::optional<json::value> received;
            tree.page->run_javascript("anything", [&](std::optional<json::value> result) {
                ++calls;
                received = std::move(result);
            });
            // Outside an event nothing sends the queue by itself, so react() is needed here. The
            // tree was already read in open, which makes the script command the first one in the
            // next frame; its callback_id is the key the browser must send back.
            tree.page->react();
            auto frame = co_await opened.socket->read();
            EXPECT_TRUE(frame.has_value());
            if (!frame) co_return;
            auto id = json::parse(*frame).as_array().at(0).at("callback_id").as_int64();
            EXPECT_TRUE(dispatcher().callbacks.contains(id));
            co_await opened.socket->send(R"([{"action":"run_callback","data":{"callback_id":)" + std::to_string(id) +
                                         c.result_field + R"(},"down_keys":{}}])");
            EXPECT_TRUE(co_await loopback::wait_until([&] { return calls == 1; }));
            EXPECT_EQ(received, c.expected);
            // An answered callback leaves the table, so an id can be answered once. The lambda
            // refers to this turn's local variables, and its removal here means it cannot run
            // after they are gone.
            EXPECT_FALSE(dispatcher().callbacks.contains(id));
        }

        // A failing callback is logged in the wrapper's format and stays in the table.
        tree.page->run_javascript("x", [](std::optional<json::value>) { throw ValueError("callback failed"); });
        tree.page->react();
        auto frame = co_await opened.socket->read();
        // The fallback text keeps the parse from throwing when no frame came: the id is then -1
        // and the checks below fail instead of the coroutine ending in an exception.
        auto id = json::parse(frame.value_or("[{\"callback_id\":-1}]")).as_array().at(0).at("callback_id").as_int64();
        co_await opened.socket->send(R"([{"action":"run_callback","data":{"callback_id":)" + std::to_string(id) +
                                     R"(,"result":1},"down_keys":{}}])");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !errors().empty(); }));
        EXPECT_EQ(errors(), std::vector<std::string>{"Error: \x1b[47;1m\x1b[93m:callback failed\x1b[0m"});
        EXPECT_TRUE(dispatcher().callbacks.contains(id));
        // The callback threw, so unlike an answered one it is still registered; the test takes it
        // out of the table itself.
        dispatcher().callbacks.erase(id);
        co_await opened.socket->close();
    });
}

TEST_F(EndpointTest, MalformedRecordsAreLoggedAndTheSocketServesOn) {
    struct Case {
        std::string record;
        std::string logged;  // part of the one error line it gives
    };
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree tree;
        tree.listen();
        // listen() set click handlers only, so a keydown on A meets this handler and no other
        // until the page gets one at the end of the test.
        tree.a->evt_key_down().set_handler([](KeyboardEvent&) -> json::value { throw ValueError("handler broke"); });
        auto opened = co_await open(*tree.page);
        // The prefix depends on how far a record gets. One that is no object, lacks its action or
        // down_keys, or has a callback id that is no number gives the first prefix. An event with
        // its outer fields in place, but with an unknown type, an unreadable component id or no
        // event record, gives the second.
        const std::vector<Case> cases = {
            {"1", "Attempting to run event handler:"},
            {R"({"action":"event"})", "Attempting to run event handler:"},
            {R"({"data":{}})", "Attempting to run event handler:"},
            {R"({"action":"event","data":{}})", "Attempting to run event handler:"},
            {R"({"action":"connect","data":{"page_id":"abc"}})", "Attempting to run event handler:"},
            {R"({"action":"connect","data":{"page_id":"9007199254740991"}})", "Attempting to run event handler:"},
            {R"({"action":"run_callback","data":{"callback_id":"x"},"down_keys":{}})",
             "Attempting to run event handler:"},
            {event_message("null", "no-such-type"), "Error: \x1b[47;1m\x1b[93m:"},
            {event_message("\"12ab\""), "Error: \x1b[47;1m\x1b[93m:"},
            {R"({"action":"event","data":{"component_id":null},"down_keys":{}})", "Error: \x1b[47;1m\x1b[93m:"},
            {event_message(quoted(tree.a->identity()), "keydown"), "handler broke"},
        };
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.record);
            // A socket may cause five log lines a second: each group of five gets a second.
            if (i > 0 && i % 5 == 0) co_await loopback::sleep_for(std::chrono::milliseconds(1050));
            // Cleared for each case, so that exactly one error line and one "page2" can be
            // expected from the frame that follows.
            logged.clear();
            tree.calls.clear();
            // The good event behind the bad record does two jobs: its "page2" shows when the frame
            // has been handled, and shows that a failing record does not keep the later ones of
            // its frame from running.
            co_await opened.socket->send("[" + c.record + "," + event_message("null") + "]");
            EXPECT_TRUE(co_await loopback::wait_until([&] { return tree.calls == std::vector<std::string>{"page2"}; }));
            auto failures = errors();
            EXPECT_EQ(failures.size(), 1u);
            if (!failures.empty()) {
              EXPECT_NE(failures[0].find(c.logged), std::string::npos) << failures[0];
            }
        }
        // The page's own capture handler ran before the failing target handler; nothing after it.
        logged.clear();
        tree.calls.clear();
        tree.page->evt_key_down().set_handler([&](KeyboardEvent&) { tree.calls.push_back("page-key"); });
        // With the last case this makes two failures since the last pause, still within the five
        // lines a second, so this error is sure to be written.
        co_await opened.socket->send("[" + event_message(quoted(tree.a->identity()), "keydown") + "]");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !errors().empty(); }));
        // One "page-key" is the capturing call. A second would come from bubbling, which does not
        // happen because the exception from A's handler ends the event.
        EXPECT_EQ(tree.calls, std::vector<std::string>{"page-key"});
        EXPECT_FALSE(opened.socket->closed());
        co_await opened.socket->close();
    });
}

TEST_F(EndpointTest, AFrameThatIsNotAJsonArrayEndsOnlyThatConnection) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        // Three ways to fail as a whole: text that is no JSON, valid JSON that is an object and
        // not an array, and an array that breaks off. A bad record inside a good array costs only
        // itself; here no record can be told apart, so the connection ends.
        for (std::string bad : {"not json", R"({"action":"connect"})", "[1,"}) {
            SCOPED_TRACE(bad);
            Tree tree;
            auto opened = co_await open(*tree.page);
            Tree other;
            auto bystander = co_await open(*other.page);
            co_await opened.socket->send(bad);
            EXPECT_TRUE(co_await loopback::wait_until([&] { return opened.socket->closed(); }));
            EXPECT_FALSE(instances().contains(tree.a->identity()));  // deleted as on a close
            EXPECT_FALSE(bystander.socket->closed());
            // A queued change, sent by react() and read by the bystander, shows that the other
            // connection still delivers and has not merely stayed open.
            other.a->add_css_classes("still-served");
            other.page->react();
            EXPECT_TRUE((co_await bystander.socket->read()).has_value());
            co_await bystander.socket->close();
        }
    });
}

TEST_F(EndpointTest, ConnectBindsOnlyPagesOfTheSocketsOwnSession) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree tree;
        next_page = tree.page;
        co_await loopback::http_request(port, "GET", "/e/page");  // served to another session
        // Even a path without a page answers with a session cookie. This gives a valid session
        // that was never served the tree's page, so the upgrade succeeds and only the "connect"
        // can be refused.
        auto other = co_await loopback::http_request(port, "GET", "/nothing-here");
        std::string foreign_cookie = cookie_pair(other.header("set-cookie").value_or(""));
        // Without a session cookie there is no socket at all.
        auto [no_socket, refused] = co_await WsClient::connect(port, browser_headers());
        EXPECT_EQ(refused, 403u);
        EXPECT_FALSE(no_socket);
        for (std::string cookie : {foreign_cookie}) {
            logged.clear();
            auto [socket, status] = co_await WsClient::connect(port, browser_headers(cookie));
            EXPECT_EQ(status, 101u);
            if (!socket) co_return;
            co_await socket->send(R"([{"action":"connect","data":{"page_id":")" +
                                  std::to_string(tree.page->identity()) + R"("},"down_keys":{}}])");
            EXPECT_TRUE(co_await loopback::wait_until([&] { return !errors().empty(); }));
            EXPECT_NE(errors().at(0).find("was not served to this socket's session"), std::string::npos);
            // Nothing of the foreign page's tree may leak to this socket, so the read has to run
            // out without a frame, and the page must still have no socket.
            EXPECT_FALSE((co_await socket->read(std::chrono::milliseconds(200))).has_value());
            EXPECT_EQ(dispatcher().page_to_socket.count(tree.page.get()), 0u);
            co_await socket->close();
        }
    });
}

// Two browsers, A and B, on one server: B's socket reaches for A's page in every way the
// protocol allows, and A neither sees nor loses anything.
TEST_F(EndpointTest, ASocketReachesOnlyItsOwnPage) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree a, b;
        a.listen();
        b.listen();
        // Starts out as a real node so that the null waited for below can only come from the
        // handler having run and resolved the target to nothing.
        std::shared_ptr<Base> b_target = b.a;  // what B's page handler resolves "target" to
        b.page->evt_key_down().set_handler([&](KeyboardEvent& event) { b_target = event.target(); });
        auto opened_a = co_await open(*a.page);
        auto opened_b = co_await open(*b.page);
        EXPECT_NE(opened_a.cookie, opened_b.cookie);
        // Kept to compare by pointer later: A's page must still be bound to this same socket after
        // B has tried to connect it.
        const auto a_socket = dispatcher().page_to_socket.at(a.page.get());
        auto count_logged = [&](std::string_view text) {
            std::size_t count = 0;
            for (const auto& line : logged) count += line.text.find(text) != std::string::npos ? 1 : 0;
            return count;
        };
        auto& from_b = *opened_b.socket;

        // Events for A's components and for A's page itself, each followed by one for B's
        // own page that marks when B's frame has been handled.
        for (Identity foreign : {a.b->identity(), a.c->identity(), a.page->identity()}) {
            SCOPED_TRACE(foreign);
            logged.clear();
            b.calls.clear();
            co_await from_b.send("[" + event_message(quoted(foreign)) + "," + event_message("null") + "]");
            EXPECT_TRUE(co_await loopback::wait_until([&] { return b.calls == std::vector<std::string>{"page2"}; }));
            EXPECT_EQ(a.calls, std::vector<std::string>{});
            EXPECT_EQ(count_logged("not on its page, dropped"), 1u);
        }
        // A node reference to A's component inside B's own event resolves to nothing.
        co_await from_b.send(R"([{"action":"event","data":{"component_id":null,"event":{"type":"keydown",)"
                             R"("eventPhase":2,"target":"node-)" + std::to_string(a.a->identity()) +
                             R"("}},"down_keys":{}}])");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return b_target == nullptr; }));

        // A's pending callback: B's answer is dropped, A's own is taken.
        std::vector<std::optional<json::value>> answers;
        // Collects each answer, so both an answer taken from B and a second one for A would show
        // in the final comparison.
        a.page->run_javascript("document.title", [&](std::optional<json::value> result) { answers.push_back(result); });
        a.page->react();
        auto frame = co_await opened_a.socket->read();
        EXPECT_TRUE(frame.has_value());
        if (!frame) co_return;
        const auto id = json::parse(*frame).as_array().at(0).at("callback_id").as_int64();
        logged.clear();
        b.calls.clear();
        co_await from_b.send(R"([{"action":"run_callback","data":{"callback_id":)" + std::to_string(id) +
                             R"(,"result":"<script>from B</script>"},"down_keys":{}},)" + event_message("null") + "]");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return b.calls == std::vector<std::string>{"page2"}; }));
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(dispatcher().callbacks.contains(id));
        EXPECT_EQ(count_logged("of another page dropped"), 1u);
        // The same id is sent once more, now from A's own socket. That it is taken shows that B's
        // dropped answer did not use up the callback.
        co_await opened_a.socket->send(R"([{"action":"run_callback","data":{"callback_id":)" + std::to_string(id) +
                                       R"(,"result":"A's title"},"down_keys":{}}])");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, (std::vector<std::optional<json::value>>{json::value("A's title")}));

        // B's "connect" for A's page is refused; B keeps its own page, A keeps its socket.
        co_await from_b.send(R"([{"action":"connect","data":{"page_id":")" + std::to_string(a.page->identity()) +
                             R"("},"down_keys":{}}])");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !errors().empty(); }));
        EXPECT_EQ(dispatcher().page_to_socket.at(a.page.get()), a_socket);
        EXPECT_NE(dispatcher().page_to_socket.at(b.page.get()), a_socket);
        EXPECT_FALSE(a.page->_released);
        EXPECT_FALSE(b.page->_released);
        a.calls.clear();
        co_await opened_a.socket->send("[" + event_message(quoted(a.b->identity())) + "]");
        // Five calls are the whole path page1, A1, B2, A3, page3, so A's handlers and tree are
        // untouched by what B sent.
        EXPECT_TRUE(co_await loopback::wait_until([&] { return a.calls.size() == 5; }));
        EXPECT_EQ(a.calls, (std::vector<std::string>{"page1", "A1", "B2", "A3", "page3"}));
        co_await opened_a.socket->close();
        co_await from_b.close();
    });
}

// One browser session with many pages: a socket that connects them one after another holds
// the last alone (the earlier ones are released), and none once it closes.
TEST_F(EndpointTest, ASocketHoldsOnePageAtATime) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree first;
        auto opened = co_await open(*first.page);
        // These pointers keep the page objects alive after their release, so that _released and
        // the tables can still be checked for each of them.
        std::vector<std::shared_ptr<WebPage>> pages{first.page};
        // (Named: g++ 12 cannot keep a braced list alive across co_await.)
        const loopback::Headers same_session{{"Cookie", opened.cookie}};
        // Each page is served under the first page's cookie; otherwise "connect" would be refused
        // as for a foreign session and nothing would be released. With the first page this makes
        // 41.
        for (int i = 0; i < 40; ++i) {
            next_page = make<WebPage>();
            make<Div>(*next_page, *next_page);
            co_await loopback::http_request(port, "GET", "/e/page", same_session);
            pages.push_back(next_page);
        }
        next_page.reset();
        std::string connects;
        for (const auto& page : pages) {
            if (!connects.empty()) connects += ",";
            connects += R"({"action":"connect","data":{"page_id":")" + std::to_string(page->identity()) +
                        R"("},"down_keys":{}})";
        }
        // All 41 connects go in one frame. Each one binds its page and releases the page bound
        // before it, and the frame read next holds the tree of the last page, the only one left to
        // send to.
        co_await opened.socket->send("[" + connects + "]");
        EXPECT_TRUE((co_await opened.socket->read()).has_value());  // the last page's tree
        const auto first_socket = dispatcher().page_to_socket.at(pages.back().get());
        auto bound = [&] {
            std::size_t count = 0;
            for (const auto& page : pages) count += dispatcher().page_to_socket.count(page.get());
            return count;
        };
        EXPECT_EQ(bound(), 1u);
        EXPECT_EQ(dispatcher().page_to_socket.count(pages.back().get()), 1u);
        // The bound is written as i + 1 < size so that the last page, the one still connected, is
        // left out without subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < pages.size(); ++i) expect_released(*pages[i], {});
        // Connecting the bound page again keeps it.
        co_await opened.socket->send(R"([{"action":"connect","data":{"page_id":")" +
                                     std::to_string(pages.back()->identity()) + R"("},"down_keys":{}}])");
        // Nothing is sent or logged to wait for when the page is kept, so a short pause gives a
        // wrong release time to happen. The same holds after the first socket's close below.
        co_await loopback::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(pages.back()->_released);

        // A second socket of the session (a reload that connected first) takes the page; the
        // first socket's close then leaves it alone.
        auto [second, status] = co_await WsClient::connect(port, browser_headers(opened.cookie));
        EXPECT_EQ(status, 101u);
        if (!second) co_return;
        co_await second->send(R"([{"action":"connect","data":{"page_id":")" + std::to_string(pages.back()->identity()) +
                              R"("},"down_keys":{}}])");
        EXPECT_TRUE(co_await loopback::wait_until(
            [&] { return dispatcher().page_to_socket.at(pages.back().get()) != first_socket; }));
        // Taking the page over also removes the old socket's entry. That is why closing the old
        // socket finds no page to release, while closing the second one does release it.
        EXPECT_FALSE(dispatcher().socket_id_to_page.contains(first_socket->identity()));
        co_await opened.socket->close();
        co_await loopback::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(pages.back()->_released);
        co_await second->close();
        EXPECT_TRUE(co_await loopback::wait_until([&] { return pages.back()->_released; }));
        EXPECT_EQ(bound(), 0u);
        for (const auto& page : pages) expect_released(*page, {});
    });
}

// A handler that holds its own page (as deferred work does) goes with the page.
TEST_F(EndpointTest, ReleasingAPageDropsTheHandlersThatHoldIt) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        std::weak_ptr<WebPage> weak_page;
        std::weak_ptr<Div> weak_div;
        std::unique_ptr<WsClient> socket;
        {
            Tree tree;
            // The page owns this handler and the handler owns the page, a cycle that reference
            // counting cannot free. The page can be destroyed only if its release drops the
            // handlers. The Div's handler below makes the same kind of cycle through both nodes.
            tree.page->evt_mouse_click().set_handler([page = tree.page] { page->react(); });
            tree.page->evt_resize().set_handler([page = tree.page] {});
            tree.a->evt_mouse_click().set_handler([page = tree.page, a = tree.a] {});
            weak_page = tree.page;
            weak_div = tree.a;
            // Only the socket is moved out; the tree's own pointers end with this block, so from
            // here on the test holds weak pointers alone.
            socket = std::move((co_await open(*tree.page)).socket);
        }
        next_page.reset();
        EXPECT_FALSE(weak_page.expired());  // the registry and the socket's binding hold it
        co_await socket->close();
        EXPECT_TRUE(co_await loopback::wait_until([&] { return weak_page.expired(); }));
        EXPECT_TRUE(weak_div.expired());
    });
}

// A frame of many bad records, whose key codes carry a line break and a terminal escape:
// a few log lines with the text escaped, and one count of the rest.
TEST_F(EndpointTest, ABadRecordFloodLogsAFewLinesAndACount) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree tree;
        tree.listen();
        auto opened = co_await open(*tree.page);
        constexpr std::size_t bad = 900;  // within the records one frame may hold
        std::string frame = "[";
        for (std::size_t i = 0; i < bad; ++i)
            frame += R"({"action":"event","data":{},"down_keys":{"\u001b[31mX\nY":true}},)";
        // The good event ends the list without a trailing comma, and its "page2" shows that all
        // 900 bad records before it have been gone through.
        frame += event_message("null") + "]";
        set_log_threshold(LogLevel::info);  // the frame's own debug line is not the point here
        co_await opened.socket->send(frame);
        EXPECT_TRUE(co_await loopback::wait_until([&] { return tree.calls == std::vector<std::string>{"page2"}; }));
        co_await opened.socket->close();
        // The log is read only after the socket has closed and its page is released, so that the
        // count of the failures not written is complete.
        EXPECT_TRUE(co_await loopback::wait_until([&] { return tree.page->_released; }));

        std::size_t written = 0, counted = 0;
        for (const auto& line : logged) {
            EXPECT_EQ(line.text.find('\n'), std::string::npos);
            if (line.text.find("Attempting to run event handler:") != std::string::npos) {
                ++written;
                // The JSON text decodes to a real escape byte and a real line break; the log must
                // show them as the visible characters \x1b and \n, so that one failure stays one
                // line and cannot steer a terminal.
                EXPECT_NE(line.text.find("'\\x1b[31mX\\nY' is not a valid KEY"), std::string::npos) << line.text;
            } else if (auto at = line.text.find(" more failures not logged"); at != std::string::npos) {
                // Picks out the number before the phrase by finding the space in front of it. In
                // "x 885 more failures not logged" the phrase starts at 5, the space before the
                // number is at 1, and the 3 characters from 2 give 885.
                auto start = line.text.rfind(' ', at - 1) + 1;
                counted += std::stoul(line.text.substr(start, at - start));
            }
        }
        EXPECT_GE(written, 1u);
        EXPECT_LE(written, 15u);  // five a second
        // No failure is lost: those written and those only counted add up to all that were sent,
        // for example 5 lines and a count of 895.
        EXPECT_EQ(written + counted, bad);
    });
}

// Whether the page has left every table and the registry, as a released page does.
void expect_released(const WebPage& page, const std::vector<Identity>& components) {
    // Several tables are keyed by the page's address, so the caller must still hold the page
    // object. The component ids come from the caller, because a released page no longer lists its
    // own.
    auto& tables = dispatcher();
    EXPECT_TRUE(page._released);
    EXPECT_FALSE(instances().contains(page.identity()));
    EXPECT_FALSE(page_sessions().contains(page.identity()));
    EXPECT_FALSE(tables.to_dispatch.contains(&page));
    EXPECT_FALSE(tables.event_listeners.contains(&page));
    EXPECT_FALSE(tables.page_to_socket.contains(&page));
    // This table is keyed by socket and callback_pages by callback id, so both are searched by
    // value for anything that still points to the page.
    for (const auto& [socket, bound] : tables.socket_id_to_page) EXPECT_NE(bound.get(), &page);
    for (const auto& [callback, owner] : tables.callback_pages) EXPECT_NE(owner, page.identity());
    EXPECT_TRUE(page.all_component_ids().empty());
    for (auto id : components) EXPECT_FALSE(instances().contains(id));
}

TEST_F(EndpointTest, CloseReleasesThePageAndDropsItsQueue) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree tree;
        tree.listen();
        auto opened = co_await open(*tree.page);
        // Queued without react(), so the command is still waiting when the socket closes and must
        // go with the page.
        tree.a->add_css_classes("queued-not-sent");
        // The count is taken before the script call adds its callback; an equal count after the
        // close shows that the unanswered callback was removed.
        const auto callbacks_before = dispatcher().callbacks.size();
        tree.page->run_javascript("never answered", [](std::optional<json::value>) {});
        co_await opened.socket->close();
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !dispatcher().page_to_socket.contains(tree.page.get()); }));
        expect_released(*tree.page, {tree.a->identity(), tree.b->identity(), tree.c->identity()});
        EXPECT_EQ(dispatcher().callbacks.size(), callbacks_before);

        // A handler still running after the close queues nothing for the released page.
        tree.page->run_javascript("late", [](std::optional<json::value>) {});
        // On a released page each of these calls must leave no trace: no callback, no listener
        // entry and no queue entry. The second expect_released looks at the same tables again to
        // see that none was made anew.
        tree.page->evt_key_down().set_handler([] {});
        tree.page->react();
        expect_released(*tree.page, {});
        EXPECT_EQ(dispatcher().callbacks.size(), callbacks_before);
        EXPECT_EQ(errors(), std::vector<std::string>{});
    });
}

TEST_F(EndpointTest, PagesWhoseBrowserNeverConnectsAreReleased) {
    // Replaces the fixture's server by one that lets two pages wait unclaimed. Port 0 lets the
    // system choose a free port, so the fixture's port has to be read again before any request.
    server = std::make_unique<Server>(domira::loop(), ServerOptions{.port = 0, .unclaimed_page_limit = 2});
    port = server->port();
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Tree never, connected, third, fourth;
        next_page = never.page;
        co_await loopback::http_request(port, "GET", "/e/page");
        auto opened = co_await open(*connected.page);
        for (auto* tree : {&third, &fourth}) {
            next_page = tree->page;
            co_await loopback::http_request(port, "GET", "/e/page");
        }
        // Two later pages were served after each of the first two: the one without a socket
        // goes, the connected one stays.
        expect_released(*never.page, {never.a->identity(), never.b->identity(), never.c->identity()});
        EXPECT_TRUE(instances().contains(connected.page->identity()));
        EXPECT_TRUE(instances().contains(connected.a->identity()));
        EXPECT_EQ(dispatcher().page_to_socket.count(connected.page.get()), 1u);
        for (auto* tree : {&third, &fourth}) EXPECT_TRUE(instances().contains(tree->page->identity()));
        // A "connect" for the released page is refused like one for an unknown page.
        co_await opened.socket->send(R"([{"action":"connect","data":{"page_id":")" +
                                     std::to_string(never.page->identity()) + R"("},"down_keys":{}}])");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !errors().empty(); }));
        EXPECT_EQ(dispatcher().page_to_socket.count(never.page.get()), 0u);
        co_await opened.socket->close();
    });
}

TEST(UnclaimedPages, APageWaitingLongerThanTheLimitIsReleased) {
    using namespace std::chrono_literals;
    // The count limit of 100 is far out of reach here, so age alone decides. The times are handed
    // to add, which lets the test move 61 seconds on without waiting.
    UnclaimedPages unclaimed(100, 60s);
    auto first = make<WebPage>();
    auto second = make<WebPage>();
    const auto start = UnclaimedPages::Clock::now();
    unclaimed.add(first->identity(), start);
    unclaimed.add(second->identity(), start + 60s);  // exactly the limit: both wait on
    EXPECT_FALSE(first->_released);
    EXPECT_EQ(unclaimed.size(), 2u);
    auto third = make<WebPage>();
    // Adding a page is what looks for those that waited too long. At this moment the first has
    // waited 61 s, over the limit of 60, and goes; the second has waited 1 s and stays, which
    // leaves two with the new one.
    unclaimed.add(third->identity(), start + 61s);
    EXPECT_TRUE(first->_released);
    EXPECT_FALSE(instances().contains(first->identity()));
    EXPECT_FALSE(second->_released);
    EXPECT_FALSE(third->_released);
    EXPECT_EQ(unclaimed.size(), 2u);
    // The registry holds pages by itself, and with no server here to release the remaining two,
    // the test takes them out.
    for (const auto& page : {second, third}) instances().erase(page->identity());
}

// Origin and a session cookie of `server`, as a browser that loaded one of its pages sends them.
boost::asio::awaitable<loopback::Headers> session_headers(const Server& server) {
    // The server is taken by reference and used again after the await, so it must outlive this
    // coroutine; the callers await it at once.
    auto reply = co_await loopback::http_request(server.port(), "GET", "/no-page-here");
    co_return loopback::Headers{{"Origin", server.origin()},
                                {"Cookie", cookie_pair(reply.header("set-cookie").value_or(""))}};
}

TEST(EndpointLimits, AnOversizedMessageClosesOnlyItsSocket) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Server small(domira::loop(), ServerOptions{.port = 0, .max_message_size = 4096});
        // Both sockets use the same session, so the check also shows that an oversized message
        // costs its own socket and not the session's others.
        loopback::Headers headers = co_await session_headers(small);
        auto [big_sender, status] = co_await WsClient::connect(small.port(), headers);
        auto [bystander, status2] = co_await WsClient::connect(small.port(), headers);
        EXPECT_TRUE(big_sender && bystander);
        if (!big_sender || !bystander) co_return;
        // 8194 bytes against a limit of 4096. Brackets around blanks are a valid empty array, so
        // the size is the only thing wrong with it.
        co_await big_sender->send("[" + std::string(8192, ' ') + "]");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return big_sender->closed(); }));
        // An empty array is a valid frame that brings no reply, so the test pauses and then looks
        // whether the socket is still open.
        co_await bystander->send("[]");
        co_await loopback::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(bystander->closed());
        co_await bystander->close();
    });
}

}  // namespace
}  // namespace domira::testing

namespace domira::testing {
namespace {

// Sockets that cost the server without doing what a page's socket does: one that binds no
// page, one that sends binary frames, and ones that keep unfinished messages.
TEST(EndpointLimits, IdleBinaryAndUnfinishedSocketsAreClosed) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        // The idle socket upgrades with a valid session and then sends nothing; 300 ms without a
        // bound page is enough to have it closed, well inside the 5 seconds waited for it below.
        Server server(domira::loop(), ServerOptions{.port = 0, .unbound_socket_wait = std::chrono::milliseconds(300)});
        loopback::Headers headers = co_await session_headers(server);
        auto [idle, status] = co_await WsClient::connect(server.port(), headers);
        auto [binary, status2] = co_await WsClient::connect(server.port(), headers);
        EXPECT_TRUE(idle && binary);
        if (!idle || !binary) co_return;
        co_await binary->send_binary("[]");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return binary->closed(); }, std::chrono::seconds(2)));
        EXPECT_TRUE(co_await loopback::wait_until([&] { return idle->closed(); }, std::chrono::seconds(5)));

        // Each socket's unfinished message is within the per-message bound; together they
        // pass the server's total, and the one that passes it is closed.
        Server bounded(domira::loop(), ServerOptions{.port = 0, .max_message_size = 64 * 1024,
                                                     .max_partial_total = 48 * 1024});
        // Origin and cookie belong to one server, so they are asked for again from the second one.
        headers = co_await session_headers(bounded);
        std::vector<std::unique_ptr<WsClient>> holders;
        for (int i = 0; i < 3; ++i) {
            auto [holder, code] = co_await WsClient::connect(bounded.port(), headers);
            EXPECT_TRUE(holder);
            if (!holder) co_return;
            // The false marks the fragment as not the last, so the server has to keep it while it
            // waits for the rest of the message.
            co_await holder->send_fragment("[" + std::string(20 * 1024, ' '), false);
            holders.push_back(std::move(holder));
        }
        // The server may read the three fragments in any order, so which socket passes the
        // total is not fixed: exactly one is closed, and the others stay open.
        auto closed_count = [&] {
            int n = 0;
            for (auto& holder : holders) n += holder->closed() ? 1 : 0;
            return n;
        };
        EXPECT_TRUE(co_await loopback::wait_until([&] { return closed_count() >= 1; }, std::chrono::seconds(2)));
        co_await loopback::sleep_for(std::chrono::milliseconds(100));
        // Checked again after a pause, because the wait above ends at the first close and would
        // miss a second. With one socket gone the other two are back within the total, so no more
        // may follow.
        EXPECT_EQ(closed_count(), 1);
        for (auto& holder : holders) co_await holder->close();
    });
}

}  // namespace
}  // namespace domira::testing
