#include "capture/core/capture_revision.h"

#include <atomic>

namespace vesperly {
namespace {

std::atomic<uint64_t> g_capture_revision{0};

}  // namespace

uint64_t capture_revision() { return g_capture_revision.load(); }

uint64_t next_capture_revision() { return g_capture_revision.fetch_add(1) + 1; }

}  // namespace vesperly
