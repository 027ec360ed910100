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

using yamledit::Node;
using yamledit::Value;

const std::vector<std::string> kProviderPath = {"llm-pi-ai", "providers", "tollvane"};

base::Error ioError(const std::error_code& ec) { return base::Error::New(ec.message()); }

// Whether the node holds exactly what the value says (raw parts not compared).
bool sameAs(const Node& n, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Raw: return true;
    case Value::Kind::String: return n.kind == Node::Kind::Scalar && !n.null && n.value == v.text;
    case Value::Kind::Mapping:
      if (!n.isMapping() || n.pairs.size() != v.pairs.size()) return false;
      for (size_t i = 0; i < v.pairs.size(); ++i) {
        if (!v.pairs[i].first.isKey(n.pairs[i].first.value) || !sameAs(n.pairs[i].second, v.pairs[i].second)) {
          return false;
        }
      }
      return true;
    case Value::Kind::Sequence:
      if (n.kind != Node::Kind::Sequence || n.items.size() != v.items.size()) return false;
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (!sameAs(n.items[i], v.items[i])) return false;
      }
      return true;
  }
  return false;
}

std::vector<std::string> rootKeys(const Node& root) {
  std::vector<std::string> keys;
  for (const auto& p : root.pairs) keys.push_back(p.first.value);
  return keys;
}

const Node* lookup(const Node& root, const std::vector<std::string>& path) {
  const Node* cur = &root;
  for (const auto& k : path) {
    if (!cur->isMapping()) return nullptr;
    const auto* p = cur->find(k);
    if (!p) return nullptr;
    cur = &p->second;
  }
  return cur;
}

// Re-reads an edited text: one document whose root mapping has the expected
// keys in order.
const Node* reparsed(const std::string& text, yamledit::Parsed& holder, const std::vector<std::string>& wantKeys) {
  auto parsed = yamledit::parse(text);
  if (!parsed || parsed->documents != 1 || !parsed->root || !parsed->root->isMapping()) return nullptr;
  holder = std::move(*parsed);
  if (rootKeys(*holder.root) != wantKeys) return nullptr;
  return &*holder.root;
}

}  // namespace

base::Result<fs::path> deepSeekHarnessHome() {
  std::string custom(base::trimSpaceASCII(platform::getenv("DSH_HOME").value_or("")));
  if (!custom.empty()) {
    std::error_code ec;
    fs::path abs = fs::absolute(custom, ec);
    if (ec) return base::errorf("resolve DSH_HOME: %w", {ioError(ec)});
    return abs.lexically_normal();
  }
  fs::path home = platform::homeDir();
  if (home.empty()) {
    return base::errorf("resolve DeepSeek Harness home: %w", {base::Error::New("home directory unknown")});
  }
  return home / ".dsh";
}

Value deepSeekHarnessProviderNode(const std::string& baseURL, const std::vector<Model>& accepted) {
  Value models = Value::seq({});
  for (const auto& m : accepted) models.items.push_back(Value::map({{Value::str("id"), Value::str(m.ID)}}));
  return Value::map({
      {Value::str("displayName"), Value::str("Tollvane")},
      {Value::str("apiKeyEnv"), Value::str(kDeepSeekHarnessKeyName)},
      {Value::str("api"), Value::str("openai-completions")},
      {Value::str("baseURL"), Value::str(joinBase(baseURL, "/v1"))},
      {Value::str("models"), models},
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

base::Result<std::string> ensureYAMLMapPath(const YAMLMappingFile& file, const std::vector<std::string>& path,
                                            const Value& value) {
  std::vector<std::string> wantKeys = rootKeys(file.root);
  if (!file.root.find(path.front())) wantKeys.push_back(path.front());

  // Preferred: splice the entry's lines into the user's text.
  if (!file.root.pairs.empty() && !file.root.flow) {
    auto edited = yamledit::setPath(file.text, file.root, path, value);
    if (!edited && base::as<yamledit::PathError>(edited.error())) return edited.error();
    if (edited) {
      yamledit::Parsed holder;
      const Node* root = reparsed(*edited, holder, wantKeys);
      if (const Node* at = root ? lookup(*root, path) : nullptr; at && sameAs(*at, value)) return *edited;
    }
  }
  // Otherwise (new or flow-style file, or a splice that did not read back):
  // the whole document is written from its parsed form.
  Value doc = yamledit::fromNode(file.text, file.root);
  if (auto err = setInValue(doc, path, value)) return err;
  return yamledit::emitDocument(doc);
}

base::Error writeYAMLPrivate(const fs::path& path, const std::string& text) {
  if (base::trimSpaceASCII(text).empty()) {
    return base::Error::New(base::goSprintf("refuse empty DeepSeek Harness config %s", {path.string()}));
  }
  return writeFileAtomic(path, text, 0600);
}

base::Result<EnvMap> prepareDeepSeekHarnessWithModels(const std::string& baseURL, const std::string& relayKey,
                                                      const std::vector<Model>& models) {
  std::vector<Model> accepted;
  for (const auto& m : models) {
    if (m.ID.empty()) continue;
    if (std::find(m.SupportedEndpointTypes.begin(), m.SupportedEndpointTypes.end(), "openai") !=
        m.SupportedEndpointTypes.end()) {
      accepted.push_back(m);
    }
  }
  if (accepted.empty()) return base::Error::New("DeepSeek Harness requires at least one OpenAI chat-completions model");

  auto home = deepSeekHarnessHome();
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

base::Error ScrubDeepSeekHarnessCredential() {
  auto home = deepSeekHarnessHome();
  if (!home) return home.error();
  const fs::path path = *home / ".credentials.yaml";
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (!ec && !fs::exists(st)) return {};
  if (ec && ec == std::errc::no_such_file_or_directory) return {};

  auto file = loadYAMLMapping(path);
  if (!file) return file.error();
  size_t keep = 0;
  for (const auto& p : file->root.pairs) keep += p.first.value != kDeepSeekHarnessKeyName;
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
  std::vector<std::string> wantKeys;
  for (const auto& k : rootKeys(file->root)) {
    if (k != kDeepSeekHarnessKeyName) wantKeys.push_back(k);
  }
  std::string text = file->text;
  bool spliced = !file->root.flow;
  while (spliced) {
    auto parsed = yamledit::parse(text);
    if (!parsed || !parsed->root || !parsed->root->isMapping() || parsed->root->flow) {
      spliced = false;
      break;
    }
    if (!parsed->root->find(kDeepSeekHarnessKeyName)) break;
    auto next = yamledit::removeRootKey(text, *parsed->root, kDeepSeekHarnessKeyName);
    if (!next || *next == text) {
      spliced = false;
      break;
    }
    text = std::move(*next);
  }
  yamledit::Parsed holder;
  if (!spliced || !reparsed(text, holder, wantKeys)) {
    Value doc = yamledit::fromNode(file->text, file->root);
    std::erase_if(doc.pairs, [](const auto& p) { return p.first.isKey(kDeepSeekHarnessKeyName); });
    text = yamledit::emitDocument(doc);
  }
  return writeYAMLPrivate(path, text);
}

}  // namespace tollvane::tools
