// Process entry: the main thread becomes a single-threaded COM apartment,
// then Program::Main runs with the command-line arguments. The process ends
// with ExitProcess so that background threads never race static destructors.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "base/text.h"
#ifdef VZ_TEST_SITE_BASE
#include "site/site.h"
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#ifdef VZ_TEST_SITE_BASE
  // The end-to-end tests' copy: each test runs its own site on a free port.
  if (const wchar_t* base = _wgetenv(L"VELKZINTOR_TEST_SITE_BASE"); base && *base) Site::UseBase(Narrow(base));
#endif
  std::vector<std::string> args;
  for (int i = 1; i < __argc; ++i) args.push_back(Narrow(__wargv[i]));
  int code = Program::Main(args);
  ExitProcess(static_cast<UINT>(code));
}
