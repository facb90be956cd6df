// A visitor made of lambdas for std::visit over the model's tagged unions.
#pragma once

namespace quoril {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace quoril
