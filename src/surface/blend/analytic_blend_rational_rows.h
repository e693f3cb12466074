#pragma once

#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// The rows next to a rational support, built in homogeneous coordinates (w x, w y, w z, w).
///
/// Placed as points with the support's weights, as a plain support's rows are, the blend's
/// tangent rows keep the tangent plane only where the weights of the support's first two rows
/// have one ratio along the curve; elsewhere the blend breaks by some tenths of a degree and
/// its curvature across is lost. Continued in homogeneous coordinates, each column's first and
/// second derivatives across are those of the support times lambda and lambda^2, which keeps
/// tangency and curvature on any weights. One factor (1 + kappa u + nu u^2), common to all
/// columns, may then scale the homogeneous rows to keep every weight positive; it leaves the
/// points, tangents and curvatures of the border as they are. Its linear term adds kappa C to the
/// tangent row, whose weight it can always lift; on a support whose weights fall steeply towards
/// the border that term may have to lower the curvature row's weight at some column while it
/// lifts it at another, and the square term, which adds a positive multiple of C to the
/// curvature row alone, then lifts that row.
class RationalSideRows {
 public:
  /// `rows` and `weights` are the support's rows 0 to `continuity` from the curve outwards, one
  /// entry a column; `sign` is the rows sign of the side (+1: the blend goes on beyond the
  /// support's rows); the degrees are the support's across and the blend's across.
  /// `aboutFirstPole` counts the homogeneous coordinates from the side's first border pole rather
  /// than from the origin: the rows are differences of homogeneous values that the weights may
  /// make large, and counted from the origin their rounding grows with the distance to it.
  RationalSideRows(const std::vector<std::vector<QelMathPoint>>& rows,
                   const std::vector<std::vector<double>>& weights, int continuity, double sign,
                   int supportDegree, int blendDegree, bool aboutFirstPole);

  /// Whether a weight of rows 0 to `continuity` differs from 1.
  static bool IsRational(const std::vector<std::vector<double>>& weights, int continuity);

  /// Column k continued with the tangent factor `factor`: its row 1 is
  /// X0 + factor sign (X0 - X1) and, at curvature, its row 2 continues the support's second
  /// derivative.
  void Continue(int k, double factor);
  /// Row r (1 or 2) of column k as a point, before the common factor.
  QelMathPoint Point(int k, int r) const;
  /// Moves every column's row 2 by `amount` times sign (X0 - X1), a shift along the tangent that
  /// curvature leaves free.
  void Shift(double amount);
  /// The common linear factor that keeps every weight at least a twentieth of the border's,
  /// closest to none; false when there is none.
  bool ChooseScaling();
  /// The same factor when one exists, otherwise `ChooseLift`.
  bool ChooseScalingOrLift();
  /// The linear term nearest 0 that keeps the tangent row's weights, and the least square term
  /// that then lifts the curvature row's; false only when the weights are no numbers. Where the
  /// curvature row's weights fall steeply, a linear term that lifts them as well grows large
  /// (some thousands of times the border's weight), every row it scales then stands near the
  /// border pole with a great weight, and the blend's derivatives across come out of the
  /// difference of large homogeneous values: it missed the curvature across by up to three times
  /// what is allowed. The square term scales the curvature row alone, and by far less.
  bool ChooseLift();
  /// Row r of column k and its weight after the common factor.
  QelMathPoint FinalPoint(int k, int r) const;
  double FinalWeight(int k, int r) const;

 private:
  struct Homogeneous {
    QelMathVector xyz;
    double w = 0;
  };
  Homogeneous Lift(const QelMathPoint& point, double weight) const;
  static Homogeneous Combine(double a, const Homogeneous& x, double b, const Homogeneous& y);
  Homogeneous At(int k, int r) const;

  const std::vector<std::vector<QelMathPoint>>& _Rows;
  const std::vector<std::vector<double>>& _Weights;
  int _Continuity;
  double _Sign;
  int _SupportDegree;
  int _BlendDegree;
  double _Scaling = 0;     // kappa
  double _SquareTerm = 0;  // nu, as the multiple of C added to the curvature row
  QelMathVector _Origin;   // where the homogeneous coordinates are counted from
  // Per column: rows 1 and 2 before the factor, their rates of change with kappa, and the leg.
  std::vector<Homogeneous> _Row[2], _Rate[2], _Leg;
};

}  // namespace galvorn
