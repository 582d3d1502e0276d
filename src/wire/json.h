#pragma once
// The two JSON contexts.
//
// Json writes and reads the site's messages and the client's files: compact,
// members in declaration order, none members left out, pure ASCII output.
// UiJson writes the window state, with none members written as null.
//
// Json::Write<T>: T is one of the Json records, std::optional of one (none
//   gives null), or bool, int32_t, int64_t, double, std::optional of those,
//   Text, TextList, TextMap, std::vector<int32_t>.
// Json::Read<T>: T is a Json record (the document null fails the read) or
//   std::optional of one (null gives none).
// UiJson::Write<T>: T is UiState, UiSteam, Account, Probe::Feature, or
//   std::optional of one.
// Failures throw Error of type "JsonError" with a message naming what failed
// (a NaN or infinite double on writing; a malformed document or a value
// that does not fit its member on reading).
#include <string>
#include <string_view>

#include "wire/records.h"

namespace Json {
template <class T>
std::string Write(const T& value);
template <class T>
T Read(std::string_view utf8);

// Content type of request bodies written by this context.
inline constexpr std::string_view kContentType = "application/json; charset=utf-8";
}  // namespace Json

namespace UiJson {
template <class T>
std::string Write(const T& value);
}  // namespace UiJson
