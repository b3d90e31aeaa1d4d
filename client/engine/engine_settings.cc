#include "engine/engine_settings.h"

#include <glib.h>

#include "fenlo/settings.h"

namespace fenlo {

namespace {
// "$HOME/.conf/quorl.conf"; its directory is created when missing.
std::optional<std::string> home_config_file() {
  const char* home = g_getenv("HOME");
  if (!home) return std::nullopt;
  const std::string dir = std::string(home) + "/.conf";
  g_mkdir_with_parents(dir.c_str(), 0755);
  return dir + "/quorl.conf";
}
}  // namespace

EngineSettings EngineSettings::fromBuild() {
  return {settings::kEngineDir,   settings::kEngineProgram, settings::kKdesudo, settings::kPkexec,
          settings::kControlHost, settings::kControlPort,   &home_config_file};
}

}  // namespace fenlo
