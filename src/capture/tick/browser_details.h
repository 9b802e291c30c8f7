// The web page a browser window shows, as far as the pass can tell: for a background window the
// page name and a domain guessed from its title; for the front window the extension's fresh tab
// context, else (only while the extension is not connected) the browser's own answer to a tab
// script. The results go into the window's metadata, domain, icon and title slot.
// Thread-safety: runs on the pass's thread; reads the extension state under its own locks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "bridge/extension_state.h"
#include "capture/probes/pass_probes.h"
#include "metadata/block_metadata.h"
#include "platform/app_handle.h"

namespace vesperly {

// What the browser steps fill in for one window snapshot.
struct PageFacts {
  BlockMetadata& metadata;
  std::optional<std::string>& domain;
  std::optional<std::string>& icon_url;
  std::optional<std::string>& title_slot;
  // The extension's name for the browser, when its context named one.
  std::optional<std::string>& browser_name;
};

using FaviconLookup = std::function<std::optional<std::string>(std::string_view domain)>;

// A background window: the title's first part that is not the browser's name becomes the tab
// detail and the title; the last part that looks like a domain (a dot, no blank, 4 bytes or
// more) becomes the domain.
void add_background_page(PageFacts facts, const std::string& title, const std::string& app_name,
                         const FaviconLookup& favicon);

struct FrontPageOptions {
  // The fallback snapshot asks for the favicon of the domain as it stands; windows normalise it.
  bool normalize_favicon_domain = true;
};

// The front window of `app_name`: the extension's fresh context when it has a URL, else the tab
// script unless the extension was seen in the last 90,000 ms (by the application `app`).
void add_front_page(const AppHandle& app, PageFacts facts, const std::string& app_name,
                    PassProbes& probes, const Clock& clock, const FaviconLookup& favicon,
                    FrontPageOptions options = {});

// "meetingActive" when the context has the flag; "meetingProvider" when it names a provider
// that is not blank (trimmed).
void meeting_active_field(MeetingPart& meeting, const ExtensionContext& context);

}  // namespace vesperly
