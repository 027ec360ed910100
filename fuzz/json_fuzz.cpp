// Every JSON reader on arbitrary bytes. Beyond not crashing, what a reader
// accepts must survive a round trip: the value written by goMarshal reads back
// equal through the strict reader, and whatever the strict reader accepts the
// lenient ones accept alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"

namespace {

using tollvane::base::goMarshal;
using tollvane::base::ojson;
using tollvane::base::parseJSON;
using tollvane::base::parseStrict;
using tollvane::base::parseWithComments;

void check(bool ok) {
  if (!ok) std::abort();
}

void roundTrip(const ojson& v) {
  const ojson copy = v;
  check(copy == v);
  auto again = parseStrict(goMarshal(copy));
  check(again.ok() && *again == v);
  auto indented = parseStrict(goMarshal(copy, "  "));
  check(indented.ok() && *indented == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto strict = parseStrict(text);
  auto lenient = parseJSON(text);
  auto commented = parseWithComments(text);
  if (strict.ok()) {
    check(lenient.ok() && *lenient == *strict);
    roundTrip(*strict);
  }
  if (lenient.ok()) {
    check(commented.ok() && *commented == *lenient);
    roundTrip(*lenient);
  }
  if (commented.ok()) roundTrip(*commented);
  return 0;
}
