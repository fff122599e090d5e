// What OutputFile does the same way on every platform; the rest is in posix/ and windows/.
#include "platform/temp_files.hpp"

#include <random>
#include <sstream>
#include <utility>

namespace platform {
namespace {

constexpr std::intptr_t CLOSED = -1;  // a closed descriptor or HANDLE

}  // namespace

std::string unique_suffix() {
  std::random_device random;
  std::ostringstream text;
  text << std::hex << random() << random();
  return text.str();
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, CLOSED)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, CLOSED);
  }
  return *this;
}

OutputFile::~OutputFile() { close(); }

}  // namespace platform
