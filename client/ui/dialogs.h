// SPDX-License-Identifier: MIT
// The error dialog and the password prompt.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace fenlo {

// Opens a modal error dialog over `parent` (stacked above any dialog already
// open) and returns at once. The message is shown as plain text.
GtkWidget* showAlertDialog(GtkWindow* parent, const std::string& message);

// Asks for the login password. `done` gets the typed text, or nothing when the
// prompt was cancelled, closed, or confirmed untouched. The typed text is wiped
// from the field once handed over.
GtkWidget* showPasswordPrompt(GtkWindow* parent,
                              std::function<void(std::optional<std::string>)> done);

// Asks a yes-or-no question; `done(true)` when the user picked `confirm`,
// false when they picked `cancel` or closed the dialog. The dialog opens with
// the focus on `cancel`.
GtkWidget* showConfirmDialog(GtkWindow* parent, const char* title, const std::string& message,
                             const char* confirm, const char* cancel,
                             std::function<void(bool)> done);

}  // namespace fenlo
