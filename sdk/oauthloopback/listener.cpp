#include "sdk/oauthloopback/listener.h"

#include <chrono>

#include "base/gofmt.h"
#include "base/url.h"

namespace tollvane::oauthloopback {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kStyle =
    "body{font-family:system-ui,-apple-system,sans-serif;max-width:540px;margin:6rem auto;padding:0 1rem;"
    "color:#222}";

std::string page(std::string_view title, std::string_view heading, std::string_view paragraphs,
                 bool errorClass = false) {
  std::string out = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
  out += title;
  out += "</title><style>";
  out += kStyle;
  if (errorClass) out += ".err{color:#b00}";
  out += "</style></head><body><h1>";
  out += heading;
  out += "</h1>";
  out += paragraphs;
  out += "</body></html>\n";
  return out;
}

std::string successHTML() {
  return page("Tollvane — authorization complete", "Authorization complete",
              "<p>You can close this tab and return to the terminal — Tollvane is finishing the channel mount.</p>");
}

std::string alreadyHTML() {
  return page("Tollvane — callback already received", "Already received",
              "<p>The authorization callback was already received and processed. You can close this tab.</p>"
              "<p>If you didn't open this page yourself, something else on your machine just hit the Tollvane "
              "loopback listener — close the tab, return to the terminal, and re-run the command from scratch.</p>");
}

}  // namespace

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const base::DecodedRune r = base::decodeRune(s, i);
    switch (r.rune) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: base::appendRune(out, r.rune);
    }
    i += r.size;
  }
  return out;
}

std::string errorHTML(const Result& r) {
  std::string desc = !r.ErrorDesc.empty() ? r.ErrorDesc
                     : !r.Error.empty()   ? r.Error
                                          : "the OAuth provider didn't send an authorization code";
  return page("Tollvane — authorization failed", "Authorization failed",
              "<p class=\"err\">" + htmlEscape(desc) +
                  "</p><p>Close this tab and return to the terminal; you can re-run the command to try again.</p>",
              true);
}

base::Result<std::unique_ptr<Listener>> Listener::Listen(ReadLimits limits) {
  std::unique_ptr<Listener> l(new Listener());
  base::server::Options opts;
  opts.host = "127.0.0.1";
  opts.port = 0;
  // A browser that opens a connection and never sends its request, or never
  // finishes its body, is cut off.
  opts.readHeaderTimeout = limits.head;
  opts.readBodyTimeout = limits.body;
  Listener* self = l.get();
  auto srv = base::server::Server::listen(opts, [self](base::server::Request& req, base::server::ResponseWriter& w) {
    if (req.path != "/callback") {
      w.headers().set("Content-Type", "text/plain; charset=utf-8");
      static_cast<void>(w.writeHeader(404));  // the browser may have gone; there is no one left to tell
      static_cast<void>(w.write("404 page not found\n"));
      return;
    }
    self->handleCallback(req, w);
  });
  if (!srv.ok()) return base::wrap(srv.error(), "listen loopback");
  l->server_ = std::move(*srv);
  l->port_ = l->server_->port();
  l->addr_ = "127.0.0.1:" + std::to_string(l->port_);
  return l;
}

Listener::~Listener() { static_cast<void>(Close()); }  // a listener being dropped has no one to report a failed close to

std::string Listener::URL() const { return "http://" + addr_ + "/callback"; }

void Listener::handleCallback(base::server::Request& req, base::server::ResponseWriter& w) {
  const base::QueryValues q = base::parseQueryLenient(req.query);
  Result r{q.get("code"), q.get("state"), q.get("error"), q.get("error_description")};
  w.headers().set("Content-Type", "text/html; charset=utf-8");
  {
    std::unique_lock lk(mu_);
    if (delivered_) {
      lk.unlock();
      static_cast<void>(w.writeHeader(409));  // the browser may have gone; there is no one left to tell
      static_cast<void>(w.write(alreadyHTML()));
      return;
    }
    delivered_ = true;
    result_ = r;
    cv_.notify_all();
  }
  if (!r.Error.empty() || r.Code.empty()) {
    static_cast<void>(w.writeHeader(400));  // the browser may have gone; there is no one left to tell
    static_cast<void>(w.write(errorHTML(r)));
    return;
  }
  static_cast<void>(w.writeHeader(200));  // the browser may have gone; there is no one left to tell
  static_cast<void>(w.write(successHTML()));
}

base::Result<Result> Listener::Wait(const base::Context& ctx) {
  std::unique_lock lk(mu_);
  const auto ready = [&] { return result_.has_value(); };
  if (ctx.deadline()) {
    cv_.wait_until(lk, ctx.stopToken(), *ctx.deadline(), ready);
  } else {
    cv_.wait(lk, ctx.stopToken(), ready);
  }
  if (result_) return *result_;
  base::Error err = ctx.err();
  return err ? err : base::Error::New("oauth loopback: wait ended without a callback");
}

base::Error Listener::Close() {
  {
    std::lock_guard lk(mu_);
    if (closed_) return {};
    closed_ = true;
  }
  if (!server_) return {};
  if (!server_->shutdownGracefully(2s)) return base::Error::New("oauth loopback: shutdown: context deadline exceeded");
  return {};
}

}  // namespace tollvane::oauthloopback
