#include "dev/ui/ui_events.h"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly::dev {
namespace {

using nlohmann::json;

class EventWindow final : public AppWindow {
 public:
  explicit EventWindow(std::shared_ptr<UiEventHub> hub) : hub_(std::move(hub)) {}
  std::string label() const override { return "ui"; }
  Status evaluate(std::string_view script) override {
    if (auto event = parse_dom_event_script(script)) hub_->publish(*event);
    return Ok();
  }

 private:
  std::shared_ptr<UiEventHub> hub_;
};

class EventWindows final : public AppWindows {
 public:
  explicit EventWindows(std::shared_ptr<AppWindow> window) : window_(std::move(window)) {}
  std::vector<std::shared_ptr<AppWindow>> webview_windows() override { return {window_}; }

 private:
  std::shared_ptr<AppWindow> window_;
};

}  // namespace

std::shared_ptr<Subscriber> UiEventHub::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  if (auto subs = subscribers_.lock("ui events"); subs.ok()) (*subs)->push_back(subscriber);
  return subscriber;
}

void UiEventHub::close_all() {
  std::vector<std::shared_ptr<Subscriber>> live;
  if (auto subs = subscribers_.lock("ui events"); subs.ok()) {
    for (const auto& weak : **subs) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& s : live) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->closed = true;
    }
    s->changed.notify_all();
  }
}

void UiEventHub::publish(const UiEvent& event) {
  std::string name = event.name;
  for (char& c : name) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::string message = fmt::format("event: {}\ndata: {}\n\n", name, event.detail_json);
  std::vector<std::shared_ptr<Subscriber>> live;
  if (auto subs = subscribers_.lock("ui events"); subs.ok()) {
    auto& list = **subs;
    std::erase_if(list, [](const std::weak_ptr<Subscriber>& s) { return s.expired(); });
    for (const auto& weak : list) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& s : live) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->queue.push_back(message);
    }
    s->changed.notify_one();
  }
}

std::shared_ptr<AppWindows> ui_event_windows(std::shared_ptr<UiEventHub> hub) {
  return std::make_shared<EventWindows>(std::make_shared<EventWindow>(std::move(hub)));
}

std::optional<UiEvent> parse_dom_event_script(std::string_view script) {
  constexpr std::string_view kPrefix = "window.dispatchEvent(new CustomEvent(";
  constexpr std::string_view kDetail = ", { detail: ";
  constexpr std::string_view kSuffix = " }));";
  if (script.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = script.substr(kPrefix.size());
  if (rest.empty() || rest[0] != '"') return std::nullopt;
  size_t end = 1;
  while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
  if (end >= rest.size()) return std::nullopt;
  json name = parse_json_text(rest.substr(0, end + 1));
  if (!name.is_string()) return std::nullopt;
  rest = rest.substr(end + 1);
  if (rest == "));") return UiEvent{name.get<std::string>(), "null"};
  if (rest.substr(0, kDetail.size()) != kDetail || rest.size() < kDetail.size() + kSuffix.size() ||
      rest.substr(rest.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  std::string_view detail =
      rest.substr(kDetail.size(), rest.size() - kDetail.size() - kSuffix.size());
  return UiEvent{name.get<std::string>(), std::string(detail)};
}

}  // namespace vesperly::dev
