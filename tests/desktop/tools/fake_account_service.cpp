// The fake service with a signed-in account for the window tests: its
// device sign-in, user record (with a picture it serves itself), status,
// relay key and feedback intake. Prints its URL on the first line and serves until its
// standard input closes.
#include <unistd.h>

#include <iostream>

#include "tests/support/fake_service.h"

using tollvane::testsupport::FakeReply;
using tollvane::testsupport::FakeService;

int main() {
  FakeService svc;
  svc.setTokens({{{"id", 9}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-9"}}});
  svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}, {"usd_fx_rates", {{"EUR", 0.9}}}}));
  // A small orange square.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
      0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
      0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  svc.route("GET", "/avatar.png",
            FakeReply{200, {{"Content-Type", "image/png"}}, std::string(png, png + sizeof png), {}, {}, false});
  svc.route("GET", "/api/user/self",
            FakeReply::Envelope({{"id", 42},
                                 {"username", "alice"},
                                 {"role", 1},
                                 {"quota", 6250000},
                                 {"avatar_url", svc.url() + "/avatar.png"}}));
  svc.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", true}}));
  std::cout << svc.url() << std::endl;
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
