/*
 * Looks up pages and files in the asset table built into the app and compares them with the
 * fixture files on disk, so a table that no longer matches them shows up here. The lookups share
 * one context, whose own policy string is passed to its asset store. The last test builds tables
 * of its own to reach the failures.
 */
#include "desktop/src/shell_core/asset_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "desktop/src/shell_core/context.h"
#include "desktop/src/shell_core/embedded_assets.h"

namespace tollvane::desktop {
namespace {

// Reads raw bytes; a file that cannot be opened gives an empty string, not an error. rel must
// begin with a slash, since none is added after dist.
std::string fixture(const std::string& rel) {
  std::ifstream in(std::string(TOLLVANE_SOURCE_DIR) + "/tests/desktop/fixtures/dist" + rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Built on the first call and then shared by the tests that use it.
const AppContext& ctx() {
  static const AppContext c = build_context(AssetStore(&tollvane_connect_assets()));
  return c;
}

TEST(AssetStore, LookupFallsBackToTheIndexPage) {
  struct Case {
    std::string path, key;
  };
  std::vector<Case> cases = {
      {"/index.html", "/index.html"},
      {"/assets/index-fixture.js", "/assets/index-fixture.js"},
      {"/assets/index-fixture.css", "/assets/index-fixture.css"},
      {"/index", "/index.html"},
      {"/settings", "/index.html"},
      {"/", "/index.html"},
      {"/assets/", "/index.html"},
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto& c : cases) {
    auto a = ctx().assets.get(c.path, ctx().csp);
    ASSERT_TRUE(a.ok()) << c.path;
    // path names the entry served, not the one asked for: /assets/missing.js comes back as
    // /index.html.
    EXPECT_EQ(a->path, c.key) << c.path;
    EXPECT_EQ(a->bytes, fixture(c.key)) << c.path;
  }
}

TEST(AssetStore, FilesComeBackByteForByteWithTheirTypes) {
  auto js = ctx().assets.get("/assets/index-fixture.js", ctx().csp);
  ASSERT_TRUE(js.ok());
  EXPECT_EQ(js->bytes, fixture("/assets/index-fixture.js"));
  EXPECT_EQ(js->mimeType, "text/javascript");
  EXPECT_FALSE(js->csp);
  auto css = ctx().assets.get("/assets/index-fixture.css", ctx().csp);
  EXPECT_EQ(css->mimeType, "text/css");
  EXPECT_EQ(mimeTypeFor("/a/inter-latin-wght-normal-x.woff2"), "font/woff2");
  EXPECT_EQ(mimeTypeFor("/a/mono.woff"), "font/woff");
  EXPECT_EQ(mimeTypeFor("/a/128x128-x.png"), "image/png");
}

TEST(AssetStore, TheIndexPageCarriesThePolicyWithTheBundleHash) {
  auto page = ctx().assets.get("/settings", ctx().csp);
  ASSERT_TRUE(page.ok());
  std::string hash = "'sha256-" + base::base64Encode(base::sha256(fixture("/assets/index-fixture.js"))) + "'";
  // A 32-byte digest is 44 base64 characters; the sha256- prefix adds 7 and the two quotes 2,
  // which makes 53.
  EXPECT_EQ(hash.size(), 53u);
  ASSERT_EQ(tollvane_connect_assets().globalScriptHashes, std::vector<std::string>{hash});
  EXPECT_EQ(*page->csp,
            "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' data: asset: "
            "http://asset.localhost; style-src 'self' 'unsafe-inline'; form-action 'none'; base-uri 'none'; "
            "script-src 'self' " +
                hash);
  EXPECT_TRUE(tollvane_connect_assets().pageScriptHashes.at("/index.html").empty());
  // The files are stored compressed.
  for (const auto& e : tollvane_connect_assets().entries) EXPECT_NE(e.compressed, fixture(std::string(e.path)));
}

TEST(AssetStore, WithoutAnIndexPageNothingIsServed) {
  AssetTable empty;
  AssetStore store(&empty);
  EXPECT_FALSE(store.get("/index.html", "").ok());
  // This entry exists but its bytes do not decompress, so get() must fail rather than hand them
  // out.
  AssetTable corrupt{{{"/index.html", "not brotli", 20}}, {}, {}};
  EXPECT_FALSE(AssetStore(&corrupt).get("/index.html", "").ok());
}

}  // namespace
}  // namespace tollvane::desktop
