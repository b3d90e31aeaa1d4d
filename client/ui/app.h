// SPDX-License-Identifier: MIT
// MyApp: the client's root, with its theme and its one home screen.
#pragma once

#include "fenlo/runtime/host.h"
#include "ui/home_page.h"

namespace fenlo {

class MyApp {
 public:
  explicit MyApp(rt::Host& host);
  MyHomePage* home() const { return home_.get(); }

 private:
  HomePagePtr home_;  // the page goes with the app, while the host is still whole
};

// The client entry: starts the window and runs MyApp.
void main(rt::Host& host);

}  // namespace fenlo
