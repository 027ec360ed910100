/*
 * Checks the public keys of verified TLS connections to the maker's hosts and prints a warning
 * when none is expected. The transport's verification hook hands the chain to a reporter, which
 * compares each certificate's pin with its set and writes through a sink. The reporter and
 * transports are process-wide statics built on first use, so connections through the reporting
 * transport share one record of past warnings.
 */
#include "sdk/api/pin.h"

// The release build supplies the pins (the CMake setting TOLLVANE_TLS_PINS,
// joined with commas); a build without them has an empty set.
#ifndef TOLLVANE_TLS_PINS
#define TOLLVANE_TLS_PINS ""
#endif

#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/crypto.h"
#include "base/deployment.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "sdk/api/client.h"

namespace tollvane::api {

bool isOfficialTollvaneHost(std::string_view host) {
  std::string h = base::toLowerASCII(base::trimSpaceASCII(host));
  if (h.empty()) return false;
  if (auto colon = h.find(':'); colon != std::string::npos) h.resize(colon);
  if (!h.empty() && h.back() == '.') h.pop_back();
  const std::string domain(deployment::kMakerDomain);
  if (h == domain) return true;
  // The dot check keeps out names that merely end in the domain. For a domain "maker.test" (10),
  // "api.maker.test" (14) has '.' at index 3 and passes; "notmaker.test" (13) has 't' at index 2
  // and fails.
  return h.size() > domain.size() + 1 && h.compare(h.size() - domain.size(), domain.size(), domain) == 0 &&
         h[h.size() - domain.size() - 1] == '.';
}

std::string spkiPin(std::string_view certDER) {
  const auto* p = reinterpret_cast<const unsigned char*>(certDER.data());
  std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(certDER.size())),
                                                   &X509_free);
  if (!cert) return {};
  // With a null output the call only returns the length. The second call writes the bytes and
  // advances its pointer, so `out` is a separate variable.
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), nullptr);
  if (len <= 0) return {};
  std::string spki(static_cast<std::size_t>(len), '\0');
  auto* out = reinterpret_cast<unsigned char*>(spki.data());
  i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &out);
  return base::base64Encode(base::sha256(spki));
}

pinReporter::pinReporter(Sink out, std::set<std::string> expected, bool disabled)
    : out_(std::move(out)), expected_(std::move(expected)), disabled_(disabled) {}

base::Error pinReporter::inspect(const std::string& serverName, const std::vector<std::vector<std::string>>& chains) {
  // The report below uses the first certificate of the first chain, so both must exist.
  if (disabled_ || chains.empty() || chains.front().empty() || !isOfficialTollvaneHost(serverName) ||
      expected_.empty()) {
    return {};
  }
  for (const auto& chain : chains) {
    for (const auto& cert : chain) {
      // One match anywhere is enough, so a pinned issuer key covers a changed leaf key.
      if (expected_.count(spkiPin(cert))) return {};
    }
  }
  std::string pin = spkiPin(chains.front().front());
  logOnce(serverName, pin,
          base::goSprintf("⚠ tollvane: TLS public-key pin MISMATCH for %s (got sha256/%s). This can mean a "
                          "corporate/ISP TLS proxy, or an attack. Connection ALLOWED (pinning is report-only). Set "
                          "TOLLVANE_TLS_PIN=off to silence.",
                          {serverName, pin}));
  return {};
}

void pinReporter::logOnce(const std::string& host, const std::string& pin, const std::string& message) {
  {
    // The lock covers only the record. The sink runs outside it, so several threads can be in the
    // sink at once.
    std::lock_guard lock(mu_);
    if (!seen_.insert(host + "|" + pin).second) return;
  }
  if (out_) out_(message + "\n");
}

std::set<std::string> builtInPins() {
  std::set<std::string> pins;
  std::string_view list = TOLLVANE_TLS_PINS;
  while (!list.empty()) {
    // For "a,,b" the steps are "a", an empty item that is skipped, then "b", where the missing
    // comma becomes the size and ends the loop.
    const std::size_t comma = std::min(list.find(','), list.size());
    if (comma > 0) pins.emplace(list.substr(0, comma));
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return pins;
}

bool pinReportSwitchedOff(const std::optional<std::string>& value) {
  return value && base::toLowerASCII(base::trimSpaceASCII(*value)) == "off";
}

pinReporter newPinReporter(bool off) { return newPinReporter(builtInPins(), off); }

// A reporter holds a mutex and cannot be moved, so it must be returned as a temporary built in
// place.
pinReporter newPinReporter(std::set<std::string> expected, bool off) {
  return pinReporter(
      [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      },
      std::move(expected), off);
}

pinReporter& getPinReporter() {
  static pinReporter reporter = newPinReporter(false);
  return reporter;
}

namespace {

// The limits of every service request.
base::http::ClientOptions requestLimits() {
  base::http::ClientOptions o;
  o.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
  return o;
}

}  // namespace

base::http::ClientOptions pinReportingOptions(pinReporter& reporter) {
  base::http::ClientOptions o = requestLimits();
  // The hook keeps a reference, so the reporter must outlive every client made from these options.
  o.verify = [&reporter](const base::http::VerifiedConnection& vc) {
    return reporter.inspect(vc.serverName, {vc.chainDER});
  };
  return o;
}

std::shared_ptr<base::http::Client> pinReportingTransport() {
  // The reporter is complete before this static is, so it is destroyed after it.
  static std::shared_ptr<base::http::Client> transport =
      std::make_shared<base::http::Client>(pinReportingOptions(getPinReporter()));
  return transport;
}

std::shared_ptr<base::http::Client> serviceTransport(const ClientOptions& options) {
  if (options.reportPinMismatch) return pinReportingTransport();
  // Without the report, one shared client with the same limits and no hook is used.
  static std::shared_ptr<base::http::Client> quiet = std::make_shared<base::http::Client>(requestLimits());
  return quiet;
}

}  // namespace tollvane::api
