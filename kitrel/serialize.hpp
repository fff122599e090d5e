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
// Containers nested deeper than this are refused by both directions (ValueError), so that
// neither side can exhaust the stack.
inline constexpr std::size_t MAX_NESTING = 1000;

std::string serialize(const Value& obj, std::optional<int> protocol = std::nullopt);
Value deserialize(std::string_view data);

// Stores obj in path (created or emptied). Without a path: a name from the local time
// ("%y%m%d_%H%M%S.p") in the current directory, announced by a warning on stderr.
void save_object(const Value& obj, std::optional<std::filesystem::path> path = std::nullopt,
                 std::optional<int> protocol = std::nullopt);
Value load_object(const std::filesystem::path& path);

}  // namespace kitrel::kitrel
