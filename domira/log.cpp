/*
 * Drops messages below a threshold and passes the rest to the installed sink, or to standard error
 * when none is set. Threshold and sink are function-local statics, built on first use, so logging
 * works even during another file's static initialisation. The setters assign through the same
 * references that log reads. log writes its message unescaped, so outside text has to go through
 * printable first.
 */
#include "domira/log.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

namespace domira {
namespace {

LogLevel level_from_environment() {
  const char* text = std::getenv("DOMIRA_LOG_LEVEL");
  if (text == nullptr) return LogLevel::info;
  std::string_view name = text;
  if (name == "debug") return LogLevel::debug;
  if (name == "warning") return LogLevel::warning;
  if (name == "error") return LogLevel::error;
  // The match is case-sensitive: "DEBUG" ends up here and gives info.
  return LogLevel::info;
}

LogLevel& threshold() {
  // The environment is read once, on first use; changing the variable later has no effect.
  static LogLevel level = level_from_environment();
  return level;
}

LogSink& sink() {
  static LogSink current;
  return current;
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
  }
  return "LOG";
}

}  // namespace

void log(LogLevel level, std::string_view message) {
  if (level < threshold()) return;
  if (sink()) {
    sink()(level, message);
    return;
  }
  std::string line;
  line.reserve(message.size() + 20);
  line.append(level_name(level)).append(":domira: ").append(message).push_back('\n');
  std::cerr << line << std::flush;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, bytes from 0x80 up pass unchanged, which keeps UTF-8 text intact.
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\x";
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
      }
    }
  }
  return out;
}

void set_log_threshold(LogLevel level) { threshold() = level; }
LogLevel log_threshold() { return threshold(); }
void set_log_sink(LogSink new_sink) { sink() = std::move(new_sink); }

}  // namespace domira
