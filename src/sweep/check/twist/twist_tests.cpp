/*
 * Holds the geometric criteria for a twist between neighbouring forms and the analysis that
 * decides on them. Quintic curves join each pole of one form to its counterpart on the next; the
 * sign and roots of an indicator along them, the shape of single or midway sections and the
 * profile directions raise suspicions. The surface between the two forms is then built and
 * analysed, which sets _Twisted, and callers read that state right after. Twisted surfaces are
 * kept, others are removed from the factory. Twist and wrap ranges end up in area lists, where
 * touching or overlapping ranges are merged.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/nurbs_quality.h"
#include "galvorn/platform/analysis/surface_bending.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/twist_detection.h"
#include "galvorn/sweep/frame/coherence_functions.h"
#include "galvorn/sweep/frame/twist_function.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

// The tests of a twist detection: each raises a suspicion on a form or a pair of forms, which the
// twist analysis of the surface between the two forms settles.

namespace galvorn {

namespace {

/// A projected pole polygon winds a full turn beyond 2 pi minus this.
constexpr double kFullTurnMargin = 0.0349;
/// The sampling and cache size of the indicators' searches.
constexpr int kSamples = 15;
/// The frame parameters kept for all the poles of a pair of forms, where they are shared: the
/// samples, the middle and the steps of the root searches.
constexpr int kSharedFrameParameters = 4 * kSamples;
// Passed to the root searches only where the caller asks for an absolute tolerance.
constexpr double kAbsoluteTolerance = 0.026;
/// A root is probed this far past it, in lengths of the interval.
constexpr double kPastRoot = 0.001;
/// The diagnostic of a too small curvature radius.
constexpr int kCurvatureRadiusDiagnostic = 6;

/// A point from the first three of d values.
QelMathVector VectorAt(const double* values) { return {values[0], values[1], values[2]}; }

/// The section plane of the frame at w.
bool SectionPlane(QelFrFMovingFrame& frame, double w, QelMathPoint& origin, QelMathVector& normal) {
  return frame.GetPointAndNormalDerivatives(w, &origin, &normal, nullptr, nullptr, nullptr,
                                            nullptr);
}

QelMathPoint ProjectOn(const QelMathPoint& p, const QelMathPoint& origin,
                       const QelMathVector& unitNormal) {
  // Subtracts the component along the normal, which must have length 1. With the origin at 0 and
  // the normal (0, 0, 1), the point (2, 3, 5) becomes (2, 3, 0).
  return p - unitNormal * (p - origin).Dot(unitNormal);
}

/// The roots of f on [low, high] with the searches' attributes; `sampled` adds the 15 points.
QelMathDiagnostic RootsOf(const QelMathFunctionX& f, double low, double high,
                          const QelTolerance& tolerance, bool absolute, bool sampled,
                          const QelSoftwareConfiguration* configuration,
                          std::vector<double>& roots) {
  // The attribute list receives the addresses of these locals, so they must live until
  // SolveFunctionX has returned.
  const QelMathAttrDouble absoluteTolerance(AttrFunctionXAbsoluteTolerance, kAbsoluteTolerance);
  const QelMathAttrTolObject toleranceObject(tolerance);
  const QelMathAttrScaleOption scale(0, 1);
  const QelMathAttrString sampling(AttrFunctionXSamplingPoints, kSamples);
  QelMathAttrList attributes;
  if (absolute) attributes.Append(&absoluteTolerance);
  attributes.Append(&toleranceObject);
  attributes.Append(&scale);
  if (sampled) attributes.Append(&sampling);
  QelMathSetOfPointsND found(1);
  QelMathDiagnostic diagnostic =
      SolveFunctionX(f, QelMathInterval(low, high), found, &attributes, configuration);
  // Running out of iterations is reported as a failure, so callers have a single value to test.
  // The roots found up to then are still returned.
  if (diagnostic == QelMathIterationLimit) diagnostic = QelMathKO;
  roots.clear();
  for (int i = 0; i < found.GetNumberOfPoints(); ++i) roots.push_back(found.GetPoint(i)[0]);
  return diagnostic;
}

}  // namespace

QelMathPoint QelTwistDetectionOnSweep::PoleOf(int form, int pole, double& weight) const {
  // form and pole count from 0 here and from 1 in the multiform.
  QelMathPoint p = _MultiForm->GetOneControlPoint(pole + 1, form + 1);
  weight = _PoleDimension == 4 ? _MultiForm->GetOneWeight(pole + 1, form + 1) : 1.0;
  // Divides the stored pole by its weight, for instance (6, 4, 2) with weight 2 into (3, 2, 1). A
  // zero weight leaves the pole as stored.
  if (_PerUseRational && weight != 0) p = QelMathPoint((p - QelMathPoint()) / weight);
  return p;
}

int QelTwistDetectionOnSweep::ChangeParameter(const double* params, double& ratio, double& start,
                                              const QelMathInterval*& interval) {
  if (!_Frame) {
    QelVyrnull();
    return -99;
  }
  // The outputs are written step by step, so after a non-zero answer they may be only partly set
  // and must not be used.
  interval = _Frame->GetDomain(_Frame->GetCurrentDomain());
  if (!interval) return 1;
  start = interval->GetStart();
  const double last = params[_FormCount - 1];
  // The last parameter is the divisor below, so a value close to 0 cannot give a scale.
  if (std::fabs(last) < _Tolerance->GetZeroRatio()) return 1;
  // Sends 0 to the start of the domain and the last parameter to its end. With the domain [10, 30]
  // and a last parameter of 5, the ratio is 4, and parameter 2 maps to 2 * 4 + 10 = 18.
  ratio = (interval->GetEnd() - interval->GetStart()) / last;
  return 0;
}

void QelTwistDetectionOnSweep::FillMFPoints(int form, QelMathPoint*& points) const {
  // A null pointer is replaced by a new array that the caller must release with delete[];
  // otherwise the caller's buffer needs room for _PolesByForm points.
  if (!points) points = new QelMathPoint[_PolesByForm];
  for (int j = 0; j < _PolesByForm; ++j) {
    double weight = 1;
    points[j] = PoleOf(form, j, weight);
  }
}

int QelTwistDetectionOnSweep::IsFormSharp(int form, QelMathPoint* points, int& coincident,
                                          const double* deriv) {
  if (!_Factory || !_MultiForm) {
    QelVyrnull();
    return -99;
  }
  // Two separate results: the return value is 1 when the whole pole polygon is shorter than the
  // resolution, while `coincident` already becomes 1 when a single pair of neighbours is that
  // close. `points` is filled with the poles on the way.
  coincident = 0;
  const double resolution = _Tolerance->GetResolution();
  std::vector<double> weights(_PolesByForm, 1.0);
  double length = 0;
  for (int j = 0; j < _PolesByForm; ++j) {
    points[j] = PoleOf(form, j, weights[j]);
    if (j == 0) continue;
    const double gap = points[j].DistanceTo(points[j - 1]);
    if (gap < resolution) coincident = 1;
    length += gap;
  }
  // For a section shrunk to a point, the derivatives tell whether all the poles leave it in the
  // same direction, in which case the kSharp diagnostic is set.
  if (_DegeneratedPoint && length < _Tolerance->GetNoiseLength()) {
    std::vector<QelMathVector> directions;
    for (int j = 0; j < _PolesByForm; ++j) {
      const double* v = deriv + _PoleDimension * j;
      QelMathVector d = VectorAt(v);
      // The quotient rule turns a homogeneous derivative into a Cartesian one: the weight's own
      // derivative v[3] times the pole is taken off before dividing by the weight.
      if (_PoleDimension == 4) d = (d - (points[j] - QelMathPoint()) * v[3]) / weights[j];
      directions.push_back(d);
    }
    const double a = _Factory->GetResolution(1);
    bool agree = true;
    for (std::size_t i = 0; i < directions.size() && agree; ++i) {
      for (std::size_t k = i + 1; k < directions.size() && agree; ++k) {
        const double cosine = directions[i].Normalized().Dot(directions[k].Normalized());
        // As the cosine of a small angle t is about 1 - t * t / 2, this accepts angles up to about
        // 1.73 * a. For a = 0.01 the limit is 0.99985, an angle of about 0.017 radians.
        agree = cosine >= 1 - 1.5 * a * a;
      }
    }
    if (agree) SetDiag(kSharp);
  }
  return length < resolution ? 1 : 0;
}

int QelTwistDetectionOnSweep::HasMicroCurvatureRadius(const QelFrFNurbsMultiForm* form) const {
  QelNurbsQuality quality(_Factory, form);
  quality.AddDiagnosticTypeToCheck(kCurvatureRadiusDiagnostic, 0, _CurvatureRadiusTolerance, 0);
  const int failed = quality.RunCheck();
  // A check that could not run counts like one that found a too small radius, so the form stays
  // under suspicion.
  return failed != 0 || quality.GetNbErrors() != 0 ? 1 : 0;
}

int QelTwistDetectionOnSweep::IsFormTwisted(int form, double frameParam, const int* sharp,
                                            const double* /*deriv*/, QelMathPoint* points) {
  if (!_Factory || !_MultiForm || !_Frame) {
    QelVyrnull();
    return -99;
  }
  // A sharp form has no usable polygon. The flag of this form must therefore be set before the
  // call.
  if (sharp[form]) return 0;
  QelMathPoint origin;
  QelMathVector normal;
  if (!SectionPlane(*_Frame, frameParam, origin, normal)) {
    QelVyrnull();
    return -99;
  }
  const QelMathVector unit = normal.Normalized();
  std::vector<QelMathPoint> q(_PolesByForm);
  // The polygon is judged in the section plane of the frame, so that the angles between its sides
  // can be signed around the normal.
  for (int j = 0; j < _PolesByForm; ++j) q[j] = ProjectOn(points[j], origin, unit);
  const double uTurn = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                               QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV6
                           ? 0.01
                           : 0.1;
  const double shortest = _Tolerance->GetNoiseLength();
  const double resolution = _Tolerance->GetResolution();
  bool twisted = false;
  double sum = 0;
  for (int j = 2; j < _PolesByForm; ++j) {
    QelMathVector u = q[j - 1] - q[j - 2];
    QelMathVector v = q[j] - q[j - 1];
    if (_CurrentScan) {
      // In the current scan a projected side shorter than the noise length is enough to call the
      // form twisted; it also could not be normalised reliably. The former scan uses the raw
      // sides.
      if (u.Norm() < shortest || v.Norm() < shortest) {
        twisted = true;
        break;
      }
      u = u.Normalized();
      v = v.Normalized();
    }
    double alpha = u.GetAngleTo(v, normal);
    // An angle close to pi means that the polygon doubles back on itself. It is left out of the
    // sum, since its sign would be arbitrary.
    if (std::fabs(alpha - M_PI) < uTurn) {
      twisted = true;
      continue;
    }
    // Angles above pi become negative, so opposite bends cancel out: 3 * pi / 2 counts as -pi / 2.
    if (alpha > M_PI) alpha -= 2 * M_PI;
    sum += alpha;
    // A closed polygon may come near a full turn without crossing itself. A regular one with 200
    // sides has 199 corners here, adding up to about 6.252, which is beyond the limit of about
    // 6.248; it is excused because its last pole meets the first.
    const bool closed =
        j == _PolesByForm - 1 && (q[0] - q[j]).SquareNorm() < resolution * resolution;
    if (std::fabs(sum) > 2 * M_PI - kFullTurnMargin && !closed) twisted = true;
  }
  // The costlier curvature check runs only while nothing has been found. The former scan always
  // makes it, the current one only on request.
  if (!twisted && (_MicroCurvatureRadiusCheck == 1 || !_CurrentScan)) {
    if (!SectionPlane(*_Frame, frameParam, origin, normal)) {
      QelVyrnull();
      return -99;
    }
    const std::unique_ptr<QelFrFNurbsMultiForm> flat(_MultiForm->GetOneForm(form));
    if (!flat) return 1;
    for (int j = 0; j < _PolesByForm; ++j) {
      // The poles of a separate copy are flattened into the section plane, so the multiform itself
      // is not altered.
      flat->SetOneControlPoint(
          j + 1, 1, ProjectOn(flat->GetOneControlPoint(j + 1, 1), origin, normal.Normalized()));
    }
    if (HasMicroCurvatureRadius(flat.get())) {
      // Version 4 only reports the small radius, and from version 5 it makes the form twisted.
      // Earlier versions ignore it.
      if (_DetectionVersion == 4) qelvyrerror();
      if (_DetectionVersion >= 5) twisted = true;
    }
  }
  return twisted ? 1 : 0;
}

void QelTwistDetectionOnSweep::ComputeTwist(const QelMathPoint& p0, const QelMathPoint& p1,
                                            double w0, double w1, const double* d1From,
                                            const double* d1To, const double* d2From,
                                            const double* d2To, double h, int offset, double* qx,
                                            double* qy, double* qz) const {
  // Each pole owns _PoleDimension consecutive values in the derivative arrays, and `offset` points
  // at the first of them.
  QelMathVector first[2] = {VectorAt(d1From + offset), VectorAt(d1To + offset)};
  QelMathVector second[2] = {VectorAt(d2From + offset), VectorAt(d2To + offset)};
  if (_PoleDimension == 4) {
    // (h' - w' P) / w and (h'' - w'' P - 2 w' P') / w, P being Cartesian.
    const QelMathPoint poles[2] = {p0, p1};
    const double weights[2] = {w0, w1};
    const double* d1[2] = {d1From + offset, d1To + offset};
    const double* d2[2] = {d2From + offset, d2To + offset};
    for (int s = 0; s < 2; ++s) {
      const QelMathVector p = poles[s] - QelMathPoint();
      // Must precede the second derivative, which uses the Cartesian first derivative. In one
      // coordinate, with h' = 4, h'' = 6, P = 1, w = 2, w' = 1 and w'' = 0, the results are (4 -
      // 1) / 2 = 1.5 and (6 - 0 - 1.5 * 2) / 2 = 1.5.
      first[s] = (first[s] - p * d1[s][3]) / weights[s];
      second[s] = (second[s] - p * d2[s][3] - first[s] * (2 * d1[s][3])) / weights[s];
    }
  }
  double* out[3] = {qx, qy, qz};
  for (int c = 0; c < 3; ++c) {
    // Six conditions, namely position, first and second derivative at both ends, fix the six
    // coefficients of each coordinate. h must be measured in the parameter of the derivatives.
    QelMathHermiteQuintic(p0[c], first[0][c], second[0][c], p1[c], first[1][c], second[1][c], h,
                          out[c]);
  }
}

// Where the indicator is below 0 halfway, from the detection's first version: a scan for
// turn-backs answers 3 at once; where it counts as a twist, the surface between the two forms is
// offset and the twist answers 2 when it stops the scan, and outside wrap mode its roots need no
// look (`skipRoots`). Answers 0 to go on.
int QelTwistDetectionOnSweep::JudgeTwistMiddle(const QelSweepTwistFunctionX& indicator, int k,
                                               double pFrom, double pTo, double nFrom, double nTo,
                                               bool treatAsTwist, int& result, bool& negativeMiddle,
                                               bool& skipRoots) {
  if (!(_DetectionVersion >= 1 && indicator.Eval((pFrom + pTo) / 2) < 0)) return 0;
  negativeMiddle = true;
  if (_OnlyTurnBack) return 3;
  if (treatAsTwist) {
    ComputeAndOffsetSurfBetween2Forms(k, nFrom, nTo);
    // 1 says that the surface of this pair has been analysed. It ends the loop over the poles in
    // IsTwistedInSpineDirection, since another pole would lead to the same surface.
    result = 1;
    if (_Twisted) return 2;
    // Wrap mode still needs the roots, as they bound the areas to be stored.
    if (!_WrapMode) skipRoots = true;
  }
  return 0;
}

// The roots of the indicator on [pFrom, pTo], the evaluator's cache filled first once a scan.
// Whether the search failed.
bool QelTwistDetectionOnSweep::IndicatorRoots(const QelSweepTwistFunctionX& indicator, double pFrom,
                                              double pTo, bool& cacheFilled,
                                              std::vector<double>& roots) const {
  // The indicators of all the poles of a pair share one evaluator, so the first pole that gets as
  // far as a root search does the filling for the others.
  if (!cacheFilled) {
    for (int i = 0; i < kSamples; ++i) {
      // The last sample is pTo itself, so rounding cannot push it outside the range. From 0 to 7
      // the 15 samples are 0, 0.5, 1 and so on up to 7.
      const double t = i == kSamples - 1 ? pTo : pFrom + i * (pTo - pFrom) / (kSamples - 1);
      double f = 0, df = 0, d2f = 0;
      indicator.Eval(t, 3, &f, &df, &d2f);
    }
    cacheFilled = true;
  }
  // The absolute tolerance takes part from detection version 2 only.
  return RootsOf(indicator, pFrom, pTo, *_Tolerance, _DetectionVersion >= 2, true,
                 _Configuration.GetSoftwareConfiguration(), roots) == QelMathKO;
}

// A failed root search, from the detection's third version, and a root past which the indicator
// has changed its sign since the start mark a twist: the surface between the two forms is offset
// once, and the twist answers 2 when it stops the scan. A scan for turn-backs answers 3 at such a
// root. Answers 0 to go on.
int QelTwistDetectionOnSweep::JudgeTwistRoots(const QelSweepTwistFunctionX& indicator,
                                              bool searchFailed, const std::vector<double>& roots,
                                              int k, double pFrom, double pTo, double nFrom,
                                              double nTo, int& result) {
  if (searchFailed && _DetectionVersion >= 3) {
    // A result already at 1 means that JudgeTwistMiddle has had the surface analysed, so it is not
    // built twice.
    if (result == 0) ComputeAndOffsetSurfBetween2Forms(k, nFrom, nTo);
    result = 1;
    if (_Twisted) return 2;
  }
  // The later values are compared with this sign, which shows whether the indicator has really
  // crossed 0 or only touched it.
  const double atStart = indicator.Eval(pFrom);
  for (const double r : roots) {
    // At the root itself the sign is undecided, so the probe lies slightly past it. On [0, 10] a
    // root at 4 is probed at 4.01: with 2 at the start, a value of -0.1 there counts and 0.1 does
    // not. A root at 10 would be probed outside the range and is passed over.
    const double t = r + kPastRoot * (pTo - pFrom);
    if (t < pFrom || t > pTo || atStart * indicator.Eval(t) >= 0) continue;
    if (_OnlyTurnBack) return 3;
    if (result == 0) ComputeAndOffsetSurfBetween2Forms(k, nFrom, nTo);
    result = 1;
    if (_Twisted) return 2;
  }
  return 0;
}

// In wrap mode, the stretches of pole j where the indicator is below 0 are wrap areas: the whole
// range when it is below 0 halfway without a root, else those between successive roots, from the
// last root of the poles before unless areas are managed.
void QelTwistDetectionOnSweep::StoreWrapAreas(const QelSweepTwistFunctionX& indicator,
                                              bool negativeMiddle, const std::vector<double>& roots,
                                              int j, double pFrom, double pTo, double ratio,
                                              double start, bool& rootMet, double& carriedStart) {
  if (negativeMiddle && roots.empty()) {
    // The pole index is stored as the type of the area, which tells wrap areas of different poles
    // apart.
    StoreWrapArea(pFrom, pTo, j, ratio, start);
    return;
  }
  double s = _AreaManagement || !rootMet ? pFrom : carriedStart;
  std::vector<double> ends = roots;
  // Closes the last stretch. With the range [0, 10] and roots 4 and 7, the stretches are [0, 4],
  // [4, 7] and [7, 10], tested at 2, 5.5 and 8.5; if only the value at 5.5 is below 0, the single
  // area is [4, 7].
  ends.push_back(pTo);
  for (const double end : ends) {
    // One value in the middle stands for the whole stretch, because the sign does not change
    // between neighbouring roots. The roots must therefore come in rising order.
    if (indicator.Eval((s + end) / 2) < 0) StoreWrapArea(s, end, j, ratio, start);
    s = end;
  }
  if (!roots.empty()) {
    rootMet = true;
    carriedStart = roots.back();
  }
}

int QelTwistDetectionOnSweep::IsTwistedInSpineDirection(int k, double ratio, double start,
                                                        double pFrom, double pTo, double nFrom,
                                                        double nTo, const double* a,
                                                        const double* b, const double* c,
                                                        const double* e2, int& pointed) {
  if (!_MultiForm) {
    QelVyrnull();
    return -99;
  }
  // Every indicator below keeps a pointer to this evaluator, so it has to outlive the loop over
  // the poles.
  QelSweepTwistFunctionXMF evaluator(_Frame);
  // Every pole's indicator reads the frame at the same parameters.
  const bool shared = _Level >= QelVyrVersionLevel_Sweep_TwistNormalsSharedByThePoles;
  evaluator.SetMaxMem(shared ? kSharedFrameParameters : kSamples);
  evaluator.SetKeepsValues(shared);
  const bool stopOnPointed =
      _Level < QelVyrVersionLevel_Sweep_TwistDetection_PointedSurfaceInsensibleOrientation;
  const double coincidence =
      _Level < QelVyrVersionLevel_Sweep_TwistDetection_PointedSurfaceTolerance
          ? _Tolerance->GetZeroLength()
          : _Tolerance->GetNoiseLength();
  // The quintics run over the NewParams length, while the roots are sought in Params. The factor h
  // / (pTo - pFrom) given to the indicator links the two, for example 2 / 4 = 0.5; pTo must differ
  // from pFrom.
  const double h = nTo - nFrom;
  bool cacheFilled = false;
  bool rootMet = false;
  double carriedStart = pFrom;
  int result = 0;
  // The loop ends at the first pole with a suspicion, even one the analysis did not confirm.
  for (int j = 0; j < _PolesByForm && result == 0; ++j) {
    // Depending on the level, a pinched pole stops the search or is merely skipped; `pointed`
    // tells the caller in both cases. The caller must pass it in as 0.
    if (pointed && stopOnPointed) break;
    // Remains at the last pole examined, which after a suspicion is the pole that raised it.
    _TwistedPointIndex = j;
    double w0 = 1, w1 = 1;
    const QelMathPoint p0 = PoleOf(k - 1, j, w0);
    const QelMathPoint p1 = PoleOf(k, j, w1);
    if (std::fabs(p0[0] - p1[0]) <= coincidence && std::fabs(p0[1] - p1[1]) <= coincidence &&
        std::fabs(p0[2] - p1[2]) <= coincidence) {
      pointed = 1;  // a pinched pole
      continue;
    }
    double qx[6], qy[6], qz[6];
    ComputeTwist(p0, p1, w0, w1, a, b, c, e2, h, _PoleDimension * j, qx, qy, qz);
    const QelSweepTwistFunctionX indicator(_Level, qx, qy, qz, &evaluator, pFrom, pTo, ratio, start,
                                           h / (pTo - pFrom), *_Tolerance);
    // In wrap mode a negative indicator describes wrap areas. It is also judged as a twist only
    // when _WrapWarning asks for it.
    const bool treatAsTwist = !_WrapMode || _WrapWarning;
    bool negativeMiddle = false;
    bool skipRoots = false;
    if (const int code = JudgeTwistMiddle(indicator, k, pFrom, pTo, nFrom, nTo, treatAsTwist,
                                          result, negativeMiddle, skipRoots)) {
      return code;
    }
    // The result is already 1 here, so this leaves the loop rather than moving to the next pole.
    if (skipRoots) continue;
    std::vector<double> roots;
    const bool searchFailed = IndicatorRoots(indicator, pFrom, pTo, cacheFilled, roots);
    if (treatAsTwist) {
      if (const int code =
              JudgeTwistRoots(indicator, searchFailed, roots, k, pFrom, pTo, nFrom, nTo, result)) {
        return code;
      }
    }
    if (_WrapMode) {
      StoreWrapAreas(indicator, negativeMiddle, roots, j, pFrom, pTo, ratio, start, rootMet,
                     carriedStart);
    }
  }
  return result;
}

void QelTwistDetectionOnSweep::ComputePseudoForm(int k, double nFrom, double nTo, const double* a,
                                                 const double* b, const double* c, const double* e2,
                                                 QelFrFNurbsMultiForm* pseudo) const {
  const double h = nTo - nFrom;
  for (int j = 0; j < _PolesByForm; ++j) {
    double w0 = 1, w1 = 1;
    const QelMathPoint p0 = PoleOf(k - 1, j, w0);
    const QelMathPoint p1 = PoleOf(k, j, w1);
    double q[3][6];
    ComputeTwist(p0, p1, w0, w1, a, b, c, e2, h, _PoleDimension * j, q[0], q[1], q[2]);
    if (IsQuinticTraceOn()) {
      QelVyrOutput::GetOut() << "tagQuintiquePseudoForm = " << TraceQuintique(q[0], q[1], q[2], h)
                             << '\n';
    }
    QelMathPoint middle;
    for (int coordinate = 0; coordinate < 3; ++coordinate) {
      // Each pole of the mid-section is its own quintic taken at half the length, so it follows
      // the derivatives at both forms rather than the plain average of the two poles.
      middle[coordinate] = QelMathQuinticX(q[coordinate]).Eval(h / 2);
    }
    pseudo->SetOneControlPoint(j + 1, 1, middle);
    // The weights have no quintic here and are averaged: 1 and 3 give 2.
    if (_DividedCopy) pseudo->SetOneWeight(j + 1, 1, (w0 + w1) / 2);
  }
}

int QelTwistDetectionOnSweep::IsPseudoFormCusped(const QelFrFNurbsMultiForm* pseudo,
                                                 double frameParam) {
  if (!_Factory || !_MultiForm || !_Frame) {
    QelVyrnull();
    return -99;
  }
  std::vector<QelMathPoint> poles(_PolesByForm);
  double length = 0;
  for (int j = 0; j < _PolesByForm; ++j) {
    poles[j] = pseudo->GetOneControlPoint(j + 1, 1);
    const double weight = pseudo->GetOneWeight(j + 1, 1);
    if (_PoleDimension == 4 && !_PseudoRational && weight != 0) {
      poles[j] = QelMathPoint((poles[j] - QelMathPoint()) / weight);
    }
    if (j > 0) length += poles[j].DistanceTo(poles[j - 1]);
  }
  // A section collapsed below the resolution is not judged by its curvature. In the current scan
  // the check has to be switched on as well.
  if (length < _Tolerance->GetResolution() || !(_MicroCurvatureRadiusCheck == 1 || !_CurrentScan)) {
    return 0;
  }
  QelMathPoint origin;
  QelMathVector normal;
  if (!SectionPlane(*_Frame, frameParam, origin, normal)) {
    QelVyrnull();
    return -99;
  }
  // Flattening into the section plane matches what IsFormTwisted does with a real form, so both
  // are held to the same radius limit.
  for (QelMathPoint& p : poles) p = ProjectOn(p, origin, normal.Normalized());
  const QelFrFNurbsMultiForm flat(_Configuration.GetSoftwareConfiguration(), poles.data(), 0,
                                  *pseudo->GetKnotVector(), 3, 1);
  return HasMicroCurvatureRadius(&flat);
}

int QelTwistDetectionOnSweep::CoherenceBetweenProfilDir(int k, double nFrom, double nTo,
                                                        QelMathFunctionX* x1, QelMathFunctionX* y1,
                                                        QelMathFunctionX* z1, QelMathFunctionX* x2,
                                                        QelMathFunctionX* y2,
                                                        QelMathFunctionX* z2) {
  if (!_MultiForm) {
    QelVyrnull();
    return -99;
  }
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  // The indicator works on the caller's functions, which stay owned by the caller and must remain
  // alive until this method returns.
  std::unique_ptr<QelSweepCoherenceFormDirFunctionX> indicator;
  if (_DraftType) {
    indicator = std::make_unique<QelSweepDraftCoherenceFormFunctionX>(configuration, x1, y1, z1, x2,
                                                                      y2, z2, *_Tolerance);
  } else {
    indicator = std::make_unique<QelSweepCoherenceFormDirFunctionX>(configuration, x1, y1, z1, x2,
                                                                    y2, z2, *_Tolerance);
    // Applies to the plain indicator only; the draft variant is left at its own level.
    if (_DetectionVersion >= 3) indicator->SetLevel(1);
  }
  const QelKnotVector& knots = *_MultiForm->GetKnotVector();
  // The search runs along the profile, over the range of the knots, and not along the spine.
  const double lo = knots.GetFirstKnot(), hi = knots.GetLastKnot();
  // Gives 2 for a confirmed twist and 1 for a suspicion that the analysis rejected. The surface is
  // the one between the forms k - 1 and k, even if one of the two profiles is the mid-section.
  const auto confirm = [&] {
    ComputeAndOffsetSurfBetween2Forms(k, nFrom, nTo);
    return _Twisted ? 2 : 1;
  };
  // A negative value halfway is decisive, so the root search is spared.
  if (indicator->Eval((lo + hi) / 2) < 0) return confirm();
  std::vector<double> roots;
  const QelMathDiagnostic diagnostic =
      RootsOf(*indicator, lo, hi, *_Tolerance, true, false, configuration, roots);
  bool found = false;
  // From version 3 a failed search is itself a suspicion. Setting `found` then keeps the loop over
  // the roots from having the same surface analysed again.
  if (diagnostic == QelMathKO && _DetectionVersion >= 3) {
    if (confirm() == 2) return 2;
    found = true;
  }
  const double atStart = indicator->Eval(lo);
  for (std::size_t i = 0; i < roots.size() && !found; ++i) {
    const double t = roots[i] + kPastRoot * (hi - lo);
    // Same probe as in JudgeTwistRoots: only a change of sign with respect to the start counts,
    // not a root where the indicator merely touches 0.
    if (t < lo || t > hi || atStart * indicator->Eval(t) >= 0) continue;
    if (_OnlyTurnBack) return 3;
    if (confirm() == 2) return 2;
    found = true;
  }
  return found ? 1 : 0;
}

QelNurbsSurface* QelTwistDetectionOnSweep::ComputeSurfBetween2Forms(int k, double nFrom,
                                                                    double nTo) const {
  if (!_MultiForm) {
    QelVyrnull();
    return nullptr;
  }
  if (!_Deriv || !_Deriv2) {
    QelVyrnull();
    return nullptr;
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> pair(_MultiForm->GetOneForm(k - 1));
  const std::unique_ptr<QelFrFNurbsMultiForm> next(_MultiForm->GetOneForm(k));
  // After this, the copy holds form k - 1 as its form 1 and form k as its form 2.
  pair->AddForms(*next);
  if (_DividedCopy) {
    for (int form = 1; form <= 2; ++form) {
      for (int j = 1; j <= _PolesByForm; ++j) {
        const double weight = pair->GetOneWeight(j, form);
        if (weight != 0) {
          // Back to homogeneous poles, as the interpolation is given homogeneous derivatives: the
          // pole (1, 2, 3) with weight 2 becomes (2, 4, 6). A zero weight leaves the pole alone.
          pair->SetOneControlPoint(
              j, form, QelMathPoint((pair->GetOneControlPoint(j, form) - QelMathPoint()) * weight));
        }
      }
    }
  }
  QelMathSetOfPointsND parameters(1);
  parameters.AddPoint(nFrom);
  parameters.AddPoint(nTo);
  QelMathSetOfPointsND first(_Deriv->GetDimension()), second(_Deriv2->GetDimension());
  // Parameters, first and second derivatives are added in the order of the forms in the copy, k -
  // 1 and then k. Swapping one of them would attach it to the wrong end.
  first.AddPoint(_Deriv->GetPoint(k - 1));
  first.AddPoint(_Deriv->GetPoint(k));
  second.AddPoint(_Deriv2->GetPoint(k - 1));
  second.AddPoint(_Deriv2->GetPoint(k));
  // With homogeneous poles the surface comes back Cartesian: nothing is divided afterwards.
  return pair->QuinticInterpolToNurbsSurface(_Factory, &parameters, &first, &second, nullptr,
                                             _PoleDimension, nullptr);
}

int QelTwistDetectionOnSweep::ComputeAndOffsetSurfBetween2Forms(int k, double nFrom, double nTo) {
  // Set before anything can fail, so it names the last pair submitted, whether or not a twist was
  // found.
  _TwistedDomain[0] = k - 1;
  _TwistedDomain[1] = k;
  if (!_MultiForm || !_Factory) {
    QelVyrnull();
    return -1;
  }
  QelNurbsSurface* surface = ComputeSurfBetween2Forms(k, nFrom, nTo);
  if (!surface) {
    // A pair whose surface cannot be built gets the twist diagnostic directly, without an
    // analysis.
    SetDiag(kTwist);
    qelvyrerror();
    return 0;
  }
  // The lock is held during the analysis and is given back only when the surface is dropped.
  QelLockSurface(surface, this);
  QelTwistAnalysis analysis(_Factory, _Configuration.GetSoftwareConfiguration(), surface,
                            surface->GetLimits());
  if (_Level >= QelVyrVersionLevel_Sweep_GridEvalInTwistDetection) {
    analysis.SetActiveOptimizedGridEval(1);
  }
  if (_Level >= QelVyrVersionLevel_Sweep_FastTwistAnalysis) analysis.SetDirectMode(1);
  // A curvature is the inverse of a radius, so a radius tolerance of 0.5 gives a threshold of 2.
  // The tolerance must not be 0.
  analysis.SetCurvatureThreshold(1 / _CurvatureRadiusTolerance);
  analysis.Run();
  _Twisted = analysis.IsTwisted() ? 1 : 0;
  if (_Twisted) {
    // A twisted surface stays in the factory, still locked, because the list goes on referring to
    // it.
    _TwistedSurfaces.Append(surface);
  } else {
    // Unlocked before it is removed, as it is this detection that holds the lock.
    QelUnlockSurface(surface, this);
    _Factory->Remove(surface);
  }
  return 0;
}

// ---- Areas ----

void QelTwistDetectionOnSweep::StoreArea(double a, double b, int type, double ratio, double start,
                                         AreaData& area) const {
  const double e = _Tolerance->GetNoiseLength();
  // Done before the mapping below, so that the mapped ends are swapped along with the plain ones.
  if (_AreaManagement && b < a) std::swap(a, b);
  double ma = a * ratio + start;
  double mb = b * ratio + start;
  const auto append = [&] {
    area.start.Append(a);
    area.end.Append(b);
    area.mappedStart.Append(ma);
    area.mappedEnd.Append(mb);
    area.type.Append(type);
  };
  if (!_AreaManagement) {
    const int last = area.Size();
    // Without area management only the last area can grow. After [0, 4], storing [4, 7] gives the
    // single area [0, 7], which keeps the type it was created with. Positions in these lists count
    // from 1.
    if (last > 0 && std::fabs(area.end[last] - a) < e) {
      area.end[last] = b;
      area.mappedEnd[last] = mb;
    } else {
      append();
    }
    return;
  }
  const auto within = [e](double x, double low, double high) {
    // The noise length widens both ends, so ranges that only touch count as overlapping.
    return x >= low - e && x <= high + e;
  };
  std::vector<int> listed;
  for (int i = 1; i <= area.Size(); ++i) {
    double& s = area.start[i];
    double& en = area.end[i];
    // The four tests cover a partial overlap on either side as well as one range lying inside the
    // other.
    if (!(within(a, s, en) || within(b, s, en) || within(s, a, b) || within(en, a, b))) continue;
    if (a < s) s = a;
    if (b > en) en = b;
    if (ma < area.mappedStart[i]) area.mappedStart[i] = ma;
    if (mb > area.mappedEnd[i]) area.mappedEnd[i] = mb;
    // The range being stored grows to the merged one, so a later area is compared with the union.
    // With [0, 2] and [5, 8] stored, [1, 6] first turns area 1 into [0, 6], and then area 2 into
    // [0, 8].
    a = s;
    b = en;
    ma = area.mappedStart[i];
    mb = area.mappedEnd[i];
    listed.push_back(i);
  }
  std::vector<int> dropped;
  for (std::size_t l = 0; l + 1 < listed.size(); ++l) {
    const int i = listed[l];
    if (listed[l + 1] != i + 1) continue;
    const double s2 = area.start[i + 1], e2 = area.end[i + 1];
    // Of two neighbours that were both touched, the first is dropped when the second now contains
    // it. In the example above, [0, 6] lies within [0, 8], which leaves one area.
    if (within(area.start[i], s2, e2) && within(area.end[i], s2, e2)) {
      dropped.push_back(i);
    } else {
      qelvyrerror();
    }
  }
  // Removal runs from the highest position down, so the positions still to be removed keep naming
  // the same areas. The five lists must stay the same length.
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
    area.start.RemovePosition(*it);
    area.end.RemovePosition(*it);
    area.mappedStart.RemovePosition(*it);
    area.mappedEnd.RemovePosition(*it);
    area.type.RemovePosition(*it);
  }
  // Only a range that met no stored area becomes a new one; the others have been absorbed.
  if (listed.empty()) append();
}

void QelTwistDetectionOnSweep::StoreTwistArea(double a, double b, double ratio, double start) {
  StoreArea(a, b, 0, ratio, start, _TwistAreas);
  // The negative value sets a twist recorded as an area apart from the plain kTwist set when a
  // surface cannot be built.
  SetDiag(-kTwist);
}

void QelTwistDetectionOnSweep::StoreWrapArea(double a, double b, int type, double ratio,
                                             double start) {
  StoreArea(a, b, type, ratio, start, _WrapAreas);
}

}  // namespace galvorn
