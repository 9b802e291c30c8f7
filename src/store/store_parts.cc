#include "store/store_parts.h"

#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "store/icon_requests.h"
#include "store/permission_cache.h"
#include "store/write_queue.h"
#include "store/write_queue_stats.h"

namespace vesperly {

void install_store_parts(const AppHandle& app) {
  install_database_parts(app);
  install_write_queue_part(app);
  install_write_queue_stats_part(app);
  install_boot_snapshot_marks_part(app);
  install_permission_cache_part(app);
  install_icon_requests_part(app);
}

}  // namespace vesperly
