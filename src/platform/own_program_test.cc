#include "platform/own_program.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

TEST(OwnProgram, names_the_running_test_program) {
  const auto program = own_program_path();
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->is_absolute());
  EXPECT_EQ(program->filename(), "platform_test");
}

TEST(OwnProgram, paths_are_taken_from_the_program_s_folder) {
  const std::filesystem::path folder = own_program_path()->parent_path();
  struct Case {
    const char* name;
    const char* relative;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"a file beside it", "store_open_child", folder / "store_open_child"},
      {"up and down again", "../../tools/macsim/scenarios",
       folder.parent_path().parent_path() / "tools/macsim/scenarios"},
      {"its own folder", ".", folder / ""},
      {"an absolute path is kept", "/opt/elsewhere/../dist", "/opt/elsewhere/../dist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(beside_own_program(c.relative), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vesperly
