// Process entry: the main thread becomes a single-threaded COM apartment,
// then Program::Main runs with the command-line arguments. The process ends
// with ExitProcess so that background threads never race static destructors.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "base/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<std::string> args;
  for (int i = 1; i < __argc; ++i) args.push_back(Narrow(__wargv[i]));
  int code = Program::Main(args);
  ExitProcess(static_cast<UINT>(code));
}
