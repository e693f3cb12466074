/*
 * Fits a NURBS curve on given knots to points that each come with a tangent vector or a direction,
 * one parameter per point. The setters check the caller's arrays and derive the normals and the
 * scale of the derivative equations. Run then puts the end poles on the end points, places the
 * inner poles from the end tangents and by least squares, and writes the curve. The checks and
 * maxima measure whatever the curve holds when they are called, so they describe the fit once Run
 * has filled it. The two factories choose between vectors, whose lengths count, and directions,
 * whose lengths stay free.
 */
#include "galvorn/curve/fitting/curve_fit.h"

#include <memory>
#include <vector>

#include "curve/fitting/deviation_scans.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// Two unit normals of a direction, from the coordinate axis it leans on least.
void NormalsOf(const QelMathVector& d, QelMathDirection& first, QelMathDirection& second) {
  // At least one squared component reaches a third of the square norm, and the axis chosen is 0 in
  // such a component, so the cross product cannot vanish for a nonnull d. For d = (0, 0, 1) the
  // axis is (1, 1, 0), which gives (-1, 1, 0) / sqrt(2) and then (-1, -1, 0) / sqrt(2).
  const double third = d.SquareNorm() / 3;
  const QelMathVector axis = d.GetX() * d.GetX() > third   ? QelMathVector(0, 1, 1)
                             : d.GetY() * d.GetY() > third ? QelMathVector(1, 0, 1)
                                                           : QelMathVector(1, 1, 0);
  first = QelMathDirection(d.Cross(axis));
  second = QelMathDirection(d.Cross(first));
}

/// Where the tangent along `direction` from the start of the chord meets the plane that bisects
/// it, capped at the chord's length; 0 for a null chord.
double BisectorReach(const QelMathVector& direction, const QelMathVector& chord) {
  const double length = chord.Norm();
  if (length == 0) return 0;
  // For a unit direction, s * direction.Dot(chord) = length^2 / 2 gives the reach s. A tangent at
  // right angles to the chord or turned back from it has `twice` <= 0 and takes the cap, so the
  // division needs no test for 0. On the chord (2, 0, 0), the direction (1, 0, 0) gives 4 / 4 = 1
  // and (0, 1, 0) gives 2.
  const double twice = 2 * direction.Dot(chord);
  return length > twice ? length : length * length / twice;
}

// Keeps the caller's pointers to points, derivatives, parameters, knots and curve, which must
// therefore outlive the fit.
class QelFitCurveToPtsAndDerivCx2 final : public QelFitCurveToPtsAndDeriv {
 public:
  QelFitCurveToPtsAndDerivCx2(const QelMathPoint* points, const QelMathVector* derivatives,
                              bool directions, double weight, const QelKnotVector* knots,
                              int nbPoints, const double* params, QelNurbsCurve* curve)
      : _Points(points), _Params(params), _Knots(knots), _NbPoints(nbPoints), _Curve(curve) {
    SetDerivativeWeight(weight);
    if (directions) {
      // The cast back down is valid because `true` comes from the factory that was given
      // directions.
      SetPointsAndDirections(points, static_cast<const QelMathDirection*>(derivatives));
    } else {
      SetPointsAndVectors(points, derivatives);
    }
  }

  void Run() override;

  /// Points and derivatives that are no number raise `QelFrFOpeInputError` 0x20008 before either
  /// is stored; null arrays are left to the setters' own reports.
  template <class Vector>
  void RequireFiniteSamples(const QelMathPoint* points, const Vector* vectors) const {
    for (int i = 0; i < _NbPoints; ++i) {
      if (points) QelRequireFinite(points[i], "points", QelInputErrorClass::kOperator);
      if (vectors) QelRequireFinite(vectors[i], "vectors", QelInputErrorClass::kOperator);
    }
  }

  void SetKnotVector(const QelKnotVector* knots) override {
    const int formerKnots = _Knots ? _Knots->GetNumberOfKnots() : 0;
    _Knots = knots;
    if (!knots) {
      QelVyrnull();
      return;
    }
    // The scale is range * weight / (knots - 1), so over the same range the ratio of span counts
    // carries it to the new knots: from 5 knots to 9 it is multiplied by 4 / 8. Without former
    // knots the scale stays as it is until SetDerivativeWeight is called.
    if (formerKnots > 0) _Scale *= double(formerKnots - 1) / (knots->GetNumberOfKnots() - 1);
  }

  void SetPointsAndDirections(const QelMathPoint* points,
                              const QelMathDirection* directions) override {
    RequireFiniteSamples(points, directions);
    _Points = points;
    _Derivatives = directions;
    _DirectionMode = true;
    if (!directions) {
      QelVyrnull();
      return;
    }
    _FirstNormals.resize(_NbPoints);
    _SecondNormals.resize(_NbPoints);
    for (int i = 0; i < _NbPoints; ++i)
      NormalsOf(directions[i], _FirstNormals[i], _SecondNormals[i]);
  }

  void SetPointsAndVectors(const QelMathPoint* points, const QelMathVector* vectors) override {
    RequireFiniteSamples(points, vectors);
    _Points = points;
    _Derivatives = vectors;
    _DirectionMode = false;
    _FirstNormals.clear();
    _SecondNormals.clear();
  }

  void SetDerivativeWeight(double weight) override {
    QelRequireFinite(weight, "weight", QelInputErrorClass::kOperator);
    if (!_Knots) {
      QelVyrnull();
      _Scale = 1;
      return;
    }
    // A derivative times a parameter length is a length, so the mean span brings the derivative
    // equations to the units of the point equations. Knots from 0 to 10 with 6 values and a weight
    // of 1 give a scale of 2.
    _Scale = (_Knots->GetLastKnot() - _Knots->GetFirstKnot()) * weight /
             (_Knots->GetNumberOfKnots() - 1);
  }

  int CheckPoints(double tolerance) override {
    return ScanCurvePointDeviations(_Curve, _NbPoints, _Params, _Points, tolerance, nullptr);
  }
  // The tolerance bounds the distance between unit vectors, 2 sin(angle / 2), not an angle or a
  // length: a right angle gives 1.414 and a reversed tangent gives 2.
  int CheckDerivatives(double tolerance) override {
    return ScanCurveTangentDeviations(_Curve, _NbPoints, _Params, _Derivatives, tolerance, nullptr);
  }
  void GetMaxPointDeviation(double& maxDeviation, int* index) override {
    QelDeviationRecord record;
    // With a tolerance of 0 the first point counts even at deviation 0, so an exact fit reports
    // index 0. Index -1 means that nothing was measured, as with a null curve.
    ScanCurvePointDeviations(_Curve, _NbPoints, _Params, _Points, 0, &record);
    Report(record, maxDeviation, index);
  }
  void GetMaxDerivativeDeviation(double& maxDeviation, int* index) override {
    QelDeviationRecord record;
    ScanCurveTangentDeviations(_Curve, _NbPoints, _Params, _Derivatives, 0, &record);
    Report(record, maxDeviation, index);
  }

 private:
  static void Report(const QelDeviationRecord& record, double& maxDeviation, int* index) {
    maxDeviation = record.indexU < 0 ? 0 : record.deviation.Norm();
    if (index) *index = record.indexU;
  }

  /// The end steps (k1 - k0) / p and (k(m-1) - k(m-2)) / p from an end point to its neighbour.
  double StartStep() const {
    // At an end knot of full multiplicity the derivative is p (P1 - P0) / (k1 - k0), so moving
    // from P0 by this step times the derivative reproduces it. Degree 3 and a first span of 0.6
    // give 0.2.
    return (_Knots->GetKnots()[1] - _Knots->GetFirstKnot()) / _Knots->GetDegree();
  }
  double EndStep() const {
    const int arcs = _Knots->GetNumberOfArcs();
    return (_Knots->GetLastKnot() - _Knots->GetKnots()[arcs - 1]) / _Knots->GetDegree();
  }

  /// The basis and its derivatives times the scale at the inner parameters.
  void InnerBasis(QelMathMxNFullMatrix& values, QelMathMxNFullMatrix& derivatives) const;
  void FitVectors(QelMathSetOfPoints& poles) const;
  void FitDirections(QelMathSetOfPoints& poles) const;

  const QelMathPoint* _Points;
  // In direction mode this points at QelMathDirection objects but is indexed as QelMathVector, so
  // both types must keep the same size.
  const QelMathVector* _Derivatives = nullptr;
  // Computed when the directions are set; directions changed in place need SetPointsAndDirections
  // again before Run.
  std::vector<QelMathDirection> _FirstNormals;  // of each direction, in direction mode only
  std::vector<QelMathDirection> _SecondNormals;
  double _Scale = 1;
  const double* _Params;
  const QelKnotVector* _Knots;
  int _NbPoints;
  bool _DirectionMode = false;
  QelNurbsCurve* _Curve;
};

void QelFitCurveToPtsAndDerivCx2::Run() {
  if (!_Knots || !_Curve) {
    QelVyrnull();
    return;
  }
  const int n = _Knots->GetNumberOfControlPoints();
  QelMathSetOfPoints poles(n);
  poles[0] = _Points[0];
  poles[n - 1] = _Points[_NbPoints - 1];
  // With two poles the end points settle everything and the derivatives are not used.
  if (n > 2) (_DirectionMode ? FitDirections(poles) : FitVectors(poles));
  _Curve->Set(*_Knots, false, poles, nullptr, 1);
}

void QelFitCurveToPtsAndDerivCx2::InnerBasis(QelMathMxNFullMatrix& values,
                                             QelMathMxNFullMatrix& derivatives) const {
  const int n = _Knots->GetNumberOfControlPoints();
  // Row i belongs to data point i + 1, since the end poles already sit on the end points. The
  // derivative rows leave here scaled, so a nonzero right-hand side for them must be scaled as
  // well.
  values.SetSize(_NbPoints - 2, n);
  derivatives.SetSize(_NbPoints - 2, n);
  BasisValuesForAllArcs(*_Knots, _Params + 1, &values, &derivatives, nullptr, nullptr,
                        &QelGetDefaultTolerance());
  derivatives *= _Scale;
}

void QelFitCurveToPtsAndDerivCx2::FitVectors(QelMathSetOfPoints& poles) const {
  const int n = poles.GetNumberOfElements();
  const QelMathPoint& q0 = _Points[0];
  const QelMathPoint& q1 = _Points[_NbPoints - 1];
  const QelMathVector& d0 = _Derivatives[0];
  const QelMathVector& d1 = _Derivatives[_NbPoints - 1];
  if (n == 3) {
    // One pole cannot meet both end derivatives in general, so it takes the mean of the two places
    // they ask for, q0 + d0 * StartStep() and q1 - d1 * EndStep().
    poles[1] = (q0 + q1) * 0.5 + d0 * (StartStep() / 2) - d1 * (EndStep() / 2);
    return;
  }
  poles[1] = q0 + d0 * StartStep();
  poles[n - 2] = q1 - d1 * EndStep();
  if (n == 4) return;

  // The inner poles, in least squares on the inner values and scaled derivatives.
  const int inner = _NbPoints - 2;
  QelMathMxNFullMatrix values, derivatives;
  InnerBasis(values, derivatives);
  QelMathMxNMatrix system(2 * inner, n - 4);
  std::vector<double> rhs(2 * inner * 3);
  // These four poles are settled above, so their share goes to the right-hand side and the
  // unknowns are poles 2 to n - 3. With 10 points and 8 poles, 16 rows determine 4 poles, the
  // three coordinates sharing one matrix.
  const int ends[] = {0, 1, n - 2, n - 1};
  for (int i = 0; i < inner; ++i) {
    QelMathVector known, knownDerivative;
    for (const int c : ends) {
      const QelMathVector pole(poles[c].GetX(), poles[c].GetY(), poles[c].GetZ());
      known += pole * values.GetCoef(i, c);
      knownDerivative += pole * derivatives.GetCoef(i, c);
    }
    for (int j = 2; j < n - 2; ++j) {
      system.SetCoef(i, j - 2, values.GetCoef(i, j));
      system.SetCoef(inner + i, j - 2, derivatives.GetCoef(i, j));
    }
    const QelMathVector value = (_Points[i + 1] - QelMathPoint()) - known;
    const QelMathVector slope = _Derivatives[i + 1] * _Scale - knownDerivative;
    value.GetCoord(&rhs[3 * i]);
    slope.GetCoord(&rhs[3 * (inner + i)]);
  }
  std::vector<double> solution(3 * (n - 4));
  system.Solve(rhs.data(), solution.data(), 3);
  for (int j = 2; j < n - 2; ++j) poles[j] = QelMathPoint(&solution[3 * (j - 2)]);
}

void QelFitCurveToPtsAndDerivCx2::FitDirections(QelMathSetOfPoints& poles) const {
  const int n = poles.GetNumberOfElements();
  const QelMathPoint& q0 = _Points[0];
  const QelMathPoint& q1 = _Points[_NbPoints - 1];
  // Unit length makes the unknowns a and b, and the reaches below, distances from the end points.
  const QelMathVector d0 = _Derivatives[0].Normalized();
  const QelMathVector d1 = _Derivatives[_NbPoints - 1].Normalized();
  if (n == 3) {
    const QelMathVector chord = q1 - q0;
    const double alpha = BisectorReach(d0, chord);
    const double beta = BisectorReach(d1, chord);
    // The mean of q0 + d0 * alpha and q1 - d1 * beta. For ends (0, 0, 0) and (2, 0, 0) with
    // tangents (1, 1, 0) / sqrt(2) and (1, -1, 0) / sqrt(2), both reaches are sqrt(2) and both
    // places are (1, 1, 0).
    poles[1] = q0 + (d0 * alpha + chord - d1 * beta) * 0.5;
    return;
  }

  // Unknowns: a, x y z of poles 2 to n - 3, b; with P1 = Q0 + a d0 and P(n-2) = Q(N-1) + b d1.
  const int inner = _NbPoints - 2;
  // Two distances and 3 (n - 4) coordinates: with n = 6, a is unknown 0, poles 2 and 3 take 1 to
  // 6, and b is 7. Since a and b tie the three coordinates together, they are solved as one
  // system.
  const int unknowns = 3 * n - 10;
  const int last = unknowns - 1;
  QelMathMxNFullMatrix values, derivatives;
  InnerBasis(values, derivatives);
  QelMathMxNMatrix system(5 * inner, unknowns);
  std::vector<double> rhs(5 * inner);
  const QelMathVector v0 = q0 - QelMathPoint(), v1 = q1 - QelMathPoint();
  for (int i = 0; i < inner; ++i) {
    // P1 = Q0 + a d0 contains Q0 itself, so Q0 is weighed by the first two basis values together
    // and only a d0 stays unknown; the far end works alike.
    const double startShare = values.GetCoef(i, 0) + values.GetCoef(i, 1);
    const double endShare = values.GetCoef(i, n - 2) + values.GetCoef(i, n - 1);
    const QelMathVector target =
        (_Points[i + 1] - QelMathPoint()) - v0 * startShare - v1 * endShare;
    for (int c = 0; c < 3; ++c) {
      const int row = 3 * i + c;
      system.SetCoef(row, 0, values.GetCoef(i, 1) * d0[c]);
      for (int j = 2; j < n - 2; ++j)
        system.SetCoef(row, 1 + 3 * (j - 2) + c, values.GetCoef(i, j));
      system.SetCoef(row, last, values.GetCoef(i, n - 2) * d1[c]);
      rhs[row] = target[c];
    }
  }
  for (int i = 0; i < inner; ++i) {
    const double startShare = derivatives.GetCoef(i, 0) + derivatives.GetCoef(i, 1);
    const double endShare = derivatives.GetCoef(i, n - 2) + derivatives.GetCoef(i, n - 1);
    // A derivative parallel to the direction has no component on either normal. These two
    // equations ask for just that and leave its length and sense free, so their right-hand side
    // holds only the end points' share.
    const QelMathVector* normals[] = {&_FirstNormals[i + 1], &_SecondNormals[i + 1]};
    for (int k = 0; k < 2; ++k) {
      const QelMathVector& normal = *normals[k];
      const int row = 3 * inner + 2 * i + k;
      system.SetCoef(row, 0, derivatives.GetCoef(i, 1) * d0.Dot(normal));
      for (int j = 2; j < n - 2; ++j) {
        for (int c = 0; c < 3; ++c) {
          system.SetCoef(row, 1 + 3 * (j - 2) + c, derivatives.GetCoef(i, j) * normal[c]);
        }
      }
      system.SetCoef(row, last, derivatives.GetCoef(i, n - 2) * d1.Dot(normal));
      rhs[row] = -(startShare * v0.Dot(normal) + endShare * v1.Dot(normal));
    }
  }
  std::vector<double> solution(unknowns);
  system.Solve(rhs.data(), solution.data(), 1);
  poles[1] = q0 + d0 * solution[0];
  for (int j = 2; j < n - 2; ++j) poles[j] = QelMathPoint(&solution[1 + 3 * (j - 2)]);
  // The sign differs from the vector fit: b is negative when this pole lies behind the end point
  // along d1.
  poles[n - 2] = q1 + d1 * solution[last];
}

}  // namespace

// The caller owns the returned fit. Run still has to be called to fill the curve.
QelFitCurveToPtsAndDeriv* CreateQelFitCurveToPtsAndDeriv(
    const QelMathPoint* points, const QelMathDirection* directions, double derivativeWeight,
    const QelKnotVector* knots, int nbPoints, const double* params, QelNurbsCurve* curve) {
  return new QelFitCurveToPtsAndDerivCx2(points, directions, true, derivativeWeight, knots,
                                         nbPoints, params, curve);
}

QelFitCurveToPtsAndDeriv* CreateQelFitCurveToPtsAndDeriv(
    const QelMathPoint* points, const QelMathVector* vectors, double derivativeWeight,
    const QelKnotVector* knots, int nbPoints, const double* params, QelNurbsCurve* curve) {
  return new QelFitCurveToPtsAndDerivCx2(points, vectors, false, derivativeWeight, knots, nbPoints,
                                         params, curve);
}

}  // namespace galvorn
