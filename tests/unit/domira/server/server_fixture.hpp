#pragma once
// A server on a free loopback port, and helpers to open a page and its socket as a browser
// does: GET the page (getting the session cookie), upgrade with Origin and cookie, "connect".
#include "domira/async_utils/later.hpp"
#include "domira/dom.hpp"
#include "domira/log.hpp"
#include "domira/server/routes.hpp"
#include "domira/server/server.hpp"
#include "loopback.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace domira::testing {

struct LogLine {
    LogLevel level;
    std::string text;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_log_threshold(LogLevel::debug);
        set_log_sink([this](LogLevel level, std::string_view text) {
            logged.push_back({level, std::string(text)});
        });
        server = std::make_unique<Server>(domira::loop(), ServerOptions{.port = 0});
        port = server->port();
    }
    void TearDown() override {
        server.reset();
        set_log_sink({});
        set_log_threshold(LogLevel::info);
    }

    std::vector<std::string> errors() const {
        std::vector<std::string> found;
        for (const auto& line : logged)
            if (line.level == LogLevel::error) found.push_back(line.text);
        return found;
    }

    loopback::Headers browser_headers(const std::string& cookie = {}) const {
        loopback::Headers headers{{"Origin", server->origin()}};
        if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
        return headers;
    }

    std::unique_ptr<Server> server;
    unsigned short port = 0;
    std::vector<LogLine> logged;
};

// The path of a route that answers with the page set by serve_next(), registered on first use.
inline std::shared_ptr<WebPage>& page_to_serve() {
    static std::shared_ptr<WebPage> page;
    return page;
}
inline std::string serving_route() {
    static const bool registered = (route("/t/served")([] { return std::exchange(page_to_serve(), nullptr); }), true);
    (void)registered;
    return "/t/served";
}
// The page that the next request of serving_route() gets.
inline void serve_next(WebPage& page) {
    page_to_serve() = std::static_pointer_cast<WebPage>(page.shared_from_this());
}

// "session_id=<value>" from a Set-Cookie header.
inline std::string cookie_pair(const std::string& set_cookie) {
    return set_cookie.substr(0, set_cookie.find(';'));
}

}  // namespace domira::testing
