// The option parser on arbitrary command lines: the bytes are split into words
// at NUL bytes and parsed against options of every kind. Parsing must end
// with a value or an error, never crash, and leave as positional words a tail
// of what it was given.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/gofmt.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }

  std::ostringstream out;
  tollvane::base::FlagSet fs("fuzz");
  fs.setOutput(&out);
  fs.String("name", "", "a text");
  fs.String("m", "default", "a short text");
  fs.Bool("yes", false, "a switch");
  fs.Bool("v", true, "a switch on by default");
  fs.Int("count", 0, "a number");
  fs.Float("ratio", 0.5, "a fraction");
  fs.Duration("wait", std::chrono::seconds(1), "a duration");
  const tollvane::base::Error err = fs.Parse(words);

  const auto& rest = fs.Args();
  if (!err) {
    check(rest.size() <= words.size());
    for (size_t i = 0; i < rest.size(); ++i) check(rest[i] == words[words.size() - rest.size() + i]);
    (void)tollvane::base::noPositional(rest);
  }
  for (const char* name : {"name", "m", "yes", "v", "count", "ratio", "wait", "absent"}) (void)fs.Visited(name);
  fs.PrintDefaults(out);

  // Duration texts are also read on their own.
  if (!words.empty()) (void)tollvane::base::parseDuration(words.front());
  return 0;
}
