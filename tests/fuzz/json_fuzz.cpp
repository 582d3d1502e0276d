// libFuzzer entry: every input either reads or fails with a JsonError, and
// whatever reads writes and reads back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "wire/json.h"

namespace {
template <class T>
void Check(const std::string& in) {
  try {
    auto r = Json::Read<std::optional<T>>(in);
    if (!r) return;
    std::string text = Json::Write(*r);
    if (Json::Write(Json::Read<T>(text)) != text) std::abort();
  } catch (const Error& e) {
    if (e.Type() != "JsonError" || e.Message().empty()) std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  Check<BeatOut>(in);
  Check<RegisterOut>(in);
  Check<Saved>(in);
  Check<Rules>(in);
  return 0;
}
