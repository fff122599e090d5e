#include "platform/module.hpp"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/windows/wide.hpp"

namespace platform {
namespace {

std::string last_error_text() {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  return win::narrow(message);
}

}  // namespace

void* load_module_function(const std::filesystem::path& file, const char* symbol) {
  // The module's own folder is searched first for the libraries it needs (the packaged
  // program carries them beside it in its resource directory).
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) throw std::runtime_error("cannot load " + win::narrow(file.wstring()) + ": " + last_error_text());
  FARPROC function = GetProcAddress(module, symbol);
  if (function == nullptr) throw std::runtime_error(std::string("no ") + symbol + " in " + win::narrow(file.wstring()));
  return reinterpret_cast<void*>(function);
}

}  // namespace platform
