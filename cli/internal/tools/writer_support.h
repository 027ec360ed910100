// Helpers shared by the configuration writers of the OpenAI-style tools:
// reading the chosen model from a row's model variable, matching it against
// the launch models, the JSON and TOML text those tools' files need, and a
// guard that removes a prepared home when a preparation fails half-way.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

// Whether one of the model's endpoint types equals `type` without regard to
// (ASCII) case.
bool hasEndpointType(const Model& model, std::string_view type);

// The trimmed display name, or the id when the name is blank.
std::string displayNameOrID(const Model& model);

// The trimmed value of the model variable `name` in this process's
// environment; "%s is required" when it is empty.
base::Result<std::string> requiredModelEnv(const std::string& name, const LaunchEnv& launchEnv);

// The first launch model whose trimmed id equals `chosen` exactly, or
// "%s=%q is absent from the launch catalog" (variable name, chosen model).
base::Result<const Model*> findLaunchModel(const std::vector<Model>& models, const std::string& envName,
                                           const std::string& chosen);

// Runs an encoder; a failure becomes "<context>: <reason>", for example
// "encode Crush config: …".
base::Result<std::string> encodeText(const std::string& context, const std::function<std::string()>& encode);

// A JSON value with every object's keys in ascending byte order, ready for
// base::goMarshal (the shape a Go map gives).
base::ojson sortedJSON(const nlohmann::json& value);

// A TOML key: bare when made only of A-Z a-z 0-9 "_" "-" (and not empty),
// else quoted as tomlBasicQuote does.
std::string tomlKey(std::string_view key);

// The home of a tool that keeps a persistent home in the configuration
// directory for launches without launch models, and gets a prepared home with
// generated files otherwise: resolves and creates the home (0700, with its
// parents; "create <persistentName>: %w"), runs `write` on a prepared one
// (removing it again when that fails) and gives { homeEnv: home } plus, for
// a prepared home, its marker.
base::Result<EnvMap> preparePersistentOrPreparedHome(
    std::string_view shortName, const std::string& persistentName, const std::string& homeEnv, bool withModels,
    const LaunchEnv& launchEnv, const std::function<base::Error(const std::filesystem::path&)>& write);

// What a writer with a per-launch home does in it: writes the tool's files
// and gives the tool's variables.
using PreparedHomeFill = std::function<base::Result<EnvMap>(const std::filesystem::path& home)>;

// Makes a prepared home for `shortName` (see newPreparedHome), runs `fill` in
// it and adds the home marker to the variables it gives. When `fill` fails
// (or throws), the home is removed again before the error is given.
base::Result<EnvMap> withPreparedHome(std::string_view shortName, const LaunchEnv& launchEnv,
                                      const PreparedHomeFill& fill);

}  // namespace tollvane::tools
