#include "loopback.hpp"
#include "private_cache.hpp"

#include "domira/async_utils/later.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <stdexcept>

namespace loopback {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

namespace {


// Connects `stream` to the server on `port`; what follows on it must end within 30 s.
asio::awaitable<void> connect_to(beast::tcp_stream& stream, unsigned short port) {
    stream.expires_after(std::chrono::seconds(30));
    co_await stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                  use_awaitable);
}

}  // namespace

// Names are stored in lower case, so ask for "content-type", not "Content-Type". For a field that
// came more than once, go through `headers` instead, since this gives just one of its values.
std::optional<std::string> HttpReply::header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

asio::awaitable<HttpReply> http_request(unsigned short port, std::string method,
                                        std::string target, Headers headers) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    co_await connect_to(stream, port);
    // The method must be in upper case: string_to_verb is case-sensitive and turns "get" into
    // verb::unknown.
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // insert keeps repeated names as separate fields, while Host must replace the default set
    // above or the request would carry two.
    for (auto& [name, value] : headers) {
        if (beast::iequals(name, "host")) request.set(http::field::host, value);  // a test's own Host
        else request.insert(name, value);
    }
    request.prepare_payload();
    co_await http::async_write(stream, request, use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit of 8 MiB for responses; a body over 64 MiB makes the read
    // throw.
    parser.body_limit(64 * 1024 * 1024);
    // A HEAD reply may announce a Content-Length but has no body; without skip the read would wait
    // for those bytes until the deadline.
    if (method == "HEAD") parser.skip(true);
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    auto response = parser.release();
    HttpReply reply;
    reply.status = response.result_int();
    for (const auto& field : response) {
        std::string name(field.name_string());
        // The cast to unsigned char matters: tolower is undefined for negative values, which a
        // plain char can hold.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers.emplace(std::move(name), std::string(field.value()));
    }
    reply.body = std::move(response.body());
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return reply;
}

// Held by both the client and its reading task. Only that task sets `closed`, so it stays false on
// a client opened with `reading` false.
struct WsClient::Impl {
    explicit Impl(asio::any_io_executor executor) : ws(executor) {}
    websocket::stream<beast::tcp_stream> ws;
    std::deque<std::string> inbox;
    bool closed = false;
};

namespace {

// Takes the shared_ptr by value, so the coroutine frame keeps the stream alive after the client is
// destroyed. Any read error ends the task, be it a close frame or a dropped connection.
asio::awaitable<void> read_into_inbox(std::shared_ptr<WsClient::Impl> impl) {
    beast::flat_buffer buffer;
    for (;;) {
        beast::error_code ec;
        co_await impl->ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
        if (ec) break;
        impl->inbox.push_back(beast::buffers_to_string(buffer.data()));
        // async_read appends to the buffer; without this, "ab" followed by "cd" would land in the
        // inbox as "ab" and "abcd".
        buffer.consume(buffer.size());
    }
    impl->closed = true;
}

}  // namespace

asio::awaitable<std::pair<std::unique_ptr<WsClient>, unsigned>> WsClient::connect(
    unsigned short port, Headers headers, std::string target, bool reading) {
    auto executor = co_await asio::this_coro::executor;
    auto impl = std::make_shared<Impl>(executor);
    auto& lowest = beast::get_lowest_layer(impl->ws);
    co_await connect_to(lowest, port);
    // Lifts the deadline set by connect_to, which would otherwise cut a connection that stays open
    // longer than 30 s. The handshake below runs without it too.
    lowest.expires_never();
    impl->ws.set_option(websocket::stream_base::decorator(
        [headers](websocket::request_type& request) {
            // set replaces, unlike the insert in http_request: of two entries with the same name
            // only the last is sent.
            for (auto& [name, value] : headers) request.set(name, value);
        }));
    websocket::response_type response;
    beast::error_code ec;
    co_await impl->ws.async_handshake(response, "127.0.0.1:" + std::to_string(port), target,
                                      asio::redirect_error(use_awaitable, ec));
    // A refused upgrade, say with 403, comes back as a null client and 403 rather than as an
    // exception.
    if (ec) co_return std::pair{std::unique_ptr<WsClient>(), response.result_int()};
    if (reading) asio::co_spawn(executor, read_into_inbox(impl), asio::detached);
    co_return std::pair{std::unique_ptr<WsClient>(new WsClient(impl)), 101u};
}

// Shut down, not closed: a close while the reading task's read is under way cancels that
// read, and on io_uring the cancel can complete another socket's operation (see
// socket_end.hpp). The reading task owns the stream too and closes it when its read returns.
WsClient::~WsClient() {
    beast::error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

// `text` is a by-value parameter, so it lives in the coroutine frame until the write is done.
// Await each send before starting the next: the stream allows one write at a time.
asio::awaitable<void> WsClient::send(std::string text) {
    impl_->ws.text(true);
    co_await impl_->ws.async_write(asio::buffer(text), use_awaitable);
}

asio::awaitable<void> WsClient::send_binary(std::string bytes) {
    impl_->ws.binary(true);
    co_await impl_->ws.async_write(asio::buffer(bytes), use_awaitable);
}

// Sending "he" with `last` false and then "llo" with `last` true reaches the server as one
// message, "hello".
asio::awaitable<void> WsClient::send_fragment(std::string text, bool last) {
    impl_->ws.text(true);
    beast::error_code ec;  // the server may close the connection in between
    co_await impl_->ws.async_write_some(last, asio::buffer(text), asio::redirect_error(use_awaitable, ec));
}

// The inbox is checked before `closed` matters, so messages that came before the end are still
// handed out. An empty result means timeout or end; closed() tells which. The client must outlive
// the call, as the wait holds a plain pointer to its state.
asio::awaitable<std::optional<std::string>> WsClient::read(std::chrono::milliseconds timeout) {
    Impl* impl = impl_.get();
    auto arrived = [impl] { return !impl->inbox.empty() || impl->closed; };
    co_await wait_until(arrived, timeout);
    if (impl->inbox.empty()) co_return std::nullopt;
    std::string next = std::move(impl->inbox.front());
    impl->inbox.pop_front();
    co_return next;
}

// Sends the close frame, then waits for the reading task to notice the end, so that closed() and
// close_code() are settled on return. Without a reading task nothing sets `closed`, and the wait
// lasts its full 10 s.
asio::awaitable<void> WsClient::close() {
    beast::error_code ec;
    co_await impl_->ws.async_close(websocket::close_code::normal,
                                   asio::redirect_error(use_awaitable, ec));
    Impl* impl = impl_.get();
    auto ended = [impl] { return impl->closed; };
    co_await wait_until(ended, std::chrono::seconds(10));
}

bool WsClient::closed() const { return impl_->closed; }

void WsClient::drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

unsigned WsClient::close_code() const { return impl_->closed ? impl_->ws.reason().code : 0; }

asio::awaitable<std::string> raw_exchange(unsigned short port, std::string bytes) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    co_await connect_to(stream, port);
    co_await asio::async_write(stream, asio::buffer(bytes), use_awaitable);
    std::string received;
    beast::error_code ec;
    // The server's close shows up as an end-of-file error, the normal end here; redirecting it
    // keeps the received bytes instead of throwing.
    co_await asio::async_read(stream, asio::dynamic_buffer(received),
                              asio::redirect_error(use_awaitable, ec));  // ends at the close
    co_return received;
}

asio::awaitable<Download> download(unsigned short port, std::string target) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    co_await connect_to(stream, port);
    // Replaces the 30 s deadline; the five minutes cover the request and the whole body.
    stream.expires_after(std::chrono::minutes(5));
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    co_await http::async_write(stream, request, use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
    Download result;
    result.status = parser.get().result_int();
    // Stays 0 when the reply has no Content-Length, as with a chunked body.
    if (parser.content_length()) result.content_length = *parser.content_length();
    std::vector<char> piece(64 * 1024);
    beast::error_code ec;
    // Each pass offers the whole piece again, and need_buffer only says that it is full. A body of
    // 100000 bytes counts 65536 first; the second pass leaves 31072 of the piece unused and adds
    // 34464. Another error ends the loop without a throw, leaving `received` at the count so far.
    while (!parser.is_done()) {
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (ec == http::error::need_buffer) ec = {};
        if (ec) break;
        result.received += piece.size() - parser.get().body().size;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return result;
}

// Suspends only this coroutine; a blocking sleep would also halt a server running on the same
// loop.
asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(use_awaitable);
}

void run_on_loop(std::function<asio::awaitable<void>()> test) {
    auto& loop = domira::loop();
    // A stopped loop returns from run() at once until restarted, and each finished test leaves it
    // stopped.
    loop.restart();
    std::exception_ptr failure;
    bool done = false;
    // Capturing locals by reference works because run() below blocks in this frame. `test` also
    // stays alive here, which a coroutine lambda needs for its captures.
    asio::co_spawn(loop, test(), [&](std::exception_ptr e) {
        failure = e;
        done = true;
        // Other work, such as a server still accepting, could keep run() from returning by itself.
        loop.stop();
    });
    loop.run();
    if (!done) throw std::runtime_error("the loop stopped before the test ended");
    if (failure) std::rethrow_exception(failure);
}

}  // namespace loopback
