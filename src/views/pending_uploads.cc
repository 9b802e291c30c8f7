#include "views/pending_uploads.h"

#include <algorithm>

#include "activity/block_queries.h"
#include "capture/core/exclusions.h"
#include "store/database.h"

namespace vesperly {

Result<std::vector<ActivityBlock>> get_pending_activity_blocks_blocking(const AppHandle& app,
                                                                        const PendingArgs& args) {
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  const int64_t limit = std::max<int64_t>(args.limit.value_or(kDefaultPendingLimit), 1);
  return list_pending_blocks(*db, limit, lists);
}

}  // namespace vesperly
