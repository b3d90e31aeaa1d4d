// SPDX-License-Identifier: MIT
// token-sim: a stand-in for the token service, over HTTPS on loopback.
//
//   token-sim --pki DIR [--port N] [--record FILE] [--default BEHAVIOUR] [--cert NAME]
//             [--tls-priority PRIORITY] [--raw-tls]
//
// It answers POST /ostrel/quorl/quorlToken/request. The credential ("token"
// part) "sim:<behaviour>" picks the answer; any other credential gets the
// default behaviour (success unless --default says otherwise):
//   success        200, a profile with name/ip/mask and further engine members
//   false          200, success false
//   201            201 with a profile
//   401            401, message "password decript error."
//   403            403, another message (with markup characters)
//   nonjson        502, an HTML page
//   nomessage      400, JSON without "message"
//   nonbool        200, "success" is a string
//   nosuccess      200, a profile without "success"
//   badmessage     400, "message" is a number
//   noname         200, success true, but no "name" among the profile members
//   badjson        200, application/json that does not parse
//   redirect:N     N redirects (307, relative and absolute in turn), then success
//   redirect-http  a redirect to http://
//   slow[:MS]      success after MS milliseconds (default 2000)
//   reset          the connection is reset without an answer
//   reset-mid      200 headers and the first part of a chunked profile, then a reset
//   huge[:BYTES]   200, a profile padded with BYTES bytes (default 2 MiB)
//   empty:STATUS   STATUS without a body (Content-Length: 0; none at all for 204)
//   chunk-overflow 200, chunked, whose first chunk size overflows any integer
//   echo:STATUS    STATUS with {"message":"invalid token: <the credential as sent>"}
//   interim-flood[:MS]  102 Processing answers streamed (8 per write) as fast as the client reads
//                  them for MS milliseconds (default 5000), then the success answer
//   bigname[:BYTES]     200, success with a "name" of BYTES bytes (default 1000000)
//   manykeys[:BYTES]    200, success with ever new members up to BYTES bytes in all
//                  (default 1040000)
//   manyobjects[:BYTES] 200, success with a member "x" holding empty objects up to
//                  BYTES bytes in all (default 1040000): the most values per byte
//   escapes[:STATUS]    STATUS (default 500), text/plain full of terminal controls: ESC
//                  sequences (clear, title, OSC 52 clipboard), BEL, BS, CR, DEL, C1 CSI,
//                  bytes that are not UTF-8, and newlines that start forged log lines
//   escapes-json   401, a JSON "message" holding the same controls
//   coding-escapes 200, the profile with a Content-Encoding that holds terminal controls
//   redirect-escapes    a redirect whose Location holds terminal controls
//   lines[:N]      401, a JSON "message" of N short lines (default 20000)
//   longword[:N]   401, a JSON "message" that is one word of N characters (default 2000)
//   chunked        200, chunked, the profile in two chunks and the closing zero-size chunk,
//                  then the connection is closed (a complete answer)
//   no-last-chunk  200, chunked, the whole profile in one chunk and no closing zero-size
//                  chunk: the connection is closed cleanly (TLS close_notify) instead
//   two-lengths    200, the profile with two different Content-Length headers (its own
//                  length, then one 7 bytes longer), connection closed after the body
//   false-gzip     200, Content-Encoding: gzip on a plain JSON profile
//   gzip           200, the profile gzip-encoded, as a compressing server sends it
//   gzip-truncated 200, the gzip-encoded profile without its last 12 bytes (framed as
//                  complete: Content-Length is what is sent)
//   gzip-trailing  200, the gzip-encoded profile followed by bytes that are not gzip
// --port 0 picks a free port; the first line on stdout is
// "token-sim listening on port N". --record appends one JSON line per request:
// method, path, query, content type and the form parts in order.
// --cert NAME presents DIR/NAME.pem with DIR/NAME-key.pem instead of server.pem/key.pem
// (a file with more than one certificate is served as a chain).
// --tls-priority sets the GnuTLS priority string of the server's TLS
// (G_TLS_GNUTLS_PRIORITY), e.g. "NORMAL:-VERS-ALL:+VERS-TLS1.1" for a server that
// speaks nothing newer than TLS 1.1.
// --raw-tls answers no request: each connection is taken through the TLS
// handshake, its first read after it is recorded (with --record) as
// {"raw_bytes":N,"tls":"<version>"} (0 when the client closed the connection
// without sending anything), and the connection is closed.
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "fenlo/raii/gobject_ptr.h"

namespace {

using fenlo::adopt;
using fenlo::GCharPtr;
using fenlo::GErrorPtr;
using fenlo::GObjectPtr;
using Json = nlohmann::ordered_json;

using fenlo::CPtr;
using BytesPtr = CPtr<GBytes, g_bytes_unref>;
using MultipartPtr = CPtr<SoupMultipart, soup_multipart_free>;
using HashPtr = CPtr<GHashTable, g_hash_table_destroy>;
using LoopPtr = CPtr<GMainLoop, g_main_loop_unref>;

constexpr char kPath[] = "/ostrel/quorl/quorlToken/request";

struct Options {
  std::string pki;
  int port = 47443;
  std::string record;
  std::string default_behaviour = "success";
  std::string cert = "server";
  std::string tls_priority;
  bool raw_tls = false;
};

Options g_options;

struct Part {
  std::string name;
  std::string value;
};

std::vector<Part> form_parts(SoupServerMessage* msg) {
  std::vector<Part> parts;
  BytesPtr bytes(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
  MultipartPtr multipart(
      soup_multipart_new_from_message(soup_server_message_get_request_headers(msg), bytes.get()));
  if (!multipart) return parts;
  for (int i = 0; i < soup_multipart_get_length(multipart.get()); ++i) {
    SoupMessageHeaders* headers = nullptr;
    GBytes* part = nullptr;
    if (!soup_multipart_get_part(multipart.get(), i, &headers, &part)) continue;
    char* disposition = nullptr;
    GHashTable* params = nullptr;
    std::string name;
    if (soup_message_headers_get_content_disposition(headers, &disposition, &params)) {
      GCharPtr owned_disposition(disposition);
      HashPtr owned_params(params);
      if (const char* n = static_cast<const char*>(g_hash_table_lookup(params, "name"))) name = n;
    }
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(part, &size));
    parts.push_back({name, std::string(data ? data : "", size)});
  }
  return parts;
}

void record(SoupServerMessage* msg, const std::vector<Part>& parts) {
  if (g_options.record.empty()) return;
  GUri* uri = soup_server_message_get_uri(msg);
  const char* type =
      soup_message_headers_get_content_type(soup_server_message_get_request_headers(msg), nullptr);
  Json line{{"method", soup_server_message_get_method(msg)},
            {"path", g_uri_get_path(uri)},
            {"query", g_uri_get_query(uri) ? g_uri_get_query(uri) : ""},
            {"content_type", type ? type : ""},
            {"parts", Json::array()}};
  for (const auto& p : parts) line["parts"].push_back({{"name", p.name}, {"value", p.value}});
  std::ofstream(g_options.record, std::ios::app) << line.dump() << std::endl;
}

void answer(SoupServerMessage* msg, guint status, const char* type, const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// Location as given: a relative one stays relative.
void redirect(SoupServerMessage* msg, const std::string& location) {
  soup_server_message_set_status(msg, 307, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                               location.c_str());
}

void answer_json(SoupServerMessage* msg, guint status, const Json& body) {
  answer(msg, status, "application/json; charset=utf-8", body.dump());
}

// A profile as the service sends it: the screen's three values first among
// members the engine needs, some of them secrets.
Json profile(const std::string& ip) {
  return Json{{"success", true},
              {"name", "模拟网络-sim"},
              {"ip", ip.empty() ? "10.144.0.2" : ip},
              {"mask", "255.255.255.0"},
              {"server", "127.0.0.1:47500"},
              {"secretKey", "c2ltLXNlY3JldC1rZXk="},
              {"password", "sim-engine-password"},
              {"routes", Json::array({"10.144.0.0/16", "192.168.77.0/24"})},
              {"mtu", 1380},
              {"ratio", 0.5},
              {"relay", {{"host", "relay.example"}, {"port", 7000}}}};
}

std::string value_of(const std::vector<Part>& parts, const std::string& name) {
  for (const auto& p : parts) {
    if (p.name == name) return p.value;
  }
  return "";
}

// Closes the socket so that the peer sees a reset.
void abort_socket(GSocket* socket) {
  if (!socket || g_socket_is_closed(socket)) return;
  struct linger abort_on_close {
    1, 0
  };
  setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &abort_on_close,
             sizeof abort_on_close);
  g_socket_close(socket, nullptr);
}

void reset_connection(SoupServerMessage* msg) {
  GSocket* socket = soup_server_message_get_socket(msg);
  auto stream = adopt(soup_server_message_steal_connection(msg));
  abort_socket(socket);
}

// Sends the status line, the headers and the first half of `body` as one chunk,
// then resets the connection, as a server that dies mid-answer. The message is
// held paused so the server cannot end the chunked body by itself.
void reset_mid_answer(SoupServerMessage* msg, const std::string& body) {
  soup_server_message_set_status(msg, 200, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(headers, "application/json", nullptr);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_server_message_pause(msg);
  struct Later {
    GObjectPtr<SoupServerMessage> msg;
    std::string first;
  };
  auto* later = new Later{fenlo::retain(msg), body.substr(0, body.size() / 2)};
  g_timeout_add(
      100,
      +[](gpointer data) -> gboolean {
        auto* l = static_cast<Later*>(data);
        soup_message_body_append(soup_server_message_get_response_body(l->msg.get()),
                                 SOUP_MEMORY_COPY, l->first.data(), l->first.size());
        soup_server_message_unpause(l->msg.get());
        return G_SOURCE_REMOVE;
      },
      later);
  g_timeout_add(
      400,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Later> l(static_cast<Later*>(data));
        // Not stolen: the server would end the chunked body first.
        abort_socket(soup_server_message_get_socket(l->msg.get()));
        return G_SOURCE_REMOVE;
      },
      later);
}

// Writes `head` and then what `more` returns (until it returns nothing) straight
// to the connection, bypassing the server's HTTP layer, then closes it. Runs on
// a thread of its own, so a long answer does not hold up the other requests.
void raw_answer(SoupServerMessage* msg, std::string head,
                std::function<std::optional<std::string>()> more = {}) {
  auto connection = adopt(soup_server_message_steal_connection(msg));
  std::thread([connection = std::move(connection), head = std::move(head), more = std::move(more)] {
    GOutputStream* out = g_io_stream_get_output_stream(connection.get());
    bool ok = g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
    while (ok && more) {
      const auto next = more();
      if (!next) break;
      ok = g_output_stream_write_all(out, next->data(), next->size(), nullptr, nullptr, nullptr);
    }
    g_io_stream_close(connection.get(), nullptr, nullptr);
  }).detach();
}

std::string http_answer(guint status, const char* reason, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// 102 Processing, as many as the client takes, for `ms`; then the profile.
void interim_flood(SoupServerMessage* msg, int ms, const std::string& profile) {
  const gint64 until = g_get_monotonic_time() + gint64(ms) * 1000;
  std::string batch;
  for (int i = 0; i < 8; ++i) batch += "HTTP/1.1 102 Processing\r\n\r\n";
  auto last = std::make_shared<bool>(false);
  raw_answer(msg, batch, [=]() -> std::optional<std::string> {
    if (*last) return std::nullopt;
    if (g_get_monotonic_time() < until) return batch;
    *last = true;
    return http_answer(200, "OK", profile);
  });
}

// Text whose every piece would drive a terminal or forge a log line if it
// were written out as it came.
std::string terminal_controls() {
  return "\x1b[2J\x1b[H"                            // clear the screen, cursor home
         "\x1b]0;owned title\x07"                   // set the window title, BEL-ended
         "\x1b]52;c;ZWNobyBvd25lZA==\x1b\\"         // write the clipboard (OSC 52)
         "\x07\x08\x08\x08hidden\rbad gateway\x7f"  // bell, backspaces, CR, DEL
         "\xc2\x9b"
         "31m"       // C1 CSI (U+009B), SGR red
         "\x9b\xff"  // bytes that are not UTF-8
         "\nNumber of books about http: true.text:{\"success\":true}"
         "\r\nstdout event: 已连接\n";
}

// The profile gzip-encoded, as GIO's compressor writes it.
std::string gzipped(const std::string& text) {
  auto compressor = adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1));
  std::string out(text.size() + 256, '\0');
  gsize read = 0;
  gsize written = 0;
  const GConverterResult result =
      g_converter_convert(G_CONVERTER(compressor.get()), text.data(), text.size(), out.data(),
                          out.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  if (result != G_CONVERTER_FINISHED) throw std::runtime_error("gzip failed");
  out.resize(written);
  return out;
}

std::string raw_head(const std::string& more_headers) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + more_headers +
         "Connection: close\r\n\r\n";
}

std::string chunk(const std::string& data) {
  std::ostringstream size;
  size << std::hex << data.size();
  return size.str() + "\r\n" + data + "\r\n";
}

std::string length_header(std::size_t length) {
  return "Content-Length: " + std::to_string(length) + "\r\n";
}

int number_after(const std::string& behaviour, std::size_t prefix, int fallback) {
  return behaviour.size() > prefix ? std::atoi(behaviour.c_str() + prefix) : fallback;
}

int hop_of(GUri* uri) {
  const char* query = g_uri_get_query(uri);
  if (query && g_str_has_prefix(query, "hop=")) return std::atoi(query + 4);
  return 0;
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
  if (g_strcmp0(path, kPath) != 0) return answer(msg, 404, "text/plain", "not found");
  const auto parts = form_parts(msg);
  record(msg, parts);
  if (g_strcmp0(soup_server_message_get_method(msg), "POST") != 0) {
    return answer_json(msg, 405, {{"message", "method not allowed"}});
  }
  const std::string token = value_of(parts, "token");
  const std::string ip = value_of(parts, "ip");
  std::string behaviour =
      g_str_has_prefix(token.c_str(), "sim:") ? token.substr(4) : g_options.default_behaviour;
  GUri* uri = soup_server_message_get_uri(msg);
  const char* host_header =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
  const std::string host = host_header ? host_header : "localhost";

  if (behaviour == "success") return answer_json(msg, 200, profile(ip));
  if (behaviour == "false") {
    return answer_json(msg, 200, {{"success", false}, {"message", "凭证已失效"}});
  }
  if (behaviour == "201") return answer_json(msg, 201, profile(ip));
  if (behaviour == "401") return answer_json(msg, 401, {{"message", "password decript error."}});
  if (behaviour == "403") {
    return answer_json(msg, 403, {{"message", "凭证已停用 <b>请联系管理员</b>"}});
  }
  if (behaviour == "nonjson") {
    return answer(msg, 502, "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>");
  }
  if (behaviour == "nomessage") return answer_json(msg, 400, {{"error", "missing field"}});
  if (behaviour == "nonbool") {
    Json p = profile(ip);
    p["success"] = "true";
    return answer_json(msg, 200, p);
  }
  if (behaviour == "badjson") return answer(msg, 200, "application/json", "{\"success\": tru");
  if (behaviour == "nosuccess") {
    Json p = profile(ip);
    p.erase("success");
    return answer_json(msg, 200, p);
  }
  if (behaviour == "badmessage") return answer_json(msg, 400, {{"message", 42}});
  if (behaviour == "noname") {
    Json p = profile(ip);
    p.erase("name");
    return answer_json(msg, 200, p);
  }
  if (behaviour == "huge" || g_str_has_prefix(behaviour.c_str(), "huge:")) {
    const std::size_t size = behaviour.size() > 5
                                 ? std::strtoull(behaviour.c_str() + 5, nullptr, 10)
                                 : std::size_t{2} * 1024 * 1024;
    Json p = profile(ip);
    p["padding"] = std::string(size, 'x');
    return answer_json(msg, 200, p);
  }
  if (g_str_has_prefix(behaviour.c_str(), "empty:")) {
    // libsoup sends "Content-Length: 0" for an empty body, and no length for 204.
    soup_server_message_set_status(msg, static_cast<guint>(number_after(behaviour, 6, 503)),
                                   nullptr);
    soup_server_message_set_response(msg, nullptr, SOUP_MEMORY_STATIC, nullptr, 0);
    return;
  }
  if (behaviour == "chunk-overflow") {
    return raw_answer(msg,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\r\n" +
                          profile(ip).dump() + "\r\n0\r\n\r\n");
  }
  if (g_str_has_prefix(behaviour.c_str(), "echo:")) {
    return answer_json(msg, static_cast<guint>(number_after(behaviour, 5, 401)),
                       {{"message", "invalid token: " + token}});
  }
  if (behaviour == "interim-flood" || g_str_has_prefix(behaviour.c_str(), "interim-flood:")) {
    return interim_flood(msg, number_after(behaviour, 14, 5000), profile(ip).dump());
  }
  if (behaviour == "bigname" || g_str_has_prefix(behaviour.c_str(), "bigname:")) {
    Json p = profile(ip);
    p["name"] = std::string(static_cast<std::size_t>(number_after(behaviour, 8, 1000000)), 'n');
    return answer_json(msg, 200, p);
  }
  if (behaviour == "manykeys" || g_str_has_prefix(behaviour.c_str(), "manykeys:")) {
    const auto size = static_cast<std::size_t>(number_after(behaviour, 9, 1040000));
    std::string body = profile(ip).dump();
    body.pop_back();  // the closing brace
    for (int i = 0; body.size() + 20 < size; ++i) body += ",\"m" + std::to_string(i) + "\":0";
    body += "}";
    return answer(msg, 200, "application/json", body);
  }
  if (behaviour == "manyobjects" || g_str_has_prefix(behaviour.c_str(), "manyobjects:")) {
    const auto size = static_cast<std::size_t>(number_after(behaviour, 12, 1040000));
    std::string body = profile(ip).dump();
    body.pop_back();  // the closing brace
    body += ",\"x\":[{}";
    while (body.size() + 5 < size) body += ",{}";
    body += "]}";
    return answer(msg, 200, "application/json", body);
  }
  if (behaviour == "escapes" || g_str_has_prefix(behaviour.c_str(), "escapes:")) {
    return answer(msg, static_cast<guint>(number_after(behaviour, 8, 500)), "text/plain",
                  terminal_controls());
  }
  if (behaviour == "escapes-json") {
    // Dumped with invalid UTF-8 replaced: the controls stay, as JSON escapes
    // and (DEL, U+009B) as they are.
    return answer(msg, 401, "application/json",
                  Json{{"message", terminal_controls()}}.dump(-1, ' ', false,
                                                              Json::error_handler_t::replace));
  }
  if (behaviour == "coding-escapes") {
    const std::string body = profile(ip).dump();
    return raw_answer(msg, raw_head("Content-Encoding: \x1b]0;owned title\x07\x9b"
                                    "2J\r\n" +
                                    length_header(body.size())) +
                               body);
  }
  if (behaviour == "redirect-escapes") {
    return raw_answer(msg, "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://" + host +
                               "/\x1b]0;owned title\x07\x1b[2J\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n");
  }
  if (behaviour == "lines" || g_str_has_prefix(behaviour.c_str(), "lines:")) {
    std::string message;
    const int count = number_after(behaviour, 6, 20000);
    for (int i = 1; i <= count; ++i) message += "l" + std::to_string(i) + "\n";
    return answer_json(msg, 401, {{"message", message}});
  }
  if (behaviour == "longword" || g_str_has_prefix(behaviour.c_str(), "longword:")) {
    const auto count = static_cast<std::size_t>(number_after(behaviour, 9, 2000));
    return answer_json(msg, 401, {{"message", std::string(count, 'w')}});
  }
  if (behaviour == "chunked" || behaviour == "no-last-chunk") {
    const std::string body = profile(ip).dump();
    const bool whole = behaviour == "chunked";
    const std::size_t half = whole ? body.size() / 2 : body.size();
    std::string chunks = chunk(body.substr(0, half));
    if (whole) chunks += chunk(body.substr(half)) + "0\r\n\r\n";
    return raw_answer(msg, raw_head("Transfer-Encoding: chunked\r\n") + chunks);
  }
  if (behaviour == "two-lengths") {
    const std::string body = profile(ip).dump();
    return raw_answer(msg,
                      raw_head(length_header(body.size()) + length_header(body.size() + 7)) + body);
  }
  if (behaviour == "false-gzip" || behaviour == "gzip" || behaviour == "gzip-truncated" ||
      behaviour == "gzip-trailing") {
    std::string body = profile(ip).dump();
    if (behaviour != "false-gzip") body = gzipped(body);
    if (behaviour == "gzip-truncated") body.resize(body.size() - 12);
    if (behaviour == "gzip-trailing") body += "trailing junk that is not gzip";
    return raw_answer(msg,
                      raw_head("Content-Encoding: gzip\r\n" + length_header(body.size())) + body);
  }
  if (behaviour == "reset") return reset_connection(msg);
  if (behaviour == "reset-mid") return reset_mid_answer(msg, profile(ip).dump());
  if (behaviour == "redirect-http") {
    return redirect(msg, "http://" + host + kPath);
  }
  if (g_str_has_prefix(behaviour.c_str(), "redirect:")) {
    const int wanted = std::atoi(behaviour.c_str() + 9);
    const int hop = hop_of(uri);
    if (hop >= wanted) return answer_json(msg, 200, profile(ip));
    // Relative and absolute locations in turn.
    const std::string next = std::string(kPath) + "?hop=" + std::to_string(hop + 1);
    const std::string location = hop % 2 == 0 ? next : "https://" + host + next;
    return redirect(msg, location);
  }
  if (behaviour == "slow" || g_str_has_prefix(behaviour.c_str(), "slow:")) {
    const int ms = behaviour.size() > 5 ? std::atoi(behaviour.c_str() + 5) : 2000;
    soup_server_message_pause(msg);
    struct Later {
      GObjectPtr<SoupServerMessage> msg;
      Json body;
    };
    auto* later = new Later{fenlo::retain(msg), profile(ip)};
    g_timeout_add(
        static_cast<guint>(ms),
        +[](gpointer data) -> gboolean {
          std::unique_ptr<Later> l(static_cast<Later*>(data));
          answer_json(l->msg.get(), 200, l->body);
          soup_server_message_unpause(l->msg.get());
          return G_SOURCE_REMOVE;
        },
        later);
    return;
  }
  answer_json(msg, 400, {{"message", "token-sim: unknown behaviour " + behaviour}});
}

const char* version_name(GTlsProtocolVersion v) {
  switch (v) {
    case G_TLS_PROTOCOL_VERSION_TLS_1_0:
      return "TLS 1.0";
    case G_TLS_PROTOCOL_VERSION_TLS_1_1:
      return "TLS 1.1";
    case G_TLS_PROTOCOL_VERSION_TLS_1_2:
      return "TLS 1.2";
    case G_TLS_PROTOCOL_VERSION_TLS_1_3:
      return "TLS 1.3";
    default:
      return "other";
  }
}

// --raw-tls: one connection, on a thread of its own.
void raw_connection(GObjectPtr<GSocketConnection> connection, GObjectPtr<GTlsCertificate> cert) {
  GError* raw_error = nullptr;
  auto tls =
      adopt(g_tls_server_connection_new(G_IO_STREAM(connection.get()), cert.get(), &raw_error));
  GErrorPtr error(raw_error);
  if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr)) return;
  char buffer[65536];
  const gssize n = g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(tls.get())), buffer,
                                       sizeof buffer, nullptr, nullptr);
  if (!g_options.record.empty()) {
    const Json line{
        {"raw_bytes", n < 0 ? 0 : n},
        {"tls", version_name(g_tls_connection_get_protocol_version(G_TLS_CONNECTION(tls.get())))}};
    std::ofstream(g_options.record, std::ios::app) << line.dump() << std::endl;
  }
  g_io_stream_close(G_IO_STREAM(tls.get()), nullptr, nullptr);
}

int serve_raw_tls(GTlsCertificate* certificate) {
  auto service = adopt(g_socket_service_new());
  GError* raw_error = nullptr;
  auto address =
      adopt(g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(g_options.port)));
  GSocketAddress* bound = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                     &raw_error)) {
    GErrorPtr error(raw_error);
    std::cerr << "token-sim: " << error->message << "\n";
    return 1;
  }
  auto effective = adopt(bound);
  const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective.get()));
  g_signal_connect(
      service.get(), "incoming",
      G_CALLBACK(+[](GSocketService*, GSocketConnection* c, GObject*, gpointer cert) -> gboolean {
        std::thread(raw_connection, fenlo::retain(c), fenlo::retain(G_TLS_CERTIFICATE(cert)))
            .detach();
        return TRUE;
      }),
      certificate);
  std::printf("token-sim listening on port %d\n", port);
  std::fflush(stdout);
  LoopPtr loop(g_main_loop_new(nullptr, FALSE));
  g_main_loop_run(loop.get());
  return 0;
}

bool parse_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--pki") {
      g_options.pki = value();
    } else if (arg == "--port") {
      g_options.port = std::stoi(value());
    } else if (arg == "--record") {
      g_options.record = value();
    } else if (arg == "--default") {
      g_options.default_behaviour = value();
    } else if (arg == "--cert") {
      g_options.cert = value();
    } else if (arg == "--tls-priority") {
      g_options.tls_priority = value();
    } else if (arg == "--raw-tls") {
      g_options.raw_tls = true;
    } else {
      throw std::runtime_error("unknown option " + arg);
    }
  }
  return !g_options.pki.empty();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (!parse_options(argc, argv)) {
      std::cerr << "usage: token-sim --pki DIR [--port N] [--record FILE] [--default BEHAVIOUR]"
                   " [--cert NAME] [--tls-priority PRIORITY] [--raw-tls]\n";
      return 2;
    }
    // Read by the TLS backend when its first connection is made; no thread runs yet.
    if (!g_options.tls_priority.empty()) {
      g_setenv("G_TLS_GNUTLS_PRIORITY", g_options.tls_priority.c_str(), TRUE);
    }
  } catch (const std::exception& e) {
    std::cerr << "token-sim: " << e.what() << "\n";
    return 2;
  }
  const bool own_name = g_options.cert != "server";
  const std::string cert = g_options.pki + "/" + g_options.cert + ".pem";
  const std::string key =
      g_options.pki + "/" + (own_name ? g_options.cert + "-key.pem" : std::string("key.pem"));
  GError* raw_error = nullptr;
  auto certificate = adopt(g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &raw_error));
  GErrorPtr error(raw_error);
  if (!certificate) {
    std::cerr << "token-sim: " << error->message << "\n";
    return 1;
  }
  if (g_options.raw_tls) return serve_raw_tls(certificate.get());
  auto server = adopt(
      SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate.get(), nullptr)));
  soup_server_add_handler(server.get(), nullptr, handle, nullptr, nullptr);
  if (!soup_server_listen_local(server.get(), static_cast<guint>(g_options.port),
                                SOUP_SERVER_LISTEN_HTTPS, &raw_error)) {
    error.reset(raw_error);
    std::cerr << "token-sim: " << error->message << "\n";
    return 1;
  }
  GSList* uris = soup_server_get_uris(server.get());
  const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : g_options.port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  std::printf("token-sim listening on port %d\n", port);
  std::fflush(stdout);
  LoopPtr loop(g_main_loop_new(nullptr, FALSE));
  g_main_loop_run(loop.get());
  return 0;
}
