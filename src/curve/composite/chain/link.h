#pragma once

#include <array>
#include <memory>
#include <optional>

#include "curve/composite/chain/parts.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/function/normal.h"

namespace galvorn {

/// A surface under a chain, shared by all the curves that lie on it. It locks the surface.
class ChainSupport {
 public:
  ChainSupport(QelSurface* surface, const QelFrFCompositeCurve& chain);
  ChainSupport(const ChainSupport&) = delete;
  ChainSupport& operator=(const ChainSupport&) = delete;
  ~ChainSupport();

  /// Records the surface's equations, and makes the evaluator anew if they have changed.
  void ReadEquations();

  QelSurface* GetSurface() const { return _Surface; }
  const std::array<const QelMathFunctionXY*, 3>& GetEquations() const { return _Equations; }
  QelMathNormal& GetNormal() { return _Normal; }

 private:
  QelSurface* _Surface;
  const QelFrFCompositeCurve& _Chain;
  std::array<const QelMathFunctionXY*, 3> _Equations = {};
  QelMathNormal _Normal;
};

/// The coordinate functions of a curve and of its p-curve, which own them.
struct ChainEquations {
  std::array<const QelMathFunctionX*, 3> xyz = {};
  std::array<const QelMathFunctionX*, 2> uv = {};

  bool operator==(const ChainEquations&) const = default;
};

/// One curve of a chain, with what is known about it.
struct ChainLink {
  QelCurve* curve = nullptr;
  QelPCurve* pCurve = nullptr;  ///< the listed one, else the curve itself when it is one
  QelEdgeCurve* edgeCurve = nullptr;
  QelCrvLimits limits;
  int orientation = 1;
  int side = 1;
  bool hasEdgeCurve = false;  ///< an edge curve ties the curve to a listed p-curve
  std::shared_ptr<ChainSupport> support;
  ChainEquations equations;

  // Computed on first use.
  mutable std::optional<double> length;
  mutable std::optional<bool> degenerate;
  mutable std::optional<QelMathBox> box;
  mutable std::unique_ptr<QelMathFunctionX> paramMap;  ///< from the curve to its p-curve

  int Sense() const { return ChainSense(orientation); }

  /// The present equations of the curve and of the p-curve.
  ChainEquations ReadEquations() const;

  /// The parameter of the p-curve that goes with one of the curve.
  QelCrvParam OnPCurve(const QelCrvParam& param) const;

  /// Forgets what depends on the limits.
  void ForgetMeasures() {
    length.reset();
    degenerate.reset();
    box.reset();
  }
};

}  // namespace galvorn
