// QR codes of links: drawn in the terminal with half-block characters
// (level L) for the sign-in, and as a PNG image (level M) for the desktop
// app's referral card.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tollvane::qr {

// The module matrix with its quiet zone: true = dark. Rows of equal length.
struct Matrix {
  int size = 0;
  std::vector<bool> dark;  // size * size, row by row
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size && dark[y * size + x]; }
};

enum class Level { L, M };

inline constexpr int kQuietZone = 4;

// Encodes the text (8-bit mode) and adds a quiet zone of 4 light modules.
base::Result<Matrix> encode(const std::string& text, Level level);

// Two module rows per line: dark+dark " ", light+light "█", light over dark
// "▀", dark over light "▄" (light modules are ink, for dark terminals).
// A missing lower row at the end counts as background. Each line ends "\n".
std::string renderHalfBlocks(const Matrix& m);

// Terminal form of the text at level L.
base::Result<std::string> terminalQR(const std::string& text);

// PNG bytes of the text at level M, 8 pixels per module, black on white.
base::Result<std::string> pngQR(const std::string& text);

}  // namespace tollvane::qr
