#include "views/pending_uploads.h"

#include <algorithm>

#include "activity/block_queries.h"
#include "capture/core/exclusions.h"
#include "store/database.h"

namespace vesperly {

namespace {

int64_t pending_limit(const PendingArgs& args) {
  return std::max<int64_t>(args.limit.value_or(kDefaultPendingLimit), 1);
}

}  // namespace

Result<std::vector<ActivityBlock>> get_pending_activity_blocks_blocking(const AppHandle& app,
                                                                        const PendingArgs& args) {
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  return list_pending_blocks(*db, pending_limit(args), lists);
}

Result<std::string> pending_activity_blocks_reply(const AppHandle& app, const PendingArgs& args) {
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  ActivityBlockListText reply;
  VSP_RETURN_IF_ERROR(list_pending_blocks_into(
      *db, pending_limit(args), lists, [&](ActivityBlock&& block) { return reply.add(block); }));
  return std::move(reply).finish();
}

}  // namespace vesperly
