#pragma once
// Files embedded in the executable, by resource name ("ui/index.html",
// "icon/zintor-ok.ico", ...). The table is generated at build time.
#include <cstddef>
#include <string_view>

struct Resources {
  struct Entry {
    const char* name;
    const unsigned char* data;
    size_t size;
    std::string_view Bytes() const { return {reinterpret_cast<const char*>(data), size}; }
  };
  static const Entry kEntries[];
  static const size_t kCount;
  // Exact, case-sensitive name; nullptr when there is none.
  static const Entry* Find(std::string_view name);
};
