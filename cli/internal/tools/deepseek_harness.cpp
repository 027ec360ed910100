#include "cli/internal/tools/deepseek_harness.h"

#include <algorithm>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/platform/system.h"
#include "base/strings.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace {

using yamledit::Edit;
using yamledit::Node;
using yamledit::Value;

const std::vector<std::string> kProviderPath = {"llm-pi-ai", "providers", "tollvane"};

base::Error ioError(const std::error_code& ec) { return base::Error::New(ec.message()); }

}  // namespace

base::Result<fs::path> deepSeekHarnessHome(const LaunchEnv& launchEnv) {
  std::string custom(launchEnv.trimmed("DSH_HOME"));
  if (!custom.empty()) {
    std::error_code ec;
    fs::path abs = fs::absolute(custom, ec);
    if (ec) return base::errorf("resolve DSH_HOME: %w", {ioError(ec)});
    return abs.lexically_normal();
  }
  fs::path home = platform::homeDirFrom(launchEnv.get("HOME"));
  if (home.empty()) {
    return base::errorf("resolve DeepSeek Harness home: %w", {base::Error::New("home directory unknown")});
  }
  return home / ".dsh";
}

Value deepSeekHarnessProviderNode(const std::string& baseURL, const std::vector<Model>& accepted) {
  Value models = Value::seq({});
  for (const auto& m : accepted) models.items.push_back(Value::map({{"id", Value::str(m.ID)}}));
  return Value::map({
      {"displayName", Value::str("Tollvane")},
      {"apiKeyEnv", Value::str(kDeepSeekHarnessKeyName)},
      {"api", Value::str("openai-completions")},
      {"baseURL", Value::str(joinBase(baseURL, "/v1"))},
      {"models", models},
  });
}

base::Result<YAMLMappingFile> loadYAMLMapping(const fs::path& path) {
  YAMLMappingFile file;
  file.path = path;
  file.root.kind = Node::Kind::Mapping;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::errorf("inspect DeepSeek Harness config %s: %w", {path.string(), ioError(ec)});
  }
  if (fs::exists(st) && (fs::is_symlink(st) || !fs::is_regular_file(st))) {
    return base::Error::New(base::goSprintf("refuse unsafe DeepSeek Harness config path %s", {path.string()}));
  }
  auto text = base::readFile(path);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return file;
    return base::errorf("read DeepSeek Harness config %s: %w", {path.string(), text.error()});
  }
  auto parsed = yamledit::parse(*text);
  if (!parsed) return base::errorf("parse DeepSeek Harness config %s: %w", {path.string(), parsed.error()});
  if (parsed->documents != 1 || !parsed->root || !parsed->root->isMapping()) {
    return base::Error::New(base::goSprintf("DeepSeek Harness config %s must be a YAML mapping", {path.string()}));
  }
  file.text = std::move(*text);
  file.root = std::move(*parsed->root);
  return file;
}

// Only the entry's lines change; a file whose entry cannot be changed that
// way is refused whole rather than written again from its parsed form, which
// would lose comments, quoting and anchors.
base::Result<std::string> ensureYAMLMapPath(const YAMLMappingFile& file, const std::vector<std::string>& path,
                                            const Value& value) {
  auto edited = yamledit::applyEdit(file.text, Edit::set(path, value));
  if (!edited && !base::as<yamledit::PathError>(edited.error())) {
    return base::errorf("edit DeepSeek Harness config %s: %w", {file.path.string(), edited.error()});
  }
  return edited;
}

base::Error writeYAMLPrivate(const fs::path& path, const std::string& text) {
  if (base::trimSpaceASCII(text).empty()) {
    return base::Error::New(base::goSprintf("refuse empty DeepSeek Harness config %s", {path.string()}));
  }
  return writeFileAtomic(path, text, 0600);
}

base::Result<EnvMap> prepareDeepSeekHarnessWithModels(const std::string& baseURL, const std::string& relayKey,
                                                      const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  std::vector<Model> accepted;
  for (const auto& m : models) {
    if (m.ID.empty()) continue;
    if (std::find(m.SupportedEndpointTypes.begin(), m.SupportedEndpointTypes.end(), "openai") !=
        m.SupportedEndpointTypes.end()) {
      accepted.push_back(m);
    }
  }
  if (accepted.empty()) return base::Error::New("DeepSeek Harness requires at least one OpenAI chat-completions model");

  auto home = deepSeekHarnessHome(launchEnv);
  if (!home) return home.error();
  if (auto err = base::ensureDir(*home, 0700)) return base::errorf("create DeepSeek Harness home: %w", {err});
  std::error_code ec;
  fs::permissions(*home, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return base::errorf("protect DeepSeek Harness home: %w", {ioError(ec)});

  // Both files are loaded and edited before either is written.
  auto settings = loadYAMLMapping(*home / "settings.yaml");
  if (!settings) return settings.error();
  auto settingsText = ensureYAMLMapPath(*settings, kProviderPath, deepSeekHarnessProviderNode(baseURL, accepted));
  if (!settingsText) {
    if (base::as<yamledit::PathError>(settingsText.error())) {
      return base::errorf("DeepSeek Harness settings %s: %w", {settings->path.string(), settingsText.error()});
    }
    return settingsText.error();
  }
  auto creds = loadYAMLMapping(*home / ".credentials.yaml");
  if (!creds) return creds.error();
  auto credsText = ensureYAMLMapPath(*creds, {kDeepSeekHarnessKeyName}, Value::str(relayKey));
  if (!credsText) return credsText.error();

  if (auto err = writeYAMLPrivate(creds->path, *credsText)) return err;
  if (auto err = writeYAMLPrivate(settings->path, *settingsText)) return err;
  return EnvMap{};
}

base::Error ScrubDeepSeekHarnessCredential(const LaunchEnv& launchEnv) {
  auto home = deepSeekHarnessHome(launchEnv);
  if (!home) return home.error();
  const fs::path path = *home / ".credentials.yaml";
  // Copies of the key that a launch killed mid-write left beside the file.
  base::sweepStaleTemps(path, base::kTempGrace);
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (!ec && !fs::exists(st)) return {};
  if (ec && ec == std::errc::no_such_file_or_directory) return {};

  auto file = loadYAMLMapping(path);
  if (!file) return file.error();
  size_t keep = 0;
  for (const auto& p : file->root.pairs)
    keep += !(p.first.kind == Node::Kind::Scalar && p.first.value == kDeepSeekHarnessKeyName);
  if (keep == file->root.pairs.size()) return {};
  if (keep == 0) {
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return base::errorf("remove DeepSeek Harness credentials %s: %w", {path.string(), ioError(ec)});
    }
    return {};
  }

  // Every entry of the key goes, also a repeated one: no copy of the relay
  // key may stay behind.
  auto text = yamledit::applyEdit(file->text, Edit::remove({kDeepSeekHarnessKeyName}));
  if (!text) return base::errorf("edit DeepSeek Harness config %s: %w", {path.string(), text.error()});
  return writeYAMLPrivate(path, *text);
}

}  // namespace tollvane::tools
