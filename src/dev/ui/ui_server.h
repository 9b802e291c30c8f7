// The developer console's stand-in for the desktop shell's web views: a loopback HTTP server
// that serves the built web interface from a folder and carries its calls and events. POST
// /invoke (header X-Vesperly-Ui-Token) runs one command through invoke_command and answers 200
// with the reply JSON, 422 {"error": text} for a command error, 401 for a missing or wrong
// token; GET /events (token in the header or the uiToken query parameter) streams the program's
// DOM events as Server-Sent Events; GET /shell (token header) answers what the console's stand-in
// shell was asked (console_shell.h); every other GET serves a file of the assets folder.
// Only a request that names the server itself in Host (127.0.0.1 or localhost with its port)
// and, when it carries an Origin, comes from the server's own origin is served; anything else is
// answered 403, so a page of another site (or one reached through a rebound name) cannot drive
// the console. Connections are bounded: past max_connections a new one is answered 503 and
// closed, and a request (or the wait for the next one) that takes longer than read_deadline ends
// its connection.
// Thread-safety: start() from one thread; each connection is served on its own thread, joined
// (after its socket is shut) when the server ends or the runtime stops; the event hub is locked
// and may be fed from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly::dev {

// "0123…" of `length` random bytes from the system's random source, as lower-case hex.
std::string random_token_hex(size_t bytes = 16);

struct UiServerOptions {
  std::filesystem::path assets;  // the built interface (index.html at its root)
  uint16_t port = 0;             // 0: any free port
  std::string token;             // compared in constant time
  size_t max_connections = 32;   // served at once, open event streams included
  std::chrono::milliseconds read_deadline{10'000};
};

class UiServer {
 public:
  // Binds 127.0.0.1, installs the event window into `app` and starts accepting on a thread of
  // its own. The server ends when destroyed or when the runtime of `app` stops, whichever comes
  // first. Errors: "ui: bind 127.0.0.1:{port}: {reason}", "ui: assets folder {} not found".
  static Result<std::unique_ptr<UiServer>> start(const AppHandle& app, UiServerOptions options);
  ~UiServer();

  uint16_t port() const;
  // The address a browser opens: http://127.0.0.1:{port}/?uiToken={token}
  std::string url() const;

  struct Impl;

 private:
  explicit UiServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace vesperly::dev
