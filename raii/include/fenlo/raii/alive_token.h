// SPDX-License-Identifier: MIT
// The owner's life where no GObject (and so no cancellable) marks it: the owner
// holds an AliveToken; a callback that may run after the owner is gone captures
// a watch() and returns at once when the watch is no longer alive().
//
//   AliveToken alive_;  // a member, declared where it goes first
//   ...
//   later([watch = alive_.watch(), this] { if (!watch.alive()) return; ... });
#pragma once

#include <memory>
#include <utility>

namespace fenlo {

class AliveToken {
 public:
  class Watch {
   public:
    Watch() = default;
    bool alive() const noexcept { return !flag_.expired(); }

   private:
    friend class AliveToken;
    explicit Watch(std::weak_ptr<const bool> flag) : flag_(std::move(flag)) {}
    std::weak_ptr<const bool> flag_;
  };

  AliveToken() = default;
  AliveToken(const AliveToken&) = delete;
  AliveToken& operator=(const AliveToken&) = delete;
  ~AliveToken() = default;

  Watch watch() const { return Watch(flag_); }

 private:
  std::shared_ptr<const bool> flag_ = std::make_shared<const bool>(true);
};

}  // namespace fenlo
