#pragma once
// Pieces of the screenshot upload that the shot thread uses.
#include <string>
#include <string_view>

#include "site/http.h"

// The body of an upload, written in pieces of 16384 bytes with a pause of
// 64 ms after each one, the last included; its length is announced first.
inline constexpr size_t kShotPieceBytes = 16384;
inline constexpr int kShotPieceDelayMs = 64;
void SlowContent(HttpRequest& request, std::string bytes);

// The "x-how" header of a method text: its first 80 UTF-16 units, every
// byte of their UTF-8 form other than A-Z a-z 0-9 - . _ ~ as "%XX".
std::string ShotMethodHeader(std::string_view method);

// The calling thread in the system's background processing mode (lower CPU,
// I/O and memory priority) for the owner's lifetime.
class BackgroundMode {
 public:
  BackgroundMode();
  BackgroundMode(const BackgroundMode&) = delete;
  BackgroundMode& operator=(const BackgroundMode&) = delete;
  ~BackgroundMode();
};
