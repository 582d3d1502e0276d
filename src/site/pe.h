#pragma once
// Facts from the headers of a Windows executable image (PE/COFF), read
// through a byte source. Every offset, size and count that the file states is
// checked against the file before use; nothing is read outside it and no read
// is larger than a fixed block, so a file of any size is read in bounded
// memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pe {

// Random access to a file's bytes.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to `count` bytes from `offset` into `out` and returns how many
  // it copied (fewer at the end of the file, 0 past it). Throws IoError when
  // the file cannot be read.
  virtual size_t ReadAt(uint64_t offset, void* out, size_t count) const = 0;
};

// The bytes of a buffer (tests, small files).
class MemorySource : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* out, size_t count) const override;

 private:
  std::string_view bytes_;
};

struct Section {
  std::string name;  // printable ASCII, at most 8 characters
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawOffset = 0;
  uint32_t rawSize = 0;
  uint32_t characteristics = 0;
  // Shannon entropy of the raw bytes that lie inside the file, bits per byte.
  double entropy = 0;
};

struct Import {
  std::string dll;                 // lower case, at most 64 characters; "?" when unreadable
  std::vector<std::string> funcs;  // names (at most 80 characters) or "#" and the ordinal
};

// Limits of what is listed.
inline constexpr size_t kMaxSections = 96;
inline constexpr size_t kMaxImportDlls = 64;
inline constexpr size_t kMaxFuncsPerDll = 200;
inline constexpr size_t kMaxFuncsTotal = 500;
inline constexpr size_t kMaxDllName = 64;
inline constexpr size_t kMaxFuncName = 80;
inline constexpr int32_t kMaxExportCount = 100000;
inline constexpr size_t kMaxExportNames = 30;

struct Image {
  uint16_t machine = 0;
  uint16_t subsystem = 0;
  bool dll = false;
  uint32_t timeStamp = 0;
  std::optional<std::string> entrySection;  // first section holding the entry point
  bool dotnet = false;                      // has a CLI header
  bool tls = false;                         // has a TLS directory
  uint64_t overlay = 0;                     // bytes after the furthest section data
  std::vector<Section> sections;            // header order, at most kMaxSections
  std::vector<Import> imports;              // import table order, at most kMaxImportDlls
  int32_t exportCount = 0;                  // capped at kMaxExportCount
  std::vector<std::string> exports;         // the first kMaxExportNames names
};

// The image's facts; none when the file is not a PE image: shorter than 64
// bytes, without the "MZ" or "PE\0\0" signature, with an optional header of
// an unknown kind or too short for its fields, or with headers (through the
// section table) that run past the end of the file. Throws IoError only when
// the source fails.
std::optional<Image> Read(const Source& file);

// Text forms of the facts.
// "x86", "x64", "arm64", else "0x" and lower-case hexadecimal.
std::string MachineText(uint16_t machine);
// "native (драйвер)", "windows gui", "console", else the number.
std::string SubsystemText(uint16_t subsystem);
// "yyyy-MM-dd" of the UTC day of a Unix time; none for 0.
std::optional<std::string> BuildDate(uint32_t timeStamp);
// "X", "R", "W" in this order for the access bits of a section.
std::string SectionFlags(uint32_t characteristics);
// The entropy to two decimals, ties to the even hundredth.
double RoundEntropy(double bitsPerByte);

}  // namespace Pe
