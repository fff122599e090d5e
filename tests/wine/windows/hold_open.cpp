// hold_open.exe FILE SECONDS: keeps FILE open for SECONDS without sharing its deletion, as a
// virus scanner may hold a program file: meanwhile it can be read but neither renamed nor
// replaced.
#include <windows.h>

#include <cstdlib>
#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
  CloseHandle(file);
  return 0;
}
