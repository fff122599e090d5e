/*
 * Builds the message of a missing-key error from the key itself.
 */
#include "kitrel/errors.hpp"

namespace kitrel::kitrel {

// The base is initialised before key_, so repr() still reads the unmoved key.
KeyError::KeyError(Value key) : Error(key.repr()), key_(std::move(key)) {}

}  // namespace kitrel::kitrel
