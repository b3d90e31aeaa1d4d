// SPDX-License-Identifier: MIT
// MyApp: the client's root, with its theme and its one home screen.
#pragma once

#include <memory>
#include <string>

#include "fenlo/runtime/host.h"
#include "ui/home_page.h"

namespace fenlo {

class MyApp {
 public:
  explicit MyApp(rt::Host& host);
  MyHomePage& home() { return *home_; }

 private:
  std::unique_ptr<MyHomePage> home_;
};

// The client entry: starts the window and runs MyApp.
void main(rt::Host& host);

}  // namespace fenlo
