#pragma once

namespace galvorn::numerics {

/// A finite difference of second order: the sum of weights[i] f(at[i]).
struct Stencil {
  int count = 0;
  double at[4] = {};
  double weights[4] = {};

  template <class Function>
  double Apply(const Function& f) const {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += weights[i] * f(at[i]);
    return sum;
  }
};

/// The stencil of the first or second derivative at x. It is central where that fits in
/// [start, end] and otherwise one-sided, pointing inwards. The step shrinks to fit a short range,
/// and an empty range gives an empty stencil.
Stencil MakeStencil(int order, double x, double step, double start, double end);

}  // namespace galvorn::numerics
