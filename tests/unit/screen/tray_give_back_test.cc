// SPDX-License-Identifier: MIT
#include "ui/tray_give_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenlo {
namespace {

// One step a session takes: the user or the desktop does something, and the
// window should follow with `expected` (none for the user's own steps).
struct Step {
  std::string what;  // "hide", "user-show", "event:NAME", "icon", "no-icon"
  // Defaults to none so that a step expecting no action can be written as its name alone.
  GiveBackAction expected = GiveBackAction::none;
};

// Plays one step into the tracker. Only the two icon steps return the tracker's answer; the others
// just change its state and report none. The prefix "event:" is six characters long, so substr(6)
// turns "event:focus" into "focus".
GiveBackAction apply(TrayGiveBack& g, const Step& s, bool minimisedReturns) {
  if (s.what == "hide") g.hiddenIntoTray();
  if (s.what == "user-show") g.shownByUser();
  if (s.what.starts_with("event:")) g.windowEvent(s.what.substr(6));
  if (s.what == "icon") return g.trayChanged(true, minimisedReturns);
  if (s.what == "no-icon") return g.trayChanged(false, minimisedReturns);
  return GiveBackAction::none;
}

TEST(TrayGiveBack, AWindowHiddenIntoALeavingTrayComesBackAndReturnsOnlyWithAnIcon) {
  using A = GiveBackAction;
  struct Case {
    const char* name;
    // Chooses how a hidden window comes back when the icon goes: minimised if true, shown if
    // false.
    bool minimisedReturns;
    std::vector<Step> steps;
    // True while the window is out only because the tray left, so a returning icon would still
    // take it back.
    bool givenBackAtEnd;
  };
  // The same event can mean different things by state. Focus after the tracker's own show is
  // expected and keeps its claim on the window, while focus on a window still counted as hidden
  // means it is on screen. A restore after a minimise is the user's act and ends the claim.
  const Case cases[] = {
      {"sway: shown, then back into the tray once listed",
       false,
       {{"hide"}, {"no-icon", A::show}, {"event:focus"}, {"no-icon"}, {"icon", A::hideIntoTray}},
       false},
      {"X11: minimised, then back into the tray",
       true,
       {{"hide"}, {"no-icon", A::minimize}, {"event:minimize"}, {"icon", A::hideIntoTray}},
       false},
      {"a window on screen is left alone when the tray goes and comes",
       true,
       {{"no-icon"}, {"icon"}, {"no-icon"}},
       false},
      {"shown from the tray before it left: the user's",
       true,
       {{"hide"}, {"user-show"}, {"no-icon"}, {"icon"}},
       false},
      {"a hidden window that got the focus is on screen",
       false,
       {{"hide"}, {"event:focus"}, {"no-icon"}},
       false},
      {"restored by the user from the taskbar: stays when the icon returns",
       true,
       {{"hide"}, {"no-icon", A::minimize}, {"event:restore"}, {"icon"}},
       false},
      {"given back and not yet listed again: stays out",
       false,
       {{"hide"}, {"no-icon", A::show}, {"no-icon"}},
       true},
      {"a tray that comes and goes twice gives back twice",
       true,
       {{"hide"},
        {"no-icon", A::minimize},
        {"icon", A::hideIntoTray},
        {"no-icon", A::minimize},
        {"icon", A::hideIntoTray}},
       false},
      {"shown from the tray's menu while given back: the user's",
       false,
       {{"hide"}, {"no-icon", A::show}, {"user-show"}, {"icon"}},
       false},
  };
  for (const auto& c : cases) {
    // Each case starts afresh, but its steps share one tracker because an answer depends on the
    // steps before it.
    TrayGiveBack g;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(apply(g, c.steps[i], c.minimisedReturns), c.steps[i].expected)
          << c.name << ", step " << i << " (" << c.steps[i].what << ")";
    }
    EXPECT_EQ(g.givenBack(), c.givenBackAtEnd) << c.name;
  }
}

}  // namespace
}  // namespace fenlo
