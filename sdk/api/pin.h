// Report-only public-key pinning for the service's own hosts. Normal TLS
// verification stays in force; on top of it, a verified chain to a host of
// the maker's domain that carries none of the built-in keys is reported once
// per host and key on standard error, and the connection proceeds.
// TOLLVANE_TLS_PIN=off (any case, blanks ignored) switches the report off
// (api::ClientOptions::reportPinMismatch), and so does a build without pins
// (the pins are a build setting).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/http.h"

namespace tollvane::api {

// Whether a host (possibly with a port or a trailing dot) is the maker's
// domain or one of its subdomains.
bool isOfficialTollvaneHost(std::string_view host);

// Standard Base64 of SHA-256 over the certificate's DER SubjectPublicKeyInfo
// (44 characters); "" when the certificate cannot be read.
std::string spkiPin(std::string_view certDER);

class pinReporter {
 public:
  using Sink = std::function<void(const std::string& line)>;

  pinReporter(Sink out, std::set<std::string> expected, bool disabled);

  // The verification hook's body: never fails (always returns no error).
  base::Error inspect(const std::string& serverName, const std::vector<std::vector<std::string>>& chainsDER);
  // Writes message and a line feed once per host and pin.
  void logOnce(const std::string& host, const std::string& pin, const std::string& message);

  bool disabled() const { return disabled_; }

 private:
  Sink out_;
  std::set<std::string> expected_;
  bool disabled_;
  std::mutex mu_;
  std::set<std::string> seen_;
};

// The pins the build was given (the CMake setting TOLLVANE_TLS_PINS); empty
// when it was given none, which leaves the report off.
std::set<std::string> builtInPins();

// Whether a TOLLVANE_TLS_PIN value switches the report off: trimmed, it
// equals "off" in any case.
bool pinReportSwitchedOff(const std::optional<std::string>& value);

// A reporter with the built-in pins writing to standard error, disabled when `off`.
pinReporter newPinReporter(bool off);
// The same with the given pins in place of the built-in ones.
pinReporter newPinReporter(std::set<std::string> expected, bool off);
// The process-wide reporter (on), created on first use: each host and key is
// reported once per process.
pinReporter& getPinReporter();

// Options of an HTTP client whose verification hook reports to `reporter`
// (30 s limit). pinReportingTransport() is built from these with the
// process-wide reporter.
base::http::ClientOptions pinReportingOptions(pinReporter& reporter);

}  // namespace tollvane::api
