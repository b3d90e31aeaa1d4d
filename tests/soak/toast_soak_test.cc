// SPDX-License-Identifier: MIT
// A thousand toasts through the program's real presenter in a real window, with
// the presenter's clock driven by the test so the queue drains in seconds:
// every toast appears once, in order, for its full time, and every toast
// widget is gone afterwards.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main_loop.h"
#include "ui/toast.h"

namespace fenlo::test {
namespace {

constexpr std::int64_t kMs = 1000;

int env_count(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::size_t open_fds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

std::string label_of(GtkWidget* toast) {
  std::string text;
  GList* children = gtk_container_get_children(GTK_CONTAINER(toast));
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_LABEL(c->data)) text = gtk_label_get_text(GTK_LABEL(c->data));
  g_list_free(children);
  return text;
}

int overlay_children(GtkOverlay* overlay) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  const int n = static_cast<int>(g_list_length(children));
  g_list_free(children);
  return n;
}

class ToastSoak : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_display()) << "needs a display (run under xvfb-run)";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 600);
    overlay_ = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(overlay_), gtk_label_new("设置"));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
    gtk_widget_show_all(window_);
    run_for(50);
  }
  void TearDown() override {
    auto& p = ToastPresenter::instance();
    p.detach();
    p.set_clock([] { return g_get_monotonic_time(); });
    if (window_) gtk_widget_destroy(window_);
  }

  GtkWidget* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
};

struct Shown {
  std::string message;
  std::int64_t first = 0, last = 0;  // first and last time it was seen
};

TEST_F(ToastSoak, EveryQueuedToastIsShownOnceInOrderAndReleased) {
  const int count = env_count("FENLO_SOAK_TOASTS_INPROCESS", 1000);
  auto& p = ToastPresenter::instance();
  std::int64_t now = 1'000'000 * kMs;
  p.set_clock([&now] { return now; });
  p.attach(overlay_);
  const int baseline_children = overlay_children(overlay_);
  run_for(20);
  // Half queued at once, the rest while the first ones are on screen.
  std::vector<std::string> messages;
  messages.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) messages.push_back("提示 " + std::to_string(i));
  std::vector<Shown> shown;
  shown.reserve(messages.size());
  const std::size_t fds_before = open_fds();
  const long rss_before = rss_kib();
  // The first toasts fill the toolkit's caches (style, icon, glyphs): memory
  // is compared from the end of this warm-up.
  const std::size_t warm_up = std::min<std::size_t>(50, messages.size() / 2);
  long rss_warm = rss_before;
  const int first_batch = count / 2;
  for (int i = 0; i < first_batch; ++i) ASSERT_TRUE(p.show(messages[i]));

  int created = 0;
  int finalized = 0;
  const std::int64_t step = 50 * kMs;
  const std::int64_t limit = now + (count + 2) * ToastQueue::kLifetime;
  int pushed = first_batch;
  while (now < limit) {
    if (pushed < count && shown.size() >= 3) {
      ASSERT_TRUE(p.show(messages[pushed++]));
    }
    now += step;
    p.refresh();
    g_main_context_iteration(nullptr, FALSE);
    GtkWidget* w = p.current_widget();
    // A new widget may take the freed one's address: mark the ones counted.
    if (w && !g_object_get_data(G_OBJECT(w), "soak-counted")) {
      g_object_set_data(G_OBJECT(w), "soak-counted", GINT_TO_POINTER(1));
      ++created;
      g_object_weak_ref(
          G_OBJECT(w), [](gpointer n, GObject*) { ++*static_cast<int*>(n); }, &finalized);
    }
    if (!w) {
      if (pushed == count && !shown.empty()) break;
      continue;
    }
    const std::string text = label_of(w);
    if (shown.empty() || shown.back().message != text) {
      if (shown.size() == warm_up) rss_warm = rss_kib();
      shown.push_back({text, now, now});
    }
    shown.back().last = now;
  }
  run_for(50);

  ASSERT_EQ(shown.size(), messages.size()) << "toasts lost or repeated";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i].message, messages[i]) << "out of order at " << i;
    // Seen from its first step to its last: the whole 2.35 s, give or take a step.
    EXPECT_GE(shown[i].last - shown[i].first + step, ToastQueue::kLifetime - step) << i;
    EXPECT_LE(shown[i].last - shown[i].first, ToastQueue::kLifetime) << i;
  }
  EXPECT_EQ(p.current_widget(), nullptr);
  EXPECT_EQ(created, count) << "one widget per toast";
  EXPECT_EQ(finalized, created) << "toast widgets still alive after the queue drained";
  EXPECT_EQ(overlay_children(overlay_), baseline_children);
  const std::size_t fds_after = open_fds();
  const long rss_after = rss_kib();
  std::printf("toasts %d: fds %zu -> %zu, RSS %ld -> %ld KiB (%ld after %zu toasts)\n", count,
              fds_before, fds_after, rss_before, rss_after, rss_warm, warm_up);
  EXPECT_EQ(fds_after, fds_before);
  // A toast left behind (box, image, label, their style nodes and the label's
  // layout) costs several KiB: a thousand of them would pass the bound many
  // times over. What is left is room for the allocator.
  EXPECT_LE(rss_after - rss_warm, 1024) << "KiB grown after the warm-up";
}

}  // namespace
}  // namespace fenlo::test
