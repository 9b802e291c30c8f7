// vesperly-native-messaging-host: started by a browser for the extension's native messaging
// connection; serves it until the browser closes the pipe. Arguments are ignored, nothing is
// logged, and the exit status is always 0.
#include <csignal>

#include "host/host_loop.h"

int main() {
  // A browser that has gone away must surface as a failed write, not end the host by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  vesperly::run_native_messaging_host();
  return 0;
}
