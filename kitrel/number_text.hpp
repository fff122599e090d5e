#pragma once
// Text of numbers as the display writes them, shared with the JSON writer (private to the
// library).
#include <cstdint>
#include <string>

namespace kitrel::kitrel::detail {

void write_int(std::int64_t i, std::string& out);
// Shortest text that reads back as d ("1.0", "0.1", "1e+16", "nan", "inf").
void write_real(double d, std::string& out);

}  // namespace kitrel::kitrel::detail
