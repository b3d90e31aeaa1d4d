// SPDX-License-Identifier: MIT
// Preloaded (LD_PRELOAD) into a GTK 3 program by the benchmarks. It wraps
// gdk_window_end_draw_frame, which GTK calls when it has drawn a native window,
// and reports on the file descriptor named by FENLO_FRAME_PROBE_FD:
//   load <ns>                                  when the library is loaded
//   frame <ns> widgets=<n> size=<w>x<h> hwm_kib=<k>
//                                              once, when the first toplevel GtkWindow
//                                              has finished its first frame
// <ns> is CLOCK_MONOTONIC in nanoseconds, the clock the runner reads before exec;
// widgets counts the window's widget tree (internal children too), so a frame
// drawn before the content was built shows up as such; hwm_kib is the peak RSS so far.
// Without FENLO_FRAME_PROBE_FD the probe does nothing.
//
// With FENLO_FRAME_PROBE_EXIT_MS=<ms> as well, the program ends (_exit(0)) that
// many milliseconds after its first frame, 0 meaning at once: runs under
// callgrind then count the instructions of exactly that stretch. With
// FENLO_FRAME_PROBE_EXIT_ON_SIGNAL=1 instead, it ends (_exit(0)) when it receives
// SIGUSR2 after its first frame: the runner decides when, from the outside (once
// the program has settled), so the probe adds no work of its own while it waits.
// Under callgrind with either later exit, the probe also dumps the counts at the
// first frame ("first frame", the file's first part), so one run gives
// exec -> first frame and first frame -> exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <unistd.h>
// valgrind's header comes with valgrind itself (the test tier of
// scripts/install-deps); a build without it still gets a probe, minus the dump.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fenlo/raii/owner.h"

namespace {

int report_fd = -1;
bool reported = false;
int exit_ms = -1;  // < 0: keep running
bool exit_on_signal = false;

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void report(const char* line) {
  size_t left = std::strlen(line);
  while (left > 0) {
    const ssize_t n = write(report_fd, line, left);
    if (n <= 0) return;
    line += n;
    left -= static_cast<size_t>(n);
  }
}

long peak_rss_kib() {
  gsl::owner<FILE*> f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char buf[256];
  long kib = -1;
  while (std::fgets(buf, sizeof buf, f)) {
    if (std::sscanf(buf, "VmHWM: %ld", &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

void count_widgets(GtkWidget* widget, gpointer count) {
  ++*static_cast<int*>(count);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), count_widgets, count);
}

// FENLO_FRAME_PROBE_EXE, when set, names the one program to probe: processes
// that merely lead to it (valgrind's launcher script and binary) keep the
// probe's settings for it.
bool is_probed_program() {
  const char* exe = std::getenv("FENLO_FRAME_PROBE_EXE");
  if (!exe) return true;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  gsl::owner<char*> wanted = realpath(exe, nullptr);
  const bool same = wanted && std::strcmp(wanted, self) == 0;
  std::free(wanted);
  return same;
}

// Ends the program where it stands: _exit is async-signal-safe, and callgrind
// writes its final counts when the process exits.
void exit_now(int /*signal*/) {
  _exit(0);
}

// From the first frame on, SIGUSR2 ends the program. Installed before the
// frame is reported, so the runner's signal never meets the default action.
void exit_on_sigusr2() {
  struct sigaction action {};
  action.sa_handler = exit_now;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR2, &action, nullptr);
}

__attribute__((constructor)) void probe_load() {
  const char* fd = std::getenv("FENLO_FRAME_PROBE_FD");
  if (!fd || !is_probed_program()) return;
  report_fd = std::atoi(fd);
  // Children of the measured program get neither the probe nor the descriptor.
  fcntl(report_fd, F_SETFD, FD_CLOEXEC);
  unsetenv("FENLO_FRAME_PROBE_FD");
  if (const char* ms = std::getenv("FENLO_FRAME_PROBE_EXIT_MS")) exit_ms = std::atoi(ms);
  unsetenv("FENLO_FRAME_PROBE_EXIT_MS");
  if (const char* on = std::getenv("FENLO_FRAME_PROBE_EXIT_ON_SIGNAL")) {
    exit_on_signal = std::strcmp(on, "1") == 0;
  }
  unsetenv("FENLO_FRAME_PROBE_EXIT_ON_SIGNAL");
  unsetenv("FENLO_FRAME_PROBE_EXE");
  unsetenv("LD_PRELOAD");
  char line[64];
  std::snprintf(line, sizeof line, "load %lld\n", now_ns());
  report(line);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void gdk_window_end_draw_frame(
    GdkWindow* window, GdkDrawingContext* context) {
  using EndDrawFrame = void (*)(GdkWindow*, GdkDrawingContext*);
  static const auto next =
      reinterpret_cast<EndDrawFrame>(dlsym(RTLD_NEXT, "gdk_window_end_draw_frame"));
  next(window, context);
  if (reported || report_fd < 0) return;
  if (gdk_window_get_window_type(window) != GDK_WINDOW_TOPLEVEL) return;
  gpointer user_data = nullptr;
  gdk_window_get_user_data(window, &user_data);
  if (!GTK_IS_WINDOW(user_data) || GTK_IS_PLUG(user_data)) return;  // not a tray icon's plug
  gdk_display_flush(gdk_window_get_display(window));
  const long long at = now_ns();
  reported = true;
  if (exit_on_signal) exit_on_sigusr2();
  int widgets = 0;
  count_widgets(GTK_WIDGET(user_data), &widgets);
  char line[160];
  std::snprintf(line, sizeof line, "frame %lld widgets=%d size=%dx%d hwm_kib=%ld\n", at, widgets,
                gdk_window_get_width(window), gdk_window_get_height(window), peak_rss_kib());
  report(line);
  if (exit_ms == 0) _exit(0);
  if (exit_on_signal || exit_ms > 0) CALLGRIND_DUMP_STATS_AT("first frame");
  if (exit_ms > 0 && !exit_on_signal) {
    g_timeout_add(
        static_cast<guint>(exit_ms), [](gpointer) -> gboolean { _exit(0); }, nullptr);
  }
}
