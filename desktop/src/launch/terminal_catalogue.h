// The built-in catalogue of terminal programs the app can open a command in,
// for three platforms: how each is found (executable names or a macOS
// bundle), its id and display name, the launch style that shapes its argument
// list, and its platform. The order matters: detection and listing keep it,
// and the first detected row is the default terminal. The tests read the same
// table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::launch {

using targets::TargetPlatform;

// Either executable names tried in order, or a macOS bundle identifier with
// an optional command-line program inside the bundle.
struct TerminalLocator {
  std::array<std::string_view, 2> names{};
  std::size_t name_count = 0;
  std::string_view bundle_id;
  std::string_view bundle_program;

  constexpr bool is_bundle() const { return name_count == 0; }
  constexpr std::span<const std::string_view> exe_names() const { return {names.data(), name_count}; }
};

struct TerminalSpec {
  TerminalLocator locator;
  std::string_view id;
  std::string_view name;
  std::uint8_t style = 0;  // 0..20, the argument rule of the launch
  TargetPlatform platform = TargetPlatform::Windows;
};

inline constexpr std::uint8_t kLaunchStyleCount = 21;

namespace terminal_rows {

using P = TargetPlatform;

constexpr TerminalSpec exe(std::string_view a, std::string_view b, std::string_view id, std::string_view name,
                           std::uint8_t style, P p) {
  return {{{a, b}, 2, {}, {}}, id, name, style, p};
}
constexpr TerminalSpec exe(std::string_view a, std::string_view id, std::string_view name, std::uint8_t style, P p) {
  return {{{a, {}}, 1, {}, {}}, id, name, style, p};
}
constexpr TerminalSpec bundle(std::string_view bundle_id, std::string_view program, std::string_view id,
                              std::string_view name, std::uint8_t style) {
  return {{{}, 0, bundle_id, program}, id, name, style, P::MacOS};
}

}  // namespace terminal_rows

inline constexpr std::array<TerminalSpec, 37> kTerminalTable = [] {
  using namespace terminal_rows;
  return std::array<TerminalSpec, 37>{{
      exe("wt.exe", "wt", "windows_terminal", "Windows Terminal", 0, P::Windows),
      exe("pwsh.exe", "pwsh", "powershell", "PowerShell", 1, P::Windows),
      exe("powershell.exe", "powershell", "windows_powershell", "Windows PowerShell", 1, P::Windows),
      exe("wezterm.exe", "wezterm", "wezterm", "WezTerm", 10, P::Windows),
      exe("alacritty.exe", "alacritty", "alacritty", "Alacritty", 9, P::Windows),
      exe("Tabby.exe", "tabby", "tabby", "Tabby", 12, P::Windows),
      exe("rio.exe", "rio", "rio", "Rio", 13, P::Windows),
      exe("ratty.exe", "ratty", "ratty", "Ratty", 14, P::Windows),
      exe("nebula.exe", "nebula", "nebula", "Nebula", 15, P::Windows),
      bundle("com.cmuxterm.app", "Contents/Resources/bin/cmux", "cmux", "cmux", 2),
      bundle("io.appmakes.otty", "Contents/MacOS/otty-cli", "otty", "Otty", 3),
      bundle("com.mitchellh.ghostty", {}, "ghostty", "Ghostty", 4),
      bundle("dev.warp.Warp-Stable", {}, "warp", "Warp", 4),
      bundle("com.googlecode.iterm2", {}, "iterm2", "iTerm2", 4),
      bundle("com.github.wez.wezterm", {}, "wezterm", "WezTerm", 4),
      bundle("org.alacritty", {}, "alacritty", "Alacritty", 4),
      bundle("net.kovidgoyal.kitty", {}, "kitty", "kitty", 4),
      bundle("com.apple.Terminal", {}, "terminal", "Terminal", 4),
      bundle("com.raphaelamorim.rio", {}, "rio", "Rio", 4),
      bundle("org.tabby", {}, "tabby", "Tabby", 4),
      bundle("co.zeit.hyper", {}, "hyper", "Hyper", 4),
      bundle("dev.commandline.waveterm", {}, "wave", "Wave", 4),
      exe("gnome-terminal", "gnome-terminal", "gnome-terminal", 5, P::Linux),
      exe("kgx", "kgx", "kgx", 6, P::Linux),
      exe("konsole", "konsole", "konsole", 7, P::Linux),
      exe("kitty", "kitty", "kitty", 8, P::Linux),
      exe("alacritty", "alacritty", "alacritty", 9, P::Linux),
      exe("wezterm", "wezterm", "wezterm", 10, P::Linux),
      exe("foot", "foot", "foot", 16, P::Linux),
      exe("tilix", "tilix", "tilix", 17, P::Linux),
      exe("terminator", "terminator", "terminator", 18, P::Linux),
      exe("ghostty", "ghostty", "Ghostty", 11, P::Linux),
      exe("tabby", "tabby", "Tabby", 12, P::Linux),
      exe("rio", "rio", "Rio", 13, P::Linux),
      exe("ratty", "ratty", "Ratty", 14, P::Linux),
      exe("x-terminal-emulator", "x-terminal-emulator", "x-terminal-emulator", 19, P::Linux),
      exe("xterm", "xterm", "xterm", 20, P::Linux),
  }};
}();

// The terminals winget can install, by terminal id.
struct WingetPackage {
  std::string_view terminal_id;
  std::string_view package_id;
};
inline constexpr std::array<WingetPackage, 5> kWingetPackages = {{
    {"windows_terminal", "Microsoft.WindowsTerminal"},
    {"powershell", "Microsoft.PowerShell"},
    {"wezterm", "wez.wezterm"},
    {"alacritty", "Alacritty.Alacritty"},
    {"tabby", "Eugeny.Tabby"},
}};

// Where Tabby and Rio install themselves outside PATH and App Paths: the
// executable's name (as App Paths keys it), a variable naming a folder, and
// the path below it.
struct TerminalLocationSpec {
  std::string_view file_name;
  std::string_view variable;
  std::string_view relative_path;
};
inline constexpr std::array<TerminalLocationSpec, 3> kTerminalLocations = {{
    {"tabby.exe", "LOCALAPPDATA", "Programs/Tabby/Tabby.exe"},
    {"tabby.exe", "ProgramFiles", "Tabby/Tabby.exe"},
    {"rio.exe", "ProgramFiles", "Rio/rio.exe"},
}};

// Exact, case-sensitive.
constexpr std::optional<std::string_view> winget_package_id(std::string_view terminal_id) {
  for (const auto& p : kWingetPackages)
    if (p.terminal_id == terminal_id) return p.package_id;
  return std::nullopt;
}

namespace terminal_rows {

constexpr bool ids_unique_per_platform() {
  for (std::size_t i = 0; i < kTerminalTable.size(); ++i) {
    if (kTerminalTable[i].style >= kLaunchStyleCount) return false;
    for (std::size_t j = i + 1; j < kTerminalTable.size(); ++j)
      if (kTerminalTable[i].platform == kTerminalTable[j].platform && kTerminalTable[i].id == kTerminalTable[j].id)
        return false;
  }
  return true;
}
static_assert(ids_unique_per_platform(), "terminal ids are unique within a platform; styles are 0..20");

}  // namespace terminal_rows

}  // namespace tollvane::desktop::launch
