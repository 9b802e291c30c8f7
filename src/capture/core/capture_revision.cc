#include "capture/core/capture_revision.h"

#include <atomic>

namespace vesperly {
namespace {

struct CaptureRevision {
  std::atomic<uint64_t> value{0};
};

std::atomic<uint64_t>& revision(const AppHandle& app) {
  return app.managed<CaptureRevision>()->value;
}

}  // namespace

uint64_t capture_revision(const AppHandle& app) { return revision(app).load(); }

uint64_t next_capture_revision(const AppHandle& app) { return revision(app).fetch_add(1) + 1; }

void install_capture_revision_part(const AppHandle& app) { app.install_part<CaptureRevision>(); }

}  // namespace vesperly
