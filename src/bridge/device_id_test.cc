#include "bridge/device_id.h"

#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

TEST(ParseDeviceId, takes_the_text_between_the_first_and_last_quote_of_the_uuid_line) {
  struct Row {
    const char* name;
    const char* output;
    const char* id;
  } rows[] = {
      {"usual line", "  \"IOPlatformSerialNumber\" = \"C02\"\n  \"IOPlatformUUID\" = \"8A1B-C0DE\"\r\n",
       "IOPlatformUUID\" = \"8A1B-C0DE"},
      {"single quote skipped, later line used",
       "\"IOPlatformUUID = broken\n  \"IOPlatformUUID\" = \"later\"\n", "IOPlatformUUID\" = \"later"},
      {"no key", "  \"IOPlatformSerialNumber\" = \"C02\"\n", "unknown"},
      {"empty", "", "unknown"},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_device_id(row.output), row.id) << row.name;
}

TEST(DeviceId, comes_from_ioreg_once_and_stays_for_the_run) {
  test::TempHome home;
  home.write_file("macsim/desktop.json", R"({"platformUuid":"8A1B2C3D-0000-4000-8000-00000000C0DE"})");
  AppHandle app;
  EXPECT_EQ(device_id(app), "IOPlatformUUID\" = \"8A1B2C3D-0000-4000-8000-00000000C0DE");
  home.write_file("macsim/desktop.json", R"({"platformUuid":"changed"})");
  EXPECT_EQ(device_id(app), "IOPlatformUUID\" = \"8A1B2C3D-0000-4000-8000-00000000C0DE");
  EXPECT_EQ(home.calls_of("ioreg").size(), 1u);
}

TEST(DeviceId, is_unknown_for_the_run_when_ioreg_has_no_uuid) {
  test::TempHome home;
  home.set_faults({{"ioreg", {{"stdout", "nothing here\n"}}}});
  AppHandle app;
  EXPECT_EQ(device_id(app), "unknown");
  home.clear_faults();
  EXPECT_EQ(device_id(app), "unknown");
}

}  // namespace
}  // namespace vesperly
