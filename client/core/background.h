// SPDX-License-Identifier: MIT
// Work that may take long on input of any size (decoding a service's answer,
// storing or reading a profile) runs on one thread apart from the UI's, so the
// main loop keeps answering; its end is handed back to the main loop.
#pragma once

#include <exception>
#include <memory>

namespace fenlo {

class BackgroundJob {
 public:
  virtual ~BackgroundJob() = default;
  // On the background thread. Touches nothing the main thread uses.
  virtual void work() = 0;
  // Then on the main loop (the default main context), with whatever work()
  // threw; the job is destroyed there afterwards.
  virtual void done(std::exception_ptr error) = 0;
};

// Jobs run one at a time, in the order they were posted, and their done()
// calls come in that order too: of two profiles stored one after the other,
// the later one stays.
void run_in_background(std::unique_ptr<BackgroundJob> job);

}  // namespace fenlo
