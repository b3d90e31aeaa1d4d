// SPDX-License-Identifier: MIT
// The GObject face of the runtime, used by the launcher and the plugins:
// project, view, plugin registry and registrars.
#pragma once

#include <gtk/gtk.h>

#include "fenlo/runtime/channel.h"

G_BEGIN_DECLS

// Where the client library and its assets are, and the client's entry arguments.
G_DECLARE_FINAL_TYPE(FenloProject, fenlo_project, FENLO, PROJECT, GObject)

// A project with the default locations: lib/libfenlopc-client.so and assets/,
// both beside the running executable.
FenloProject* fenlo_project_new(void);
FenloProject* fenlo_project_new_with_paths(const gchar* client_library, const gchar* assets_dir);
// Copies `arguments` (NULL-terminated; NULL means none).
void fenlo_project_set_entry_arguments(FenloProject* project, gchar** arguments);
const gchar* fenlo_project_get_client_library_path(FenloProject* project);
const gchar* fenlo_project_get_assets_path(FenloProject* project);
// NULL-terminated, never NULL; owned by the project.
gchar** fenlo_project_get_entry_arguments(FenloProject* project);

G_DECLARE_FINAL_TYPE(FenloPluginRegistrar, fenlo_plugin_registrar, FENLO, PLUGIN_REGISTRAR, GObject)
G_DECLARE_FINAL_TYPE(FenloPluginRegistry, fenlo_plugin_registry, FENLO, PLUGIN_REGISTRY, GObject)

// The view that hosts the client. It loads the client library when created and
// starts the client from the main loop. A library that cannot be loaded is
// reported on stderr and ends the process with status 3.
G_DECLARE_FINAL_TYPE(FenloView, fenlo_view, FENLO, VIEW, GtkBox)

FenloView* fenlo_view_new(FenloProject* project);
// Owned by the view.
FenloPluginRegistry* fenlo_view_get_registry(FenloView* view);
// The program is asked to end (a signal): the client runs its quit path, which
// may end the process. FALSE when the client has said no way to quit (it has
// not started yet, or has gone).
gboolean fenlo_view_request_quit(FenloView* view);
// The display is gone and the process ends once this returns: the client does
// its urgent, bounded work (such as telling the engine to stop).
void fenlo_view_stop_now(FenloView* view);

// The registrar of the plugin `name`, which serves the channel named `channel`
// (the plugin reaches that channel's plugin end and no other). Transfer full:
// release it when the plugin has registered.
FenloPluginRegistrar* fenlo_plugin_registry_get_registrar_for_plugin(FenloPluginRegistry* registry,
                                                                     const gchar* name,
                                                                     const gchar* channel);
// Plugin names in the order their registrars were handed out.
const GPtrArray* fenlo_plugin_registry_get_plugin_names(FenloPluginRegistry* registry);

GtkWidget* fenlo_plugin_registrar_get_view(FenloPluginRegistrar* registrar);
const gchar* fenlo_plugin_registrar_get_assets_path(FenloPluginRegistrar* registrar);

G_END_DECLS

namespace fenlo::rt {
// The plugin end of the registrar's channel; it lives as long as the view.
ChannelEnd& registrar_channel(FenloPluginRegistrar* registrar);
// The directory holding the running executable.
std::string executable_dir();
// The image in the file at `path` (transfer full), or NULL and `error` set, as
// gdk_pixbuf_new_from_file; the bundle's icons (assets/ beside the executable)
// come from pixels decoded at build time, and any other name ending in ".png"
// is read by the PNG loader without guessing its type first.
GdkPixbuf* load_image(const std::string& path, GError** error);
// The pixels decoded at build time for `path`, a bundle icon's file under
// `assets` (a folder laid out as the bundle's assets/, ending in "/"), while
// the file is there with the size it was built from; else NULL. Transfer full.
GdkPixbuf* ready_image(const std::string& path, const std::string& assets);
}  // namespace fenlo::rt
