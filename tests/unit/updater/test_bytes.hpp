// Reproducible pseudo-random bytes for test files.
#pragma once

#include <random>
#include <string>

inline std::string random_bytes(std::size_t n, unsigned seed = 42) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}
