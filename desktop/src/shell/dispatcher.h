// The one entry through which the front end reaches the app's commands: the
// command is matched by its exact name, its JSON arguments are read into the
// body's parameters, and the body runs inline on the UI thread or as a task
// of the shared runtime. Each known call is answered exactly once (except by
// the two commands that end the process).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/shell/states.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/args.h"
#include "desktop/src/shell_core/channel.h"
#include "desktop/src/shell_core/command_error.h"
#include "desktop/src/shell_core/command_table.h"
#include "desktop/src/shell_core/runtime.h"

namespace tollvane::desktop {

struct Call {
  std::string command;
  ojson args = ojson::object();
  std::string window;                   // label of the calling window
  std::function<void(Answer)> respond;  // called once, from any thread
  Channel::Sink channelSink;            // delivers channel messages to the page
};

namespace targets {
struct TargetHost;
}
namespace launch {
struct LaunchHost;
}

struct Services {
  AppHandle* app = nullptr;
  ManagedStates* states = nullptr;
  Runtime* runtime = nullptr;
  // The machine the client-target commands look at; the running system
  // when unset.
  const targets::TargetHost* targets = nullptr;
  // The machine terminal launches look at and start processes on; the
  // running system when unset.
  const launch::LaunchHost* launch = nullptr;
};

// What a body gets: the arguments as read (by parameter name), the services
// and the channels named in its arguments.
struct Invocation {
  const ojson& args;
  Services& services;
  std::map<std::string, std::shared_ptr<Channel>> channels;
};

// The answer, or nothing for a body that ends the process instead.
using CommandBody = std::function<std::optional<Answer>(Invocation&)>;

struct CommandSpec {
  std::string name;
  Runs runs;
  std::vector<Param> params;  // the JSON arguments, in reading order
  CommandBody body;
};

class Dispatcher {
 public:
  explicit Dispatcher(Services services);

  // False when the name is none of the app's commands; the call is then left
  // unanswered for the caller's not-found refusal.
  bool invoke_handler(Call call);

  const std::vector<CommandSpec>& commands() const { return commands_; }
  const CommandSpec* find(const std::string& name) const;

 private:
  void run(const CommandSpec& spec, Call& call);
  Services services_;
  std::vector<CommandSpec> commands_;
};

// The bodies the app has, by command name. Each names a row of the command
// table; platform values (the app handle, the managed states) reach a body
// through its invocation's services, never through the JSON.
const std::map<std::string_view, CommandBody>& commandBodies();

// The reader of an argument form.
Type argumentType(ArgForm form);

// The command table's rows, then the component commands' rows, with their
// argument readers and bodies; a command whose body is not part of this app
// yet fails with "unavailable".
std::vector<CommandSpec> commandTable();

}  // namespace tollvane::desktop
