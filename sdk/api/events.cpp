#include "sdk/api/events.h"

#include <algorithm>
#include <random>

#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::api {

using Clock = std::chrono::steady_clock;

// ---- queue -------------------------------------------------------------------

bool EventQueue::push(Event ev, const std::stop_token& stop) {
  std::unique_lock lk(mu_);
  if (!cv_.wait(lk, stop, [&] { return items_.size() < capacity_ || closed_; })) return false;
  if (closed_) return false;
  items_.push_back(std::move(ev));
  cv_.notify_all();
  return true;
}

std::optional<Event> EventQueue::pop() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !items_.empty() || closed_; });
  if (items_.empty()) return std::nullopt;
  Event ev = std::move(items_.front());
  items_.pop_front();
  cv_.notify_all();
  return ev;
}

std::optional<Event> EventQueue::popFor(std::chrono::milliseconds wait, bool* timedOut) {
  std::unique_lock lk(mu_);
  const bool ready = cv_.wait_for(lk, wait, [&] { return !items_.empty() || closed_; });
  if (timedOut) *timedOut = !ready;
  if (items_.empty()) return std::nullopt;
  Event ev = std::move(items_.front());
  items_.pop_front();
  cv_.notify_all();
  return ev;
}

void EventQueue::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  cv_.notify_all();
}

bool EventQueue::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

std::size_t EventQueue::size() const {
  std::lock_guard lk(mu_);
  return items_.size();
}

// ---- one connection's parser -------------------------------------------------------

namespace {

// The reader thread hands over the lines it has read, and then the way the
// body ended. It reads ahead only up to kReadAheadBytes of lines the parser
// has not taken yet, so a full queue still holds the reading back; the parser
// takes every waiting line at once, so a burst costs one hand-over, not one
// per line.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

struct LineHandoff {
  std::mutex mu;
  std::condition_variable_any cv;
  std::deque<std::string> lines;
  std::size_t bytes = 0;  // the size of `lines`
  bool ended = false;     // the body ended; `error` tells how
  base::Error error;
  bool finished = false;  // the parser has returned
};

void readLines(base::http::ResponseStream& body, LineHandoff& h, const std::function<void()>& onLine) {
  for (;;) {
    auto line = body.readLine(kMaxEventLineBytes);
    if (onLine && line.ok() && !line->empty() && line->back() == '\n') onLine();
    std::unique_lock lk(h.mu);
    h.cv.wait(lk, [&] { return h.bytes < kReadAheadBytes || h.finished; });
    if (h.finished) return;
    if (!line.ok() || line->empty()) {
      h.ended = true;
      if (!line.ok()) h.error = line.error();
      h.cv.notify_all();
      return;
    }
    // A last line without its line feed is cut short: dropped.
    if (line->back() != '\n') continue;
    std::string text = std::move(*line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    h.bytes += text.size() + 1;
    const bool wasEmpty = h.lines.empty();
    h.lines.push_back(std::move(text));
    if (wasEmpty) h.cv.notify_all();
  }
}

}  // namespace

base::Error parseSSE(const base::Context& ctx, base::http::ResponseStream& body, EventQueue& queue,
                     std::stop_source stopBody, std::chrono::milliseconds idleLimit,
                     const std::function<void()>& onLine) {
  auto h = std::make_shared<LineHandoff>();
  std::thread reader([&body, h, &onLine] { readLines(body, *h, onLine); });
  struct Finish {
    LineHandoff& h;
    std::stop_source& stopBody;
    std::thread& reader;
    ~Finish() {
      {
        std::lock_guard lk(h.mu);
        h.finished = true;
        h.cv.notify_all();
      }
      stopBody.request_stop();
      reader.join();
    }
  } finish{*h, stopBody, reader};
  std::stop_callback wake(ctx.stopToken(), [h] {
    std::lock_guard lk(h->mu);
    h->cv.notify_all();
  });

  std::string name;
  // The data lines joined as they will be delivered: what is held is what
  // is counted, so a flood of empty data lines costs a byte each (their line
  // feeds) and meets the same bound as one long line.
  std::string data;
  bool hasData = false;
  // One line of the stream; false when the connection is over (`*err` says
  // how: cancellation leaves it empty).
  const auto parseLine = [&](std::string_view l, base::Error* err) {
    if (l.empty()) {
      if (!name.empty() && hasData && name != "heartbeat" && name != "hello") {
        Event ev{name, std::move(data)};
        if (!queue.push(std::move(ev), ctx.stopToken())) return false;
      }
      name.clear();
      data.clear();
      hasData = false;
    } else if (l.front() == ':') {
      // a comment: keeps the connection alive, nothing else
    } else if (l.starts_with("event:")) {
      name = base::trimSpace(l.substr(6));
    } else if (l.starts_with("data:")) {
      const std::string d = base::trimSpace(l.substr(5));
      const std::size_t held = data.size() + (hasData ? 1 : 0) + d.size();
      if (held > kMaxEventBytes) {
        *err = base::Error::New(base::goSprintf("events: event exceeded %d bytes without boundary — reconnecting",
                                                {static_cast<std::uint64_t>(kMaxEventBytes)}));
        return false;
      }
      if (hasData) data += '\n';
      data += d;
      hasData = true;
    }
    return true;
  };

  std::deque<std::string> batch;
  Clock::time_point idleAt = Clock::now() + idleLimit;
  for (;;) {
    {
      std::unique_lock lk(h->mu);
      const Clock::time_point until =
          ctx.deadline() ? std::min(idleAt, std::chrono::time_point_cast<Clock::duration>(*ctx.deadline())) : idleAt;
      h->cv.wait_until(lk, until, [&] { return !h->lines.empty() || h->ended || ctx.done(); });
      if (ctx.done()) return {};
      if (!h->lines.empty()) {
        batch.swap(h->lines);
        h->bytes = 0;
        h->cv.notify_all();
      } else if (h->ended) {
        if (h->error) return base::wrap(h->error, "events: read");
        return {};
      } else if (Clock::now() >= idleAt) {
        return base::Error::New("events: idle for " + base::formatDuration(idleLimit) + " — reconnecting");
      } else {
        continue;
      }
    }
    idleAt = Clock::now() + idleLimit;
    for (; !batch.empty(); batch.pop_front()) {
      base::Error err;
      if (!parseLine(batch.front(), &err)) return err;
    }
  }
}

// ---- connection and reconnect loop ---------------------------------------------

base::Error streamEvents(const Client& c, const base::Context& ctx, EventQueue& queue,
                         std::chrono::milliseconds idleLimit, const std::function<void()>& onLine) {
  base::http::Request req = c.newRequest("GET", "/api/cli/events");
  req.headers.del("Accept-Language");
  req.headers.set("Accept", "text/event-stream");
  req.headers.set("Cache-Control", "no-cache");
  req.timeout = std::chrono::milliseconds(-1);  // a long-lived stream has no overall limit

  // The same transport as the client's other requests, without a cookie jar.
  std::shared_ptr<base::http::Client> hc = c.httpClient() ? c.httpClient() : pinReportingTransport();
  if (hc->options().cookieJar) {
    base::http::ClientOptions o = hc->options();
    o.cookieJar = false;
    hc = std::make_shared<base::http::Client>(std::move(o));
  }

  // The connection's own stop, so the parser can end a read that waits.
  std::stop_source conn;
  std::stop_callback link(ctx.stopToken(), [&conn] { conn.request_stop(); });
  const base::Context connCtx = ctx.withStop(conn.get_token());

  auto opened = doHTTP(connCtx, req, *hc);
  if (!opened.ok()) return base::wrap(opened.error(), "dial events");
  std::unique_ptr<base::http::ResponseStream> body = std::move(*opened);
  if (body->status() != 200) {
    const int status = body->status();
    body->close();
    return makeAPIError(status, "", base::goSprintf("events: server returned %d", {static_cast<std::int64_t>(status)}));
  }
  base::Error err = parseSSE(connCtx, *body, queue, conn, idleLimit, onLine);
  body->close();
  return err;
}

std::chrono::nanoseconds jitter(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return std::chrono::nanoseconds(0);
  const std::int64_t quarter = d.count() / 4;
  if (quarter <= 0) return d;
  std::random_device rng;
  std::uniform_int_distribution<std::int64_t> extra(0, quarter - 1);
  return d + std::chrono::nanoseconds(extra(rng));
}

EventSubscription::EventSubscription(std::shared_ptr<EventQueue> queue, std::stop_source stop, std::jthread worker)
    : queue_(std::move(queue)), stop_(std::move(stop)), worker_(std::move(worker)) {}

EventSubscription::~EventSubscription() {
  cancel();
  if (worker_.joinable()) worker_.join();
}

void EventSubscription::cancel() {
  if (stop_.stop_possible()) stop_.request_stop();
}

EventSubscription SubscribeEvents(const Client& c, const base::Context& ctx, EventErrorFunc onError,
                                  EventStreamTiming timing, std::function<void()> onFirstLine) {
  auto queue = std::make_shared<EventQueue>();
  std::stop_source stop;
  std::jthread worker([c, ctx, onError = std::move(onError), timing, queue, stop,
                       onFirstLine = std::move(onFirstLine)](std::stop_token) {
    bool seen = false;
    const std::function<void()> onLine = [&seen, &onFirstLine] {
      if (seen || !onFirstLine) return;
      seen = true;
      onFirstLine();
    };
    std::stop_source inner = stop;
    std::stop_callback link(ctx.stopToken(), [&inner] { inner.request_stop(); });
    const base::Context loopCtx = ctx.withStop(inner.get_token());
    std::chrono::milliseconds delay = timing.firstDelay;
    for (;;) {
      const Clock::time_point start = Clock::now();
      base::Error err = streamEvents(c, loopCtx, *queue, timing.idleLimit, onLine);
      const Clock::duration lasted = Clock::now() - start;
      if (loopCtx.done()) break;
      if (err && IsUnauthorized(err)) {
        if (onError) onError(err);
        break;  // an expired session is not retried
      }
      if (err && onError) onError(err);
      if (lasted > timing.stableAfter) delay = timing.firstDelay;
      if (loopCtx.sleepFor(jitter(delay))) break;
      delay = std::min(delay * 2, timing.maxDelay);
    }
    queue->close();
  });
  return EventSubscription(std::move(queue), std::move(stop), std::move(worker));
}

}  // namespace tollvane::api
