// Stands in for a program that the client starts: writes the arguments it
// received, one a line in UTF-8, to C:\started-args.txt, and ends.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
    text += arg + "\n";
  }
  HANDLE f = CreateFileW(L"C:\\started-args.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
