/*
 * Reads one JSON frame from standard input, checks that it belongs to the signed-in account, sends
 * its run through the benchmarkImport hook and prints one outcome record. BenchmarkUpload drives
 * these steps in that order, so nothing is sent before the frame is decoded and its owner
 * compared. A refusal at any step goes through fail, which prints a code for the caller's program
 * and returns the error itself. Decoding is all or nothing: one bad field refuses the frame.
 */
#include "cli/cmd/desktop_benchmark/upload.h"

#include <ostream>

#include "base/flags.h"
#include "base/json.h"
#include "sdk/api/decode.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

namespace {

constexpr std::size_t kMaxLine = 16384;

// Shared by the decoding failures, so the message never repeats input and callers can't tell one
// fault from another.
const base::Sentinel ErrInvalidUpload("invalid benchmark upload");

void outcome(app::Context& ctx, const base::Record& r) {
  ctx.out << r.marshal() << "\n";
  ctx.out.flush();
}

base::Error fail(app::Context& ctx, const std::string& code, const base::Error& err) {
  outcome(ctx, base::Record().set("ok", false).set("code", code));
  return err;
}

// Strict field readers: a key the frame does not define, or a value of
// another type, refuses the whole frame; null leaves a field as it is.
template <class T>
bool readField(const base::ojson& v, T& out) {
  // fromJSON returns an error, so the negation turns "no error" into true.
  return !api::fromJSON(v, out);
}

bool readUint(const base::ojson& v, std::uint64_t& out) {
  if (v.is_null()) return true;
  // Negative and fractional numbers are refused here: 1500 is read, while -5 and 1.5 are not.
  if (!v.is_number_unsigned()) return false;
  out = v.get<std::uint64_t>();
  return true;
}

bool readResult(const base::ojson& v, api::BenchmarkResultUpload& r) {
  // A null entry in the results array is refused here, unlike a null field inside an entry.
  if (!v.is_object()) return false;
  for (const auto& [k, x] : v.items()) {
    bool ok;
    if (k == "harness") ok = readField(x, r.Harness);
    else if (k == "model") ok = readField(x, r.Model);
    else if (k == "score") ok = readField(x, r.Score);
    else if (k == "duration_ms") ok = readUint(x, r.DurationMS);
    else if (k == "cost_usd") ok = readField(x, r.CostUSD);
    else return false;
    if (!ok) return false;
  }
  return true;
}

bool readFrame(const base::ojson& v, benchmarkUploadInputFrame& f) {
  if (!v.is_object()) return false;
  for (const auto& [k, x] : v.items()) {
    bool ok;
    if (k == "owner_user_id") ok = readField(x, f.OwnerUserID);
    else if (k == "owner_api_base") ok = readField(x, f.OwnerAPIBase);
    else if (k == "run_id") ok = readField(x, f.Run.RunID);
    else if (k == "repository_digest") ok = readField(x, f.Run.RepositoryDigest);
    else if (k == "task_digest") ok = readField(x, f.Run.TaskDigest);
    else if (k == "grader") ok = readField(x, f.Run.Grader);
    else if (k == "results") {
      // Null counts as no results; a string, number or object refuses the frame.
      ok = x.is_null() || x.is_array();
      if (ok && x.is_array()) {
        for (const auto& item : x) {
          api::BenchmarkResultUpload r;
          if (!readResult(item, r)) return false;
          f.Run.Results.push_back(std::move(r));
        }
      }
    } else return false;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

base::Result<benchmarkUploadInputFrame> decodeBenchmarkUpload(std::istream& in) {
  std::string line;
  char c;
  // Through a limit of 16,386 bytes, up to and including the first newline.
  while (line.size() < kMaxLine + 2 && in.get(c)) {
    line += c;
    if (c == '\n') break;
  }
  // End of input sets eof and fail but not bad, so a last line without a newline is still
  // accepted.
  if (in.bad()) return base::Error(ErrInvalidUpload);
  if (line.empty() || line.size() > kMaxLine + 1) return base::Error(ErrInvalidUpload);
  if (line.back() == '\n') line.pop_back();
  // The size is tested again because 16,385 bytes without a newline pass the first test but exceed
  // the limit. An input of just a newline becomes empty only now.
  if (line.empty() || line.size() > kMaxLine) return base::Error(ErrInvalidUpload);
  auto doc = base::parseStrict(line);
  if (!doc.ok()) return base::Error(ErrInvalidUpload);
  benchmarkUploadInputFrame f;
  if (!readFrame(*doc, f)) return base::Error(ErrInvalidUpload);
  return f;
}

std::string benchmarkUploadErrorCode(const base::Error& err) {
  // Statuses other than these three fall through to the import error test and then to
  // "unavailable".
  if (const auto* a = base::as<api::APIError>(err)) {
    if (a->StatusCode == 400) return "invalid_benchmark";
    if (a->StatusCode == 401) return "not_signed_in";
    if (a->StatusCode == 409) return "benchmark_conflict";
  }
  if (const auto* b = base::as<api::BenchmarkImportError>(err)) {
    // Only codes in this list are passed on, so the outcome line never carries a code its reader
    // doesn't know from the header.
    for (const char* code : {"not_signed_in", "invalid_benchmark", "invalid_signature", "benchmark_conflict"}) {
      if (b->Code == code) return code;
    }
  }
  return "unavailable";
}

base::Error BenchmarkUpload(app::Context& ctx, const std::vector<std::string>& words) {
  base::FlagSet flags("desktop-benchmark-upload");
  flags.setOutput(&ctx.err);
  bool* fromStdin = flags.Bool("stdin", false, "read the content-free benchmark report from stdin");
  std::string* format = flags.String("format", "", "machine output format");
  if (base::Error e = flags.Parse(words)) return fail(ctx, "invalid_benchmark", e);
  if (!flags.Args().empty() || !*fromStdin || *format != "json")
    return fail(ctx, "invalid_benchmark", base::Error::New("desktop-benchmark-upload requires --stdin --format=json"));
  auto frame = decodeBenchmarkUpload(ctx.in);
  if (!frame.ok()) return fail(ctx, "invalid_benchmark", frame.error());
  auto creds = ctx.config.Load();
  if (!creds.ok())
    return fail(ctx, base::is(creds.error(), config::ErrNotLoggedIn) ? "not_signed_in" : "unavailable", creds.error());
  // An absent or null owner id stays 0 and is refused before the comparison. The API base is
  // compared as exact text with the resolved form, so the frame must carry the resolved base and
  // not an alias of it.
  if (frame->OwnerUserID <= 0 || frame->OwnerUserID != creds->UserID ||
      frame->OwnerAPIBase != ctx.config.ResolveAPIBaseForBase(creds->APIBase))
    return fail(ctx, "unavailable", base::Error::New("benchmark owner changed"));
  const api::Client client = ctx.clients.forCredentials(ctx.config, *creds);
  auto receipt = ctx.hooks.benchmarkImport(ctx.call(), &client, frame->Run);
  if (!receipt.ok()) return fail(ctx, benchmarkUploadErrorCode(receipt.error()), receipt.error());
  outcome(
      ctx,
      base::Record().set("ok", true).set("run_id", receipt->RunID).set("imported_results", receipt->ImportedResults));
  // The import has already succeeded by now, so this error means that the answer was lost, not
  // that the run was refused.
  if (!ctx.out) return base::Error::New("write benchmark outcome: write error");
  return {};
}

}  // namespace tollvane::cmd
