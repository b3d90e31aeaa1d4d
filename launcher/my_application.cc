// SPDX-License-Identifier: MIT
#include "my_application.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fenlo/raii/gobject_ptr.h"
#include "fenlo/runtime/guard.h"
#include "fenlo/runtime/runtime.h"
#include "fenlo/settings.h"
#include "fenlo/texts.h"
#include "local_answer.h"
#include "session_end.h"
#include "view_plugins.h"

namespace {

// The application's C++ part, made in init and destroyed in finalize.
struct ApplicationPart {
  fenlo::CPtr<gchar*, g_strfreev> entry_arguments;
  bool activation_failed = false;
  fenlo::WeakRef<FenloView> view;
};

}  // namespace

struct _MyApplication {
  GtkApplication parent_instance;
  ApplicationPart part;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

gboolean my_application_use_header_bar(gboolean is_x11, const gchar* wm_name) {
  if (!is_x11) return TRUE;
  return g_strcmp0(wm_name, "GNOME Shell") == 0;
}

// The window's icon, which panels, task lists and window switchers show
// (_NET_WM_ICON on X11); dialogs take it too. It comes from the bundle's own
// small PNGs beside the executable, one per size panels ask for, so nothing is
// scaled and the icon theme is not read before the first frame (looking a name
// up there loads the theme's index: tens of millions of instructions). Under
// Wayland the compositor finds the icon through the application's desktop entry.
static constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128};

static void my_application_set_icon(GtkWindow* window) {
  const std::string dir = fenlo::rt::executable_dir() + "/assets/";
  std::vector<fenlo::GObjectPtr<GdkPixbuf>> sizes;
  std::string failure;
  for (int size : kIconSizes) {
    const std::string path = dir + "app_icon_" + std::to_string(size) + ".png";
    g_autoptr(GError) error = nullptr;
    auto icon = fenlo::adopt(fenlo::rt::load_image(path, &error));
    if (icon) {
      sizes.push_back(std::move(icon));
    } else if (failure.empty()) {
      failure = error->message;
    }
  }
  if (!failure.empty()) g_printerr("fenlopc: the window icon is incomplete: %s\n", failure.c_str());
  if (sizes.empty()) return;
  // GTK takes its own references; the list only borrows ours.
  fenlo::CPtr<GList, g_list_free> list;
  for (auto& pixbuf : sizes) list.reset(g_list_append(list.release(), pixbuf.get()));
  gtk_window_set_default_icon_list(list.get());
  gtk_window_set_icon_list(window, list.get());
}

// The icon is not part of the first screen: it is decoded and handed to the
// window system once the window has drawn its first frame (an idle after that
// frame's draw), not on the way to it. Panels pick up the change of
// _NET_WM_ICON as they do any other.
static gboolean my_application_set_icon_idle(gpointer window) {
  fenlo::rt::guard("window icon", [window] { my_application_set_icon(GTK_WINDOW(window)); });
  return G_SOURCE_REMOVE;
}

static gboolean my_application_first_draw(GtkWidget* window, cairo_t*, gpointer) {
  g_signal_handlers_disconnect_by_func(
      window, reinterpret_cast<gpointer>(my_application_first_draw), nullptr);
  // The source holds the window until it has run, even past its destruction.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, my_application_set_icon_idle, g_object_ref(window),
                  g_object_unref);
  return FALSE;
}

// A signal ends the program the way the tray's quit does, through the client,
// which stops the engine; a client that has said no way to quit (not started
// yet) has nothing running, and the application just ends. When the display
// goes, the client's urgent stop runs before the process ends.
static void my_application_watch_session_end(MyApplication* self, FenloView* view) {
  self->part.view.reset(view);
  fenlo::launcher::watch_session_end({
      [self] {
        auto live = self->part.view.get();
        if (!live || !fenlo_view_request_quit(live.get())) g_application_quit(G_APPLICATION(self));
      },
      [self] {
        if (auto live = self->part.view.get()) fenlo_view_stop_now(live.get());
      },
  });
}

static void my_application_build_window(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  gboolean is_x11 = FALSE;
  const gchar* wm_name = nullptr;
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (GDK_IS_X11_SCREEN(screen)) {
    is_x11 = TRUE;
    wm_name = gdk_x11_screen_get_window_manager_name(screen);
  }
#endif
  if (my_application_use_header_bar(is_x11, wm_name)) {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, fenlo::texts::kWindowTitle);
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  } else {
    gtk_window_set_title(window, fenlo::texts::kWindowTitle);
  }

  gtk_window_set_default_size(window, 400, 600);
  g_signal_connect(window, "draw", G_CALLBACK(my_application_first_draw), nullptr);
  gtk_widget_show(GTK_WIDGET(window));

  g_autoptr(FenloProject) project = fenlo_project_new();
  fenlo_project_set_entry_arguments(project, self->part.entry_arguments.get());

  FenloView* view = fenlo_view_new(project);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  register_view_plugins(fenlo_view_get_registry(view));
  my_application_watch_session_end(self, view);

  gtk_widget_grab_focus(GTK_WIDGET(view));
  // `project` is released here; the view keeps what it needs.
}

// GApplication calls this from C: an exception from the runtime stops here,
// and the application ends with status 1 instead of aborting.
static void my_application_activate(GApplication* application) {
  ApplicationPart& part = MY_APPLICATION(application)->part;
  part.activation_failed = !fenlo::rt::guard("activate", false, [&] {
    my_application_build_window(application);
    return true;
  });
  if (part.activation_failed) g_application_quit(application);
}

static gboolean my_application_handle_command_line(MyApplication* self, gchar*** arguments,
                                                   int* exit_status) {
  GApplication* application = G_APPLICATION(self);
  // --help and --version are answered here, before registration starts GTK:
  // they print and exit without a display or a session bus.
  gchar** given = *arguments;
  if (given != nullptr && given[0] != nullptr) {
    const auto count = static_cast<std::size_t>(g_strv_length(given + 1));
    if (auto text = fenlo::launcher::local_answer({given + 1, count})) {
      // Raw UTF-8: g_print would convert it to the C locale's ASCII.
      std::fwrite(text->data(), 1, text->size(), stdout);
      std::fflush(stdout);
      *exit_status = 0;
      return TRUE;
    }
  }
  // Strip out the first argument as it is the binary name.
  self->part.entry_arguments.reset(g_strdupv(*arguments + 1));

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }

  g_application_activate(application);
  *exit_status = self->part.activation_failed ? 1 : 0;
  return TRUE;
}

// GApplication calls this from C: an exception ends the program with status 1.
static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  *exit_status = 1;
  return fenlo::rt::guard("command line", TRUE, [&] {
    return my_application_handle_command_line(MY_APPLICATION(application), arguments, exit_status);
  });
}

static void my_application_dispose(GObject* object) {
  ApplicationPart& part = MY_APPLICATION(object)->part;
  fenlo::launcher::unwatch_session_end();
  part.view.reset();
  part.entry_arguments.reset();
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_finalize(GObject* object) {
  std::destroy_at(&MY_APPLICATION(object)->part);
  G_OBJECT_CLASS(my_application_parent_class)->finalize(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
  G_OBJECT_CLASS(klass)->finalize = my_application_finalize;
}

static void my_application_init(MyApplication* self) {
  std::construct_at(&self->part);
}

MyApplication* my_application_new() {
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id",
                                     fenlo::settings::kAppId, "flags", G_APPLICATION_NON_UNIQUE,
                                     nullptr));
}

gchar** my_application_get_entry_arguments(MyApplication* self) {
  return self->part.entry_arguments.get();
}
