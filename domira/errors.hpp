// Error kinds of the kit. Each carries the exact message text that callers and logs see.
#pragma once

#include <stdexcept>
#include <string>

namespace domira {

// General failure of the kit; the base of every named kind below.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct TypeError : Error {
  using Error::Error;
};
struct ValueError : Error {
  using Error::Error;
};
// A missing key; the message is the key itself.
struct KeyError : Error {
  using Error::Error;
};
struct AttributeError : Error {
  using Error::Error;
};
struct AssertionError : Error {
  using Error::Error;
};

}  // namespace domira
