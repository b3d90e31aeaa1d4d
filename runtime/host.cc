// SPDX-License-Identifier: MIT
#include "fenlo/runtime/host.h"

namespace fenlo::rt {

Host::Host(GtkContainer* root, Messenger& messenger, std::string assets_dir,
           std::vector<std::string> entry_arguments)
    : root_(root),
      messenger_(messenger),
      assets_dir_(std::move(assets_dir)),
      entry_arguments_(std::move(entry_arguments)) {
  first_frame_.attach(GTK_WIDGET(root));
}

Host::~Host() {
  g_cancellable_cancel(cancellable_.get());
}

}  // namespace fenlo::rt
