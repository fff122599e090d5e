/*
 * Request lines collect in one process-wide buffer: the first line after a flush posts the next
 * flush, and later lines wait for that same one. Nothing here locks, so both functions must run on
 * one thread.
 */
#include "domira/server/request_log.hpp"

#include "domira/log.hpp"

#include <boost/asio/post.hpp>

#include <iostream>
#include <string>

namespace domira {
namespace {

struct Pending {
    std::string lines;
    bool flush_posted = false;
};

Pending& pending() {
    static Pending p;
    return p;
}

}  // namespace

void log_request(std::string_view path, const boost::asio::any_io_executor& loop) {
    Pending& p = pending();
    p.lines += printable(path);
    p.lines.push_back('\n');
    if (p.flush_posted) return;
    p.flush_posted = true;
    // Runs after the handlers that are ready now: the requests that arrived together.
    boost::asio::post(loop, [] { flush_request_log(); });
}

void flush_request_log() {
    Pending& p = pending();
    // Reset even when there is nothing to write, so that the next line posts a flush.
    p.flush_posted = false;
    if (p.lines.empty()) return;
    std::cout.write(p.lines.data(), static_cast<std::streamsize>(p.lines.size())).flush();
    p.lines.clear();
    if (p.lines.capacity() > 65536) p.lines.shrink_to_fit();
}

}  // namespace domira
