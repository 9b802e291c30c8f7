#include "store/permission_cache.h"
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

AgentPermissions probe_with_note(const std::string& note) {
  AgentPermissions permissions;
  permissions.details = {note};
  return permissions;
}

TEST(PermissionCache, serves_a_probe_for_29999_ms_and_empties_on_invalidation) {
  AppHandle app;
  test::FakeClock clock(1'000'000);
  EXPECT_EQ(cached_permissions(app, clock), std::nullopt) << "empty when the runtime starts";
  store_permissions(app, probe_with_note("first"), clock);
  clock.advance_ms(29'999);
  ASSERT_TRUE(cached_permissions(app, clock).has_value());
  EXPECT_EQ(cached_permissions(app, clock)->details.at(0), "first");
  clock.advance_ms(1);
  EXPECT_EQ(cached_permissions(app, clock), std::nullopt);

  store_permissions(app, probe_with_note("second"), clock);
  store_permissions(app, probe_with_note("third"), clock);
  EXPECT_EQ(cached_permissions(app, clock)->details.at(0), "third") << "the later store wins";
  invalidate_permission_cache(app);
  EXPECT_EQ(cached_permissions(app, clock), std::nullopt);
}

}  // namespace
}  // namespace vesperly
