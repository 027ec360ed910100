// The self-update's release files: a downloaded archive and signature file
// of any content are refused with an error or read within their bounds,
// never crash the reader. The first byte splits the input into the archive
// and the signature text.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/cmd/version/signed_release.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = size > 1 ? data[0] % (all.size() + 1) : 0;
  const std::string_view archive = all.substr(0, cut), signature = all.substr(cut);
  (void)tollvane::cmd::extractFromTarGz(archive, "tollvane");
  (void)tollvane::cmd::verifyMinisign(archive, signature, "RWQBAgMEBQYHCKvxqTmTlQtDHgd4PyWqH4e0eUwtlMv0OlFU0qPkZEAx");
  return 0;
}
