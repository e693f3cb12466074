/*
 * Measures how far a deformation law moves a curve and keeps point pairs that mark where. The
 * largest displacement is searched on the arc polynomials, for the law itself and for its part
 * normal to a reference tangent, and the two are combined into one bound. RecordMaxDeformation
 * uses the same search on a single arc, raises the stored deformation of the curve and appends the
 * markers, with distance operators drawn from a small cache. ExtrapolateByLinearFit stands apart:
 * it estimates where a measured series reaches a target value.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/curve/composite/compensated.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

namespace {

/// The polynomial pieces of every arc of the first form, owned.
struct ArcEquations {
  // The law must have a knot vector. Polynomials come back as raw pointers and are wrapped at
  // once, so they live exactly as long as this object.
  explicit ArcEquations(const QelMathNurbsMultiForm& law) {
    const int arcs = law.GetKnotVector()->GetNumberOfArcs();
    std::vector<QelMathPolynomX*> x(arcs), y(arcs), z(arcs);
    law.GetEquations(0, x.data(), y.data(), z.data());
    for (int a = 0; a < arcs; ++a) {
      pieces.push_back({std::unique_ptr<QelMathPolynomX>(x[a]),
                        std::unique_ptr<QelMathPolynomX>(y[a]),
                        std::unique_ptr<QelMathPolynomX>(z[a])});
    }
  }
  struct Piece {
    std::unique_ptr<QelMathPolynomX> x, y, z;
  };
  // Counted from 0 while the arcs of a knot vector count from 1, so arc a is found at pieces[a -
  // 1].
  std::vector<Piece> pieces;
};

}  // namespace

// Finds the parameter in [a, b] where the vector (x, y, z) is longest; z may be null for a plane
// law. Code 1 is returned only when x or y is missing.
int QelCCVCleanerV2Cx6::ComputeVectorAbsoluteMaximum(double& t, double a, double b,
                                                     const QelMathPolynomX* x,
                                                     const QelMathPolynomX* y,
                                                     const QelMathPolynomX* z) const {
  if (!x || !y) {
    QelVyrnull();
    return 1;
  }
  QelMathSetOfPointsND result(1, 1);
  const QelMathDiagnostic diagnostic = MaximizeVectorNormX(
      *x, *y, z, QelMathInterval(a, b), result, nullptr, _Configuration.GetSoftwareConfiguration());
  // Other diagnostics are traced but still end in code 0.
  if (diagnostic != 0 && diagnostic != 2) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::ComputeVectorAbsoluteMaximum : diag Maximize = "
                           << static_cast<int>(diagnostic) << std::endl;
  }
  // t keeps its old value when the search yields no point, so callers have to set it beforehand;
  // those in this document start from 0.
  if (result.GetNumberOfPoints() > 0) t = result.GetPoint(0)[0];
  return 0;
}

// Creates a law that holds only the displacement across `unit`, which the caller must delete. If
// knots or poles are missing, `normal` is left untouched, so it has to start as null.
void QelCCVCleanerV2Cx6::ComputeNormalLaw(const QelMathNurbsMultiForm& law,
                                          const QelMathVector& unit,
                                          QelMathNurbsMultiForm*& normal) const {
  if (!law.GetKnotVector() || !law.GetControlPoints()) {
    QelVyrnull();
    return;
  }
  const int count = law.GetNumberOfCPs();
  std::vector<QelMathPoint> points(count);
  const QelMathPoint* poles = law.GetControlPoints();
  for (int p = 0; p < count; ++p) {
    const QelMathVector v(poles[p]);
    // Removing the component from the poles removes it from the whole law, as its points are
    // linear in the poles. With unit (1, 0, 0) the pole (3, 4, 0) becomes (0, 4, 0); a zero unit
    // leaves the poles unchanged.
    points[p] = QelMathPoint(v - unit * v.Dot(unit));
  }
  normal = new QelMathNurbsMultiForm(_Configuration.GetSoftwareConfiguration(), points.data(), 0,
                                     *law.GetKnotVector(), 3, 1, nullptr, _Tolerance);
}

// Gives an upper estimate of the deformation that discounts sliding along the curve. `reference`
// is the tangent the normal part is taken against, and `bound` the parameter where the curve's own
// tangent is compared with it.
void QelCCVCleanerV2Cx6::ComputeLawDeformation(const QelMathNurbsMultiForm& law,
                                               const QelCurve* curve,
                                               const QelMathVector& reference, double bound,
                                               double& deformation, int innerFlag, int left) const {
  const bool stable = Level() >= QelVyrVersionLevel_CleanCurve_StabilityImprovement2;
  const double norm =
      stable ? QelCurvesImprovementUtilities::CompensatedNorm(reference) : reference.Norm();
  const QelMathVector unit = norm > 0 ? reference / norm : QelMathVector();
  QelMathNurbsMultiForm* normalLaw = nullptr;
  ComputeNormalLaw(law, unit, normalLaw);
  std::unique_ptr<QelMathNurbsMultiForm> normal(normalLaw);
  const double theta =
      curve ? curve->EvalFirstDeriv(curve->CreateParam(bound)).GetAngleTo(stable ? reference : unit)
            : 0.0;
  std::vector<int> arcs;
  // Older levels measure both arcs of a three-station law. Newer ones look only at the arc next to
  // the connection: the second on the left side with an inner station, otherwise the first.
  if (Level() < QelVyrVersionLevel_CleanCurve_LocalOpti2) {
    for (int a = 1; a <= (innerFlag != 0 ? 2 : 1); ++a) arcs.push_back(a);
  } else {
    arcs.push_back(left == 1 && innerFlag == 1 ? 2 : 1);
  }
  double largest[2] = {0, 0};
  const QelMathNurbsMultiForm* forms[2] = {&law, normal.get()};
  for (int k = 0; k < 2; ++k) {
    if (!forms[k]) continue;
    const ArcEquations equations(*forms[k]);
    const QelKnotVector& knots = *forms[k]->GetKnotVector();
    for (int a : arcs) {
      // The chosen arc may not exist, for instance arc 2 of a law with a single arc, and `pieces`
      // would have no entry for it.
      if (a > knots.GetNumberOfArcs()) continue;
      double lo = 0, hi = 0, t = 0;
      knots.GetInternalExtremities(a, lo, hi);
      const ArcEquations::Piece& piece = equations.pieces[a - 1];
      if (ComputeVectorAbsoluteMaximum(t, lo, hi, piece.x.get(), piece.y.get(), piece.z.get())) {
        QelVyrnull();
        t = 0;
      }
      const QelMathPoint value = forms[k]->Eval(t, a, 1);
      largest[k] = std::max(largest[k], QelMathVector(value).Norm());
    }
  }
  // c is the distance between two unit tangents at angle theta. Swapping one for the other changes
  // the normal part of a vector v by at most (2 * c + c * c) * |v|, which is the margin added
  // below.
  const double c = 2 * std::sin(theta / 2);
  // The full displacement caps the estimate. With maxima 1 and 0.5, theta = 0.1 gives c near 0.1
  // and 0.5 + 0.21 = 0.71; at theta = 0.5 the margin alone is about 1.23, so the result is 1.
  deformation = std::min(largest[0], largest[1] + (2 * c + c * c) * largest[0]);
}

// Same estimate as ComputeLawDeformation, on a single arc. Despite the arguments nothing is
// stepped through: `steps` and `step` only give the interval and, by the sign, the side.
void QelCCVCleanerV2Cx6::ComputeLawDeformationSampled(const QelMathNurbsMultiForm& law,
                                                      const QelCurve* curve,
                                                      const QelMathVector& reference, int steps,
                                                      double step, double bound,
                                                      double& deformation, int innerFlag) const {
  const double norm = reference.Norm();
  const QelMathVector unit = norm > 0 ? reference / norm : QelMathVector();
  QelMathNurbsMultiForm* normalLaw = nullptr;
  ComputeNormalLaw(law, unit, normalLaw);
  std::unique_ptr<QelMathNurbsMultiForm> normal(normalLaw);
  const double theta =
      curve ? curve->EvalFirstDeriv(curve->CreateParam(bound)).GetAngleTo(unit) : 0.0;
  const double width = steps * std::abs(step);
  // The interval starts at its lower end whichever way the step points. With 50 steps and bound 3,
  // a step of 0.02 covers [3, 4] and a step of -0.02 covers [2, 3].
  const double origin = step >= 0 ? bound : bound + steps * step;
  const int arc = step < 0 ? 1 : (innerFlag != 0 ? 2 : 1);
  double largest[2] = {0, 0};
  const QelMathNurbsMultiForm* forms[2] = {&law, normal.get()};
  for (int k = 0; k < 2; ++k) {
    if (!forms[k]) continue;
    const ArcEquations equations(*forms[k]);
    if (arc > static_cast<int>(equations.pieces.size())) continue;
    const ArcEquations::Piece& piece = equations.pieces[arc - 1];
    double t = 0;
    if (ComputeVectorAbsoluteMaximum(t, 0, width, piece.x.get(), piece.y.get(), piece.z.get())) {
      QelVyrnull();
      t = 0;
    }
    // The search works from 0 within the arc, while EvalPoint takes the parameter of the law, so
    // the origin is added back.
    largest[k] = QelMathVector(forms[k]->EvalPoint(origin + t)).Norm();
  }
  const double c = 2 * std::sin(theta / 2);
  deformation = std::min(largest[0], largest[1] + (2 * c + c * c) * largest[0]);
}

// Fits a line through the last three points and returns 1 with the x where it reaches `target`. On
// 0 the result is untouched. For x = 1, 2, 3 and y = 2, 4, 6 the slope is 2 and the intercept 0,
// so a target of 10 gives 5.
int QelCCVCleanerV2Cx6::ExtrapolateByLinearFit(const double* x, const double* y, int lastX,
                                               int lastY, double target, double& result) const {
  // lastX and lastY are indices of the last entries, not counts. At the smallest accepted value,
  // 3, entries 1 to 3 are used and entry 0 is skipped.
  if (lastX < 3 || lastY < 3) return 0;
  const double* xs = x + lastX - 2;
  const double* ys = y + lastY - 2;
  const bool compensated = Level() >= QelVyrVersionLevel_CleanCurve_DataReductionStability1;
  const double sx =
      compensated ? QelCurvesImprovementUtilities::CompensatedSum(xs, 3) : xs[0] + xs[1] + xs[2];
  const double sy =
      compensated ? QelCurvesImprovementUtilities::CompensatedSum(ys, 3) : ys[0] + ys[1] + ys[2];
  double sxx = 0, sxy = 0;
  for (int k = 0; k < 3; ++k) {
    const double dx = xs[k] - sx / 3;
    sxx += dx * dx;
    sxy += dx * ys[k];
  }
  const double scale = _Tolerance->GetScale();
  // Both sums end up as divisors: sxx for the slope, and sxy through the slope when the line is
  // solved for x.
  if (sxx < scale * _EqualityEpsilon || std::abs(sxy) < scale * _EqualityEpsilon) return 0;
  const double slope = sxy / sxx;
  const double intercept = (sy - slope * sx) / 3;
  double residuals = 0;
  for (int k = 0; k < 3; ++k) {
    const double r = ys[k] - intercept - slope * xs[k];
    residuals += r * r;
  }
  // Refuses the estimate when the three points do not lie close enough to a line, judged by the
  // mean squared residual.
  if (residuals / 3 >= (_LengthResolution / 10) * scale) return 0;
  result = (target - intercept) / slope;
  // The negated test also turns a result that is not a number into 0.
  if (!(result > 0)) result = 0;
  QelCCVCleanerV2Cx6ReturnCode(1);
  return 1;
}

// ---- Markers ----

namespace {

/// The p-curve of a curve, itself or a merged curve's, and its support. 0, 2 when none can be
/// extracted, 3 without support.
int PCurveAndSupport(const QelCurve& curve, const QelPCurve*& pcurve, const QelSurface*& support) {
  if (curve.IsATypeOf(QelPCurveType)) {
    pcurve = static_cast<const QelPCurve*>(&curve);
  } else {
    QelPCurve* extracted = nullptr;
    if (QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(&curve, extracted) != 0) {
      return 2;
    }
    pcurve = extracted;
  }
  support = pcurve ? pcurve->GetSupport() : nullptr;
  return support ? 0 : 3;
}

}  // namespace

int QelCCVCleanerV2Cx6::RecordMaxDeformation(const QelMathNurbsMultiForm* law, int i, bool law3D,
                                             int arc) {
  if (!law || !_Factory) {
    QelVyrnull();
    return 20;
  }
  const QelCurve* input = _CCVToClean ? _CCVToClean->GetCurve(i) : nullptr;
  if (!input) return 1;
  const bool in2D = _CurrentDim == 2 && !law3D;
  const QelPCurve* pcurve = nullptr;
  const QelSurface* support = nullptr;
  if (in2D) {
    const int found = PCurveAndSupport(*input, pcurve, support);
    if (found != 0) return found;
  }
  const QelKnotVector* knots = law->GetKnotVector();
  if (!knots) return 4;
  const int arcs = knots->GetNumberOfArcs();
  // Any arc value other than 0 selects the last arc, which is also the first when the law has only
  // one.
  const int chosen = arc == 0 ? 1 : arcs;
  const double lo = knots->GetKnotValue(chosen);
  const double hi = knots->GetKnotValue(chosen + 1);
  const ArcEquations equations(*law);
  const ArcEquations::Piece& piece = equations.pieces[chosen - 1];
  double t = 0;
  if (ComputeVectorAbsoluteMaximum(t, 0, hi - lo, piece.x.get(), piece.y.get(), piece.z.get())) {
    return 7;
  }
  // t counts from the start of the arc, whereas the curves are evaluated at the parameter of the
  // law.
  const double param = lo + t;
  double value[3] = {0, 0, 0};
  law->EvalND(chosen, t, value);
  QelMathVector displacement(value[0], value[1], _CurrentDim == 2 && !law3D ? 0.0 : value[2]);

  // The parameter on the input curve, which may run the other way.
  const QelCrvLimits limits = _CCVToClean->GetCurveLimits(i);
  // A reversed curve is read from its other end: with limits 2 and 5, the parameter 3 becomes 2 +
  // 5 - 3 = 4.
  const double inputParam = _CCVToClean->GetOrientation(i) == -1
                                ? limits.GetLowValue() + limits.GetHighValue() - param
                                : param;
  if (in2D) {
    // In two dimensions the law moves surface parameters, which are not lengths. Evaluating the
    // support at both parameter pairs gives the displacement in space.
    const QelSurParam uv = pcurve->EvalSurParam(pcurve->CreateParam(inputParam));
    const QelSurParam moved = support->CreateParam(uv.GetU() + value[0], uv.GetV() + value[1]);
    displacement = support->EvalPoint(moved) - support->EvalPoint(uv);
  }
  const bool stable = Level() >= QelVyrVersionLevel_CleanCurve_StabilityImprovement2;
  double size =
      stable ? QelCurvesImprovementUtilities::CompensatedNorm(displacement) : displacement.Norm();
  // With a priority set, the law adds nothing to the deformation and only the approximation
  // deviation counts. The markers below still use the displacement.
  if (_Priority != 0) size = 0;
  // Updated before the markers are made, so codes 9, 10 and -1 leave the new deformation in place.
  _Deformations[i] = std::max(_Deformations[i], size + _ApproxDeviations[i]);

  std::unique_ptr<QelMathPoint> first, second;
  if (Level() < QelVyrVersionLevel_CleanCurve_CleanOneCurve) {
    first = std::make_unique<QelMathPoint>(input->EvalPoint(input->CreateParam(inputParam)));
    if (!_CleanedCCV) return 9;
    const QelCurve* working = _CleanedCCV->GetCurve(i);
    if (!working) return 10;
    second = std::make_unique<QelMathPoint>(working->EvalPoint(working->CreateParam(param)));
  } else {
    if (!_CleanedCCV) return 9;
    const QelCurve* working = _CleanedCCV->GetCurve(i);
    if (!working) return 10;
    second = std::make_unique<QelMathPoint>(working->EvalPoint(working->CreateParam(param)));
    // Newer levels search for the nearest point on the input curve, as equal parameters need not
    // match between the input and the cleaned curve.
    QelDistanceMinPtCrv* distance = GetDistanceOperator(input, *second);
    if (!distance) {
      QelVyrnull();
      return -1;
    }
    // Set on every use, because the operator may come from the cache with the limits of an earlier
    // call.
    distance->SetLimits(limits);
    distance->Run();
    first = std::make_unique<QelMathPoint>(input->EvalPoint(distance->GetCrvParam()));
  }
  *second = *second + displacement;
  // Older levels stop at two markers per curve on average. The points already made are freed by
  // their owners, and the call still counts as a success.
  if (Level() < QelVyrVersionLevel_CleanCurve_InternalHighDef &&
      _FirstPointList.Size() >= 2 * _CCVToClean->GetNumberOfCurves()) {
    return 0;
  }
  // Both lists take the raw pointers and grow together, so equal positions hold the two ends of
  // one marker.
  _FirstPointList.Append(first.release());
  _SecondPointList.Append(second.release());
  return 0;
}

// Looks up an operator by the curve's tag and only moves its point on a hit. The cache keeps
// ownership: callers must not delete the result, nor hold it across later calls, which may remove
// it.
QelDistanceMinPtCrv* QelCCVCleanerV2Cx6::GetDistanceOperator(const QelCurve* curve,
                                                             const QelMathPoint& point) {
  if (!curve) {
    QelVyrnull();
    return nullptr;
  }
  const unsigned tag = curve->GetPersistentTag();
  for (int s = 0; s < 3; ++s) {
    if (_DistanceOperators[s] && _DistanceTags[s] == tag) {
      _DistanceOperators[s]->SetPoint(point);
      return _DistanceOperators[s];
    }
  }
  // Created before a slot is touched, so an exception leaves the cache as it was.
  std::unique_ptr<QelDistanceMinPtCrv> created;
  try {
    created.reset(QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(), point,
                                       curve, QelSkillAdvanced));
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6:Min Distance ERROR !" << std::endl;
    throw;
  }
  for (int s = 0; s < 3; ++s) {
    if (!_DistanceOperators[s]) {
      _DistanceOperators[s] = created.release();
      _DistanceTags[s] = tag;
      return _DistanceOperators[s];
    }
  }
  // Slot 2 has to be removed before it is overwritten, or its operator would be lost. With A, B, C
  // in the slots, a new D gives D, A, B and drops C; hits do not change the order.
  Remove(_DistanceOperators[2]);
  _DistanceOperators[2] = _DistanceOperators[1];
  _DistanceTags[2] = _DistanceTags[1];
  _DistanceOperators[1] = _DistanceOperators[0];
  _DistanceTags[1] = _DistanceTags[0];
  _DistanceOperators[0] = created.release();
  _DistanceTags[0] = tag;
  return _DistanceOperators[0];
}

}  // namespace galvorn
