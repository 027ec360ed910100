// Small gzip'd tar archives made in memory for tests, including entries no
// well-behaved archiver writes (absolute names, "..", links).
#pragma once

#include <string>
#include <vector>

namespace tollvane::testsupport {

struct TarSpec {
  enum class Kind { File, Directory, SymLink, HardLink };
  std::string name;
  std::string data;
  Kind kind = Kind::File;
  std::string linkName;
  unsigned mode = 0755;

  static TarSpec File(std::string name, std::string data) { return {std::move(name), std::move(data)}; }
};

// A ustar archive of the entries (names up to 100 bytes).
std::string makeTar(const std::vector<TarSpec>& entries);
// The same, gzip'd.
std::string makeTarGz(const std::vector<TarSpec>& entries);
std::string gzip(const std::string& data);

}  // namespace tollvane::testsupport
