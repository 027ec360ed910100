#include "cli/cmd/computer/computer.h"

#include <memory>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/platform/stop_signals.h"
#include "base/strings.h"
#include "cli/cmd/computer/options.h"
#include "cli/cmd/computer/output.h"
#include "cli/cmd/computer/result.h"
#include "cli/internal/computeruse/errors.h"
#include "cli/internal/computeruse/service.h"

namespace tollvane::cmd::computer {

namespace {

using computeruse::ActionRequest;
using computeruse::StateRequest;

// The computer-use service behind the command's interface.
class serviceAdapter : public commandService {
 public:
  explicit serviceAdapter(std::shared_ptr<computeruse::Service> s) : s_(std::move(s)) {}
  base::Result<computeruse::Capabilities> Capabilities(const base::Context& ctx) override {
    return s_->Capabilities(ctx);
  }
  base::Result<computeruse::PermissionStatus> Permissions(const base::Context& ctx) override {
    return s_->Permissions(ctx);
  }
  base::Result<std::vector<computeruse::App>> ListApps(const base::Context& ctx) override { return s_->ListApps(ctx); }
  base::Result<std::vector<computeruse::Window>> ListWindows(const base::Context& ctx,
                                                             const std::string& app) override {
    return s_->ListWindows(ctx, app);
  }
  base::Result<computeruse::State> GetAppState(const base::Context& ctx, const StateRequest& req) override {
    return s_->GetAppState(ctx, req);
  }
  base::Result<std::string> Screenshot(const base::Context& ctx, const StateRequest& req) override {
    return s_->Screenshot(ctx, req);
  }
  base::Result<computeruse::State> Perform(const base::Context& ctx, const ActionRequest& req) override {
    return s_->Perform(ctx, req);
  }

 private:
  std::shared_ptr<computeruse::Service> s_;
};

// What dispatch gives back: the result, whether JSON is wanted, the error.
struct outcome {
  commandResult result;
  bool json = false;
  base::Error err;
};

template <class T>
outcome fromResult(base::Result<T> r, bool json) {
  if (!r.ok()) return {std::monostate{}, json, r.error()};
  return {std::move(*r), json, {}};
}

StateRequest stateRequest(const commandOptions& o, bool noScreenshot) {
  return StateRequest{o.app, o.windowIndex.get(), o.windowID.get(), o.session, noScreenshot};
}

outcome dispatchScreenshot(const base::Context& ctx, const Words& words, commandService& service) {
  flagParser flags("screenshot");
  flags.addTargetFlags();
  flags.addJSON();
  flags.addOut();
  if (base::Error e = flags.parseFlags(words)) return {std::monostate{}, jsonRequested(words), e};
  const commandOptions& o = flags.opts;
  if (base::Error e = validateTargetFlags(o)) return {std::monostate{}, o.json, e};
  if (base::trimSpace(o.out).empty() && !o.json) {
    return {std::monostate{}, o.json, invalidArgument("screenshot requires --out <path> unless --json is used")};
  }
  auto png = service.Screenshot(ctx, stateRequest(o, false));
  if (!png.ok()) return {std::monostate{}, o.json, png.error()};
  screenshotResult shot;
  shot.bytes = static_cast<std::int64_t>(png->size());
  if (base::trimSpace(o.out).empty()) {
    shot.png = base::base64Encode(*png);
    return {shot, o.json, {}};
  }
  base::WriteOptions write;
  write.mode = 0600;
  write.createDirs = false;
  if (base::Error e = base::writeFileAtomic(o.out, *png, write)) {
    return {std::monostate{}, o.json, invalidArgument("write screenshot file: " + e.message())};
  }
  shot.path = o.out;
  return {shot, o.json, {}};
}

outcome dispatchAction(const base::Context& ctx, const std::string& kind, const Words& words, commandService& service,
                       std::istream& in) {
  flagParser flags(kind);
  flags.addActionFlags();
  if (base::Error e = flags.parseFlags(words)) return {std::monostate{}, jsonRequested(words), e};
  const commandOptions& o = flags.opts;
  const auto fail = [&](base::Error e) { return outcome{std::monostate{}, o.json, std::move(e)}; };
  if (base::Error e = rejectIrrelevantActionFlags(kind, flags)) return fail(e);
  if (base::Error e = validateTargetFlags(o)) return fail(e);
  std::string text;
  if (kind == "click" && o.elementIndex.set == (o.x.set && o.y.set)) {
    return fail(invalidArgument("click requires exactly one of --element-index or --x with --y"));
  }
  if (kind == "set-value" || kind == "type-text" || kind == "paste-text") {
    auto resolved = resolveTextInput(kind, flags, in);
    if (!resolved.ok()) return fail(resolved.error());
    text = std::move(*resolved);
  }
  if (base::Error e = validateActionFlags(kind, flags)) return fail(e);

  ActionRequest req;
  req.App = o.app;
  req.WindowIndex = o.windowIndex.get();
  req.WindowID = o.windowID.get();
  req.Kind = kind;
  req.ElementIndex = o.elementIndex.get();
  req.FromElementIndex = o.fromElementIndex.get();
  req.ToElementIndex = o.toElementIndex.get();
  req.X = o.x.get(), req.Y = o.y.get();
  req.FromX = o.fromX.get(), req.FromY = o.fromY.get();
  req.ToX = o.toX.get(), req.ToY = o.toY.get();
  req.Text = std::move(text);
  req.Key = o.key;
  req.Direction = o.direction;
  req.Amount = o.amount;
  req.SecondaryAction = o.action;
  req.MouseButton = o.mouseButton;
  req.ClickCount = o.clickCount.get();
  req.Modifiers = o.modifiers;
  req.RestoreWindow = o.restoreWindow;
  req.SessionID = o.session;
  req.NoScreenshot = o.noScreenshot;
  return fromResult(service.Perform(ctx, req), o.json);
}

bool isAction(const std::string& sub) {
  return sub == "click" || sub == "set-value" || sub == "type-text" || sub == "paste-text" || sub == "press-key" ||
         sub == "hotkey" || sub == "scroll" || sub == "drag" || sub == "perform-secondary-action";
}

outcome dispatch(const base::Context& ctx, const std::string& sub, const Words& words, commandService& service,
                 std::istream& in) {
  if (sub == "screenshot") return dispatchScreenshot(ctx, words, service);
  if (isAction(sub)) return dispatchAction(ctx, sub, words, service, in);
  if (!isSubcommand(sub)) return {std::monostate{}, jsonRequested(words), unknownCommandError(sub)};

  flagParser flags(sub);
  if (sub == "list-windows") {
    flags.addApp();
  } else if (sub == "get-app-state") {
    flags.addTargetFlags();
    flags.addNoScreenshot();
  }
  flags.addJSON();
  if (base::Error e = flags.parseFlags(words)) return {std::monostate{}, jsonRequested(words), e};
  const commandOptions& o = flags.opts;

  if (sub == "capabilities") return fromResult(service.Capabilities(ctx), o.json);
  if (sub == "permissions") return fromResult(service.Permissions(ctx), o.json);
  if (sub == "list-apps") return fromResult(service.ListApps(ctx), o.json);
  if (sub == "list-windows") {
    if (base::trimSpace(o.app).empty())
      return {std::monostate{}, o.json, invalidArgument("list-windows requires --app")};
    return fromResult(service.ListWindows(ctx, o.app), o.json);
  }
  // get-app-state
  if (base::Error e = validateTargetFlags(o)) return {std::monostate{}, o.json, e};
  return fromResult(service.GetAppState(ctx, stateRequest(o, o.noScreenshot)), o.json);
}

base::Error writeEnvelope(std::ostream& out, const outcome& r) {
  base::Record envelope;
  envelope.set("ok", !r.err);
  if (r.err) {
    envelope.set("error", computeruse::toJSON(asCodedError(r.err)));
  } else if (!std::holds_alternative<std::monostate>(r.result)) {
    envelope.set("result", resultJSON(r.result));
  }
  out << envelope.marshal() << '\n';
  out.flush();
  return streamError(out);
}

}  // namespace

std::unique_ptr<commandService> newCommandService(std::shared_ptr<computeruse::Service> service) {
  return std::make_unique<serviceAdapter>(std::move(service));
}

computeruse::Error asCodedError(const base::Error& err) {
  if (const computeruse::Error* e = computeruse::findError(err)) return *e;
  return computeruse::Error{computeruse::code::kInternalError, err.message()};
}

base::Error run(const base::Context& ctx, const app::Words& words, commandService& service, std::istream& in,
                std::ostream& out) {
  if (words.empty() || app::isHelpWord(words.front())) return writeGeneralUsage(out);
  const std::string& sub = words.front();
  const Words rest(words.begin() + 1, words.end());
  if (helpRequested(rest)) return writeSubcommandHelp(out, sub);

  outcome r = dispatch(ctx, sub, rest, service, in);
  if (r.json) {
    if (base::Error e = writeEnvelope(out, r)) return e;
    return r.err;
  }
  if (r.err) return r.err;
  return renderPlain(out, sub, r.result);
}

base::Error Run(app::Context& ctx, const app::Words& words) {
  auto service = computeruse::NewDefaultService();
  if (!service.ok()) return service.error();
  auto signals = platform::SignalStop::start();
  if (!signals.ok()) return signals.error();
  const std::stop_callback fromRun(ctx.stop, [s = signals->get()] { s->requestStop(); });
  const base::Context cancel = ctx.call().withStop((*signals)->token());
  return run(cancel, words, *newCommandService(*service), ctx.in, ctx.out);
}

}  // namespace tollvane::cmd::computer
