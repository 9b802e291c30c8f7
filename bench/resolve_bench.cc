// Resolutions per second for a realistic mix of windows at deep_context (an editor on a file in
// a repository, a browser on an issue page, a chat channel, a design canvas, a terminal in a
// repository, a music player, a meeting), and the bytes of metadata written per window; beside
// the baseline of writing only the raw snapshot's JSON for the same windows, in the same run.
// The resolution runs twice: filling the metadata tree and then printing it, and streaming the
// same metadata text without the tree. Then capture's own path for one pass over the mix (flat
// keys for every window, the nested records and the print for the primary one), beside the same
// pass with every window's full tree filled, as capture ran it before.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "bench/macsim_path.h"
#include "context/context_resolution.h"
#include "context/raw_app_snapshot.h"
#include "metadata/block_metadata.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

struct Window {
  RawAppSnapshot snapshot;
  const char* source_type;
  nlohmann::json metadata;
};

std::vector<Window> window_mix(const std::filesystem::path& home) {
  const std::filesystem::path repo = home / "atlas";
  std::filesystem::create_directories(repo / ".git");
  std::filesystem::create_directories(repo / "src");
  auto base = [](const char* app, const char* title) {
    RawAppSnapshot s;
    s.captured_at_ms = 1'700'000'000'000;
    s.app_name = app;
    s.window_title = title;
    s.capture_level = CaptureLevel::kDeepContext;
    return s;
  };
  std::vector<Window> mix;
  RawAppSnapshot editor = base("Code", "main.rs - atlas");
  editor.document_path = (repo / "src" / "main.rs").string();
  editor.cwd = repo.string();
  editor.focused_element = FocusedElementSnapshot{"AXTextArea", "Editor"};
  editor.accessibility.visible_labels = {"Explorer", "Outline", "Timeline", "Problems"};
  editor.accessibility.selected_tabs = {"main.rs"};
  mix.push_back({editor, "window", nlohmann::json::object()});

  RawAppSnapshot issue = base("Safari", "ENG-142 Fix login redirect - Tracker");
  issue.url = "https://tracker.example.com/acme/issues/ENG-142";
  issue.domain = "tracker.example.com";
  issue.app_family = AppFamily::kWebkit;
  mix.push_back({issue, "browser", nlohmann::json::object()});

  RawAppSnapshot chat = base("Slack", "#release - Acme - Slack");
  chat.accessibility.visible_labels = {"Channel", "Thread", "Message"};
  chat.accessibility.selected_sidebar_items = {"release"};
  mix.push_back({chat, "window", nlohmann::json::object()});

  RawAppSnapshot design = base("Figma", "Home Page - Landing");
  design.accessibility.roles_present = {"AXCanvas", "AXGroup"};
  design.accessibility.visible_labels = {"Layers", "Assets", "Frame"};
  mix.push_back({design, "window", nlohmann::json::object()});

  RawAppSnapshot terminal = base("Terminal", "atlas - zsh");
  terminal.cwd = repo.string();
  terminal.accessibility.roles_present = {"AXTextArea"};
  mix.push_back({terminal, "window", nlohmann::json::object()});

  RawAppSnapshot music = base("Spotify", "Spotify");
  music.accessibility.roles_present = {"AXSlider"};
  mix.push_back({music, "window",
                 {{"mediaTitle", "Song A"}, {"mediaArtist", "Artist B"}, {"mediaAlbum", "Album C"}}});

  RawAppSnapshot meeting = base("Zoom", "Weekly Planning - Zoom Meeting");
  meeting.accessibility.visible_labels = {"Mute", "Participants", "Leave"};
  mix.push_back({meeting, "meeting", nlohmann::json::object()});
  return mix;
}

void BM_RawSnapshotJsonBaseline(benchmark::State& state) {
  vesperly::test::TempHome home;
  const std::vector<Window> mix = window_mix(home.home());
  size_t bytes = 0;
  size_t windows = 0;
  for (auto _ : state) {
    for (const Window& w : mix) {
      const std::string text = json_text(raw_app_snapshot_to_json(w.snapshot));
      bytes += text.size();
      ++windows;
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(windows));
  state.counters["bytes_per_window"] = static_cast<double>(bytes) / static_cast<double>(windows);
}

void BM_ResolveContext(benchmark::State& state) {
  vesperly::test::TempHome home;
  const std::vector<Window> mix = window_mix(home.home());
  size_t bytes = 0;
  size_t windows = 0;
  for (auto _ : state) {
    // One pass over the mix, as a sampling pass resolves its windows: the project above a path
    // is probed once per pass.
    ProjectLookups pass_lookups;
    for (const Window& w : mix) {
      nlohmann::json metadata = w.metadata;
      std::optional<std::string> title;
      const ContextResolution r =
          resolve_context(w.snapshot, w.source_type, metadata, title, &pass_lookups);
      benchmark::DoNotOptimize(r.context.surface.confidence);
      bytes += json_text(metadata).size();
      ++windows;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(windows));
  state.counters["bytes_per_window"] = static_cast<double>(bytes) / static_cast<double>(windows);
}

void BM_ResolveContextText(benchmark::State& state) {
  vesperly::test::TempHome home;
  const std::vector<Window> mix = window_mix(home.home());
  size_t bytes = 0;
  size_t windows = 0;
  for (auto _ : state) {
    ProjectLookups pass_lookups;
    for (const Window& w : mix) {
      std::string text;
      std::optional<std::string> title;
      const ContextResolution r =
          resolve_context_text(w.snapshot, w.source_type, w.metadata, title, text, &pass_lookups);
      benchmark::DoNotOptimize(r.context.surface.confidence);
      bytes += text.size();
      ++windows;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(windows));
  state.counters["bytes_per_window"] = static_cast<double>(bytes) / static_cast<double>(windows);
}

// Capture's own path over the same mix, as one sampling pass: every window resolved into its
// flat keys in typed metadata, then the nested records written into the primary window's alone
// (here the editor, the first window) and that metadata encoded once, as it leaves the tick. The
// flat form takes its snapshot by value, so each window's snapshot is copied here, which the pass,
// handing over the snapshot it just built, does not pay.
void BM_CapturePass(benchmark::State& state) {
  vesperly::test::TempHome home;
  const std::vector<Window> mix = window_mix(home.home());
  size_t bytes = 0;
  size_t windows = 0;
  std::vector<BlockMetadata> given;
  for (const Window& w : mix) given.push_back(block_metadata_of_value(w.metadata));
  for (auto _ : state) {
    ProjectLookups pass_lookups;
    std::vector<BlockMetadata> metadata(mix.size());
    std::vector<ResolutionRecords> records(mix.size());
    std::vector<ContextResolution> resolutions;
    resolutions.reserve(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
      metadata[i] = given[i];
      std::optional<std::string> title;
      resolutions.push_back(resolve_context_flat(mix[i].snapshot, mix[i].source_type, metadata[i],
                                                 title, records[i], &pass_lookups));
      benchmark::DoNotOptimize(resolutions.back().context.surface.confidence);
      ++windows;
    }
    put_resolution_records(metadata[0], std::move(records[0]), resolutions[0].context);
    bytes += encode_block_metadata(metadata[0]).size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(windows));
  state.counters["printed_bytes_per_pass"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// The same pass as capture ran it before: every window's full tree filled, the primary printed.
void BM_CapturePassFullTrees(benchmark::State& state) {
  vesperly::test::TempHome home;
  const std::vector<Window> mix = window_mix(home.home());
  size_t bytes = 0;
  size_t windows = 0;
  for (auto _ : state) {
    ProjectLookups pass_lookups;
    std::vector<nlohmann::json> metadata(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
      metadata[i] = mix[i].metadata;
      std::optional<std::string> title;
      const ContextResolution r = resolve_context(mix[i].snapshot, mix[i].source_type,
                                                  metadata[i], title, &pass_lookups);
      benchmark::DoNotOptimize(r.context.surface.confidence);
      ++windows;
    }
    bytes += json_text(metadata[0]).size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(windows));
  state.counters["printed_bytes_per_pass"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_RawSnapshotJsonBaseline);
BENCHMARK(BM_ResolveContext);
BENCHMARK(BM_ResolveContextText);
BENCHMARK(BM_CapturePassFullTrees);
BENCHMARK(BM_CapturePass);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
