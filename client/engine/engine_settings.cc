// SPDX-License-Identifier: MIT
#include "engine/engine_settings.h"

#include "core/profile_file.h"
#include "fenlo/settings.h"

namespace fenlo {

namespace {
// Gathers the build's constants into one settings value, leaving the profile path as a function
// that is looked up on each call and yields nothing on ProfileLocationError.
std::optional<std::string> config_file() {
  try {
    return getConfigFile();
  } catch (const ProfileLocationError&) {
    return std::nullopt;
  }
}
}  // namespace

EngineSettings EngineSettings::fromBuild() {
  return {settings::kEngineDir,   settings::kEngineProgram, settings::kKdesudo, settings::kPkexec,
          settings::kControlHost, settings::kControlPort,   &config_file};
}

}  // namespace fenlo
