// Test support: prints a CandidateFact in failure messages as {field "value" confidence source},
// the confidence in its shortest 32-bit text.
// Thread-safety: pure.
#pragma once

#include <ostream>

#include "base/json_text.h"
#include "context/candidate_fact.h"

namespace vesperly {

inline void PrintTo(const CandidateFact& f, std::ostream* os) {
  *os << "{" << candidate_field_name(f.field) << " \"" << f.value << "\" "
      << float_text(f.confidence) << " " << strategy_name(f.source) << "}";
}

}  // namespace vesperly
