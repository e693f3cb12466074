#pragma once

#include <memory>

#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

class QelHermiteRows;
class QelMathSetOfPointsND;

/// The ruled surface S(u, v) = A(u) + (v / L) (B(u) - A(u)) between two directrices A and B, for v
/// in [0, L], where L is the mean distance from A to B over the samples.
///
/// A and B are the quintic Hermite curves through samples at rising values of u, with their first
/// and second derivatives: C2 splines of degree 5 whose knots are those values, of inner
/// multiplicity 3. One of them may be a single point, an apex. Two samples suffice. The lines of
/// constant u are straight; iso curves are NURBS curves, of degree 1 along a ruling and of degree
/// 5 along u. Only U has knots.
class QelGenericRuledSurface : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelGenericRuledSurface, QelSurface);

 public:
  /// `parameters` has dimension 1. The other sets hold one sample per parameter, with A at
  /// coordinates `iA` to `iA` + 2 and B at `iB` to `iB` + 2. Fewer than two samples, parameters
  /// that do not rise, sets that do not fit or an L below the fine length raise 0x20008.
  QelGenericRuledSurface(const QelGeoFactory* factory, const QelMathSetOfPointsND& parameters,
                         const QelMathSetOfPointsND& points,
                         const QelMathSetOfPointsND& firstDerivatives,
                         const QelMathSetOfPointsND& secondDerivatives, int iA, int iB);
  ~QelGenericRuledSurface() override;

  /// Copies of the samples, with A at coordinates 0 to 2 and B at 3 to 5.
  void GetSamples(QelMathSetOfPointsND& parameters, QelMathSetOfPointsND& points,
                  QelMathSetOfPointsND& firstDerivatives,
                  QelMathSetOfPointsND& secondDerivatives) const;
  /// L, the range of v.
  double GetRulingLength() const { return _Length; }

  /// The direction that has knots: 1, for U.
  int GetKnotDirection() const { return 1; }

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  const QelKnotVector* GetKnotVectorU() const override;
  QelIsoParameter GetIsoLines() const override { return QelIsoParameterU; }

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;

 private:
  /// Makes L exactly that length, with the maximal limits that follow.
  void SetRange(double length);

  std::unique_ptr<QelHermiteRows> _Directrices;  ///< A then B in each row
  double _Length;
};

}  // namespace galvorn
