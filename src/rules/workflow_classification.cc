#include "rules/workflow_classification.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/strings.h"
#include "base/unicode_lower.h"

namespace vesperly {
namespace {

template <size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view name) {
  // Compared by length first, then bytes (string_view equality does both).
  return std::find(table.begin(), table.end(), name) != table.end();
}

// --- Application tables ---------------------------------------------------------------------

constexpr std::array<std::string_view, 14> kCodeEditorApps = {
    "Visual Studio Code", "Code",    "Cursor",        "Windsurf", "Zed",   "Sublime Text",
    "WebStorm",           "PyCharm", "IntelliJ IDEA", "GoLand",   "CLion", "RustRover",
    "Android Studio",     "Fleet"};

constexpr std::array<std::string_view, 9> kTerminalApps = {
    "Terminal", "iTerm2", "Warp", "kitty", "Hyper", "Alacritty", "WezTerm", "Ghostty", "Rio"};

constexpr std::array<std::string_view, 7> kDesignApps = {"Figma",
                                                         "Canva",
                                                         "Sketch",
                                                         "Adobe XD",
                                                         "Affinity Photo",
                                                         "Affinity Designer",
                                                         "Affinity Publisher"};

constexpr std::array<std::string_view, 13> kAdobeApps = {"Photoshop",
                                                         "Illustrator",
                                                         "Premiere Pro",
                                                         "After Effects",
                                                         "Adobe Photoshop",
                                                         "Adobe Illustrator",
                                                         "Adobe Premiere Pro",
                                                         "Adobe After Effects",
                                                         "Adobe Animate",
                                                         "Adobe InDesign",
                                                         "Adobe Audition",
                                                         "Adobe Lightroom",
                                                         "Adobe Lightroom Classic"};

constexpr std::array<std::string_view, 9> kNotesApps = {"Notes",    "Bear",      "Craft",
                                                        "Notion",   "Logseq",    "Ulysses",
                                                        "Obsidian", "iA Writer", "Roam Research"};

constexpr std::array<std::string_view, 11> kDatabaseToolApps = {
    "Postico",    "Postico 2",  "DBeaver",         "pgAdmin",       "DataGrip",        "TablePlus",
    "Sequel Pro", "Sequel Ace", "MongoDB Compass", "Redis Insight", "Beekeeper Studio"};

constexpr std::array<std::string_view, 6> kApiClientApps = {"Postman", "Insomnia", "Paw",
                                                            "HTTPie",  "Bruno",    "RapidAPI"};

constexpr std::array<std::string_view, 7> kGitClientApps = {
    "Fork", "Tower", "GitKraken", "GitButler", "Sourcetree", "Sublime Merge", "GitHub Desktop"};

constexpr std::array<std::string_view, 13> kOfficeApps = {"Pages",
                                                          "Numbers",
                                                          "Keynote",
                                                          "LibreOffice",
                                                          "LibreOffice Calc",
                                                          "LibreOffice Writer",
                                                          "Google Docs",
                                                          "Google Sheets",
                                                          "Google Slides",
                                                          "Microsoft Word",
                                                          "Microsoft Excel",
                                                          "Microsoft PowerPoint",
                                                          "Microsoft Outlook"};

constexpr std::array<std::string_view, 17> kMeetingApps = {"Zoom",
                                                           "zoom.us",
                                                           "Loom",
                                                           "Webex",
                                                           "Cisco Webex Meetings",
                                                           "Tuple",
                                                           "Skype",
                                                           "Skype for Business",
                                                           "Around",
                                                           "Screen",
                                                           "FaceTime",
                                                           "BlueJeans",
                                                           "Google Meet",
                                                           "GoTo Meeting",
                                                           "Microsoft Teams",
                                                           "Microsoft Teams classic",
                                                           "Microsoft Teams (work or school)"};

constexpr std::array<std::string_view, 4> kChatApps = {"Slack", "Discord", "Telegram", "Messages"};

constexpr std::array<std::string_view, 10> kMailApps = {
    "Mail",       "Hey",        "Spark",      "Outlook",     "Airmail",
    "Mimestream", "Superhuman", "Mailspring", "Canary Mail", "Thunderbird"};

constexpr std::array<std::string_view, 9> kMediaApps = {"Music", "Apple Music", "Spotify",
                                                        "Tidal", "Deezer",      "Podcasts",
                                                        "VLC",   "IINA",        "YouTube Music"};

constexpr std::array<std::string_view, 12> kMacUtilities = {"Finder",
                                                            "Console",
                                                            "Preview",
                                                            "Installer",
                                                            "Font Book",
                                                            "Disk Utility",
                                                            "System Settings",
                                                            "Keychain Access",
                                                            "Archive Utility",
                                                            "Activity Monitor",
                                                            "System Preferences",
                                                            "Migration Assistant"};

// --- Domain tables (whole host names) -------------------------------------------------------

constexpr std::array<std::string_view, 24> kDeepWorkDomains = {
    // code hosting
    "github.com", "gitlab.com", "bitbucket.org", "codeberg.org",
    // online code editors and sandboxes
    "codesandbox.io", "replit.com", "stackblitz.com", "codepen.io",
    // design and whiteboard tools
    "figma.com", "canva.com", "miro.com", "excalidraw.com", "whimsical.com", "framer.com",
    // online documents, slides, notes and writing
    "docs.google.com", "slides.google.com", "notion.so", "coda.io", "quip.com", "paper.dropbox.com",
    "overleaf.com", "hackmd.io",
    // loopback
    "localhost", "127.0.0.1"};

constexpr std::array<std::string_view, 26> kKnowledgeDomains = {
    // developer documentation and package registries
    "developer.mozilla.org", "docs.rs", "crates.io", "npmjs.com", "pypi.org", "pkg.go.dev",
    "devdocs.io", "doc.rust-lang.org",
    // question-and-answer sites, forums and technology news
    "stackoverflow.com", "stackexchange.com", "serverfault.com", "news.ycombinator.com",
    // articles and blogging
    "medium.com", "dev.to", "substack.com",
    // encyclopedia, scholarly search, preprints
    "en.wikipedia.org", "scholar.google.com", "arxiv.org",
    // online courses
    "coursera.org", "udemy.com", "edx.org", "khanacademy.org", "pluralsight.com", "udacity.com",
    // video sharing
    "youtube.com",
    // online spreadsheet
    "sheets.google.com"};

constexpr std::array<std::string_view, 2> kDocumentationHosts = {"readthedocs.io", "gitbook.io"};

constexpr std::array<std::string_view, 22> kWorkflowDomains = {
    // project and task trackers, team workspaces
    "linear.app", "atlassian.net", "asana.com", "trello.com", "clickup.com", "monday.com",
    "basecamp.com", "shortcut.com", "height.app",
    // team chat and messaging
    "slack.com", "app.slack.com", "discord.com", "web.whatsapp.com", "web.telegram.org",
    // web mail
    "mail.google.com", "outlook.live.com", "outlook.office.com", "mail.proton.me",
    // calendar
    "calendar.google.com",
    // video meetings
    "zoom.us", "meet.google.com", "whereby.com"};

constexpr std::string_view kOfficeMeetingHost = "teams.microsoft.com";

constexpr std::array<std::string_view, 32> kPersonalDomains = {
    // shopping
    "amazon.com", "ebay.com", "etsy.com", "aliexpress.com", "walmart.com", "target.com",
    "bestbuy.com",
    // video and music streaming, podcasts
    "netflix.com", "hulu.com", "disneyplus.com", "primevideo.com", "max.com", "twitch.tv",
    "open.spotify.com", "music.youtube.com", "soundcloud.com", "vimeo.com", "music.apple.com",
    "tv.apple.com", "pocketcasts.com", "peacocktv.com",
    // social networks
    "twitter.com", "x.com", "facebook.com", "instagram.com", "tiktok.com", "reddit.com",
    "linkedin.com", "threads.net", "pinterest.com", "tumblr.com", "bsky.app"};

// --- Browser substring needles (in test order) ----------------------------------------------

constexpr std::array<std::string_view, 7> kDeepWorkNeedles = {
    "github.com", "gitlab.com", "figma.com", "docs.google.com",
    "notion.so",  "localhost",  "127.0.0.1"};

constexpr std::array<std::string_view, 11> kWorkflowNeedles = {"atlassian.net",
                                                               "linear",
                                                               "asana",
                                                               "slack.com",
                                                               "mail.google.com",
                                                               "outlook",
                                                               "discord.com",
                                                               "calendar.google.com",
                                                               "zoom.us",
                                                               "meet.google.com",
                                                               "teams.microsoft.com"};

// --- Tag tables -----------------------------------------------------------------------------

constexpr std::array<std::string_view, 13> kStreamingTagDomains = {
    "netflix.com",     "hulu.com",         "disneyplus.com",    "primevideo.com", "max.com",
    "twitch.tv",       "open.spotify.com", "music.youtube.com", "soundcloud.com", "vimeo.com",
    "music.apple.com", "tv.apple.com",     "peacocktv.com"};

constexpr std::array<std::string_view, 12> kSocialTagDomains = {
    "twitter.com",   "x.com",      "facebook.com", "instagram.com",
    "tiktok.com",    "reddit.com", "linkedin.com", "threads.net",
    "pinterest.com", "tumblr.com", "bsky.app",     "mastodon.social"};

constexpr std::array<std::string_view, 7> kLearningTagDomains = {
    "coursera.org",    "udemy.com",   "edx.org",    "khanacademy.org",
    "pluralsight.com", "udacity.com", "youtube.com"};

constexpr std::array<std::string_view, 6> kDesignTagDomains = {
    "figma.com", "canva.com", "miro.com", "excalidraw.com", "whimsical.com", "framer.com"};

// --- Meeting words and hosts ----------------------------------------------------------------

constexpr std::array<std::string_view, 26> kMeetingWords = {"meeting",
                                                            "call",
                                                            "sprint",
                                                            "standup",
                                                            "sync",
                                                            "review",
                                                            "interview",
                                                            "huddle",
                                                            "town hall",
                                                            "webinar",
                                                            "1:1",
                                                            "1-on-1",
                                                            "retro",
                                                            "planning",
                                                            "grooming",
                                                            "kickoff",
                                                            "check-in",
                                                            "all hands",
                                                            "office hours",
                                                            "presentation",
                                                            "demo",
                                                            "workshop",
                                                            "call in progress",
                                                            "screen sharing",
                                                            "presenting",
                                                            "in a call"};

constexpr std::array<std::string_view, 4> kMeetingHosts = {
    "zoom.us", "app.zoom.us", "meet.google.com", "teams.microsoft.com"};

constexpr std::array<std::string_view, 6> kClassNames = {
    "deep_work",           "knowledge_synthesis", "workflow_management",
    "operational_support", "privacy_protected",   "personal_other"};

constexpr std::array<std::string_view, 5> kTagNames = {"streaming", "social", "learning", "coding",
                                                       "design"};

bool is_coding_app(std::string_view name) {
  return is_code_editor_app(name) || name == "Xcode" || is_terminal_app(name);
}

template <size_t N>
bool any_needle_in(const std::array<std::string_view, N>& needles, std::string_view d,
                   std::string_view u) {
  for (std::string_view needle : needles) {
    if (contains(d, needle) || contains(u, needle)) return true;
  }
  return false;
}

}  // namespace

std::string_view workflow_class_name(WorkflowClass value) {
  return kClassNames[static_cast<size_t>(value)];
}

std::optional<WorkflowClass> parse_workflow_class(std::string_view text) {
  for (size_t i = 0; i < kClassNames.size(); ++i) {
    if (kClassNames[i] == text) return static_cast<WorkflowClass>(i);
  }
  return std::nullopt;
}

std::string_view workflow_tag_name(WorkflowTag value) {
  return kTagNames[static_cast<size_t>(value)];
}

std::optional<WorkflowTag> parse_workflow_tag(std::string_view text) {
  for (size_t i = 0; i < kTagNames.size(); ++i) {
    if (kTagNames[i] == text) return static_cast<WorkflowTag>(i);
  }
  return std::nullopt;
}

bool is_code_editor_app(std::string_view name) { return in_table(kCodeEditorApps, name); }
bool is_terminal_app(std::string_view name) { return in_table(kTerminalApps, name); }
bool is_design_app(std::string_view name) { return in_table(kDesignApps, name); }
bool is_adobe_app(std::string_view name) { return in_table(kAdobeApps, name); }
bool is_notes_app(std::string_view name) { return in_table(kNotesApps, name); }
bool is_database_tool_app(std::string_view name) { return in_table(kDatabaseToolApps, name); }
bool is_api_client_app(std::string_view name) { return in_table(kApiClientApps, name); }
bool is_git_client_app(std::string_view name) { return in_table(kGitClientApps, name); }
bool is_office_app(std::string_view name) { return in_table(kOfficeApps, name); }
bool is_meeting_app(std::string_view name) { return in_table(kMeetingApps, name); }
bool is_chat_app(std::string_view name) { return in_table(kChatApps, name); }
bool is_mail_app(std::string_view name) { return in_table(kMailApps, name); }
bool is_media_app(std::string_view name) { return in_table(kMediaApps, name); }

std::optional<WorkflowClass> app_workflow_class(std::string_view name) {
  if (is_coding_app(name) || is_design_app(name) || is_adobe_app(name) || is_notes_app(name) ||
      is_database_tool_app(name) || is_api_client_app(name) || is_git_client_app(name) ||
      is_office_app(name)) {
    return WorkflowClass::kDeepWork;
  }
  if (is_meeting_app(name) || is_chat_app(name) || is_mail_app(name)) {
    return WorkflowClass::kWorkflowManagement;
  }
  if (is_media_app(name)) return WorkflowClass::kPersonalOther;
  if (in_table(kMacUtilities, name)) return WorkflowClass::kOperationalSupport;
  return std::nullopt;
}

std::optional<WorkflowClass> domain_workflow_class(std::string_view domain) {
  // Only one lower-case "www." goes, and before lower-casing: "WWW." stays part of the name.
  if (domain.substr(0, 4) == "www.") domain.remove_prefix(4);
  const std::string d = unicode_lower(domain);
  if (in_table(kDeepWorkDomains, d)) return WorkflowClass::kDeepWork;
  if (in_table(kKnowledgeDomains, d)) return WorkflowClass::kKnowledgeSynthesis;
  if (contains(d, "docs.") || contains(d, "documentation.") || contains(d, "wiki.")) {
    return WorkflowClass::kKnowledgeSynthesis;
  }
  for (std::string_view host : kDocumentationHosts) {
    if (d.size() > host.size() && d.ends_with(host) && d[d.size() - host.size() - 1] == '.') {
      return WorkflowClass::kKnowledgeSynthesis;
    }
  }
  if (in_table(kWorkflowDomains, d) || contains(d, kOfficeMeetingHost)) {
    return WorkflowClass::kWorkflowManagement;
  }
  if (in_table(kPersonalDomains, d)) return WorkflowClass::kPersonalOther;
  return std::nullopt;
}

WorkflowClass compute_local_classification(std::optional<std::string_view> app_name,
                                           std::optional<std::string_view> domain,
                                           std::string_view source_type,
                                           std::optional<std::string_view> page_address,
                                           bool is_private) {
  if (is_private) return WorkflowClass::kPrivacyProtected;
  if (source_type == "meeting") return WorkflowClass::kWorkflowManagement;
  if (app_name) {
    if (auto by_app = app_workflow_class(*app_name)) return *by_app;
  }
  if (domain) {
    if (auto by_domain = domain_workflow_class(*domain)) return *by_domain;
  }
  if (source_type == "browser") {
    const std::string d = domain ? unicode_lower(*domain) : std::string();
    const std::string u = page_address ? unicode_lower(*page_address) : std::string();
    // Needle by needle, the domain before the address; deep-work needles are tried first.
    if (any_needle_in(kDeepWorkNeedles, d, u)) return WorkflowClass::kDeepWork;
    if (any_needle_in(kWorkflowNeedles, d, u)) return WorkflowClass::kWorkflowManagement;
  }
  return WorkflowClass::kOperationalSupport;
}

std::vector<WorkflowTag> domain_workflow_tags(std::string_view app_name, std::string_view domain) {
  const std::string d = unicode_lower(domain);
  std::vector<WorkflowTag> tags;
  if (in_table(kStreamingTagDomains, d) || is_media_app(app_name)) {
    tags.push_back(WorkflowTag::kStreaming);
  }
  if (in_table(kSocialTagDomains, d)) tags.push_back(WorkflowTag::kSocial);
  if (in_table(kLearningTagDomains, d)) tags.push_back(WorkflowTag::kLearning);
  if (is_coding_app(app_name)) tags.push_back(WorkflowTag::kCoding);
  if (is_design_app(app_name) || is_adobe_app(app_name) || in_table(kDesignTagDomains, d)) {
    tags.push_back(WorkflowTag::kDesign);
  }
  return tags;
}

bool title_has_meeting_words(std::string_view title) {
  const std::string lowered = unicode_lower(title);
  for (std::string_view word : kMeetingWords) {
    if (contains(lowered, word)) return true;
  }
  return false;
}

bool is_meeting_domain(std::string_view domain) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = domain.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  domain = domain.substr(first, domain.find_last_not_of(kSpace) - first + 1);
  while (domain.substr(0, 4) == "www.") domain.remove_prefix(4);
  return in_table(kMeetingHosts, unicode_lower(domain));
}

}  // namespace vesperly
