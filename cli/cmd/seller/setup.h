// `seller setup`: the wizard that mounts one channel from answers instead of
// options.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd/seller/shared.h"

namespace tollvane::cmd::seller {

// The words after `setup` (none are taken).
Error sellerSetup(Context& ctx, const Words& words);
// The account-linking branch for the kind codex, claude or gemini.
Error sellerSetupOAuth(Context& ctx, const std::string& kind);

// The keys of the API-key branch, with exactly one remark each (possibly empty).
struct SellerKeys {
  std::vector<std::string> keys;
  std::vector<std::string> remarks;
};
base::Result<SellerKeys> collectSellerKeys(Context& ctx);

}  // namespace tollvane::cmd::seller
