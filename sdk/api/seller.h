// The seller's channels on the marketplace: listing and mounting channels,
// the mount gates, moving seller earnings to the main balance, and linking a
// Claude or Codex account as a channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct SellerChannel {
  std::int64_t ID = 0;
  std::string Name;
  std::string KindSlug;
  int Status = 0;
  std::string Models;  // comma-separated model ids
  std::string Remark;
  std::string TestModel;
  std::string ModelMapping;
  std::string StatusCodeMap;
};

struct SellerChannelCreate {
  std::string Name;
  std::string KindSlug;
  std::vector<std::string> Keys;
  std::vector<std::string> KeyRemarks;  // left out when empty
  std::string Models;
  std::string ModelMapping;  // the rest: left out when empty
  std::string StatusCodeMap;
  std::string TestModel;
  std::string Other;
  std::string OtherSettings;
  std::string ParamOverride;
  std::string HeaderOverride;
  std::string Remark;
};

struct SellerEligibility {
  bool Eligible = false;
  bool MarketplaceEnabled = false;
  bool AccountActive = false;
  bool EmailVerified = false;
  bool AccountAgeOK = false;
  std::int64_t MinAgeDays = 0;
  bool HasConsumeLog = false;
  std::int64_t ChannelCount = 0;
  std::int64_t ChannelCap = 0;
  bool UnderCap = false;
};

struct SellerClaudeOAuthResult {
  std::int64_t ChannelID = 0;
  std::string ExpiresAt;
  std::string LastRefresh;
};

struct SellerCodexOAuthStart {
  std::string FlowID;
  std::string UserCode;
  std::string VerificationURI;
  std::string VerificationURIComplete;
  std::int64_t Interval = 0;
  std::int64_t ExpiresIn = 0;
};

enum class SellerCodexPollState { Pending = 0, SlowDown = 1, Expired = 2, Denied = 3, Authorized = 4 };

struct SellerCodexPollResult {
  SellerCodexPollState State = SellerCodexPollState::Pending;
  std::int64_t ChannelID = 0;  // these three: authorized only
  std::string Email;
  std::string AccountID;
};

ojson toJSON(const SellerChannelCreate& c);

base::Result<std::vector<SellerChannel>> ListSellerChannels(const Client& c, const base::Context& ctx);
// The new channel's id.
base::Result<std::int64_t> CreateSellerChannel(const Client& c, const base::Context& ctx,
                                               const SellerChannelCreate& rec);
base::Result<SellerEligibility> GetSellerEligibility(const Client& c, const base::Context& ctx);
// "quota must be positive, got %d" before any request.
base::Error TransferSellerQuota(const Client& c, const base::Context& ctx, std::int64_t quota);
// The vendor page to open.
base::Result<std::string> StartSellerClaudeOAuth(const Client& c, const base::Context& ctx, const std::string& name,
                                                 const std::string& models);
// `input`: what the user pasted (code#state, a callback URL or the bare code).
base::Result<SellerClaudeOAuthResult> CompleteSellerClaudeOAuth(const Client& c, const base::Context& ctx,
                                                                const std::string& input);
// Refusals read "start codex device-auth: <message>".
base::Result<SellerCodexOAuthStart> StartSellerCodexOAuth(const Client& c, const base::Context& ctx,
                                                          const std::string& name, const std::string& models);
// One poll: a refusal with the code pending, slow_down, expired or denied is
// that state; any other refusal fails with its message.
base::Result<SellerCodexPollResult> SellerCodexPoll(const Client& c, const base::Context& ctx,
                                                    const std::string& flowID);

}  // namespace tollvane::api
