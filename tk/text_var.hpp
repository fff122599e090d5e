// A Tcl global variable with a fresh name, for -textvariable and -variable options; it is
// unset when the handle is destroyed.
#pragma once

#include <string>
#include <string_view>

#include "tk/interp.hpp"

namespace tk {

class TextVar {
 public:
  explicit TextVar(Interp& interp, std::string_view initial = {});
  ~TextVar();
  TextVar(const TextVar&) = delete;
  TextVar& operator=(const TextVar&) = delete;

  const std::string& name() const { return name_; }
  void set(std::string_view value);
  std::string get() const;

 private:
  Interp& interp_;
  std::string name_;
};

}  // namespace tk
