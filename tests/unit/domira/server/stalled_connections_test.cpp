// Stalled HTTP connections: shut down once their operation has waited past the limit; others
// (idle between operations, or handed on) are left alone, and the timer rests when no
// connection is watched.
#include "domira/server/stalled_connections.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <thread>

namespace domira {
namespace {

using boost::asio::ip::tcp;

TEST(StalledConnections, ClosesOnlyAConnectionWhoseOperationWaitedTooLong) {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    std::array<tcp::socket, 3> clients{tcp::socket(io), tcp::socket(io), tcp::socket(io)};
    std::array<tcp::socket, 3> served{tcp::socket(io), tcp::socket(io), tcp::socket(io)};
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].connect(acceptor.local_endpoint());
        served[i] = acceptor.accept();
    }

    StalledConnections stalls(io, std::chrono::seconds(1));
    std::array<std::optional<StalledConnections::Watch>, 3> watches;
    for (std::size_t i = 0; i < served.size(); ++i) watches[i].emplace(stalls, served[i]);
    watches[0]->started();  // waits for a request that never comes
    watches[1]->started();
    watches[1]->done();     // between operations (a handler runs)
    watches[2]->started();
    watches[2]->let_go();   // handed on to another stream

    std::array<std::optional<boost::system::error_code>, 3> results;
    std::array<char, 1> byte{};
    // The loop runs until all three reads end, or 5 s (run_for is not used: Boost 1.81's
    // io_uring backend leaves its timeouts behind).
    boost::asio::steady_timer deadline(io, std::chrono::seconds(5));
    deadline.async_wait([&](boost::system::error_code) { io.stop(); });
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < served.size(); ++i) {
        auto done = [&, i](boost::system::error_code ec, std::size_t) {
            results[i] = ec;
            if (i == 0) {
                // The stalled one is shut down; the others still carry data.
                boost::asio::write(clients[1], boost::asio::buffer("x", 1));
                boost::asio::write(clients[2], boost::asio::buffer("y", 1));
            }
            if (results[0] && results[1] && results[2]) deadline.cancel();
        };
        boost::asio::async_read(served[i], boost::asio::buffer(byte), done);
    }
    io.run();
    const auto waited = std::chrono::steady_clock::now() - began;

    ASSERT_TRUE(results[0].has_value());
    EXPECT_EQ(*results[0], boost::asio::error::eof);  // shut down, not closed under the read
    EXPECT_GE(waited, std::chrono::seconds(1));
    ASSERT_TRUE(results[1].has_value());
    EXPECT_FALSE(*results[1]) << results[1]->message();
    ASSERT_TRUE(results[2].has_value());
    EXPECT_FALSE(*results[2]) << results[2]->message();
    EXPECT_TRUE(served[1].is_open());

    // With no connection watched the timer rests after its next tick: the loop has no work.
    for (auto& watch : watches) watch.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    io.restart();
    io.poll();
    EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace domira
