# Third-party libraries, all from Debian: zlib, brotli's decoder, GoogleTest,
# and OpenSSL for the native build's crypto.

set(VZ_THIRD_PARTY "${CMAKE_SOURCE_DIR}/third_party" CACHE PATH "Folder with downloaded sources (scripts/setup fills it)")

if(WIN32)
  # zlib: libz-mingw-w64-dev, static archive.
  find_library(VZ_ZLIB NAMES libz.a z REQUIRED)
  find_path(VZ_ZLIB_INCLUDE zlib.h REQUIRED)
  add_library(vz_zlib INTERFACE)
  target_link_libraries(vz_zlib INTERFACE ${VZ_ZLIB})
  target_include_directories(vz_zlib INTERFACE ${VZ_ZLIB_INCLUDE})

  # brotli: the decoder built from Debian's source package.
  file(GLOB VZ_BROTLI_DIRS LIST_DIRECTORIES true "${VZ_THIRD_PARTY}/brotli-*")
  list(LENGTH VZ_BROTLI_DIRS _n)
  if(_n EQUAL 0)
    message(FATAL_ERROR "brotli sources missing in ${VZ_THIRD_PARTY}: run scripts/setup")
  endif()
  list(GET VZ_BROTLI_DIRS 0 VZ_BROTLI_DIR)
  file(GLOB VZ_BROTLI_SOURCES "${VZ_BROTLI_DIR}/c/common/*.c" "${VZ_BROTLI_DIR}/c/dec/*.c")
  add_library(vz_brotli STATIC ${VZ_BROTLI_SOURCES})
  target_include_directories(vz_brotli SYSTEM PUBLIC "${VZ_BROTLI_DIR}/c/include")
  target_compile_options(vz_brotli PRIVATE -w -O2)
else()
  find_package(ZLIB REQUIRED)
  add_library(vz_zlib INTERFACE)
  target_link_libraries(vz_zlib INTERFACE ZLIB::ZLIB)

  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(vz_brotli INTERFACE)
  target_link_libraries(vz_brotli INTERFACE PkgConfig::BROTLIDEC)

  find_package(OpenSSL REQUIRED)
endif()

if(VELKZINTOR_TESTS AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
