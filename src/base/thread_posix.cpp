#include <pthread.h>
#include <sys/resource.h>

#include <string>

#include "base/thread.h"

void NameThisThread(const char* name) {
  // Linux keeps at most 15 characters.
  pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

// Threads are scheduled one by one on Linux: the nicest value lowers this one only.
void LowestPriorityForThisThread() { setpriority(PRIO_PROCESS, 0, 19); }
