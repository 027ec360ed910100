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
#include "sdk/api/device_flow.h"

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

struct SellerChannelUpdate {
  std::string Name;                     // always sent
  std::vector<std::string> Keys;        // left out when empty
  std::vector<std::string> KeyRemarks;  // left out when empty
  std::string Models;                   // always sent
  std::string StatusCodeMap;            // these four: left out when empty
  std::string TestModel;
  std::string ModelMapping;
  std::string Remark;
  std::int64_t Status = 0;  // always sent
};

struct SellerSaleRow {
  std::int64_t CreatedAt = 0;  // Unix seconds
  std::string ModelName;
  std::int64_t PromptTokens = 0;
  std::int64_t CompletionTokens = 0;
  std::int64_t BuyerCharge = 0;  // quota units
  std::int64_t SellerTake = 0;   // quota units
  std::string BuyerAnon;
};

struct SellerSalesPage {
  std::vector<SellerSaleRow> Items;
  std::int64_t Total = 0;  // rows over all pages
};

struct ChannelRefreshResult {
  std::string ExpiresAt;
  std::string LastRefresh;
  std::string AccountID;
  std::string Email;
  std::int64_t ChannelID = 0;
  std::string ChannelType;
  std::string ChannelName;
};

// The start of a loopback flow (Gemini, Antigravity): the vendor page to
// open and the state its callback must carry back.
struct SellerLoopbackOAuthStart {
  std::string AuthorizeURL;
  std::string State;
};
using SellerAntigravityOAuthStart = SellerLoopbackOAuthStart;
using SellerGeminiOAuthStart = SellerLoopbackOAuthStart;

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

// The completion of the Claude, Gemini and Antigravity flows.
struct SellerOAuthResult {
  std::int64_t ChannelID = 0;
  std::string ExpiresAt;
  std::string LastRefresh;
};
using SellerClaudeOAuthResult = SellerOAuthResult;
using SellerGeminiOAuthResult = SellerOAuthResult;
using SellerAntigravityOAuthResult = SellerOAuthResult;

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

// The two ends of a polled Codex flow, told apart by identity (they are not
// the sign-in flow's sentinels of the same texts).
inline const base::Sentinel ErrSellerCodexExpired{"device authorization expired"};
inline const base::Sentinel ErrSellerCodexDenied{"device authorization denied"};

ojson toJSON(const SellerChannelCreate& c);
ojson toJSON(const SellerChannelUpdate& u);

base::Result<std::vector<SellerChannel>> ListSellerChannels(const Client& c, const base::Context& ctx);
// The new channel's id.
base::Result<std::int64_t> CreateSellerChannel(const Client& c, const base::Context& ctx,
                                               const SellerChannelCreate& rec);
// "update seller channel: invalid id %d" before any request.
base::Error UpdateSellerChannel(const Client& c, const base::Context& ctx, std::int64_t id,
                                const SellerChannelUpdate& rec);
// "delete seller channel: invalid id %d" before any request.
base::Error DeleteSellerChannel(const Client& c, const base::Context& ctx, std::int64_t id);
// `page` and `page_size` are sent only when greater than 0.
base::Result<SellerSalesPage> GetSellerSales(const Client& c, const base::Context& ctx, std::int64_t page,
                                             std::int64_t pageSize);
// `kind` must be exactly codex, claude or gemini (checked first, then the id).
base::Result<ChannelRefreshResult> RefreshChannelCredential(const Client& c, const base::Context& ctx,
                                                            std::int64_t channelID, const std::string& kind);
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

// Polls until the flow ends: the authorized result, ErrSellerCodexExpired,
// ErrSellerCodexDenied, an APIError at once, the fourth other failure in a
// row, or the context's error. No time limit of its own.
base::Result<SellerCodexPollResult> PollSellerCodexUntilDone(const Client& c, const base::Context& ctx,
                                                             const std::string& flowID, std::int64_t interval,
                                                             const PollTiming& timing = {});

// The loopback flows: the redirect URI is the callback of the local listener.
base::Result<SellerAntigravityOAuthStart> StartSellerAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                                      const std::string& name,
                                                                      const std::string& models,
                                                                      const std::string& redirectURI);
base::Result<SellerAntigravityOAuthResult> CompleteSellerAntigravityOAuth(const Client& c, const base::Context& ctx,
                                                                          const std::string& code,
                                                                          const std::string& state);
base::Result<SellerGeminiOAuthStart> StartSellerGeminiOAuth(const Client& c, const base::Context& ctx,
                                                            const std::string& name, const std::string& models,
                                                            const std::string& redirectURI);
base::Result<SellerGeminiOAuthResult> CompleteSellerGeminiOAuth(const Client& c, const base::Context& ctx,
                                                                const std::string& code, const std::string& state);

}  // namespace tollvane::api
