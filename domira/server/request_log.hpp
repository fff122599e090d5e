#pragma once
// The request log on standard output: one line per request, the path with the browser's
// control characters escaped. Lines are gathered while the loop serves what is ready and
// written together when it has done so: one write for a turn of the loop instead of one
// per request (under load, a write per request cost about a tenth of the processor time of
// a page). flush_request_log() writes what is gathered at once; the server calls it when it
// stops.
#include <boost/asio/any_io_executor.hpp>

#include <string_view>

namespace domira {

// Gathers the line of `path`; the lines are written from `loop` once its ready work is done.
void log_request(std::string_view path, const boost::asio::any_io_executor& loop);
void flush_request_log();

}  // namespace domira
