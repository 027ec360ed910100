#include "cli/wiring/launcher.h"

#include <algorithm>
#include <ostream>

#include "base/gofmt.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "cli/wiring/entry.h"
#include "sdk/api/account.h"
#include "sdk/api/client.h"

namespace tollvane::app {

namespace {

std::string catalogueOr(const std::string& key, const std::string& fallback) {
  std::string t = i18n::T(key);
  return t == key ? fallback : t;
}

}  // namespace

bool isQuietEnd(const base::Error& e) {
  return base::is(e, cliprompt::ErrPickCancelled) || base::is(e, cliprompt::ErrEOF);
}

bool sessionRejected(Context& ctx, const config::Credentials& creds) {
  if (creds.UserID <= 0) return false;
  const api::Client c = ctx.clients.forCredentials(ctx.config, creds);
  auto self = api::GetSelf(c, ctx.call().withTimeout(std::chrono::seconds(3)));
  if (self.ok()) return false;
  const auto* e = base::as<api::APIError>(self.error());
  return e != nullptr && e->StatusCode == 401;
}

std::string nameCell(const std::string& name, std::size_t width) {
  std::string cell = style::Bold(name);
  if (name.size() < width) cell += std::string(width - name.size(), ' ');
  return cell;
}

std::string backRowLabel(std::size_t width) {
  const std::string back = i18n::T("common.back");
  std::string label = style::Bold(back);
  const std::size_t w = base::displayWidth(back);
  if (w < width) label += std::string(width - w, ' ');
  return label + "  " + i18n::T("common.back_hint");
}

std::string menuLayout(const config::Store& store) {
  auto s = store.LoadSettings();
  return s.ok() && s->MenuLayout == "nested" ? "nested" : "grouped";
}

std::string subcommandDesc(const std::string& command, const Subcommand& sub) {
  std::string suffix;
  if (!sub.args.empty()) {
    for (std::size_t i = 0; i < sub.args.size(); ++i) suffix += (i ? "_" : "") + sub.args[i];
  } else {
    suffix = sub.name;
    std::replace(suffix.begin(), suffix.end(), ' ', '_');
  }
  return style::Emph(catalogueOr("launcher.subs." + command + "." + suffix, sub.desc));
}

launcherRowsResult launcherRows(const std::vector<Command>& table, bool signedIn, bool admin) {
  launcherRowsResult r;
  for (const auto& c : table) {
    if ((c.adminOnly && !admin) || (c.requireLogin && !signedIn) || (c.hideLoggedIn && signedIn)) continue;
    r.cmds.push_back(&c);
    r.width = std::max(r.width, c.name.size());
  }
  for (const Command* c : r.cmds) r.labels.push_back(nameCell(c->name, r.width) + "  " + commandDesc(*c));
  return r;
}

std::vector<menuSection> launcherSections(const std::vector<Command>& table, bool signedIn, bool admin,
                                          std::size_t* width) {
  const launcherRowsResult rows = launcherRows(table, signedIn, admin);
  std::vector<menuSection> out;
  for (const auto& group : menuSectionOrder()) {
    menuSection s{groupTitle(group), {}, {}};
    for (std::size_t i = 0; i < rows.cmds.size(); ++i) {
      if (commandGroup(rows.cmds[i]->name) != group) continue;
      s.labels.push_back(rows.labels[i]);
      s.cmds.push_back(rows.cmds[i]);
    }
    if (!s.cmds.empty()) out.push_back(std::move(s));
  }
  if (width) *width = rows.width;
  return out;
}

base::Result<const Command*> pickCommandNested(Context& ctx, const std::vector<menuSection>& sections,
                                               std::size_t width) {
  std::vector<std::string> titles;
  for (const auto& s : sections) titles.push_back(s.title);
  int category = 0;
  while (true) {
    auto cat = ctx.prompter.pick(i18n::T("launcher.pick_category"), titles, category);
    if (!cat.ok()) return cat.error();
    category = *cat;
    const menuSection& s = sections[static_cast<std::size_t>(category)];
    std::vector<std::string> rows = s.labels;
    rows.push_back(backRowLabel(width));
    auto row = ctx.prompter.pick(s.title, rows, 0);
    if (!row.ok()) {
      if (base::is(row.error(), cliprompt::ErrPickCancelled)) continue;
      return row.error();
    }
    if (static_cast<std::size_t>(*row) >= s.cmds.size()) continue;
    return s.cmds[static_cast<std::size_t>(*row)];
  }
}

base::Error runSubPicker(Context& ctx, const Command& c) {
  const std::string title = i18n::Tf("common.pick_subcommand", {c.name});
  std::size_t cursor = 0;
  while (true) {
    const std::vector<Subcommand> subs = c.subsFn ? c.subsFn(ctx) : c.subs;
    // Rows built on a stopped call (the session check) open no picker.
    if (base::Error e = ctx.call().err()) return e;
    std::size_t width = 0;
    for (const auto& s : subs) width = std::max(width, s.name.size());
    std::vector<std::string> labels;
    for (const auto& s : subs) labels.push_back(nameCell(s.name, width) + "  " + subcommandDesc(c.name, s));
    labels.push_back(backRowLabel(width));
    if (c.headerFn) {
      c.headerFn(ctx);
      ctx.out << "\n";
    }
    auto chosen = ctx.prompter.pick(title, labels, static_cast<int>(std::min(cursor, subs.size())));
    if (!chosen.ok()) return chosen.error();
    cursor = static_cast<std::size_t>(*chosen);
    if (cursor >= subs.size()) return base::Error(cliprompt::ErrPickCancelled);
    base::Error e = c.run(ctx, subs[cursor].args);
    // After a sign-in or sign-out the caller rebuilds its menu.
    if (c.name == "auth" && (!e || isQuietEnd(e))) return base::Error(cliprompt::ErrPickCancelled);
    if (e && !isQuietEnd(e)) ctx.err << errorLine(e);
    ctx.out << "\n";
  }
}

base::Error dispatchInteractive(Context& ctx, const Words& words, const Command& c) {
  const bool hasRows = !c.subs.empty() || static_cast<bool>(c.subsFn);
  if (words.empty() && hasRows && ctx.interactive()) return runSubPicker(ctx, c);
  return c.run(ctx, words);
}

base::Error runLauncher(Context& ctx) { return runLauncher(ctx, commands()); }

base::Error runLauncher(Context& ctx, const std::vector<Command>& table) {
  bool sessionAsked = false;
  bool lastRejected = false;
  int cursor = 0;
  while (true) {
    auto creds = ctx.config.Load();
    bool signedIn = creds.ok() && !lastRejected;
    if (signedIn && !sessionAsked) {
      lastRejected = sessionRejected(ctx, *creds);
      // A run stopped during the check ends here, before a menu takes the terminal.
      if (base::Error e = ctx.call().err()) return e;
      if (lastRejected) {
        ctx.err << i18n::T("auth.session_expired") << "\n";
        signedIn = false;
      }
      sessionAsked = true;
    }
    const bool admin = signedIn && creds->IsAdmin();
    std::size_t width = 0;
    const std::vector<menuSection> sections = launcherSections(table, signedIn, admin, &width);
    const Command* chosen = nullptr;
    if (menuLayout(ctx.config) == "nested") {
      auto c = pickCommandNested(ctx, sections, width);
      if (!c.ok()) return base::is(c.error(), cliprompt::ErrPickCancelled) ? base::Error() : c.error();
      chosen = *c;
    } else {
      std::vector<cliprompt::MenuGroup> groups;
      std::vector<const Command*> flat;
      for (const auto& s : sections) {
        groups.push_back({s.title, s.labels});
        flat.insert(flat.end(), s.cmds.begin(), s.cmds.end());
      }
      auto idx =
          ctx.prompter.pickGrouped(i18n::T("launcher.welcome"), groups,
                                   cursor < static_cast<int>(flat.size()) ? cursor : 0, i18n::T("launcher.nav_hint"));
      if (!idx.ok()) return base::is(idx.error(), cliprompt::ErrPickCancelled) ? base::Error() : idx.error();
      cursor = *idx;
      chosen = flat.at(static_cast<std::size_t>(cursor));
    }
    base::Error e;
    {
      SubcommandScope path(ctx, chosen->name);
      e = dispatchInteractive(ctx, {}, *chosen);
    }
    if (chosen->name == "auth") {
      sessionAsked = false;
      lastRejected = false;
    }
    if (e && !isQuietEnd(e)) ctx.err << errorLine(e);
    ctx.out << "\n";
  }
}

}  // namespace tollvane::app
