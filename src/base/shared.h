#pragma once
// A value shared between threads without a lock held across work: writers
// replace it whole, readers see the old or the new value, never a mix.
#include <atomic>
#include <memory>
#include <utility>

template <class T>
class Shared {
 public:
  Shared() : p_(std::make_shared<const T>()) {}
  explicit Shared(T value) : p_(std::make_shared<const T>(std::move(value))) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  T Get() const { return *p_.load(std::memory_order_acquire); }
  std::shared_ptr<const T> Ptr() const { return p_.load(std::memory_order_acquire); }
  void Set(T value) { p_.store(std::make_shared<const T>(std::move(value)), std::memory_order_release); }
  // Replaces the value and returns the one it held, in one atomic step.
  T Exchange(T value) {
    return *p_.exchange(std::make_shared<const T>(std::move(value)), std::memory_order_acq_rel);
  }
  // Replaces the value with `desired` only while it equals `expected`, in
  // one atomic step; true when it did. A write by another thread between
  // the comparison and the replacement makes it compare again.
  bool CompareExchange(const T& expected, T desired) {
    auto current = p_.load(std::memory_order_acquire);
    auto next = std::make_shared<const T>(std::move(desired));
    while (*current == expected)
      if (p_.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
    return false;
  }

 private:
  std::atomic<std::shared_ptr<const T>> p_;
};
