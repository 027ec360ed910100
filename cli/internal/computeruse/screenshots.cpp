#include "cli/internal/computeruse/screenshots.h"

#include <random>
#include <system_error>

#include "base/fs.h"
#include "base/platform/private_dir.h"

namespace tollvane::computeruse {

namespace fs = std::filesystem;

namespace {

constexpr char kDirName[] = "tollvane-computer-use-screenshots";
constexpr std::string_view kPNGSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr auto kScreenshotLifetime = std::chrono::hours(1);

std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// A name the sweep recognises as one of ours.
bool isScreenshotName(const std::string& name) {
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".png") != 0) return false;
  for (std::size_t i = 0; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::string randomName() {
  return std::to_string(std::random_device{}()) + ".png";
}

}  // namespace

base::Result<PNGSize> readPNGSize(std::string_view png) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (png.size() < kPNGSignature.size() || png.substr(0, kPNGSignature.size()) != kPNGSignature) {
    return base::Error::New("png: invalid format: not a PNG file");
  }
  if (png.size() < 24) return base::Error::New("png: unexpected EOF");
  if (png.substr(12, 4) != "IHDR") return base::Error::New("png: invalid format: chunk out of order");
  if (bigEndian32(png, 8) != 13) return base::Error::New("png: invalid format: bad IHDR length");
  const std::uint32_t w = bigEndian32(png, 16), h = bigEndian32(png, 20);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) {
    return base::Error::New("png: invalid format: invalid dimensions");
  }
  return PNGSize{w, h};
}

fs::path screenshotDir() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / kDirName;
}

void sweepExpiredScreenshots(const fs::path& dir, std::chrono::system_clock::time_point now) {
  const auto cutoff = now - kScreenshotLifetime;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    if (!isScreenshotName(path.filename().string())) continue;
    std::error_code sec;
    if (!fs::is_regular_file(fs::symlink_status(path, sec)) || sec) continue;
    const auto modified = fs::last_write_time(path, sec);
    if (sec) continue;
    if (std::chrono::file_clock::to_sys(modified) > cutoff) continue;
    (void)base::removeFile(path);
  }
}

base::Result<ScreenshotAttachment> writeScreenshotFile(std::string_view png, const fs::path& dir,
                                                       std::chrono::system_clock::time_point now) {
  auto size = readPNGSize(png);
  if (!size.ok()) return size.error();
  if (base::Error e = platform::ensurePrivateDir(dir)) return e;
  sweepExpiredScreenshots(dir, now);

  // A new name every time: an existing file is never opened.
  base::Result<base::NewFile> file = base::Error::New("no file");
  for (int attempt = 0; attempt < 100; ++attempt) {
    file = base::NewFile::create(dir / randomName(), 0600);
    if (file.ok() || !base::is(file.error(), base::ErrExist)) break;
  }
  if (!file.ok()) return file.error();
  if (base::Error e = file->write(png)) {
    (void)base::removeFile(file->path());
    (void)file->close();
    return e;
  }
  (void)file->close();
  return ScreenshotAttachment{file->path().string(), "png", size->Width, size->Height};
}

}  // namespace tollvane::computeruse
