// Errors raised by the Tk layer: a Tcl command that failed, or a GUI loop that is gone.
#pragma once

#include <stdexcept>
#include <string>

namespace tk {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tk
