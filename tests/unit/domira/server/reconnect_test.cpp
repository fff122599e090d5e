// A page whose socket drops waits for its browser: the frames it missed are sent again when
// it reconnects, acknowledged frames are let go, a page that is gone closes the new socket
// with "page gone", and a page whose browser does not come back is released on time.
#include "domira/components.hpp"
#include "domira/server/event_service.hpp"
#include "domira/server/http_app.hpp"
#include "server_fixture.hpp"

#include <boost/json.hpp>

namespace domira::testing {
namespace {

namespace json = boost::json;
using loopback::run_on_loop;
using loopback::WsClient;
using namespace std::chrono_literals;

std::string connect_record(const WebPage& page, std::optional<std::uint64_t> received = std::nullopt) {
    return R"({"action":"connect","data":{"page_id":")" + std::to_string(page.identity()) + "\"" +
           (received ? ",\"received\":" + std::to_string(*received) : std::string()) + R"(},"down_keys":{}})";
}

std::string click_record() {
    return R"({"action":"event","data":{"component_id":null,"event":{"type":"click","eventPhase":2}},"down_keys":{}})";
}

// A page with one box whose text each click changes.
struct ClickPage {
    std::shared_ptr<WebPage> page = make<WebPage>();
    std::shared_ptr<Div> box = make<Div>(*page, *page);
    int clicks = 0;
    ClickPage() {
        page->evt_mouse_click().set_handler([this] { box->replace_inner_text("clicked " + std::to_string(++clicks)); });
    }
};

class ReconnectTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        restart({});
    }

    void restart(ServerOptions options) {
        server.reset();
        options.port = 0;
        if (!options.reconnect_wait) options.reconnect_wait = 2s;
        server = std::make_unique<Server>(domira::loop(), options);
        port = server->port();
    }

    // GETs the page for a new session and gives its cookie.
    boost::asio::awaitable<std::string> serve(WebPage& page) {
        serve_next(page);
        auto reply = co_await loopback::http_request(port, "GET", serving_route());
        co_return cookie_pair(reply.header("set-cookie").value_or(""));
    }

    boost::asio::awaitable<std::unique_ptr<WsClient>> socket_for(const std::string& cookie) {
        auto [socket, status] = co_await WsClient::connect(port, browser_headers(cookie));
        EXPECT_EQ(status, 101u);
        co_return std::move(socket);
    }

    // A browser that loaded `page`: its cookie, and its socket, which bound the page and read
    // the first frame (nothing when it could not).
    struct Opened {
        std::string cookie;
        std::unique_ptr<WsClient> socket;
    };
    boost::asio::awaitable<Opened> open_bound(WebPage& page) {
        Opened opened;
        opened.cookie = co_await serve(page);
        auto socket = co_await socket_for(opened.cookie);
        if (!socket) co_return opened;
        co_await socket->send("[" + connect_record(page) + "]");
        if ((co_await socket->read()).has_value()) opened.socket = std::move(socket);
        EXPECT_TRUE(opened.socket);
        co_return opened;
    }
};

TEST_F(ReconnectTest, ABrowserBackAfterADropGetsExactlyTheFramesItMissed) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        ClickPage tree;
        const std::string cookie = co_await serve(*tree.page);
        auto first = co_await socket_for(cookie);
        if (!first) co_return;
        co_await first->send("[" + connect_record(*tree.page) + "]");
        std::vector<std::string> frames;  // as the server sent them, numbered from 1
        for (int i = 0; i < 3; ++i) {
            if (i > 0) co_await first->send("[" + click_record() + "]");
            auto frame = co_await first->read();
            EXPECT_TRUE(frame.has_value());
            if (!frame) co_return;
            frames.push_back(*frame);
        }
        EXPECT_EQ(tree.clicks, 2);
        // Frame 1 is acknowledged; the connection then drops without a close frame.
        co_await first->send(R"([{"action":"ack","data":{"frames":1},"down_keys":{}}])");
        co_await loopback::sleep_for(50ms);
        first->drop();
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !dispatcher().page_to_socket.contains(tree.page.get()); }));
        EXPECT_FALSE(tree.page->_released);
        tree.box->add_css_classes("changed-meanwhile");  // queued while the page has no socket

        // The browser says it received only frame 1 (frames 2 and 3 were lost with the drop).
        auto second = co_await socket_for(cookie);
        if (!second) co_return;
        co_await second->send("[" + connect_record(*tree.page, 1) + "," + click_record() + "]");
        std::vector<std::string> replayed;
        for (int i = 0; i < 3; ++i) {
            auto frame = co_await second->read();
            EXPECT_TRUE(frame.has_value());
            if (!frame) co_return;
            replayed.push_back(*frame);
        }
        EXPECT_EQ(replayed[0], frames[1]);
        EXPECT_EQ(replayed[1], frames[2]);
        // Then what was queued meanwhile and what the click queued, as one new frame.
        auto actions = json::parse(replayed[2]).as_array();
        EXPECT_EQ(actions.size(), 2u);
        if (actions.size() != 2) co_return;
        EXPECT_EQ(actions[0].at("action"), "add_css_classes");
        EXPECT_EQ(actions[1].at("data").at("inner_text"), "clicked 3");
        EXPECT_FALSE((co_await second->read(200ms)).has_value());

        // Acknowledged frames are kept no longer.
        EXPECT_GT(dispatcher().sent_frames.at(tree.page.get()).bytes(), 0u);
        co_await second->send(R"([{"action":"ack","data":{"frames":4},"down_keys":{}}])");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return dispatcher().sent_frames.at(tree.page.get()).bytes() == 0; }));
        co_await second->close();
        EXPECT_TRUE(co_await loopback::wait_until([&] { return tree.page->_released; }));  // a clean close: released
    });
}

TEST_F(ReconnectTest, AConnectGetsAFrameAndAPageThatIsGoneClosesTheSocket) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        ClickPage tree;
        tree.box->delete_();  // a page with nothing queued
        dispatcher().to_dispatch[tree.page.get()].clear();
        const std::string cookie = co_await serve(*tree.page);
        auto socket = co_await socket_for(cookie);
        if (!socket) co_return;
        co_await socket->send("[" + connect_record(*tree.page) + "]");
        EXPECT_EQ(co_await socket->read(), std::optional<std::string>("[]"));  // the page lives
        co_await socket->close();

        struct Case {
            std::string name;
            std::function<std::string()> connect;
        };
        ClickPage other;
        const std::string other_cookie = co_await serve(*other.page);
        const std::vector<Case> cases = {
            {"a released page, resuming", [&] { return connect_record(*tree.page, 1); }},
            {"an unknown page", [] { return std::string(R"({"action":"connect","data":{"page_id":"9007199254740991"},"down_keys":{}})"); }},
            {"another session's page", [&] { return connect_record(*other.page); }},
            {"more frames received than sent", [&] { return connect_record(*other.page, 99); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto gone = co_await socket_for(c.name == "more frames received than sent" ? other_cookie : cookie);
            if (!gone) co_return;
            co_await gone->send("[" + c.connect() + "]");
            EXPECT_TRUE(co_await loopback::wait_until([&] { return gone->closed(); }));
            EXPECT_EQ(gone->close_code(), 4000u);
        }
        EXPECT_TRUE(other.page->_released);  // its browser could not resume it: released
    });
}

TEST_F(ReconnectTest, AResumeNeedingFramesNoLongerKeptFindsThePageGone) {
    restart({.replay_limit = 64});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        ClickPage tree;
        const std::string cookie = co_await serve(*tree.page);
        auto first = co_await socket_for(cookie);
        if (!first) co_return;
        co_await first->send("[" + connect_record(*tree.page) + "," + click_record() + "]");
        EXPECT_TRUE((co_await first->read()).has_value());
        co_await first->send("[" + click_record() + "]");
        EXPECT_TRUE((co_await first->read()).has_value());
        first->drop();
        EXPECT_TRUE(co_await loopback::wait_until([&] { return !dispatcher().page_to_socket.contains(tree.page.get()); }));
        auto second = co_await socket_for(cookie);
        if (!second) co_return;
        co_await second->send("[" + connect_record(*tree.page, 0) + "]");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return second->closed(); }));
        EXPECT_EQ(second->close_code(), 4000u);
        EXPECT_TRUE(tree.page->_released);
    });
}

TEST_F(ReconnectTest, APageWhoseBrowserDoesNotComeBackIsReleasedOnTime) {
    struct Case {
        const char* name;
        std::chrono::milliseconds reconnect_wait;
        std::chrono::milliseconds released_within;
    };
    for (const auto& c : {Case{"kept for a while", 500ms, 3000ms}, Case{"no reconnection", 0ms, 300ms}}) {
        SCOPED_TRACE(c.name);
        restart({.reconnect_wait = c.reconnect_wait});
        run_on_loop([&]() -> boost::asio::awaitable<void> {
            ClickPage tree;
            Opened opened = co_await open_bound(*tree.page);
            auto& socket = opened.socket;
            if (!socket) co_return;
            const auto dropped = std::chrono::steady_clock::now();
            socket->drop();
            EXPECT_TRUE(co_await loopback::wait_until([&] { return tree.page->_released; }, 5000ms));
            const auto waited = std::chrono::steady_clock::now() - dropped;
            EXPECT_GE(waited, c.reconnect_wait);
            EXPECT_LE(waited, c.released_within);
        });
    }
}

// A page served a moment ago whose connection dropped waits for its reconnect, not for the
// (shorter) wait of pages whose browser never came.
TEST_F(ReconnectTest, ADroppedYoungPageIsNotTakenForOneNeverClaimed) {
    restart({.unclaimed_page_wait = 500ms, .reconnect_wait = 3s});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        ClickPage tree;
        Opened opened = co_await open_bound(*tree.page);
        const std::string& cookie = opened.cookie;
        auto& first = opened.socket;
        if (!first) co_return;
        first->drop();
        co_await loopback::sleep_for(1500ms);
        EXPECT_FALSE(tree.page->_released);
        auto second = co_await socket_for(cookie);
        if (!second) co_return;
        co_await second->send("[" + connect_record(*tree.page, 1) + "," + click_record() + "]");
        EXPECT_TRUE((co_await second->read()).has_value());
        EXPECT_EQ(tree.clicks, 1);
        co_await second->close();
    });
}

}  // namespace
}  // namespace domira::testing
