// SPDX-License-Identifier: MIT
#include "token/token_request.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/background.h"
#include "core/log.h"
#include "core/profile_file.h"
#include "fenlo/raii/hand_over.h"
#include "fenlo/runtime/guard.h"
#include "fenlo/settings.h"
#include "fenlo/texts.h"
#include "token/answer_body.h"
#include "token/tls_policy.h"
#include "token/token_answer.h"
#include "token/trust_database.h"

namespace fenlo {

namespace {

constexpr char kTokenPath[] = "/ostrel/quorl/quorlToken/request";
constexpr gsize kReadChunk = gsize{64} * 1024;
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

using GUriPtr = CPtr<GUri, g_uri_unref>;
using GBytesPtr = CPtr<GBytes, g_bytes_unref>;
using ByteArrayPtr = CPtr<GByteArray, g_byte_array_unref>;

// One request from send to answer. Owned by whichever callback is pending.
struct Request {
  // The credential as typed and as sent: no log line shows it while the
  // request lives (the dialog may show the service's message as it came).
  std::optional<SecretScope> secrets;
  ClientState* state;
  GObjectPtr<GCancellable> cancellable;  // the state's: fired when the screen goes
  // The request's own, for all its I/O: fired with the state's, or to refuse a
  // connection the TLS policy does not accept.
  GObjectPtr<GCancellable> io{g_cancellable_new()};
  gulong io_link = 0;  // on `cancellable`, fires `io`
  GObjectPtr<GTlsDatabase> trust;
  GObjectPtr<SoupSession> session;
  GBytesPtr body;  // the multipart form, resent on 307/308
  std::string content_type;
  std::string method = "POST";
  GUriPtr uri;
  GObjectPtr<SoupMessage> message;
  gulong network_events = 0;  // handlers on `message`
  gulong interim_answers = 0;
  gulong body_ends = 0;
  // libsoup's word that the current message's body ended as its framing
  // says (emitted when the body stream is closed after its end).
  bool got_body = false;
  std::string tls_refusal;  // why a connection was refused after its handshake
  int interim = 0;          // interim (1xx) answers so far, every hop counted
  int max_interim = 32;
  bool too_many_interim = false;
  GObjectPtr<GInputStream> stream;
  ByteArrayPtr received{g_byte_array_new()};
  int redirects = 0;
  int max_redirects = 5;
  size_t max_body = 0;
  std::function<void()> finished;

  Request() = default;
  // Its handlers and pending I/O hold its address.
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  Request(Request&&) = delete;
  Request& operator=(Request&&) = delete;

  // The request ends with its owner; whoever waits for it hears of it then,
  // unless the screen went away first.
  ~Request() {
    set_message(nullptr);
    if (io_link) g_cancellable_disconnect(cancellable.get(), io_link);
    if (finished && !gone()) rt::guard("token request finished", finished);
  }
  bool gone() const { return g_cancellable_is_cancelled(cancellable.get()); }
  // Makes `msg` the request's message, its network events heard by the request.
  void set_message(GObjectPtr<SoupMessage> msg);
};
using RequestPtr = std::unique_ptr<Request>;

void send(RequestPtr& r);
void on_read(GObject* source, GAsyncResult* result, gpointer data);

// Once a connection's handshake is done, and before anything is written to it,
// its TLS version must meet the policy; if not, the request is cancelled
// there. (The certificate chain was checked during the handshake by the trust
// database.)
void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection,
                      gpointer data) {
  if (event != G_SOCKET_CLIENT_TLS_HANDSHAKED) return;
  auto* r = static_cast<Request*>(data);
  const bool refused = rt::guard("TLS version check", true, [&] {
    if (!G_IS_TLS_CONNECTION(connection)) return false;
    const auto refusal = token::protocol_refusal(
        g_tls_connection_get_protocol_version(G_TLS_CONNECTION(connection)));
    if (refusal) r->tls_refusal = *refusal;
    return refusal.has_value();
  });
  if (refused) g_cancellable_cancel(r->io.get());
}

// libsoup reads interim answers one after another for as long as they come;
// past the limit the request is cancelled and fails.
void on_interim_answer(SoupMessage*, gpointer data) noexcept {  // throws nothing
  auto* r = static_cast<Request*>(data);
  if (++r->interim <= r->max_interim) return;
  r->too_many_interim = true;
  g_cancellable_cancel(r->io.get());
}

void Request::set_message(GObjectPtr<SoupMessage> msg) {
  if (message) {
    for (gulong* handler : {&network_events, &interim_answers, &body_ends}) {
      if (*handler) g_signal_handler_disconnect(message.get(), *handler);
      *handler = 0;
    }
  }
  message = std::move(msg);
  if (message) {
    network_events =
        g_signal_connect(message.get(), "network-event", G_CALLBACK(on_network_event), this);
    interim_answers =
        g_signal_connect(message.get(), "got-informational", G_CALLBACK(on_interim_answer), this);
    body_ends =
        g_signal_connect(message.get(), "got-body",
                         G_CALLBACK(+[](SoupMessage*, gpointer r) noexcept {  // throws nothing
                           static_cast<Request*>(r)->got_body = true;
                         }),
                         this);
  }
  got_body = false;
}

// The end of every failed request: dialog first, then the error line and status.
void report_failure(Request& r, const std::string& dialog) {
  r.state->showAlertDialog(dialog);
  r.state->setErrorMessage(texts::kRequestFailed);
  r.state->setConnectionStatus(status::kDisconnected);
}

void fail(Request& r, const std::string& text) {
  log_line("error:" + text);
  report_failure(r, text);
}

// No answer at all: refused or reset connection, name resolution, TLS (the
// TLS policy's reason logged when it refused the connection), or an answer
// whose framing leaves it incomplete or ambiguous (`reason` logged), which
// HTTP/1.1 says to discard as if it never came.
void no_answer(Request& r, const GError* error, const std::string& reason = {}) {
  std::string refusal = r.tls_refusal;
  if (refusal.empty() && r.trust) refusal = trustPolicyRefusal(r.trust.get());
  if (!refusal.empty()) {
    log_line("TLS policy: " + refusal);
  } else if (!reason.empty()) {
    log_line(reason);
  } else {
    log_line(error ? error->message : "no answer");
  }
  report_failure(r, texts::kNoAnswer);
}

// The request's exception boundary: each callback libsoup or GIO calls runs its
// body through it. An exception ends the request in the "other exception" row
// (its text logged after "error:" and shown), unless the screen is gone.
template <class F>
void guard_request(RequestPtr& r, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    const std::string text = rt::current_exception_text();
    if (r && !r->gone()) rt::guard("token request", [&] { fail(*r, text); });
  }
}

// The answer is decoded, judged and, when it is a profile, stored on the
// background thread, so no answer within the size limit holds up the window;
// what it means for the screen is done back on the main loop, log lines first.
class AnswerJob final : public BackgroundJob {
 public:
  AnswerJob(Request& r, guint status, std::string media_type, std::string content_encoding)
      : status_(status),
        media_type_(std::move(media_type)),
        content_encoding_(std::move(content_encoding)),
        max_body_(r.max_body),
        body_(std::exchange(r.received, nullptr)),
        screen_(retain(r.cancellable.get())),
        // Every live secret, this request's among them: the lines are cut
        // for the log, and no cut may leave part of one behind.
        secrets_(live_secret_forms()) {
    // Formed here, where the environment is read; made and written there.
    try {
      path_ = configFilePath();
    } catch (const std::exception& e) {
      path_error_ = e.what();
    }
  }

  // The request goes with the job from here on (once nothing can throw).
  void own(RequestPtr r) noexcept { r_ = std::move(r); }

  void work() override {
    const std::string_view raw(reinterpret_cast<const char*>(body_->data), body_->len);
    // Only a body that decodes exactly is judged; one that does not is an
    // answer the client cannot read.
    const token::DecodedBody decoded = token::decode_body(content_encoding_, raw, max_body_);
    body_.reset();
    if (decoded.problem) {
      const std::string message = decoded.problem == token::BodyProblem::tooLarge
                                      ? std::string(texts::kTooLarge)
                                      : token::unreadable_answer(status_);
      answer_ = {token::AnswerKind::failure, {decoded.reason, "error:" + message}, "", message};
      return;
    }
    answer_ = token::classify_answer(
        status_, media_type_, decoded.text,
        [this](std::string_view line) { return redact_secrets(line, secrets_); });
    if (answer_.kind != token::AnswerKind::profile) return;
    if (g_cancellable_is_cancelled(screen_.get())) return;  // nobody to store it for
    try {
      if (!path_error_.empty()) throw ProfileLocationError(path_error_);
      makeProfileDirectory(path_);
      writeProfile(path_, answer_.profile);
    } catch (const std::exception& e) {
      write_error_ = e.what();
      if (write_error_.empty()) write_error_ = "?";
    }
  }

  void done(std::exception_ptr error) override {
    guard_request(r_, [&] {
      Request& r = *r_;
      if (r.gone()) return;
      if (error) std::rethrow_exception(error);
      for (const auto& line : answer_.log) log_line(line);
      switch (answer_.kind) {
        case token::AnswerKind::profile:
          if (!write_error_.empty()) return fail(r, std::string(texts::kCannotSave) + write_error_);
          r.state->readConfig();
          r.state->doConnect();
          return;
        case token::AnswerKind::refused:
        case token::AnswerKind::otherSuccess:
          return;
        case token::AnswerKind::errorAnswer:
        case token::AnswerKind::failure:
          return report_failure(r, answer_.message);
      }
    });
  }

 private:
  RequestPtr r_;  // touched on the main loop only
  guint status_;
  std::string media_type_;
  std::string content_encoding_;
  size_t max_body_;
  ByteArrayPtr body_;
  GObjectPtr<GCancellable> screen_;
  std::vector<std::string> secrets_;
  std::string path_;
  std::string path_error_;
  token::Answer answer_;
  std::string write_error_;
};

void handle_answer(RequestPtr& r) {
  SoupMessage* msg = r->message.get();
  SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
  const char* media = soup_message_headers_get_content_type(headers, nullptr);
  const char* coding = soup_message_headers_get_list(headers, "Content-Encoding");
  const guint status = soup_message_get_status(msg);
  auto job = std::make_unique<AnswerJob>(*r, status, media ? media : "", coding ? coding : "");
  job->own(std::move(r));
  run_in_background(std::move(job));
}

void read_answer(RequestPtr& r, GObject* source, GAsyncResult* result) {
  g_autoptr(GError) error = nullptr;
  GBytesPtr chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
  if (r->gone()) return;
  if (!chunk) return no_answer(*r, error);
  gsize size = 0;
  const auto* bytes = static_cast<const guint8*>(g_bytes_get_data(chunk.get(), &size));
  if (size == 0) {
    g_input_stream_close(r->stream.get(), nullptr, nullptr);
    // Only libsoup's got-body (emitted when the body stream closes) says the
    // whole body arrived. (libsoup 3.2 itself takes a chunked body cut by a
    // clean close where a chunk size was due for a whole one, and says so;
    // later versions fail the read, which ends the request as no answer.)
    if (!r->got_body) return no_answer(*r, nullptr, "the answer ended before it was complete");
    return handle_answer(r);
  }
  if (r->received->len + size > r->max_body) {
    g_input_stream_close(r->stream.get(), nullptr, nullptr);
    return fail(*r, texts::kTooLarge);
  }
  g_byte_array_append(r->received.get(), bytes, static_cast<guint>(size));
  GInputStream* stream = r->stream.get();
  GCancellable* cancellable = r->io.get();
  g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable, on_read,
                                  hand_over(std::move(r)));
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  RequestPtr r = take_back<Request>(data);
  guard_request(r, [&] { read_answer(r, source, result); });
}

// Every Content-Length value of the answer, each header on its own.
std::vector<std::string> content_lengths(SoupMessageHeaders* headers) {
  std::vector<std::string> values;
  soup_message_headers_foreach(
      headers,
      +[](const char* name, const char* value, gpointer data) {
        if (g_ascii_strcasecmp(name, "Content-Length") != 0) return;
        // Without the value the answer's length is judged on the rest.
        rt::guard("answer headers",
                  [&] { static_cast<std::vector<std::string>*>(data)->emplace_back(value); });
      },
      &values);
  return values;
}

bool is_redirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Follows a redirect by hand: https only, and only so many times.
void follow(RequestPtr& r, guint status, const char* location) {
  g_input_stream_close(r->stream.get(), nullptr, nullptr);
  r->stream.reset();
  if (++r->redirects > r->max_redirects) return fail(*r, texts::kTooManyRedirects);
  g_autoptr(GError) error = nullptr;
  GUriPtr next(g_uri_parse_relative(r->uri.get(), location, kUriFlags, &error));
  if (!next || !g_uri_get_host(next.get())) return fail(*r, texts::kBadRedirect);
  if (g_ascii_strcasecmp(g_uri_get_scheme(next.get()), "https") != 0) {
    return fail(*r, texts::kInsecureRedirect);
  }
  // As browsers do: 303 always, and 301/302 after a POST, continue with a GET.
  if (status == 303 || ((status == 301 || status == 302) && r->method == "POST")) {
    r->method = "GET";
    r->body.reset();
  }
  r->uri = std::move(next);
  send(r);
}

void answer_arrived(RequestPtr& r, GObject* source, GAsyncResult* result) {
  g_autoptr(GError) error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  r->stream = adopt(stream);
  if (r->gone()) return;
  if (!stream && r->too_many_interim) return fail(*r, texts::kTooManyInterim);
  if (!stream) return no_answer(*r, error);
  // Two different lengths leave the answer's end to guesswork: HTTP/1.1 has
  // the client discard it, whichever length libsoup went by.
  if (const auto conflict = token::length_conflict(
          content_lengths(soup_message_get_response_headers(r->message.get())))) {
    return no_answer(*r, nullptr, *conflict);
  }
  const guint status = soup_message_get_status(r->message.get());
  const char* location =
      soup_message_headers_get_one(soup_message_get_response_headers(r->message.get()), "Location");
  if (is_redirect(status) && location) return follow(r, status, location);
  GInputStream* s = r->stream.get();
  GCancellable* cancellable = r->io.get();
  g_input_stream_read_bytes_async(s, kReadChunk, G_PRIORITY_DEFAULT, cancellable, on_read,
                                  hand_over(std::move(r)));
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  RequestPtr r = take_back<Request>(data);
  guard_request(r, [&] { answer_arrived(r, source, result); });
}

void send(RequestPtr& r) {
  // Loopback hosts are reached directly, as browsers do (a proxy would reach
  // its own loopback, not ours); every other host goes through the system's
  // proxy settings. Decided per hop, since a redirect may change the host.
  // Skipping the resolver for loopback also spares loading it.
  soup_session_set_proxy_resolver(r->session.get(),
                                  token::isLoopbackHost(g_uri_get_host(r->uri.get()))
                                      ? nullptr
                                      : g_proxy_resolver_get_default());
  r->set_message(adopt(soup_message_new_from_uri(r->method.c_str(), r->uri.get())));
  soup_message_add_flags(r->message.get(), SOUP_MESSAGE_NO_REDIRECT);
  // The codings decode_body undoes (the session decodes nothing itself).
  soup_message_headers_replace(soup_message_get_request_headers(r->message.get()),
                               "Accept-Encoding", token::kAcceptedCodings);
  if (r->body) {
    soup_message_set_request_body_from_bytes(r->message.get(), r->content_type.c_str(),
                                             r->body.get());
  }
  SoupSession* session = r->session.get();
  SoupMessage* msg = r->message.get();
  GCancellable* cancellable = r->io.get();
  soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, cancellable, on_sent,
                          hand_over(std::move(r)));
}

GObjectPtr<GTlsDatabase> load_trust(const TokenConfig& config) {
  if (config.extra_trust) return retain(config.extra_trust.get());
  if (config.extra_ca_file.empty()) return nullptr;
  g_autoptr(GError) error = nullptr;
  GTlsDatabase* db = g_tls_file_database_new(config.extra_ca_file.c_str(), &error);
  if (!db) log_line(std::string("error:") + error->message);
  return adopt(db);
}

}  // namespace

bool token::isLoopbackHost(std::string_view host) {
  std::string name(host);
  if (!name.empty() && name.back() == '.') name.pop_back();  // "localhost." is the same name
  if (g_ascii_strcasecmp(name.c_str(), "localhost") == 0) return true;
  auto address = adopt(g_inet_address_new_from_string(std::string(host).c_str()));
  return address && g_inet_address_get_is_loopback(address.get());
}

TokenConfig TokenConfig::fromSettings() {
  TokenConfig config;
  config.host = settings::kTokenHost;
  config.extra_ca_file = settings::kExtraCaFile;
  return config;
}

std::string TokenConfig::url() const {
  return "https://" + host + kTokenPath;
}

namespace {

void start(RequestPtr& r, const std::string& token, const std::string& ip,
           const TokenConfig& config) {
  ClientState& state = *r->state;
  const auto form = token::build_form(token, ip, state.deviceData());
  if (!form) return state.showAlertDialog(texts::kNoDeviceInfo);

  r->max_redirects = config.max_redirects;
  r->max_body = config.max_body;
  r->max_interim = config.max_interim;
  g_autoptr(GError) error = nullptr;
  r->uri.reset(g_uri_parse(config.url().c_str(), kUriFlags, &error));
  if (!r->uri) return fail(*r, error->message);
  // GIO's TLS backend is loaded here, at the first request, and not before:
  // loading it (glib-networking, GnuTLS) costs tens of milliseconds and a few
  // MiB that a start without a request never needs. Its default database
  // becomes the lazy one once per process (token/trust_database.h).
  installLazySystemTrust();
  // The system store plus the extra CA, the store read only when a chain needs
  // it.
  const auto extra = load_trust(config);
  r->trust = makeTrustDatabase(extra.get());
  r->session = adopt(soup_session_new_with_options("tls-database", r->trust.get(), nullptr));
  // Content codings are undone by decode_body, strictly; libsoup's decoder
  // would hand on a body that is not what its label says.
  soup_session_remove_feature_by_type(r->session.get(), SOUP_TYPE_CONTENT_DECODER);

  CPtr<SoupMultipart, soup_multipart_free> multipart(
      soup_multipart_new(SOUP_FORM_MIME_TYPE_MULTIPART));
  for (const auto& field : *form) {
    soup_multipart_append_form_string(multipart.get(), field.name.c_str(), field.value.c_str());
  }
  CPtr<SoupMessageHeaders, soup_message_headers_unref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_MULTIPART));
  GBytes* body = nullptr;
  soup_multipart_to_message(multipart.get(), headers.get(), &body);
  r->body.reset(body);
  r->content_type = soup_message_headers_get_one(headers.get(), "Content-Type");

  send(r);
}

}  // namespace

void requestToken(ClientState& state, const std::string& token, const std::string& ip,
                  const TokenConfig& config, std::function<void()> finished) {
  auto r = std::make_unique<Request>();
  r->secrets.emplace(std::vector<std::string>{token, token::trim_text(token)});
  r->state = &state;
  r->cancellable = retain(state.cancellable());
  r->io_link = g_cancellable_connect(r->cancellable.get(),
                                     G_CALLBACK(+[](GCancellable*, gpointer io) noexcept {
                                       g_cancellable_cancel(G_CANCELLABLE(io));
                                     }),
                                     r->io.get(), nullptr);
  r->finished = std::move(finished);
  guard_request(r, [&] { start(r, token, ip, config); });
}

}  // namespace fenlo
