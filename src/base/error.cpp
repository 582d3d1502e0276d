#include "base/error.h"

#include <new>
#include <system_error>

std::string ErrorType(const std::exception& e) {
  if (auto* own = dynamic_cast<const Error*>(&e)) return own->Type();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "OutOfMemoryError";
  if (dynamic_cast<const std::system_error*>(&e)) return "SystemError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "OutOfRangeError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ArgumentError";
  return "Error";
}

std::string ErrorMessage(const std::exception& e) { return e.what(); }

std::string CurrentErrorType() {
  try {
    throw;
  } catch (const std::exception& e) {
    return ErrorType(e);
  } catch (...) {
    return "Error";
  }
}

std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return ErrorMessage(e);
  } catch (...) {
    return "unknown error";
  }
}
