#pragma once
// The window-state fields that the beat loop writes after every beat and
// the window reads; replaced whole.
#include <cstdint>
#include <optional>
#include <string>

#include "base/shared.h"

namespace Ui {

struct WindowState {
  std::string Status = "connecting";
  std::optional<std::string> Ban;
  bool Online = false;
  bool Registered = false;
  std::optional<int64_t> LastBeat;  // UTC, ms since 1970
  int32_t Beats = 0;
};

Shared<WindowState>& State();

}  // namespace Ui
