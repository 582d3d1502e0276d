#pragma once
// Pieces shared by the BCrypt and the NCrypt code.
#include <windows.h>

#include <string>

namespace Cng {
// Throws CryptoError "<call> failed: 0x........".
[[noreturn]] void Fail(const char* call, LONG status);
// Part of a P-256 key blob after its BCRYPT_ECCKEY_BLOB header: X (0), Y (1) or d (2).
std::string BlobPart(const std::string& blob, int index);
}  // namespace Cng
