/*
 * Builds tar archives in memory, byte by byte. makeTar writes each entry as a 512-byte ustar
 * header, follows a file entry with its data padded to a whole block, and ends with two zero
 * blocks; makeTarGz passes that string through gzip. Names and link targets are checked for length
 * and nothing else, so a test can write paths an ordinary archiver would not.
 */
#include "tests/support/tar_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tollvane::testsupport {

namespace {

// Fills all but the last byte with zero-padded digits and ends with a NUL: width 8 and mode 0755
// give "0000755".
void octal(char* field, std::size_t width, unsigned long long value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

}  // namespace

std::string makeTar(const std::vector<TarSpec>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (e.name.size() > 100 || e.linkName.size() > 100) throw std::invalid_argument("tar name too long");
    char h[512] = {};
    std::memcpy(h, e.name.data(), e.name.size());
    octal(h + 100, 8, e.mode);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    const bool file = e.kind == TarSpec::Kind::File;
    octal(h + 124, 12, file ? e.data.size() : 0);
    octal(h + 136, 12, 1700000000);
    h[156] = file ? '0' : e.kind == TarSpec::Kind::Directory ? '5' : e.kind == TarSpec::Kind::SymLink ? '2' : '1';
    std::memcpy(h + 157, e.linkName.data(), e.linkName.size());
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum counts its own field as eight spaces, so they must be in place before the sum.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
    out.append(h, sizeof h);
    if (file) {
      out += e.data;
      // A 513-byte file gets 511 zeros; the outer modulo gives a 1024-byte one none.
      out.append((512 - e.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

std::string gzip(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string makeTarGz(const std::vector<TarSpec>& entries) { return gzip(makeTar(entries)); }

}  // namespace tollvane::testsupport
