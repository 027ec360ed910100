// The release notes shown with an offered update: one JSON document,
// published on two mirrors, holding the notes of one version in several
// languages. Fetching them is best effort: any failure only means no notes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tollvane::desktop {

// The notes for `version` in `language` (else "en") from a release-notes
// document, trimmed and cut to 2,000 code points; nothing when the document
// is unreadable, for another version, or has no usable text.
std::optional<std::string> pick_release_notes(std::string_view document, std::string_view version,
                                              std::string_view language);

// Where and how the notes are fetched. The defaults are the deployment's two
// mirrors; tests point them at loopback hosts with a CA of their own.
struct ReleaseNotesSource {
  std::vector<std::string> mirrors;          // asked in this order
  std::chrono::milliseconds timeout{10000};  // per request
  std::string caFile;                        // trust anchors instead of the system's
  std::size_t maxBody = 262144;
};
ReleaseNotesSource defaultReleaseNotesSource();

// The notes text, or null when no mirror yields one. Never fails.
base::ojson update_release_notes(const std::string& version, const std::string& language,
                                 const ReleaseNotesSource& source = defaultReleaseNotesSource());

}  // namespace tollvane::desktop
