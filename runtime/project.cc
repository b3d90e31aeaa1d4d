// SPDX-License-Identifier: MIT
#include <memory>
#include <string>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/runtime.h"

namespace {

// The project's C++ part, made in init and destroyed in finalize.
struct ProjectPart {
  fenlo::GCharPtr client_library;
  fenlo::GCharPtr assets_dir;
  fenlo::CPtr<gchar*, g_strfreev> entry_arguments;  // never null
};

}  // namespace

// GObject allocates this struct as plain memory and runs no C++ constructor or destructor, so init
// and finalize do that for part. parent_instance must stay first, because GObject treats a pointer
// to the instance as a pointer to its parent.
struct _FenloProject {
  GObject parent_instance;
  ProjectPart part;
};

G_DEFINE_TYPE(FenloProject, fenlo_project, G_TYPE_OBJECT)

static void fenlo_project_finalize(GObject* object) {
  // Must come before the parent's finalize, which ends the object's own cleanup.
  std::destroy_at(&FENLO_PROJECT(object)->part);
  G_OBJECT_CLASS(fenlo_project_parent_class)->finalize(object);
}

static void fenlo_project_class_init(FenloProjectClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fenlo_project_finalize;
}

static void fenlo_project_init(FenloProject* self) {
  std::construct_at(&self->part);
  // A single null pointer is an empty NULL-terminated list, so the getter has an array to return
  // before any arguments are set.
  self->part.entry_arguments.reset(g_new0(gchar*, 1));
}

namespace fenlo::rt {
std::string executable_dir() {
  g_autofree gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  // Paths built on this fallback depend on the working directory, such as "./assets".
  if (!exe) return ".";
  g_autofree gchar* dir = g_path_get_dirname(exe);
  return dir;
}
}  // namespace fenlo::rt

FenloProject* fenlo_project_new_with_paths(const gchar* client_library, const gchar* assets_dir) {
  auto* self = FENLO_PROJECT(g_object_new(fenlo_project_get_type(), nullptr));
  // Both paths are copied, so fenlo_project_new() can free its own strings on return. A null path
  // stays null.
  self->part.client_library.reset(g_strdup(client_library));
  self->part.assets_dir.reset(g_strdup(assets_dir));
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
  // The copy is made before reset() frees the old array, so passing the project's own array back
  // works. Pointers got earlier from the getter are invalid afterwards.
  self->part.entry_arguments.reset(arguments ? g_strdupv(arguments) : g_new0(gchar*, 1));
}

const gchar* fenlo_project_get_client_library_path(FenloProject* self) {
  return self->part.client_library.get();
}

const gchar* fenlo_project_get_assets_path(FenloProject* self) {
  return self->part.assets_dir.get();
}

gchar** fenlo_project_get_entry_arguments(FenloProject* self) {
  return self->part.entry_arguments.get();
}
