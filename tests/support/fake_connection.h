#pragma once
// A connection of the window server for tests: hands out scripted bytes and
// records what is sent.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ui/server.h"

class FakeConnection : public Ui::Connection {
 public:
  // `failReceive`: every read fails with a time-out.
  explicit FakeConnection(std::string input, bool failReceive = false)
      : input_(std::move(input)), failReceive_(failReceive) {}
  void SetReceiveTimeout(int ms) override { timeout = ms; }
  size_t Receive(char* buffer, size_t size) override {
    ++reads;
    asked = size;
    if (failReceive_) throw TimeoutError("recv: time-out");
    size_t n = std::min(size, input_.size() - pos_);
    std::copy_n(input_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }
  void Send(std::string_view bytes) override { writes.emplace_back(bytes); }

  // Every write, joined.
  std::string Sent() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  int timeout = 0;
  int reads = 0;
  size_t asked = 0;
  std::vector<std::string> writes;

 private:
  std::string input_;
  size_t pos_ = 0;
  bool failReceive_;
};
