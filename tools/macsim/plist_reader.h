// Reading the XML form of property lists, as the simulated bundles' Info.plist files and the
// LaunchAgent files are written: <dict>, <array>, <key>, <string>, <integer>, <real>, <true/>,
// <false/>, <date> and <data>, with the five XML entities and numeric character references.
// The document becomes JSON (dates and data as their texts). Thread-safety: pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vesperly::macsim {

// The top-level value of an XML property list; the error says what is wrong and where.
Result<nlohmann::json> parse_xml_plist(std::string_view text);

// The file's text parsed; errors as plutil words them (PATH: ...).
Result<nlohmann::json> read_xml_plist_file(const std::filesystem::path& path);

}  // namespace vesperly::macsim
