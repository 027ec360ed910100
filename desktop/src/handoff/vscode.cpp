#include "desktop/src/handoff/vscode.h"

#include <mutex>
#include <optional>

#include "base/crypto.h"
#include "base/deployment.h"
#include "base/digest_stream.h"
#include "base/fs.h"
#include "desktop/src/sidecar/runner.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/detection.h"

namespace tollvane::desktop::handoff {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUserAgent = "Tollvane-Connect";

// The Open VSX registry: the API origin (release records and files) and the
// host of its file storage, the only other host a download may be
// redirected to.
constexpr std::string_view kOpenVsxAPIOrigin = "https://open-vsx.org";
constexpr std::string_view kOpenVsxContentHost = "openvsxorg.blob.core.windows.net";
constexpr std::size_t kReadChunk = 65536;

// Serialises the installation part of concurrent hand-offs for the life of
// the process.
std::mutex& editor_install_lock() {
  static std::mutex m;
  return m;
}

// The package file: created exclusively under a random name, removed when
// it goes.
class TempPackage {
 public:
  TempPackage() = default;
  TempPackage(TempPackage&& o) noexcept : file_(std::move(o.file_)), path_(std::move(o.path_)) { o.path_.clear(); }
  TempPackage& operator=(TempPackage&&) = delete;
  TempPackage(const TempPackage&) = delete;
  ~TempPackage() {
    if (!path_.empty()) {
      (void)file_.close();
      (void)base::removeFile(path_);
    }
  }
  static base::Result<TempPackage> create(const fs::path& dir) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
      auto random = base::randomBytes(6);
      if (!random) return commandError("internal");
      std::string name = "tollvane-vscode-";
      for (unsigned char b : *random) name.push_back(kAlphabet[b % 62]);
      name += ".vsix";
      auto file = base::NewFile::create(dir / name, 0600);
      if (file) {
        TempPackage p;
        p.path_ = file->path();
        p.file_ = std::move(*file);
        return p;
      }
      if (!base::is(file.error(), base::ErrExist)) break;
    }
    return commandError("internal");
  }
  base::NewFile& file() { return file_; }
  const fs::path& path() const { return path_; }

 private:
  base::NewFile file_;
  fs::path path_;  // empty once moved away
};

base::http::Request get(const std::string& url) {
  base::http::Request req("GET", url);
  req.headers.set("User-Agent", kUserAgent);
  return req;
}

// The declared length, when the response names one that reads as a number.
std::optional<std::uint64_t> declaredLength(const base::http::ResponseStream& r) {
  const std::string v = r.headers().get("Content-Length");
  if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(v);
}

// Sends a GET; the client follows only the redirects the registry's rule
// allows. A failed request, a refused redirect or a 4xx/5xx answer is
// "unavailable", a declared length above `cap` "invalid_protocol".
base::Result<std::unique_ptr<base::http::ResponseStream>> open(const base::http::Client& client, const std::string& url,
                                                               std::size_t cap) {
  auto r = client.open(base::Context::Background(), get(url));
  if (!r) return commandError("unavailable");
  const int status = (*r)->status();
  if (status >= 400 && status <= 599) return commandError("unavailable");
  if (auto n = declaredLength(**r); n && *n > cap) return commandError("invalid_protocol");
  return std::move(*r);
}

base::Result<std::string> readReleaseRecord(base::http::ResponseStream& r) {
  std::string body;
  char buf[kReadChunk];
  for (;;) {
    auto n = r.read(buf, sizeof buf);
    if (!n) return commandError("unavailable");
    if (*n == 0) return body;
    if (body.size() + *n > kReleaseRecordCap) return commandError("invalid_protocol");
    body.append(buf, *n);
  }
}

// The pinned package, downloaded, counted, hashed and flushed to disk.
base::Result<TempPackage> fetch_editor_extension(const base::http::Client& client,
                                                 const VscodeHandoffOptions& options) {
  auto record =
      open(client, options.hosts.api_origin + std::string(kReleaseRecordPath), kReleaseRecordCap);
  if (!record) return record.error();
  auto body = readReleaseRecord(**record);
  if (!body) return body.error();
  auto download = read_openvsx_release(*body, options.hosts);
  if (!download) return download.error();

  auto package = open(client, download->download_url, options.packageCap);
  if (!package) return package.error();
  auto file = TempPackage::create(options.tempDir);
  if (!file) return file.error();
  base::DigestStream digest(base::DigestStream::Algorithm::Sha256);
  std::size_t total = 0;
  std::string buf(kReadChunk, '\0');
  for (;;) {
    auto n = (*package)->read(buf.data(), buf.size());
    if (!n) return commandError("unavailable");
    if (*n == 0) break;
    if (total + *n > options.packageCap) return commandError("invalid_protocol");
    const std::string_view chunk(buf.data(), *n);
    if (file->file().write(chunk)) return commandError("internal");
    digest.update(chunk);
    total += *n;
  }
  if (total == 0) return commandError("invalid_protocol");
  const std::string actual = digest.finish();
  if (actual.size() != 32 || options.expectedSha256.size() != 32 ||
      !base::constantTimeEqual(actual, options.expectedSha256))
    return commandError("invalid_protocol");
  if (file->file().sync()) return commandError("internal");
  return std::move(*file);
}

// The installation, with the lock held.
base::Result<std::nullptr_t> install_locked(const EditorCli& cli, const VscodeHandoffOptions& options) {
  auto installed = editor_extension_installed(cli, options.editor);
  if (!installed) return installed.error();
  if (*installed) return nullptr;
  auto client = build_openvsx_client(options);
  if (!client) return client.error();
  auto package = fetch_editor_extension(**client, options);
  if (!package) return package.error();
  // From here on the package goes with this scope on every way out.
  installed = editor_extension_installed(cli, options.editor);
  if (!installed) return installed.error();
  if (*installed) return nullptr;
  auto run = run_editor_cli(cli, {"--install-extension", package->path().string()}, options.editor);
  if (!run) return run.error();
  installed = editor_extension_installed(cli, options.editor);
  if (!installed) return installed.error();
  if (!*installed) return commandError("launch_failed");
  return nullptr;
}

// The credential from the sidecar; every buffer that held the key is wiped.
base::Result<HandoffCredentialSource> sidecar_credential(AppHandle& app) {
  auto run = run_sidecar_with_defaults(app, {"auth", "credential", "--format=json"});
  if (!run) return run.error();
  const bool exitedZero = run->exit_code && *run->exit_code == 0;
  base::Result<HandoffCredentialSource> credential =
      exitedZero ? read_handoff_credential(run->stdout_)
                 : base::Result<HandoffCredentialSource>(commandError("not_signed_in"));
  targets::wipe(run->stdout_);
  targets::wipe(run->stderr_);
  return credential;
}

}  // namespace

VscodeHandoffOptions defaultVscodeHandoffOptions() {
  VscodeHandoffOptions o;
  o.hosts = {std::string(kOpenVsxAPIOrigin), std::string(kOpenVsxContentHost)};
  // The pinned release's package digest; empty in a build without one.
  o.expectedSha256 = base::hexDecode(deployment::kEditorExtensionSha256).value_or(std::string());
  std::error_code ec;
  o.tempDir = fs::temp_directory_path(ec);
  return o;
}

base::Result<std::shared_ptr<base::http::Client>> build_openvsx_client(const VscodeHandoffOptions& options) {
  base::http::ClientOptions o;
  o.timeout = options.requestTimeout;
  o.caFile = options.caFile;
  // Each redirect is checked against the registry's rule before it is followed.
  o.redirectPolicy = [hosts = options.hosts](const std::string& next, const std::vector<std::string>& requested) {
    return openvsx_redirect_policy(hosts, next, requested);
  };
  try {
    return std::make_shared<base::http::Client>(std::move(o));
  } catch (...) {
    return commandError("internal");
  }
}

base::Result<std::nullptr_t> ensure_editor_extension(const EditorCli& cli, const VscodeHandoffOptions& options) {
  auto installed = editor_extension_installed(cli, options.editor);
  if (!installed) return installed.error();
  if (*installed) return nullptr;
  // Without the pinned digest nothing could prove the package: a build
  // without one never fetches it.
  if (options.expectedSha256.empty()) return commandError("no_pinned_digest");
  std::lock_guard lock(editor_install_lock());
  return install_locked(cli, options);
}

base::Result<base::ojson> vscode_handoff_start(AppHandle& app, const targets::TargetHost& host, Runtime& runtime,
                                               const VscodeHandoffOptions& options) {
  const auto detected = targets::detect_targets(targets::collect_detection_context(host), host);
  const targets::DetectedTarget* editor = targets::find_detected(detected, "vscode");
  if (!editor || !editor->installed || !editor->path) return commandError("not_installed");
  const EditorCli cli = find_editor_cli(*editor->path, host.platform);
  if (auto ok = ensure_editor_extension(cli, options); !ok) return ok.error();

  auto credential = sidecar_credential(app);
  if (!credential) return credential.error();

  auto raw = base::randomBytes(32);
  if (!raw) return commandError("internal");
  const std::string nonce = base::hexEncode(*raw);
  targets::wipe(*raw);

  auto server = start_handoff_server(runtime, nonce, std::move(*credential), options.server, options.peerOwner);
  if (!server) return server.error();
  const std::string uri =
      "vscode://" + std::string(kExtensionId) + "/connect?port=" + std::to_string(server->port()) + "&nonce=" + nonce;
  if (!host.open_link || !host.open_link(uri)) {
    server->cancel();
    return commandError("launch_failed");
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.server.lifetime).count();
  return base::ojson::parse(handoff_start_json(static_cast<std::uint64_t>(seconds)));
}

}  // namespace tollvane::desktop::handoff
