/*
 * Fills placeholders in a text with values fitted to the placeholder's column, and keeps a
 * process-wide list of classes with their direct bases. For each pair, make_replacements()
 * measures the column, reshapes the value to it and substitutes the result, which is the input for
 * the next pair. The class functions are independent of that: register_class() appends to one
 * shared registry and the others scan it. The registry takes no lock, so registration must not
 * overlap with other calls on another thread.
 */
#include "domira/utils.hpp"

#include <deque>
#include <optional>

namespace domira {
namespace {

// Splits at "\n", "\r\n" and "\r"; a final line break ends the last line without making
// an empty line after it.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the second half of "\r\n", which would otherwise count as an empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool is_indent_char(char c) { return c == ' ' || c == '\t'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_blank(std::string_view line) {
  for (char c : line)
    if (!is_space(c)) return false;
  return true;
}

// Number of characters (UTF-8 code points) in `bytes`.
std::size_t count_characters(std::string_view bytes) {
  // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte "é" counts
  // once.
  std::size_t count = 0;
  for (unsigned char c : bytes)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Characters before the placeholder's first occurrence on its line. A placeholder without a
// line break lies within one line, so its first occurrence is on the first line that holds it.
std::size_t indentation_of(std::string_view text, std::string_view placeholder) {
  if (placeholder.find_first_of("\r\n") != std::string_view::npos) {
    for (std::string_view line : split_lines(text)) {
      if (auto at = line.find(placeholder); at != std::string_view::npos) {
        return count_characters(line.substr(0, at));
      }
    }
    return 0;
  }
  const auto at = text.find(placeholder);
  if (at == std::string_view::npos) return 0;
  // Without the test for 0, at - 1 would wrap round and search the whole text. In "a\n  X" with
  // placeholder "X", at is 4, before is 1 and the line starts at 2, giving 2.
  const auto before = text.find_last_of("\r\n", at == 0 ? 0 : at - 1);
  const std::size_t line_start = at == 0 || before == std::string_view::npos ? 0 : before + 1;
  return count_characters(text.substr(line_start, at - line_start));
}

// Dedents `value` (common leading blanks and tabs of its non-blank lines, compared
// character by character), drops blank lines, and joins the rest, indenting every line
// after the first.
std::string indented_value(std::string_view value, std::size_t indentation) {
  const std::vector<std::string_view> lines = split_lines(value);
  // Nothing means that no line has been measured yet; an empty margin is a real result and stays
  // empty.
  std::optional<std::string_view> margin;
  for (std::string_view line : lines) {
    if (is_blank(line)) continue;
    std::size_t width = 0;
    while (width < line.size() && is_indent_char(line[width])) ++width;
    std::string_view indent = line.substr(0, width);
    if (!margin) {
      margin = indent;
      continue;
    }
    // A tab never matches a blank, so lines indented differently share only their identical start.
    // Lines "    a" and "  b" share two blanks; with an indentation of 4 the result is "  a\n
    // b".
    std::size_t common = 0;
    while (common < margin->size() && common < indent.size() && (*margin)[common] == indent[common]) ++common;
    margin = margin->substr(0, common);
  }
  std::string result;
  bool first = true;
  for (std::string_view line : lines) {
    if (is_blank(line)) continue;
    // Every non-blank line begins with the margin, so this never removes more than the line holds.
    line.remove_prefix(margin ? margin->size() : 0);
    if (!first) {
      result.push_back('\n');
      result.append(indentation, ' ');
    }
    result.append(line);
    first = false;
  }
  return result;
}

// Continues after each match in the original text, so a placeholder inside the replacement is not
// replaced again. `placeholder` must not be empty, or the search would never advance.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view replacement) {
  std::string result;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(placeholder, start);
    if (at == std::string_view::npos) break;
    result.append(text.substr(start, at - start)).append(replacement);
    start = at + placeholder.size();
  }
  result.append(text.substr(start));
  return result;
}

struct Registry {
  std::deque<ClassInfo> classes;  // stable addresses
};

// Built on first use, so classes can register from static initialisers in whatever order those
// run.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::string make_replacements(std::string_view text, const Replacements& replacements) {
  std::string current(text);
  for (const auto& [placeholder, value] : replacements) {
    if (placeholder.empty()) continue;
    // Measured on the current text, because earlier replacements may have moved the placeholder.
    const std::size_t indentation = indentation_of(current, placeholder);
    current = replace_all(current, placeholder, indented_value(value.text(), indentation));
  }
  return current;
}

const ClassInfo& register_class(std::type_index type, std::string name, std::vector<std::type_index> bases,
                                std::string css) {
  // The first registration wins: a repeated type gets the existing entry, and the new name, bases
  // and style sheet are dropped.
  for (const ClassInfo& info : registry().classes)
    if (info.type == type) return info;
  registry().classes.push_back({type, std::move(name), std::move(bases), std::move(css)});
  return registry().classes.back();
}

const ClassInfo* find_class(std::type_index type) {
  for (const ClassInfo& info : registry().classes)
    if (info.type == type) return &info;
  return nullptr;
}

std::vector<const ClassInfo*> all_classes() {
  std::vector<const ClassInfo*> list;
  for (const ClassInfo& info : registry().classes) list.push_back(&info);
  return list;
}

std::size_t class_count() { return registry().classes.size(); }

// Works outwards from `type` through the recorded direct bases, so a class is reached only if each
// class between is registered too. The set is ordered by address, not by registration.
std::set<const ClassInfo*> get_all_subclasses(std::type_index type) {
  std::set<const ClassInfo*> found;
  std::vector<std::type_index> pending{type};
  while (!pending.empty()) {
    const std::type_index base = pending.back();
    pending.pop_back();
    for (const ClassInfo& info : registry().classes) {
      for (const std::type_index& direct : info.bases) {
        // Only a newly found class is queued, so one that derives from `type` by two paths is
        // expanded once.
        if (direct == base && found.insert(&info).second) pending.push_back(info.type);
      }
    }
  }
  return found;
}

}  // namespace domira
