// Reading gzip'd tar archives (ustar, GNU long names, pax path records) into
// their entries, with a bound on the unpacked size. The reader only lists
// what the archive holds; deciding where an entry may go is the caller's,
// with staysInside as the common first test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tollvane::base::tar {

enum class Kind { File, Directory, HardLink, SymLink, Other };

struct Entry {
  std::string name;  // as the archive gives it, unchanged
  Kind kind = Kind::File;
  std::string linkName;  // the target of a link
  unsigned mode = 0;     // permission bits
  std::string data;      // a file's contents
};

// The decompressed bytes of a gzip stream; more than maxOut bytes, a stream
// cut short or trailing garbage give an error.
Result<std::string> gunzip(std::string_view data, std::size_t maxOut);

// Every entry of an uncompressed tar archive, in order. A header with a bad
// checksum or an entry running past the end gives an error.
Result<std::vector<Entry>> readTar(std::string_view archive);

// gunzip, then readTar.
Result<std::vector<Entry>> readTarGz(std::string_view archive, std::size_t maxUnpacked);

// Whether an entry's name unpacks inside the folder it is unpacked in: not
// absolute and without a ".." step ("./a/b" and "a..b" stay inside).
bool staysInside(std::string_view name);

}  // namespace tollvane::base::tar
