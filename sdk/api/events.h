// The account's live event stream: one long-lived event-stream connection to
// "/api/cli/events", parsed into named events handed to the consumer through
// a small bounded queue, reconnected with exponential back-off and jitter
// until the consumer cancels or the service refuses the session (401).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "base/http.h"
#include "sdk/api/client.h"

namespace tollvane::api {

// One named event; Data is the event's data lines joined with "\n", passed on
// as the service sent them (not decoded).
struct Event {
  std::string Type;
  std::string Data;
  bool operator==(const Event&) const = default;
};

inline constexpr std::size_t kEventQueueCapacity = 8;
// The most data one event may hold, counted as it is delivered: the data
// lines with the line feeds that join them.
inline constexpr std::size_t kMaxEventBytes = 1024 * 1024;
// A single line may hold at most one whole event's data plus its field name;
// anything longer can never be delivered and ends the connection.
inline constexpr std::size_t kMaxEventLineBytes = kMaxEventBytes + 4096;

// The timing of a subscription; tests shorten it.
struct EventStreamTiming {
  std::chrono::milliseconds firstDelay{250};
  std::chrono::milliseconds maxDelay{30'000};
  std::chrono::milliseconds stableAfter{60'000};
  std::chrono::milliseconds idleLimit{90'000};
};

// A bounded queue written and closed by one producer. push() waits while it
// is full; pop() waits for an event and gives nullopt once the queue is closed
// and drained.
class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity = kEventQueueCapacity) : capacity_(capacity) {}

  // False (nothing queued) when `stop` ended while waiting for room.
  bool push(Event ev, const std::stop_token& stop);
  std::optional<Event> pop();
  // Like pop(), but gives up (nullopt, `*timedOut` set) after `wait`.
  std::optional<Event> popFor(std::chrono::milliseconds wait, bool* timedOut);
  void close();
  bool closed() const;
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Event> items_;
  std::size_t capacity_;
  bool closed_ = false;
};

// Called with every error that ends a connection (the final 401 included),
// on the subscription's own thread, before the reconnect wait.
using EventErrorFunc = std::function<void(const base::Error&)>;

// A running subscription. Destroying it (or cancel()) ends it: the queue is
// closed once, and the background thread is joined.
class EventSubscription {
 public:
  EventSubscription(std::shared_ptr<EventQueue> queue, std::stop_source stop, std::jthread worker);
  ~EventSubscription();
  EventSubscription(EventSubscription&&) = default;
  EventSubscription& operator=(EventSubscription&&) = default;

  EventQueue& events() { return *queue_; }
  void cancel();

 private:
  std::shared_ptr<EventQueue> queue_;
  std::stop_source stop_;
  std::jthread worker_;
};

// Starts the reconnect loop on its own thread and returns at once. The loop
// ends when ctx ends, when cancelled, or on a 401. `onFirstLine` runs once,
// on that thread, when the first line of any connection has arrived (so a
// caller can say "connected" only once the service really answers).
EventSubscription SubscribeEvents(const Client& c, const base::Context& ctx, EventErrorFunc onError = nullptr,
                                  EventStreamTiming timing = {}, std::function<void()> onFirstLine = nullptr);

// One connection, from dial to end of stream. Errors: "dial events: …",
// APIError "events: server returned %d", or parseSSE's.
base::Error streamEvents(const Client& c, const base::Context& ctx, EventQueue& queue,
                         std::chrono::milliseconds idleLimit = EventStreamTiming{}.idleLimit,
                         const std::function<void()>& onLine = nullptr);

// Parses one connection's body into the queue. `stopBody` must end the body's
// pending read (streamEvents ties it to the request's context); it is
// requested when parsing ends, so the line reader never outlives the call.
// `onLine` runs on the reader thread for every complete line read.
base::Error parseSSE(const base::Context& ctx, base::http::ResponseStream& body, EventQueue& queue,
                     std::stop_source stopBody, std::chrono::milliseconds idleLimit = EventStreamTiming{}.idleLimit,
                     const std::function<void()>& onLine = nullptr);

// d plus a uniformly random extra of [0, d/4) nanoseconds; 0 for d <= 0.
std::chrono::nanoseconds jitter(std::chrono::nanoseconds d);

}  // namespace tollvane::api
