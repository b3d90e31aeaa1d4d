// SPDX-License-Identifier: MIT
#include <string>

#include "fenlo/runtime/runtime.h"

struct _FenloProject {
  GObject parent_instance;
  gchar* client_library;
  gchar* assets_dir;
  gchar** entry_arguments;
};

G_DEFINE_TYPE(FenloProject, fenlo_project, G_TYPE_OBJECT)

static void fenlo_project_finalize(GObject* object) {
  auto* self = FENLO_PROJECT(object);
  g_free(self->client_library);
  g_free(self->assets_dir);
  g_strfreev(self->entry_arguments);
  G_OBJECT_CLASS(fenlo_project_parent_class)->finalize(object);
}

static void fenlo_project_class_init(FenloProjectClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fenlo_project_finalize;
}

static void fenlo_project_init(FenloProject* self) {
  self->entry_arguments = g_new0(gchar*, 1);
}

namespace fenlo::rt {
std::string executable_dir() {
  g_autofree gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return ".";
  g_autofree gchar* dir = g_path_get_dirname(exe);
  return dir;
}
}  // namespace fenlo::rt

FenloProject* fenlo_project_new_with_paths(const gchar* client_library, const gchar* assets_dir) {
  auto* self = FENLO_PROJECT(g_object_new(fenlo_project_get_type(), nullptr));
  self->client_library = g_strdup(client_library);
  self->assets_dir = g_strdup(assets_dir);
  return self;
}

FenloProject* fenlo_project_new(void) {
  const std::string dir = fenlo::rt::executable_dir();
  g_autofree gchar* lib = g_build_filename(dir.c_str(), "lib", "libfenlopc-client.so", nullptr);
  g_autofree gchar* assets = g_build_filename(dir.c_str(), "assets", nullptr);
  return fenlo_project_new_with_paths(lib, assets);
}

void fenlo_project_set_entry_arguments(FenloProject* self, gchar** arguments) {
  g_return_if_fail(FENLO_IS_PROJECT(self));
  g_strfreev(self->entry_arguments);
  self->entry_arguments = arguments ? g_strdupv(arguments) : g_new0(gchar*, 1);
}

const gchar* fenlo_project_get_client_library_path(FenloProject* self) {
  return self->client_library;
}

const gchar* fenlo_project_get_assets_path(FenloProject* self) {
  return self->assets_dir;
}

gchar** fenlo_project_get_entry_arguments(FenloProject* self) {
  return self->entry_arguments;
}
