#pragma once

#include <span>

#include "galvorn/platform/math/set_of_points.h"
#include "platform/geometry/curves/spline_shape.h"

namespace galvorn {

/// Knots, Cartesian poles and weights, with the polynomial of each span built on first use.
class QelNurbsShape final : public QelSplineShape {
 public:
  QelNurbsShape(const QelKnotVector& knots, std::span<const QelMathPoint> poles,
                const double* weights, const QelTolerance* tolerance) {
    Set(knots, poles, weights, tolerance);
  }

  /// Null weights make it polynomial. The arguments may be its own; a refusal changes nothing.
  void Set(const QelKnotVector& knots, std::span<const QelMathPoint> poles, const double* weights,
           const QelTolerance* tolerance);

  bool IsRational() const { return !_Weights.empty(); }
  const QelMathSetOfPoints& GetPoles() const { return _Poles; }
  const double* GetWeights() const { return IsRational() ? _Weights.data() : nullptr; }

  /// Ranks count from 1.
  const QelMathPoint& GetPole(int rank) const { return _Poles[IndexOfRank(rank)]; }
  double GetWeight(int rank) const;
  void SetPole(int rank, const QelMathPoint& point);

  /// The images of the poles under a function of a point.
  template <class Function>
  std::vector<QelMathPoint> MapPoles(Function function) const {
    std::vector<QelMathPoint> images;
    images.reserve(_Poles.GetNumberOfElements());
    for (const QelMathPoint& pole : _Poles.GetElements()) images.push_back(function(pole));
    return images;
  }

  void Eval(const QelCrvParam& param, int order, QelCrvDerivatives& values) const override;
  ArcPolynomials GetArcPolynomials(int arc) const override;
  bool AppendBezierPoles(int arc, double start, double end,
                         std::vector<QelMathPoint>& poles) const override;

 private:
  /// How the polynomial of an arc is built: not yet; from the poles as they stand, P or (wP, w);
  /// or, for a rational arc, from (w (P - O), w) about its first pole O, so that the rounding of
  /// poles far from the origin does not pass into the quotient (`QelFormerRationalArcs`).
  enum class ArcForm : unsigned char { kNone, kAsTheyStand, kAboutFirstPole };

  /// Doubles per pole in the algorithms: P, or (wP, w).
  int GetWidth() const { return IsRational() ? 4 : 3; }
  int IndexOfRank(int rank) const;
  const QelMathPoint& GetFirstPoleOfArc(int arc) const;
  /// The form in which this thread evaluates the arcs.
  ArcForm GetFormInForce() const;
  void GatherPoles(int arc, double* rows, ArcForm form) const;
  [[gnu::noinline]] void BuildCoefficients(int arc, ArcForm form) const;
  /// Of the arc's polynomial in that form; built on first use.
  const double* GetArcCoefficients(int arc, ArcForm form) const;
  /// The variable of that polynomial: t minus the middle of the arc.
  double GetOffsetFromMiddle(int arc, double t) const;
  /// Rational arcs, and those of a degree too high for the power form.
  [[gnu::noinline]] void EvalInOtherWays(int arc, double t, int order,
                                         QelCrvDerivatives& values) const;
  void EvalByRecurrence(int arc, double local, int order, ArcForm form, double* rows) const;

  QelMathSetOfPoints _Poles;
  std::vector<double> _Weights;

  /// Per arc, rising powers of the offset from its middle. Allocated by the first evaluation.
  mutable std::vector<double> _Coefficients;
  /// Per arc, the form its coefficients were built in.
  mutable std::vector<ArcForm> _IsBuilt;
};

namespace curves {

/// The weights that a creator hands to the shape: null unless rational, and required then.
const double* WeightsIfRational(bool rational, const double* weights);

}  // namespace curves
}  // namespace galvorn
