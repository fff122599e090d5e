/*
 * Answers the server's HTTP requests with static files, files by absolute path, and pages built
 * per request whose client script carries the page's id. `handle` first settles host and preflight
 * questions, then picks a branch by path and method, and last adds CORS headers and compression to
 * whatever came back. Page requests go through `get`, which settles the session cookie and the
 * session's page limit, and then `_handle_path`, which runs the first matching route. The finished
 * page is entered in `page_sessions` and the unclaimed pages before its answer leaves. Markup seen
 * before is kept as ready-made runs, so a repeated page costs little more than inserting its id.
 */
#include "domira/server/http_app.hpp"

#include "domira/server/dispatcher_js.hpp"
#include "domira/server/gzip.hpp"
#include "domira/server/request_log.hpp"
#include "domira/server/routes.hpp"
#include "domira/config.hpp"
#include "domira/errors.hpp"
#include "domira/dom.hpp"
#include "domira/log.hpp"
#include "domira/utils.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace domira {
namespace {

// The extension is compared in lower case, so "A.PNG" is "image/png". An unlisted or absent
// extension gives "application/octet-stream". The views point at string literals and stay valid
// after the call.
std::string_view mime_type(const std::filesystem::path& file) {
    static const std::map<std::string, std::string_view, std::less<>> types = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},         {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
        {".svg", "image/svg+xml"},             {".ico", "image/x-icon"},
        {".webp", "image/webp"},               {".woff", "font/woff"},
        {".woff2", "font/woff2"},              {".pdf", "application/pdf"},
        {".wasm", "application/wasm"},         {".xml", "application/xml"},
    };
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = types.find(ext);
    return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

Response text_response(unsigned status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response not_found() { return text_response(404, "Not Found"); }

// A method the path does not take; `allowed` lists the ones it does.
Response method_not_allowed(std::string allowed) {
    Response r = text_response(405, "Method Not Allowed");
    r.headers.emplace_back("Allow", std::move(allowed));
    return r;
}

// Looks only at the parameters between "gzip" and the next comma. For "br, gzip; q=0.5" they
// become ";q=0.5" once blanks are removed; the search for something other than '0' and '.' starts
// behind ";q=0" and finds the '5', so gzip is accepted. ";q=0" and ";q=0.00" leave nothing to find
// and refuse it. Without the header the answer stays uncompressed.
bool accepts_gzip(const Request& request) {
    auto accept = request.header("accept-encoding");
    if (!accept) return false;
    std::string lower(*accept);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto at = lower.find("gzip");
    if (at == std::string::npos) return false;
    // "gzip;q=0" refuses it.
    auto end = lower.find(',', at);
    std::string params = lower.substr(at + 4, end == std::string::npos ? std::string::npos
                                                                        : end - at - 4);
    params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
    return !(params.starts_with(";q=0") && params.find_first_not_of("0.", 4) == std::string::npos);
}

}  // namespace

// Maps a page's identity to the id of the session that requested it. `_handle_path` fills it for
// each page it serves.
IdentityMap<std::string>& page_sessions() {
    static IdentityMap<std::string> table;
    return table;
}

// Nothing when a '%' lacks two hexadecimal digits: "%4" and "%zz" fail, "%41" gives "A". A '+'
// stays a plus sign. The result can hold any byte, '/' and NUL included, so a caller that splits
// on '/' must split before decoding.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        // The digits were checked above, so `stoi` cannot throw here.
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        // Together with the loop's own step this passes all three characters of the escape, so a
        // decoded '%' is not decoded a second time.
        i += 2;
    }
    return out;
}

namespace {

std::string lower_case(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "host:port" as it stands in a Host header: an IPv6 address in brackets.
std::string host_header_form(const std::string& host, unsigned short port) {
    // Host "::1" with port 8080 gives "[::1]:8080"; without the brackets the port could not be
    // told from the address. The result is in lower case because `same_host` lowers only the other
    // side.
    std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return lower_case(name) + ":" + std::to_string(port);
}

// Whether the host name of a Host header value (port left out) names the loopback
// interface: "localhost", a name under ".localhost", 127.x.x.x or [::1].
bool loopback_name(std::string_view host) {
    std::string_view name = host;
    if (name.starts_with('[')) {
        // Keeps the brackets and drops the port: "[::1]:8080" becomes "[::1]". Without a closing
        // bracket, `npos + 1` wraps to 0, and the empty name matches nothing below.
        name = name.substr(0, name.find(']') + 1);
    } else if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    std::string lower = lower_case(name);
    // "localhost." with its final dot is the same name written fully qualified.
    if (lower.ends_with('.')) lower.pop_back();
    if (lower == "localhost" || lower.ends_with(".localhost") || lower == "[::1]") return true;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address_v4(lower, ec);
    return !ec && address.is_loopback();
}

// Only literal addresses, IPv4 or IPv6, can count. A host given as a name does not parse and
// yields false, "localhost" included.
bool loopback_address(const std::string& host) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

}  // namespace

// Returns the part of the raw path below the route, still encoded. Route and path are walked one
// segment at a time, and only the path's segment is decoded for the comparison: route "/static"
// and path "/st%61tic/a%2Fb" give "a%2Fb". The path "/static" alone gives nothing, since a '/'
// must follow the route.
std::optional<std::string_view> raw_below_route(std::string_view raw_path, std::string_view route) {
    while (!route.empty()) {
        // One segment of each: "/name" up to the next "/".
        if (!route.starts_with('/') || !raw_path.starts_with('/')) return std::nullopt;
        const auto route_end = route.find('/', 1);
        const auto raw_end = raw_path.find('/', 1);
        auto decoded = percent_decode(raw_path.substr(1, raw_end == std::string_view::npos ? raw_end : raw_end - 1));
        if (!decoded || *decoded != route.substr(1, route_end == std::string_view::npos ? route_end : route_end - 1))
            return std::nullopt;
        // Both views keep their leading '/', which the test at the top of the loop expects. An
        // exhausted view becomes empty: for the route that ends the loop, for the path it fails
        // the next test.
        route = route_end == std::string_view::npos ? std::string_view() : route.substr(route_end);
        raw_path = raw_end == std::string_view::npos ? std::string_view() : raw_path.substr(raw_end);
    }
    if (!raw_path.starts_with('/')) return std::nullopt;
    return raw_path.substr(1);
}

// Members are initialized in the order the class declares them, not the order written here.
// `page_host_` reads `own_host_`, and `client_script_` calls `socket_url()`, which reads
// `settings_`, `own_host_` and `socket_path_`, so these must be declared ahead of their users.
// "%page-id%" stays in the script, to be filled in per page.
HttpApp::HttpApp(AppSettings settings)
    : settings_(std::move(settings)), own_host_(host_header_form(settings_.host, settings_.port)),
      page_host_(settings_.public_address ? settings_.public_address->host_header() : own_host_),
      socket_path_(domira::socket_path(settings_.worker)),
      loopback_(loopback_address(settings_.host)), cookie_signer_(settings_.secret_key),
      client_script_(make_replacements(dispatcher_js, {{"%socket-url%", socket_url()},
                                                       {"%reconnect-seconds%", settings_.reconnect_seconds}})),
      static_files_(settings_.static_directory), resource_files_(settings_.resource_folders),
      unclaimed_(settings_.unclaimed_page_limit, settings_.unclaimed_page_wait),
      sessions_(std::make_shared<SessionTable>(settings_.session_limits)) {}

void HttpApp::sweep() {
    unclaimed_.release_expired();
    sessions_->prune();
}

// The runs of a page's markup around its page id: joined with the page id between each two,
// they equal make_replacements(html, {{"%dispatcher-js%", make_replacements(client_script_,
// {{"%page-id%", page_id}})}}) without redoing the constant work for every page: a page id is
// one word without blanks, so filling it in after dedenting and indenting the script gives
// the same text as before. Nothing when the markup has no script placeholder.
std::optional<std::vector<std::string>> HttpApp::split_markup(std::string_view html) {
    static constexpr std::string_view placeholder = "%dispatcher-js%";
    static constexpr std::string_view id_placeholder = "%page-id%";
    const auto first = html.find(placeholder);
    if (first == std::string_view::npos) return std::nullopt;
    // A placeholder at the very start has no line break before it, and `first - 1` would wrap
    // around and search the whole markup.
    const auto before = first == 0 ? std::string_view::npos : html.find_last_of("\r\n", first - 1);
    const std::size_t line_start = before == std::string_view::npos ? 0 : before + 1;
    std::size_t column = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes (binary 10xxxxxx) are skipped. A
    // two-byte "é" and four blanks before the placeholder make column 5, not 6.
    for (char c : html.substr(line_start, first - line_start))
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
    // The script's text depends only on the column, so one copy per column serves all markups. It
    // is built behind `column` blanks so that its later lines are indented, then those blanks are
    // cut off, because the markup already holds the text before the placeholder.
    auto cached = indented_scripts_.find(column);
    if (cached == indented_scripts_.end())
        cached = indented_scripts_.emplace(column, make_replacements(std::string(column, ' ') + "%v%",
                                                                     {{"%v%", client_script_}})
                                                       .substr(column)).first;
    const std::string_view script = cached->second;

    // There is one run more than there are page ids. Markup "A%dispatcher-js%B" with script
    // "x%page-id%y" gives the runs "Ax" and "yB". The script as indented for the first placeholder
    // is used for later ones too.
    std::vector<std::string> runs(1);
    std::size_t start = 0;
    for (auto at = first; at != std::string_view::npos; at = html.find(placeholder, start)) {
        runs.back().append(html.substr(start, at - start));
        std::size_t from = 0;
        for (auto id_at = script.find(id_placeholder); id_at != std::string_view::npos;
             id_at = script.find(id_placeholder, from)) {
            runs.back().append(script.substr(from, id_at - from));
            runs.emplace_back();
            from = id_at + id_placeholder.size();
        }
        runs.back().append(script.substr(from));
        start = at + placeholder.size();
    }
    runs.back().append(html.substr(start));
    return runs;
}

std::size_t SplicedBody::size() const {
    std::size_t total = 0;
    for_each_piece([&](std::string_view piece) { total += piece.size(); });
    return total;
}

// Sizing the string first means the pieces are copied into a single allocation.
std::string SplicedBody::text() const {
    std::string out;
    out.reserve(size());
    for_each_piece([&](std::string_view piece) { out.append(piece); });
    return out;
}

// The key is the whole markup text, so any difference in it makes a new entry. Markup without a
// script placeholder gives null and is not remembered; `_handle_path` then fills it in the plain
// way.
std::shared_ptr<HttpApp::MarkupRuns> HttpApp::markup_runs(const std::string& html) {
    if (auto known = markups_.find(html); known != markups_.end()) return known->second;
    auto runs = split_markup(html);
    if (!runs) return nullptr;
    auto markup = std::make_shared<MarkupRuns>();
    markup->runs = std::move(*runs);
    // A full table is emptied at once instead of tracking which entries are in use. Answers still
    // holding a cleared entry keep it alive through their shared pointer.
    if (markups_.size() >= max_markups) markups_.clear();
    markups_.emplace(html, markup);
    return markup;
}

// The constant runs of a page's markup are compressed once per markup; each answer stores
// only its page id uncompressed between them, in one gzip member.
std::string HttpApp::page_gzip(MarkupRuns& markup, std::string_view page_id) {
    // Deferred until the first browser that takes gzip asks for this markup. There is at least one
    // run, so an empty list can only mean that nothing was compressed yet.
    if (markup.deflated.empty())
        for (const auto& run : markup.runs) markup.deflated.push_back(deflate_run(run));
    GzipMember member;
    for (std::size_t i = 0; i < markup.deflated.size(); ++i) {
        // The id goes between runs, not before the first or after the last. The order must be that
        // of the text, since the member's checksum is combined piece by piece.
        if (i > 0) member.add_stored(page_id);
        member.add(markup.deflated[i]);
    }
    return member.finish();
}

// `name` only chooses the content type; the bytes come from the file already opened, so the path
// is not looked up again. Files up to `inline_file_limit` are read into the body, where `compress`
// can work on them. Larger ones are handed on as a descriptor and a size and go out uncompressed.
Response HttpApp::file_response(const std::filesystem::path& name, std::optional<OpenFile> file) const {
    if (!file) return not_found();
    Response r;
    r.content_type = std::string(mime_type(name));
    if (file->size <= settings_.inline_file_limit) {
        auto content = read_whole(*file);
        if (!content) return not_found();
        r.body = std::move(*content);
    } else {
        // The descriptor closes when the last holder of this pointer is gone. Only `fd` is moved
        // from, so `size` can still be read.
        r.file = FileBody{std::make_shared<const FileDescriptor>(std::move(file->fd)), file->size};
    }
    return r;
}

std::string HttpApp::socket_url() const {
    const auto& public_address = settings_.public_address;
    return (public_address ? public_address->socket_origin() : "ws://" + own_host_) + socket_path_;
}

// A request without a Host header is refused as well. The port is part of the comparison.
bool HttpApp::host_allowed(const Request& request) const {
    auto host = request.header("host");
    return host && same_host(*host, page_host_);
}

// `own` must already be in lower case, since only `host` is lowered: "LOCALHOST:8000" matches
// "localhost:8000". The length test comes first because `std::equal` reads as many characters of
// `own` as `host` has.
bool HttpApp::same_host(std::string_view host, const std::string& own) {
    return host.size() == own.size() && std::equal(host.begin(), host.end(), own.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

Response HttpApp::misdirected(const Request& request) const {
    auto host = request.header("host");
    // Only a target that begins with '/' can be appended to an origin; the form "*" or a full URL
    // gets the 421.
    if (host && request.target.starts_with('/')) {
        // The page, its cookie and its socket must agree on one origin: the socket's URL
        // names the public address when there is one, else the server's own address.
        std::optional<std::string> origin;
        if (settings_.public_address && (same_host(*host, own_host_) || loopback_name(*host)))
            origin = settings_.public_address->origin();
        else if (!settings_.public_address && loopback_ && loopback_name(*host))
            origin = "http://" + own_host_;
        if (origin) {
            // Status 307 keeps the method and body on the repeated request. The location starts
            // with a configured origin, not with the Host header's text.
            Response r = text_response(307, "Temporary Redirect");
            r.headers.emplace_back("Location", *origin + request.target);
            return r;
        }
    }
    return text_response(421, "Misdirected Request");
}

// Compared byte for byte: a different case, a port or a final '/' makes another origin. An empty
// list allows none.
bool HttpApp::origin_allowed(std::string_view origin) const {
    return std::find(settings_.allowed_origins.begin(), settings_.allowed_origins.end(),
                     origin) != settings_.allowed_origins.end();
}

namespace {

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Id and time are signed as one text, so neither can be changed or exchanged alone. `read_cookie`
// splits at the first dot, so a session id must not contain one.
std::string HttpApp::cookie_value(std::string_view session_id, std::int64_t issued) const {
    return cookie_signer_.sign(std::string(session_id) + "." + std::to_string(issued));
}

// There are three outcomes for `get`. A bad signature leaves `verified` false and the request is
// turned away; a good signature with an unusable time sets `verified` without an id and leads to a
// new session; otherwise the id is set too.
HttpApp::CookieSession HttpApp::read_cookie(std::string_view cookie) const {
    CookieSession read;
    auto value = cookie_signer_.unsign(cookie);
    if (!value) return read;
    read.verified = true;
    // "<session id>.<issued>": a cookie of an earlier version, without its time, counts as old.
    const auto dot = value->find('.');
    if (dot == std::string::npos) return read;
    std::string_view issued_text = std::string_view(*value).substr(dot + 1);
    std::int64_t issued = 0;
    auto [end, ec] = std::from_chars(issued_text.data(), issued_text.data() + issued_text.size(), issued);
    // The number must fill the whole rest of the text: "12x" parses as 12 but stops early and is
    // not accepted.
    if (ec != std::errc() || end != issued_text.data() + issued_text.size()) return read;
    // With a maximum age of 3600, a cookie issued 3599 seconds ago still counts and one of 3600
    // does not. At the other end, 60 seconds ahead of the clock passes and 61 does not.
    const std::int64_t age = seconds_now() - issued;
    // A time of issue ahead of this clock by more than a minute was not given by it.
    if (age >= settings_.cookie_max_age || age < -60) return read;
    read.id = value->substr(0, dot);
    return read;
}

std::optional<std::string> HttpApp::session_of(const Request& request) const {
    auto cookie = request.cookie(config::SESSION_COOKIE_NAME);
    if (!cookie) return std::nullopt;
    return read_cookie(*cookie).id;
}

// Header names are compared as they are stored, so this relies on lower-case names. No Host at all
// passes here and is stopped by `host_allowed`.
bool HttpApp::duplicate_host(const Request& request) {
    std::size_t hosts = 0;
    for (const auto& [name, value] : request.headers) hosts += name == "host" ? 1 : 0;
    return hosts > 1;
}

// The host checks come before everything else, so no file is opened and no route function runs for
// a request addressed to another host. These early answers, the preflight's included, skip the
// CORS and compression steps at the end.
boost::asio::awaitable<Response> HttpApp::handle(Request& request) {
    if (duplicate_host(request)) co_return text_response(400, "Bad Request");
    if (!host_allowed(request)) co_return misdirected(request);
    auto origin = request.header("origin");
    // A preflight needs all three signs. Any other OPTIONS request goes on and ends as a 405.
    if (request.method == "OPTIONS" && origin && request.header("access-control-request-method"))
        co_return preflight(request, *origin);

    Response response;
    const std::string& route = settings_.static_route;
    if (request.path.starts_with(route + "/")) {
        if (request.method != "GET" && request.method != "HEAD") {
            response = method_not_allowed("GET, HEAD");
        } else {
            // The raw target keeps encoded separators visible to the traversal check; the
            // route's segments are stripped from it as they matched, decoded.
            std::string_view raw = request.target;
            // The query is cut off first: "/static/a%2Fb?v=1" gives "a%2Fb", which
            // `static_relative_path` refuses because the segment holds a separator once decoded.
            auto below = raw_below_route(raw.substr(0, raw.find('?')), route);
            auto relative = below ? static_relative_path(*below) : std::nullopt;
            response = relative ? file_response(*relative, static_files_.open(*relative)) : not_found();
        }
    } else if (request.path.starts_with("/resource/")) {
        response = request.method == "GET" || request.method == "HEAD"
                       ? resource(request)
                       : method_not_allowed("GET, HEAD");
    } else if (request.method == "GET") {
        response = co_await get(request);
    } else {
        response = method_not_allowed("GET");  // a page is built only for GET
    }
    // Refusals and missing files get these headers too, so a script from an allowed origin can
    // read their status.
    add_cors_headers(request, response);
    compress(request, response);
    co_return response;
}

// Cutting 9 characters removes "/resource" but leaves the next '/', so "/resource/srv/a.png" asks
// for the absolute path "/srv/a.png".
Response HttpApp::resource(const Request& request) {
    // Serving files by path is this route's job; only regular files are served, and only
    // beneath the resource folders when there are any.
    std::string file = request.path.substr(9);
    return file_response(file, resource_files_.open(file));
}

Response HttpApp::preflight(const Request& request, std::string_view origin) const {
    Response response;
    if (!origin_allowed(origin)) {
        response = text_response(400, "Disallowed CORS origin");
    } else {
        response = text_response(200, "OK");
        // The origin is echoed instead of "*", because browsers do not accept "*" for requests
        // with credentials.
        response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
        response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
        response.headers.emplace_back("Access-Control-Allow-Methods",
                                      "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
        if (auto asked = request.header("access-control-request-headers"))
            response.headers.emplace_back("Access-Control-Allow-Headers", std::string(*asked));
        response.headers.emplace_back("Access-Control-Max-Age", "600");
    }
    // Added to the refusal as well, since both answers depend on the origin and a cache must not
    // hand one origin's answer to another.
    response.headers.emplace_back("Vary", "Origin");
    return response;
}

// An origin that is not listed still gets its answer, only without these headers; the browser then
// withholds it from the script.
void HttpApp::add_cors_headers(const Request& request, Response& response) const {
    auto origin = request.header("origin");
    if (!origin || !origin_allowed(*origin)) return;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
    response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    response.headers.emplace_back("Vary", "Origin");
}

void HttpApp::compress(const Request& request, Response& response) const {
    if (response.file || response.body_size() < settings_.gzip_minimum_size || !accepts_gzip(request)) return;
    // Pages that `page_gzip` has already compressed carry this header and must not be compressed
    // twice.
    for (const auto& [name, value] : response.headers)
        if (name == "Content-Encoding") return;
    // A spliced page gets this far when its markup alone was below the minimum size but markup and
    // script together are not. It is joined into one text, and `spliced` is reset so that the body
    // is the only content left.
    if (response.spliced) {
        response.body = response.spliced->text();
        response.spliced.reset();
    }
    response.body = gzip_compress(response.body);
    response.headers.emplace_back("Content-Encoding", "gzip");
    response.headers.emplace_back("Vary", "Accept-Encoding");
}

boost::asio::awaitable<Response> HttpApp::get(Request& request) {
    std::optional<std::string> new_cookie;
    bool known_session = false;  // the request came with the session's cookie
    if (auto cookie = request.cookie(config::SESSION_COOKIE_NAME)) {
        auto read = read_cookie(*cookie);
        // A cookie with a bad signature ends the request here: no new session is started and no
        // cookie is set.
        if (!read.verified) co_return text_response(200, "Bad Session");
        if (read.id) {
            request.session_id = std::move(*read.id);
            known_session = true;
        }
    }
    if (!known_session) {  // no cookie, or one too old: a new session
        request.session_id = new_session_id();
        new_cookie = cookie_value(request.session_id, seconds_now());
        if (log_threshold() <= LogLevel::debug)  // the message is built only when kept
            log(LogLevel::debug, "New session_id created: " + request.session_id);
    }
    // Set before the route function runs, so that it can read the session from the request.
    request.state["session_id"] = request.session_id;
    // Only a session that came back with its cookie is counted. A new one is not entered in the
    // table by this request.
    if (known_session && !sessions_->make_room_for_page(request.session_id))
        co_return text_response(429, "Too Many Pages");

    // Stays 0 unless a page was really served, so a path without a route does not count against
    // the session.
    Identity served = 0;
    Response response = co_await _handle_path(request, &served);
    if (known_session && served != 0) sessions_->add_page(request.session_id, served);

    // Sent only for a new session, so visits do not extend an existing cookie. Its Max-Age is the
    // same limit that `read_cookie` checks, so browser and server give it up at about the same
    // time.
    if (new_cookie) {
        response.headers.emplace_back(
            "Set-Cookie", std::string(config::SESSION_COOKIE_NAME) + "=" + *new_cookie +
                              "; HttpOnly; Max-Age=" + std::to_string(settings_.cookie_max_age) +
                              "; Path=/; SameSite=lax" + (https_only_cookie() ? "; Secure" : ""));
    }
    co_return response;
}

boost::asio::awaitable<Response> HttpApp::_handle_path(Request& request, Identity* served) {
    log_request(request.path, co_await boost::asio::this_coro::executor);

    // The whole path without its leading '/' is offered as "path". It is set first, so a route's
    // own parameter of that name replaces it.
    request.path_params["path"] = request.path.substr(1);
    const Route* found = nullptr;
    // The first match wins, so the order of the routes decides between overlapping patterns.
    for (const Route& r : routes()) {
        if (auto params = r.path_regex.match(request.path)) {
            for (auto& [name, value] : *params) request.path_params[name] = std::move(value);
            found = &r;
            break;
        }
    }
    // An unknown path is answered with status 200 and the text "404". `*served` is left untouched.
    if (!found) {
        Response r = text_response(200, "404");
        r.content_type = "text/html; charset=utf-8";
        co_return r;
    }

    PagePtr page = co_await found->func(request);
    if (!page) throw TypeError("Function did not return a web page");

    Response response;
    response.content_type = "text/html; charset=utf-8";
    const std::string& html = page->_html_text();
    std::string page_id = std::to_string(page->identity());
    // There are three ways to build the body: plain replacement when the markup has no script
    // placeholder, one gzip member from the compressed runs, or the shared runs with the id to put
    // between them, which copies no markup.
    if (auto markup = markup_runs(html); !markup) {
        response.body = make_replacements(
            html, {{"%dispatcher-js%", make_replacements(client_script_, {{"%page-id%", page_id}})}});
    } else if (accepts_gzip(request) && html.size() >= settings_.gzip_minimum_size) {
        response.body = page_gzip(*markup, page_id);
        response.headers.emplace_back("Content-Encoding", "gzip");
        response.headers.emplace_back("Vary", "Accept-Encoding");
    } else {
        // The pointer refers to `runs` but shares ownership of the whole markup entry, so clearing
        // `markups_` cannot free the runs while an answer is being sent.
        response.spliced = SplicedBody{{markup, &markup->runs}, std::move(page_id)};
    }
    // Nothing suspends between the route function's return and the end of this coroutine, so the
    // page's session is on record before the browser can receive the page and connect.
    page_sessions()[page->identity()] = request.session_id;
    // The page may wait for its browser: its queue keeps little spare room meanwhile. The
    // next page's queue starts with room for as much (up to a bound).
    auto& tables = dispatcher();
    if (auto queue = tables.to_dispatch.find(page.get()); queue != tables.to_dispatch.end()) {
        queue->second.shrink_to_fit();
        // Measured after shrinking, so spare room is not counted. A queue of 3,000 bytes sets
        // 3,000 for the next page; one of 200,000 sets the bound of 65,536.
        tables.served_queue_bytes = std::min<std::size_t>(queue->second.bytes(), 64 * 1024);
    }
    unclaimed_.add(page->identity());
    if (served != nullptr) *served = page->identity();
    co_return response;
}

}  // namespace domira
