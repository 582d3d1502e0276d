#pragma once
// What must hold of whatever the PE reader returns, for any input: the
// lists within their limits, names of printable ASCII within their
// lengths, entropies finite and between 0 and 8.
#include <cmath>
#include <string>

#include "site/pe.h"

namespace TestPe {

// Empty when every invariant holds, else the first broken one.
inline std::string BrokenInvariant(const Pe::Image& img, uint64_t fileSize) {
  auto printable = [](const std::string& s) {
    for (unsigned char c : s)
      if (c < 32 || c > 126) return false;
    return true;
  };
  if (img.sections.size() > Pe::kMaxSections) return "too many sections";
  if (img.imports.size() > Pe::kMaxImportDlls) return "too many DLLs";
  if (img.exports.size() > Pe::kMaxExportNames) return "too many export names";
  if (img.exportCount < 0 || img.exportCount > Pe::kMaxExportCount) return "export count out of range";
  if (size_t(img.exportCount) < img.exports.size()) return "fewer exports counted than listed";
  if (img.overlay > fileSize) return "overlay larger than the file";
  if (img.entrySection && (img.entrySection->size() > 8 || !printable(*img.entrySection))) return "entry section name";
  for (const Pe::Section& s : img.sections) {
    if (s.name.size() > 8 || !printable(s.name)) return "section name";
    if (!std::isfinite(s.entropy) || s.entropy < 0 || s.entropy > 8) return "entropy";
    if (s.entropy != Pe::RoundEntropy(s.entropy)) return "entropy not rounded";
  }
  size_t total = 0;
  for (const Pe::Import& i : img.imports) {
    if (i.dll.size() > Pe::kMaxDllName || !printable(i.dll)) return "DLL name";
    for (char c : i.dll)
      if (c >= 'A' && c <= 'Z') return "DLL name not lower case";
    if (i.funcs.size() > Pe::kMaxFuncsPerDll) return "too many functions of one DLL";
    total += i.funcs.size();
    for (const std::string& f : i.funcs)
      if (f.size() > Pe::kMaxFuncName || !printable(f)) return "function name";
  }
  if (total > Pe::kMaxFuncsTotal) return "too many functions";
  for (const std::string& e : img.exports)
    if (!printable(e)) return "export name";
  return {};
}

}  // namespace TestPe
