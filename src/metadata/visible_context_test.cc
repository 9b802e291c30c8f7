#include "metadata/visible_context.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

TEST(VisibleContextText, nine_members_in_declared_order_with_the_context_in_text_form) {
  ResolvedContext context;
  context.app.name = "Safari";
  context.surface = {SurfaceKind::kEditor, 0.85f};
  context.source = {{}, 0.4f};
  VisibleContextSummary front{"browser",       "Safari", "example.com", "Docs", 1,
                              "Right Display", true,     "editor",      context};
  VisibleContextSummary bare{"app",        std::nullopt, std::nullopt, std::nullopt, 0,
                             std::nullopt, false,        std::nullopt, std::nullopt};
  std::string text;
  write_visible_contexts({front, bare}, text);
  std::string context_text;
  write_resolved_context(context, context_text);
  EXPECT_EQ(text, R"([{"sourceType":"browser","appName":"Safari","domain":"example.com",)"
                  R"("title":"Docs","screenIndex":1,"screenName":"Right Display",)"
                  R"("isFrontmostWindow":true,"surfaceKind":"editor","resolvedContext":)" +
                      context_text +
                      R"(},{"sourceType":"app","appName":null,"domain":null,"title":null,)"
                      R"("screenIndex":0,"screenName":null,"isFrontmostWindow":false,)"
                      R"("surfaceKind":null,"resolvedContext":null}])");
  EXPECT_NE(context_text.find("\"overallConfidence\":0.4"), std::string::npos);

  text.clear();
  write_visible_contexts({}, text);
  EXPECT_EQ(text, "[]");
}

TEST(VisibleContextValue, members_sorted_and_the_context_widened) {
  ResolvedContext context;
  context.app.name = "Code";
  context.source = {{}, 0.4f};
  VisibleContextSummary summary{"app",        "Code", std::nullopt, std::nullopt, 2,
                                std::nullopt, false,  std::nullopt, context};
  const nlohmann::json value = visible_context_summary_to_json(summary);
  EXPECT_EQ(value.size(), 9u);
  EXPECT_EQ(value.begin().key(), "appName");
  EXPECT_EQ(value["resolvedContext"]["source"]["overallConfidence"].get<double>(),
            static_cast<double>(0.4f));
}

}  // namespace
}  // namespace vesperly
