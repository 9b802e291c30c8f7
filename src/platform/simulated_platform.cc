// The platform interfaces answered from the simulated desktop file. The program reads the JSON
// itself; it shares no code with the simulator.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/desktop_sources.h"

#include "base/guarded.h"

namespace vesperly {
namespace {

std::optional<std::filesystem::path> desktop_path() {
  const char* home = std::getenv("MACSIM_HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / "desktop.json";
}

std::optional<std::string> read_desktop_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// What a stat of the file tells of its text. Equal stamps mean an unchanged text only when the
// file was last written well before it was last read: a write's time is taken from a clock that
// moves in steps of some milliseconds (whole seconds on some file systems), so a file rewritten
// just after a read, in place and at the same size, can keep the stamp the read saw.
struct DesktopStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const DesktopStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
  }
  static bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
};

// Past this, a write after a read has a later time than the one the read saw.
constexpr int64_t kWriteTimeSteps = 2'000'000'000;  // nanoseconds

int64_t nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

std::optional<DesktopStamp> desktop_stamp(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return DesktopStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The top-level `member` of the desktop text; only that member is built.
std::optional<nlohmann::json> desktop_member(const std::string& text, const char* member) {
  const auto only_the_member = [member](int depth, nlohmann::json::parse_event_t event,
                                        nlohmann::json& parsed) {
    return depth != 1 || event != nlohmann::json::parse_event_t::key ||
           parsed.get_ref<const std::string&>() == member;
  };
  nlohmann::json document =
      nlohmann::json::parse(text, only_the_member, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  auto it = document.find(member);
  if (it == document.end()) return std::nullopt;
  return std::move(*it);
}

// One member of the desktop file, read afresh as a program asks the system, and built again
// only when the file has changed: the file describes the whole simulated session and changes only
// when the session moves on, while capture asks for the monitors for every window of every tick.
// Reading and building it each time would make the stand-in cost more than the in-process calls
// it stands for, so a file whose stat is what it was at a trustworthy earlier read is not read.
template <typename T>
class DesktopMember {
 public:
  using Build = std::optional<T> (*)(const nlohmann::json& member);
  DesktopMember(const char* member, Build build)
      : member_(member), build_(build), last_(LockRank::kSimulatedDesktop) {}

  std::optional<T> read() {
    const std::optional<std::filesystem::path> path = desktop_path();
    if (!path) return std::nullopt;
    const std::optional<DesktopStamp> stamp = desktop_stamp(*path);
    if (!stamp) return std::nullopt;
    auto last = last_.lock("simulated desktop");
    if (last.ok() && (*last)->has_value() && (**last)->trusted && (**last)->stamp == *stamp) {
      return (**last)->value;
    }
    timespec read_at{};
    clock_gettime(CLOCK_REALTIME, &read_at);
    std::optional<std::string> text = read_desktop_text(*path);
    if (!text) return std::nullopt;
    if (!last.ok()) return build_text(*text);
    if (!(*last)->has_value() || (**last)->text != *text) {
      std::optional<T> value = build_text(*text);
      **last = Reading{std::move(*text), std::move(value)};
    }
    Reading& reading = ***last;
    reading.stamp = *stamp;
    reading.trusted = nanoseconds(stamp->modified) + kWriteTimeSteps < nanoseconds(read_at) &&
                      nanoseconds(stamp->changed) + kWriteTimeSteps < nanoseconds(read_at);
    return reading.value;
  }

 private:
  struct Reading {
    std::string text;
    std::optional<T> value;
    DesktopStamp stamp;
    // Whether an equal stamp later means this text (see DesktopStamp).
    bool trusted = false;
  };

  std::optional<T> build_text(const std::string& text) const {
    std::optional<nlohmann::json> member = desktop_member(text, member_);
    if (!member) return std::nullopt;
    return build_(*member);
  }

  const char* member_;
  Build build_;
  Guarded<std::optional<Reading>> last_;
};

template <typename T>
bool read_integer(const nlohmann::json& object, const char* name, T& out) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    const uint64_t value = it->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(value);
    return true;
  }
  const int64_t value = it->get<int64_t>();
  if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      value > static_cast<int64_t>(std::numeric_limits<T>::max())) {
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

std::optional<MonitorInfo> read_monitor(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  MonitorInfo monitor;
  if (auto name = entry.find("name"); name != entry.end() && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    monitor.name = name->get<std::string>();
  }
  if (!read_integer(entry, "x", monitor.x) || !read_integer(entry, "y", monitor.y) ||
      !read_integer(entry, "w", monitor.width) || !read_integer(entry, "h", monitor.height)) {
    return std::nullopt;
  }
  // Without its own work area a monitor's usable area is the whole monitor.
  monitor.work_x = monitor.x;
  monitor.work_y = monitor.y;
  monitor.work_width = monitor.width;
  monitor.work_height = monitor.height;
  if (auto area = entry.find("workArea"); area != entry.end()) {
    if (!area->is_object() || !read_integer(*area, "x", monitor.work_x) ||
        !read_integer(*area, "y", monitor.work_y) ||
        !read_integer(*area, "w", monitor.work_width) ||
        !read_integer(*area, "h", monitor.work_height)) {
      return std::nullopt;
    }
  }
  return monitor;
}

std::optional<std::vector<MonitorInfo>> monitors_from(const nlohmann::json& member) {
  if (!member.is_array()) return std::nullopt;
  std::vector<MonitorInfo> monitors;
  for (const nlohmann::json& entry : member) {
    auto monitor = read_monitor(entry);
    if (!monitor) return std::nullopt;
    monitors.push_back(std::move(*monitor));
  }
  return monitors;
}

std::optional<InputCounters> counters_from(const nlohmann::json& member) {
  if (!member.is_object()) return std::nullopt;
  InputCounters c;
  // A counter the file leaves out has not counted anything yet.
  struct Field {
    const char* name;
    uint32_t* value;
  };
  for (const Field& f :
       {Field{"leftMouseDown", &c.left_mouse_down}, Field{"rightMouseDown", &c.right_mouse_down},
        Field{"otherMouseDown", &c.other_mouse_down}, Field{"scrollWheel", &c.scroll_wheel},
        Field{"keyDown", &c.key_down}, Field{"leftMouseDragged", &c.left_mouse_dragged},
        Field{"rightMouseDragged", &c.right_mouse_dragged},
        Field{"otherMouseDragged", &c.other_mouse_dragged}}) {
    if (member.contains(f.name) && !read_integer(member, f.name, *f.value)) return std::nullopt;
  }
  return c;
}

class SimulatedMonitors final : public MonitorSource {
 public:
  std::optional<std::vector<MonitorInfo>> list_monitors() override { return monitors_.read(); }

 private:
  DesktopMember<std::vector<MonitorInfo>> monitors_{"monitors", &monitors_from};
};

class SimulatedInputCounters final : public InputCounterSource {
 public:
  std::optional<InputCounters> read_counters() override { return counters_.read(); }

 private:
  DesktopMember<InputCounters> counters_{"inputCounters", &counters_from};
};

}  // namespace

std::shared_ptr<MonitorSource> simulated_monitor_source() {
  return std::make_shared<SimulatedMonitors>();
}

std::shared_ptr<InputCounterSource> simulated_input_counter_source() {
  return std::make_shared<SimulatedInputCounters>();
}

DesktopSources program_desktop_sources() {
  return DesktopSources{simulated_monitor_source(), simulated_input_counter_source()};
}

void install_desktop_sources(const AppHandle& app, DesktopSources sources) {
  app.manage(std::make_shared<DesktopSources>(std::move(sources)));
}

DesktopSources desktop_sources(const AppHandle& app) {
  if (auto installed = app.find<DesktopSources>()) return *installed;
  return DesktopSources{};
}

}  // namespace vesperly
