// JSON text as a browser writes it: compact, and numbers in the form of JavaScript's
// JSON.stringify (1.5 is "1.5", 2.0 is "2", 1e21 is "1e+21"; NaN and infinities are null).
// Boost.JSON's own serializer writes reals as "1.5E0"; every frame the kit sends goes
// through this writer instead.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace domira {

void append_json_text(std::string& out, const boost::json::value& value);
void append_json_text(std::string& out, const boost::json::object& object);
void append_json_string(std::string& out, std::string_view text);
// Appends `text` in quotes as it is: for text known to need no escape (the kit's own keys).
void append_json_plain_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, double number);

std::string to_json_text(const boost::json::value& value);

}  // namespace domira
