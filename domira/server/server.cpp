// The transport: Beast HTTP sessions and WebSocket connections on the kit's loop. All Beast
// I/O of the kit stays in this file.
#include "domira/server/server.hpp"

#include "domira/server/event_service.hpp"
#include "domira/server/heap_pages.hpp"
#include "domira/server/page_release.hpp"
#include "domira/server/http_app.hpp"
#include "domira/server/request_log.hpp"
#include "domira/server/session_table.hpp"
#include "domira/server/socket_end.hpp"
#include "domira/server/stalled_connections.hpp"
#include "domira/async_utils/later.hpp"
#include "domira/config.hpp"
#include "domira/errors.hpp"
#include "domira/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <functional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <deque>
#include <optional>
#include <iostream>

namespace domira {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {
class WebSocketConnection;
}

struct Server::Impl {
    asio::io_context& loop;
    tcp::acceptor acceptor;
    HttpApp app;
    std::size_t max_message_size;
    std::chrono::steady_clock::duration unbound_socket_wait;
    // Bytes of unfinished WebSocket messages, over all connections, and their bound.
    std::size_t partial_bytes = 0;
    std::size_t max_partial_total;
    // The open WebSocket connections, to close them when the server stops.
    std::unordered_map<Identity, std::weak_ptr<WebSocketConnection>> sockets;
    HeapGrowth heap;
    // A request that takes longer than this to arrive, or a response to leave, ends its
    // connection.
    StalledConnections stalls{loop, std::chrono::seconds(60)};
    // The endpoint's settings and the pages that wait for their browser to reconnect.
    std::shared_ptr<EndpointState> endpoint = std::make_shared<EndpointState>();
    std::size_t outbox_limit;
    std::chrono::steady_clock::duration write_timeout;
    // Releases waiting pages on time: once a second while any page waits for its socket.
    std::optional<asio::steady_timer> sweep_timer{std::in_place, loop};
    bool sweeping = false;
    bool stopped = false;

    Impl(asio::io_context& l, tcp::acceptor a, AppSettings settings, const ServerOptions& options)
        : loop(l), acceptor(std::move(a)), app(std::move(settings)),
          max_message_size(options.max_message_size.value_or(config::WEBSOCKET_MAX_MESSAGE_SIZE)),
          unbound_socket_wait(options.unbound_socket_wait.value_or(std::chrono::seconds(config::UNBOUND_SOCKET_SECONDS))),
          max_partial_total(options.max_partial_total.value_or(config::WEBSOCKET_PARTIAL_TOTAL)),
          outbox_limit(options.outbox_limit.value_or(config::OUTBOX_LIMIT)),
          write_timeout(options.write_timeout.value_or(std::chrono::seconds(config::WRITE_TIMEOUT_SECONDS))) {
        endpoint->reconnect_wait = options.reconnect_wait.value_or(std::chrono::seconds(config::RECONNECT_SECONDS));
        endpoint->replay_limit = options.replay_limit.value_or(config::REPLAY_LIMIT);
        endpoint->frame_record_limit = options.frame_record_limit.value_or(config::FRAME_RECORD_LIMIT);
        endpoint->sessions = app.sessions();
        endpoint->wake_sweep = [this] { wake_sweep(); };
    }

    // The timer ticks from now on, until no page waits.
    void wake_sweep() {
        if (sweeping || !sweep_timer) return;
        sweeping = true;
        arm_sweep();
    }

    void arm_sweep() {
        sweep_timer->expires_after(std::chrono::seconds(1));
        // A wait cancelled by the timer's end (the server stops) must not touch this object.
        sweep_timer->async_wait([this](beast::error_code ec) {
            if (ec) return;
            endpoint->detached.release_expired();
            app.sweep();
            if (endpoint->detached.empty() && !app.waiting()) {
                sweeping = false;
                return;
            }
            arm_sweep();
        });
    }
};

namespace {

Request to_request(const http::request<http::string_body>& wire) {
    Request request;
    request.method = std::string(wire.method_string());
    request.target = std::string(wire.target());
    std::string_view raw_path = request.target;
    raw_path = raw_path.substr(0, raw_path.find('?'));
    request.path = percent_decode(raw_path).value_or(std::string(raw_path));
    if (request.path.empty() || request.path.front() != '/') request.path.insert(0, "/");
    for (const auto& field : wire) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    return request;
}

// Writes the status line and headers of `response` into `head`, reusing its memory.
void write_head(std::string& head, const Response& response, unsigned version, bool keep_alive) {
    const auto status = static_cast<http::status>(response.status);
    head.assign(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, response.status);
    head.append(digits, end).append(" ").append(http::obsolete_reason(status));
    head.append("\r\nServer: domira\r\nContent-Type: ").append(response.content_type);
    for (const auto& [name, value] : response.headers) head.append("\r\n").append(name).append(": ").append(value);
    if (version == 10 && keep_alive) head.append("\r\nConnection: keep-alive");
    if (version != 10 && !keep_alive) head.append("\r\nConnection: close");
    auto [length_end, length_error] = std::to_chars(digits, digits + sizeof digits, response.body_size());
    head.append("\r\nContent-Length: ").append(digits, length_end).append("\r\n\r\n");
}

// The buffers of the response's body, in order; a spliced body is sent without being joined.
void add_body_buffers(std::vector<asio::const_buffer>& out, const Response& response) {
    if (!response.spliced) {
        out.push_back(asio::buffer(response.body));
        return;
    }
    response.spliced->for_each_piece([&](std::string_view piece) { out.push_back(asio::buffer(piece)); });
}

// The bytes of unfinished messages that one connection holds, counted into the server's total.
struct PartialBytes {
    std::size_t& total;
    std::size_t held = 0;
    void hold(std::size_t bytes) {
        total = total - held + bytes;
        held = bytes;
    }
    ~PartialBytes() { total -= held; }
};

// Sends a file body piece by piece through one buffer: the memory of a response stays
// bounded whatever the file's size, and the loop serves others between the pieces. A file
// that shrank meanwhile cannot fill its announced length: the connection ends.
awaitable<beast::error_code> send_file(tcp::socket& socket, const FileBody& file, StalledConnections::Watch& watch) {
    constexpr std::size_t piece_size = 256 * 1024;
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, file.size)));
    beast::error_code ec;
    for (std::uint64_t sent = 0; sent < file.size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file.size - sent));
        ssize_t got = ::pread(file.fd->get(), piece.data(), want, static_cast<off_t>(sent));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) co_return beast::error_code(got < 0 ? errno : EIO, beast::system_category());
        watch.started();  // each piece has the whole limit to leave
        co_await asio::async_write(socket, asio::buffer(piece.data(), static_cast<std::size_t>(got)),
                                   asio::redirect_error(use_awaitable, ec));
        watch.done();
        if (ec) co_return ec;
        sent += static_cast<std::uint64_t>(got);
    }
    co_return ec;
}

// One WebSocket connection: the endpoint's socket. Frames wait in an outbox so that sends
// by different steps never overlap on the stream; the outbox is bounded, and a browser that
// lets it fill, or a write that makes no progress, ends the socket (its page then waits for
// a reconnect).
class WebSocketConnection final : public EndpointSocket,
                                  public std::enable_shared_from_this<WebSocketConnection> {
public:
    WebSocketConnection(tcp::socket socket, std::optional<std::string> session, std::string peer,
                        const Server::Impl& server)
        : EndpointSocket(std::move(session), server.endpoint), ws_(std::move(socket)), peer_(std::move(peer)),
          outbox_limit_(server.outbox_limit), write_timeout_(server.write_timeout) {}

    asio::awaitable<void> send_text(std::string text) override {
        start_send(std::make_shared<const std::string>(std::move(text)));
        co_return;
    }

    // The write starts at once, with no task of its own: a frame goes out within the
    // step that flushed it.
    bool start_send(const std::shared_ptr<const std::string>& frame) override {
        if (ended_) return true;  // the socket is ending: its page keeps the frame for a reconnect
        if (writing_ && queued_bytes_ + frame->size() > outbox_limit_) {
            log(LogLevel::info, "Socket " + std::to_string(identity()) + " " + describe() +
                                    " closed: its browser does not read (" + std::to_string(queued_bytes_) +
                                    " bytes waiting)");
            end();
            return true;
        }
        queued_bytes_ += frame->size();
        outbox_.push_back(frame);
        if (!writing_) write_next();
        return true;
    }

    void end() override {
        if (ended_) return;
        ended_ = true;
        outbox_.clear();
        queued_bytes_ = 0;
        end_socket(beast::get_lowest_layer(ws_));
    }

    std::string describe() const override { return "<WebSocket " + peer_ + ">"; }

    websocket::stream<tcp::socket>& ws() { return ws_; }
    // The watch that times this socket's writes, while its connection is served.
    void watch_writes(StalledConnections::Watch* watch) { write_watch_ = watch; }

private:
    void write_next() {
        if (outbox_.empty() || ended_) {
            writing_ = false;
            in_flight_.reset();
            if (write_watch_ != nullptr) write_watch_->done();
            return;
        }
        writing_ = true;
        in_flight_ = std::move(outbox_.front());
        outbox_.pop_front();
        queued_bytes_ -= in_flight_->size();
        if (write_watch_ != nullptr) write_watch_->started(write_timeout_);
        ws_.text(true);
        ws_.async_write(asio::buffer(*in_flight_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                // A browser gone or too slow: one line, no traceback; the read side ends the page's binding.
                if (!self->ended_)
                    log(LogLevel::info, "Socket " + std::to_string(self->identity()) + " " + self->describe() +
                                            ": write failed: " + ec.message());
                self->writing_ = false;
                self->end();
                if (self->write_watch_ != nullptr) self->write_watch_->done();
                return;
            }
            self->write_next();
        });
    }

    websocket::stream<tcp::socket> ws_;
    std::string peer_;
    std::size_t outbox_limit_;
    std::chrono::steady_clock::duration write_timeout_;
    std::deque<std::shared_ptr<const std::string>> outbox_;
    std::size_t queued_bytes_ = 0;  // in the outbox, behind the frame being written
    std::shared_ptr<const std::string> in_flight_;  // the frame being written
    StalledConnections::Watch* write_watch_ = nullptr;
    bool writing_ = false;
    bool ended_ = false;
};

awaitable<void> serve_websocket(std::shared_ptr<Server::Impl> server,
                                std::shared_ptr<WebSocketConnection> connection,
                                std::unique_ptr<http::request<http::string_body>> upgrade) {
    auto& ws = connection->ws();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "domira"); }));
    ws.read_message_max(server->max_message_size);
    // The session's count of sockets, taken at the upgrade, is given back when this ends.
    struct Counted {
        SessionTable& sessions;
        std::string session;
        ~Counted() { sessions.remove_socket(session); }
    } counted{*server->app.sessions(), connection->session_id().value_or("")};
    beast::error_code ec;
    co_await ws.async_accept(*upgrade, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    upgrade.reset();
    EventService::on_connect(*connection);
    // A socket that has bound no page by then is closed: it can do nothing but wait. The
    // server's one ticking watch times it (a timer of its own, cancelled at the socket's end,
    // would leave a stray completion behind on Boost 1.81's io_uring).
    std::optional<StalledConnections::Watch> unbound(std::in_place, server->stalls, beast::get_lowest_layer(ws));
    unbound->started(server->unbound_socket_wait);

    server->sockets.emplace(connection->identity(), connection);
    StalledConnections::Watch writes(server->stalls, beast::get_lowest_layer(ws));
    connection->watch_writes(&writes);
    struct Leave {
        Server::Impl& server;
        WebSocketConnection& connection;
        ~Leave() {
            connection.watch_writes(nullptr);
            server.sockets.erase(connection.identity());
        }
    } leave{*server, *connection};

    int close_code = 1006;
    // The connection dropped without the browser leaving its page (no close frame, or one
    // from something between them): the page may wait for a reconnect.
    bool may_return = true;
    beast::flat_buffer buffer;
    PartialBytes partial{server->partial_bytes};
    for (;;) {
        // A message is read frame piece by frame piece, as async_read would, so that what the
        // connections hold of unfinished messages is counted against a total for the server.
        co_await ws.async_read_some(buffer, ws.read_size_hint(buffer), asio::redirect_error(use_awaitable, ec));
        if (ec) {
            if (ec == websocket::error::closed) {
                close_code = ws.reason().code;
                may_return = close_code != 1000 && close_code != 1001;  // 1001: the page went away
            } else if (ec == websocket::error::message_too_big) {
                close_code = 1009;
                may_return = false;
            }
            break;
        }
        partial.hold(buffer.size());
        std::optional<websocket::close_reason> refuse;
        if (!ws.is_message_done()) {
            if (server->partial_bytes <= server->max_partial_total) continue;
            refuse.emplace(websocket::close_code::try_again_later);
        } else if (!ws.got_text()) {
            refuse.emplace(websocket::close_code::unknown_data);  // the protocol speaks JSON text only
        } else {
            // The message is read where it lies; nothing taken from it keeps a view of it.
            const std::string_view message(static_cast<const char*>(buffer.data().data()), buffer.size());
            try {
                if (EventService::on_receive(connection, message) == EventService::Receipt::page_gone)
                    refuse.emplace(static_cast<websocket::close_code>(EventService::page_gone_code), "page gone");
            } catch (const std::exception& e) {
                // A frame that is not a JSON array ends the connection.
                log(LogLevel::error, std::string("Closing socket ") + connection->describe() + ": " + printable(e.what()));
                refuse.emplace(websocket::close_code::bad_payload);
            }
        }
        buffer.consume(buffer.size());
        partial.hold(0);
        if (unbound && dispatcher().socket_id_to_page.contains(connection->identity())) unbound.reset();
        if (buffer.capacity() > 16384) buffer.shrink_to_fit();
        if (refuse) {
            close_code = refuse->code;
            EventService::on_disconnect(*connection, close_code);
            co_await ws.async_close(*refuse, asio::redirect_error(use_awaitable, ec));
            co_return;
        }
    }
    EventService::on_disconnect(*connection, close_code, may_return);
}

awaitable<void> serve_http(std::shared_ptr<Server::Impl> server, tcp::socket socket) {
    StalledConnections::Watch watch(server->stalls, socket);
    beast::flat_buffer buffer;
    std::string peer;
    {
        beast::error_code ec;
        auto remote = socket.remote_endpoint(ec);
        if (!ec) peer = remote.address().to_string() + ":" + std::to_string(remote.port());
    }
    std::string head;  // the response's status line and headers, reused for each response
    std::vector<asio::const_buffer> reply;  // head and body pieces, reused for each response
    std::optional<http::request_parser<http::string_body>> parser;
    for (;;) {
        parser.emplace();
        parser->body_limit(1024 * 1024);
        beast::error_code ec;
        watch.started();
        co_await http::async_read(socket, buffer, *parser, asio::redirect_error(use_awaitable, ec));
        watch.done();
        if (ec) {
            // Closed by the client, or stalled (closed by the watch): nothing to answer.
            if (ec != http::error::end_of_stream && ec != asio::error::operation_aborted &&
                ec != asio::error::connection_reset && ec != asio::error::eof) {
                const auto status = ec == http::error::body_limit ? http::status::payload_too_large
                                     : ec == http::error::header_limit
                                         ? http::status::request_header_fields_too_large
                                         : http::status::bad_request;
                http::response<http::string_body> bad{status, 11};
                bad.set(http::field::content_type, "text/plain; charset=utf-8");
                bad.body() = std::string(http::obsolete_reason(status));
                bad.keep_alive(false);
                bad.prepare_payload();
                watch.started();
                co_await http::async_write(socket, bad, asio::redirect_error(use_awaitable, ec));
            }
            break;
        }
        if (websocket::is_upgrade(parser->get())) {
            auto wire = std::make_unique<http::request<http::string_body>>(parser->release());
            parser.reset();
            std::string_view origin = (*wire)[http::field::origin];
            std::string_view target = wire->target();
            Request request = to_request(*wire);
            auto session = server->app.session_of(request);
            // A socket belongs to the session whose page opens it: without a valid session
            // cookie there is no page it could bind.
            std::optional<std::pair<http::status, std::string_view>> refusal;
            if (HttpApp::duplicate_host(request))
                refusal.emplace(http::status::bad_request, "Bad Request");
            else if (target.substr(0, target.find('?')) != server->app.socket_path())
                refusal.emplace(http::status::not_found, "Not Found");
            else if (!server->app.host_allowed(request))
                refusal.emplace(http::status::misdirected_request, "Misdirected Request");
            else if (!server->app.origin_allowed(origin))
                refusal.emplace(http::status::forbidden, "Origin not allowed");
            else if (!session)
                refusal.emplace(http::status::forbidden, "Bad Session");
            else if (!server->app.sessions()->add_socket(*session))
                refusal.emplace(http::status::too_many_requests, "Too Many Sockets");
            if (refusal) {
                http::response<http::string_body> refused{refusal->first, wire->version()};
                refused.set(http::field::content_type, "text/plain; charset=utf-8");
                refused.body() = refusal->second;
                refused.keep_alive(false);
                refused.prepare_payload();
                beast::error_code ignored;
                watch.started();
                co_await http::async_write(socket, refused,
                                           asio::redirect_error(use_awaitable, ignored));
                break;
            }
            watch.let_go();  // the WebSocket stream keeps its own time
            auto connection = std::make_shared<WebSocketConnection>(std::move(socket), std::move(session), peer, *server);
            // The connection goes on in a task of its own so this frame, with the HTTP
            // parser and buffers, ends now.
            asio::co_spawn(server->loop.get_executor(),
                           serve_websocket(server, connection, std::move(wire)), asio::detached);
            co_return;
        }

        const auto& wire = parser->get();
        Request request = to_request(wire);
        bool keep_alive = wire.keep_alive();
        unsigned version = wire.version();
        bool head_only = wire.method() == http::verb::head;
        parser.reset();
        Response response;
        try {
            response = co_await server->app.handle(request);
        } catch (const std::exception& e) {
            log(LogLevel::error, std::string("Request ") + request.path + " failed: " + e.what());
            response = Response{};
            response.status = 500;
            response.body = "Internal Server Error";
            if (server->app.settings().debug) response.body += std::string("\n\n") + e.what();
        }
        server->heap.advise();  // the request may have built a page
        server->wake_sweep();   // which waits for its socket from now on
        // Status line, headers and body leave in one write.
        write_head(head, response, version, keep_alive);
        reply.assign({asio::buffer(head)});
        if (!head_only) add_body_buffers(reply, response);
        watch.started();
        co_await asio::async_write(socket, reply, asio::redirect_error(use_awaitable, ec));
        watch.done();
        if (!ec && response.file && !head_only) ec = co_await send_file(socket, *response.file, watch);
        if (ec || !keep_alive) break;
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<void> accept_loop(std::shared_ptr<Server::Impl> server) {
    for (;;) {
        tcp::socket socket(server->loop);
        beast::error_code ec;
        co_await server->acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
        if (server->stopped) break;
        if (ec) {
            // Out of file descriptors, say: a moment's pause instead of spinning on the error.
            asio::steady_timer pause(server->loop, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        asio::co_spawn(server->loop.get_executor(),
                       serve_http(server, std::move(socket)), asio::detached);
    }
    // Closed here, once no accept is under way on it (see socket_end.hpp).
    beast::error_code ignored;
    server->acceptor.close(ignored);
}

// Listens on `endpoint`. A port still held for a moment by a server that has just ended (its
// sockets are torn down after the process) is tried again for `busy_wait`; then, or for any
// other failure, the error names the address and the cause.
tcp::acceptor listen_on(asio::io_context& loop, const tcp::endpoint& endpoint,
                        std::chrono::steady_clock::duration busy_wait) {
    const auto give_up = std::chrono::steady_clock::now() + busy_wait;
    for (;;) {
        beast::error_code ec;
        tcp::acceptor acceptor(loop);
        if (!acceptor.open(endpoint.protocol(), ec) && !acceptor.set_option(tcp::acceptor::reuse_address(true), ec) &&
            !acceptor.bind(endpoint, ec) && !acceptor.listen(asio::socket_base::max_listen_connections, ec))
            return acceptor;
        if (ec == asio::error::address_in_use && endpoint.port() != 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::ostringstream address;
        address << endpoint;
        throw Error("cannot listen on " + address.str() + ": " + ec.message() +
                    (ec == asio::error::address_in_use ? " (another server is running there; stop it or choose another port)"
                                                       : ""));
    }
}

}  // namespace

Server::Server(asio::io_context& loop, const ServerOptions& options) {
    std::string host = options.host.empty() ? config::listen_host() : options.host;
    unsigned short requested = options.port ? *options.port : config::listen_port();
    beast::error_code bad_host;
    auto address = asio::ip::make_address(host, bad_host);
    if (bad_host) throw Error("cannot listen on " + host + ": not an IP address");
    tcp::acceptor acceptor = listen_on(loop, tcp::endpoint(address, requested),
                                       options.busy_port_wait.value_or(std::chrono::seconds(config::BUSY_PORT_SECONDS)));
    unsigned short bound = acceptor.local_endpoint().port();

    AppSettings settings;
    settings.host = host;
    settings.port = bound;
    settings.static_directory = std::string(config::STATIC_DIRECTORY);
    settings.static_route = std::string(config::STATIC_ROUTE);
    settings.secret_key = config::SECRET_KEY();
    settings.debug = config::DEBUG;
    settings.resource_folders = options.resource_folders;
    if (options.unclaimed_page_limit) settings.unclaimed_page_limit = *options.unclaimed_page_limit;
    if (options.unclaimed_page_wait) settings.unclaimed_page_wait = *options.unclaimed_page_wait;
    settings.reconnect_seconds = std::chrono::ceil<std::chrono::seconds>(
        options.reconnect_wait.value_or(std::chrono::seconds(config::RECONNECT_SECONDS))).count();
    if (options.cookie_max_age) settings.cookie_max_age = *options.cookie_max_age;
    settings.session_limits = {options.session_socket_limit.value_or(config::SESSION_SOCKET_LIMIT),
                               options.session_page_limit.value_or(config::SESSION_PAGE_LIMIT),
                               options.session_callback_limit.value_or(config::SESSION_CALLBACK_LIMIT)};
    if (std::string url = options.public_url.value_or(config::PUBLIC_URL()); !url.empty())
        settings.public_address = PublicAddress::parse(url);
    if (options.worker) settings.worker = *options.worker;
    else if (std::string worker = config::WORKER(); !worker.empty()) settings.worker = parse_worker(worker);
    if (options.allowed_origins) settings.allowed_origins = *options.allowed_origins;
    else if (settings.public_address) settings.allowed_origins = {settings.public_address->origin()};
    else if (host == config::HOST && bound == config::PORT) settings.allowed_origins.assign(config::ALLOWED_ORIGINS.begin(), config::ALLOWED_ORIGINS.end());
    else settings.allowed_origins = {"http://" + host + ":" + std::to_string(bound)};
    impl_ = std::make_shared<Impl>(loop, std::move(acceptor), std::move(settings), options);
    asio::co_spawn(loop, accept_loop(impl_), asio::detached);
}

Server::~Server() { stop(); }

unsigned short Server::port() const { return impl_->app.settings().port; }

std::string Server::origin() const {
    return "http://" + impl_->app.settings().host + ":" + std::to_string(port());
}

std::string Server::page_origin() const {
    const auto& public_address = impl_->app.settings().public_address;
    return public_address ? public_address->origin() : origin();
}

std::optional<unsigned> Server::worker() const { return impl_->app.settings().worker; }

void Server::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    end_socket(impl_->acceptor);  // the accept loop closes it when its accept has returned
    impl_->stalls.stop();
    impl_->sweep_timer.reset();
}

void Server::shutdown() {
    stop();
    impl_->stalls.close_all();
    for (auto& [id, weak] : impl_->sockets) {
        if (auto connection = weak.lock()) end_socket(beast::get_lowest_layer(connection->ws()));
    }
}

bool Server::idle() const { return impl_->sockets.empty() && !impl_->stalls.any(); }

int run() { return run(ServerOptions{}); }

int run(const ServerOptions& options) {
    auto& loop = domira::loop();
    std::optional<Server> server;
    try {
        server.emplace(loop, options);
    } catch (const std::exception& e) {
        log(LogLevel::error, e.what());
        return 1;
    }
    std::cout << "domira: serving on " << server->origin() << "/" << std::endl;
    if (const auto worker = server->worker(); server->page_origin() != server->origin() || worker) {
        std::cout << "domira: pages at " << server->page_origin() << "/"
                  << (worker ? ", sockets at " + socket_path(worker) : std::string()) << std::endl;
    }

    // SIGINT and SIGTERM stop the server: connections closed, their pages released, then the
    // loop ends (after a second at most, whatever else is still scheduled on it).
    asio::signal_set signals(loop, SIGINT, SIGTERM);
    asio::steady_timer grace(loop);
    std::function<void()> wait_for_connections;
    std::chrono::steady_clock::time_point deadline;
    wait_for_connections = [&] {
        if (server->idle() || std::chrono::steady_clock::now() >= deadline) {
            loop.stop();
            return;
        }
        grace.expires_after(std::chrono::milliseconds(10));
        grace.async_wait([&](beast::error_code ec) {
            if (!ec) wait_for_connections();
        });
    };
    signals.async_wait([&](beast::error_code ec, int signal) {
        if (ec) return;
        log(LogLevel::info, std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        server->shutdown();
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        wait_for_connections();
    });
    loop.run();
    release_all_pages();
    server->stop();
    flush_request_log();
    std::cout << std::flush;
    return 0;
}

}  // namespace domira
