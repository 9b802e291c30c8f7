#include "dev/ui/ui_replies.h"

#include <string>
#include <utility>

#include <boost/beast/http/field.hpp>

#include "base/json_text.h"

namespace vesperly::dev {
namespace {

namespace http = boost::beast::http;

}  // namespace

UiResponse ui_reply(const UiRequest& req, http::status status, std::string_view type,
                    std::string body) {
  UiResponse res{status, req.version()};
  res.set(http::field::content_type, boost::beast::string_view(type.data(), type.size()));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

UiResponse ui_error_reply(const UiRequest& req, http::status status, std::string_view text) {
  return ui_reply(req, status, "application/json", JsonObjectWriter().add("error", text).text());
}

UiResponse closing_ui_reply(UiResponse res) {
  res.keep_alive(false);
  return res;
}

std::string ui_reply_bytes(const UiResponse& res) {
  const unsigned version = res.version();
  const boost::beast::string_view reason = res.reason();
  std::string out = "HTTP/";
  out += static_cast<char>('0' + version / 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  out += std::to_string(res.result_int());
  out += ' ';
  out.append(reason.data(), reason.size());
  out += "\r\n";
  for (const auto& field : res) {
    const boost::beast::string_view name = field.name_string();
    const boost::beast::string_view value = field.value();
    out.append(name.data(), name.size());
    out += ": ";
    out.append(value.data(), value.size());
    out += "\r\n";
  }
  out += "\r\n";
  out += res.body();
  return out;
}

}  // namespace vesperly::dev
