#pragma once
// Identity of the calling thread, for debuggers, crash dumps and the scheduler.

// Names the calling thread; nothing happens where the system cannot.
void NameThisThread(const char* name);
// Runs the calling thread at the lowest priority.
void LowestPriorityForThisThread();
// Runs the calling thread one step below normal priority.
void BelowNormalPriorityForThisThread();
