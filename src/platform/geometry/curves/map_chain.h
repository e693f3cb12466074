#pragma once

#include <vector>

#include "galvorn/platform/geometry/parameter_map.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn::curves {

/// Maps applied one after the other, as a function. It starts as the identity.
class MapChain final : public QelMathFunctionX {
 public:
  /// Copies a map, to be applied after those already in.
  void Append(const QelMapX& map, bool inverse) { _Links.push_back({map, inverse}); }

  double Eval(const double& x) const override { return EvalOrders(x)[0]; }
  double EvalFirstDeriv(const double& x) const override { return EvalOrders(x)[1]; }
  double EvalSecondDeriv(const double& x) const override { return EvalOrders(x)[2]; }
  double EvalThirdDeriv(const double& x) const override { return EvalOrders(x)[3]; }
  void Eval(double x, int mask, double* f, double* df, double* d2f) const override;

  bool IsOption(int) const override { return true; }
  MapChain* Duplicate() const override { return new MapChain(*this); }
  MapChain* DeepDuplicate() const override { return Duplicate(); }

 private:
  struct Link {
    QelMapX map;
    bool inverse;
  };

  QelMapX::Derivatives EvalOrders(double x) const;

  std::vector<Link> _Links;
};

}  // namespace galvorn::curves
