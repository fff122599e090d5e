#include "platform/module.hpp"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/text.hpp"

namespace platform {

void* load_module_function(const std::filesystem::path& file, const char* symbol) {
  // The module's own folder is searched for the DLLs it imports in turn.
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    throw std::runtime_error("cannot load " + path_utf8(file) + " (error " + std::to_string(GetLastError()) + ")");
  auto function = GetProcAddress(module, symbol);
  if (function == nullptr) throw std::runtime_error(std::string("no ") + symbol + " in " + path_utf8(file));
  return reinterpret_cast<void*>(function);
}

}  // namespace platform
