// Test support for the command argument readers' cases: a case names a command, its payload and
// a reader that describes what came out of it ("ok ..." or the error text). The cases of the
// argument records are in command_args_test.cc with the one suite that runs every case; those of
// the input records and the plain values are in command_inputs_test.cc, which hands them over.
// Thread-safety: plain values, read by the test's own thread.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/command_args.h"

namespace vesperly::test {

// Reads one argument of `args` and describes what came out ("ok ..." or the error text).
using Reader = std::function<std::string(const CommandArgs&)>;

template <typename T>
std::string outcome(const Result<T>& read, const std::function<std::string(const T&)>& show) {
  return read.ok() ? "ok " + show(read.value()) : read.error();
}

inline std::string opt(const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "none"; }
inline std::string opt(const std::optional<std::string>& s) { return s ? *s : "none"; }
inline std::string opt(const std::optional<double>& d) {
  return d ? fmt::format("{}", *d) : "none";
}

struct ArgCase {
  const char* name;
  const char* command;
  Reader read;
  const char* payload;  // JSON text; nullptr for a raw byte payload
  std::string expected;
};

inline void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

// The input records' and the plain values' cases, in their table's order.
std::vector<ArgCase> input_record_cases();

}  // namespace vesperly::test
