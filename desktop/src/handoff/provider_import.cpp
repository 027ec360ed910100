/*
 * Exchanges an import consent for a link that carries the relay address and key, and has the
 * system open it in the chosen desktop client. provider_import_open drives the rest: it checks the
 * consent, detects the client, runs the sidecar, parses its JSON strictly, builds the link and
 * opens it. On the way the key is copied into the sidecar output, the parsed document, the
 * client's JSON and the link, and each of these texts is wiped after its last use.
 */
#include "desktop/src/handoff/provider_import.h"

#include <chrono>

#include "base/crypto.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/url.h"
#include "desktop/src/handoff/consent.h"
#include "desktop/src/handoff/provider_icon.h"
#include "desktop/src/sidecar/runner.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/detection.h"
#include "desktop/src/targets/detection_context.h"

namespace tollvane::desktop::handoff {

namespace {

using base::ojson;
using targets::has_control_char;
using targets::ProviderImportClient;
using targets::wipe;

base::Error bad() { return commandError("invalid_protocol"); }

bool valid_key(std::string_view key) { return !key.empty() && key.size() <= 8192 && !has_control_char(key); }

// A known key of the wrong type refuses the model, while an unknown key is passed over, unlike at
// the top level of the credential. An empty id is accepted here; chatbox_model_entry drops it
// later.
std::optional<ProviderImportModel> read_model(const ojson& v) {
  if (!v.is_object()) return std::nullopt;
  ProviderImportModel m;
  bool hasId = false;
  for (const auto& item : v.items()) {
    const std::string& key = item.key();
    const ojson& value = item.value();
    if (key == "id") {
      if (!value.is_string()) return std::nullopt;
      m.id = value.get<std::string>();
      hasId = true;
    } else if (key == "supported_endpoint_types") {
      if (!value.is_array()) return std::nullopt;
      for (const auto& t : value) {
        if (!t.is_string()) return std::nullopt;
        m.supported_endpoint_types.push_back(t.get<std::string>());
      }
    } else if (key == "chat_completions_bridge") {
      if (!value.is_boolean()) return std::nullopt;
      m.chat_completions_bridge = value.get<bool>();
    }
  }
  if (!hasId) return std::nullopt;
  return m;
}

// Compact JSON, UTF-8 as it stands, "/" unescaped: the form both clients read.
std::string compact(const ojson& doc) { return doc.dump(-1, ' ', false, ojson::error_handler_t::strict); }

std::string cherry_studio_link(std::string_view base_url, std::string_view api_key) {
  ojson doc = ojson::object();
  doc["id"] = "tollvane";
  doc["baseUrl"] = std::string(base_url);
  doc["apiKey"] = std::string(api_key);
  doc["name"] = "Tollvane";
  doc["type"] = "openai";
  std::string json = compact(doc);
  wipe(doc["apiKey"].get_ref<std::string&>());
  // The URL alphabet avoids "+" and "/", which have meanings of their own in a URL, so the text is
  // not escaped again. The link still contains the key, and whoever receives it has to wipe it.
  std::string link = "cherrystudio://providers/api-keys?v=1&data=" + base::base64Encode(json, base::Base64::URL);
  wipe(json);
  return link;
}

// Uses the first n entries of chosen, so n must not exceed its size.
std::string chatbox_json(std::string_view base_url, std::string_view api_key, const std::vector<ChatboxModel>& chosen,
                         std::size_t n) {
  ojson models = ojson::array();
  for (std::size_t i = 0; i < n; ++i) {
    ojson m = ojson::object();
    m["modelId"] = chosen[i].modelId;
    m["type"] = "chat";
    models.push_back(std::move(m));
  }
  ojson settings = ojson::object();
  settings["apiHost"] = std::string(base_url);
  settings["apiKey"] = std::string(api_key);
  settings["models"] = std::move(models);
  ojson doc = ojson::object();
  doc["isCustom"] = true;
  doc["id"] = "tollvane";
  doc["name"] = "Tollvane";
  doc["type"] = "openai";
  doc["iconUrl"] = "data:image/png;base64," + base::base64Encode(provider_icon());
  doc["settings"] = std::move(settings);
  std::string json = compact(doc);
  // settings was moved into doc, so the key is wiped there, and only after the dump has read it.
  wipe(doc["settings"]["apiKey"].get_ref<std::string&>());
  return json;
}

base::Result<std::string> chatbox_link(std::string_view base_url, std::string_view api_key,
                                       const std::vector<ProviderImportModel>& models) {
  std::set<std::string> taken;
  const auto chosen = select_chatbox_models(models, taken, kChatboxModelLimit);
  // Drops one model from the end until the link fits, so earlier models have priority: with three
  // chosen it tries 3, 2, 1 and 0. The length is measured on the finished link because each "+",
  // "/" or "=" grows to three characters when escaped. The return at n == 0 keeps --n from
  // wrapping.
  for (std::size_t n = chosen.size();; --n) {
    std::string json = chatbox_json(base_url, api_key, chosen, n);
    std::string encoded = base::base64Encode(json);
    wipe(json);
    // queryEscape keeps letters, digits and "-_.~"; the Base64 text holds
    // none of the bytes where it differs from form encoding ("*", "~", " ").
    std::string link = "chatbox://provider/import?config=" + base::queryEscape(encoded);
    wipe(encoded);
    // The link is ASCII, so its length in UTF-16 code units is its byte count.
    if (link.size() <= kChatboxLinkLimit) return link;
    wipe(link);
    if (n == 0) return bad();
  }
}

}  // namespace

// Also covers the early returns of parse_provider_credential, where a half-filled credential may
// already hold the key.
ProviderCredential::~ProviderCredential() { wipe(api_key); }

base::Result<std::string> check_provider_base_url(std::string_view text) {
  // The same rule as every relay address the app writes into a client.
  return targets::normalize_relay_base_url(text);
}

base::Result<ProviderCredential> parse_provider_credential(std::string_view text) {
  auto doc = base::parseStrict(text);
  if (!doc.ok() || !doc->is_object()) return bad();
  ProviderCredential c;
  bool hasVersion = false, hasBase = false, hasKey = false;
  // A failure is recorded and the loop left with break, not return, so that the document's copy of
  // the key is wiped before the error goes back.
  base::Error failure;
  for (auto item : doc->items()) {
    const std::string& key = item.key();
    ojson& value = item.value();
    if (key == "version") {
      // The range is tested in 64 bits before the value is narrowed to int: 300 is refused here,
      // while 2 passes and is refused after the loop.
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) {
        failure = bad();
        break;
      }
      c.version = value.get<int>();
      hasVersion = true;
    } else if (key == "base_url") {
      if (!value.is_string()) {
        failure = bad();
        break;
      }
      c.base_url = value.get<std::string>();
      hasBase = true;
    } else if (key == "api_key") {
      if (!value.is_string()) {
        failure = bad();
        break;
      }
      c.api_key = value.get<std::string>();
      hasKey = true;
    } else if (key == "expires_at") {
      if (value.is_null()) continue;
      if (!value.is_string()) {
        failure = bad();
        break;
      }
      c.expires_at = value.get<std::string>();
    } else if (key == "models") {
      if (!value.is_array()) {
        failure = bad();
        break;
      }
      for (const auto& m : value) {
        auto model = read_model(m);
        if (!model) {
          failure = bad();
          break;
        }
        c.models.push_back(std::move(*model));
      }
      // The break above leaves only the loop over the models; this one leaves the loop over the
      // keys.
      if (failure) break;
    } else {
      failure = bad();
      break;
    }
  }
  // Looked up afresh because the loop may have stopped before it reached the key.
  if (auto k = doc->find("api_key"); k != doc->end() && k->is_string()) wipe(k->get_ref<std::string&>());
  if (failure) return failure;
  if (!hasVersion || !hasBase || !hasKey || c.version != 1) return bad();
  // A check only: base_url stays as it came, and build_import_link normalizes it for the link.
  if (!check_provider_base_url(c.base_url)) return bad();
  if (!valid_key(c.api_key)) return bad();
  return c;
}

std::optional<ChatboxModel> chatbox_model_entry(const ProviderImportModel& model, std::set<std::string>& taken) {
  std::string id = base::trimSpace(model.id);
  if (id.empty() || id.size() > 256 || has_control_char(id)) return std::nullopt;
  bool openai = model.chat_completions_bridge;
  for (const auto& t : model.supported_endpoint_types) openai = openai || base::toLowerASCII(t) == "openai";
  if (!openai) return std::nullopt;
  // The id is claimed last, so a model refused above does not block a later one with the same id.
  // Ids are compared after trimming: " m1 " and "m1" are duplicates, and the first one accepted
  // wins.
  if (!taken.insert(id).second) return std::nullopt;
  return ChatboxModel{std::move(id)};
}

std::vector<ChatboxModel> select_chatbox_models(const std::vector<ProviderImportModel>& models,
                                                std::set<std::string>& taken, std::size_t limit) {
  std::vector<ChatboxModel> out;
  for (const auto& m : models) {
    // The limit counts accepted models, not scanned ones; ids beyond it never enter taken.
    if (out.size() >= limit) break;
    if (auto entry = chatbox_model_entry(m, taken)) out.push_back(std::move(*entry));
  }
  return out;
}

base::Result<std::string> build_import_link(ProviderImportClient client, std::string_view base_url,
                                            std::string_view api_key, const std::vector<ProviderImportModel>& models) {
  // The link gets the normalized address, not the text passed in. Only the Chatbox link uses
  // models.
  auto base = check_provider_base_url(base_url);
  if (!base || !valid_key(api_key)) return bad();
  switch (client) {
    case ProviderImportClient::CherryStudio: return cherry_studio_link(*base, api_key);
    case ProviderImportClient::Chatbox: return chatbox_link(*base, api_key, models);
  }
  return bad();
}

base::Result<std::nullptr_t> provider_import_open(AppHandle& app, ProviderImportConsentState& consents,
                                                  const targets::TargetHost& host, ProviderImportClient client,
                                                  std::string_view consent_token) {
  const auto now = std::chrono::steady_clock::now();
  // Comes first, so that without an accepted consent no sidecar runs and no credential is read.
  if (auto consumed = consume_import_consent(consents, consent_token, client, now); !consumed) return consumed;

  // Detection precedes the sidecar call, so the key is not fetched for a client that is not
  // installed.
  const auto detected = targets::detect_targets(targets::collect_detection_context(host), host);
  const targets::DetectedTarget* target = targets::find_detected(detected, targets::name_of(client));
  if (!target || !target->installed) return commandError("not_installed");

  const bool chatbox = client == ProviderImportClient::Chatbox;
  auto run = chatbox ? run_sidecar(app, {"auth", "credential", "--format=json", "--include-models"},
                                   std::chrono::seconds(15), 262144)
                     : run_sidecar_with_defaults(app, {"auth", "credential", "--format=json"});
  if (!run) return run.error();
  // Stays empty when the sidecar exits with a code other than 0; otherwise it holds the credential
  // or the parse error. Keeping the outcome lets both output texts be wiped before any of these
  // cases returns.
  std::optional<base::Result<ProviderCredential>> credential;
  if (run->exit_code == 0) credential.emplace(parse_provider_credential(run->stdout_));
  wipe(run->stdout_);
  wipe(run->stderr_);
  if (!credential) return commandError("not_signed_in");
  if (!*credential) return credential->error();

  auto link = build_import_link(client, (*credential)->base_url, (*credential)->api_key, (*credential)->models);
  if (!link) return link.error();
  // The outcome is stored first so that the link, which contains the key, is wiped after success
  // and failure alike.
  const bool opened = host.open_link && host.open_link(*link);
  wipe(*link);
  if (!opened) return commandError("launch_failed");
  return nullptr;
}

}  // namespace tollvane::desktop::handoff
