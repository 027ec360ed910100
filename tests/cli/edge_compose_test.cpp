// The edge compose file read back with a real YAML parser for every hardware
// mode, the value quoting, the mode rules, detection with fake probes on
// PATH, and the exact docker command lines.
#include "cli/cmd/edge/compose.h"

#include <gtest/gtest.h>
#include <libfyaml.h>
#include <sys/stat.h>

#include <fstream>

#include "base/deployment.h"
#include "base/fs.h"
#include "tests/cli/fake_bin.h"
#include "tests/cli/fake_context.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd::edge {
namespace {

using testing_env::FakeBin;
using testing_env::RecordingProcesses;
using testsupport::TempDir;

// The YAML document of a rendered file, asked by path ("/services/agent/image").
class Yaml {
 public:
  // libfyaml reads the text in place, so the document keeps its own copy.
  explicit Yaml(std::string text)
      : text_(std::move(text)), doc_(fy_document_build_from_string(nullptr, text_.data(), text_.size())) {}
  // The destructor body runs before the members are destroyed, so the document is freed while the
  // text it points into still exists.
  ~Yaml() { fy_document_destroy(doc_); }
  // A text that libfyaml cannot parse leaves a null document, and this is the only place that
  // shows it. The container and macos tests assert it before they ask for paths, so a broken file
  // stops there instead of giving a row of missing values.
  bool ok() const { return doc_ != nullptr; }
  bool has(const std::string& path) const { return node(path) != nullptr; }
  // Gives a marker holding the path when the node is absent or is a mapping or sequence. A failed
  // comparison then prints which path was missing, and the test runs on to its next check.
  std::string scalar(const std::string& path) const {
    fy_node* n = node(path);
    if (!n || !fy_node_is_scalar(n)) return "<missing " + path + ">";
    std::size_t len = 0;
    const char* s = fy_node_get_scalar(n, &len);
    // The length is needed because libfyaml hands out a pointer into its text, with no terminating
    // zero after the scalar.
    return std::string(s, len);
  }
  // Returns the key names in the order of the document, so comparing the result with a list checks
  // the order and the absence of further keys too. A path that is absent or no mapping gives an
  // empty list.
  std::vector<std::string> keys(const std::string& path) const {
    std::vector<std::string> out;
    fy_node* n = node(path);
    if (!n || !fy_node_is_mapping(n)) return out;
    // The iterator starts as null for the first pair and is moved on by each call, until the call
    // returns null and ends the loop.
    void* iter = nullptr;
    while (fy_node_pair* p = fy_node_mapping_iterate(n, &iter)) {
      std::size_t len = 0;
      const char* k = fy_node_get_scalar(fy_node_pair_key(p), &len);
      out.emplace_back(k, len);
    }
    return out;
  }

 private:
  fy_node* node(const std::string& path) const {
    // A number in the path picks an item of a sequence, as "volumes/0" does for the first volume.
    // DONT_FOLLOW leaves aliases unresolved.
    return fy_node_by_path(fy_document_root(doc_), path.c_str(), path.size(), FYNWF_DONT_FOLLOW);
  }
  // Must stay declared before doc_: members are initialised in this order, and the initialiser of
  // doc_ reads the text.
  std::string text_;
  fy_document* doc_;
};

// The name and the token hold the characters that need care on the way to the container: a double
// quote and a backslash for YAML, and a dollar sign for compose. Image names and memory are left
// at their defaults, and the tests that need them set them on their own copy.
composeData sample(const std::string& mode) {
  return composeData{.NodeID = 12,
                     .NodeName = R"(my "box" \ $HOME)",
                     .Mode = mode,
                     .Gateway = "wss://api.tollvane.ai",
                     .RegistrationToken = "reg-$ecret",
                     .Workloads = {"chat", "coding"}};
}

TEST(EdgeCompose, ContainersVariantsParseAndHoldTheirKeys) {
  for (std::string mode : {"nvidia", "rocm", "cpu"}) {
    auto text = renderCompose(sample(mode));
    ASSERT_TRUE(text.ok()) << mode;
    Yaml y(*text);
    ASSERT_TRUE(y.ok()) << *text;
    EXPECT_EQ(y.keys("/services"), (std::vector<std::string>{"ollama", "agent"})) << mode;
    // Only rocm has an image tag of its own; nvidia and cpu share "latest" and differ in the
    // device reservation checked below.
    EXPECT_EQ(y.scalar("/services/ollama/image"), mode == "rocm" ? "ollama/ollama:rocm" : "ollama/ollama:latest");
    EXPECT_EQ(y.scalar("/services/ollama/container_name"), "tollvane-edge-12-ollama");
    EXPECT_EQ(y.scalar("/services/ollama/restart"), "unless-stopped");
    EXPECT_EQ(y.scalar("/services/ollama/volumes/0"), "./data/ollama:/root/.ollama");
    EXPECT_EQ(y.scalar("/services/ollama/healthcheck/test/2"), "list");
    EXPECT_EQ(y.scalar("/services/ollama/healthcheck/retries"), "5");
    // Comparing has() with the mode checks both directions: the key must be there for its own mode
    // and must be absent for the two others.
    EXPECT_EQ(y.has("/services/ollama/deploy/resources/reservations/devices/0/driver"), mode == "nvidia") << mode;
    EXPECT_EQ(y.has("/services/ollama/devices"), mode == "rocm") << mode;
    EXPECT_EQ(y.has("/services/ollama/group_add"), mode == "rocm") << mode;
    if (mode == "nvidia") {
      EXPECT_EQ(y.scalar("/services/ollama/deploy/resources/reservations/devices/0/count"), "all");
      EXPECT_EQ(y.scalar("/services/ollama/deploy/resources/reservations/devices/0/capabilities/0"), "gpu");
    }
    if (mode == "rocm") {
      EXPECT_EQ(y.scalar("/services/ollama/devices/1"), "/dev/dri");
      EXPECT_EQ(y.scalar("/services/ollama/group_add/0"), "video");
    }
    EXPECT_EQ(y.scalar("/services/agent/image"), std::string(deployment::kEdgeAgentImage));
    EXPECT_EQ(y.scalar("/services/agent/container_name"), "tollvane-edge-12-agent");
    EXPECT_EQ(y.scalar("/services/agent/depends_on/ollama/condition"), "service_healthy");
    // The exact list also proves that the GPU model, platform and memory variables, which the
    // macos variant writes, do not appear here.
    EXPECT_EQ(
        y.keys("/services/agent/environment"),
        (std::vector<std::string>{"TOLLVANE_GATEWAY", "TOLLVANE_NODE_ID", "TOLLVANE_REGISTRATION_TOKEN", "OLLAMA_URL",
                                  "TOLLVANE_IDENTITY_PATH", "TOLLVANE_NODE_NAME", "TOLLVANE_WORKLOADS"}));
    EXPECT_EQ(y.scalar("/services/agent/environment/OLLAMA_URL"), "http://ollama:11434");
    EXPECT_EQ(y.scalar("/services/agent/environment/TOLLVANE_NODE_ID"), "12");
    // Looks at the raw text because scalar() returns 12 whether or not the file has quotes around
    // it.
    EXPECT_NE(text->find("TOLLVANE_NODE_ID: \"12\""), std::string::npos) << "the id is quoted";
    EXPECT_EQ(y.scalar("/services/agent/environment/TOLLVANE_WORKLOADS"), "chat,coding");
    EXPECT_EQ(y.scalar("/services/agent/volumes/0"), "./data/agent:/var/lib/tollvane-edge");
  }
}

TEST(EdgeCompose, HostNativeVariantCarriesOnlyTheAgent) {
  composeData d = sample("macos");
  d.OllamaImage = "pinned/ollama:1";  // no ollama service to use it
  d.MemoryGB = 16;
  // The rendered string is moved or copied into the Yaml object, so nothing refers to the
  // temporary result once this line is done.
  Yaml y(*renderCompose(d));
  ASSERT_TRUE(y.ok());
  EXPECT_EQ(y.keys("/services"), (std::vector<std::string>{"agent"}));
  // With no ollama service in the file there is nothing for the agent to depend on; a leftover
  // depends_on would name an undefined service and compose would refuse the file.
  EXPECT_FALSE(y.has("/services/agent/depends_on"));
  EXPECT_EQ(y.scalar("/services/agent/extra_hosts/0"), "host.docker.internal:host-gateway");
  EXPECT_EQ(
      y.keys("/services/agent/environment"),
      (std::vector<std::string>{"TOLLVANE_GATEWAY", "TOLLVANE_NODE_ID", "TOLLVANE_REGISTRATION_TOKEN", "OLLAMA_URL",
                                "TOLLVANE_IDENTITY_PATH", "TOLLVANE_NODE_NAME", "TOLLVANE_GPU_MODEL",
                                "TOLLVANE_PLATFORM", "TOLLVANE_VRAM_GB", "TOLLVANE_WORKLOADS"}));
  EXPECT_EQ(y.scalar("/services/agent/environment/OLLAMA_URL"), "http://host.docker.internal:11434");
  EXPECT_EQ(y.scalar("/services/agent/environment/TOLLVANE_VRAM_GB"), "16");

  // Zero memory and an empty workload list mean "not known", so their variables are left out
  // instead of being written as "0" or "".
  d.MemoryGB = 0;
  d.Workloads.clear();
  Yaml bare(*renderCompose(d));
  EXPECT_FALSE(bare.has("/services/agent/environment/TOLLVANE_VRAM_GB"));
  EXPECT_FALSE(bare.has("/services/agent/environment/TOLLVANE_WORKLOADS"));
}

TEST(EdgeCompose, ValuesAreQuotedAndDollarsDoubled) {
  // The quote and the backslash each get a backslash in front for YAML, and the dollar is doubled
  // for compose, so $HOME is not replaced by a variable of the user's shell.
  EXPECT_EQ(yamlStr(R"(my "box" \ $HOME)"), R"("my \"box\" \\ $$HOME")");
  // Tab and newline become short escapes, byte 1 becomes \x01, and the two UTF-8 bytes of é pass
  // through unchanged.
  EXPECT_EQ(yamlStr("a\tb\nc\x01 é"), "\"a\\tb\\nc\\x01 é\"");
  EXPECT_EQ(joinComma({"chat", "coding"}), "chat,coding");
  auto text = renderCompose(sample("cpu"));
  // The YAML value keeps the doubled dollar: compose turns "$$" back into "$".
  Yaml y(*text);
  EXPECT_EQ(y.scalar("/services/agent/environment/TOLLVANE_NODE_NAME"), R"(my "box" \ $$HOME)");
  EXPECT_EQ(y.scalar("/services/agent/environment/TOLLVANE_REGISTRATION_TOKEN"), "reg-$$ecret");
  composeData pinned = sample("nvidia");
  // An image name that is set replaces the default of the mode, and both services are pinned
  // independently.
  pinned.AgentImage = "my/agent:2";
  pinned.OllamaImage = "my/ollama:3";
  Yaml p(*renderCompose(pinned));
  EXPECT_EQ(p.scalar("/services/agent/image"), "my/agent:2");
  EXPECT_EQ(p.scalar("/services/ollama/image"), "my/ollama:3");
}

TEST(EdgeCompose, WriteMakesDataAndAnOwnerOnlyFile) {
  TempDir dir;
  // Nothing creates this folder beforehand, so writeCompose has to make it together with the data
  // folder inside.
  const fs::path node = dir / "12";
  auto path = writeCompose(node, sample("cpu"));
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(*path, node / "docker-compose.yml");
  struct stat st {};
  ::stat(path->c_str(), &st);
  // The mask drops the file type bits that st_mode also carries. The file contains the
  // registration token, so group and others must get no access at all.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat((node / "data").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(composeFileExists(node));
  // The folder itself is missing here, which has to count as "no file" and not as a failure.
  EXPECT_FALSE(composeFileExists(dir / "13"));
}

TEST(EdgeModes, ParsingAndDescriptions) {
  for (std::string m : {"auto", "nvidia", "rocm", "macos", "cpu"}) EXPECT_EQ(*parseMode(m), m);
  // No value means the same as "auto", while the comparison is otherwise exact: upper case and a
  // leading space are refused below.
  EXPECT_EQ(*parseMode(""), "auto");
  for (std::string bad : {"NVIDIA", "gpu", " cpu"}) {
    auto r = parseMode(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message(), "--mode must be one of: auto, nvidia, rocm, macos, cpu");
  }
  // The second argument tells whether the mode was detected. False gives the same "operator-set"
  // note whatever the machine has.
  EXPECT_EQ(modeDescription("cpu", false), " (operator-set)");
  EXPECT_EQ(modeDescription("nvidia", true), " (detected: nvidia-smi reports a GPU)");
  EXPECT_EQ(modeDescription("rocm", true), " (detected: rocminfo on PATH)");
  EXPECT_EQ(modeDescription("macos", true), "");
  // 17179869184 bytes are exactly 16 times 2^30. One byte more already rounds up to 17, and zero
  // stays zero.
  EXPECT_EQ(bytesToGiBCeil(17179869184), 16);
  EXPECT_EQ(bytesToGiBCeil(17179869185), 17);
  EXPECT_EQ(bytesToGiBCeil(0), 0);
  RecordingProcesses procs;
  EXPECT_EQ(memoryGBForMode(procs, "cpu"), 0);
  EXPECT_TRUE(procs.calls.empty()) << "only macos asks the system";
}

// Every way the question can go wrong ends in 0, the value for which the compose file leaves the
// memory variable out. A number printed by a command that exits with 1 is not used, "16G" is not
// read as 16, and spaces around the digits are ignored.
TEST(EdgeModes, MacosMemoryFromSysctl) {
  struct Case {
    base::Result<platform::Captured> answer;
    std::int64_t want;
  };
  // Builds the result of a process that did start and exit. The last case uses an Error instead,
  // for a program that could not be started.
  const auto answered = [](int code, const std::string& out) {
    platform::Captured c;
    c.status.code = code;
    c.out = out;
    return base::Result<platform::Captured>(c);
  };
  const Case cases[] = {
      {answered(0, "17179869185\n"), 17},
      {answered(0, "  34359738368 \n"), 32},
      {answered(1, "17179869184\n"), 0},
      {answered(0, "16G\n"), 0},
      {answered(0, ""), 0},
      {base::Error::New("executable file not found in $PATH"), 0},
  };
  for (const Case& c : cases) {
    RecordingProcesses procs;
    procs.onRun = [&](const platform::SpawnOptions&) { return c.answer; };
    EXPECT_EQ(memoryGBForMode(procs, "macos"), c.want);
    // An assertion and not an expectation, because the next line indexes the first call and needs
    // it to exist.
    ASSERT_EQ(procs.lines(), std::vector<std::string>{"sysctl -n hw.memsize"});
    // The child gets an empty standard input, so it cannot take input meant for the command.
    EXPECT_EQ(procs.calls[0].opt.in, platform::Stdio::Null);
  }
}

TEST(EdgeModes, DetectionWithFakeProbes) {
  using namespace std::chrono_literals;
  // In the hanging case exec puts sleep in the shell's place, so the probe is one single process
  // and ending it ends the wait. A probe that exits with 0 but prints nothing does not count as a
  // GPU, which lets the rocm check have its turn.
  struct Case {
    const char* name;
    std::string nvidia;  // script body; empty: not installed
    bool rocminfo;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"answers", "echo 'GPU 0: Fake'", false, "nvidia"},
           {"prints nothing", "exit 0", true, "rocm"},
           {"fails", "echo oops; exit 9", false, "cpu"},
           {"hangs past the deadline", "exec sleep 30", false, "cpu"},
           {"none at all", "", false, "cpu"},
           {"rocminfo is never run", "", true, "rocm"},
       }) {
    FakeBin bin;
    // The guard makes the script exit with 3 unless its first argument is -L, so a probe with
    // other arguments would not be answered.
    if (!c.nvidia.empty()) bin.add("nvidia-smi", "[ \"$1\" = -L ] || exit 3\n" + c.nvidia);
    // Running this script leaves a marker file. The test expects rocm without the marker, which
    // means that finding rocminfo on PATH is enough.
    if (c.rocminfo) bin.add("rocminfo", "touch '" + (bin / "rocminfo-ran").string() + "'");
    RecordingProcesses procs;
    testing_env::FakeEnvironment env;
    env.vars["PATH"] = bin.path();
    // Far above the moment the answering script takes, which a loaded
    // machine can stretch; the hanging one is cut at it.
    EXPECT_EQ(detectMode(procs, env, 3s), c.want) << c.name;
    // An installed nvidia-smi is asked exactly once, and a missing one is noticed without starting
    // a process.
    EXPECT_EQ(procs.lines(), c.nvidia.empty() ? std::vector<std::string>{} : std::vector<std::string>{"nvidia-smi -L"})
        << c.name;
    EXPECT_FALSE(fs::exists(bin / "rocminfo-ran")) << c.name;
  }
}

TEST(EdgeDocker, ChecksAndComposeCommandLines) {
  {
    FakeBin bin;
    testing_env::FakeEnvironment onlyBin;
    // The search path is just this folder, to which no script was added, so docker cannot be
    // found.
    onlyBin.vars["PATH"] = (bin / "").string();
    RecordingProcesses procs;
    auto err = ensureDocker(procs, onlyBin);
    EXPECT_TRUE(procs.calls.empty()) << "nothing runs without docker";
    ASSERT_TRUE(err);
    // rfind with position 0 only matches at the start, so this is a prefix check; the rest of the
    // message is left open.
    EXPECT_EQ(err.message().rfind("docker not found on PATH.", 0), 0u) << err.message();
  }
  FakeBin bin;
  // This docker exists but lacks the compose plugin: the version question fails with a text on
  // stderr, and anything else succeeds.
  bin.add("docker", "[ \"$1 $2\" = 'compose version' ] && { echo 'unknown command: compose' >&2; exit 1; }\nexit 0");
  testing_env::FakeEnvironment env;
  env.vars["PATH"] = bin.path();
  // A variable docker itself reads. The loop below checks that it reaches each command along with
  // the rest of the environment.
  env.vars["DOCKER_HOST"] = "unix:///run/user/docker.sock";
  RecordingProcesses procs;
  auto err = ensureDocker(procs, env);
  ASSERT_TRUE(err);
  // The message carries the exit status and docker's own words, without the newline that echo put
  // at their end.
  EXPECT_EQ(err.message(),
            "docker compose v2 not available (exit status 1). Install the compose plugin — "
            "https://docs.docker.com/compose/install/.\nunknown command: compose");

  TempDir node;
  const fs::path log = bin / "argv.log";
  // Replaces the first script. In "compose -p <project> ..." the project is the third word, so a
  // project called "fail" makes docker exit with 4.
  bin.add("docker", "echo \"$(pwd)|$*\" >> '" + log.string() + "'\n[ \"$3\" = fail ] && exit 4\nexit 0");
  EXPECT_FALSE(ensureDocker(procs, env));
  EXPECT_FALSE(runComposeCmd(procs, env, node.path(), composeProject(12), {"up", "-d", "--remove-orphans"}));
  EXPECT_EQ(runComposeCmd(procs, env, node.path(), "fail", {"ps"}).message(), "exit status 4");
  for (const auto& call : procs.calls) {
    ASSERT_TRUE(call.opt.env);
    // The command's environment and nothing of this process's.
    EXPECT_EQ(*call.opt.env, env.all());
    EXPECT_EQ(platform::getEnv(*call.opt.env, "PATH"), bin.path()) << "docker starts from where it was found";
  }
  // The four calls are the failed version check, the successful one and the two compose commands.
  // The assertion also protects the indexing below.
  ASSERT_EQ(procs.calls.size(), 4u);
  EXPECT_FALSE(procs.calls[1].spawned) << "the plugin check captures its answer";
  EXPECT_TRUE(procs.calls[2].spawned && procs.calls[3].spawned) << "compose runs on the user's console";
  EXPECT_EQ(procs.calls[3].opt.cwd, node.path());
  EXPECT_EQ(procs.calls[3].opt.out, platform::Stdio::Inherit);
  // The first version check is not in the log because the script of that moment wrote none. The
  // folder is made canonical because pwd can print it with symbolic links resolved.
  const std::string want = "|compose version\n" + fs::canonical(node.path()).string() +
                           "|compose -p tollvane-edge-12 -f docker-compose.yml up -d --remove-orphans\n" +
                           fs::canonical(node.path()).string() + "|compose -p fail -f docker-compose.yml ps\n";
  std::string got = *base::readFile(log);
  got = got.substr(got.find('|'));  // the version check runs wherever the test runs
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tollvane::cmd::edge
