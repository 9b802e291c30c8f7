// The heap policy as the set-up leaves it, seen through the allocator's own accounts: the heap a
// day's listing frees stays at hand for the next one, and a block the size of a month's reply
// goes back to the system when freed. ctest runs each case in a process of its own, so before
// the set-up the allocator has glibc's own thresholds, which give a freed top of more than
// 128 KB back at once.
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "app/setup.h"
#include "platform/app_handle.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(SetupHeapPolicy, keeps_a_freed_day_at_hand_and_gives_a_freed_month_back) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#else
  test::TempHome home;
  AppHandle app;
  install_program_services(app);

  // A day's listing at four times a busy day: some 3,000 records of a few kilobytes, freed
  // together, which leaves the top of the heap free.
  std::vector<char*> day;
  day.reserve(3072);
  for (size_t i = 0; i < 3072; ++i) {
    day.push_back(static_cast<char*>(std::malloc(4096)));
    day.back()[0] = static_cast<char>(i);
  }
  for (auto it = day.rbegin(); it != day.rend(); ++it) std::free(*it);
  EXPECT_GE(mallinfo2().keepcost, 12 * kMiB) << "the freed day went back to the system";

  // A month's range reply, written as one text.
  const size_t mapped_before = mallinfo2().hblkhd;
  char* month = static_cast<char*>(std::malloc(290 * kMiB));
  ASSERT_NE(month, nullptr);
  month[0] = 1;
  EXPECT_GE(mallinfo2().hblkhd, mapped_before + 290 * kMiB) << "the month was not mapped";
  std::free(month);
  EXPECT_LT(mallinfo2().hblkhd, mapped_before + kMiB) << "the freed month stayed mapped";

  app.stop();
#endif
}

}  // namespace
}  // namespace vesperly
