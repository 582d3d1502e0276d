#pragma once
// One owner for every kind of handle: Scoped<H, Close> holds a handle of
// type H and calls Close on it once, when it is reset, replaced or
// destroyed. A handle is valid when Valid(h) is true (by default: not the
// type's zero value). Owners move and never copy.
#include <utility>

template <class H>
constexpr bool NotZero(H h) {
  return h != H{};
}

template <class H, auto Close, bool (*Valid)(H) = NotZero<H>, H Invalid = H{}>
class Scoped {
 public:
  Scoped() = default;
  explicit Scoped(H h) : h_(h) {}
  Scoped(Scoped&& o) noexcept : h_(o.Release()) {}
  Scoped& operator=(Scoped&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  ~Scoped() { Reset(); }

  H Get() const { return h_; }
  explicit operator bool() const { return Valid(h_); }
  // Gives the handle up without closing it.
  H Release() { return std::exchange(h_, Invalid); }
  void Reset(H h = Invalid) {
    if (Valid(h_)) Close(h_);
    h_ = h;
  }
  // For functions that hand a new handle out through a pointer: the old
  // one is closed first.
  H* Out() {
    Reset();
    return &h_;
  }

 private:
  H h_ = Invalid;
};
