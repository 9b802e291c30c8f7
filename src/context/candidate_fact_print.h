// Test support: prints a CandidateFact in failure messages as {field "value" confidence source},
// the confidence in its shortest 32-bit text.
// Thread-safety: pure.
#pragma once

#include <ostream>

#include "context/candidate_fact.h"
#include "store/json_text.h"

namespace vesperly {

inline void PrintTo(const CandidateFact& f, std::ostream* os) {
  *os << "{" << candidate_field_name(f.field) << " \"" << f.value << "\" "
      << float_text(f.confidence) << " " << strategy_name(f.source) << "}";
}

}  // namespace vesperly
