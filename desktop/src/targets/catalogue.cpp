/*
 * Validates the catalogue while compiling and translates between its enums, their wire names and
 * JSON. Names go out through `name_of`, which indexes the header's name tables, and come back
 * through `read_enum`, which searches the same tables, so both directions agree. The code keeps no
 * state of its own; lookups read the constant table.
 */
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::targets {

namespace {

constexpr bool ids_are_unique_and_plain() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    const auto id = kCatalogue[i].id;
    // Also catches a table with fewer rows than its declared size, because the rows left over have
    // an empty id.
    if (id.empty()) return false;
    for (char c : id)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    for (std::size_t j = i + 1; j < kCatalogue.size(); ++j)
      if (kCatalogue[j].id == id) return false;
    // An empty list is a valid FixedList and would compile, so it has to be refused here.
    if (kCatalogue[i].rules.empty() || kCatalogue[i].platforms.empty()) return false;
  }
  return true;
}
static_assert(ids_are_unique_and_plain(), "catalogue ids must be unique lower-case words with rules");

// The position of the matching name becomes the enum value: "pi_web" stands at index 1 of the web
// agent names and gives WebAgent::PiWeb, while "Pi_Web" gives nothing.
template <class E, std::size_t N>
std::optional<E> read_enum(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

std::string_view name_of(TargetPlatform v) { return wire_name(kTargetPlatformNames, v); }
std::string_view name_of(ProtocolFamily v) { return wire_name(kProtocolFamilyNames, v); }
std::string_view name_of(SupportState v) { return wire_name(kSupportStateNames, v); }
std::string_view name_of(UnsupportedReason v) { return wire_name(kUnsupportedReasonNames, v); }
std::string_view name_of(DesktopClient v) { return wire_name(kDesktopClientNames, v); }
std::string_view name_of(DesktopInstaller v) { return wire_name(kDesktopInstallerNames, v); }
std::string_view name_of(WebAgent v) { return wire_name(kWebAgentNames, v); }
std::string_view name_of(ProviderImportClient v) { return wire_name(kProviderImportClientNames, v); }
std::string_view name_of(CliTool v) { return wire_name(kCliToolNames, v); }

std::optional<DesktopClient> read_desktop_client(std::string_view text) {
  return read_enum<DesktopClient>(kDesktopClientNames, text);
}
std::optional<DesktopInstaller> read_desktop_installer(std::string_view text) {
  return read_enum<DesktopInstaller>(kDesktopInstallerNames, text);
}
std::optional<WebAgent> read_web_agent(std::string_view text) { return read_enum<WebAgent>(kWebAgentNames, text); }

ojson target_action_json(const TargetAction& a) {
  ojson o = ojson::object();
  o["kind"] = std::string(wire_name(kTargetActionKindNames, a.kind));
  auto s = [](std::string_view v) { return std::string(v); };
  // Without a default label, a compiler can warn when a new kind has no case here.
  switch (a.kind) {
    case TargetActionKind::Cli: o["tool"] = s(name_of(a.tool)); break;
    case TargetActionKind::WebAgent: o["agent"] = s(name_of(a.agent)); break;
    case TargetActionKind::DesktopConfig:
      o["client"] = s(name_of(a.client));
      // The key is written even when there is no installer, as for the "continue" row, so a reader
      // finds null and not a missing member.
      o["installer"] = a.installer ? ojson(s(name_of(*a.installer))) : ojson(nullptr);
      break;
    // Written as a literal because DeepLinkAdapter has a single value and no name table; a second
    // adapter would need `a.adapter` read here.
    case TargetActionKind::DeepLink: o["adapter"] = "vscode"; break;
    case TargetActionKind::ProviderImport: o["client"] = s(name_of(a.import_client)); break;
    case TargetActionKind::ManualProvider:
      o["installer"] = a.installer ? ojson(s(name_of(*a.installer))) : ojson(nullptr);
      break;
    case TargetActionKind::Template: break;
    case TargetActionKind::Guide: o["slug"] = s(a.slug); break;
    case TargetActionKind::Unsupported: o["reason"] = s(name_of(a.reason)); break;
  }
  return o;
}

std::string TargetSpec::label_key() const { return "targets." + std::string(id) + ".name"; }

// Scans the rows in order and compares case-sensitively. The pointer leads into the constant
// table, so it stays valid for the whole program and is not to be freed.
const TargetSpec* find_target(std::string_view id) {
  for (const auto& spec : kCatalogue)
    if (spec.id == id) return &spec;
  return nullptr;
}

}  // namespace tollvane::desktop::targets
