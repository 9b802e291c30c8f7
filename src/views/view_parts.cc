#include "views/view_parts.h"

#include "views/agent_status.h"
#include "views/app_bundle_lookup.h"
#include "views/boot_snapshot.h"
#include "views/hourly_analytics.h"
#include "views/icon_threads.h"
#include "views/runtime_diagnostics.h"
#include "views/runtime_startup.h"
#include "views/today_projection.h"
#include "views/view_runtimes.h"

namespace vesperly {

void install_view_parts(const AppHandle& app) {
  app.install_part<ProjectionState>();
  app.install_part<AnalyticsState>();
  app.install_part<ViewRuntimes>();
  app.install_part<IconEnrichmentThreads>();
  app.install_part<AppBundleLookup>();
  app.install_part<RuntimeStartTime>();
  install_boot_snapshot_part(app);
  install_runtime_startup_part(app);
  install_agent_status_part(app);
}

}  // namespace vesperly
