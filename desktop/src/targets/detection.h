// Target detection: for every catalogue row, whether that client is installed
// here and where. It only looks (environment, registry snapshot, files) and
// never runs a program; whatever cannot be read counts as absent.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "desktop/src/targets/detection_context.h"

namespace tollvane::desktop::targets {

struct DetectedTarget {
  std::optional<fs::path> path;  // canonical path of the accepted candidate
  const TargetSpec* spec = nullptr;
  bool installed = false;  // exactly when path is set
  bool from_store_package = false;
};

class FolderNames;

// One result per catalogue row, in catalogue order.
std::vector<DetectedTarget> detect_targets(const DetectionContext& ctx, const TargetHost& host);

// The row's rules tried in order against `dirs` (the folders its
// path_binary and platform_binary rules search).
DetectedTarget evaluate_detection_rules(const TargetSpec& spec, const DetectionContext& ctx,
                                        const std::vector<fs::path>& dirs, const TargetHost& host);
// The same, skipping program names that `names` has seen missing from a folder.
DetectedTarget evaluate_detection_rules(const TargetSpec& spec, const DetectionContext& ctx,
                                        const std::vector<fs::path>& dirs, const TargetHost& host, FolderNames* names);

// The entries of `dir` whose names start with `prefix` (bytes, case-sensitive),
// as full paths sorted component by component; nothing for an unreadable folder.
std::vector<fs::path> list_prefixed_entries(const fs::path& dir, std::string_view prefix);

// Whether the row's command-line rules search the wide CLI folder list
// rather than PATH alone.
bool searches_cli_dirs(const TargetSpec& spec);

// The detected entry of the row with this id, from a detection run.
const DetectedTarget* find_detected(const std::vector<DetectedTarget>& detected, std::string_view id);

}  // namespace tollvane::desktop::targets
