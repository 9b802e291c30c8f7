#include "shell_gtk/generated_context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace vesperly {
namespace {

constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;

struct ConfigJob {
  std::shared_ptr<const EmbeddedAssetTable> assets;
  std::shared_ptr<const GeneratedContext> context;
  std::string error;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->context = std::make_shared<const GeneratedContext>(build_generated_context(job->assets));
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

Result<std::shared_ptr<const GeneratedContext>> generated_context_on_own_thread(
    std::shared_ptr<const EmbeddedAssetTable> assets) {
  ConfigJob job{std::move(assets), nullptr, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(kBuildFailureCode);
  }
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  if (!job.context) return Error{"the generated configuration failed during creation: " + job.error};
  return job.context;
}

}  // namespace vesperly
