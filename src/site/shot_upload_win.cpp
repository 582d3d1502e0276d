#include <windows.h>

#include "site/shot_upload.h"

BackgroundMode::BackgroundMode() { SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN); }
BackgroundMode::~BackgroundMode() { SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END); }
