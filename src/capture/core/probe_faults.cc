#include "capture/core/probe_faults.h"

#include <mutex>
#include <utility>

namespace vesperly {
namespace {

struct ProbeFaultCell {
  // Guards `fault`.
  std::mutex mutex;
  std::optional<std::string> fault;
};

}  // namespace

void set_probe_fault(const AppHandle& app, std::optional<std::string> fault) {
  auto cell = app.managed<ProbeFaultCell>();
  std::lock_guard<std::mutex> lock(cell->mutex);
  cell->fault = std::move(fault);
}

std::optional<std::string> probe_fault(const AppHandle& app) {
  auto cell = app.managed<ProbeFaultCell>();
  std::lock_guard<std::mutex> lock(cell->mutex);
  return cell->fault;
}

void install_probe_faults_part(const AppHandle& app) { app.install_part<ProbeFaultCell>(); }

}  // namespace vesperly
