#pragma once

#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {

class QelMathPolynomX;
class QelNurbsShape;
class QelPolynomialShape;
class QelSplineShape;

/// What the piecewise polynomial and rational p-curves share. The parameter is the knot value.
class QelPiecewisePCurve : public QelPCurve {
  QEL_DECLARE_CLASS(QelPiecewisePCurve, QelPCurve);

 public:
  ~QelPiecewisePCurve() override;

  void EvalUVDerivatives(const QelCrvParam& param, int order,
                         QelUVDerivatives& values) const override;
  bool IsStraight() const override;

 protected:
  QelPiecewisePCurve(const QelGeoFactory* factory, std::unique_ptr<QelSplineShape> shape,
                     const QelSurface* surface);

  /// The definition, in the plane z = 0.
  QelSplineShape& Shape() const { return *_Shape; }

  void AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                     std::vector<double>& params) const override;
  QelCrvEquations CreateUVArcEquations(int arc) const override;
  QelMathBox ComputeBox(const QelCrvLimits& limits) const override;

 private:
  std::unique_ptr<QelSplineShape> _Shape;
};

/// A NURBS of (u, v), with the rules of `QelNurbsCurve`. Without support its point is (u, v, 0).
class QelPNurbs : public QelPiecewisePCurve {
  QEL_DECLARE_GEOMETRY(QelPNurbs, QelPiecewisePCurve);

 public:
  /// The poles are points (u, v, 0). `weights` is null unless the curve is rational.
  QelPNurbs(const QelGeoFactory* factory, const QelKnotVector& knots,
            std::span<const QelMathPoint> poles, const double* weights, const QelSurface* surface);

  /// Redefines the curve as `CreatePNurbs` would, and resets the limits to the knot range.
  void Set(const QelKnotVector& knots, bool rational, const double* poles,
           const double* weights = nullptr, int option = 1);

  bool IsRational() const;
  int GetNumberOfControlPoints() const;
  QelSurParam GetOneControlPoint(int rank) const;

  /// Keeps the weight.
  void SetOneControlPoint(int rank, const QelSurParam& point);

  /// 1 when the curve is not rational.
  double GetOneWeight(int rank) const;

  /// A copy of u, v of each pole in turn.
  std::vector<double> GetControlPoints() const;

  /// Null when the curve is not rational; valid until the next `Set`.
  const double* GetWeights() const;

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;
  bool LimitsStayOnKnots() const override { return true; }

 private:
  QelNurbsShape& Nurbs() const;
};

/// One polynomial per arc for u and one for v, in the arc's local value.
class QelPSpline : public QelPiecewisePCurve {
  QEL_DECLARE_GEOMETRY(QelPSpline, QelPiecewisePCurve);

 public:
  QelPSpline(const QelGeoFactory* factory, const QelKnotVector& knots,
             std::span<const QelMathPolynomX> polynomials, const QelSurface* surface);

  /// u, v of each arc in turn.
  std::span<const QelMathPolynomX> GetPolynomials() const;

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;
};

/// A single polynomial arc, in t minus the start of its maximal limits.
class QelPPolynomial : public QelPiecewisePCurve {
  QEL_DECLARE_GEOMETRY(QelPPolynomial, QelPiecewisePCurve);

 public:
  QelPPolynomial(const QelGeoFactory* factory, const QelMathPolynomX& u, const QelMathPolynomX& v,
                 double start, double end, const QelSurface* surface);

  /// u, then v.
  std::span<const QelMathPolynomX> GetPolynomials() const;

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;
};

using QelListPtrQelPNurbs = QelList<QelPNurbs*>;

}  // namespace galvorn
