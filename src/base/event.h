#pragma once
// An auto-reset event: Set wakes one wait (or the next one), several sets
// before a wait count once.
#include <chrono>
#include <condition_variable>
#include <mutex>

class AutoResetEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(m_);
      set_ = true;
    }
    cv_.notify_one();
  }
  // True when the event was set (and is now reset), false after the time-out.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    bool signalled = cv_.wait_for(lock, timeout, [&] { return set_; });
    set_ = false;
    return signalled;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};
