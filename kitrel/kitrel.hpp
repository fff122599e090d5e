#pragma once
// The library's public face: the namespace kitrel offers the public list of the inner module
// kitrel::kitrel, the sub-namespace kitrel::os, and the Value type with its errors. Names
// outside the list (nest_dict, WindowsPath2, PosixPath2) stay in kitrel::kitrel.
#include "kitrel/errors.hpp"
#include "kitrel/files.hpp"
#include "kitrel/object.hpp"
#include "kitrel/os.hpp"
#include "kitrel/process.hpp"
#include "kitrel/serialize.hpp"
#include "kitrel/value.hpp"
// Collections, path tree and small objects: their headers are included here.

namespace kitrel {

inline constexpr const char* VERSION = "1.0.26";

// The value type and the error kinds every operation uses.
using ::kitrel::kitrel::Value;
using ::kitrel::kitrel::Kind;
using ::kitrel::kitrel::Bytes;
using ::kitrel::kitrel::List;
using ::kitrel::kitrel::Dict;
using ::kitrel::kitrel::Set;
using ::kitrel::kitrel::Array;
using ::kitrel::kitrel::Object;
using ::kitrel::kitrel::Error;
using ::kitrel::kitrel::AssertionError;
using ::kitrel::kitrel::AttributeError;
using ::kitrel::kitrel::TypeError;
using ::kitrel::kitrel::ValueError;
using ::kitrel::kitrel::IndexError;
using ::kitrel::kitrel::KeyError;

// The public list, in its order (the classes and helpers of collections.hpp, path.hpp,
// tdict.hpp, printer.hpp, timer.hpp and wrapper.hpp join it below as they arrive).
using ::kitrel::kitrel::append;
using ::kitrel::kitrel::cmd;
using ::kitrel::kitrel::load_object;
using ::kitrel::kitrel::now;
using ::kitrel::kitrel::read;
using ::kitrel::kitrel::readline;
using ::kitrel::kitrel::readlines;
using ::kitrel::kitrel::save_object;
using ::kitrel::kitrel::write;

}  // namespace kitrel
