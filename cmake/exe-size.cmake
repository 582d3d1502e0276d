# Size of VelkZintor.exe against its budget: 1.5 MB with every resource
# embedded. The build prints it; the exe_size test fails above the budget.
# cmake -DEXE=... [-DCHECK=ON] -P exe-size.cmake
cmake_minimum_required(VERSION 3.20)
set(budget 1572864)
file(SIZE "${EXE}" size)
get_filename_component(name "${EXE}" NAME)
math(EXPR kib "${size} / 1024")
math(EXPR budget_kib "${budget} / 1024")
if(CHECK AND size GREATER budget)
  message(FATAL_ERROR "${name} is ${size} bytes (${kib} KiB), over its budget of ${budget} bytes (${budget_kib} KiB). "
          "(std::filesystem and the C++ streams alone add most of a megabyte: base/fs.h has the file helpers.)")
endif()
message(STATUS "${name}: ${size} bytes (${kib} KiB), budget ${budget} bytes (${budget_kib} KiB)")
