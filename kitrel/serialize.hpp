#pragma once
// Object files: a data-only binary form of Values that keeps every kind, nesting, sharing
// and cycles. Loading builds values and registered objects only; it never runs code named
// by the file, and rejects malformed, truncated or hostile input with ValueError.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kitrel/value.hpp"

namespace kitrel::kitrel {

// Highest protocol this build writes and reads; absent means this one.
inline constexpr int DEFAULT_PROTOCOL = 1;
// Containers nested deeper than MAX_NESTING (value.hpp) are refused by both directions
// (ValueError), so that neither side can exhaust the stack.

std::string serialize(const Value& obj, std::optional<int> protocol = std::nullopt);
Value deserialize(std::string_view data);

// Stores obj in path: written to a temporary file in the same folder that then replaces
// path, so that a failure leaves an existing file as it was. Without a path: a name from the local time
// ("%y%m%d_%H%M%S.p") in the current directory, announced by a warning on stderr.
void save_object(const Value& obj, std::optional<std::filesystem::path> path = std::nullopt,
                 std::optional<int> protocol = std::nullopt);
// Work and memory are bounded by the file's size; any file that is not an object file
// written by save_object fails with ValueError and leaves nothing behind.
Value load_object(const std::filesystem::path& path);

}  // namespace kitrel::kitrel
