#pragma once

#include <type_traits>

namespace galvorn {

template <class Signature>
class QelCallable;

/// A reference to a lambda or another function object, for use as a parameter. It never allocates
/// and must not outlive what it refers to.
template <class Result, class... Arguments>
class QelCallable<Result(Arguments...)> {
 public:
  template <class Function>
  requires std::is_class_v<Function> && std::is_invocable_r_v<Result, const Function&, Arguments...>
  QelCallable(const Function& function)  // NOLINT(google-explicit-constructor)
      : _Function(&function), _Call([](const void* target, Arguments... arguments) -> Result {
          return (*static_cast<const Function*>(target))(arguments...);
        }) {}

  Result operator()(Arguments... arguments) const { return _Call(_Function, arguments...); }

 private:
  const void* _Function;
  Result (*_Call)(const void*, Arguments...);
};

/// x -> f(x).
using QelScalarCallable = QelCallable<double(double)>;

}  // namespace galvorn
