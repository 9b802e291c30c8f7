#include "platform/process_args.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

TEST(ProcessArgs, only_the_exact_argument_selects_the_background_agent) {
  record_process_args({"/Applications/Vesperly", "--background=1", "--Background", "--background"});
  EXPECT_TRUE(has_background_arg());
  record_process_args({"/Applications/Vesperly"});  // the first recording stays
  EXPECT_TRUE(has_background_arg());
}

TEST(ProcessArgs, near_misses_do_not_count) {
  record_process_args({"/Applications/Vesperly", "--background=1", " --background"});
  EXPECT_FALSE(has_background_arg());
}

}  // namespace
}  // namespace vesperly
