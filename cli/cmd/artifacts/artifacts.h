// `tollvane artifacts`: publishes a self-contained HTML report as a hosted
// page on the artifact service, replaces a page's content, and deletes a page.
// Only accounts signed in through an official API base may use it.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd::artifacts {

// Where the artifact service lives: its API base and the host of its public
// page URLs; tests also give their own certificate authority.
struct Service {
  std::string base;
  std::string host;
  std::string caFile;
};

// The product's own artifact service.
Service productService();

base::Error Run(app::Context& ctx, const app::Words& words);

// Run against `service`; `stop` cancels the request as Ctrl-C would.
base::Error runWith(app::Context& ctx, const app::Words& words, const Service& service, std::stop_token stop);

// The id of a public page URL: https, the service's host without a port, no
// user, query or fragment, and a path of "/" and 12 characters of
// [A-Za-z0-9_-]; nothing for any other text.
std::optional<std::string> artifactID(std::string_view url, std::string_view host);

// Reads the report to upload: an .html or .htm file (any case), a regular
// file, the same one after it was opened as before, at most 5 MiB, and of
// the same size at the end of the read as at its start. The hooks run after
// the path was looked up and after the open file was looked at (tests
// change the file there).
struct ReadHooks {
  std::function<void()> afterLookup;
  std::function<void()> afterOpen;
};
base::Result<std::string> readArtifact(const std::string& path, const ReadHooks& hooks = {});

// The base name of a path (after the last "/" or "\" and any drive prefix).
std::string baseName(std::string_view path);

}  // namespace tollvane::cmd::artifacts
