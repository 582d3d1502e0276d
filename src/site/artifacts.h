#pragma once
// Evidence about flagged files: the description of one file as an Artifact
// (content hash, name, shortened location, signature verdict, version texts
// and the facts of a PE image), and the queue of files waiting to be
// described for a report.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wire/records.h"

namespace Artifacts {

// Files larger than this (and empty ones) are not described.
inline constexpr int64_t kMaxSize = 67108864;

// A well-known folder: files in it are located by its placeholder.
struct Folder {
  std::string placeholder;  // "%TEMP%", "<папка Steam>", ...
  std::string path;         // its full path
};

// The file's location with at most one folder name left: the placeholder of
// the innermost well-known folder that holds the file (the first of equals),
// else its drive ("D:") or "?", then "\…\" and the file name; "\" and the
// name for a file directly in that folder. Folders compare ignoring case;
// "/" counts as "\".
std::string ShortWhere(std::string_view fullPath, const std::vector<Folder>& folders);

// A version text as it is reported: trimmed of white space at both ends and
// cut to 120 characters; none when nothing is left.
Text VersionText(const Text& raw);

// "CompanyName", "ProductName", "FileDescription", "OriginalFilename",
// "FileVersion", as the version resource holds them.
using VersionTexts = std::array<Text, 5>;

// One way of finding a valid signature for the file at `path`: true when it
// finds one; an Error when the system cannot tell.
using SignatureCheck = std::function<bool(const std::string& path)>;

// The signature verdict: the file's own (embedded) signature is valid, or
// else one of the system's catalogs vouches for its hash. The catalog is
// asked only when the embedded check finds nothing; a check that is missing
// or throws an Error finds nothing.
bool IsSigned(const std::string& path, const SignatureCheck& embedded, const SignatureCheck& catalog);

// What a description takes from the platform; tests replace it.
struct Platform {
  SignatureCheck embeddedSignature;
  SignatureCheck catalogSignature;
  std::function<VersionTexts(const std::string& path)> versionTexts;
  std::vector<Folder> folders;
};
// WinVerifyTrust on the file and on the system's catalogs (site/catalogs.h),
// the version resource and this user's well-known folders (after `first`,
// which go before them); natively no signature, no version texts and only
// `first`.
Platform SystemPlatform(std::vector<Folder> first = {});

// The description of the file at `path` with `kind`; none when it does not
// exist, is not a file, is empty or is larger than kMaxSize. Throws IoError
// when the file cannot be read.
std::optional<Artifact> Describe(const std::string& path, const std::string& kind, const Platform& platform);

using Describer = std::function<std::optional<Artifact>(const std::string& path, const std::string& kind)>;

// Files waiting to be described, by path ignoring case, each described at
// most once.
class Queue {
 public:
  static constexpr size_t kLimit = 20;  // no new file while more are pending
  static constexpr size_t kPerReport = 2;

  // Queues an ".exe", ".dll" or ".sys" file that was not taken before; a
  // pending path keeps its first kind.
  void Add(std::string_view path, std::string_view kind);
  // Takes up to two files and describes them outside the lock; none when
  // nothing was pending or nothing could be described. An error of one
  // description is logged and costs only that file.
  std::optional<std::vector<Artifact>> Drain(const Describer& describe);
  size_t Pending() const;

 private:
  mutable std::mutex lock_;
  // Key: the path lower-cased; value: the path as given and its kind, in
  // the order of arrival.
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> pending_;
  std::set<std::string> sent_;
};

// The process-wide queue.
void Add(std::string_view path, std::string_view kind);
std::optional<std::vector<Artifact>> Drain(const Describer& describe);

}  // namespace Artifacts
