#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

class QelNurbsPatches;

/// A NURBS surface, whose parameters are its knot values.
///
/// Poles are Cartesian, never multiplied by their weight, and count from 1. The row of a grid is
/// the U index; weights run u outer, v inner. A bad index raises 0x20008.
///
/// It evaluates by Horner's rule from the polynomials of each patch, which are built on first use
/// from its poles and knots alone: a result has the same bits whatever was evaluated before. Above
/// degree 9 it uses the basis recurrence instead.
class QelNurbsSurface : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelNurbsSurface, QelSurface);

 public:
  QelNurbsSurface(const QelGeoFactory* factory, const QelKnotVector& knotsU,
                  const QelKnotVector& knotsV, bool rational, const QelMathGridOfPoints& poles,
                  const double* weights);
  ~QelNurbsSurface() override;

  /// Redefines the surface in place and resets its limits to the knot ranges. The arguments may be
  /// its own data; its knot vectors keep their addresses. The grid has at least 2 x 2 poles, and
  /// surplus rows and columns are ignored. `weights`, one per entry of the grid, is read only when
  /// `rational`. The option has no effect. A refusal leaves the surface as it was.
  void Set(const QelKnotVector& knotsU, const QelKnotVector& knotsV, bool rational,
           const QelMathGridOfPoints& poles, const double* weights = nullptr, int option = 1);

  bool IsRational() const { return !_Weights.empty(); }
  int GetNumberOfControlPointsU() const { return _Poles.GetNumberOfRows(); }
  int GetNumberOfControlPointsV() const { return _Poles.GetNumberOfColumns(); }
  const QelMathGridOfPoints& GetControlPoints() const { return _Poles; }
  /// Null unless rational.
  const double* GetWeights() const { return IsRational() ? _Weights.data() : nullptr; }

  const QelMathPoint& GetOneControlPoint(int iU, int iV) const;
  void GetOneControlPoint(int iU, int iV, QelMathPoint& point) const {
    point = GetOneControlPoint(iU, iV);
  }
  /// Keeps the weight. Its cost does not grow with the net.
  void SetOneControlPoint(int iU, int iV, const QelMathPoint& point);
  /// 1 when not rational.
  double GetOneWeight(int iU, int iV) const;

  /// The knot ranges less the arcs that are marked as extrapolated.
  QelSurLimits GetLimitsWithoutExtrapolation() const;
  QelSurLimits GetInitialLimits() const { return GetLimitsWithoutExtrapolation(); }
  /// Direction 1 is U and 2 is V. At least one arc must stay unmarked.
  void SetExtrapolationMarks(int direction, int lowArcs, int highArcs, int formerDegree);
  /// Sides 0 to 3 are low u, high u, low v and high v.
  bool IsExtrapolated(int side) const;

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  /// The derivatives along u (`direction` 1) or v (2) alone, of the orders 0 to `order`, on the
  /// arcs that the hints of `param` pick: order + 1 vectors, the point first. Unlike the partials
  /// they go to any order; along a polynomial direction those above its degree are null. Nothing
  /// is allocated up to degree 31.
  void EvalDerivativesAlong(const QelSurParam& param, int direction, int order,
                            QelMathVector* out) const;
  double GetPeriodU() const override;
  double GetPeriodV() const override;
  const QelKnotVector* GetKnotVectorU() const override { return &_KnotsU; }
  const QelKnotVector* GetKnotVectorV() const override { return &_KnotsV; }
  /// The hull of the Bezier poles of the patches, cut to the limits.
  QelMathBox GetBoundingBox(const QelSurLimits& limits) const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  bool LimitsStayOnKnots() const override { return true; }
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;

 private:
  void CheckPole(int iU, int iV) const;

  QelKnotVector _KnotsU;
  QelKnotVector _KnotsV;
  QelMathGridOfPoints _Poles;
  std::vector<double> _Weights;  ///< empty unless rational
  std::unique_ptr<QelNurbsPatches> _Patches;
};

}  // namespace galvorn
