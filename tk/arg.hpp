// One word of a Tcl command built from C++: a text, a number or a C++ closure (which becomes
// a Tcl command of its own when the word is used).
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tk {

using Callback = std::function<void()>;

class Arg {
 public:
  Arg(const char* s) : value_(std::string(s)) {}
  Arg(std::string s) : value_(std::move(s)) {}
  Arg(std::string_view s) : value_(std::string(s)) {}
  template <class N>
    requires(std::is_arithmetic_v<N> && !std::same_as<N, bool> && !std::same_as<N, char>)
  Arg(N n) : value_(number_text(n)) {}
  Arg(bool b) : value_(std::string(b ? "1" : "0")) {}
  template <class F>
    requires(std::is_invocable_r_v<void, F&> && !std::is_convertible_v<F, std::string_view>)
  Arg(F f) : value_(Callback(std::move(f))) {}

  bool is_callback() const { return std::holds_alternative<Callback>(value_); }
  const std::string& text() const { return std::get<std::string>(value_); }
  const Callback& callback() const { return std::get<Callback>(value_); }

 private:
  template <class N>
  static std::string number_text(N n) {
    if constexpr (std::is_floating_point_v<N>) {
      std::string s = std::to_string(n);
      return s;
    } else {
      return std::to_string(n);
    }
  }
  std::variant<std::string, Callback> value_;
};

// A widget option such as {"-text", "启动"} or {"-command", [this] { ... }}.
struct Option {
  std::string name;
  Arg value;
};
using Options = std::vector<Option>;

}  // namespace tk
