// Workflow classification: sorts activity into the six stored workflow classes and the five
// workflow tags from the application name, domain, source type, page address, title and private
// flag, over fixed tables. Pure functions; safe to call from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vesperly {

enum class WorkflowClass {
  kDeepWork,
  kKnowledgeSynthesis,
  kWorkflowManagement,
  kOperationalSupport,
  kPrivacyProtected,
  kPersonalOther,
};

// "deep_work", "knowledge_synthesis", "workflow_management", "operational_support",
// "privacy_protected", "personal_other".
std::string_view workflow_class_name(WorkflowClass value);
std::optional<WorkflowClass> parse_workflow_class(std::string_view text);

enum class WorkflowTag { kStreaming, kSocial, kLearning, kCoding, kDesign };

// "streaming", "social", "learning", "coding", "design".
std::string_view workflow_tag_name(WorkflowTag value);
std::optional<WorkflowTag> parse_workflow_tag(std::string_view text);

// Always yields a class: private first, then source type "meeting", the application, the domain,
// the browser substring rules, and "operational_support" when nothing places the activity.
WorkflowClass compute_local_classification(std::optional<std::string_view> app_name,
                                           std::optional<std::string_view> domain,
                                           std::string_view source_type,
                                           std::optional<std::string_view> page_address,
                                           bool is_private);

std::optional<WorkflowClass> app_workflow_class(std::string_view app_name);
std::optional<WorkflowClass> domain_workflow_class(std::string_view domain);
// Each tag at most once, in the order streaming, social, learning, coding, design.
std::vector<WorkflowTag> domain_workflow_tags(std::string_view app_name, std::string_view domain);
bool title_has_meeting_words(std::string_view title);
bool is_meeting_domain(std::string_view domain);

// Exact, case-sensitive application names as macOS reports them.
bool is_code_editor_app(std::string_view name);
bool is_terminal_app(std::string_view name);
bool is_design_app(std::string_view name);
bool is_adobe_app(std::string_view name);
bool is_notes_app(std::string_view name);
bool is_database_tool_app(std::string_view name);
bool is_api_client_app(std::string_view name);
bool is_git_client_app(std::string_view name);
bool is_office_app(std::string_view name);
bool is_meeting_app(std::string_view name);
bool is_chat_app(std::string_view name);
bool is_mail_app(std::string_view name);
bool is_media_app(std::string_view name);

}  // namespace vesperly
