// SPDX-License-Identifier: MIT
#include "engine/engine_process.h"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include "fenlo/raii/hand_over.h"
#include "fenlo/runtime/guard.h"

namespace fenlo {

struct EngineProcess::Reader {
  GInputStream* stream = nullptr;  // owned by the subprocess
  std::unique_ptr<StreamDecoder> decoder;
  std::function<void(std::string_view)>* handler = nullptr;
  std::vector<char> buffer = std::vector<char>(std::size_t{64} * 1024);
  bool open = true;
};

namespace {

// An asynchronous operation keeps the process object alive until it completes.
struct Op {
  std::shared_ptr<EngineProcess> self;
  void* reader;
};

}  // namespace

std::shared_ptr<EngineProcess> EngineProcess::start(const LaunchPlan& plan, Handlers handlers,
                                                    GCancellable* cancellable, GErrorPtr* error) {
  auto launcher = adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  g_subprocess_launcher_set_stdin_file_path(launcher.get(), "/dev/null");
  if (!plan.workingDir.empty())
    g_subprocess_launcher_set_cwd(launcher.get(), plan.workingDir.c_str());
  for (const auto& [name, value] : plan.env)
    g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);

  std::vector<const gchar*> argv;
  for (const auto& a : plan.argv) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  g_autoptr(GError) e = nullptr;
  GSubprocess* proc = g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &e);
  if (!proc) {
    if (error) error->reset(g_steal_pointer(&e));
    return nullptr;
  }

  auto p = std::make_shared<EngineProcess>(Key{});
  p->process_ = adopt(proc);
  p->cancellable_ = retain(cancellable);
  p->handlers_ = std::move(handlers);
  p->out_ = std::make_unique<Reader>();
  p->out_->stream = g_subprocess_get_stdout_pipe(proc);
  p->out_->decoder = makeDecoder(plan.stdoutEncoding);
  p->out_->handler = &p->handlers_.out;
  p->err_ = std::make_unique<Reader>();
  p->err_->stream = g_subprocess_get_stderr_pipe(proc);
  p->err_->decoder = makeDecoder(plan.stderrEncoding);
  p->err_->handler = &p->handlers_.err;

  p->read_next(*p->out_);
  p->read_next(*p->err_);
  g_subprocess_wait_async(
      proc, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Op> op = take_back<Op>(data);
        const bool ok = g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        if (!ok || g_cancellable_is_cancelled(op->self->cancellable_.get())) return;
        GSubprocess* sp = G_SUBPROCESS(source);
        int status = 0;
        if (g_subprocess_get_if_exited(sp)) {
          status = g_subprocess_get_exit_status(sp);
        } else if (g_subprocess_get_if_signaled(sp)) {
          status = -g_subprocess_get_term_sig(sp);
        }
        rt::guard("engine exit", [&] { op->self->on_exit(status); });
      },
      hand_over(std::make_unique<Op>(Op{p, nullptr})));
  return p;
}

EngineProcess::EngineProcess(Key) {}
EngineProcess::~EngineProcess() = default;

// Reads whatever the pipe holds when it becomes readable, one read at a time
// (each read is handed on as it came), until it would block: one wakeup per
// burst of output rather than a main-loop round trip (and a poll before every
// read) per read. The pipe's reading end is ours alone, so it is made
// non-blocking and read directly. A burst is cut after kReadsPerWakeup reads so
// a flood of output leaves room for the rest of the main loop. The source also
// wakes when the process's cancellable fires, and then ends.
void EngineProcess::read_next(Reader& r) {
  const int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(r.stream));
  g_unix_set_fd_nonblocking(fd, TRUE, nullptr);
  g_autoptr(GSource) source =
      g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_autoptr(GSource) cancelled = g_cancellable_source_new(cancellable_.get());
  g_source_set_dummy_callback(cancelled);
  g_source_add_child_source(source, cancelled);
  g_source_set_callback(
      source, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
        auto* op = static_cast<Op*>(data);
        // After an exception the pipe is still read: an engine whose output
        // nobody reads would block on it.
        return rt::guard("engine output", true,
                         [op] { return op->self->on_readable(*static_cast<Reader*>(op->reader)); })
                   ? G_SOURCE_CONTINUE
                   : G_SOURCE_REMOVE;
      }),
      hand_over(std::make_unique<Op>(Op{shared_from_this(), &r})), &destroy_handed<Op>);
  g_source_attach(source, nullptr);
}

bool EngineProcess::on_readable(Reader& r) {
  const int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(r.stream));
  for (int i = 0; i < kReadsPerWakeup; ++i) {
    if (g_cancellable_is_cancelled(cancellable_.get())) return false;
    const ssize_t n = ::read(fd, r.buffer.data(), r.buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n > 0) {
      if (auto text =
              r.decoder->decode(std::string_view(r.buffer.data(), static_cast<std::size_t>(n))))
        if (*r.handler) (*r.handler)(*text);
      continue;
    }
    // End of the stream, or a read error: nothing more comes from it.
    r.open = false;
    if (auto text = r.decoder->finish())
      if (*r.handler) (*r.handler)(*text);
    maybe_report_exit(false);
    return false;
  }
  return true;
}

void EngineProcess::on_exit(int status) {
  exit_status_ = status;
  if (!out_->open && !err_->open) return maybe_report_exit(false);
  // Output still open: a child of the process may hold it. Give the pipe a
  // moment to drain, then report the exit anyway.
  grace_.reset(g_timeout_add_full(
      G_PRIORITY_DEFAULT, kExitGraceMs,
      [](gpointer data) -> gboolean {
        auto* op = static_cast<Op*>(data);
        op->self->grace_.release();
        if (!g_cancellable_is_cancelled(op->self->cancellable_.get()))
          rt::guard("engine exit", [op] { op->self->maybe_report_exit(true); });
        return G_SOURCE_REMOVE;
      },
      hand_over(std::make_unique<Op>(Op{shared_from_this(), nullptr})), &destroy_handed<Op>));
}

void EngineProcess::maybe_report_exit(bool grace_over) {
  if (exit_reported_ || !exit_status_) return;
  if (!grace_over && (out_->open || err_->open)) return;
  exit_reported_ = true;
  grace_.reset();
  if (handlers_.exit) handlers_.exit(*exit_status_);
}

void EngineProcess::kill() const {
  g_subprocess_send_signal(process_.get(), SIGKILL);
}

}  // namespace fenlo
