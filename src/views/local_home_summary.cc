#include "views/local_home_summary.h"

#include "activity/block_queries.h"
#include "activity/local_workstreams.h"
#include "bridge/extension_drain.h"
#include "store/database.h"

namespace vesperly {

Result<HomeSummary> get_local_home_summary_blocking(const AppHandle& app, const Clock& clock) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  // Each block is classified as its row is read: the summary keeps none of the metadata, and
  // reads the members its workstream labels ask for straight from the row's text.
  std::vector<HomeBlockFacts> facts;
  WorkstreamLabels labels(&(*db).checked_texts());
  VSP_RETURN_IF_ERROR(today_blocks_viewed(
      app, *db, clock, [&](ActivityBlock&& block, std::optional<MetadataTextView> metadata) {
        facts.push_back(home_block_facts(
            block, [&](const ActivityBlock& b) { return labels.label(b, metadata); }));
        return true;
      }));
  return build_home_summary(facts);
}

}  // namespace vesperly
