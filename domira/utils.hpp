// Template substitution that keeps the indentation of multi-line values, and the class
// registry with which the kit finds every class derived from a given one.
#pragma once

#include <concepts>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace domira {

// A replacement value: a text, or a whole number written in decimal.
class ReplacementValue {
 public:
  ReplacementValue(std::string text) : text_(std::move(text)) {}
  ReplacementValue(std::string_view text) : text_(text) {}
  ReplacementValue(const char* text) : text_(text) {}
  template <std::integral N>
  ReplacementValue(N number) : text_(std::to_string(number)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using Replacements = std::vector<std::pair<std::string, ReplacementValue>>;

// Applies the replacements in order, each to the result of the one before. A multi-line
// value is dedented, its blank lines are dropped, and its second and later lines are
// indented by as many blanks as there are characters before the placeholder's first
// occurrence on the first line that holds it. Every occurrence gets the same text.
std::string make_replacements(std::string_view text, const Replacements& replacements);

// One class of the registry: its name, its direct bases and, for component classes, its
// style sheet. Every registered class joins once, at start-up.
struct ClassInfo {
  std::type_index type;
  std::string name;
  std::vector<std::type_index> bases;
  std::string css;
};

// Registers `T` with its direct bases (idempotent) and returns its entry.
const ClassInfo& register_class(std::type_index type, std::string name, std::vector<std::type_index> bases,
                                std::string css = {});

template <class T, class... Bases>
const ClassInfo& register_class(std::string name, std::string css = {}) {
  return register_class(typeid(T), std::move(name), {std::type_index(typeid(Bases))...}, std::move(css));
}

// The entry of a registered class; nullptr for a class that never registered.
const ClassInfo* find_class(std::type_index type);

// Every registered class, in order of registration.
std::vector<const ClassInfo*> all_classes();

// How many classes are registered; classes are only ever added, so an unchanged count means
// an unchanged registry.
std::size_t class_count();

// Every class derived from `type`, directly or through others, each once, `type` excluded.
std::set<const ClassInfo*> get_all_subclasses(std::type_index type);

template <class T>
std::set<const ClassInfo*> get_all_subclasses() {
  return get_all_subclasses(typeid(T));
}

}  // namespace domira
