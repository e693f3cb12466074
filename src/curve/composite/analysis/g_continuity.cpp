/*
 * Measures how smoothly the consecutive curves of a chain join, in distance, tangent angle and
 * curvature, and grades the joints from -1 (a gap) through 0 and 1 up to 2 (matching curvature).
 * The constructors gather curves, orientations and limits and choose tolerances that depend on the
 * configuration's level. Run then evaluates the curve ends, measures the vertices and fills the
 * result lists and intervals, so options and masks have to be set before it. With masking on, it
 * measures again with masked curves skipped, into a second result set. The getters read these
 * stored sets and give a fallback answer when the run's status is not 0. Curve and vertex numbers
 * exchanged with callers count from 1, while the internal arrays count from 0.
 */
#include "curve/composite/analysis/g_continuity.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace utilities = QelCurvesImprovementUtilities;

// ---- Construction ----

QelCurveGContinuityCx2::QelCurveGContinuityCx2(QelGeoFactory* factory,
                                               const QelListPtrQelCurve& curves,
                                               const QelRawCollint& orientations,
                                               const QelListPtrQelCrvLimits& limits,
                                               QelSoftwareConfiguration* configuration)
    : _Factory(factory) {
  Initialise(configuration);
  for (int i = 1; i <= curves.Size(); ++i) _Curves.push_back(curves[i]);
  for (int i = 1; i <= orientations.Size(); ++i) _Orientations.push_back(orientations[i]);
  for (int i = 1; i <= limits.Size(); ++i) _Limits.push_back(limits[i]);
  // Missing orientations become forward, missing limits become null, and surplus entries are
  // dropped. A null limit is not refused here; it makes EvaluateEnds fail later.
  _Orientations.resize(_Curves.size(), 1);
  _Limits.resize(_Curves.size(), nullptr);
  Prepare();
}

QelCurveGContinuityCx2::QelCurveGContinuityCx2(QelGeoFactory* factory,
                                               const QelFrFCompositeCurve* chain,
                                               QelSoftwareConfiguration* configuration)
    : _Factory(factory), _Source(chain) {
  Initialise(configuration);
  // A null chain leaves the object without curves and skips Prepare, so the level and the
  // thresholds keep their initial values.
  if (!chain) return;
  const int count = chain->GetNumberOfCurves();
  _OwnLimits.reserve(count);
  for (int i = 0; i < count; ++i) {
    _Curves.push_back(chain->GetCurve(i));
    _Orientations.push_back(chain->GetOrientation(i));
    _OwnLimits.push_back(chain->GetCurveLimits(i));
  }
  // The pointers are taken once _OwnLimits is complete, because a vector that reallocates while
  // growing would leave earlier pointers dangling. For the same reason _OwnLimits must not grow
  // after this.
  for (const QelCrvLimits& limits : _OwnLimits) _Limits.push_back(&limits);
  Prepare();
}

void QelCurveGContinuityCx2::Initialise(QelSoftwareConfiguration* configuration) {
  _Tolerance = _Factory ? _Factory->GetTolerance() : &QelGetDefaultTolerance();
  _Configuration.SetSoftwareConfiguration(configuration);
  const double scale = _Tolerance->GetScale();
  // Negative values mean "not set": no real distance can be below zero, and a negative
  // _SmallEdgeLength keeps Run from measuring edge lengths.
  _Results.globalG0 = -scale;
  _Masked.globalG0 = -scale;
  _SmallEdgeLength = -scale;
}

void QelCurveGContinuityCx2::Prepare() {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  _Level = configuration ? GetVyrLevel(configuration, "QelCurveGContinuityCx2") : 0;
  const int n = CurveCount();
  if (n == 0) return;
  const double scale = _Tolerance->GetScale();
  // starts has a slot per curve, where 0 means that no interval begins there; maxima is packed by
  // interval, and negative slots are unused. With four curves and a tangent break at vertex 2, the
  // G1 starts become {1, 0, 3, 0} and the second maxima slot comes into use.
  for (Intervals* intervals : {&_G0Intervals, &_G1Intervals, &_G2Intervals}) {
    intervals->starts.assign(n, 0);
    intervals->starts[0] = 1;
    intervals->maxima.assign(n, -1.0);
  }
  _G0Intervals.maxima[0] = -scale;
  _Exits.resize(n);
  _Entries.resize(n);

  // Without a factory, that of the first curve is borrowed together with its tolerance. If there
  // is none, the method stops before any threshold is computed.
  if (!_Factory) {
    if (!_Curves[0]) return;
    _Factory = _Curves[0]->GetFactory();
    if (!_Factory) {
      QelVyrOutput::GetOut()
          << "QelCurveGContinuityCx2:Problem on Constructor Curve Has no Factory ?\n";
      return;
    }
    _Tolerance = _Factory->GetTolerance();
  }
  GetGContinuityThresholds(_Factory, _Level, &_G0Threshold, &_G1Threshold, &_G2Threshold);
  _NullLength = _Tolerance->GetZeroRatio();
  _SquaredNullLength = _Tolerance->GetSquaredZeroRatio();
  // Both factors are squared so that GetGapDeviations can compare this with a squared distance and
  // avoid a root.
  _SquaredConfusion = _SquaredNullLength * _Tolerance->GetSquaredScale();

  if (_Level < QelVyrVersionLevel_GContinuity_NewNullCurvature) {
    const double size = 0.01 * _Factory->GetModelSize();
    // This is the curvature of a shallow arc whose sagitta equals the G0 threshold over a chord of
    // the given size, from k = 8s / L². With a model size of 1000 and a threshold of 0.001, the
    // chord is 10 and the result 8e-5.
    _NullCurvature = _NullCurvatureCompared = 8 * _G0Threshold / (size * size);
    _NullCurvatureSquared = _NullCurvature * _NullCurvature;
  } else if (_Level < QelVyrVersionLevel_CleanCurve_StabilityImprovement2) {
    _NullCurvature = _NullCurvatureCompared = 1e-7;
    _NullCurvatureSquared = 1e-14;
  } else {
    _NullCurvature = 1e-6 / scale;
    // Both are stored squared here because ComputeVectorsGapRatio compares its threshold with
    // squared norms. With a scale of 1 they are 1e-12 for a null curvature of 1e-6.
    _NullCurvatureCompared = _NullCurvatureSquared = _NullCurvature * _NullCurvature;
  }
}

// ---- Options ----

// A NaN failed every test below and was dropped in silence, and an infinite G0 or G1 threshold
// counted every gap as closed and every kink as tangent: neither is a threshold.
void QelCurveGContinuityCx2::SetG0Threshold(double distance) {
  QelRequireFinite(distance, "distance", QelInputErrorClass::kOperator);
  // Zero is accepted and lets just coincident ends pass; a negative distance leaves the threshold
  // as it was.
  if (distance >= 0) _G0Threshold = distance;
}

void QelCurveGContinuityCx2::SetG1Threshold(double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  if (angle >= 0) _G1Threshold = angle;
}

void QelCurveGContinuityCx2::SetG2Threshold(double ratio) {
  QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
  // Ratios have the form 1 / (1 + delta), so 1 stands for equal curvatures. A value outside (0, 1]
  // leaves the threshold unchanged.
  if (ratio > 0 && ratio <= 1) _G2Threshold = ratio;
}

void QelCurveGContinuityCx2::SetNullCurvatureThreshold(double curvature) {
  QelRequireFinite(curvature, "curvature", QelInputErrorClass::kOperator);
  if (!(curvature > 0)) return;
  _NullCurvatureCompared = _NullCurvature = curvature;
  _NullCurvatureSquared = curvature * curvature;
}

int QelCurveGContinuityCx2::SetSmallEdgeLength(double length) {
  // A NaN would turn masking on and mask nothing, while the answer said it was set.
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  // A negative length is refused with code 1 and changes nothing, while zero is valid and masks
  // curves of zero length.
  if (length < 0) return 1;
  _SmallEdgeLength = length;
  _MaskActive = true;
  return 0;
}

// The numbers are not checked against the curve count and may repeat; Run sorts them and removes
// duplicates. Even an empty list turns masking on, in which case the masked results can simply be
// a copy of the plain ones.
void QelCurveGContinuityCx2::AddMaskedEdges(const QelRawCollint& curves) {
  for (int i = 1; i <= curves.Size(); ++i) _MaskedEdges.push_back(curves[i]);
  _MaskActive = true;
}

// ---- Ends ----

QelCurveGContinuityCx2::End QelCurveGContinuityCx2::EvalEnd(int curve, bool atExit) const {
  const QelCurve* held = _Curves[curve];
  const QelCrvLimits* limits = _Limits[curve];
  const bool reversed = _Orientations[curve] < 0;
  // The exit is the end in the direction of travel.
  const bool high = atExit != reversed;
  // On a reversed curve the exit therefore lies at the low parameter and the entry at the high
  // one.
  const QelCrvParam param = high ? limits->GetHigh() : limits->GetLow();
  QelCrvEvalLocal local;
  if (_Level < QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3) {
    held->Eval(param, QelCrvEvalCommand::EvalUpToSecondDerivative, local);
  } else {
    // The side argument is -1 at the high limit and 1 at the low one, so it points back into the
    // limited part of the curve. This matters where derivatives differ on the two sides of the
    // parameter.
    utilities::EvalCurveOnSide(_Configuration.GetSoftwareConfiguration(), held, param,
                               QelCrvEvalCommand::EvalUpToSecondDerivative, local, high ? -1 : 1);
  }
  End end{local.GetPoint(), local.GetFirstDeriv(), local.GetSecondDeriv()};
  // Reversing the parameter flips the sign of the first derivative but not of the second, so just
  // the tangent is negated.
  if (reversed) end.tangent = -end.tangent;
  return end;
}

// The ends are evaluated once and then reused by Run, GetGapDeviations and GetAllEdgesLength. A
// null curve or limit returns false without setting the flag, so a later call tries again.
bool QelCurveGContinuityCx2::EvaluateEnds() {
  if (_EndsEvaluated) return true;
  for (int i = 0; i < CurveCount(); ++i) {
    if (!_Curves[i] || !_Limits[i]) {
      QelVyrnull();
      return false;
    }
    _Exits[i] = EvalEnd(i, true);
    _Entries[i] = EvalEnd(i, false);
  }
  _EndsEvaluated = true;
  return true;
}

// ---- One vertex ----

bool QelCurveGContinuityCx2::ExactSquaredCurvature(int curve, bool atExit, QelMathVector& curvature,
                                                   double& square) const {
  const QelCurve* held = _Curves[curve];
  const QelMathPoint point = atExit ? _Exits[curve].point : _Entries[curve].point;
  // A spline of degree 1 consists of straight pieces, so its curvature is taken as zero, as for a
  // line.
  auto isLinearSpline = [](const QelCurve* c) {
    return c->GetKnotVector() && c->GetKnotVector()->GetDegree() == 1;
  };
  if (held->IsATypeOf(QelLineType) ||
      (held->IsATypeOf(QelSplineFamilyType) && isLinearSpline(held))) {
    curvature = QelMathVector();
    square = 0;
    return true;
  }
  if (const auto* circle = dynamic_cast<const QelCircle*>(held)) {
    const double radius = circle->GetRadius();
    // The vector to the centre has length r, so dividing by r² gives a curvature vector of length
    // 1 / r. For a radius of 2 that is 2 * 0.25 = 0.5, and its square is 0.25. Direction of travel
    // does not affect it.
    curvature = (circle->GetCenter() - point) * (1 / (radius * radius));
    square = 1 / (radius * radius);
    return true;
  }
  const auto* pcurve = dynamic_cast<const QelPCurve*>(held);
  // The shape of a parametric curve tells the curvature in space just when its support is a plane;
  // on a curved surface a straight parametric line can bend. False sends the caller to the
  // derivatives.
  if (!pcurve || !pcurve->GetSupport() || !pcurve->GetSupport()->IsATypeOf(QelPlaneType)) {
    return false;
  }
  if (pcurve->IsATypeOf(QelPLineType) ||
      (pcurve->IsATypeOf(QelPSplineType) && isLinearSpline(pcurve))) {
    curvature = QelMathVector();
    square = 0;
    return true;
  }
  if (const auto* pcircle = dynamic_cast<const QelClosedPConic*>(pcurve);
      pcircle && pcurve->IsATypeOf(QelPCircleType)) {
    const QelMathPoint centre = pcurve->GetSupport()->EvalPoint(pcircle->GetCenter());
    const double radius2 = centre.SquareDistanceTo(point);
    // Written as a negated test so that a NaN is refused along with zero, before the division.
    if (!(radius2 > 0)) return false;
    curvature = (centre - point) * (1 / radius2);
    square = 1 / radius2;
    return true;
  }
  return false;
}

// Fills delta and ratio by a method chosen from the level. An early return leaves both as
// ComputeVertex created them, and its callers must check for that before recording.
void QelCurveGContinuityCx2::MeasureCurvatures(const End& a, const End& b, int first,
                                               bool firstAtExit, int second, bool secondAtEntry,
                                               VertexErrors& errors) const {
  QelMathVector k1, k2;
  if (_Level < QelVyrVersionLevel_CleanCurve_StabilityImprovement2) {
    if (_Level < QelVyrVersionLevel_CleanCurve_DataReductionStability1) {
      if (!(a.tangent.Norm() > _NullLength) || !(b.tangent.Norm() > _NullLength)) return;
      // The curvature vector is (T x S) x T / |T|^4, with T the first and S the second derivative,
      // hence the squared square norm. The test above keeps null tangents out of the division.
      const double a4 = std::pow(a.tangent.SquareNorm(), 2);
      const double b4 = std::pow(b.tangent.SquareNorm(), 2);
      k1 = a.tangent.Cross(a.second).Cross(a.tangent) * (1 / a4);
      k2 = b.tangent.Cross(b.second).Cross(b.tangent) * (1 / b4);
    } else if (utilities::GetCurvatureVector(a.tangent, a.second, k1) ||
               utilities::GetCurvatureVector(b.tangent, b.second, k2)) {
      return;
    }
    // The difference is relative to the larger curvature. For parallel vectors of lengths 2 and 1,
    // delta is 1 / 2 = 0.5 and the ratio 1 / 1.5, about 0.67. Two curvatures below the null
    // threshold count as equal, which also avoids dividing by zero.
    const double largest = std::max(k1.Norm(), k2.Norm());
    if (largest < _NullCurvature) {
      errors.delta = 0;
      errors.ratio = 1;
    } else {
      errors.delta = (k1 - k2).Norm() / largest;
      errors.ratio = 1 / (1 + errors.delta);
    }
    return;
  }

  const double threshold = _Level < QelVyrVersionLevel_Sweep_XScaleStep20 ? _NullCurvatureCompared
                                                                          : _NullCurvatureSquared;
  double s1 = 0, s2 = 0;
  // The exact forms are asked at the exit of the first curve and the entry of the second.
  const bool exact1 = ExactSquaredCurvature(first, firstAtExit, k1, s1);
  const bool exact2 = ExactSquaredCurvature(second, !secondAtEntry, k2, s2);
  // The sides are independent: one may use its exact form while the other is derived from its
  // tangent and second derivative. A nonzero code from GetCurvatureVector ends the measurement
  // without a result.
  if (!exact1) {
    if (utilities::GetCurvatureVector(a.tangent, a.second, k1)) return;
    s1 = utilities::CompensatedSquareNorm(k1);
  }
  if (!exact2) {
    if (utilities::GetCurvatureVector(b.tangent, b.second, k2)) return;
    s2 = utilities::CompensatedSquareNorm(k2);
  }
  ComputeVectorsGapRatio(k1, k2, threshold, &s1, &s2, errors.ratio, errors.delta);
}

// Compares the exit of the first curve with the entry of the second. The two flags swap in the
// opposite end, which BuildMaskedResults needs when a masked curve lies at the end of an open
// chain.
QelCurveGContinuityCx2::VertexErrors QelCurveGContinuityCx2::ComputeVertex(
    int first, bool firstAtEntry, int second, bool secondAtExit) const {
  VertexErrors errors;
  const End& a = firstAtEntry ? _Entries[first] : _Exits[first];
  const End& b = secondAtExit ? _Exits[second] : _Entries[second];
  errors.distance = a.point.DistanceTo(b.point);
  // At these levels a near-null tangent yields the distance alone; angle and curvature stay
  // unmeasured.
  if (_Level < QelVyrVersionLevel_CleanCurve_DataReductionStability1 &&
      (!(a.tangent.Norm() >= _NullLength) || !(b.tangent.Norm() >= _NullLength))) {
    return errors;
  }
  errors.angle = a.tangent.GetAngleTo(b.tangent);
  MeasureCurvatures(a, b, first, !firstAtEntry, second, !secondAtExit, errors);
  return errors;
}

// ---- Run ----

int QelCurveGContinuityCx2::ComputeEdgeLengths() {
  // -1 marks a length that was not computed, which GetSmallEdgesPositions and GetAllEdgesLength
  // rely on.
  _EdgeLengths.assign(CurveCount(), -1.0);
  for (int i = 0; i < CurveCount(); ++i) {
    if (!_Curves[i] || !_Limits[i]) {
      QelVyrnull();
      return 1;
    }
    // A curve is at least as long as its chord, so a chord over the limit settles the matter
    // without the length integration. With a limit of 1 and a chord of 5, the length stays -1. The
    // ends must already be evaluated.
    if (_Exits[i].point.DistanceTo(_Entries[i].point) > _SmallEdgeLength) continue;
    const QelMassProperties1D mass(_Configuration.GetSoftwareConfiguration(), _Curves[i]);
    _EdgeLengths[i] = mass.GetLengthFromParams(_Limits[i]->GetLow(), _Limits[i]->GetHigh());
    // Appending may break the order or repeat a number given by AddMaskedEdges, so Run sorts the
    // list after this.
    if (_EdgeLengths[i] <= _SmallEdgeLength) _MaskedEdges.push_back(i + 1);
  }
  return 0;
}

void QelCurveGContinuityCx2::Record(Results& results, const VertexErrors& errors) const {
  // The first vertex replaces the initial global values outright, since they are placeholders and
  // not measurements.
  const bool first = results.g0.empty();
  results.g0.push_back(errors.distance);
  results.g1.push_back(errors.angle);
  results.delta.push_back(errors.delta);
  results.globalG0 = first ? errors.distance : std::max(results.globalG0, errors.distance);
  results.globalG1 = first ? errors.angle : std::max(results.globalG1, errors.angle);
  // The worst ratio is the smallest one, so this takes the minimum where distance and angle take
  // the maximum.
  results.globalG2 = first ? errors.ratio : std::min(results.globalG2, errors.ratio);
}

void QelCurveGContinuityCx2::UpdateIntervals(int vertex, bool closing, const VertexErrors& errors) {
  // A new interval of some orders starts at curve vertex + 1 (from 1).
  auto open = [&](Intervals& intervals) {
    // The closing vertex leads back to curve 1, whose interval already exists; its slot would also
    // lie past the end of starts.
    if (closing) return;
    intervals.starts[vertex] = vertex + 1;
    intervals.maxima[++intervals.current] = 0;
  };
  auto raise = [](Intervals& intervals, double value) {
    double& maximum = intervals.maxima[intervals.current];
    maximum = std::max(maximum, value);
  };
  // The orders are nested: a break at one order also opens intervals for the higher ones. A kink
  // at vertex 1 starts new G1 and G2 intervals at curve 2, while the G0 interval goes on.
  if (errors.distance <= _G0Threshold) {
    raise(_G0Intervals, errors.distance);
    const int exit = vertex - 1;
    const int entry = closing ? 0 : vertex;
    // An angle means little when a tangent is almost null, so such a joint breaks the G1 interval
    // whatever the angle.
    const bool tangents = _Exits[exit].tangent.SquareNorm() >= _SquaredNullLength &&
                          _Entries[entry].tangent.SquareNorm() >= _SquaredNullLength;
    if (errors.angle < _G1Threshold && tangents) {
      raise(_G1Intervals, errors.angle);
      if (errors.delta < G2Limit()) {
        raise(_G2Intervals, errors.ratio);
      } else {
        open(_G2Intervals);
      }
    } else {
      open(_G1Intervals);
      open(_G2Intervals);
    }
  } else {
    open(_G0Intervals);
    open(_G1Intervals);
    open(_G2Intervals);
  }
}

int QelCurveGContinuityCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _Status = 0;
  // The ends come first because ComputeEdgeLengths and ComputeVertex read the cached points.
  if (!EvaluateEnds()) return _Status = 1;
  if (_SmallEdgeLength >= 0) {
    _MaskActive = true;
    if (ComputeEdgeLengths()) return _Status = 1;
  }
  if (_MaskedEdges.size() > 1) {
    // BuildMaskedResults uses a binary search, which needs sorted numbers, and compares the list's
    // size with the curve count, which needs distinct ones.
    std::sort(_MaskedEdges.begin(), _MaskedEdges.end());
    _MaskedEdges.erase(std::unique(_MaskedEdges.begin(), _MaskedEdges.end()), _MaskedEdges.end());
  }

  const int n = CurveCount();
  for (int vertex = 1; vertex <= VertexCount(); ++vertex) {
    // The vertex joins curves vertex and vertex + 1; vertex n exists on a closed chain and joins
    // the last curve to the first.
    const bool closing = vertex == n;
    const VertexErrors errors = ComputeVertex(vertex - 1, false, closing ? 0 : vertex, false);
    static const char* const kMissing[3] = {"QelCurveGContinuityCx2:G0Error on vertex : ",
                                            "QelCurveGContinuityCx2:G1Error on vertex : ",
                                            "QelCurveGContinuityCx2:G2Error on vertex : "};
    const double measured[3] = {errors.distance, errors.angle, errors.delta};
    for (int order = 0; order < 3; ++order) {
      // A value that is negative or NaN was not measured. The lowest such order decides the
      // status: -1 for distance, -2 for angle and -3 for curvature.
      if (measured[order] >= 0) continue;
      QelVyrOutput::GetOut() << kMissing[order] << vertex << "is not available\n";
      return _Status = -(order + 1);
    }
    Record(_Results, errors);
    UpdateIntervals(vertex, closing, errors);
  }
  _Results.orders.clear();
  for (int vertex = 1; vertex <= static_cast<int>(_Results.g0.size()); ++vertex) {
    _Results.orders.push_back(OrderOf(_Results, vertex));
  }
  if (_MaskActive) {
    // Doubling turns the codes -1, -2 and -3 into -2, -4 and -6.
    if (const int code = BuildMaskedResults()) return _Status = 2 * code;
  }
  return _Status;
}

int QelCurveGContinuityCx2::BuildMaskedResults() {
  const int n = CurveCount();
  auto masked = [&](int curve) {
    return std::binary_search(_MaskedEdges.begin(), _MaskedEdges.end(), curve);
  };
  if (_MaskedEdges.empty()) {
    _Masked = _Results;
    return 0;
  }
  _Masked.g0.clear(), _Masked.g1.clear(), _Masked.delta.clear(), _Masked.orders.clear();
  // The numbers are distinct by now, so this holds just when curves 1 to n are all masked. The
  // range check keeps out-of-range numbers from filling up the count.
  const bool allMasked = static_cast<int>(_MaskedEdges.size()) >= n &&
                         std::all_of(_MaskedEdges.begin(), _MaskedEdges.end(),
                                     [&](int c) { return c >= 1 && c <= n; });
  auto measure = [&](int from, bool fromEntry, int to, bool toExit) {
    const VertexErrors errors = ComputeVertex(from - 1, fromEntry, to - 1, toExit);
    // The highest missing order is reported first here, whereas Run reports the lowest.
    const int code = errors.delta < 0 ? -3 : errors.angle < 0 ? -2 : errors.distance < 0 ? -1 : 0;
    if (code) {
      QelVyrOutput::GetOut() << " GContinuity Problem : FillFilteredData " << from << " " << to
                             << " GPrblm :" << code << "\n";
      return code;
    }
    Record(_Masked, errors);
    return 0;
  };

  if (allMasked) {
    // With no curve left to join, the whole chain collapses to one joint between the entry of
    // curve 1 and the exit of curve n.
    if (const int code = measure(1, true, n, true)) return code;
  } else {
    int firstComputed = 0;
    for (int c = 1; c < n + _Closed;) {
      // Masked curves are stepped over, except curve 1 of an open chain, whose entry still stands
      // for the start of the chain. With four open curves and curve 2 masked, the joints are 1-3
      // and 3-4.
      if (masked(c) && !(c == 1 && !_Closed)) {
        ++c;
        continue;
      }
      int next = c + 1;
      const int bound = _Closed ? n + 1 : n;
      while (next < bound && masked(next)) ++next;
      bool toExit = false;
      int target = next;
      // If the last curve of an open chain is masked, its exit is used, so the end of the chain is
      // kept. With curve 4 of 4 masked, the exit of 3 is compared with the exit of 4.
      if (!_Closed && next == n && masked(n)) toExit = true;
      // Past the last curve, a closed chain returns to the curve that began the first measured
      // joint. With curve 1 of 4 masked, the joints are 2-3, 3-4 and 4-2.
      if (_Closed && next > n) target = firstComputed ? firstComputed : 1;
      if (next > bound) break;
      const bool fromEntry = c == 1 && masked(1);
      if (!firstComputed) firstComputed = c;
      if (const int code = measure(c, fromEntry, target, toExit)) return code;
      c = next;
    }
  }
  for (int vertex = 1; vertex <= static_cast<int>(_Masked.g0.size()); ++vertex) {
    _Masked.orders.push_back(OrderOf(_Masked, vertex));
  }
  return 0;
}

// ---- Orders ----

int QelCurveGContinuityCx2::OrderOf(const Results& results, int vertex) const {
  // A vertex out of range gives -1, the same answer as a gap. The thresholds are read at the time
  // of the call, so changing one after Run alters this answer but not the stored orders or
  // intervals.
  if (vertex < 1 || vertex > static_cast<int>(results.g0.size())) return -1;
  if (results.g0[vertex - 1] > _G0Threshold) return -1;
  if (results.g1[vertex - 1] > _G1Threshold) return 0;
  if (results.delta[vertex - 1] > G2Limit()) return 1;
  return 2;
}

int QelCurveGContinuityCx2::GlobalOrderOf(const Results& results, bool hasVertices) const {
  if (!hasVertices) return 2;
  int lowest = 2;
  for (int vertex = 1; vertex <= static_cast<int>(results.g0.size()); ++vertex) {
    const int order = OrderOf(results, vertex);
    // -1 is the lowest order, so the search can stop at the first gap.
    if (order < 0) return -1;
    lowest = std::min(lowest, order);
  }
  return lowest;
}

// Prints a message on each call after a failed run. The getters then return their own fallback: -2
// for an order, the largest double for a global error, or an emptied list.
bool QelCurveGContinuityCx2::Failed(const char* getter) const {
  if (_Status == 0) return false;
  QelVyrOutput::GetOut() << "QelCurveGContinuityCx2::" << getter
                         << " Erreur (-> Testez code retour du run !)\n";
  return true;
}

int QelCurveGContinuityCx2::GetContinuity(int vertex) const {
  return Failed("GetContinuity") ? -2 : OrderOf(_Results, vertex);
}

int QelCurveGContinuityCx2::GetGlobalContinuity() const {
  if (Failed("GetGlobalContinuity")) return -2;
  // One open curve has no joint and is graded 2, while a single closed curve has a joint with
  // itself.
  return GlobalOrderOf(_Results, CurveCount() + _Closed >= 2);
}

double QelCurveGContinuityCx2::GetGlobalG0Error() const {
  return Failed("GetGlobalG0Error") ? QeldoubleMax : _Results.globalG0;
}

double QelCurveGContinuityCx2::GetGlobalG1Error() const {
  return Failed("GetGlobalG1Error") ? QeldoubleMax : _Results.globalG1;
}

double QelCurveGContinuityCx2::GetGlobalG2Error() const {
  return Failed("GetGlobalG2Error") ? QeldoubleMax : _Results.globalG2;
}

namespace {

template <class List, class Values>
void CopyInto(List& list, const Values& values) {
  list.RemoveAll();
  for (const auto& value : values) list.Append(value);
}

/// Empties the list, then fills it with the values unless the run failed.
template <class List, class Values>
void CopyUnlessFailed(bool failed, List& list, const Values& values) {
  list.RemoveAll();
  if (!failed) CopyInto(list, values);
}

/// The G2 errors as ratios 1 / (1 + delta) of the curvature deltas.
std::vector<double> G2Ratios(const std::vector<double>& deltas) {
  std::vector<double> ratios;
  ratios.reserve(deltas.size());
  // Run records no negative delta, so the divisor is at least 1 and the ratio lies in (0, 1]. A
  // delta of 0.25 gives 0.8.
  for (const double delta : deltas) ratios.push_back(1 / (1 + delta));
  return ratios;
}

}  // namespace

void QelCurveGContinuityCx2::GetGorder(QelRawCollint& orders) const {
  CopyUnlessFailed(Failed("GetGorder"), orders, _Results.orders);
}

void QelCurveGContinuityCx2::GetG0Error(QelRawColldouble& errors) const {
  CopyUnlessFailed(Failed("GetG0Error"), errors, _Results.g0);
}

void QelCurveGContinuityCx2::GetG1Error(QelRawColldouble& errors) const {
  CopyUnlessFailed(Failed("GetG1Error"), errors, _Results.g1);
}

void QelCurveGContinuityCx2::GetG2Error(QelRawColldouble& ratios) const {
  CopyUnlessFailed(Failed("GetG2Error"), ratios, G2Ratios(_Results.delta));
}

void QelCurveGContinuityCx2::GetG2Delta(QelRawColldouble& deltas) const {
  CopyUnlessFailed(Failed("GetG2Delta"), deltas, _Results.delta);
}

void QelCurveGContinuityCx2::AppendStarts(const Intervals& intervals, QelRawCollint& curves) {
  for (const int start : intervals.starts) {
    if (start > 0) curves.Append(start);
  }
}

void QelCurveGContinuityCx2::AppendMaxima(const Intervals& intervals, QelRawColldouble& errors) {
  for (const double maximum : intervals.maxima) {
    // The first interval's maximum stays negative until a joint raises it and is left out until
    // then. Later intervals begin at 0 and are listed even if nothing raises them.
    if (maximum >= 0) errors.Append(maximum);
  }
}

void QelCurveGContinuityCx2::GetStartG0Interval(QelRawCollint& curves) const {
  curves.RemoveAll();
  if (!Failed("GetStartG0Interval")) AppendStarts(_G0Intervals, curves);
}

void QelCurveGContinuityCx2::GetStartG1Interval(QelRawCollint& curves) const {
  curves.RemoveAll();
  if (!Failed("GetStartG1Interval")) AppendStarts(_G1Intervals, curves);
}

void QelCurveGContinuityCx2::GetStartG2Interval(QelRawCollint& curves) const {
  curves.RemoveAll();
  if (!Failed("GetStartG2Interval")) AppendStarts(_G2Intervals, curves);
}

void QelCurveGContinuityCx2::GetMaxG0ErreurInterval(QelRawColldouble& errors) const {
  errors.RemoveAll();
  if (!Failed("GetMaxG0ErreurInterval")) AppendMaxima(_G0Intervals, errors);
}

void QelCurveGContinuityCx2::GetMaxG1ErreurInterval(QelRawColldouble& errors) const {
  errors.RemoveAll();
  if (!Failed("GetMaxG1ErreurInterval")) AppendMaxima(_G1Intervals, errors);
}

void QelCurveGContinuityCx2::GetMaxG2ErreurInterval(QelRawColldouble& ratios) const {
  ratios.RemoveAll();
  if (!Failed("GetMaxG2ErreurInterval")) AppendMaxima(_G2Intervals, ratios);
}

// ---- Gaps ----

double QelCurveGContinuityCx2::GetGapDeviations(QelRawColldouble& deviations) {
  deviations.RemoveAll();
  double largest = 0;
  // This needs the curve ends but no earlier Run, and does not look at its status. If an end
  // cannot be evaluated, the list stays empty and the result is 0.
  if (!EvaluateEnds()) return largest;
  auto deviation = [&](const End& a, const End& b) {
    if (a.point.SquareDistanceTo(b.point) <= _SquaredConfusion) return 0.0;
    const QelMathPoint middle =
        QelMathPoint((QelMathVector(a.point) + QelMathVector(b.point)) * 0.5);
    if (_Level < QelVyrVersionLevel_CleanCurve_LocalOpti2) {
      const QelMathVector t1 = a.tangent * (1 / a.tangent.Norm());
      const QelMathVector t2 = b.tangent * (1 / b.tangent.Norm());
      QelMathVector normal = (t1 - t2) * 0.5;
      // Equal tangents have no difference to give a direction, so the first tangent is used
      // instead.
      if (normal.SquareNorm() <= _SquaredNullLength) normal = t1;
      normal = normal * (1 / normal.Norm());
      return std::max(std::abs((a.point - middle).Dot(normal)),
                      std::abs((b.point - middle).Dot(normal)));
    }
    auto toLine = [&](const QelMathPoint& origin, const QelMathVector& direction) {
      const QelMathVector offset = middle - origin;
      const double square = direction.SquareNorm();
      if (!(square > 0)) return offset.Norm();
      // Removing the part of the offset along the tangent leaves the distance to the tangent line.
      // With origin (0, 0), direction (2, 0) and middle (3, 1), the factor is 6 / 4 = 1.5 and the
      // remainder (0, 1), so the distance is 1. A null direction gives the full offset.
      return (offset - direction * (offset.Dot(direction) / square)).Norm();
    };
    return std::max(toLine(a.point, a.tangent), toLine(b.point, b.tangent));
  };
  const int n = CurveCount();
  for (int i = 0; i + 1 < n; ++i) {
    deviations.Append(deviation(_Exits[i], _Entries[i + 1]));
    // The list counts from 1, so index Size() is the value just appended.
    largest = std::max(largest, deviations[deviations.Size()]);
  }
  if (_Closed && n > 0) {
    deviations.Append(deviation(_Entries[0], _Exits[n - 1]));
    largest = std::max(largest, deviations[deviations.Size()]);
  }
  return largest;
}

// ---- Masks ----

int QelCurveGContinuityCx2::GetNumberOfMaskedVertices(int& count) const {
  count = static_cast<int>(_Masked.g0.size());
  // Nonzero means that the three lists differ in length; Record appends to them together to keep
  // them equal.
  return _Masked.g1.size() != _Masked.g0.size() || _Masked.delta.size() != _Masked.g0.size();
}

int QelCurveGContinuityCx2::GetSmallEdgesPositions(QelRawCollint& curves) const {
  curves.RemoveAll();
  if (Failed("GetSmallEdgesPositions")) return 2;
  for (const int curve : _MaskedEdges) {
    const int i = curve - 1;
    if (i < 0 || i >= static_cast<int>(_EdgeLengths.size())) continue;
    // Curves masked by hand share the list, so the length decides which are small. An uncomputed
    // length of -1 does not qualify, and numbers without a length were skipped above.
    if (_EdgeLengths[i] >= 0 && _EdgeLengths[i] <= _SmallEdgeLength) curves.Append(curve);
  }
  return 0;
}

int QelCurveGContinuityCx2::GetAllMaskedEdges(QelRawCollint& curves) const {
  curves.RemoveAll();
  if (Failed("GetAllMaskedEdges")) return 2;
  CopyInto(curves, _MaskedEdges);
  return 0;
}

int QelCurveGContinuityCx2::GetAllEdgesLength(QelRawColldouble& lengths) {
  lengths.RemoveAll();
  if (Failed("GetAllEdgesLength")) return 2;
  if (_EdgeLengths.empty()) {
    if (!EvaluateEnds()) return 2;
    // With a limit of -1 the chords exceed it, so ComputeEdgeLengths just marks the lengths as
    // uncomputed and the loop below integrates them. The limit and the masks are restored so that
    // this query leaves the masking unchanged.
    const double kept = std::exchange(_SmallEdgeLength, -1.0);
    const std::vector<int> masked = _MaskedEdges;
    const int code = ComputeEdgeLengths();
    _SmallEdgeLength = kept;
    _MaskedEdges = masked;
    if (code) return 2;
  }
  for (int i = 0; i < CurveCount(); ++i) {
    if (!_Curves[i] || !_Limits[i]) {
      QelVyrnull();
      return 1;
    }
    // Lengths that Run skipped by the chord test are computed now and kept for later calls.
    if (_EdgeLengths[i] < 0) {
      const QelMassProperties1D mass(_Configuration.GetSoftwareConfiguration(), _Curves[i]);
      _EdgeLengths[i] = mass.GetLengthFromParams(_Limits[i]->GetLow(), _Limits[i]->GetHigh());
    }
    lengths.Append(_EdgeLengths[i]);
  }
  return 0;
}

int QelCurveGContinuityCx2::GetContinuityWithMask(int vertex) const {
  // Run fills the masked set just when masking is on. Otherwise it is empty, and any vertex number
  // is out of range and gives -1.
  return Failed("GetContinuityWithMask") ? -2 : OrderOf(_Masked, vertex);
}

int QelCurveGContinuityCx2::GetGlobalContinuityWithMask() const {
  if (Failed("GetGlobalContinuityWithMask")) return -2;
  // An empty masked set has no joints and is graded 2.
  return GlobalOrderOf(_Masked, !_Masked.g0.empty());
}

double QelCurveGContinuityCx2::GetGlobalG0ErrorWithMask() const {
  return Failed("GetGlobalG0ErrorWithMask") ? QeldoubleMax : _Masked.globalG0;
}

double QelCurveGContinuityCx2::GetGlobalG1ErrorWithMask() const {
  return Failed("GetGlobalG1ErrorWithMask") ? QeldoubleMax : _Masked.globalG1;
}

double QelCurveGContinuityCx2::GetGlobalG2ErrorWithMask() const {
  return Failed("GetGlobalG2ErrorWithMask") ? QeldoubleMax : _Masked.globalG2;
}

void QelCurveGContinuityCx2::GetGorderWithMask(QelRawCollint& orders) const {
  CopyUnlessFailed(Failed("GetGorderWithMask"), orders, _Masked.orders);
}

void QelCurveGContinuityCx2::GetG0ErrorWithMask(QelRawColldouble& errors) const {
  CopyUnlessFailed(Failed("GetG0ErrorWithMask"), errors, _Masked.g0);
}

void QelCurveGContinuityCx2::GetG1ErrorWithMask(QelRawColldouble& errors) const {
  CopyUnlessFailed(Failed("GetG1ErrorWithMask"), errors, _Masked.g1);
}

void QelCurveGContinuityCx2::GetG2ErrorWithMask(QelRawColldouble& ratios) const {
  CopyUnlessFailed(Failed("GetG2ErrorWithMask"), ratios, G2Ratios(_Masked.delta));
}

void QelCurveGContinuityCx2::GetG2DeltaWithMask(QelRawColldouble& deltas) const {
  CopyUnlessFailed(Failed("GetG2DeltaWithMask"), deltas, _Masked.delta);
}

// ---- Creators and helpers ----

QelCurveGContinuity* QelCreateCurveGContinuity(QelGeoFactory* factory,
                                               const QelFrFCompositeCurve* chain,
                                               QelSoftwareConfiguration* configuration) {
  // The object is created with new and no reference is kept here, so releasing it is up to the
  // caller.
  return new QelCurveGContinuityCx2(factory, chain, configuration);
}

QelCurveGContinuity* QelCreateCurveGContinuity(QelGeoFactory* factory,
                                               const QelListPtrQelCurve& curves,
                                               const QelRawCollint& orientations,
                                               const QelListPtrQelCrvLimits& limits,
                                               QelSoftwareConfiguration* configuration) {
  return new QelCurveGContinuityCx2(factory, curves, orientations, limits, configuration);
}

int ComputeVectorsGapRatio(const QelMathVector& a, const QelMathVector& b, double threshold,
                           const double* squareNormA, const double* squareNormB, double& ratio,
                           double& gap) {
  // Squares already known, such as those of exact curvatures, are used as given; a null pointer
  // has them computed from the vector. The threshold is compared with squared values and must be a
  // squared quantity as well.
  const double squareA = squareNormA ? *squareNormA : a.SquareNorm();
  const double squareB = squareNormB ? *squareNormB : b.SquareNorm();
  const double difference = utilities::CompensatedSquareNorm(a - b);
  if (threshold >= difference) {
    ratio = 1;
    gap = 0;
  } else if (threshold < squareA && threshold < squareB) {
    // This is |a - b| divided by the longer length. For parallel vectors of lengths 2 and 1 it is
    // sqrt(1 / 4) = 0.5, so the ratio is about 0.67. Opposite vectors of equal length reach a gap
    // of 2.
    gap = std::sqrt(difference / std::max(squareA, squareB));
    ratio = 1 / (1 + gap);
  } else {
    // At least one vector is negligible but the difference is not. The fixed gap of 1 is what the
    // formula above gives against a zero vector.
    gap = 1;
    ratio = 0.5;
  }
  return 0;
}

int GetGContinuityThresholds(const QelGeoFactory* factory, int level, double* g0, double* g1,
                             double* g2) {
  // Without a factory the outputs are left untouched. Each output is optional and skipped when
  // null.
  if (!factory) return 1;
  if (g0) *g0 = factory->GetResolution(0);
  if (g1) *g1 = factory->GetResolution(1);
  if (g2) {
    // The resolution is mapped linearly to a ratio in which a finer resolution is stricter: 0.001
    // gives 0.98 and 1 gives 0. From the level tested below, it is multiplied by the scale first.
    double curvature = factory->GetResolution(2);
    if (level >= QelVyrVersionLevel_Sweep_XScaleStep15) {
      curvature *= factory->GetTolerance()->GetScale();
    }
    *g2 = (curvature - 1) * 0.98 / (-0.999);
  }
  return 0;
}

}  // namespace galvorn
