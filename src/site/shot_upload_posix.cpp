// Linux has no background mode for one thread; the shot thread's low
// priority stays as it is.
#include "site/shot_upload.h"

BackgroundMode::BackgroundMode() = default;
BackgroundMode::~BackgroundMode() = default;
