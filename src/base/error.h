#pragma once
// One error type for the whole client: a kind (the type name that log lines
// show, e.g. "HttpError") and a message.
#include <exception>
#include <stdexcept>
#include <string>

class Error : public std::runtime_error {
 public:
  Error(std::string type, std::string message)
      : std::runtime_error(message), type_(std::move(type)) {}
  const std::string& Type() const noexcept { return type_; }
  std::string Message() const { return what(); }

 private:
  std::string type_;
};

// Common kinds.
inline Error HttpError(std::string m) { return Error("HttpError", std::move(m)); }
inline Error TimeoutError(std::string m) { return Error("TimeoutError", std::move(m)); }
inline Error IoError(std::string m) { return Error("IoError", std::move(m)); }
inline Error CryptoError(std::string m) { return Error("CryptoError", std::move(m)); }
inline Error JsonError(std::string m) { return Error("JsonError", std::move(m)); }
inline Error FormatError(std::string m) { return Error("FormatError", std::move(m)); }
inline Error InvalidOperation(std::string m) { return Error("InvalidOperationError", std::move(m)); }

// Type name and message of any caught exception, for log lines.
std::string ErrorType(const std::exception& e);
std::string ErrorMessage(const std::exception& e);
// The same for the exception being handled (call inside a catch block).
std::string CurrentErrorType();
std::string CurrentErrorMessage();
