// Loading a shared library (a module of this program) into the running process.
#pragma once

#include <filesystem>

// Marks a module's function for load_module_function to find.
#if defined(_WIN32)
#define PLATFORM_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define PLATFORM_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace platform {

// Loads the module `file` (dlopen; LoadLibraryW on Windows) and returns the address of its
// exported function `symbol`. The module stays loaded for the life of the process. Throws
// std::runtime_error, with the loader's own explanation, when the module cannot be loaded
// or does not export `symbol`.
void* load_module_function(const std::filesystem::path& file, const char* symbol);

}  // namespace platform
