#include <pthread.h>
#include <sys/resource.h>

#include <string>

#include "base/thread.h"

void NameThisThread(const char* name) {
  // Linux keeps at most 15 characters.
  pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

// On Linux the nice value belongs to each thread: this lowers the calling one only.
void LowestPriorityForThisThread() { setpriority(PRIO_PROCESS, 0, 19); }
void BelowNormalPriorityForThisThread() { setpriority(PRIO_PROCESS, 0, 5); }
