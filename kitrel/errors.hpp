#pragma once
// Errors of the named kinds that the library reports to its callers. Platform input and
// output failures are std::filesystem::filesystem_error or std::system_error instead.
#include <stdexcept>
#include <string>

#include "kitrel/value.hpp"

namespace kitrel::kitrel {

// General error with a message; the base of every named kind below.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AssertionError : public Error {
public:
    explicit AssertionError(const std::string& message = "") : Error(message) {}
};

class AttributeError : public Error {
public:
    using Error::Error;
};

class TypeError : public Error {
public:
    using Error::Error;
};

class ValueError : public Error {
public:
    using Error::Error;
};

class IndexError : public Error {
public:
    using Error::Error;
};

// A walk over a value went deeper than MAX_NESTING levels: a value nested that deeply, or
// == between values that contain themselves.
class RecursionError : public Error {
public:
    using Error::Error;
};

// Missing key; what() is the quoted form of the key, key() the key itself.
class KeyError : public Error {
public:
    explicit KeyError(Value key);
    const Value& key() const noexcept { return key_; }

private:
    Value key_;
};

}  // namespace kitrel::kitrel
