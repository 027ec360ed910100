/*
 * Fetches the file of one catalogue row per call and turns each failure into a command code. The
 * order is fixed: look up the row, take the lock, open the response, prepare the folder, create a
 * randomly named file, hash while writing, then check, sync, close and start it. The row's check
 * sets the byte limit before the request and the kind of proof after the stream. Once the file
 * exists, each step that fails up to its close also discards it.
 */
#include "desktop/src/handoff/installer_download.h"

#include <charconv>
#include <mutex>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/http.h"
#include "base/platform/os.h"

namespace tollvane::desktop::handoff {

namespace fs = std::filesystem;
using targets::DesktopInstaller;
using targets::TargetPlatform;

namespace {

// The app's identifier, which names its data folders.
constexpr std::string_view kAppIdentifier = "ai.tollvane.connect";
constexpr std::size_t kChunk = 64 * 1024;

// Installer downloads never overlap: a second call waits for the first.
std::mutex& install_lock() {
  static std::mutex m;
  return m;
}

// Gives nothing for a missing or malformed header, which leaves the limit to the byte count kept
// while streaming. A number too big for 64 bits becomes UINT64_MAX, so the caller refuses it:
// "300" gives 300, "300x" gives nothing, and 30 nines are over any limit.
std::optional<std::uint64_t> declared_length(const base::http::Headers& headers) {
  if (!headers.has("Content-Length")) return std::nullopt;
  const std::string v = headers.get("Content-Length");
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// The new download file: "provider-installer-", six random letters or
// digits, "-" and the vendor's file name; never an existing file.
base::Result<base::NewFile> create_download_file(const fs::path& folder, const std::string& file_name) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto bytes = base::randomBytes(32);
    if (!bytes.ok()) return commandError("internal");
    std::string part;
    for (unsigned char b : *bytes) {
      if (b >= 248) continue;  // 248 = 4 * 62: no letter is favoured
      part.push_back(kAlphabet[b % kAlphabet.size()]);
      if (part.size() == 6) break;
    }
    if (part.size() < 6) continue;
    auto file = base::NewFile::create(folder / (std::string(kInstallerFilePrefix) + part + "-" + file_name));
    if (file.ok()) return std::move(*file);
    // Only a name that is already taken leads to a new draw; another error would not go away with
    // a different name.
    if (!base::is(file.error(), base::ErrExist)) return commandError("internal");
  }
  return commandError("internal");
}

// Removes a download that did not pass; the file is closed first.
void discard(base::NewFile& file) {
  (void)file.close();
  (void)base::removeFile(file.path());
}

}  // namespace

InstallerDownloadSettings default_installer_settings() {
  InstallerDownloadSettings s;
  s.lookup = [](DesktopInstaller installer, TargetPlatform platform) {
    return installer_catalogue(installer, platform, installer_arch(platform::currentArch()));
  };
  return s;
}

std::optional<fs::path> app_local_data_folder(const targets::TargetHost& host) {
  const std::string id(kAppIdentifier);
  switch (host.platform) {
    case TargetPlatform::Windows:
      if (auto v = host.nonEmptyEnv("LOCALAPPDATA")) return fs::path(*v) / id;
      return std::nullopt;
    case TargetPlatform::MacOS:
      if (auto v = host.nonEmptyEnv("HOME")) return fs::path(*v) / "Library" / "Application Support" / id;
      return std::nullopt;
    case TargetPlatform::Linux:
      // A relative XDG_DATA_HOME is passed over without an error: with "data" there and HOME as
      // /home/u, the folder lies below /home/u/.local/share.
      if (auto v = host.nonEmptyEnv("XDG_DATA_HOME"); v && fs::path(*v).is_absolute()) return fs::path(*v) / id;
      if (auto v = host.nonEmptyEnv("HOME")) return fs::path(*v) / ".local" / "share" / id;
      return std::nullopt;
  }
  return std::nullopt;
}

base::Result<std::nullptr_t> desktop_client_install(const targets::TargetHost& host, DesktopInstaller installer,
                                                    const InstallerDownloadSettings& settings) {
  if (!settings.lookup) return commandError("internal");
  auto spec = settings.lookup(installer, host.platform);
  if (!spec) return spec.error();

  // Held until the return, because preparing the folder deletes earlier downloads: without the
  // lock a second call could remove the file the first is still writing.
  std::lock_guard hold(install_lock());

  // Null for a team-id row, which has no size of its own and gets the general cap. The pointer
  // reaches into spec, so spec must not be reassigned while it is in use.
  const auto* exact = std::get_if<InstallerSha512>(&spec->check);
  const std::uint64_t limit = exact ? exact->expected_size : kInstallerSizeCap;
  if (limit < 1 || limit > kInstallerSizeCap) return commandError("invalid_protocol");

  base::http::ClientOptions options;
  options.timeout = settings.timeout;
  options.redirectPolicy = installer_redirect_policy;
  options.caFile = settings.caFile;
  options.connectTo = settings.connectTo;
  options.noProxy = settings.noProxy;
  base::http::Client client(std::move(options));
  base::http::Request request("GET", spec->url.href());
  request.headers.set("User-Agent", "Tollvane-Connect");
  auto response = client.open(base::Context::Background(), request);
  if (!response.ok()) return commandError("unavailable");
  auto& stream = **response;
  if (stream.status() >= 400 && stream.status() <= 599) return commandError("unavailable");
  if (auto declared = declared_length(stream.headers()); declared && *declared > limit)
    return commandError("invalid_protocol");

  // The folder is touched only now, so a failed or refused request leaves earlier downloads in
  // place.
  auto data = app_local_data_folder(host);
  if (!data) return commandError("internal");
  const fs::path folder = *data / std::string(kInstallerFolderName);
  if (auto prepared = prepare_installer_folder(folder); !prepared) return prepared;
  auto created = create_download_file(folder, spec->file_name);
  if (!created) return created.error();
  base::NewFile file = std::move(*created);

  base::Sha512 digest;
  std::uint64_t total = 0;
  std::string chunk(kChunk, '\0');
  for (;;) {
    auto n = stream.read(chunk.data(), chunk.size());
    if (!n.ok()) {
      discard(file);
      return commandError("unavailable");
    }
    if (*n == 0) break;
    // total never exceeds limit, so the subtraction cannot wrap: with a limit of 100 and 90 bytes
    // taken, a read of 10 is written and one of 11 is refused.
    if (*n > limit - total) {  // also past the overall cap, which the limit never exceeds
      discard(file);
      return commandError("invalid_protocol");
    }
    total += *n;
    const std::string_view piece(chunk.data(), *n);
    if (file.write(piece)) {
      discard(file);
      return commandError("internal");
    }
    digest.update(piece);
  }
  stream.close();
  const std::string actual = digest.finish();
  if (exact) {
    if (auto verified = verify_installer_download(exact->expected_size, exact->expected_digest, total, actual);
        !verified) {
      discard(file);
      return verified;
    }
  } else if (total == 0) {
    discard(file);
    return commandError("invalid_protocol");
  }
  // An error counts as true here, so a failure of either call discards the file. Syncing needs the
  // file open and therefore comes first.
  if (file.sync() || file.close()) {
    discard(file);
    return commandError("internal");
  }
  // Only a file whose size and digest were proved is ever started; the
  // signature check a team-id row asks for exists only on macOS.
  if (!exact) {
    (void)base::removeFile(file.path());
    return commandError("unavailable");
  }
  // A host without open_link gives the same code as a failed start. The file is not discarded
  // here; the next call's folder preparation deletes it.
  if (!host.open_link || !host.open_link(file.path().string())) return commandError("launch_failed");
  return nullptr;
}

}  // namespace tollvane::desktop::handoff
