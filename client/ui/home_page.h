// SPDX-License-Identifier: MIT
// MyHomePage: the client's one screen, a widget in the runtime's root container.
// It owns its children and its state (MyHomePageState); destroying the page
// tears down the state first, then GTK the children, in its dispose.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "fenlo/raii/c_ptr.h"
#include "fenlo/runtime/host.h"

namespace fenlo {
class MyHomePageState;
}  // namespace fenlo

#define MY_TYPE_HOME_PAGE (my_home_page_get_type())
G_DECLARE_FINAL_TYPE(MyHomePage, my_home_page, MY, HOME_PAGE, GtkOverlay)

namespace fenlo {

// A new page, added to `host`'s root container, with its state started and its
// first view drawn. The container holds the page; the reference returned is the
// caller's (give it to a HomePagePtr).
MyHomePage* home_page_new(rt::Host& host, const char* title);

// The page's state; null once the page is destroyed.
MyHomePageState* home_page_state(MyHomePage* page);
// The window the page is in, if any.
GtkWindow* home_page_window(MyHomePage* page);
// Draws the page for its state; runs after every state update.
void home_page_build(MyHomePage* page);
// The text typed in the two fields, as typed.
std::string home_page_credential_text(MyHomePage* page);
std::string home_page_ip_text(MyHomePage* page);

// Destroys the page (its state and its children go) and drops the reference.
void home_page_release(MyHomePage* page);
// The owner of a page: the page goes with it.
using HomePagePtr = CPtr<MyHomePage, home_page_release>;

}  // namespace fenlo
