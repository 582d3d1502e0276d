#pragma once
// Persisted ECDSA P-256 keys of the current user in the TPM, through the CNG
// key storage provider "Microsoft Platform Crypto Provider". Where there is
// no TPM (the native build, Wine) every Open and Create gives none.
#include <cstdint>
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

// What the key store's answer to opening a key by name means.
enum class OpenAnswer {
  NoSuchKey,   // NTE_BAD_KEYSET, NTE_NO_KEY: there is no key of that name
  NoKeyStore,  // NTE_NOT_SUPPORTED, NTE_DEVICE_NOT_FOUND, TBS_E_TPM_NOT_FOUND: no TPM holds keys here
  Failure,     // anything else: the store failed this time (busy, locked, a driver error)
};
OpenAnswer ClassifyOpenStatus(uint32_t status);

// The persisted key of that name. None when there is no such key, and when
// this PC has no TPM to hold one (logged). Any other failure of the key store
// is logged and thrown, so that the caller keeps its identity and tries again.
std::shared_ptr<EcKey> Open(std::string_view name);
// A fresh persisted key of that name, checked by signing and verifying; none
// on failure (logged). A key that already has the name is left alone: Create
// then gives none.
std::shared_ptr<EcKey> Create(std::string_view name);
// Deletes the persisted key of that name, if any. Never fails.
void Delete(std::string_view name);

}  // namespace TpmKeys
