#include "testing/simulated_desktops.h"

#include <utility>

namespace vesperly::test {

nlohmann::json window(const std::string& title, int x, int y, int w, int h) {
  return {{"title", title}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

nlohmann::json desktop_of(nlohmann::json processes, nlohmann::json extra) {
  nlohmann::json d = {
      {"idleSeconds", 0},
      {"monitors", {{{"name", "Built-in"}, {"x", 0}, {"y", 0}, {"w", 1512}, {"h", 982}}}},
      {"processes", std::move(processes)}};
  d.update(extra);
  return d;
}

nlohmann::json working_desktop(const std::string& project, const std::string& service) {
  return {
      {"processes",
       {{{"pid", 300},
         {"name", "Terminal"},
         {"bundleId", "com.apple.Terminal"},
         {"frontmost", true},
         {"cwd", "/"},
         {"windows",
          {window("zsh — 80×24", 0, 25, 800, 600), window("tests — 120×40", 820, 25, 800, 600)}}},
        {{"pid", 301}, {"ppid", 300}, {"name", "zsh"}, {"app", false}, {"cwd", project}},
        {{"pid", 302}, {"ppid", 301}, {"name", "node"}, {"app", false}, {"cwd", service}},
        {{"pid", 303}, {"ppid", 300}, {"name", "login"}, {"app", false}, {"cwd", "/"}},
        {{"pid", 400},
         {"name", "Electron"},
         {"executable", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"},
         {"windows", {window("main.cc — widgets", 0, 25, 1440, 875)}}},
        {{"pid", 500},
         {"name", "Google Chrome"},
         {"bundleId", "com.google.Chrome"},
         {"windows",
          {window("Fix login race · Pull Request #42 - github.com - Google Chrome", 100, 100, 1200,
                  800),
           window("Picture in picture", 0, 0, 49, 800), window("Tiny", 0, 0, 50, 50)}}}}}};
}

nlohmann::json front_window(const std::string& app, const std::string& title, int idle) {
  return {{"idleSeconds", idle},
          {"monitors", {{{"name", "Built-in"}, {"x", 0}, {"y", 0}, {"w", 1512}, {"h", 982}}}},
          {"processes",
           {{{"pid", 700},
             {"name", app},
             {"frontmost", true},
             {"windows", {{{"title", title}, {"x", 0}, {"y", 30}, {"w", 1200}, {"h", 800}}}}}}}};
}

}  // namespace vesperly::test
