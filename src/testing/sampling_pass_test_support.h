// Test fixture for the sampling pass: a probe test whose capture environment's clock stands at
// kNow and whose icons name what was asked for, folders under the temporary home, the
// extension's transport and contexts set by hand, and the desktops the cases list.
// Thread-safety: the test's main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/extension_state.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_icons.h"
#include "capture/tick/sampling_pass.h"
#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/probe_fixture_test_support.h"
#include "testing/simulated_desktops.h"

namespace vesperly::test {

// Icons that name what was asked for.
struct NamingIcons final : CaptureIcons {
  std::optional<std::string> cached_app_icon(const AppHandle&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> request_app_icon(const AppHandle&, std::string_view name,
                                              std::optional<int32_t>) override {
    return "icon:" + std::string(name);
  }
  std::optional<std::string> favicon_url(std::string_view domain) override {
    return "favicon:" + std::string(domain);
  }
};

class SamplingPass : public ProbeTest {
 protected:
  static constexpr int64_t kNow = 1'700'000'000'000;

  SamplingPass() {
    auto env = std::make_shared<CaptureEnvironment>();
    env->clock = clock_;
    app_.manage(env);
    install_capture_icons(app_, std::make_shared<NamingIcons>());
  }

  std::vector<CaptureSnapshot> pass(const std::string& level = "domain_and_title",
                                    bool private_mode = false,
                                    const std::vector<std::string>& excluded_apps = {},
                                    const std::vector<std::string>& excluded_domains = {}) {
    auto result =
        collect_window_snapshots(app_, level, private_mode, excluded_apps, excluded_domains);
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : std::vector<CaptureSnapshot>{};
  }

  // A folder under the temporary home, with a ".git" inside when it is a repository.
  std::string folder(const std::string& relative, bool repository = false) {
    std::filesystem::path path = home_.home() / relative;
    std::filesystem::create_directories(path);
    if (repository) std::filesystem::create_directories(path / ".git");
    return path.string();
  }

  void extension_seen(int64_t ago_ms) {
    record_bridge_transport(app_, extension_state(app_), "http", FakeClock(kNow - ago_ms));
  }
  void extension_context(const std::string& browser, ExtensionContext context) {
    context.updated_at_ms = kNow - 1'000;
    (**extension_state(app_).contexts.lock("test"))[browser] = std::move(context);
  }

  size_t tool_runs() { return home_.calls().size(); }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(kNow, 0);
  AppHandle app_;
};

// The metadata as the tick lets it leave, with the resolver's nested records written in.
inline nlohmann::json meta(CaptureSnapshot s) {
  write_resolution_records(s);
  return metadata_json(*s.metadata);
}

}  // namespace vesperly::test
