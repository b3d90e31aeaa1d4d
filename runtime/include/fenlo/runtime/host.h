// SPDX-License-Identifier: MIT
// What the runtime offers the client: the container it draws into, rebuild
// scheduling, a first-frame hook, the asset directory and the channels.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fenlo/runtime/channel.h"
#include "fenlo/runtime/scheduling.h"

namespace fenlo::rt {

// What the client does when the session ends under it. Either may be empty.
struct SessionEnd {
  // The program was asked to end (SIGTERM, SIGHUP, SIGINT): run the quit path.
  // Called from the main loop; it need not return.
  std::function<void()> quit;
  // The display is gone and the process ends as soon as this returns: only
  // bounded work that needs neither the display nor the main loop.
  std::function<void()> stop_now;
};

class Host {
 public:
  Host(GtkContainer* root, Messenger& messenger, std::string assets_dir,
       std::vector<std::string> entry_arguments);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  Host(Host&&) = delete;
  Host& operator=(Host&&) = delete;

  GtkContainer* root() const { return root_; }
  const std::string& assets_dir() const { return assets_dir_; }
  const std::vector<std::string>& entry_arguments() const { return entry_arguments_; }

  // The function that redraws the screen from its state.
  void set_builder(std::function<void()> build) { rebuild_.set_builder(std::move(build)); }
  // Any number of calls before the next frame give one rebuild.
  void schedule_rebuild() { rebuild_.schedule(); }
  // Runs `callback` once, after the view's first frame has been drawn.
  void after_first_frame(std::function<void()> callback) { first_frame_.add(std::move(callback)); }

  ChannelEnd& channel(const std::string& name) { return messenger_.client_end(name); }
  // Cancelled when the host goes, before what it owns: give it to a call whose
  // reply refers to the host or to its channels.
  GCancellable* cancellable() const { return cancellable_.get(); }

  // The client says what to do when the session ends under it (replacing what
  // it said before; `{}` says nothing any more).
  void set_session_end(SessionEnd handlers) { session_end_ = std::move(handlers); }
  // The launcher's side. The client's quit, if it has one (false otherwise).
  bool request_quit();
  // The client's urgent stop, if it has one.
  void stop_now();

  // Keeps `object` alive as long as the host; owned objects go first when the host does.
  void own(std::shared_ptr<void> object) { owned_.push_back(std::move(object)); }

 private:
  GtkContainer* root_;
  Messenger& messenger_;
  std::string assets_dir_;
  std::vector<std::string> entry_arguments_;
  RebuildScheduler rebuild_;
  FirstFrameHook first_frame_;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  SessionEnd session_end_;
  std::vector<std::shared_ptr<void>> owned_;  // last, so destroyed first
};

// The one symbol the client library exports.
// fixed: the runtime finds the client library by this symbol (client/entry.cc exports it)
inline constexpr const char kClientEntrySymbol[] = "fenlo_client_entry";
using ClientEntry = int (*)(Host* host);

}  // namespace fenlo::rt
