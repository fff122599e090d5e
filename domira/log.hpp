// The kit's process log: one sink for every message of the kit, with a level threshold.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace domira {

enum class LogLevel { debug = 10, info = 20, warning = 30, error = 40 };

// Writes `message` at `level` to the current sink when `level` reaches the threshold.
void log(LogLevel level, std::string_view message);

// Messages below this level are dropped. Default: info, or the level named by the
// environment variable DOMIRA_LOG_LEVEL ("debug", "info", "warning", "error").
void set_log_threshold(LogLevel level);
LogLevel log_threshold();

// `text` with its control characters (line breaks, terminal escapes) written as escapes
// ("\n", "\x1b"), so that text from outside cannot break or forge log lines.
std::string printable(std::string_view text);

// Replaces the sink (default: one line "<LEVEL>:domira: <message>" on standard error).
// An empty function restores the default. Tests use this to observe the log.
using LogSink = std::function<void(LogLevel, std::string_view)>;
void set_log_sink(LogSink sink);

}  // namespace domira
