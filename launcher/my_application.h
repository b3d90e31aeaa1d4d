// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// A new application with the build's application id, not unique: every start
// runs its own instance and window.
MyApplication* my_application_new(void);

// The arguments handed to the client: a copy of argv[1..], or NULL before the
// command line was handled and after dispose.
gchar** my_application_get_entry_arguments(MyApplication* self);

// TRUE when the title goes into a header bar: everywhere except X11 window
// managers other than GNOME Shell.
gboolean my_application_use_header_bar(gboolean is_x11, const gchar* wm_name);

G_END_DECLS
