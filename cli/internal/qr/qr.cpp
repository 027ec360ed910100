#include "cli/internal/qr/qr.h"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/platform/library.h"

namespace tollvane::qr {

namespace {

// libqrencode is opened when the first code is drawn: the few commands that
// draw one pay for loading it (and the threads library it needs), instead of
// every start of the program.
struct Encoder {
  QRcode* (*encodeString8bit)(const char*, int, QRecLevel) = nullptr;
  void (*free)(QRcode*) = nullptr;
};

base::Result<Encoder> loadEncoder() {
  auto lib = platform::openLibrary(TV_QRENCODE_LIBRARY);
  if (!lib.ok()) return base::wrap(lib.error(), "qr");
  Encoder e;
  e.encodeString8bit =
      reinterpret_cast<decltype(e.encodeString8bit)>(platform::librarySymbol(*lib, "QRcode_encodeString8bit"));
  e.free = reinterpret_cast<decltype(e.free)>(platform::librarySymbol(*lib, "QRcode_free"));
  if (!e.encodeString8bit || !e.free) {
    return base::Error::New("qr: " + std::string(TV_QRENCODE_LIBRARY) + " lacks the QRcode functions");
  }
  return e;
}

const base::Result<Encoder>& encoder() {
  static const base::Result<Encoder> loaded = loadEncoder();
  return loaded;
}

}  // namespace

base::Result<Matrix> encode(const std::string& text, Level level) {
  if (text.empty()) return base::Error::New("qr: empty text");
  const auto& qr = encoder();
  if (!qr.ok()) return qr.error();
  QRcode* code = qr->encodeString8bit(text.c_str(), 0, level == Level::L ? QR_ECLEVEL_L : QR_ECLEVEL_M);
  if (code == nullptr) return base::Error::New(std::string("qr: encode: ") + std::strerror(errno));
  std::unique_ptr<QRcode, void (*)(QRcode*)> guard(code, qr->free);
  Matrix m;
  m.size = code->width + 2 * kQuietZone;
  m.dark.assign(static_cast<std::size_t>(m.size) * m.size, false);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      if (code->data[y * code->width + x] & 1) m.dark[(y + kQuietZone) * m.size + x + kQuietZone] = true;
    }
  }
  return m;
}

std::string renderHalfBlocks(const Matrix& m) {
  std::string out;
  for (int y = 0; y < m.size; y += 2) {
    for (int x = 0; x < m.size; ++x) {
      const bool top = m.at(x, y);
      const bool bottom = y + 1 < m.size ? m.at(x, y + 1) : true;  // past the end: background
      if (top && bottom) out += " ";
      else if (!top && !bottom) out += "\u2588";
      else if (!top && bottom) out += "\u2580";
      else out += "\u2584";
    }
    out += "\n";
  }
  return out;
}

base::Result<std::string> terminalQR(const std::string& text) {
  auto m = encode(text, Level::L);
  if (!m.ok()) return m.error();
  return renderHalfBlocks(*m);
}

namespace {

void pngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), len);
}

void pngFlush(png_structp) {}

}  // namespace

base::Result<std::string> pngQR(const std::string& text) {
  auto m = encode(text, Level::M);
  if (!m.ok()) return m.error();
  constexpr int kScale = 8;
  const int px = m->size * kScale;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return base::Error::New("qr: png: out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return base::Error::New("qr: png: out of memory");
  }
  std::string out;
  std::vector<png_byte> row(static_cast<std::size_t>(px));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return base::Error::New("qr: png: encode failed");
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, px, px, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < px; ++y) {
    for (int x = 0; x < px; ++x) row[x] = m->at(x / kScale, y / kScale) ? 0 : 255;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tollvane::qr
