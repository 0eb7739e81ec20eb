#pragma once

namespace tovi {

// std::visit helper: overloaded{[](const A&) {...}, [](const B&) {...}}.
template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace tovi
