// `seller setup`: the eligibility checklist, then the method and the details
// as answers, then, after a confirmation, the words of add-key or add-oauth
// run as if the user had typed them. The wizard itself creates nothing.
#include "cli/cmd/seller/setup.h"

#include <ostream>
#include <utility>

#include "base/strings.h"
#include "cli/cmd/seller/seller.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::seller {

namespace {

// The models offered for each account-linking kind.
const std::string& defaultOAuthModels(const std::string& kind) {
  static const std::vector<std::pair<std::string, std::string>> models = {
      {"codex", "gpt-4o,gpt-4o-mini,o1,o1-mini"},
      {"claude", "claude-3-5-sonnet-latest,claude-3-opus-latest"},
      {"gemini", "gemini-1.5-pro,gemini-1.5-flash"},
  };
  for (const auto& [k, m] : models)
    if (k == kind) return m;
  static const std::string none;
  return none;
}

// A JSON credential (an OAuth token set, a Vertex or AWS blob) rather than a
// plain key: it can only be a channel's one key.
bool isCredentialBlob(const std::string& key) { return key.rfind('{', 0) == 0; }

// The confirmation before anything is sent; false after printing that
// nothing was submitted.
base::Result<bool> confirmSubmit(Context& ctx) {
  auto submit = ctx.prompter.yesNo(i18n::T("seller.submit_prompt"), true);
  if (!submit.ok()) return submit.error();
  if (!*submit) ctx.out << i18n::T("common.cancelled_nothing_submitted") << "\n";
  return *submit;
}

Error sellerSetupAPIKey(Context& ctx) {
  auto alias = ctx.prompter.choice(i18n::T("seller.prompt_upstream_type"), sellerTypeChoices());
  if (!alias.ok()) return alias.error();
  auto name = ctx.prompter.line(i18n::T("seller.prompt_channel_name"), "");
  if (!name.ok()) return name.error();
  auto keys = collectSellerKeys(ctx);
  if (!keys.ok()) return keys.error();
  auto models = ctx.prompter.line(i18n::T("seller.prompt_models"), "");
  if (!models.ok()) return models.error();
  auto remark = ctx.prompter.optional(i18n::T("seller.prompt_internal_remark"));
  if (!remark.ok()) return remark.error();

  const std::size_t count = keys->keys.size();
  const std::string pool = count >= 2 ? i18n::Tf("seller.key_backup_pool", {count}) : std::string();
  ctx.out << "\n" << i18n::Tf("seller.about_to_mount", {*name, *alias, *models, pool}) << "\n";
  auto submit = confirmSubmit(ctx);
  if (!submit.ok()) return submit.error();
  if (!*submit) return {};

  Words words = {"--type", *alias, "--name", *name, "--models", *models, "--remark", *remark};
  bool anyRemark = false;
  for (const auto& r : keys->remarks) anyRemark = anyRemark || !r.empty();
  for (std::size_t i = 0; i < count; ++i) {
    words.insert(words.end(), {"--key", keys->keys[i]});
    // Remarks pair with keys by position: once one is given, every key gets one.
    if (anyRemark) words.insert(words.end(), {"--key-remark", keys->remarks[i]});
  }
  return sellerAddKey(ctx, words);
}

}  // namespace

base::Result<SellerKeys> collectSellerKeys(Context& ctx) {
  SellerKeys out;
  for (;;) {
    const std::size_t n = out.keys.size() + 1;
    const std::string title =
        n == 1 ? i18n::T("seller.prompt_upstream_key") : i18n::Tf("seller.prompt_backup_key", {n});
    auto answer = ctx.prompter.line(title, "");
    if (!answer.ok()) return answer.error();
    const std::string key = base::trimSpace(*answer);
    if (n > 1 && isCredentialBlob(key)) {
      ctx.out << i18n::T("seller.oauth_blob_in_backup_1") << "\n"
              << i18n::T("seller.oauth_blob_in_backup_2") << "\n"
              << i18n::T("seller.oauth_blob_in_backup_3") << "\n";
      continue;
    }
    auto remark = ctx.prompter.optional(i18n::Tf("seller.prompt_remark_for_key", {n}));
    if (!remark.ok()) return remark.error();
    out.keys.push_back(key);
    out.remarks.push_back(*remark);
    if (isCredentialBlob(key)) return out;
    auto more = ctx.prompter.yesNo(i18n::T("seller.prompt_add_another_backup"), false);
    if (!more.ok()) return more.error();
    if (!*more) return out;
  }
}

Error sellerSetupOAuth(Context& ctx, const std::string& kind) {
  auto name = ctx.prompter.line(i18n::T("seller.prompt_channel_name"), "");
  if (!name.ok()) return name.error();
  auto models = ctx.prompter.line(i18n::T("seller.prompt_models"), defaultOAuthModels(kind));
  if (!models.ok()) return models.error();
  ctx.out << "\n" << i18n::Tf("seller.about_to_mount_oauth", {kind, *name, *models}) << "\n";
  auto submit = confirmSubmit(ctx);
  if (!submit.ok()) return submit.error();
  if (!*submit) return {};
  return sellerAddOAuth(ctx, {kind, "--name", *name, "--models", *models});
}

Error sellerSetup(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller setup");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  auto elig = api::GetSellerEligibility(s->client, ctx.call());
  if (!elig.ok()) return classifySellerErr(elig.error());
  renderEligibility(ctx, *elig);
  if (!elig->Eligible) {
    ctx.out << "\n"
            << i18n::T("seller.requirements_not_met") << "\n"
            << i18n::Tf("seller.dashboard_url_line", {dashboardOrigin(*s)}) << "\n";
    return {};
  }
  ctx.out << "\n" << i18n::T("seller.mounting_new_channel") << "\n\n";
  ctx.out.flush();
  // The methods' texts and the linking kind each leads to (none: a plain
  // key). Antigravity is not offered: only `add-oauth antigravity` mounts it.
  static const std::pair<const char*, const char*> methods[] = {{"seller.method_api_key", ""},
                                                                {"seller.method_codex_oauth", "codex"},
                                                                {"seller.method_claude_oauth", "claude"},
                                                                {"seller.method_gemini_oauth", "gemini"}};
  std::vector<std::string> rows;
  for (const auto& m : methods) rows.push_back(i18n::T(m.first));
  auto method = ctx.prompter.pick(i18n::T("seller.method_picker_label"), rows, 0);
  if (!method.ok()) return method.error();
  const std::string kind = methods[static_cast<std::size_t>(*method)].second;
  if (kind.empty()) return sellerSetupAPIKey(ctx);
  return sellerSetupOAuth(ctx, kind);
}

}  // namespace tollvane::cmd::seller
