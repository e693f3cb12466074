#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

/// A parameter of the first curve of a map, and the one of the second that goes with it.
using QelParamPair = std::pair<double, double>;

/// A strictly monotone map from the parameter of one curve to that of a coincident one. It is a
/// value that holds neither curve; its two subclasses only construct it. Nothing is clamped.
class QelMapX {
 public:
  /// A value and its first three derivatives.
  using Derivatives = std::array<double, 4>;

  QelMapX(const QelMapX&) = default;
  QelMapX& operator=(const QelMapX&) = default;
  virtual ~QelMapX() = default;

  QelCurve* GetCurve1() const { return _Curve1; }
  QelCurve* GetCurve2() const { return _Curve2; }
  const QelCrvLimits& GetLimits1() const { return _Limits1; }
  const QelCrvLimits& GetLimits2() const { return _Limits2; }

  /// The distance within which paired points agree; only stored.
  double GetTolerance() const { return _Tolerance; }

  /// +1 when the two parameters rise together, else -1.
  int GetOrientation() const { return _Orientation; }

  /// The pairs, rising on the first curve, and the slopes there; both empty for a linear map.
  bool IsLinear() const { return _Pairs.empty(); }
  std::span<const QelParamPair> GetPairs() const { return _Pairs; }
  std::span<const double> GetDerivatives() const { return _Slopes; }

  /// From the first curve to the second, and back.
  Derivatives Eval(double t1) const;
  Derivatives EvalInverse(double t2) const;

  /// The same tie between two other curves, whose parameters are affine images of these curves'.
  QelMapX Transferred(const QelCurve* curve1, const QelMathTransformation1D& map1,
                      const QelCurve* curve2, const QelMathTransformation1D& map2) const;

 protected:
  QelMapX(const QelCurve* curve1, const QelCrvLimits& limits1, const QelCurve* curve2,
          const QelCrvLimits& limits2, double tolerance, int orientation);

  void SetPairs(std::span<const QelParamPair> pairs, std::span<const double> derivatives);

 private:
  Derivatives EvalSpan(int span, double t1) const;
  double InvertSpan(int span, double t2) const;

  QelCurve* _Curve1;
  QelCurve* _Curve2;
  QelCrvLimits _Limits1;
  QelCrvLimits _Limits2;
  double _Tolerance;
  int _Orientation;
  std::vector<QelParamPair> _Pairs;
  std::vector<double> _Slopes;
};

/// The affine map between two limits. Orientation -1 pairs the low end with the high end.
class QelLinearMapX : public QelMapX {
 public:
  QelLinearMapX(const QelCurve* curve1, const QelCrvLimits& limits1, const QelCurve* curve2,
                const QelCrvLimits& limits2, double tolerance, int orientation)
      : QelMapX(curve1, limits1, curve2, limits2, tolerance, orientation) {}
};

/// The monotone C1 cubic through pairs of parameters (Fritsch and Carlson), linear beyond its ends.
class QelSetOfPointsMapX : public QelMapX {
 public:
  /// Two pairs or more, strictly monotone as the orientation says; otherwise it raises 0x20008.
  /// `derivatives`, d t2 / d t1 at each pair, are limited as far as monotony needs.
  QelSetOfPointsMapX(const QelCurve* curve1, const QelCrvLimits& limits1, const QelCurve* curve2,
                     const QelCrvLimits& limits2, double tolerance, int orientation,
                     std::span<const QelParamPair> pairs, std::span<const double> derivatives = {})
      : QelMapX(curve1, limits1, curve2, limits2, tolerance, orientation) {
    SetPairs(pairs, derivatives);
  }
};

}  // namespace galvorn
