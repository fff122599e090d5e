// One client against the server, each attack beside a normal browser whose click round trip
// is timed: a client that never reads what it is sent, frames of malformed records as fast
// as it can send them, one session's many sockets and unanswered callbacks, and pages never
// connected on an idle server. The server's memory and the bystander's latency are
// measured; the bounds asserted are loose (a debug build with sanitizers, a shared machine):
// the figures themselves are in bench/domira/server.
#include "domira/components.hpp"
#include "domira/server/event_service.hpp"
#include "domira/server/http_app.hpp"
#include "server_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace domira::testing {
namespace {

using loopback::run_on_loop;
using loopback::WsClient;
using namespace std::chrono_literals;

// The process's resident memory, in bytes.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::string connect_record(const WebPage& page) {
    return R"({"action":"connect","data":{"page_id":")" + std::to_string(page.identity()) + R"("},"down_keys":{}})";
}

const std::string click_frame =
    R"([{"action":"event","data":{"component_id":null,"event":{"type":"click","eventPhase":2}},"down_keys":{}}])";

// A page whose clicks each send `reply_bytes` of text back, and call `on_click`.
struct AttackedPage {
    std::shared_ptr<WebPage> page = make<WebPage>();
    std::shared_ptr<Div> box = make<Div>(*page, *page);
    std::function<void()> on_click;
    int clicks = 0;
    explicit AttackedPage(std::size_t reply_bytes = 16) {
        page->evt_mouse_click().set_handler([this, reply_bytes] {
            ++clicks;
            box->replace_inner_text(std::string(reply_bytes, 'x'));
            if (on_click) on_click();
        });
    }
};

// A browser page beside the attack: opened, then clicked again and again, each click timed
// from its send to the frame it brings back.
struct Bystander {
    AttackedPage tree;
    std::unique_ptr<WsClient> socket;
    std::vector<double> round_trips_ms;

    double worst() const {
        return round_trips_ms.empty() ? 1e9 : *std::max_element(round_trips_ms.begin(), round_trips_ms.end());
    }
};

class AttackTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
    }

    void restart(ServerOptions options) {
        server.reset();
        options.port = 0;
        server = std::make_unique<Server>(domira::loop(), options);
        port = server->port();
    }

    boost::asio::awaitable<std::string> serve(WebPage& page, const std::string& cookie = {}) {
        serve_next(page);
        loopback::Headers headers;
        if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
        auto reply = co_await loopback::http_request(port, "GET", serving_route(), headers);
        co_return cookie.empty() ? cookie_pair(reply.header("set-cookie").value_or("")) : cookie;
    }

    // Serves and binds `page`; the socket reads unless told not to.
    boost::asio::awaitable<std::unique_ptr<WsClient>> open(WebPage& page, bool reading = true) {
        const std::string cookie = co_await serve(page);
        auto [socket, status] = co_await WsClient::connect(port, browser_headers(cookie), "/", reading);
        EXPECT_EQ(status, 101u);
        if (!socket) co_return nullptr;
        co_await socket->send("[" + connect_record(page) + "]");
        if (reading) {
            EXPECT_TRUE((co_await socket->read()).has_value());
        }
        co_return std::move(socket);
    }

    // Clicks the bystander's page `clicks` times, one round trip after the other.
    boost::asio::awaitable<void> click_through(Bystander& bystander, int clicks) {
        for (int i = 0; i < clicks; ++i) {
            const auto sent = std::chrono::steady_clock::now();
            co_await bystander.socket->send(click_frame);
            if (!(co_await bystander.socket->read(10s)).has_value()) co_return;
            bystander.round_trips_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
            co_await loopback::sleep_for(2ms);
        }
    }
};

TEST_F(AttackTest, AClientThatNeverReadsIsClosedWithBoundedMemoryAndOthersAreServed) {
    restart({.replay_limit = 256 * 1024, .outbox_limit = 64 * 1024});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Bystander bystander;
        bystander.socket = co_await open(*bystander.tree.page);
        AttackedPage attacked(16 * 1024);
        auto attacker = co_await open(*attacked.page, /*reading=*/false);
        if (!attacker || !bystander.socket) co_return;
        const std::size_t before = resident_bytes();
        // 4,000 clicks ask for 64 MiB of frames, far beyond what the kernel's buffers take.
        const auto attack = [&]() -> boost::asio::awaitable<void> {
            for (int i = 0; i < 4000; ++i) co_await attacker->send(click_frame);
        };
        boost::asio::co_spawn(domira::loop(), attack(), boost::asio::detached);
        co_await click_through(bystander, 100);
        EXPECT_TRUE(co_await loopback::wait_until(
            [&] { return !dispatcher().page_to_socket.contains(attacked.page.get()); }, 20s));
        const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
        std::cout << "[ figures  ] a client that never reads: " << attacked.clicks << " clicks, server grew "
                  << grown / 1024 << " KiB; bystander's worst round trip " << bystander.worst() << " ms\n";
        EXPECT_LT(grown, 48u * 1024 * 1024);
        EXPECT_FALSE(attacked.page->_released);  // closed for not reading: its page waits for a reconnect
        EXPECT_LE(dispatcher().sent_frames.at(attacked.page.get()).bytes(), 256u * 1024);
        EXPECT_EQ(bystander.round_trips_ms.size(), 100u);
        EXPECT_LT(bystander.worst(), 1000.0);
        EXPECT_EQ(errors(), std::vector<std::string>{});  // slow sockets are no errors
        co_await bystander.socket->close();
    });
}

TEST_F(AttackTest, FramesOfMalformedRecordsCostLittleAndOthersAreServed) {
    restart({});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        Bystander bystander;
        bystander.socket = co_await open(*bystander.tree.page);
        AttackedPage attacked;
        auto attacker = co_await open(*attacked.page);
        if (!attacker || !bystander.socket) co_return;
        set_log_threshold(LogLevel::info);
        // Frames of about 1 MiB of records, each wrong in one of several ways.
        const std::vector<std::string> bad_records = {
            "{}", "1", R"({"action":"event"})", R"({"action":"event","data":{},"down_keys":{"Nope":true}})",
            R"({"action":"event","data":{"component_id":"12ab","event":{"type":"click"}},"down_keys":{}})",
            R"({"action":"run_callback","data":{"callback_id":123456789},"down_keys":{}})",
        };
        std::string frame = "[";
        for (std::size_t i = 0; frame.size() < 1000 * 1000; ++i)
            frame += (i ? "," : "") + bad_records[i % bad_records.size()];
        frame += "]";
        constexpr int frames = 12;
        int sent = 0;
        bool attacking = true;
        const auto started = std::chrono::steady_clock::now();
        const auto attack = [&]() -> boost::asio::awaitable<void> {
            for (; sent < frames; ++sent) co_await attacker->send(frame);
        };
        boost::asio::co_spawn(domira::loop(), attack(), [&](std::exception_ptr) { attacking = false; });
        while (attacking) co_await click_through(bystander, 5);
        EXPECT_EQ(sent, frames);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "[ figures  ] malformed frames: " << sent << " frames of " << frame.size() / 1024 << " KiB in "
                  << seconds << " s; bystander's " << bystander.round_trips_ms.size()
                  << " clicks, worst round trip " << bystander.worst() << " ms\n";
        EXPECT_GE(bystander.round_trips_ms.size(), 10u);
        EXPECT_LT(bystander.worst(), 500.0);
        // The attacker's socket serves on: its own clicks still work.
        co_await attacker->send(click_frame);
        EXPECT_TRUE(co_await loopback::wait_until([&] { return attacked.clicks == 1; }));
        std::size_t cut_lines = 0;
        for (const auto& line : logged) cut_lines += line.text.find("records; the records after") != std::string::npos;
        EXPECT_GE(cut_lines, 1u);
        co_await attacker->close();
        co_await bystander.socket->close();
    });
}

TEST_F(AttackTest, AFrameIsHandledUpToItsRecordLimit) {
    restart({.frame_record_limit = 3});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        AttackedPage attacked;
        auto socket = co_await open(*attacked.page);
        if (!socket) co_return;
        set_log_threshold(LogLevel::info);
        const std::string click = click_frame.substr(1, click_frame.size() - 2);
        // Texts holding brackets and commas do not move the cut.
        const std::string tricky = R"({"action":"x]],[{","data":{"a":"\",]"},"down_keys":{}})";
        co_await socket->send("[" + tricky + "," + click + "," + click + "," + click + "," + click + "]");
        EXPECT_TRUE((co_await socket->read()).has_value());
        co_await loopback::sleep_for(100ms);
        EXPECT_EQ(attacked.clicks, 2);
        std::size_t cut_lines = 0;
        for (const auto& line : logged) cut_lines += line.text.find("more than 3 records") != std::string::npos;
        EXPECT_EQ(cut_lines, 1u);
        // A frame within the limit is whole.
        co_await socket->send("[" + click + "," + click + "," + click + "]");
        EXPECT_TRUE(co_await loopback::wait_until([&] { return attacked.clicks == 5; }));
        co_await socket->close();
    });
}

TEST_F(AttackTest, OneSessionsSocketsPagesAndCallbacksAreBounded) {
    restart({.session_socket_limit = 8, .session_page_limit = 5, .session_callback_limit = 400});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        // Sockets: the ninth of one session is refused, another session's is not.
        AttackedPage first;
        const std::string cookie = co_await serve(*first.page);
        std::vector<std::unique_ptr<WsClient>> sockets;
        std::vector<unsigned> statuses;
        for (int i = 0; i < 10; ++i) {
            auto [socket, status] = co_await WsClient::connect(port, browser_headers(cookie));
            statuses.push_back(status);
            if (socket) sockets.push_back(std::move(socket));
        }
        EXPECT_EQ(sockets.size(), 8u);
        EXPECT_EQ(statuses.back(), 429u);
        AttackedPage elsewhere;
        const std::string other_cookie = co_await serve(*elsewhere.page);
        auto [other_socket, other_status] = co_await WsClient::connect(port, browser_headers(other_cookie));
        EXPECT_EQ(other_status, 101u);
        for (auto& socket : sockets) co_await socket->close();
        sockets.clear();
        co_await loopback::sleep_for(100ms);
        auto [again, again_status] = co_await WsClient::connect(port, browser_headers(cookie));
        EXPECT_EQ(again_status, 101u);  // closed sockets are given back

        // Pages: beyond five, the oldest page without a socket goes.
        std::vector<std::unique_ptr<AttackedPage>> pages;
        for (int i = 0; i < 8; ++i) {
            pages.push_back(std::make_unique<AttackedPage>());
            co_await serve(*pages.back()->page, cookie);
        }
        std::size_t alive = first.page->_released ? 0 : 1;
        for (const auto& page : pages) alive += page->page->_released ? 0 : 1;
        EXPECT_LE(alive, 6u);
        EXPECT_FALSE(pages.back()->page->_released);
        EXPECT_TRUE(pages.front()->page->_released);

        // Callbacks: clicks whose handler waits for an answer that never comes.
        auto& target = *pages.back();
        target.on_click = [&target] { target.page->run_javascript("1", [](std::optional<boost::json::value>) {}); };
        co_await again->send("[" + connect_record(*target.page) + "]");
        EXPECT_TRUE((co_await again->read()).has_value());
        std::string frame = "[";
        for (int i = 0; i < 900; ++i) frame += std::string(i ? "," : "") + click_frame.substr(1, click_frame.size() - 2);
        frame += "]";
        co_await again->send(frame);
        EXPECT_TRUE(co_await loopback::wait_until([&] { return target.clicks == 900; }));
        std::size_t waiting = 0;
        for (const auto& [id, owner] : dispatcher().callback_pages) waiting += owner == target.page->identity();
        std::cout << "[ figures  ] one session: 900 unanswered callbacks asked, " << waiting << " kept\n";
        EXPECT_LE(waiting, 400u);
        EXPECT_GE(waiting, 300u);
        co_await again->close();
        if (other_socket) co_await other_socket->close();
    });
}

TEST_F(AttackTest, PagesNeverConnectedAreReleasedOnAnIdleServer) {
    restart({.unclaimed_page_wait = 1s});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        const std::size_t before = resident_bytes();
        std::vector<std::weak_ptr<WebPage>> pages;
        for (int i = 0; i < 300; ++i) {
            auto tree = std::make_unique<AttackedPage>(64);
            for (int j = 0; j < 20; ++j) make<Div>(*tree->page, *tree->page);
            pages.push_back(tree->page);
            co_await serve(*tree->page);
        }
        // No request comes after them: the server's timer releases them.
        EXPECT_TRUE(co_await loopback::wait_until(
            [&] { return std::all_of(pages.begin(), pages.end(), [](const auto& page) { return page.expired(); }); },
            5s));
        std::cout << "[ figures  ] 300 pages never connected: all released on an idle server; resident memory "
                  << static_cast<long long>(resident_bytes() - before) / 1024 << " KiB from before\n";
    });
}

}  // namespace
}  // namespace domira::testing
