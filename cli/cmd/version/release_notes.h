// The "What's new" block of `version update`: a release's Markdown notes
// cleaned into plain lines for the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/app/context.h"
#include "cli/cmd/version/release_feed.h"

namespace tollvane::cmd {

// Drops code blocks, rules and the install/diff boiler-plate lines, strips
// inline mark-up and folds runs of blank lines into one.
std::vector<std::string> cleanReleaseNotes(std::string_view notes);
// Headings, list markers, emphasis, code spans and links as plain text.
std::string stripInlineMarkdown(std::string_view line);
// Prints the notes block of a release.
void renderChangelog(app::Context& ctx, const latestRelease& rel);

}  // namespace tollvane::cmd
