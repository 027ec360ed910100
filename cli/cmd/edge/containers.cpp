// The edge sub-commands that run a registered node's containers on this
// machine through docker compose: start, update, stop, logs, status, models
// and remove.
#include <ostream>

#include "base/deployment.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/edge/compose.h"
#include "cli/cmd/edge/edge.h"
#include "cli/cmd/edge/node_options.h"
#include "cli/cmd/edge/workspace.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/cliout/human.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/edge.h"

namespace tollvane::cmd::edge {

namespace {

Error compose(Context& ctx, const Target& t, const std::vector<std::string>& args) {
  return runComposeCmd(ctx.processes, ctx.env, t.dir, composeProject(t.id), args);
}

void notStarted(Context& ctx, std::int64_t id) { ctx.out << i18n::Tf("edge.not_started", {id}); }

composeData composeFrom(Context& ctx, const nodeMeta& m, const Mode& mode) {
  composeData d;
  d.NodeID = m.NodeID;
  d.NodeName = m.NodeName;
  d.Mode = mode;
  d.Gateway = m.Gateway;
  d.RegistrationToken = m.RegistrationToken;
  d.AgentImage = m.AgentImage;
  d.OllamaImage = m.OllamaImage;
  d.MemoryGB = memoryGBForMode(ctx.processes, mode);
  d.Workloads = m.Workloads;
  return d;
}

// pull, then up -d --remove-orphans, each failure wrapped in its own text.
Error pullAndUp(Context& ctx, const Target& t, const std::string& pullLine, const std::string& pullFailedKey,
                const std::string& upLine, const std::string& upFailedKey) {
  ctx.out << pullLine;
  ctx.out.flush();
  if (Error e = compose(ctx, t, {"pull"})) return base::errorf(i18n::T(pullFailedKey), {e});
  ctx.out << upLine << "\n";
  ctx.out.flush();
  if (Error e = compose(ctx, t, {"up", "-d", "--remove-orphans"})) return base::errorf(i18n::T(upFailedKey), {e});
  return {};
}

// A path as one word of a POSIX shell command line.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

Error edgeStart(Context& ctx, const Words& words) {
  NodeOptions opts(ctx, "edge start", "Operate on this node id (default: active node from 'edge register')");
  base::FlagSet& fs = opts.fs;
  std::string* modeText = fs.String("mode", "auto", "Hardware mode: auto|nvidia|rocm|macos|cpu");
  std::string* gatewayFlag =
      fs.String("gateway", "", "Override the gateway WS URL (default: derived from your cli login's API base)");
  std::string* agentImage = fs.String(
      "agent-image", "", "Pin a specific agent image (default: " + std::string(deployment::kEdgeAgentImage) + ")");
  std::string* ollamaImage = fs.String("ollama-image", "",
                                       "Pin a specific ollama image (default: ollama/ollama:latest for nvidia/cpu, "
                                       "ollama/ollama:rocm for rocm; ignored on macOS)");
  auto node = opts.parseLocal(words);
  if (!node.ok()) return node.error();
  auto mode = parseMode(*modeText);
  if (!mode.ok()) return mode.error();
  bool detected = false;
  if (*mode == "auto") {
    mode = detectMode(ctx.processes, ctx.env);
    detected = true;
  }
  ctx.out << i18n::Tf("edge.start.mode", {*mode, modeDescription(*mode, detected)});

  nodeMeta meta = node->meta;
  if (!gatewayFlag->empty()) meta.Gateway = *gatewayFlag;
  if (!agentImage->empty()) meta.AgentImage = *agentImage;
  if (!ollamaImage->empty()) meta.OllamaImage = *ollamaImage;
  auto path = writeCompose(node->t.dir, composeFrom(ctx, meta, *mode));
  if (!path.ok()) return path.error();
  ctx.out << i18n::Tf("edge.start.wrote", {path->string()});
  if (*mode == "macos") ctx.out << i18n::T("edge.start.macos_hint") << i18n::T("edge.start.macos_hint_cmd");

  if (Error e = pullAndUp(ctx, node->t, i18n::T("edge.start.pull") + "\n", "edge.start.pull_failed",
                          i18n::T("edge.start.up"), "edge.start.up_failed"))
    return e;

  meta.Mode = *mode;
  if (Error e = node->t.ws.saveNodeMeta(node->t.id, meta)) ctx.out << i18n::Tf("edge.start.persist_mode_warn", {e});
  ctx.out << i18n::Tf("edge.start.started", {node->t.id}) << i18n::T("edge.start.hint_status")
          << i18n::T("edge.start.hint_logs") << i18n::T("edge.start.hint_models");
  return {};
}

Error edgeUpdate(Context& ctx, const Words& words) {
  auto node = NodeOptions(ctx, "edge update").parseLocal(words);
  if (!node.ok()) return node.error();
  nodeMeta& meta = node->meta;
  const bool detected = meta.Mode.empty();
  if (detected) {
    meta.Mode = detectMode(ctx.processes, ctx.env);
    ctx.out << i18n::Tf("edge.start.mode", {meta.Mode, modeDescription(meta.Mode, true)});
  }
  auto path = writeCompose(node->t.dir, composeFrom(ctx, meta, meta.Mode));
  if (!path.ok()) return path.error();
  if (detected) {
    if (Error e = node->t.ws.saveNodeMeta(node->t.id, meta)) ctx.out << i18n::Tf("edge.start.persist_mode_warn", {e});
  }
  if (Error e = pullAndUp(ctx, node->t, i18n::Tf("edge.update.pull", {node->t.id}), "edge.update.pull_failed",
                          i18n::T("edge.update.up"), "edge.update.up_failed"))
    return e;
  ctx.out << i18n::T("edge.update.updated") << "\n";
  return {};
}

Error edgeStop(Context& ctx, const Words& words) {
  auto node = NodeOptions(ctx, "edge stop").parseLocal(words);
  if (!node.ok()) return node.error();
  if (!composeFileExists(node->t.dir)) {
    notStarted(ctx, node->t.id);
    return {};
  }
  ctx.out << i18n::Tf("edge.stop.down", {node->t.id});
  ctx.out.flush();
  if (Error e = compose(ctx, node->t, {"down"})) return base::errorf(i18n::T("edge.stop.down_failed"), {e});
  ctx.out << i18n::T("edge.stop.stopped") << "\n";
  return {};
}

Error edgeLogs(Context& ctx, const Words& words) {
  NodeOptions opts(ctx, "edge logs");
  bool* f = opts.fs.Bool("f", false, "Follow log output (same as docker compose logs -f)");
  bool* follow = opts.fs.Bool("follow", false, "Follow log output");
  auto node = opts.parseLocal(words);
  if (!node.ok()) return node.error();
  if (!composeFileExists(node->t.dir)) {
    notStarted(ctx, node->t.id);
    return {};
  }
  std::vector<std::string> args = {"logs"};
  if (*f || *follow) args.push_back("-f");
  ctx.out.flush();
  return compose(ctx, node->t, args);
}

Error edgeStatus(Context& ctx, const Words& words) {
  auto t = NodeOptions(ctx, "edge status").parseTarget(words);
  if (!t.ok()) return t.error();
  auto ec = edgeClient(ctx);
  if (!ec.ok()) return ec.error();

  std::ostream& out = ctx.out;
  out << i18n::Tf("edge.status.node", {t->id});
  auto n = api::GetEdgeNode(ec->client, ctx.call(), t->id);
  if (!n.ok()) {
    out << i18n::Tf("edge.status.lookup_failed", {n.error()});
  } else {
    out << base::goSprintf(" — %s\n", {clean(n->Name)});
    out << base::goSprintf("  %-12s%s%s\n", {i18n::T("edge.field.status"), clean(n->Status),
                                             n->Paused ? i18n::T("edge.status.paused_suffix") : ""});
    if (n->LastSeenAt > 0) {
      const auto seen = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(n->LastSeenAt));
      out << i18n::Tf(
          "edge.status.last_seen_line",
          {i18n::T("edge.field.last_seen"), base::formatRFC3339Local(seen),
           cliout::humanDuration(std::chrono::duration_cast<std::chrono::seconds>(ctx.clock.now() - seen))});
    }
    if (!n->AgentVer.empty())
      out << base::goSprintf("  %-12s%s\n", {i18n::T("edge.field.agent_ver"), clean(n->AgentVer)});
    if (!n->Models.empty())
      out << base::goSprintf("  %-12s%s\n", {i18n::T("edge.field.models"), clean(base::join(n->Models, ", "))});
    if (n->Hardware && !n->Hardware->GPUModel.empty()) {
      const std::int64_t count = n->Hardware->GPUCount < 1 ? 1 : n->Hardware->GPUCount;
      out << i18n::Tf("edge.status.hardware_line",
                      {i18n::T("edge.field.hardware"), clean(n->Hardware->GPUModel), count, n->Hardware->VRAMTotalGB});
    }
    if (n->GPUUtilPct || n->VRAMUsedGB || n->ActiveRequests) {
      std::vector<std::string> live;
      if (n->GPUUtilPct) live.push_back(base::goSprintf("GPU %d%%", {*n->GPUUtilPct}));
      if (n->VRAMUsedGB) live.push_back(base::goSprintf("VRAM %.1fGB", {*n->VRAMUsedGB}));
      if (n->ActiveRequests) live.push_back(base::goSprintf("%d active req", {*n->ActiveRequests}));
      out << base::goSprintf("  %-12s", {i18n::T("edge.field.live")}) << base::join(live, ", ") << "\n";
    }
  }

  if (ensureDocker(ctx.processes, ctx.env)) {
    out << i18n::T("edge.status.docker_unavailable");
    return {};
  }
  if (!composeFileExists(t->dir)) {
    notStarted(ctx, t->id);
    return {};
  }
  out << i18n::T("edge.status.local_containers") << "\n";
  out.flush();
  if (Error e = compose(ctx, *t, {"ps"})) return base::errorf(i18n::T("edge.status.ps_failed"), {e});
  return {};
}

base::Result<ModelArg> resolveModelArg(Context& ctx, const std::string& op, const Words& words) {
  ModelArg r;
  bool found = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!found) {
      if (w == "--node" || w == "-node") {
        r.rest.push_back(w);
        if (i + 1 < words.size()) r.rest.push_back(words[++i]);
        continue;
      }
      if (!w.empty() && w[0] == '-') {
        r.rest.push_back(w);
        continue;
      }
      r.model = w;
      found = true;
      continue;
    }
    r.rest.push_back(w);
  }
  if (found) return r;
  const Error usage = Error::New(i18n::Tf("edge.models.usage_op", {op}));
  if (!ctx.interactive()) return usage;
  auto answer = ctx.prompter.line(i18n::T("edge.models.model_prompt"), "");
  if (!answer.ok()) return answer.error();
  r.model = base::trimSpace(*answer);
  if (r.model.empty() || r.model[0] == '-') return usage;
  return r;
}

namespace {

Error execOllama(Context& ctx, std::int64_t nodeFlag, const std::vector<std::string>& ollamaArgs) {
  auto node = localNode(ctx, nodeFlag);
  if (!node.ok()) return node.error();
  if (node->meta.Mode == "macos")
    return Error::New(i18n::Tf("edge.models.macos_native", {base::join(ollamaArgs, " ")}));
  std::vector<std::string> args = {"exec", "-T", "ollama", "ollama"};
  args.insert(args.end(), ollamaArgs.begin(), ollamaArgs.end());
  ctx.out.flush();
  return compose(ctx, node->t, args);
}

// The --node option of `edge models`; a word that is not an option ends the reading.
base::Result<std::int64_t> modelsNodeFlag(Context& ctx, const std::string& op, const Words& words) {
  NodeOptions opts(ctx, "edge models " + op);
  if (Error e = opts.fs.Parse(words)) return e;
  return opts.node();
}

}  // namespace

Error edgeModels(Context& ctx, const Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << i18n::T("edge.models.usage") << "\n";
    return {};
  }
  std::string op;
  Words rest;
  if (words.empty()) {
    if (!ctx.interactive()) return Error::New(i18n::T("edge.models.usage"));
    auto pick = ctx.prompter.pick(
        i18n::T("edge.models.pick_action"),
        {i18n::T("edge.models.pick_list"), i18n::T("edge.models.pick_pull"), i18n::T("edge.models.pick_rm")}, 0);
    if (!pick.ok()) return pick.error();
    static const char* const ops[] = {"list", "pull", "rm"};
    if (*pick < 0 || *pick > 2) return Error::New(i18n::T("edge.models.usage"));
    op = ops[*pick];
  } else {
    op = words[0];
    rest.assign(words.begin() + 1, words.end());
  }
  if (op == "list") {
    auto node = modelsNodeFlag(ctx, op, rest);
    if (!node.ok()) return node.error();
    return execOllama(ctx, *node, {"list"});
  }
  if (op == "pull" || op == "rm") {
    auto arg = resolveModelArg(ctx, op, rest);
    if (!arg.ok()) return arg.error();
    auto node = modelsNodeFlag(ctx, op, arg->rest);
    if (!node.ok()) return node.error();
    return execOllama(ctx, *node, {op, arg->model});
  }
  return Error::New(i18n::Tf("edge.models.unknown_subcommand", {op}));
}

Error edgeRemove(Context& ctx, const Words& words) {
  NodeOptions opts(ctx, "edge remove");
  base::FlagSet& fs = opts.fs;
  bool* keepBackend = fs.Bool("keep-backend", false,
                              "Skip the DELETE /api/seller/edge/nodes/<id> call (useful when re-pointing the node at a "
                              "different host)");
  bool* yes = fs.Bool("yes", false, "Skip the interactive confirmation");
  bool* y = fs.Bool("y", false, "alias for --yes");
  bool* force = fs.Bool("force", false,
                        "Delete the local workdir even when the containers could not be stopped with docker compose");
  auto t = opts.parseTarget(words);
  if (!t.ok()) return t.error();
  std::ostream& out = ctx.out;

  if (!*yes && !*y) {
    out << i18n::Tf("edge.remove.detail_base", {t->id})
        << i18n::T(*keepBackend ? "edge.remove.detail_keep_backend" : "edge.remove.detail_with_backend") << "\n";
    auto answer = ctx.prompter.yesNo(i18n::Tf("edge.remove.confirm_summary", {t->id}), false);
    if (!answer.ok()) return answer.error();
    if (!*answer) return Error::New(i18n::T("edge.remove.aborted"));
  }

  // Containers first: a folder whose containers may still run is not deleted
  // unless --force, since the running agent holds the registration token and
  // ollama keeps writing into data/.
  const bool hasCompose = composeFileExists(t->dir);
  Error notStopped;
  if (Error e = ensureDocker(ctx.processes, ctx.env)) {
    out << i18n::T("edge.remove.docker_unavailable");
    if (hasCompose) notStopped = e;
  } else if (hasCompose) {
    out << i18n::Tf("edge.remove.down", {t->id});
    out.flush();
    notStopped = compose(ctx, *t, {"down", "-v"});
    if (notStopped && *force) out << i18n::Tf("edge.remove.down_failed", {notStopped});
  }
  if (notStopped && !*force) {
    out << i18n::T("edge.remove.stop_by_hand") << "\n";
    out << "  cd " << shellQuote(t->dir.string()) << "\n";
    out << "  docker compose -p " << composeProject(t->id) << " -f docker-compose.yml down -v\n";
    return base::errorf(i18n::T("edge.remove.containers_not_stopped"), {t->id, notStopped});
  }

  if (!*keepBackend) {
    auto ec = edgeClient(ctx);
    if (!ec.ok()) return ec.error();
    if (Error e = api::DeleteEdgeNode(ec->client, ctx.call(), t->id))
      return base::errorf(i18n::T("edge.remove.delete_row_failed"), {e});
    out << i18n::Tf("edge.remove.row_deleted", {t->id});
  }

  const std::string dir = t->dir.string();
  if (*keepBackend) {
    bool failed = false;
    for (const fs::path& p : {t->dir / "docker-compose.yml", t->dir / "data"}) {
      std::error_code ec;
      fs::remove_all(p, ec);
      if (ec) {
        failed = true;
        out << i18n::Tf("edge.remove.workdir_kept_partial", {dir, p.string(), ec.message(), shellQuote(p.string())});
      }
    }
    if (!failed) out << i18n::Tf("edge.remove.workdir_kept", {dir});
  } else {
    std::error_code ec;
    fs::remove_all(t->dir, ec);
    if (ec) {
      out << i18n::Tf("edge.remove.workdir_failed", {dir, ec.message(), shellQuote(dir)});
    } else {
      out << i18n::Tf("edge.remove.workdir_removed", {dir});
    }
  }
  if (Error e = t->ws.clearActiveNodeID(t->id)) out << i18n::Tf("edge.remove.clear_active_failed", {e});
  out << i18n::T("edge.remove.done") << "\n";
  return {};
}

}  // namespace tollvane::cmd::edge
