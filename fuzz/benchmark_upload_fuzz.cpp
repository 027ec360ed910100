// The desktop app's upload frame: any bytes on standard input give a frame
// or the one "invalid benchmark upload" error, and an accepted frame is never
// longer than its line allows.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/cmd/desktop_benchmark/upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto r = tollvane::cmd::decodeBenchmarkUpload(in);
  if (!r.ok() && r.error().message() != "invalid benchmark upload") std::abort();
  if (r.ok() && r->Run.RunID.size() > 16384) std::abort();
  return 0;
}
