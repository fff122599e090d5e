// timeout.exe for the wine prefix, whose cmd.exe lacks the command: "timeout /t N [/nobreak]"
// waits N seconds, as the replacement script asks.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (_stricmp(argv[i], "/t") == 0) {
      Sleep(static_cast<DWORD>(std::atoi(argv[i + 1])) * 1000);
      return 0;
    }
  return 1;
}
