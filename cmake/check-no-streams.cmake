# Fails when code of the executable uses the C++ streams or std::filesystem:
# in a static mingw-w64 build they add most of a megabyte (see the exe_size
# test). base/fs.h has the file helpers. POSIX stand-ins (*_posix.cpp) are
# not part of the executable and may use them.
# cmake -DSRC=<src folder> -P check-no-streams.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE sources "${SRC}/*.cpp" "${SRC}/*.h")
set(faults)
foreach(file IN LISTS sources)
  if(file MATCHES "_posix\\.cpp$" OR file MATCHES "/base/fs\\.h$")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "#include <(fstream|sstream|iostream|istream|ostream|filesystem)>|std::filesystem|std::(i|o)?fstream|std::(i|o)?stringstream")
  if(lines)
    file(RELATIVE_PATH rel "${SRC}" "${file}")
    list(GET lines 0 first)
    string(STRIP "${first}" first)
    list(APPEND faults "${rel}: ${first}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "C++ streams or std::filesystem in the executable's code (use base/fs.h, std::to_chars, snprintf):\n  ${text}")
endif()
