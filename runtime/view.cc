// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/guard.h"
#include "fenlo/runtime/host.h"
#include "fenlo/runtime/runtime.h"

// ---- Registrar ----

// Each GObject type below keeps its C++ part in one member, made in init and
// destroyed in finalize; dispose lets go early of what must not outlive it.

namespace {

struct RegistrarPart {
  fenlo::WeakRef<GtkWidget> view;
  fenlo::rt::ChannelEnd* channel = nullptr;  // the plugin end of the plugin's own channel
  fenlo::GCharPtr assets_dir;
};

}  // namespace

struct _FenloPluginRegistrar {
  GObject parent_instance;
  RegistrarPart part;
};

G_DEFINE_TYPE(FenloPluginRegistrar, fenlo_plugin_registrar, G_TYPE_OBJECT)

static void fenlo_plugin_registrar_dispose(GObject* object) {
  FENLO_PLUGIN_REGISTRAR(object)->part.view.reset();
  G_OBJECT_CLASS(fenlo_plugin_registrar_parent_class)->dispose(object);
}

static void fenlo_plugin_registrar_finalize(GObject* object) {
  std::destroy_at(&FENLO_PLUGIN_REGISTRAR(object)->part);
  G_OBJECT_CLASS(fenlo_plugin_registrar_parent_class)->finalize(object);
}

static void fenlo_plugin_registrar_class_init(FenloPluginRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fenlo_plugin_registrar_dispose;
  G_OBJECT_CLASS(klass)->finalize = fenlo_plugin_registrar_finalize;
}

static void fenlo_plugin_registrar_init(FenloPluginRegistrar* self) {
  std::construct_at(&self->part);
}

GtkWidget* fenlo_plugin_registrar_get_view(FenloPluginRegistrar* self) {
  // Transfer none: the view lives on in its window after this reference goes.
  return self->part.view.peek();
}
const gchar* fenlo_plugin_registrar_get_assets_path(FenloPluginRegistrar* self) {
  return self->part.assets_dir.get();
}

fenlo::rt::ChannelEnd& fenlo::rt::registrar_channel(FenloPluginRegistrar* self) {
  return *self->part.channel;
}

// ---- Registry ----

namespace {

struct RegistryPart {
  GtkWidget* view = nullptr;                  // its owner
  fenlo::rt::Messenger* messenger = nullptr;  // the view's; null once the view is disposed
  fenlo::GCharPtr assets_dir;
  fenlo::CPtr<GPtrArray, g_ptr_array_unref> names{g_ptr_array_new_with_free_func(g_free)};
};

}  // namespace

struct _FenloPluginRegistry {
  GObject parent_instance;
  RegistryPart part;
};

G_DEFINE_TYPE(FenloPluginRegistry, fenlo_plugin_registry, G_TYPE_OBJECT)

static void fenlo_plugin_registry_finalize(GObject* object) {
  std::destroy_at(&FENLO_PLUGIN_REGISTRY(object)->part);
  G_OBJECT_CLASS(fenlo_plugin_registry_parent_class)->finalize(object);
}

static void fenlo_plugin_registry_class_init(FenloPluginRegistryClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fenlo_plugin_registry_finalize;
}

static void fenlo_plugin_registry_init(FenloPluginRegistry* self) {
  std::construct_at(&self->part);
}

FenloPluginRegistrar* fenlo_plugin_registry_get_registrar_for_plugin(FenloPluginRegistry* self,
                                                                     const gchar* name,
                                                                     const gchar* channel) {
  auto* r = FENLO_PLUGIN_REGISTRAR(g_object_new(fenlo_plugin_registrar_get_type(), nullptr));
  r->part.view.reset(self->part.view);
  r->part.channel = &self->part.messenger->plugin_end(channel);
  r->part.assets_dir.reset(g_strdup(self->part.assets_dir.get()));
  g_ptr_array_add(self->part.names.get(), g_strdup(name));
  return r;
}

const GPtrArray* fenlo_plugin_registry_get_plugin_names(FenloPluginRegistry* self) {
  return self->part.names.get();
}

// ---- View ----

namespace {

struct ViewPart {
  fenlo::GObjectPtr<FenloPluginRegistry> registry;
  GModule* client = nullptr;  // stays mapped: see dispose
  fenlo::rt::ClientEntry entry = nullptr;
  std::unique_ptr<fenlo::rt::Messenger> messenger = std::make_unique<fenlo::rt::Messenger>();
  std::unique_ptr<fenlo::rt::Host> host;
  fenlo::SourceId start_source;
  // Focus was given to the view before it had a control to pass it on to.
  bool focus_pending = false;
};

}  // namespace

struct _FenloView {
  GtkBox parent_instance;
  ViewPart part;
};

G_DEFINE_TYPE(FenloView, fenlo_view, GTK_TYPE_BOX)

// The client and the plugins go when the view is destroyed, even if something
// still holds a reference to it: nothing of theirs may run on widgets that are
// gone. The client goes first, while its widgets are still in the view; then
// the channels, and the plugins they keep; replies still queued are dropped.
// Dispose may run more than once.
static void fenlo_view_dispose(GObject* object) {
  ViewPart& part = FENLO_VIEW(object)->part;
  part.start_source.reset();
  part.host.reset();
  part.messenger.reset();
  if (part.registry) part.registry->part.messenger = nullptr;
  part.registry.reset();
  // The client library stays mapped: objects it created may still be finalized later.
  G_OBJECT_CLASS(fenlo_view_parent_class)->dispose(object);
}

static void fenlo_view_finalize(GObject* object) {
  std::destroy_at(&FENLO_VIEW(object)->part);
  G_OBJECT_CLASS(fenlo_view_parent_class)->finalize(object);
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
  self->part.focus_pending = !fenlo_view_focus_first(self);
}

static void fenlo_view_pass_pending_focus(FenloView* self) {
  if (!self->part.focus_pending) return;
  // Unless the user has put the focus somewhere else in the meantime.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self));
  if (GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top))) {
    self->part.focus_pending = false;
    return;
  }
  self->part.focus_pending = !fenlo_view_focus_first(self);
}

// GTK calls only: nothing here can throw.
static void fenlo_view_child_shown(GtkWidget* child, FenloView* self) noexcept {
  g_signal_handlers_disconnect_by_func(child, reinterpret_cast<gpointer>(fenlo_view_child_shown),
                                       self);
  fenlo_view_pass_pending_focus(self);
}

static void fenlo_view_add(GtkContainer* container, GtkWidget* child) {
  GTK_CONTAINER_CLASS(fenlo_view_parent_class)->add(container, child);
  auto* self = FENLO_VIEW(container);
  fenlo_view_pass_pending_focus(self);
  // A child added hidden (a client may build its screen in place and show it
  // whole) takes the focus when it shows. The handler goes with the view.
  if (self->part.focus_pending && !gtk_widget_get_visible(child)) {
    g_signal_connect_object(child, "show", G_CALLBACK(fenlo_view_child_shown), self,
                            G_CONNECT_AFTER);
  }
}

static void fenlo_view_class_init(FenloViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fenlo_view_dispose;
  G_OBJECT_CLASS(klass)->finalize = fenlo_view_finalize;
  GTK_WIDGET_CLASS(klass)->grab_focus = fenlo_view_grab_focus;
  GTK_CONTAINER_CLASS(klass)->add = fenlo_view_add;
}

static void fenlo_view_init(FenloView* self) {
  gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
  std::construct_at(&self->part);
}

static gboolean fenlo_view_start_client(gpointer data) {
  auto* self = FENLO_VIEW(data);
  self->part.start_source.release();
  // The entry is C++ behind a C signature: nothing it throws may pass here.
  const int status = fenlo::rt::guard("client entry", 1,
                                      [self] { return self->part.entry(self->part.host.get()); });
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
  ViewPart& part = self->part;
  part.client =
      g_module_open(lib, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  gpointer symbol = nullptr;
  if (!part.client || !g_module_symbol(part.client, fenlo::rt::kClientEntrySymbol, &symbol)) {
    g_printerr("fenlopc: cannot load the client library %s: %s\n", lib, g_module_error());
    exit(3);
  }
  part.entry = reinterpret_cast<fenlo::rt::ClientEntry>(symbol);

  std::vector<std::string> args;
  for (gchar** a = fenlo_project_get_entry_arguments(project); a && *a; ++a) args.emplace_back(*a);
  part.host = std::make_unique<fenlo::rt::Host>(GTK_CONTAINER(self), *part.messenger, assets,
                                                std::move(args));

  part.registry =
      fenlo::adopt(FENLO_PLUGIN_REGISTRY(g_object_new(fenlo_plugin_registry_get_type(), nullptr)));
  RegistryPart& registry = part.registry->part;
  registry.view = GTK_WIDGET(self);
  registry.messenger = part.messenger.get();
  registry.assets_dir.reset(g_strdup(assets));

  // The client starts from the main loop, once the launcher has registered the plugins.
  part.start_source.reset(g_idle_add_full(G_PRIORITY_HIGH, fenlo_view_start_client, self, nullptr));
  return self;
}

FenloPluginRegistry* fenlo_view_get_registry(FenloView* self) {
  return self->part.registry.get();
}

gboolean fenlo_view_request_quit(FenloView* self) {
  return self->part.host && self->part.host->request_quit();
}

void fenlo_view_stop_now(FenloView* self) {
  if (self->part.host) self->part.host->stop_now();
}
