/*
 * Loads a shared library and looks up one function, never closing the handle so that the returned
 * address stays valid.
 */
#include "platform/module.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace platform {

void* load_module_function(const std::filesystem::path& file, const char* symbol) {
  // RTLD_NOW makes unresolved functions fail here rather than at a later call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error(why ? why : "cannot load " + file.string());
  }
  void* function = dlsym(handle, symbol);
  if (function == nullptr) throw std::runtime_error(std::string("no ") + symbol + " in " + file.string());
  return function;
}

}  // namespace platform
