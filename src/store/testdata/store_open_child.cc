// Test helper, not part of the product: one start of the program against the store in the HOME
// it inherits. Opens both connections as set-up does and prints the store's device id, or the
// open's error on standard error with status 1. Given a path, it first waits until that file
// exists, so that several children can be released at one moment.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "store/database.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 0; i < 60'000 && !std::filesystem::exists(argv[1]); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  vesperly::AppHandle app;
  vesperly::DbConnections connections;
  if (auto opened = connections.ensure(app); !opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  auto reader = connections.read_lock(app);
  if (!reader.ok()) {
    std::fprintf(stderr, "%s\n", reader.error().c_str());
    return 1;
  }
  auto query = (*reader)->prepare("SELECT value FROM local_settings WHERE key = 'deviceId'");
  if (!query.ok()) {
    std::fprintf(stderr, "%s\n", query.error().c_str());
    return 1;
  }
  auto row = query->step();
  if (!row.ok() || !*row) {
    std::fprintf(stderr, "no device id\n");
    return 1;
  }
  std::printf("%s\n", query->column_text(0).c_str());
  return 0;
}
