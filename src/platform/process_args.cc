#include "platform/process_args.h"

#include <algorithm>
#include <mutex>

namespace vesperly {
namespace {

// The recorded arguments: a set-once cell. Process-wide on purpose: the arguments are the
// process's own, recorded from main before any runtime exists.
struct ProcessArgs {
  std::once_flag once;
  std::vector<std::string> args;
};

ProcessArgs& process_args() {
  static ProcessArgs* cell = new ProcessArgs();
  return *cell;
}

}  // namespace

void record_process_args(std::vector<std::string> args) {
  ProcessArgs& cell = process_args();
  std::call_once(cell.once, [&] { cell.args = std::move(args); });
}

bool has_background_arg() {
  ProcessArgs& cell = process_args();
  // A reader before the recording finds no arguments and makes any later recording a no-op.
  std::call_once(cell.once, [] {});
  return std::find(cell.args.begin(), cell.args.end(), kBackgroundArg) != cell.args.end();
}

}  // namespace vesperly
