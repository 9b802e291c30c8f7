// plutil: only the extraction the product makes, `plutil -extract KEYPATH FORMAT -o - FILE`,
// answered from the XML property list at FILE (plist_reader.h). The formats and errors are in
// README.md.

#include <cstdio>
#include <string>

#include "plist_reader.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

int usage() {
  std::fputs("usage: plutil -extract keypath raw|json|xml1 -o - file\n", stderr);
  return 1;
}

// Walks "a.b.c" through dictionaries (and array indexes).
const nlohmann::json* find_key_path(const nlohmann::json& root, const std::string& key_path) {
  const nlohmann::json* at = &root;
  size_t start = 0;
  for (;;) {
    size_t dot = key_path.find('.', start);
    std::string part =
        key_path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (at->is_object()) {
      auto it = at->find(part);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array() && !part.empty() &&
               part.find_first_not_of("0123456789") == std::string::npos &&
               std::stoull(part) < at->size()) {
      at = &(*at)[std::stoull(part)];
    } else {
      return nullptr;
    }
    if (dot == std::string::npos) return at;
    start = dot + 1;
  }
}

}  // namespace

int run_plutil(const Invocation& call) {
  const auto& a = call.args;
  if (a.size() != 6 || a[0] != "-extract" || a[3] != "-o" || a[4] != "-") return usage();
  const std::string& key_path = a[1];
  const std::string& format = a[2];
  const std::string& file = a[5];
  if (format != "raw" && format != "json") return usage();
  auto plist = read_xml_plist_file(file);
  if (!plist.ok()) {
    std::fprintf(stderr, "%s\n", plist.error().c_str());
    return 1;
  }
  const nlohmann::json* value = find_key_path(*plist, key_path);
  if (value == nullptr) {
    std::fprintf(stderr,
                 "%s: Could not extract value, error: No value at that key path or invalid key "
                 "path: %s\n",
                 file.c_str(), key_path.c_str());
    return 1;
  }
  if (format == "json") {
    std::printf("%s\n", value->dump().c_str());
    return 0;
  }
  if (value->is_object() || value->is_array()) {
    std::fprintf(stderr, "%s: Could not extract value, error: Value at [%s] is a %s\n",
                 file.c_str(), key_path.c_str(), value->is_object() ? "dictionary" : "array");
    return 1;
  }
  if (value->is_string()) {
    std::printf("%s\n", value->get<std::string>().c_str());
  } else if (value->is_boolean()) {
    std::printf("%s\n", value->get<bool>() ? "true" : "false");
  } else {
    std::printf("%s\n", value->dump().c_str());
  }
  return 0;
}

}  // namespace vesperly::macsim
