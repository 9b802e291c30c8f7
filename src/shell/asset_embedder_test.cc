// The build step that embeds the interface: it refuses missing or stale build output with a
// clear message, so a program never carries an old interface.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_home.h"
#include "platform/own_program.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

struct EmbedRun {
  int code;
  std::string output;
};

EmbedRun embed(const fs::path& dist, const fs::path& out, const fs::path& sources) {
  const std::string command = beside_own_program(VESPERLY_ASSET_EMBEDDER).string() + " --dist '" + dist.string() +
                              "' --out '" + out.string() + "' --symbol probe --stale-check '" +
                              sources.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buf[256];
  while (pipe && fgets(buf, sizeof buf, pipe)) output += buf;
  const int status = pipe ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class AssetEmbedderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dist / "assets");
    fs::create_directories(sources);
    std::ofstream(sources / "main.ts") << "export {};";
  }
  void build_output() {
    std::ofstream(dist / "index.html") << "<!doctype html><script>inline()</script>";
    std::ofstream(dist / "assets" / "index-AAAAAAAA.js") << "console.log(1);";
    // The build output is newer than the sources it came from.
    fs::last_write_time(sources / "main.ts",
                        fs::last_write_time(dist / "index.html") - std::chrono::hours(1));
  }
  test::TempHome home;
  fs::path dist = home.home() / "web" / "dist";
  fs::path sources = home.home() / "web" / "src";
  fs::path out = home.home() / "assets.cc";
};

TEST_F(AssetEmbedderTest, missing_output_fails_with_its_path) {
  const EmbedRun run = embed(dist, out, sources);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find("web interface build output missing: " + (dist / "index.html").string()),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(AssetEmbedderTest, output_older_than_a_source_fails_and_names_the_source) {
  build_output();
  fs::last_write_time(sources / "main.ts",
                      fs::last_write_time(dist / "index.html") + std::chrono::hours(1));
  const EmbedRun run = embed(dist, out, sources);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find("web interface build output is stale: " + (sources / "main.ts").string()),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(AssetEmbedderTest, fresh_output_is_embedded_with_its_hashes) {
  build_output();
  const EmbedRun run = embed(dist, out, sources);
  ASSERT_EQ(run.code, 0) << run.output;
  std::ifstream in(out);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(source.find("\"/assets/index-AAAAAAAA.js\""), std::string::npos);
  EXPECT_NE(source.find("const EmbeddedAssetData& probe()"), std::string::npos);
  // sha256 of "console.log(1);" and of the inline script "inline()".
  EXPECT_NE(source.find("'sha256-"), std::string::npos);
  EXPECT_NE(source.find("kPage0"), std::string::npos);
}

}  // namespace
}  // namespace vesperly
