/*
 * Converts lines, NURBS, splines and polynomial p-curves into a multiform without changing their
 * parameter. Each conversion reads the working curve, finds knots and poles, and stores the
 * multiform; all but the line then cut it to the working domain and mark the working trim.
 * Polynomial inputs have their coefficients collected in one buffer and changed to the NURBS
 * basis, with a Hermite interpolation as the second way to the poles. The two spline conversions
 * also compare the result with the curve in its first and last arcs and rebuild it when they
 * differ. The working curve, domain and trim must be set beforehand.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/conversion/extraction/extraction_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

// Lines, NURBS, splines and polynomial p-curves keep the parameter of the input: the knots of the
// result are its parameter values.

namespace galvorn {

namespace {

/// Appends the coefficients of p in its argument, about 0, zero-filled to `size`.
void AppendCoefficients(const QelMathPolynomX& p, int size, std::vector<double>& buffer) {
  // The shift works on a copy, so the polynomials of the curve stay as they are.
  QelMathPolynomX local = p;
  if (local.GetOrigin() != 0) {
    const double origin = local.GetOrigin();
    // Dropping the origin alone would change the function, so the shift follows at once. With
    // origin 2, 1 + 3(x - 2) first becomes 1 + 3x and then 3x - 5, which gives the coefficients -5
    // and 3.
    local.SetOrigin(0);
    local.FormalShiftVariable(-origin);  // now p(x) = sum c[i] x^i
  }
  const double* const c = local.GetCoefficients();
  // A degree 2 polynomial with size 4 gives c0, c1, c2, 0. Coefficients beyond `size` would be
  // lost, so callers make sure that the degree is below it.
  for (int i = 0; i < size; ++i) buffer.push_back(i <= local.GetDegree() ? c[i] : 0.0);
}

/// The flag that the basis change takes from the last equation read.
int PolynomialFlag(const QelMathPolynomX& last) { return last.GetOrigin() != 0 ? 1 : 0; }

// A knot vector of one arc from start to end. Multiplicity degree + 1 at both ends makes the curve
// start and end on its first and last pole: degree 3 gives 4 + 4 knots and 4 poles.
QelKnotVector ClampedOneArc(const QelTolerance& tolerance, int degree, double start, double end) {
  const double knots[2] = {start, end};
  const int multiplicities[2] = {degree + 1, degree + 1};
  std::unique_ptr<QelError> error;
  QelKnotVector vector(&tolerance, error, degree, 0, 2, knots, multiplicities);
  // The constructor reports through `error` and does not return a status, so the vector must not
  // be used before this test.
  if (error) error->Throw();
  return vector;
}

}  // namespace

// A line is of degree 1 in its parameter, so its points at the ends of the domain are the two
// poles, and the knots t0 and t1 keep the parameter unchanged.
int QelExtractNurbsCurveCx2::ConvertLine() {
  const double t0 = _WorkingDomain.GetLowValue(), t1 = _WorkingDomain.GetHighValue();
  const QelKnotVector knots = ClampedOneArc(Tolerance(), 1, t0, t1);
  QelMathPoint poles[2];
  int dimension = 3;
  if (const QelPLine* pline = QelCast<QelPLine>(_WorkingCurve)) {
    for (int i = 0; i < 2; ++i) {
      // A p-line is evaluated in (u, v) and gives poles of dimension 2, with the third coordinate
      // left at 0.
      const QelSurParam uv = pline->EvalSurParam(pline->CreateParam(i == 0 ? t0 : t1));
      poles[i] = QelMathPoint(uv.GetU(), uv.GetV(), 0);
    }
    dimension = 2;
  } else {
    poles[0] = _WorkingCurve->EvalPoint(_WorkingCurve->CreateParam(t0));
    poles[1] = _WorkingCurve->EvalPoint(_WorkingCurve->CreateParam(t1));
  }
  auto multiform =
      std::make_unique<QelFrFNurbsMultiForm>(_Configuration.GetSoftwareConfiguration(), poles, 0,
                                             knots, dimension, 1, nullptr, &Tolerance());
  // No cut is needed, as the knots already are the ends of the domain. With domain [2, 6] and trim
  // [3, 5] the poles lie at 2 and 6, and only the limits become 3 and 5.
  multiform->SetLimits(_WorkingTrim.GetLowValue(), _WorkingTrim.GetHighValue());
  ReplaceMultiForm(std::move(multiform));
  return 1;
}

// The input is already in the NURBS basis, so the multiform is made straight from the curve and no
// poles are computed here.
int QelExtractNurbsCurveCx2::ConvertNurbs() {
  auto multiform = std::make_unique<QelFrFNurbsMultiForm>(_Configuration.GetSoftwareConfiguration(),
                                                          _WorkingCurve, nullptr, &Tolerance());
  multiform->SetIndexOffset(0);
  if (_WeightsDropped) multiform->RemoveWeights(0);
  ReplaceMultiForm(std::move(multiform));
  RestrictToDomain();
  return 1;
}

/// Cuts the multiform to the working domain and marks the working trim.
void QelExtractNurbsCurveCx2::RestrictToDomain() {
  // Works on the stored multiform, so ReplaceMultiForm must come before it. The trim is marked
  // after the cut, on the arcs that remain.
  _ResultMultiForm->ActiveSplit(_WorkingDomain.GetLowValue(), _WorkingDomain.GetHighValue(), 0);
  _ResultMultiForm->SetLimits(_WorkingTrim.GetLowValue(), _WorkingTrim.GetHighValue());
}

int QelExtractNurbsCurveCx2::ConvertPolynomialPCurve() {
  const QelPPolynomial* const curve = QelCast<QelPPolynomial>(_WorkingCurve);
  if (!curve) return 0;
  const std::span<const QelMathPolynomX> polynomials = curve->GetPolynomials();
  if (polynomials.size() < 2) {
    QelVyrnull();
    return 0;
  }
  // Both coordinates share one degree, the higher one. Degrees 1 and 3 give a cubic, and the
  // linear coordinate is filled with zeros to 4 coefficients, so the buffer holds 8.
  const int degree = std::max(polynomials[0].GetDegree(), polynomials[1].GetDegree());
  // The polynomials run from the start of the maximal limits, so the single arc is built there
  // and then cut to the domain.
  const QelCrvLimits whole = curve->GetMaxLimits();
  const QelKnotVector knots =
      ClampedOneArc(Tolerance(), degree, whole.GetLowValue(), whole.GetHighValue());
  std::vector<double> buffer;
  AppendCoefficients(polynomials[0], degree + 1, buffer);
  AppendCoefficients(polynomials[1], degree + 1, buffer);
  const std::vector<QelMathPoint> poles =
      PolynomialToNurbsPoles(*curve, knots, 2, buffer, PolynomialFlag(polynomials[1]));
  ReplaceMultiForm(std::make_unique<QelFrFNurbsMultiForm>(_Configuration.GetSoftwareConfiguration(),
                                                          poles.data(), 0, knots, _WorkingDimension,
                                                          1, nullptr, &Tolerance()));
  RestrictToDomain();
  return 1;
}

// Keeps the knot values and inner multiplicities but raises both ends to degree + 1. A cubic with
// multiplicities 1, 1, 1, 1 becomes 4, 1, 1, 4, which has 10 - 4 = 6 poles. Ranks count from 1,
// the array from 0.
QelKnotVector QelExtractNurbsCurveCx2::NonPeriodicKnots(const QelKnotVector& knots) const {
  const int count = knots.GetNumberOfKnots();
  std::vector<int> multiplicities(count);
  for (int rank = 1; rank <= count; ++rank) {
    multiplicities[rank - 1] =
        rank == 1 || rank == count ? knots.GetDegree() + 1 : knots.GetKnotMultiplicity(rank);
  }
  std::unique_ptr<QelError> error;
  QelKnotVector vector(&Tolerance(), error, knots.GetDegree(), 0, count, knots.GetKnots(),
                       multiplicities.data());
  if (error) error->Throw();
  return vector;
}

/// The knots of a spline, clamped when the result may not be periodic.
const QelKnotVector& QelExtractNurbsCurveCx2::SplineKnots(const QelKnotVector& curveKnots,
                                                          QelKnotVector& built) const {
  // The curve's own vector is passed on without a copy unless it is periodic and the
  // specifications forbid that; `built` is written only in that case.
  if (_Specs->GetPeriodicityAbility() || !curveKnots.IsPeriodic()) return curveKnots;
  built = NonPeriodicKnots(curveKnots);
  return built;
}

std::vector<QelMathPoint> QelExtractNurbsCurveCx2::PolynomialToNurbsPoles(
    const QelCurve& curve, const QelKnotVector& knots, int dimension,
    const std::vector<double>& coefficients, int flag) const {
  std::unique_ptr<QelMathPoint[]> poles;
  try {
    // The basis change returns an array that this method owns; the vector below copies the poles
    // before it is freed.
    poles.reset(FromPolynomialBasisToNurbsBasis(knots, dimension, coefficients.data(), flag));
  } catch (const QelError&) {
    // An error of the basis change is not passed on: the poles then come from derivatives of the
    // curve, which works for degrees 3 and 5 and throws for others.
    return HermitePoles(curve, knots, dimension);
  }
  return std::vector<QelMathPoint>(poles.get(), poles.get() + knots.GetNumberOfControlPoints());
}

/// The poles on `knots` of the Hermite interpolation of the positions and first two derivatives
/// of the curve at its knots. It reproduces a C2 cubic or quintic exactly.
std::vector<QelMathPoint> QelExtractNurbsCurveCx2::HermitePoles(const QelCurve& curve,
                                                                const QelKnotVector& knots,
                                                                int dimension) const {
  const int degree = knots.GetDegree();
  if (degree != 3 && degree != 5) {
    throw QelGeoOpIntError("GeoOpIntNurbsConversion_ERR_3503", "QelGeometricOperators");
  }
  // Position, first and second derivative at both ends of an arc are six conditions, as many as a
  // quintic has coefficients. A cubic is therefore interpolated on a copy raised to degree 5 and
  // brought back to its own knots below.
  QelKnotVector quintic(knots, 1, 0, &QelGetDefaultTolerance());
  if (degree == 3) quintic.SetDegree(5);
  QelMathSetOfPointsND points(dimension), first(dimension), second(dimension);
  const QelPCurve* const pcurve = QelCast<QelPCurve>(&curve);
  for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
    // The arc on the right of each knot, the last one on its left.
    const int arc = std::min(rank, knots.GetNumberOfArcs());
    const QelCrvParam param =
        QelCrvParam::OnArc(knots.GetKnotValue(rank), arc, curve.GetParamReference());
    // Row by derivative order, column by axis. A p-curve fills two columns only, and the third
    // stays 0.
    double values[3][3] = {};
    if (pcurve) {
      QelUVDerivatives uv;
      pcurve->EvalUVDerivatives(param, 2, uv);
      for (int order = 0; order < 3; ++order) {
        values[order][0] = uv[order].GetX();
        values[order][1] = uv[order].GetY();
      }
    } else {
      QelCrvDerivatives d;
      curve.EvalDerivatives(param, 2, d);
      for (int order = 0; order < 3; ++order) {
        for (int axis = 0; axis < 3; ++axis) values[order][axis] = d[order][axis];
      }
    }
    points.AddPoint(values[0]);
    first.AddPoint(values[1]);
    second.AddPoint(values[2]);
  }
  QelFrFNurbsMultiForm hermite(_Configuration.GetSoftwareConfiguration(), quintic, points, first,
                               &second, &QelGetDefaultTolerance());
  // Moves the interpolation onto the requested knots, so that its pole count agrees with the one
  // read from `knots` below.
  hermite.ChangeKnotVector(knots, 2, 2);
  const QelMathPoint* const poles = hermite.GetControlPoints();
  // Copied, because the poles belong to `hermite`, which ends with this method.
  return std::vector<QelMathPoint>(poles, poles + knots.GetNumberOfControlPoints());
}

/// Whether the first and last spans of the multiform meet the curve at their middles.
bool QelExtractNurbsCurveCx2::SplineEndsMatch(const QelCurve& curve, const QelKnotVector& knots,
                                              double threshold) const {
  // The inner arcs are not compared. With a single arc both middles coincide and the same point is
  // tested twice.
  const int m = knots.GetNumberOfArcs();
  const double* const k = knots.GetKnots();
  const double middles[2] = {(k[0] + k[1]) / 2, (k[m - 1] + k[m]) / 2};
  const int arcs[2] = {1, m};
  const double starts[2] = {k[0], k[m - 1]};
  const QelPCurve* const pcurve = QelCast<QelPCurve>(&curve);
  for (int i = 0; i < 2; ++i) {
    const QelMathPoint onCurve = curve.EvalPoint(curve.CreateParam(middles[i]));
    // The multiform is evaluated by arc and by distance from the start of that arc. For knots 0,
    // 1, 3, 4 the middles are 0.5 and 3.5, read as 0.5 on arc 1 and 0.5 on arc 3.
    QelMathPoint onResult = _ResultMultiForm->Eval(middles[i] - starts[i], arcs[i], 1);
    // A result in (u, v) is carried through the support first, so the distance is taken in space
    // for both kinds; the support must therefore be present for a p-curve.
    if (pcurve) onResult = _Support->EvalPoint(QelSurParam(onResult.GetX(), onResult.GetY()));
    if ((onCurve - onResult).Norm() > threshold) return false;
  }
  return true;
}

int QelExtractNurbsCurveCx2::ConvertSpline() {
  if (!GetFactory()) {
    QelVyrnull();
    return 0;
  }
  const QelSplineCurve* const spline = QelCast<QelSplineCurve>(_WorkingCurve);
  if (!spline || !spline->GetKnotVector()) return 0;
  // Declared before the reference, which may point at it for the rest of the method.
  QelKnotVector built;
  const QelKnotVector& knots = SplineKnots(*spline->GetKnotVector(), built);
  const int m = spline->GetNumberOfArcs();
  const int degree = knots.GetDegree();
  const std::span<const QelMathPolynomX> polynomials = spline->GetPolynomials();
  if (std::ssize(polynomials) < 3 * m) {
    QelVyrnull();
    return 0;
  }
  std::vector<double> buffer;
  for (int i = 0; i < 3 * m; ++i) {
    // Every coordinate must fit its block of degree + 1 coefficients.
    if (polynomials[i].GetDegree() > degree) return 0;
    AppendCoefficients(polynomials[i], degree + 1, buffer);
  }
  // Read from the polynomial as the curve holds it, since the shift of its origin was made on a
  // copy.
  const int flag = PolynomialFlag(polynomials[3 * m - 1]);
  const auto build = [&](const std::vector<QelMathPoint>& poles) {
    ReplaceMultiForm(std::make_unique<QelFrFNurbsMultiForm>(
        _Configuration.GetSoftwareConfiguration(), poles.data(), 0, knots, _WorkingDimension, 1,
        nullptr, &Tolerance()));
  };
  build(PolynomialToNurbsPoles(*spline, knots, 3, buffer, flag));
  // The level of the configuration decides how closely the ends must agree: a tenth of the
  // factory's resolution from that level on, a fixed tolerance below it.
  const double threshold = Level() >= QelVyrVersionLevel_Sweep_XScaleStep4
                               ? 0.1 * FactoryResolution()
                               : QelHardTol(1e-4);
  // The second build replaces the first multiform, so the cut and the trim wait until the poles
  // are settled.
  if (!SplineEndsMatch(*spline, knots, threshold)) build(HermitePoles(*spline, knots, 3));
  RestrictToDomain();
  return 1;
}

int QelExtractNurbsCurveCx2::ConvertPSpline() {
  const QelPSpline* const pspline = QelCast<QelPSpline>(_WorkingCurve);
  if (!pspline || !pspline->GetKnotVector()) return 0;
  if (!_Specs) {
    QelVyrnull();
    return 0;
  }
  QelKnotVector built;
  const QelKnotVector& knots = SplineKnots(*pspline->GetKnotVector(), built);
  const int m = knots.GetNumberOfArcs();
  const int degree = knots.GetDegree();
  const std::span<const QelMathPolynomX> polynomials = pspline->GetPolynomials();
  // Two polynomials are needed for each arc, one per coordinate.
  if (std::ssize(polynomials) < 2 * m) {
    QelVyrnull();
    return 0;
  }
  std::vector<double> buffer;
  for (int i = 0; i < 2 * m; ++i) {
    // Unlike the space spline, which returns 0 here, a polynomial above the knot degree raises an
    // error that names it, counted from 1.
    if (polynomials[i].GetDegree() > degree) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Equations Degree",
                           QelDescribeValue("polynomial %d has degree %d, above %d", i + 1,
                                            polynomials[i].GetDegree(), degree));
    }
    AppendCoefficients(polynomials[i], degree + 1, buffer);
  }
  const auto build = [&](const std::vector<QelMathPoint>& poles) {
    ReplaceMultiForm(std::make_unique<QelFrFNurbsMultiForm>(
        _Configuration.GetSoftwareConfiguration(), poles.data(), 0, knots, 2, 1, nullptr,
        &Tolerance()));
  };
  build(PolynomialToNurbsPoles(*pspline, knots, 2, buffer, PolynomialFlag(polynomials[2 * m - 1])));
  // The comparison below evaluates the support and takes its threshold from the factory, so both
  // are required even though the multiform is already built.
  if (!_Support || !GetFactory()) {
    QelVyrnull();
    return 0;
  }
  if (!SplineEndsMatch(*pspline, knots, 0.1 * FactoryResolution())) {
    // This test only decides on the message; the Hermite poles are used either way.
    if (IsPSplineNotC2(*pspline)) {
      QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::ConvertPSpline  On a une PSpline qui "
                                "n'est pas C2"
                             << "\n";
    }
    build(HermitePoles(*pspline, knots, 2));
  }
  RestrictToDomain();
  return 1;
}

bool QelExtractNurbsCurveCx2::IsPSplineNotC2(const QelCurve& curve) const {
  const QelPCurve* const pcurve = QelCast<QelPCurve>(&curve);
  const QelKnotVector* const knots = curve.GetKnotVector();
  if (!pcurve || !knots) return false;
  // Compared with a squared norm below, so no root is taken.
  const double threshold = Tolerance().GetZeroRatio() / Tolerance().GetSquaredScale();
  const int arcs = knots->GetNumberOfArcs();
  // Visits the inner knots only: 3 arcs have 2 joints, and a single arc has none and gives false.
  for (int arc = 1; arc < arcs; ++arc) {
    const double length = knots->GetKnotValue(arc + 1) - knots->GetKnotValue(arc);
    QelUVDerivatives before, after;
    // The same knot is reached from both sides, at the full length of one arc and at 0 on the
    // next, since a plain parameter value could not tell which side is meant.
    pcurve->EvalUVDerivatives(QelCrvParam(arc, length, curve.GetParamReference()), 2, before);
    pcurve->EvalUVDerivatives(QelCrvParam(arc + 1, 0.0, curve.GetParamReference()), 2, after);
    if ((before[2] - after[2]).SquareNorm() > threshold) return true;
  }
  return false;
}

}  // namespace galvorn
