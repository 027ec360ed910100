// What the computer-use tests share: a key the detectors find, and a PNG
// header of a given size.
#pragma once

#include <cstdint>
#include <string>

namespace tollvane::computeruse {

inline const std::string kAWS = "AKIAABCDEFGHIJKLMNOP";

// A PNG header of the given size (signature and IHDR chunk; enough to read).
inline std::string pngOf(std::uint32_t w, std::uint32_t h) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
  }
  png += std::string("\x08\x06\0\0\0", 5);
  png += "crc!";
  return png;
}

}  // namespace tollvane::computeruse
