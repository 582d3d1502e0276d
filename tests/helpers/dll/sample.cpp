// A small DLL for the file description under Wine: 35 exported functions,
// imports of kernel32 by name, a version resource and some data.
#include <windows.h>

#define VZ_EXPORT(n) extern "C" __declspec(dllexport) DWORD Sample##n() { return GetTickCount() + 1##n; }
VZ_EXPORT(00) VZ_EXPORT(01) VZ_EXPORT(02) VZ_EXPORT(03) VZ_EXPORT(04) VZ_EXPORT(05) VZ_EXPORT(06)
VZ_EXPORT(07) VZ_EXPORT(08) VZ_EXPORT(09) VZ_EXPORT(10) VZ_EXPORT(11) VZ_EXPORT(12) VZ_EXPORT(13)
VZ_EXPORT(14) VZ_EXPORT(15) VZ_EXPORT(16) VZ_EXPORT(17) VZ_EXPORT(18) VZ_EXPORT(19) VZ_EXPORT(20)
VZ_EXPORT(21) VZ_EXPORT(22) VZ_EXPORT(23) VZ_EXPORT(24) VZ_EXPORT(25) VZ_EXPORT(26) VZ_EXPORT(27)
VZ_EXPORT(28) VZ_EXPORT(29) VZ_EXPORT(30) VZ_EXPORT(31) VZ_EXPORT(32) VZ_EXPORT(33) VZ_EXPORT(34)

extern "C" __declspec(dllexport) void SampleSleep(DWORD ms) { Sleep(ms); }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
