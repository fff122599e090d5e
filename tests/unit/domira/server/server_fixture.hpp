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

// "session_id=<value>" from a Set-Cookie header.
inline std::string cookie_pair(const std::string& set_cookie) {
    return set_cookie.substr(0, set_cookie.find(';'));
}

}  // namespace domira::testing
