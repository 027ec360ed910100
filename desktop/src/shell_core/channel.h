// The per-call channel a body sends messages over; each message carries its
// number, 0, 1, 2 …, so the page can put them back in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "base/json.h"

namespace tollvane::desktop {

class Channel {
 public:
  using Sink = std::function<void(std::uint64_t channel, std::uint64_t seq, const base::ojson& message)>;
  Channel(std::uint64_t id, Sink sink) : id_(id), sink_(std::move(sink)) {}
  void send(const base::ojson& message) { sink_(id_, next_++, message); }
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
  Sink sink_;
  std::atomic<std::uint64_t> next_{0};
};

}  // namespace tollvane::desktop
