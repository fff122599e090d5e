// WebSocket load client for the server benchmark, the same for the kit's server and for the
// echo peer, so that both are driven by the same client. Modes:
//   click PORT N SECONDS  N pages of "/" each click the counter button and wait for the frame
//                         that updates it (event in, handler, frame out)
//   echo  PORT N SECONDS  the same click message to an echo server, waiting for the echo
//   idle  PORT N SECONDS  N pages opened and bound, then left connected for SECONDS; prints
//                         "bound N" when all are bound
//   flood PORT N SECONDS  N pages opened and bound, each sending frames of about 1 MiB of
//                         malformed records as fast as the server takes them, for SECONDS;
//                         prints "flooding N", then the frames sent
//   stall PORT N SECONDS  N pages opened and bound, each clicking as fast as it can send and
//                         never reading a frame, for SECONDS; prints "stalling N", then how
//                         many of them the server closed
// The server is at 127.0.0.1 (the kit's server or a proxy in front of its workers: a page's
// socket opens at the path its page names). click and echo print one JSON line: connections,
// messages per second and latency percentiles in milliseconds.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;
using Socket = websocket::stream<beast::tcp_stream>;

namespace {

struct Options {
    std::string mode;
    unsigned short port = 0;
    int connections = 0;
    double seconds = 0;
};

struct Page {
    std::string cookie;   // "session_id=..."
    std::string page_id;
    std::string socket_path = "/";  // "/ws/<worker>/" for a worker behind a proxy
};

tcp::endpoint server_endpoint(const Options& options) {
    return {asio::ip::make_address("127.0.0.1"), options.port};
}

// Fetches "/" and takes the session cookie and the page id from the answer.
awaitable<Page> fetch_page(const Options& options) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    co_await stream.async_connect(server_endpoint(options), use_awaitable);
    http::request<http::empty_body> request{http::verb::get, "/", 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(options.port));
    co_await http::async_write(stream, request, use_awaitable);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    co_await http::async_read(stream, buffer, response, use_awaitable);
    Page page;
    std::string cookie(response[http::field::set_cookie]);
    page.cookie = cookie.substr(0, cookie.find(';'));
    const std::string marker = "window.page_id = \"";
    const auto at = response.body().find(marker);
    if (at == std::string::npos) throw std::runtime_error("no page id in the page");
    const auto start = at + marker.size();
    page.page_id = response.body().substr(start, response.body().find('"', start) - start);
    // The socket's path from its URL, "new WebSocket("ws://host:port/ws/3/")": behind a proxy
    // it names the worker that holds the page.
    const std::string socket_marker = "new WebSocket(\"";
    if (const auto url = response.body().find(socket_marker); url != std::string::npos) {
        const auto begin = url + socket_marker.size();
        const std::string address = response.body().substr(begin, response.body().find('"', begin) - begin);
        if (const auto scheme = address.find("://"); scheme != std::string::npos) {
            if (const auto path = address.find('/', scheme + 3); path != std::string::npos)
                page.socket_path = address.substr(path);
        }
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return page;
}

// A socket of the kit's server with its page bound; gives the counter button's id.
awaitable<std::string> open_page(const Options& options, Socket& ws) {
    const Page page = co_await fetch_page(options);
    co_await beast::get_lowest_layer(ws).async_connect(server_endpoint(options), use_awaitable);
    const std::string origin = "http://127.0.0.1:" + std::to_string(options.port);
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
        request.set(http::field::cookie, page.cookie);
        request.set(http::field::origin, origin);
    }));
    co_await ws.async_handshake("127.0.0.1:" + std::to_string(options.port), page.socket_path, use_awaitable);
    ws.text(true);
    const std::string connect =
        R"([{"action":"connect","data":{"page_id":")" + page.page_id + R"("},"down_keys":{}}])";
    co_await ws.async_write(asio::buffer(connect), use_awaitable);
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, use_awaitable);
    // Acknowledged as the browser does, a moment later (the server lets the frame go then).
    const std::string ack = R"([{"action":"ack","data":{"frames":1},"down_keys":{}}])";
    co_await ws.async_write(asio::buffer(ack), use_awaitable);
    const auto frame = boost::json::parse(beast::buffers_to_string(buffer.data()));
    for (const auto& command : frame.as_array()) {
        const auto& record = command.as_object();
        if (record.at("action") == "create_component" && record.at("data").at("html_tag") == "button")
            co_return std::to_string(record.at("component_id").to_number<std::uint64_t>());
    }
    throw std::runtime_error("the first frame creates no button");
}

std::string click_message(const std::string& id) {
    return R"([{"action":"event","data":{"component_id":")" + id +
           R"(","event":{"type":"click","isTrusted":true,"button":0,"buttons":0,"clientX":10,"clientY":10,)"
           R"("bubbles":true,"eventPhase":2,"target":"node-)" + id + R"("}},"down_keys":{}}])";
}

// The click message with the acknowledgement a browser adds to its next message: the frames
// received so far (the page's first frame, and one for each click answered).
std::string with_ack(const std::string& message, long frames) {
    return message.substr(0, message.size() - 1) + R"(,{"action":"ack","data":{"frames":)" + std::to_string(frames) +
           R"(},"down_keys":{}}])";
}

// About 1 MiB of message records, each wrong in its own way, as an attacker sends them.
std::string malformed_frame() {
    static const char* const records[] = {
        "{}", "1", R"({"action":"event"})", R"({"action":"event","data":{},"down_keys":{"Nope":true}})",
        R"({"action":"event","data":{"component_id":"12ab","event":{"type":"click"}},"down_keys":{}})",
        R"({"action":"run_callback","data":{"callback_id":123456789},"down_keys":{}})"};
    std::string frame = "[";
    for (std::size_t i = 0; frame.size() < 1000 * 1000; ++i) frame += (i ? "," : "") + std::string(records[i % 6]);
    return frame + "]";
}

struct Load {
    Clock::time_point end;
    std::vector<float> latencies_ms;  // one per round trip, all connections
    int ready = 0;
    int failed = 0;
    bool started = false;
    int driving = 0;                           // connections in their run
    long frames_sent = 0;                      // flood: frames of malformed records
    int closed = 0;                            // stall: connections the server ended
    asio::steady_timer* deadline = nullptr;    // ends the run; cancelled when none drives
};

// Counts a connection in its run; the last to end cancels the deadline, which ends the run.
struct Driving {
    explicit Driving(Load& load) : load(load) { ++load.driving; }
    ~Driving() {
        if (--load.driving == 0 && load.deadline != nullptr) load.deadline->cancel();
    }
    Load& load;
};

// Sends the message (with the acknowledgement of the frames received, as a browser does),
// waits for one answer, again, until the end of the run.
awaitable<void> drive(Socket& ws, std::string message, Load& load) {
    beast::flat_buffer buffer;
    for (long frames = 1; Clock::now() < load.end; ++frames) {
        const auto sent = Clock::now();
        const std::string text = with_ack(message, frames);
        co_await ws.async_write(asio::buffer(text), use_awaitable);
        co_await ws.async_read(buffer, use_awaitable);
        buffer.consume(buffer.size());
        load.latencies_ms.push_back(std::chrono::duration<float, std::milli>(Clock::now() - sent).count());
    }
}

// Sends `message` again and again until the end of the run, reading nothing; a send that
// fails (the server closed the connection) ends it.
awaitable<void> send_only(Socket& ws, std::string message, Load& load, long* sent, bool pace) {
    beast::error_code ec;
    while (Clock::now() < load.end) {
        co_await ws.async_write(asio::buffer(message), asio::redirect_error(use_awaitable, ec));
        if (ec) {
            ++load.closed;
            co_return;
        }
        if (sent != nullptr) ++*sent;
        if (pace) {  // a click every millisecond: a browser clicking as fast as a script can
            asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        }
    }
}

awaitable<void> connection(const Options& options, Load& load, std::shared_ptr<Socket> ws,
                           asio::steady_timer& start) {
    try {
        std::string message;
        if (options.mode == "echo") {
            co_await beast::get_lowest_layer(*ws).async_connect(server_endpoint(options), use_awaitable);
            co_await ws->async_handshake("127.0.0.1:" + std::to_string(options.port), "/", use_awaitable);
            ws->text(true);
            message = click_message("123456");
        } else {
            message = click_message(co_await open_page(options, *ws));
        }
        ++load.ready;
        if (options.mode == "idle") co_return;
        // Everyone starts together, once all are open.
        beast::error_code ec;
        if (!load.started) co_await start.async_wait(asio::redirect_error(use_awaitable, ec));
        Driving driving(load);
        if (options.mode == "flood") co_await send_only(*ws, malformed_frame(), load, &load.frames_sent, false);
        else if (options.mode == "stall") co_await send_only(*ws, std::move(message), load, nullptr, true);
        else co_await drive(*ws, std::move(message), load);
    } catch (const std::exception& e) {
        if (++load.failed == 1) std::cerr << "ws_load: " << e.what() << "\n";
    }
}

// Opens the connections, at most `parallel` at a time.
awaitable<void> open_all(const Options& options, Load& load, std::vector<std::shared_ptr<Socket>>& sockets,
                         asio::steady_timer& start) {
    auto executor = co_await asio::this_coro::executor;
    constexpr int parallel = 32;
    for (int i = 0; i < options.connections; ++i) {
        sockets.push_back(std::make_shared<Socket>(executor));
        asio::co_spawn(executor, connection(options, load, sockets.back(), start), asio::detached);
        while (i + 1 - load.ready - load.failed >= parallel) {
            asio::steady_timer pause(executor, std::chrono::milliseconds(1));
            co_await pause.async_wait(use_awaitable);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: ws_load click|echo|idle|flood|stall PORT CONNECTIONS SECONDS\n";
        return 2;
    }
    Options options{argv[1], static_cast<unsigned short>(std::stoi(argv[2])), std::stoi(argv[3]), std::stod(argv[4])};
    if (options.mode != "click" && options.mode != "echo" && options.mode != "idle" && options.mode != "flood" &&
        options.mode != "stall") {
        std::cerr << "ws_load: unknown mode " << options.mode << "\n";
        return 2;
    }
    asio::io_context io(1);
    Load load;
    std::vector<std::shared_ptr<Socket>> sockets;
    asio::steady_timer start(io, Clock::time_point::max());
    asio::co_spawn(io, open_all(options, load, sockets, start), asio::detached);
    // Runs until every connection is open (or failed).
    while (load.ready + load.failed < options.connections && io.run_one()) {
    }
    if (load.failed > 0) {
        std::cerr << "ws_load: " << load.failed << " of " << options.connections << " connections failed\n";
        return 1;
    }
    if (options.mode == "idle") {
        std::cout << "bound " << load.ready << std::endl;
        asio::steady_timer hold(io, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds)));
        hold.wait();
        return 0;
    }
    const auto began = Clock::now();
    load.end = began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    if (options.mode == "flood" || options.mode == "stall")
        std::cout << (options.mode == "flood" ? "flooding " : "stalling ") << load.ready << std::endl;
    load.started = true;
    start.cancel();
    // A deadline timer, not io.run_for: Boost 1.81's io_uring backend leaves the timeouts of
    // run_for behind, and a later completion of one ends an unrelated read as end of file.
    asio::steady_timer deadline(io, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds + 5)));
    load.deadline = &deadline;
    deadline.async_wait([&](beast::error_code) { io.stop(); });
    io.run();
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    if (options.mode == "flood") {
        std::printf("{\"mode\":\"flood\",\"frames\":%ld,\"frames_per_s\":%.1f}\n", load.frames_sent,
                    load.frames_sent / elapsed);
        return 0;
    }
    if (options.mode == "stall") {
        std::printf("{\"mode\":\"stall\",\"connections\":%d,\"closed_by_server\":%d}\n", options.connections,
                    load.closed);
        return 0;
    }
    auto& lat = load.latencies_ms;
    if (lat.empty()) {
        std::cerr << "ws_load: no round trip completed\n";
        return 1;
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double p) { return lat[std::min(lat.size() - 1, static_cast<std::size_t>(lat.size() * p))]; };
    std::printf("{\"mode\":\"%s\",\"connections\":%d,\"messages_per_s\":%.0f,\"p50_ms\":%.3f,\"p99_ms\":%.3f}\n",
                options.mode.c_str(), options.connections, lat.size() / elapsed, pct(0.5), pct(0.99));
    return 0;
}
