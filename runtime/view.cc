// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenlo/runtime/guard.h"
#include "fenlo/runtime/host.h"
#include "fenlo/runtime/runtime.h"

// ---- Registrar ----

struct _FenloPluginRegistrar {
  GObject parent_instance;
  GtkWidget* view;                 // weak
  fenlo::rt::ChannelEnd* channel;  // the plugin end of the plugin's own channel
  gchar* assets_dir;
};

G_DEFINE_TYPE(FenloPluginRegistrar, fenlo_plugin_registrar, G_TYPE_OBJECT)

static void fenlo_plugin_registrar_dispose(GObject* object) {
  auto* self = FENLO_PLUGIN_REGISTRAR(object);
  if (self->view) g_object_remove_weak_pointer(G_OBJECT(self->view), (gpointer*)&self->view);
  self->view = nullptr;
  G_OBJECT_CLASS(fenlo_plugin_registrar_parent_class)->dispose(object);
}

static void fenlo_plugin_registrar_finalize(GObject* object) {
  auto* self = FENLO_PLUGIN_REGISTRAR(object);
  g_free(self->assets_dir);
  G_OBJECT_CLASS(fenlo_plugin_registrar_parent_class)->finalize(object);
}

static void fenlo_plugin_registrar_class_init(FenloPluginRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fenlo_plugin_registrar_dispose;
  G_OBJECT_CLASS(klass)->finalize = fenlo_plugin_registrar_finalize;
}

static void fenlo_plugin_registrar_init(FenloPluginRegistrar*) {}

GtkWidget* fenlo_plugin_registrar_get_view(FenloPluginRegistrar* self) {
  return self->view;
}
const gchar* fenlo_plugin_registrar_get_assets_path(FenloPluginRegistrar* self) {
  return self->assets_dir;
}

fenlo::rt::ChannelEnd& fenlo::rt::registrar_channel(FenloPluginRegistrar* self) {
  return *self->channel;
}

// ---- Registry ----

struct _FenloPluginRegistry {
  GObject parent_instance;
  GtkWidget* view;  // weak
  fenlo::rt::Messenger* messenger;
  gchar* assets_dir;
  GPtrArray* names;
};

G_DEFINE_TYPE(FenloPluginRegistry, fenlo_plugin_registry, G_TYPE_OBJECT)

static void fenlo_plugin_registry_finalize(GObject* object) {
  auto* self = FENLO_PLUGIN_REGISTRY(object);
  g_ptr_array_unref(self->names);
  g_free(self->assets_dir);
  G_OBJECT_CLASS(fenlo_plugin_registry_parent_class)->finalize(object);
}

static void fenlo_plugin_registry_class_init(FenloPluginRegistryClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fenlo_plugin_registry_finalize;
}

static void fenlo_plugin_registry_init(FenloPluginRegistry* self) {
  self->names = g_ptr_array_new_with_free_func(g_free);
}

FenloPluginRegistrar* fenlo_plugin_registry_get_registrar_for_plugin(FenloPluginRegistry* self,
                                                                     const gchar* name,
                                                                     const gchar* channel) {
  auto* r = FENLO_PLUGIN_REGISTRAR(g_object_new(fenlo_plugin_registrar_get_type(), nullptr));
  r->view = self->view;
  g_object_add_weak_pointer(G_OBJECT(r->view), (gpointer*)&r->view);
  r->channel = &self->messenger->plugin_end(channel);
  r->assets_dir = g_strdup(self->assets_dir);
  g_ptr_array_add(self->names, g_strdup(name));
  return r;
}

const GPtrArray* fenlo_plugin_registry_get_plugin_names(FenloPluginRegistry* self) {
  return self->names;
}

// ---- View ----

struct _FenloView {
  GtkBox parent_instance;
  FenloPluginRegistry* registry;
  GModule* client;
  fenlo::rt::ClientEntry entry;
  // Owned: made in init and start, deleted in dispose (a C struct, with no
  // destructor, so its `new`s and `delete`s are marked for the check).
  fenlo::rt::Messenger* messenger;
  fenlo::rt::Host* host;
  guint start_source;
  // Focus was given to the view before it had a control to pass it on to.
  gboolean focus_pending;
};

G_DEFINE_TYPE(FenloView, fenlo_view, GTK_TYPE_BOX)

// The client and the plugins go when the view is destroyed, even if something
// still holds a reference to it: nothing of theirs may run on widgets that are
// gone. The client goes first, while its widgets are still in the view; then
// the channels, and the plugins they keep; replies still queued are dropped.
// Dispose may run more than once.
static void fenlo_view_dispose(GObject* object) {
  auto* self = FENLO_VIEW(object);
  if (self->start_source) {
    g_source_remove(self->start_source);
    self->start_source = 0;
  }
  delete std::exchange(self->host, nullptr);       // NOLINT(cppcoreguidelines-owning-memory)
  delete std::exchange(self->messenger, nullptr);  // NOLINT(cppcoreguidelines-owning-memory)
  if (self->registry) self->registry->messenger = nullptr;
  g_clear_object(&self->registry);
  // The client library stays mapped: objects it created may still be finalized later.
  G_OBJECT_CLASS(fenlo_view_parent_class)->dispose(object);
}

// The view is a container, not a control: giving it the focus gives the focus
// to its first control in reading order. Before the client has drawn anything
// there is none; the focus then goes to the first control the client adds.
static gboolean fenlo_view_focus_first(FenloView* self) {
  GtkWidget* widget = GTK_WIDGET(self);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (GTK_IS_WINDOW(top)) {
    GtkWidget* current = gtk_window_get_focus(GTK_WINDOW(top));
    // Start from the top of the view, not from the control that has the focus.
    if (current && gtk_widget_is_ancestor(current, widget))
      gtk_window_set_focus(GTK_WINDOW(top), nullptr);
  }
  return gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD);
}

static void fenlo_view_grab_focus(GtkWidget* widget) {
  auto* self = FENLO_VIEW(widget);
  self->focus_pending = !fenlo_view_focus_first(self);
}

static void fenlo_view_add(GtkContainer* container, GtkWidget* child) {
  GTK_CONTAINER_CLASS(fenlo_view_parent_class)->add(container, child);
  auto* self = FENLO_VIEW(container);
  if (!self->focus_pending) return;
  // Unless the user has put the focus somewhere else in the meantime.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self));
  if (GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top))) {
    self->focus_pending = FALSE;
    return;
  }
  self->focus_pending = !fenlo_view_focus_first(self);
}

static void fenlo_view_class_init(FenloViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fenlo_view_dispose;
  GTK_WIDGET_CLASS(klass)->grab_focus = fenlo_view_grab_focus;
  GTK_CONTAINER_CLASS(klass)->add = fenlo_view_add;
}

static void fenlo_view_init(FenloView* self) {
  gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
  self->messenger = new fenlo::rt::Messenger();  // NOLINT(cppcoreguidelines-owning-memory)
}

static gboolean fenlo_view_start_client(gpointer data) {
  auto* self = FENLO_VIEW(data);
  self->start_source = 0;
  // The entry is C++ behind a C signature: nothing it throws may pass here.
  const int status =
      fenlo::rt::guard_or("client entry", 1, [self] { return self->entry(self->host); });
  if (status != 0) {
    g_printerr("fenlopc: the client failed to start (status %d)\n", status);
    exit(status);
  }
  return G_SOURCE_REMOVE;
}

FenloView* fenlo_view_new(FenloProject* project) {
  auto* self = FENLO_VIEW(g_object_new(fenlo_view_get_type(), nullptr));
  const gchar* lib = fenlo_project_get_client_library_path(project);
  const gchar* assets = fenlo_project_get_assets_path(project);

  // Lazy binding: the functions the client (and libsoup, which it brings in)
  // calls are bound when first called, not all of them before the first frame.
  self->client =
      g_module_open(lib, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  gpointer symbol = nullptr;
  if (!self->client || !g_module_symbol(self->client, fenlo::rt::kClientEntrySymbol, &symbol)) {
    g_printerr("fenlopc: cannot load the client library %s: %s\n", lib, g_module_error());
    exit(3);
  }
  self->entry = reinterpret_cast<fenlo::rt::ClientEntry>(symbol);

  std::vector<std::string> args;
  for (gchar** a = fenlo_project_get_entry_arguments(project); a && *a; ++a) args.emplace_back(*a);
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  self->host = new fenlo::rt::Host(GTK_CONTAINER(self), *self->messenger, assets, std::move(args));

  self->registry = FENLO_PLUGIN_REGISTRY(g_object_new(fenlo_plugin_registry_get_type(), nullptr));
  self->registry->view = GTK_WIDGET(self);
  self->registry->messenger = self->messenger;
  self->registry->assets_dir = g_strdup(assets);

  // The client starts from the main loop, once the launcher has registered the plugins.
  self->start_source = g_idle_add_full(G_PRIORITY_HIGH, fenlo_view_start_client, self, nullptr);
  return self;
}

FenloPluginRegistry* fenlo_view_get_registry(FenloView* self) {
  return self->registry;
}

gboolean fenlo_view_request_quit(FenloView* self) {
  return self->host && self->host->request_quit();
}

void fenlo_view_stop_now(FenloView* self) {
  if (self->host) self->host->stop_now();
}
