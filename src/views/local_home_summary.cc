#include "views/local_home_summary.h"

#include "activity/block_queries.h"
#include "activity/local_workstreams.h"
#include "bridge/extension_drain.h"
#include "store/database.h"

namespace vesperly {

Result<HomeSummary> get_local_home_summary_blocking(const AppHandle& app, const Clock& clock) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(std::vector<ActivityBlock> today, today_blocks(app, *db, clock));
  return build_home_summary(today, workstream_label);
}

}  // namespace vesperly
