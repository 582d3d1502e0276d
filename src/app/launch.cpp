#include "app/launch.h"

namespace Program {

namespace {
void AppendQuoted(std::wstring& out, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    out += arg;
    return;
  }
  out += L'"';
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quotation mark are doubled, the mark escaped.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Backslashes before the closing mark are doubled.
  out.append(slashes * 2, L'\\');
  out += L'"';
}
}  // namespace

std::wstring CommandLineFor(std::wstring_view program, const std::vector<std::wstring>& args) {
  // The program name is read up to the next quotation mark, without escapes;
  // a Windows path holds none.
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const auto& a : args) {
    line += L' ';
    AppendQuoted(line, a);
  }
  return line;
}

}  // namespace Program
