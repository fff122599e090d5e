#pragma once
// The kit's HTTP application without its transport: the static mount, "/resource", the page
// service with its session cookie, cross-origin handling and compression. The transport
// (server.cpp) turns wire requests into Request and writes the Response back.
#include "domira/server/files.hpp"
#include "domira/server/gzip.hpp"
#include "domira/server/page_release.hpp"
#include "domira/server/public_address.hpp"
#include "domira/server/request.hpp"
#include "domira/server/session_table.hpp"
#include "domira/server/signer.hpp"
#include "domira/config.hpp"
#include "domira/identity.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace domira {

// A body sent in pieces, without being joined: constant runs with `joint` between each two
// of them (a page's markup with its page id).
struct SplicedBody {
    std::shared_ptr<const std::vector<std::string>> runs;
    std::string joint;

    // Calls `f` with each piece in order: a run, the joint, the next run, ...
    template <class F>
    void for_each_piece(F f) const {
        for (std::size_t i = 0; i < runs->size(); ++i) {
            if (i > 0) f(std::string_view(joint));
            f(std::string_view((*runs)[i]));
        }
    }
    std::size_t size() const;
    std::string text() const;
};

// A body sent from an open file, piece by piece as the connection takes it, so that a large
// file costs a bounded buffer and leaves the loop free between its pieces.
struct FileBody {
    std::shared_ptr<const FileDescriptor> fd;
    std::uint64_t size = 0;
};

struct Response {
    unsigned status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;  // empty when `spliced` or `file` holds the body
    std::optional<SplicedBody> spliced;
    std::optional<FileBody> file;
    std::vector<std::pair<std::string, std::string>> headers;

    std::uint64_t body_size() const { return spliced ? spliced->size() : file ? file->size : body.size(); }
};

// What the application needs to know of where it runs.
struct AppSettings {
    std::string host;
    unsigned short port = 0;                   // the port written into the client script
    // Behind a proxy: the address browsers use, which gives the socket URL and the accepted
    // Host, and the worker number, which gives the socket's path (see public_address.hpp).
    std::optional<PublicAddress> public_address;
    std::optional<unsigned> worker;
    std::vector<std::string> allowed_origins;  // admitted cross-origin requests and sockets
    std::filesystem::path static_directory;
    std::string static_route = "/static";
    std::string secret_key;
    bool debug = true;
    std::size_t gzip_minimum_size = 500;
    // Files up to this size are read whole and may be compressed; larger ones are sent from
    // the file in pieces, uncompressed.
    std::size_t inline_file_limit = 256 * 1024;
    // "/resource" serves only files beneath these folders; empty: the whole file system.
    std::vector<std::filesystem::path> resource_folders;
    // Pages not yet connected to their socket: see UnclaimedPages.
    std::size_t unclaimed_page_limit = config::UNCLAIMED_PAGE_LIMIT;
    std::chrono::steady_clock::duration unclaimed_page_wait = std::chrono::seconds(config::UNCLAIMED_PAGE_SECONDS);
    // Written into the client script: whether, and for how long, it reconnects.
    std::int64_t reconnect_seconds = config::RECONNECT_SECONDS;
    std::int64_t cookie_max_age = config::COOKIE_MAX_AGE;
    SessionLimits session_limits{config::SESSION_SOCKET_LIMIT, config::SESSION_PAGE_LIMIT,
                                 config::SESSION_CALLBACK_LIMIT};
};

class HttpApp {
public:
    explicit HttpApp(AppSettings settings);

    // Answers one request: cross-origin preflight, static files, resources, then the page
    // service; compresses the answer when the client accepts gzip.
    boost::asio::awaitable<Response> handle(Request& request);

    // Whether a WebSocket upgrade from this Origin header value is admitted.
    bool origin_allowed(std::string_view origin) const;

    // Whether the request's Host names this server ("host:port" as it listens). A page
    // reached under another name (DNS rebinding) would let a foreign site read it.
    bool host_allowed(const Request& request) const;
    // The path at which this server's page sockets open: "/", or "/ws/<worker>/".
    const std::string& socket_path() const { return socket_path_; }

    // Whether the request carries more than one Host header (answered with 400: which one a
    // proxy or cache in front read is anyone's guess).
    static bool duplicate_host(const Request& request);

    // The session id that the request's cookie carries when its signature verifies and it
    // is younger than cookie_max_age.
    std::optional<std::string> session_of(const Request& request) const;
    // What a session cookie says: its signature verifies and it is fresh (a session id), it
    // verifies but is too old or carries no time of issue (nothing: no session), or it does
    // not verify.
    struct CookieSession {
        bool verified = false;
        std::optional<std::string> id;
    };
    CookieSession read_cookie(std::string_view cookie) const;
    // The signed cookie value of `session_id` issued at `issued` (seconds since the epoch).
    std::string cookie_value(std::string_view session_id, std::int64_t issued) const;

    // What each session holds; shared with the WebSocket endpoint.
    const std::shared_ptr<SessionTable>& sessions() const { return sessions_; }
    // Releases the pages that have waited too long for their socket and forgets the sessions
    // that hold nothing (the server's timer, once a second while any page waits).
    void sweep();
    // Whether a served page still waits for its socket, or any session is held.
    bool waiting() const { return unclaimed_.size() > 0 || sessions_->size() > 0; }

    const AppSettings& settings() const { return settings_; }
    const Signer& cookie_signer() const { return cookie_signer_; }

    // The page service: session cookie, then the first matching route's page.
    boost::asio::awaitable<Response> get(Request& request);

private:
    // `served`, when given, receives the identity number of the page served.
    boost::asio::awaitable<Response> _handle_path(Request& request, Identity* served = nullptr);
    Response resource(const Request& request);
    // A file's answer, typed by its name; nothing opened is "Not Found".
    Response file_response(const std::filesystem::path& name, std::optional<OpenFile> file) const;
    // The answer to a request under another Host: a loopback name ("localhost") for a
    // loopback server is sent to the server's own address, anything else refused (421).
    Response misdirected(const Request& request) const;
    // Whether a Host header value names `own` (lower case), letters in any case.
    static bool same_host(std::string_view host, const std::string& own);
    // The socket URL of the client script: from the public address, else HOST:PORT.
    std::string socket_url() const;
    // Pages reached over https only get a cookie that the browser sends over https only.
    bool https_only_cookie() const {
        return settings_.public_address && settings_.public_address->scheme == "https";
    }
    Response preflight(const Request& request, std::string_view origin) const;
    void add_cors_headers(const Request& request, Response& response) const;
    void compress(const Request& request, Response& response) const;

    // A page's markup with the client script in place of "%dispatcher-js%", split around the
    // page id: runs[0] id runs[1] ... id runs[n]. The runs are the same for every page of
    // one markup; their compressed form is made when a client first asks for gzip.
    struct MarkupRuns {
        std::vector<std::string> runs;
        std::vector<DeflatedRun> deflated;
    };
    std::optional<std::vector<std::string>> split_markup(std::string_view html);
    // The runs of a markup, kept for the next pages; nothing when the markup has no script
    // placeholder.
    std::shared_ptr<MarkupRuns> markup_runs(const std::string& html);
    // The page's markup as one gzip member: the compressed runs with the page id stored
    // between them.
    static std::string page_gzip(MarkupRuns& markup, std::string_view page_id);

    AppSettings settings_;
    std::string own_host_;  // "host:port", as a browser writes it in Host (lower case)
    std::string page_host_;  // the Host that pages are served under: the public one, else own_host_
    std::string socket_path_;
    bool loopback_ = false;  // the server listens on a loopback address
    Signer cookie_signer_;
    // The client script with host and port filled in; only the page id changes per page.
    std::string client_script_;
    // That script dedented and indented for the placeholder's column, by column.
    std::map<std::size_t, std::string> indented_scripts_;
    // By page markup, its runs. Applications may put per-request text into a page's markup,
    // so at most max_markups are kept.
    static constexpr std::size_t max_markups = 16;
    std::map<std::string, std::shared_ptr<MarkupRuns>, std::less<>> markups_;
    StaticDirectory static_files_;
    ResourceFiles resource_files_;
    UnclaimedPages unclaimed_;
    std::shared_ptr<SessionTable> sessions_;
};

// Which session requested each page that the page service has served and that is still
// waiting for, or bound to, its socket; the endpoint binds a page only for its own session.
IdentityMap<std::string>& page_sessions();

// The part of a raw (still encoded) path below `route` ("/static"): the path's leading
// segments, each decoded, must be those of the route, followed by "/". Nothing otherwise.
std::optional<std::string_view> raw_below_route(std::string_view raw_path, std::string_view route);

// Percent-decodes a URL path; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace domira
