// The readers' benchmark fixture: blocks as capture really stores them. The supervisor runs the
// simulator's working session (as capture_tick_bench does) and the rows it stored are the
// pattern; a month of days is made of copies of them, each with a title of its own in its column
// and wherever its metadata holds a title, so no two blocks share a context text (a reader that
// remembers texts it has seen gets no help it would not get from real days). Also the bare
// reading every reader is measured against: each column of each row read once, by index, into a
// plain record. Thread-safety: the benchmark's own thread only.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/block_queries.h"
#include "base/canonical_json.h"
#include "base/local_day.h"
#include "bench/capture_session.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly::bench {

inline constexpr int64_t kMonthMinuteMs = 60'000;
// A month of days; the last is "today", the 30 before it the range the listings read.
inline constexpr int kMonthDays = 31;
inline constexpr int kMonthTodayIndex = kMonthDays - 1;
inline constexpr int kBlocksPerDay = 800;

// One stored value of a captured row, as the engine gave it.
struct StoredValue {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

// Every column of a block row, by its index in `SELECT *`.
struct BareBlockRow {
  int64_t id = 0;
  std::string local_block_id;
  int64_t started_at_ms = 0, ended_at_ms = 0, duration_minutes = 0;
  std::string source_type;
  std::optional<std::string> app_name, domain, title, icon_url;
  std::string capture_level;
  int64_t idle_seconds = 0, switch_count = 0, sample_count = 0;
  std::optional<std::string> target_category, target_project_id, local_classification;
  std::optional<int64_t> synced_at_ms;
  int64_t is_private = 0, created_at_ms = 0;
  std::optional<std::string> metadata_json, meeting_overlay_json, workflow_class;
};

// Where each column of `SELECT * FROM activity_blocks_local` sits, found once per statement.
struct BareColumns {
  int id = -1, local_block_id = -1, started_at_ms = -1, ended_at_ms = -1, duration_minutes = -1,
      source_type = -1, app_name = -1, domain = -1, title = -1, icon_url = -1,
      capture_level = -1, idle_seconds = -1, switch_count = -1, sample_count = -1,
      target_category = -1, target_project_id = -1, local_classification = -1,
      synced_at_ms = -1, is_private = -1, created_at_ms = -1, metadata_json = -1,
      meeting_overlay_json = -1, workflow_class = -1;

  explicit BareColumns(const Statement& s) {
    const std::pair<const char*, int*> names[] = {
        {"id", &id},
        {"local_block_id", &local_block_id},
        {"started_at_ms", &started_at_ms},
        {"ended_at_ms", &ended_at_ms},
        {"duration_minutes", &duration_minutes},
        {"source_type", &source_type},
        {"app_name", &app_name},
        {"domain", &domain},
        {"title", &title},
        {"icon_url", &icon_url},
        {"capture_level", &capture_level},
        {"idle_seconds", &idle_seconds},
        {"switch_count", &switch_count},
        {"sample_count", &sample_count},
        {"target_category", &target_category},
        {"target_project_id", &target_project_id},
        {"local_classification", &local_classification},
        {"synced_at_ms", &synced_at_ms},
        {"is_private", &is_private},
        {"created_at_ms", &created_at_ms},
        {"metadata_json", &metadata_json},
        {"meeting_overlay_json", &meeting_overlay_json},
        {"workflow_class", &workflow_class},
    };
    for (int i = 0; i < s.column_count(); ++i) {
      const std::string name = s.column_name(i);
      for (const auto& [column, at] : names) {
        if (name == column) *at = i;
      }
    }
  }
};

inline std::optional<std::string> bare_text(const Statement& s, int i) {
  if (s.column_type(i) == SQLITE_NULL) return std::nullopt;
  return s.column_text(i);
}

// The least a reader of these rows does: one column after another, by index, into a record.
inline void read_bare_row(const Statement& s, const BareColumns& c, BareBlockRow& r) {
  r.id = s.column_int64(c.id);
  r.local_block_id = s.column_text(c.local_block_id);
  r.started_at_ms = s.column_int64(c.started_at_ms);
  r.ended_at_ms = s.column_int64(c.ended_at_ms);
  r.duration_minutes = s.column_int64(c.duration_minutes);
  r.source_type = s.column_text(c.source_type);
  r.app_name = bare_text(s, c.app_name);
  r.domain = bare_text(s, c.domain);
  r.title = bare_text(s, c.title);
  r.icon_url = bare_text(s, c.icon_url);
  r.capture_level = s.column_text(c.capture_level);
  r.idle_seconds = s.column_int64(c.idle_seconds);
  r.switch_count = s.column_int64(c.switch_count);
  r.sample_count = s.column_int64(c.sample_count);
  r.target_category = bare_text(s, c.target_category);
  r.target_project_id = bare_text(s, c.target_project_id);
  r.local_classification = bare_text(s, c.local_classification);
  if (s.column_type(c.synced_at_ms) != SQLITE_NULL) r.synced_at_ms = s.column_int64(c.synced_at_ms);
  r.is_private = s.column_int64(c.is_private);
  r.created_at_ms = s.column_int64(c.created_at_ms);
  r.metadata_json = bare_text(s, c.metadata_json);
  r.meeting_overlay_json = bare_text(s, c.meeting_overlay_json);
  r.workflow_class = bare_text(s, c.workflow_class);
}

// What a bare read keeps: a list of every row (what a listing hands back), or one record that
// each row is read into in turn (what a view that sums over its rows needs at the least).
enum class BareKeep { kList, kOneRecord };

// The rows of a prepared `SELECT *` statement, read bare; the rows read, or -1 with `error` set
// when the statement cannot run.
inline int64_t bare_read(Statement& s, std::string& error, BareKeep keep = BareKeep::kList) {
  std::optional<BareColumns> columns;
  std::vector<BareBlockRow> rows;
  BareBlockRow record;
  int64_t read = 0;
  for (;;) {
    auto stepped = s.step();
    if (!stepped.ok()) {
      error = stepped.error();
      (void)s.reset();
      return -1;
    }
    if (!*stepped) break;
    if (!columns) columns.emplace(s);
    read_bare_row(s, *columns, keep == BareKeep::kList ? rows.emplace_back() : record);
    ++read;
  }
  benchmark::DoNotOptimize(rows.data());
  benchmark::DoNotOptimize(record);
  (void)s.reset();
  return read;
}

// One captured row and the title texts its metadata holds, as the metadata writes them.
struct PatternRow {
  std::vector<StoredValue> values;
  std::vector<std::string> quoted_titles;
};

// Every string of the metadata held under a member whose name speaks of a title, quoted as its
// text writes it.
inline void collect_titles(const nlohmann::json& value, std::set<std::string>& out) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (member.is_string() && (key.find("itle") != std::string::npos)) {
        out.insert(member.dump());
      } else {
        collect_titles(member, out);
      }
    }
  } else if (value.is_array()) {
    for (const auto& member : value) collect_titles(member, out);
  }
}

// The text with `"T"` written as `"T #n"` for each quoted title T.
inline std::string with_distinct_titles(std::string text, const std::vector<std::string>& quoted,
                                        const std::string& suffix) {
  for (const std::string& q : quoted) {
    const std::string_view body(q.data(), q.size() - 1);  // without the closing quote
    const std::string replacement = std::string(body) + suffix + "\"";
    for (size_t at = text.find(q); at != std::string::npos;
         at = text.find(q, at + replacement.size())) {
      text.replace(at, q.size(), replacement);
    }
  }
  return text;
}

class CapturedMonth {
 public:
  test::TempHome home;
  AppHandle app;
  int scale = 0;
  int64_t rows = 0;
  int64_t metadata_bytes = 0;
  int64_t visible_context_bytes = 0;
  size_t pattern_rows = 0;
  std::string error;

  // Captures the pattern, then fills the month at `s` times the data.
  explicit CapturedMonth(int s) {
    capture();
    if (error.empty()) fill(s);
  }

  CivilDate day(int index) const { return add_days(CivilDate{2025, 1, 1}, index); }
  int per_day() const { return kBlocksPerDay * scale; }
  LocalDayWindow today() const { return local_day_window(day(kMonthTodayIndex)); }
  // Late in the evening of the last day, after its last block.
  int64_t now_ms() const { return today().start_ms + 23 * 60 * kMonthMinuteMs; }

  // Replaces every block with `s` times the data: per_day() blocks on each day, from 07:00,
  // each a minute long at 1x and shorter as they are more, so every scale covers the same hours.
  void fill(int s) {
    if (patterns_.empty()) {
      error = "no captured blocks";
      return;
    }
    scale = s;
    rows = 0;
    metadata_bytes = 0;
    visible_context_bytes = 0;
    auto db = db_write_lock(app);
    if (!db.ok()) {
      error = db.error();
      return;
    }
    Connection& conn = **db;
    std::string names, params;
    for (size_t i = 0; i < columns_.size(); ++i) {
      names += (i ? "," : "") + columns_[i];
      params += (i ? ",?" : "?") + std::to_string(i + 1);
    }
    auto insert = conn.prepare("INSERT INTO activity_blocks_local(" + names + ") VALUES(" +
                               params + ")");
    if (!insert.ok() || !conn.exec("BEGIN").ok() ||
        !conn.exec("DELETE FROM activity_blocks_local").ok()) {
      error = insert.ok() ? conn.last_error() : insert.error();
      return;
    }
    const int64_t length = kMonthMinuteMs / s;
    int64_t n = 0;
    for (int d = 0; d < kMonthDays; ++d) {
      const int64_t first = local_midnight(day(d)).first_instant_ms + 7 * 60 * kMonthMinuteMs;
      for (int k = 0; k < per_day(); ++k, ++n) {
        const PatternRow& p = patterns_[static_cast<size_t>(n) % patterns_.size()];
        const int64_t start = first + k * length;
        const std::string suffix = " #" + std::to_string(n);
        Statement& st = *insert;
        (void)st.reset();
        bool ok = true;
        for (size_t i = 0; i < columns_.size() && ok; ++i) {
          const int at = static_cast<int>(i + 1);
          const std::string& name = columns_[i];
          const StoredValue& v = p.values[i];
          if (name == "local_block_id") {
            ok = st.bind_text(at, "blk_" + std::to_string(n)).ok();
          } else if (name == "started_at_ms") {
            ok = st.bind_int64(at, start).ok();
          } else if (name == "ended_at_ms" || name == "created_at_ms") {
            ok = st.bind_int64(at, start + length).ok();
          } else if (name == "duration_minutes") {
            ok = st.bind_int64(at, 1).ok();
          } else if (name == "synced_at_ms") {
            ok = st.bind_null(at).ok();
          } else if (name == "title" && v.type == SQLITE_TEXT) {
            ok = st.bind_text(at, v.text + suffix).ok();
          } else if (name == "metadata_json" && v.type == SQLITE_TEXT) {
            const std::string text = with_distinct_titles(v.text, p.quoted_titles, suffix);
            metadata_bytes += static_cast<int64_t>(text.size());
            ok = st.bind_text(at, text).ok();
          } else if (v.type == SQLITE_INTEGER) {
            ok = st.bind_int64(at, v.integer).ok();
          } else if (v.type == SQLITE_FLOAT) {
            ok = st.bind_double(at, v.real).ok();
          } else if (v.type == SQLITE_TEXT) {
            ok = st.bind_text(at, v.text).ok();
          } else {
            ok = st.bind_null(at).ok();
          }
        }
        if (!ok || !st.run().ok()) {
          error = conn.last_error();
          (void)conn.exec("ROLLBACK");
          return;
        }
        visible_context_bytes += p_visible_bytes_[static_cast<size_t>(n) % patterns_.size()];
      }
    }
    rows = n;
    if (!conn.exec("COMMIT").ok()) error = conn.last_error();
  }

 private:
  std::vector<std::string> columns_;
  std::vector<PatternRow> patterns_;
  std::vector<int64_t> p_visible_bytes_;

  // Runs the working session twice round and keeps the rows it stored that carry metadata.
  void capture() {
    show_step(home, 0);
    const int64_t ticks = 2 * kTicksPerStep * static_cast<int64_t>(session_offsets().size());
    ReplayedTools replayed;
    if (Status ran = run_capture_session(home, ticks, [](int64_t) {}, &replayed); !ran.ok()) {
      error = "capture: " + ran.error();
      return;
    }
    auto db = db_read_lock(app);
    if (!db.ok()) {
      error = db.error();
      return;
    }
    auto stmt = (*db)->prepare(
        "SELECT * FROM activity_blocks_local WHERE metadata_json IS NOT NULL ORDER BY "
        "started_at_ms");
    if (!stmt.ok()) {
      error = stmt.error();
      return;
    }
    Statement& s = *stmt;
    while (s.step().value_or(false)) {
      if (columns_.empty()) {
        for (int i = 0; i < s.column_count(); ++i) {
          if (s.column_name(i) != "id") columns_.push_back(s.column_name(i));
        }
      }
      PatternRow row;
      std::set<std::string> titles;
      int64_t visible = 0;
      for (int i = 0; i < s.column_count(); ++i) {
        const std::string name = s.column_name(i);
        if (name == "id") continue;
        StoredValue v;
        v.type = s.column_type(i);
        if (v.type == SQLITE_INTEGER) v.integer = s.column_int64(i);
        if (v.type == SQLITE_FLOAT) v.real = s.column_double(i);
        if (v.type == SQLITE_TEXT) v.text = s.column_text(i);
        if (name == "metadata_json" && v.type == SQLITE_TEXT) {
          const nlohmann::json parsed = nlohmann::json::parse(v.text, nullptr, false);
          collect_titles(parsed, titles);
          if (parsed.is_object() && parsed.contains("visibleContexts")) {
            visible = static_cast<int64_t>(parsed["visibleContexts"].dump().size());
          }
        }
        row.values.push_back(std::move(v));
      }
      // Longer titles first, so a title inside another is not written twice.
      row.quoted_titles.assign(titles.begin(), titles.end());
      std::sort(row.quoted_titles.begin(), row.quoted_titles.end(),
                [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
      patterns_.push_back(std::move(row));
      p_visible_bytes_.push_back(visible);
    }
    pattern_rows = patterns_.size();
    if (patterns_.empty()) error = "capture stored no block with metadata";
  }
};

// The process's one month at `scale`, filled again when another scale is asked for: the store's
// place is settled once per process.
inline CapturedMonth& captured_month(int scale) {
  static std::unique_ptr<CapturedMonth> current;
  if (!current) {
    current = std::make_unique<CapturedMonth>(scale);
  } else if (current->scale != scale) {
    current->fill(scale);
  }
  return *current;
}

// Has the reader connection forget every text it has checked, so the next reading of today
// checks each afresh, as a reading of rows the connection has not read before does. It then
// reads the day before, so its tables are as grown as those of a connection that has read
// other rows already (growing them is a cost of its first reading, not of a first text).
inline void forget_checked_texts(benchmark::State& state, const CapturedMonth& m) {
  auto db = db_read_lock(m.app);
  if (!db.ok()) {
    state.SkipWithError(db.error().c_str());
    return;
  }
  (*db)->checked_texts() = CheckedTexts();
  const test::FakeClock day_before(m.now_ms() - 24 * 60 * kMonthMinuteMs);
  auto read = today_blocks(m.app, **db, day_before);
  if (!read.ok()) state.SkipWithError(read.error().c_str());
}

// The month at the benchmark's first argument, its sizes set as counters; nothing, after
// SkipWithError, when it could not be made.
inline CapturedMonth* month_for(benchmark::State& state) {
  CapturedMonth& m = captured_month(static_cast<int>(state.range(0)));
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return nullptr;
  }
  const double rows = m.rows > 0 ? static_cast<double>(m.rows) : 1;
  state.counters["metadata_bytes"] = static_cast<double>(m.metadata_bytes) / rows;
  state.counters["visible_context_bytes"] = static_cast<double>(m.visible_context_bytes) / rows;
  return &m;
}

}  // namespace vesperly::bench
