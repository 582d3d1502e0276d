#pragma once
// Times of the client: the system tick count in milliseconds for intervals,
// caches and deadlines, and UTC wall-clock time. Tests can drive both.
#include <cstdint>

namespace Clock {
// Milliseconds of the system tick count (GetTickCount64 on Windows).
int64_t Tick();
// Milliseconds since 1970-01-01 UTC.
int64_t UtcMs();

// Test control: once set, Tick and UtcMs return the driven values.
void SetFake(int64_t tickMs, int64_t utcMs = 1767225600000);  // 2026-01-01
void Advance(int64_t ms);
void UseReal();
}  // namespace Clock
