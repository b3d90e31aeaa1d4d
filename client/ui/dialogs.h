// SPDX-License-Identifier: MIT
// The error dialog and the password prompt.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fenlo {

// Opens a modal error dialog over `parent` (stacked above any dialog already
// open) and returns at once. The message is shown as plain text, as much of it
// as alertDialogText keeps, wrapped anywhere a word is too long, in a dialog
// that fits the work area of the parent's monitor with its button on screen
// (the text scrolls when it is taller than the room left).
GtkWidget* showAlertDialog(GtkWindow* parent, const std::string& message);

// The most of a message the error dialog shows: characters, and lines.
inline constexpr std::size_t kAlertMaxChars = 500;
inline constexpr std::size_t kAlertMaxLines = 16;

// The part of `message` the error dialog shows: the whole of it when it is
// within kAlertMaxChars characters and kAlertMaxLines lines, else its start up
// to the first limit it reaches (at a character boundary) followed by "…".
// Invalid UTF-8 is replaced first; line breaks at the end of the message, or
// of the part shown, are dropped. Bounding the
// text keeps laying it out short, however long the message.
std::string alertDialogText(std::string_view message);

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
