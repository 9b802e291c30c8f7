#include "capture/tick/browser_details.h"

#include <vector>

#include "base/json_text.h"
#include "base/stable_hash.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"
#include "capture/segment/native_input.h"
#include "context/window_title.h"
#include "rules/domains.h"
#include "rules/text_labels.h"

namespace vesperly {
namespace {

std::optional<std::string> favicon_of(const FaviconLookup& favicon, std::string_view domain) {
  if (!favicon) return std::nullopt;
  return favicon(domain);
}

// The icon for a page's domain: the favicon of the normalised domain, none when it normalises
// to nothing.
std::optional<std::string> page_icon(const FaviconLookup& favicon, const std::string& domain,
                                     bool normalize) {
  if (!normalize) return favicon_of(favicon, domain);
  auto normalized = normalize_domain(domain);
  if (!normalized) return std::nullopt;
  return favicon_of(favicon, *normalized);
}

bool looks_like_domain(std::string_view part) {
  return part.size() >= 4 && part.find('.') != std::string_view::npos &&
         part.find(' ') == std::string_view::npos;
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text || trim_unicode_white_space(*text).empty()) return std::nullopt;
  return text;
}

void set_tab_members(PagePart& page, const std::string& url, const std::string& title) {
  page.browser_url = url;
  page.tab_key = stable_hash_hex(url + "\n" + title);
  page.active_detail = title;
  page.detail_type = "tab";
}

void add_extension_page(PageFacts& facts, const ExtensionContext& context, const std::string& url,
                        const FaviconLookup& favicon, FrontPageOptions options) {
  const std::string title = context.title.value_or("");
  std::optional<std::string> domain = non_blank(context.domain);
  if (!domain) domain = host_from_url(url);
  facts.domain = domain;
  if (context.fav_icon_url) {
    facts.icon_url = context.fav_icon_url;
  } else if (domain) {
    facts.icon_url = page_icon(favicon, *domain, options.normalize_favicon_domain);
  }
  if (!title.empty()) facts.title_slot = title;
  if (auto browser = non_blank(context.browser_name)) {
    facts.metadata.page.browser_name = *browser;
    facts.browser_name = browser;
  }
  meeting_active_field(facts.metadata.meeting, context);
  apply_interaction_metadata(facts.metadata, context);
  PagePart& page = facts.metadata.page;
  set_tab_members(page, url, title);
  page.extension_enriched = true;
  if (context.tab_group_name) page.tab_group_name = *context.tab_group_name;
  if (context.web_app_context) page.web_app_context = json_text(*context.web_app_context);
}

}  // namespace

void add_background_page(PageFacts facts, const std::string& title, const std::string& app_name,
                         const FaviconLookup& favicon) {
  const std::vector<std::string> parts = split_window_title(title);
  std::vector<std::string> distinct = retain_distinct_labels(parts, app_name);
  if (!distinct.empty() && !distinct.front().empty()) {
    const std::string& detail = distinct.front();
    facts.metadata.page.active_detail = detail;
    facts.metadata.page.detail_type = "tab";
    facts.metadata.page.tab_key = stable_hash_hex(detail);
    facts.title_slot = detail;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    std::string_view part = trim_unicode_white_space(*it);
    if (!looks_like_domain(part)) continue;
    std::string guess = unicode_lower(part);
    facts.metadata.page.inferred_domain = guess;
    facts.domain = guess;
    if (auto normalized = normalize_domain(guess))
      facts.icon_url = favicon_of(favicon, *normalized);
    break;
  }
}

void add_front_page(const AppHandle& app, PageFacts facts, const std::string& app_name,
                    PassProbes& probes, const Clock& clock, const FaviconLookup& favicon,
                    FrontPageOptions options) {
  const bool seen = extension_seen_recently(app, clock);
  if (auto context = fresh_extension_context(app, app_name, clock)) {
    const std::string url = context->url.value_or("");
    if (!url.empty()) {
      add_extension_page(facts, *context, url, favicon, options);
      return;
    }
  }
  // While the extension is connected it is the browsers' one source: scripting them as well
  // would cost child processes on every tick to repeat what it reports.
  if (seen) return;
  const auto& tab = probes.browser_tab(app_name);
  if (!tab) return;
  std::optional<std::string> host = host_from_url(tab->url);
  facts.domain = host;
  if (host) facts.icon_url = page_icon(favicon, *host, options.normalize_favicon_domain);
  if (!tab->title.empty()) facts.title_slot = tab->title;
  set_tab_members(facts.metadata.page, tab->url, tab->title);
}

void meeting_active_field(MeetingPart& meeting, const ExtensionContext& context) {
  if (context.meeting_active) meeting.active = *context.meeting_active;
  if (context.meeting_provider) {
    std::string_view provider = trim_unicode_white_space(*context.meeting_provider);
    if (!provider.empty()) meeting.provider = std::string(provider);
  }
}

}  // namespace vesperly
