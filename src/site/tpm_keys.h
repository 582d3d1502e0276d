#pragma once
// Persisted ECDSA P-256 keys of the current user in the TPM, through the CNG
// key storage provider "Microsoft Platform Crypto Provider". Where there is
// no TPM (the native build, Wine) every Open and Create gives none.
#include <memory>
#include <string>
#include <string_view>

#include "site/crypto.h"

namespace TpmKeys {

// "VelkZintor-" and the first 12 upper-case hex digits of the SHA-256 of
// the invariantly lower-cased folder path.
std::string KeyNameFor(std::string_view dir);
// KeyNameFor(Program::Dir()), computed once.
const std::string& KeyName();

// The persisted key of that name; none when there is none or it does not
// open (logged).
std::shared_ptr<EcKey> Open(std::string_view name);
// A fresh persisted key of that name (an old one is deleted first), checked
// by signing and verifying; none on failure (logged).
std::shared_ptr<EcKey> Create(std::string_view name);
// Deletes the persisted key of that name, if any. Never fails.
void Delete(std::string_view name);

// Invariant lower-casing of a path (the platform's case tables).
std::string LowerInvariant(std::string_view text);

}  // namespace TpmKeys
