// Where a flushed block's context led: the destination key of its evidence edge, from the
// block's metadata (project identifier, workspace hint, working folder), a repository page of
// the code-hosting site, or its domain. Pure functions; safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vesperly {

// The one code-hosting site whose pages name a repository.
inline constexpr std::string_view kCodeHostingHost = "github.com";

// At least one ".", no "/" and no space, and not beginning with ".".
bool looks_like_domain(std::string_view text);

// From a block's metadata value and domain; metadata that is not an object holds no rule's
// member. Nothing when no rule yields a key.
std::optional<std::string> evidence_destination_key(const std::optional<nlohmann::json>& metadata,
                                                    const std::optional<std::string>& domain);
// The same for a value at hand, without copying it.
std::optional<std::string> evidence_destination_key(const nlohmann::json& metadata,
                                                    const std::optional<std::string>& domain);

// The same from the metadata's stored text: a text in json_text's form has its few members read
// in place, without building the value; another one is parsed; one that is no JSON holds none.
std::optional<std::string> evidence_destination_key_of_text(
    const std::optional<std::string>& metadata_json, const std::optional<std::string>& domain);

// The same over any reader of the metadata's string members: `text_member(name)` is the string
// held at `name`, nothing when there is none.
std::optional<std::string> evidence_destination_key_of_members(
    const std::function<std::optional<std::string>(std::string_view)>& text_member,
    const std::optional<std::string>& domain);

// "{appName}|{domain}", each empty when absent.
std::string evidence_context_key(const std::optional<std::string>& app_name,
                                 const std::optional<std::string>& domain);

}  // namespace vesperly
