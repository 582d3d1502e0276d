#pragma once
// Builds small PE images in memory for the tests of the PE reader: headers,
// sections, an import table and an export table, laid out the way linkers
// do (section data from 0x400 in steps of 0x200).
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace TestPe {

constexpr uint32_t kCode = 0x60000020;   // code, execute, read
constexpr uint32_t kData = 0xC0000040;   // initialised data, read, write
constexpr uint32_t kRead = 0x40000040;   // initialised data, read

inline void Put16(std::string& s, size_t at, uint16_t v) {
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}
inline void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, uint16_t(v));
  Put16(s, at + 2, uint16_t(v >> 16));
}
inline void Put64(std::string& s, size_t at, uint64_t v) {
  Put32(s, at, uint32_t(v));
  Put32(s, at + 4, uint32_t(v >> 32));
}

struct Section {
  std::string name;
  uint32_t va = 0;
  uint32_t vsize = 0;
  std::string data;  // raw data in the file
  uint32_t flags = kData;
  // Replace what the header states (to point past the file and the like).
  std::optional<uint32_t> rawOffset{}, rawSize{};
};

// An imported function: by name or by ordinal.
using Func = std::variant<std::string, uint16_t>;
struct Dll {
  std::string name;
  std::vector<Func> funcs;
};

struct Image {
  bool pe64 = true;
  uint16_t machine = 0x8664;
  bool dll = false;
  uint32_t timeStamp = 1715904000;  // 2024-05-17
  uint16_t subsystem = 2;
  uint32_t entry = 0x1000;
  std::vector<Section> sections;
  std::map<int, std::pair<uint32_t, uint32_t>> dirs;  // index -> rva, size
  std::string overlay;

  size_t OptSize() const { return pe64 ? 240 : 224; }
  size_t SectionTableAt() const { return 0x40 + 24 + OptSize(); }

  // A section at `va` holding an import table for `dlls`; sets directory 1.
  Section& AddImports(uint32_t va, const std::vector<Dll>& dlls) {
    std::string d;
    const size_t thunk = pe64 ? 8 : 4;
    size_t at = (dlls.size() + 1) * 20;
    std::vector<size_t> ilt;
    for (const Dll& dll : dlls) {
      ilt.push_back(at);
      at += (dll.funcs.size() + 1) * thunk;
    }
    d.resize(at, '\0');
    for (size_t i = 0; i < dlls.size(); ++i) {
      for (size_t j = 0; j < dlls[i].funcs.size(); ++j) {
        uint64_t value;
        if (auto* ord = std::get_if<uint16_t>(&dlls[i].funcs[j])) {
          value = (pe64 ? (uint64_t(1) << 63) : (uint64_t(1) << 31)) | *ord;
        } else {
          value = va + d.size();
          Put16(d, d.size(), 0);  // hint
          d += std::get<std::string>(dlls[i].funcs[j]);
          d += '\0';
        }
        if (pe64)
          Put64(d, ilt[i] + j * 8, value);
        else
          Put32(d, ilt[i] + j * 4, uint32_t(value));
      }
      uint32_t nameRva = uint32_t(va + d.size());
      d += dlls[i].name;
      d += '\0';
      Put32(d, i * 20, uint32_t(va + ilt[i]));       // lookup table
      Put32(d, i * 20 + 12, nameRva);                // name
      Put32(d, i * 20 + 16, uint32_t(va + ilt[i]));  // address table
    }
    dirs[1] = {va, uint32_t((dlls.size() + 1) * 20)};
    sections.push_back({".idata", va, uint32_t(d.size()), d, kData});
    return sections.back();
  }

  // A section at `va` exporting `names`; sets directory 0.
  Section& AddExports(uint32_t va, const std::vector<std::string>& names) {
    std::string d(40, '\0');
    const size_t n = names.size();
    size_t funcs = 40, table = funcs + n * 4, ords = table + n * 4;
    d.resize(ords + n * 2, '\0');
    Put32(d, 16, 1);                           // ordinal base
    Put32(d, 20, uint32_t(n));                 // functions
    Put32(d, 24, uint32_t(n));                 // names
    Put32(d, 28, uint32_t(va + funcs));
    Put32(d, 32, uint32_t(va + table));
    Put32(d, 36, uint32_t(va + ords));
    for (size_t i = 0; i < n; ++i) {
      Put32(d, funcs + i * 4, 0x1000);
      Put32(d, table + i * 4, uint32_t(va + d.size()));
      Put16(d, ords + i * 2, uint16_t(i));
      d += names[i];
      d += '\0';
    }
    dirs[0] = {va, uint32_t(d.size())};
    sections.push_back({".edata", va, uint32_t(d.size()), d, kRead});
    return sections.back();
  }

  std::string Build() const {
    std::string f(0x40, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    Put32(f, 0x3C, 0x40);
    f += std::string("PE\0\0", 4);
    Put16(f, 0x44, machine);
    Put16(f, 0x46, uint16_t(sections.size()));
    Put32(f, 0x48, timeStamp);
    Put16(f, 0x54, uint16_t(OptSize()));
    Put16(f, 0x56, uint16_t(0x0022 | (dll ? 0x2000 : 0)));
    const size_t opt = 0x58;
    Put16(f, opt, pe64 ? 0x20B : 0x10B);
    Put32(f, opt + 16, entry);
    Put32(f, opt + 32, 0x1000);  // section alignment
    Put32(f, opt + 36, 0x200);   // file alignment
    Put32(f, opt + 60, 0x400);   // size of headers
    Put16(f, opt + 68, subsystem);
    const size_t dirsAt = opt + (pe64 ? 112 : 96);
    Put32(f, dirsAt - 4, 16);
    for (const auto& [index, dir] : dirs) {
      Put32(f, dirsAt + index * 8, dir.first);
      Put32(f, dirsAt + index * 8 + 4, dir.second);
    }
    f.resize(SectionTableAt(), '\0');
    uint32_t raw = uint32_t(std::max<size_t>(0x400, SectionTableAt() + sections.size() * 40 + 0x1FF) & ~size_t(0x1FF));
    std::string body;
    for (const Section& s : sections) {
      size_t h = f.size();
      f.resize(h + 40, '\0');
      std::memcpy(&f[h], s.name.data(), std::min<size_t>(8, s.name.size()));
      Put32(f, h + 8, s.vsize);
      Put32(f, h + 12, s.va);
      uint32_t size = uint32_t((s.data.size() + 0x1FF) & ~size_t(0x1FF));
      Put32(f, h + 16, s.rawSize.value_or(size));
      Put32(f, h + 20, s.rawOffset.value_or(s.data.empty() ? 0 : raw + uint32_t(body.size())));
      Put32(f, h + 36, s.flags);
      if (!s.data.empty()) body += s.data + std::string(size - s.data.size(), '\0');
    }
    f.resize(raw, '\0');
    return f + body + overlay;
  }
};

}  // namespace TestPe
