// The body of a POST /invoke as the console's page sends it: {"cmd": name, "args": value}. Read
// here, apart from the routes that answer the call, so that only this unit compiles the JSON
// library's values.
// Thread-safety: a pure function; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesperly::dev {

struct InvokeBody {
  std::string cmd;
  std::string args;  // the compact JSON text of "args"; "{}" when it is missing or null
};

// None when `body` is not a JSON object with a text member "cmd".
std::optional<InvokeBody> read_invoke_body(std::string_view body);

}  // namespace vesperly::dev
