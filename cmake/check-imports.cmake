# Fails unless EXE imports only DLLs that ship with Windows, so the executable
# runs alone: a runtime linked dynamically by mistake (libstdc++, libgcc,
# winpthread, zlib) shows up here.
# cmake -DOBJDUMP=... -DEXE=... -P check-imports.cmake
cmake_minimum_required(VERSION 3.20)
# Windows' own DLLs, among them every one that src/CMakeLists.txt links.
set(system advapi32 bcrypt comctl32 crypt32 d3d11 dwmapi dxgi gdi32 iphlpapi kernel32 msvcrt ncrypt ntdll ole32
    oleaut32 psapi shell32 shlwapi tbs user32 uxtheme version winhttp wintrust ws2_32)
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
if(NOT names)
  message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(line IN LISTS names)
  string(REPLACE "DLL Name: " "" file "${line}")
  string(REGEX REPLACE "\\.[Dd][Ll][Ll]$" "" dll "${file}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${EXE} imports ${file}, which does not ship with Windows")
  endif()
endforeach()
