// QR codes: the module matrix with its quiet zone, the half-block drawing
// and the PNG image's frame.
#include <gtest/gtest.h>

#include "cli/internal/qr/qr.h"

namespace tollvane::qr {
namespace {

TEST(QR, MatrixHasVersionSizeAndLightQuietZone) {
  auto m = encode("https://app.tollvane.ai/device?code=ABCD", Level::L);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ((m->size - 2 * kQuietZone - 17) % 4, 0) << "a QR side is 17 + 4 * version";
  for (int i = 0; i < m->size; ++i) {
    for (int q = 0; q < kQuietZone; ++q) {
      EXPECT_FALSE(m->at(i, q));
      EXPECT_FALSE(m->at(q, i));
      EXPECT_FALSE(m->at(i, m->size - 1 - q));
      EXPECT_FALSE(m->at(m->size - 1 - q, i));
    }
  }
  // The finder pattern's outer ring starts right after the quiet zone.
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(m->at(kQuietZone + i, kQuietZone));
    EXPECT_TRUE(m->at(kQuietZone, kQuietZone + i));
  }
  EXPECT_FALSE(encode("", Level::L).ok());
}

TEST(QR, HalfBlocksPairRows) {
  Matrix m;
  m.size = 3;
  // rows: dark light dark / dark light light / light dark light
  m.dark = {true, false, true, true, false, false, false, true, false};
  EXPECT_EQ(renderHalfBlocks(m),
            " \u2588\u2584\n"    // dark+dark, light+light, dark over light
            "\u2580 \u2580\n");  // light over background, dark, light over background
}

TEST(QR, TerminalFormIsEvenRowsOfFullWidth) {
  auto text = terminalQR("https://example.com/x");
  ASSERT_TRUE(text.ok());
  auto m = encode("https://example.com/x", Level::L);
  const std::size_t lines = std::count(text->begin(), text->end(), '\n');
  EXPECT_EQ(lines, static_cast<std::size_t>((m->size + 1) / 2));
  EXPECT_EQ(text->substr(0, 3 * 4), "\u2588\u2588\u2588\u2588");
}

TEST(QR, PNGIsEightPixelsPerModule) {
  auto png = pngQR("https://app.tollvane.ai/r/ABC");
  ASSERT_TRUE(png.ok());
  ASSERT_GT(png->size(), 33u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(png->data() + at);
    return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  };
  auto m = encode("https://app.tollvane.ai/r/ABC", Level::M);
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), m->size * 8);
  EXPECT_EQ(be32(20), m->size * 8);
}

}  // namespace
}  // namespace tollvane::qr
