#pragma once
// The library's public face: the namespace kitrel offers the public list of the inner module
// kitrel::kitrel, the sub-namespace kitrel::os, and the Value type with its errors. Names
// outside the list (nest_dict, WindowsPath2, PosixPath2) stay in kitrel::kitrel.
#include "kitrel/errors.hpp"
#include "kitrel/files.hpp"
#include "kitrel/json.hpp"
#include "kitrel/object.hpp"
#include "kitrel/os.hpp"
#include "kitrel/process.hpp"
#include "kitrel/serialize.hpp"
#include "kitrel/value.hpp"
#include "kitrel/collections.hpp"
#include "kitrel/path.hpp"
#include "kitrel/printer.hpp"
#include "kitrel/tdict.hpp"
#include "kitrel/timer.hpp"
#include "kitrel/wrapper.hpp"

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
using ::kitrel::kitrel::RecursionError;
using ::kitrel::kitrel::KeyError;

// The public list, in its order.
using ::kitrel::kitrel::Printer;
using ::kitrel::kitrel::TDict;
using ::kitrel::kitrel::Timer;
using ::kitrel::kitrel::Path;
using ::kitrel::kitrel::Wrapper;
using ::kitrel::kitrel::append;
using ::kitrel::kitrel::cmd;
using ::kitrel::kitrel::equal;
using ::kitrel::kitrel::equal_set;
using ::kitrel::kitrel::equal_array;
using ::kitrel::kitrel::iseven;
using ::kitrel::kitrel::isodd;
using ::kitrel::kitrel::is_iterable;
using ::kitrel::kitrel::isnumeric;
using ::kitrel::kitrel::isint;
using ::kitrel::kitrel::load_object;
using ::kitrel::kitrel::now;
using ::kitrel::kitrel::reverse_dict;
using ::kitrel::kitrel::unnest_dict;
using ::kitrel::kitrel::nestdict_to_list;
using ::kitrel::kitrel::update_ld;
using ::kitrel::kitrel::update_keys;
using ::kitrel::kitrel::merge_dict;
using ::kitrel::kitrel::merge_tuple;
using ::kitrel::kitrel::prettify_dict;
using ::kitrel::kitrel::read;
using ::kitrel::kitrel::readline;
using ::kitrel::kitrel::readlines;
using ::kitrel::kitrel::save_object;
using ::kitrel::kitrel::str2bool;
using ::kitrel::kitrel::write;
using ::kitrel::kitrel::from_json;
using ::kitrel::kitrel::to_json;

}  // namespace kitrel
