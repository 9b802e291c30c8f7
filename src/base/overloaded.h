// One visitor made of several lambdas, for std::visit over a variant whose alternatives each
// need their own handling.
// Thread-safety: a type with no state of its own.
#pragma once

namespace vesperly {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace vesperly
