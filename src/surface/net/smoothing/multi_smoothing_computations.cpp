// The computations of the multi-set smoothing: parameters, interpolating curves, the two-point
// Bezier, the solution and its length guard, and the imposed knots.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/scan/one_bezier_engine.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "surface/net/smoothing/multi_smoothing_cx2.h"

namespace galvorn {

namespace {

/// The knot vector, or its error raised.
QelKnotVector KnotVector(const QelTolerance* tolerance, int degree, int count, const double* knots,
                         const int* multiplicities) {
  // The constructor reports a bad vector through `error`; raising it here means no caller goes on
  // to build a curve on it.
  std::unique_ptr<QelError> error;
  QelKnotVector vector(tolerance, error, degree, 0, count, knots, multiplicities);
  if (error) error->Throw();
  return vector;
}

/// The interpolating cubic through the points on the knots, one per point, with ends of
/// multiplicity 4; `length` receives its length. Nothing is left in the factory.
std::unique_ptr<QelFrFNurbsMultiForm> Interpolate(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelTolerance* tolerance,
    const QelMathSetOfPointsND& samples, const std::vector<double>& knots, double* length) {
  const int m = static_cast<int>(knots.size());
  std::vector<int> multiplicities(m, 1);
  // A cubic with these ends has m + 2 poles: for 5 knots the multiplicities 4, 1, 1, 1, 4 add up
  // to 11, less degree + 1 gives 7. The interior knots of multiplicity 1 keep the curve C2.
  // `knots` must not be empty, as front() and back() are written unconditionally.
  multiplicities.front() = multiplicities.back() = 4;
  const QelKnotVector vector = KnotVector(tolerance, 3, m, knots.data(), multiplicities.data());
  const int ix = 0;
  const int iy = 1;
  const int iz = 2;
  QelInterpolPtToNurbsCrv* interpolation =
      QelCreateInterpolPtToNurbsCrv(factory, configuration, &samples, ix, iy, iz, QelSkillAdvanced);
  // The curve is asked for once, after the run: the factory may refuse to make it (poles beyond
  // what it carries), and asked again while that error unwound it raised a second time and ended
  // the program.
  QelNurbsCurve* curve = nullptr;
  // Declared before the run so that an error from Run or from either getter still removes what was
  // made. `curve` is captured by reference: its value on leaving counts, null until the factory
  // has delivered.
  QelScopeExit release([&] {
    if (curve) factory->Remove(curve);
    Remove(interpolation);
  });
  interpolation->SetKnotVector(vector);
  interpolation->Run();
  std::unique_ptr<QelFrFNurbsMultiForm> form(interpolation->GetNurbsMultiForm());
  curve = interpolation->GetNurbsCurve();
  if (length) *length = QelMassProperties1D(configuration, curve).GetLength();
  return form;
}

}  // namespace

// Accumulates one step per pair of neighbouring points, taken over all sets together, so that
// every set shares one parameter list starting at 0. With two sets whose differences are (3, 4, 0)
// and (0, 0, 12), chord gives sqrt(9 + 16 + 144) = 13, the sum of absolute differences 19, the
// largest difference 12 and uniform 1. A type outside 0 to 4 leaves the stored parameters as they
// are.
void QelFrFMultiSmoothingCx2::ComputeParameters() {
  if (_ParamType < 0 || _ParamType > 4) return;
  std::vector<double> t(_Count > 0 ? _Count : 0, 0.0);
  for (int k = 1; k < _Count; ++k) {
    double step = 0.0;
    for (int s = 0; s < _N; ++s) {
      if (!_Sets[s]) continue;
      // _First counts points from 1 and GetPoint from 0. With _First = 3 and k = 1 the pair is at
      // indices 2 and 3, the third and fourth points of the set.
      const double* before = _Sets[s]->GetPoint(_First + k - 2);
      const double* after = _Sets[s]->GetPoint(_First + k - 1);
      for (int c = 0; c < _Sets[s]->GetDimension(); ++c) {
        const double d = std::fabs(after[c] - before[c]);
        if (_ParamType == QelFrFParamChord || _ParamType == QelFrFParamPower) {
          step += d * d;
        } else if (_ParamType == QelFrFParamSumOfAbsoluteDifferences) {
          step += d;
        } else if (_ParamType == QelFrFParamLargestDifference) {
          step = std::max(step, d);
        }
      }
    }
    if (_ParamType == QelFrFParamUniform) step = 1.0;
    if (_ParamType == QelFrFParamChord) step = std::sqrt(step);
    // The exponent acts on the sum of squares, not on the distance: 0.5 gives the chord again, and
    // 0.25 its square root.
    if (_ParamType == QelFrFParamPower) step = std::pow(step, _Exponent);
    t[k] = t[k - 1] + step;
  }
  StoreParameters(t);
}

// Makes the interpolating curve of one set and its length, which the length guard later takes as
// reference. An existing curve is kept until the parameters were replaced or the interpolations
// marked stale, since its knots are the parameters themselves.
void QelFrFMultiSmoothingCx2::ComputeInterpolation(int s) {
  if (!_Sets[s]) return;
  if (_Interpolations[s] && !_ParametersReplaced && !_InterpolationsStale) return;
  constexpr int kMostSamples = 25;
  const int m = std::min(_Count, kMostSamples);
  const QelMathSetOfPointsND& points = *_Sets[s];
  QelMathSetOfPointsND samples(points.GetDimension(), m);
  std::vector<double> knots(m);
  if (_Count > kMostSamples) {
    // Spreads 25 samples evenly over the range. For 80 points q = 79 / 24, about 3.29, and the
    // indices run 0, 3, 6, 9 and so on. As _Count is above 25 here, q exceeds 1, so no index comes
    // twice and the knots follow the order of the parameters.
    const double q = (_Count - 1) / static_cast<double>(kMostSamples - 1);
    for (int i = 0; i < kMostSamples; ++i) {
      const int j = static_cast<int>(std::floor(i * q));
      knots[i] = _Parameters[j];
      samples.AddPoint(points.GetPoint(_First - 1 + j));
    }
    // Rounding can leave 24 * q just under _Count - 1, and floor then gives the parameter before
    // the last. The end knot is put on the last one so that the curve spans the whole parameter
    // range.
    if (knots.back() != _Parameters[_Count - 1]) knots.back() = _Parameters[_Count - 1];
  } else {
    for (int k = 0; k < _Count; ++k) {
      knots[k] = _Parameters[k];
      samples.AddPoint(points.GetPoint(_First - 1 + k));
    }
  }
  if (m < 2) return;
  double length = 0.0;
  // Built aside and stored only afterwards: if the interpolation raises, the set keeps its earlier
  // curve together with the length that belongs to it.
  std::unique_ptr<QelFrFNurbsMultiForm> form =
      Interpolate(_Factory, _Configuration, FormTolerance(), samples, knots, &length);
  _Interpolations[s] = std::move(form);
  _InterpolationLengths[s] = length;
}

// Builds one arc from ns conditions at the start and ne at the end: position, then tangent, then
// second derivative. Each condition fixes one pole, counted inwards from its end, hence the degree
// ns + ne - 1. With ns = 3 and ne = 2 the degree is 4: poles 0, 1, 2 come from the start and 4, 3
// from the end. The caller owns the returned form.
QelFrFNurbsMultiForm* QelFrFMultiSmoothingCx2::ComputePolynomialBezier(
    double t0, double t1, int ns, int ne, const QelMathPoint& p0, const QelMathVector& t0v,
    const QelMathVector& a0, const QelMathPoint& p1, const QelMathVector& t1v,
    const QelMathVector& a1) const {
  const int d = ns + ne - 1;
  const double delta = t1 - t0;
  const double knots[2] = {t0, t1};
  const int multiplicities[2] = {d + 1, d + 1};
  const QelKnotVector vector = KnotVector(FormTolerance(), d, 2, knots, multiplicities);
  std::vector<QelMathPoint> poles(d + 1);
  poles[0] = p0;
  // The first derivative of a Bezier arc at its start is d / delta times the first leg, so the leg
  // is the tangent times delta / d: 0.4 of it for d = 5 and delta = 2. An exact tangent is itself
  // the leg and is not scaled.
  if (ns > 1) poles[1] = _StartTangentExact ? p0 + t0v : p0 + t0v * (delta / d);
  if (ns > 2) {
    // Solves the second derivative at the start, d(d - 1) / delta² * (P2 - 2 P1 + P0), for P2. It
    // needs pole 1 already in place. For d = 5 and delta = 2 the factor on a0 is 4 / 20 = 0.2.
    poles[2] = poles[1] + (poles[1] - poles[0]) + a0 * (delta * delta / (d * (d - 1)));
  }
  poles[d] = p1;
  // The end tangent points along the rising parameter, so the inner pole lies behind the end
  // point, hence the minus sign. The second derivative below keeps its plus sign, as it does not
  // change with direction.
  if (ne > 1) poles[d - 1] = _EndTangentExact ? p1 - t1v : p1 - t1v * (delta / d);
  if (ne > 2) {
    poles[d - 2] = poles[d - 1] + (poles[d - 1] - poles[d]) + a1 * (delta * delta / (d * (d - 1)));
  }
  auto* form = new QelFrFNurbsMultiForm(_Configuration, poles.data(), 0, vector, 3, 1);
  form->SetTolerance(FormTolerance());
  return form;
}

// Curvature |d1 x d2| / |d1|³ and the unit normal towards the centre of curvature. For d1 = (2, 0,
// 0) and d2 = (0, 4, 0) the cross product has length 8 and the speed is 2, so the curvature is 1
// and the normal (0, 1, 0). Both results are cleared first, and stay zero where the curve is
// locally straight or stands still.
void QelFrFMultiSmoothingCx2::ComputeCurvature(const QelMathVector& d1, const QelMathVector& d2,
                                               double& curvature, QelMathVector& normal) const {
  curvature = 0.0;
  normal = QelMathVector();
  double epsilon = 1e-9;
  // From this level on, the threshold for a vanishing cross product follows the scale of the
  // tolerance; below it, the fixed value is kept so that older levels give the same results.
  if (GetVyrLevel(_Configuration) >= QelVyrVersionLevel_FrFSmoothing_XScale) {
    epsilon /= Tolerance()->GetScale();
  }
  const QelMathVector c = d1.Cross(d2);
  const double speed = d1.Norm();
  if (c.Norm() <= epsilon || speed <= 1e-9) return;
  const QelMathVector u = d1 / speed;
  const QelMathVector b = c / c.Norm();
  normal = b.Cross(u).Normalized();
  // Slower than 0.001 the divisor falls below 1e-9, so the curvature is left at 0 while the
  // normal, which needs only directions, is still returned.
  if (speed >= 0.001) curvature = c.Norm() / (speed * speed * speed);
}

// Turns what the engine holds for set s into a new form, or null where the engine has no poles for
// it. It reads the engine's latest run, so after a second run it gives the second fit.
std::unique_ptr<QelFrFNurbsMultiForm> QelFrFMultiSmoothingCx2::EngineSolution(int s) const {
  int dimension = 0;
  int degree = 0;
  int poleCount = 0;
  double* poles = nullptr;
  int knotCount = 0;
  double* knots = nullptr;
  int* multiplicities = nullptr;
  // The engine numbers the sets from 1, the members here from 0.
  _Engine->GetSolution(s + 1, dimension, degree, poleCount, poles, knotCount, knots,
                       multiplicities);
  // The three arrays are taken over before the first return and before KnotVector, which may
  // raise, so that they are freed on every way out.
  const std::unique_ptr<double[]> ownedPoles(poles);
  const std::unique_ptr<double[]> ownedKnots(knots);
  const std::unique_ptr<int[]> ownedMultiplicities(multiplicities);
  if (poleCount <= 0 || !poles) return nullptr;
  std::vector<QelMathPoint> points(poleCount);
  for (int p = 0; p < poleCount; ++p) {
    const double* at = poles + p * dimension;
    // The poles are packed one after the other, `dimension` numbers each: in a plane, pole 2
    // starts at number 4. Missing coordinates are filled with 0, as the form is made in three
    // dimensions.
    points[p] = QelMathPoint(at[0], dimension > 1 ? at[1] : 0.0, dimension > 2 ? at[2] : 0.0);
  }
  const QelKnotVector vector =
      KnotVector(FormTolerance(), degree, knotCount, knots, multiplicities);
  auto form =
      std::make_unique<QelFrFNurbsMultiForm>(_Configuration, points.data(), 0, vector, 3, 1);
  form->SetTolerance(FormTolerance());
  // With a fixed degree the result must have exactly that degree: an answer of degree 3 for
  // _Degree 5 is raised by 2. Raising the degree does not change the shape.
  if (_DegreeFixed && degree < _Degree) form->IncreaseDegree(_Degree - degree);
  return form;
}

// Takes over the engine's fit for all sets. A set without solution holds null, which the guard and
// the measurements skip. The deviations and the parameters are read in the same pass, as they
// describe this one run.
void QelFrFMultiSmoothingCx2::ComputeSolution() {
  for (int s = 0; s < _N; ++s) {
    std::unique_ptr<QelFrFNurbsMultiForm> solution = EngineSolution(s);
    _Results[s] = std::move(solution);
  }
  _MaxDeviation = _Engine->GetMaxDeviation();
  _MeanDeviation = _Engine->GetAverageDeviation();
  _IndexMaxDeviation = _Engine->GetIndexMaxDeviation();
  KeepEngineParameters();
}

void QelFrFMultiSmoothingCx2::KeepEngineParameters() {
  // Cleared first, so that each early return leaves an empty list. CopyAnsweredParameters sees
  // from the wrong size that there is nothing to answer.
  _AnsweredParameters.clear();
  _AnsweredByEngine = false;
  if (!_Engine || _Count < 1) return;
  std::unique_ptr<double[]> owned(new double[_Count]);
  // A separate pointer goes to the engine because the engine may set it to null, and the owner
  // must then be told apart from a buffer that was filled.
  double* parameters = owned.get();
  _Engine->GetParameters(parameters);
  if (!parameters) {
    owned.release();  // freed by the engine, which has none
    return;
  }
  _AnsweredParameters.assign(parameters, parameters + _Count);
  _AnsweredByEngine = true;
}

/// Those of the engine's one arc are on [0, 1], and go onto the results' range by the map of
/// [0, 1]: a fit with slide iterations moves the end points' parameters too, so that the map of
/// their own ends would shift every other. Those of arcs on knots, and the points' own, are on the
/// results' range already.
bool QelFrFMultiSmoothingCx2::CopyAnsweredParameters(double* parameters) const {
  if (std::ssize(_AnsweredParameters) != _Count) return false;
  std::copy(_AnsweredParameters.begin(), _AnsweredParameters.end(), parameters);
  const auto result = std::find_if(_Results.begin(), _Results.end(),
                                   [](const auto& form) { return form != nullptr; });
  // Parameters that came from the points are left alone here, and so is the case without results,
  // where there is no range to map onto.
  if (!_AnsweredByEngine || result == _Results.end()) return true;
  const QelKnotVector& knots = *(*result)->GetKnotVector();
  // Two distinct knots mean a single arc. On a range from 2 to 10 the engine's 0.25 becomes 2 +
  // 0.25 * 8 = 4.
  if (knots.GetNumberOfKnots() != 2) return true;
  const double low = knots.GetFirstKnot(), high = knots.GetLastKnot();
  for (int k = 0; k < _Count; ++k) parameters[k] = low + parameters[k] * (high - low);
  return true;
}

// Measuring needs a curve in the factory; it is made for this call alone and removed before
// returning.
double QelFrFMultiSmoothingCx2::LengthOf(const QelFrFNurbsMultiForm& form) const {
  QelNurbsCurve* curve = form.ConvertToNurbsCurve(_Factory);
  const double length = QelMassProperties1D(_Configuration, curve).GetLength();
  _Factory->Remove(curve);
  return length;
}

// Guards against fits that wander. If one set's curve is longer than 1.5 times its interpolating
// curve, the engine runs once more without slide iterations, and the rule for the level decides
// what replaces the first fit. With an interpolation of length 10, a fit of 15 passes and one of
// 16 triggers. The interpolation lengths must be there before the call.
void QelFrFMultiSmoothingCx2::ComputeSolutionBis() {
  if (!_Factory) return;
  bool triggered = false;
  for (int s = 0; s < _N && !triggered; ++s) {
    if (!_Results[s]) continue;
    triggered = std::fabs(LengthOf(*_Results[s])) > std::fabs(1.5 * _InterpolationLengths[s]);
  }
  if (!triggered) return;
  // The results own their forms, so the first fit survives this run in _Results while
  // EngineSolution gives the second one from here on.
  _Engine->SetSlideIterations(0);
  _Engine->SetCuttingUntilReachTolerance(_CuttingUntilTolerance);
  _Engine->Run();
  const double epsilon = GetVyrLevel(_Configuration) >= QelVyrVersionLevel_FrFSmoothing_XScale
                             ? Tolerance()->GetResolution()
                             : 0.001;
  // Three rules by level: one source for all sets, taken only if it measures no worse; one source
  // for all sets without measuring; and, below both, each set choosing for itself in the loop
  // further down.
  if (GetVyrLevel(_Configuration) >= QelVyrVersionLevel_NetSmoothing_MeasuredForAllSets) {
    ReplaceAllSetsIfNearer(epsilon);
    return;
  }
  if (GetVyrLevel(_Configuration) >= QelVyrVersionLevel_NetSmoothing_OneSourceForAllSets) {
    // Where nothing is replaced, the deviations of the first fit stay, as its curves do.
    if (!ReplaceAllSets(epsilon)) return;
    _MaxDeviation = _Engine->GetMaxDeviation();
    _MeanDeviation = _Engine->GetAverageDeviation();
    _IndexMaxDeviation = _Engine->GetIndexMaxDeviation();
    return;
  }
  bool replaced = false;
  for (int s = 0; s < _N; ++s) {
    std::unique_ptr<QelFrFNurbsMultiForm> solution = EngineSolution(s);
    if (!solution || !_Results[s]) continue;
    const double fresh = LengthOf(*solution);
    const double current = LengthOf(*_Results[s]);
    const double reference = _InterpolationLengths[s];
    const bool interpolationAvailable = _Interpolations[s] != nullptr;
    // With a reference of 10: current 30 and second fit 12 take the second fit (30 > 18, 12 <=
    // 15); current 30 and second fit 18 take the interpolation (30 > 27, 18 > 15); current 25 and
    // second fit 20 also take the interpolation, through the branch below (25 > 20); current 18
    // and second fit 16 keep the first fit. Nearly equal lengths prefer the second fit.
    if (std::fabs(current) > std::fabs(1.5 * fresh) || std::fabs(current - fresh) < epsilon) {
      if (std::fabs(fresh) > std::fabs(1.5 * reference) && interpolationAvailable) {
        // Copied, not moved: the interpolation stays available as reference and for later calls.
        _Results[s] = std::make_unique<QelFrFNurbsMultiForm>(*_Interpolations[s]);
      } else {
        _Results[s] = std::move(solution);
      }
      replaced = true;
    } else if (std::fabs(current) > std::fabs(2.0 * reference) && interpolationAvailable) {
      _Results[s] = std::make_unique<QelFrFNurbsMultiForm>(*_Interpolations[s]);
      replaced = true;
    }
  }
  if (!replaced) return;
  _MaxDeviation = _Engine->GetMaxDeviation();
  _MeanDeviation = _Engine->GetAverageDeviation();
  _IndexMaxDeviation = _Engine->GetIndexMaxDeviation();
}

/// The sources the guard's rule of each set asks for, in the order it takes them for all sets at
/// once: the interpolating curves where one set takes its own and every set has one, then the
/// second fit where one set takes its interpolation or the second fit and every set has one.
/// `fresh` receives the second fit of each set.
std::vector<QelFrFMultiSmoothingCx2::SetsSource> QelFrFMultiSmoothingCx2::SourcesAsked(
    double epsilon, std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fresh) const {
  fresh.clear();
  fresh.resize(_N);
  bool anyFresh = false, anyInterpolation = false, allFresh = true, allInterpolations = true;
  for (int s = 0; s < _N; ++s) {
    fresh[s] = EngineSolution(s);
    // Counted before the `continue`, so that a set that cannot be judged still has its say on
    // whether every set has an interpolation.
    allInterpolations = allInterpolations && _Interpolations[s] != nullptr;
    // Without both fits there are no lengths to compare. The set asks for nothing, and it also
    // rules out the second fit, which has to exist for all sets.
    if (!fresh[s] || !_Results[s]) {
      allFresh = false;
      continue;
    }
    const double freshLength = LengthOf(*fresh[s]);
    const double current = LengthOf(*_Results[s]);
    const double reference = _InterpolationLengths[s];
    const bool interpolationAvailable = _Interpolations[s] != nullptr;
    // The same thresholds as in the set-by-set loop of ComputeSolutionBis; a change to one belongs
    // in the other.
    if (std::fabs(current) > std::fabs(1.5 * freshLength) ||
        std::fabs(current - freshLength) < epsilon) {
      if (std::fabs(freshLength) > std::fabs(1.5 * reference) && interpolationAvailable) {
        anyInterpolation = true;
      } else {
        anyFresh = true;
      }
    } else if (std::fabs(current) > std::fabs(2.0 * reference) && interpolationAvailable) {
      anyInterpolation = true;
    }
  }
  std::vector<SetsSource> sources;
  // If one set of three asks for its interpolation and all have one, the list is the
  // interpolations, then the second fit as fallback. If one set has no interpolation, only the
  // second fit remains. An empty list means that the results stay.
  if (anyInterpolation && allInterpolations) sources.push_back(SetsSource::kInterpolations);
  if ((anyInterpolation || anyFresh) && allFresh) sources.push_back(SetsSource::kSecondFit);
  return sources;
}

/// The choice of the second fit made for all sets at once, so that they keep one knot vector: the
/// rule of each set as before, and where one set takes its interpolating curve, every set does
/// (each has one), else where one takes the second fit, every set does. Set by set, one set on
/// its interpolation's knots or on the second fit's beside the others on the first fit's broke
/// the results' common knot vector. False when nothing is replaced.
bool QelFrFMultiSmoothingCx2::ReplaceAllSets(double epsilon) {
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> fresh;
  const std::vector<SetsSource> sources = SourcesAsked(epsilon, fresh);
  if (sources.empty()) return false;
  // Only the first source is used, without measuring; the fallback matters to
  // ReplaceAllSetsIfNearer alone.
  TakeSource(sources.front(), fresh);
  return true;
}

void QelFrFMultiSmoothingCx2::TakeSource(
    SetsSource source, std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fresh) {
  // Every set must have a form of the source, which SourcesAsked has checked before listing it.
  // The interpolations are copied because they are kept, while the second fits are moved, which
  // leaves `fresh` empty of them.
  for (int s = 0; s < _N; ++s) {
    if (source == SetsSource::kInterpolations) {
      _Results[s] = std::make_unique<QelFrFNurbsMultiForm>(*_Interpolations[s]);
    } else {
      _Results[s] = std::move(fresh[s]);
    }
  }
  // The interpolating curves run at the parameters of the points, the second fit at its own.
  if (source == SetsSource::kInterpolations) {
    // The flag goes with the list: these values are already on the curves' range, and
    // CopyAnsweredParameters must not map them from [0, 1].
    _AnsweredParameters = _Parameters;
    _AnsweredByEngine = false;
  } else {
    KeepEngineParameters();
  }
}

/// The same choice for all sets, each source taken only where it leaves the points no farther
/// from their curves: every set that the results hold within the tolerance stays within it, and
/// the farthest point of all comes within the tolerance or no farther than it was. Otherwise the
/// next source, or the results stay. All or none, the interpolations of at most 25 of the points
/// replaced a first fit that lay 0.17 from its 80 points, tolerance 10, by one 85 from them.
void QelFrFMultiSmoothingCx2::ReplaceAllSetsIfNearer(double epsilon) {
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> fresh;
  const std::vector<SetsSource> sources = SourcesAsked(epsilon, fresh);
  if (sources.empty()) return;
  // Lends plain pointers to the forms of one source so that all sources are measured alike. They
  // end with TakeSource, which moves or replaces the forms, hence the return right after it.
  const auto formsOf = [&](SetsSource source) {
    std::vector<const QelFrFNurbsMultiForm*> forms(_N, nullptr);
    for (int s = 0; s < _N; ++s) {
      forms[s] = source == SetsSource::kInterpolations ? _Interpolations[s].get()
                 : source == SetsSource::kSecondFit    ? fresh[s].get()
                                                       : _Results[s].get();
    }
    return forms;
  };
  const MeasuredDeviations current = MeasureNearest(formsOf(SetsSource::kCurrent));
  for (const SetsSource source : sources) {
    if (GuardTakesCandidate(current, MeasureNearest(formsOf(source)), _Tolerance)) {
      TakeSource(source, fresh);
      return;
    }
  }
}

// Decides whether a candidate may replace the current curves. With tolerance 10 and current
// deviations 0.17 and 40, a candidate with 9 and 30 is taken: the first set stays within and the
// largest falls. One with 12 and 5 is refused although its largest is smaller, because the first
// set would leave the tolerance. Both arguments must list the same sets in the same order.
bool GuardTakesCandidate(const SmoothedSetsDeviations& current,
                         const SmoothedSetsDeviations& candidate, double tolerance) {
  for (std::size_t s = 0; s < current.bySet.size(); ++s) {
    // The negated comparison also refuses a deviation that is not a number.
    if (current.bySet[s] <= tolerance && !(candidate.bySet[s] <= tolerance)) return false;
  }
  return candidate.largest <= tolerance || candidate.largest <= current.largest;
}

// Measures each point of the range to the nearest place on its own set's curve, whatever its
// parameter. A set without form or points keeps 0 and does not enter the mean.
QelFrFMultiSmoothingCx2::MeasuredDeviations QelFrFMultiSmoothingCx2::MeasureNearest(
    const std::vector<const QelFrFNurbsMultiForm*>& forms) const {
  MeasuredDeviations measured;
  measured.bySet.assign(_N, 0.0);
  double sum = 0.0;
  int count = 0;
  for (int s = 0; s < _N; ++s) {
    if (!forms[s] || !_Sets[s]) continue;
    // One distance object serves all points of a set; the point given here is a placeholder that
    // SetPoint replaces before each run.
    const std::unique_ptr<QelDistanceMinPtMultiForm> distance(
        QelCreateDistanceMin(_Factory, _Configuration, QelMathPoint(), forms[s], QelSkillAdvanced));
    for (int k = 0; k < _Count; ++k) {
      distance->SetPoint(_Sets[s]->GetPoint3D(_First - 1 + k));
      distance->Run();
      const double d = distance->GetDistance();
      sum += d;
      ++count;
      measured.bySet[s] = std::max(measured.bySet[s], d);
      // Strictly greater, so that among equal distances the first point keeps the index. The index
      // counts from 1 like _First: with _First = 5 and k = 3 it is 8, while the point was read at
      // 7.
      if (d > measured.largest) {
        measured.largest = d;
        measured.index = _First + k;
      }
    }
  }
  measured.mean = count > 0 ? sum / count : 0.0;
  return measured;
}

// Measures each point to the place on the curve at that point's own parameter, which is never
// nearer than the nearest place on the curve. Without a parameter for every point it falls back to
// MeasureNearest.
QelFrFMultiSmoothingCx2::MeasuredDeviations QelFrFMultiSmoothingCx2::MeasureAtParameters(
    const std::vector<const QelFrFNurbsMultiForm*>& forms) const {
  std::vector<double> parameters(_Count);
  if (!CopyAnsweredParameters(parameters.data())) return MeasureNearest(forms);
  MeasuredDeviations measured;
  measured.bySet.assign(_N, 0.0);
  double sum = 0.0;
  int count = 0;
  for (int s = 0; s < _N; ++s) {
    if (!forms[s] || !_Sets[s]) continue;
    for (int k = 0; k < _Count; ++k) {
      const double d =
          _Sets[s]->GetPoint3D(_First - 1 + k).DistanceTo(forms[s]->EvalPoint(parameters[k]));
      sum += d;
      ++count;
      measured.bySet[s] = std::max(measured.bySet[s], d);
      if (d > measured.largest) {
        measured.largest = d;
        measured.index = _First + k;
      }
    }
  }
  measured.mean = count > 0 ? sum / count : 0.0;
  return measured;
}

// Replaces the stored deviations by ones measured on the curves now in _Results, whichever source
// they came from. With no curve at all the stored values stay.
void QelFrFMultiSmoothingCx2::ReportMeasuredDeviations() {
  std::vector<const QelFrFNurbsMultiForm*> forms(_N, nullptr);
  bool any = false;
  for (int s = 0; s < _N; ++s) {
    forms[s] = _Results[s].get();
    any = any || forms[s] != nullptr;
  }
  if (!any) return;
  const bool atParameters =
      GetVyrLevel(_Configuration) >= QelVyrVersionLevel_NetSmoothing_ParametersOfTheCurvesAnswered;
  const MeasuredDeviations measured =
      atParameters ? MeasureAtParameters(forms) : MeasureNearest(forms);
  _MaxDeviation = measured.largest;
  _MeanDeviation = measured.mean;
  _IndexMaxDeviation = measured.index;
}

// ---- Imposed knots ----

void QelFrFMultiSmoothingCx2::ImposedCuttingPoints(bool imposed, QelRawCollint& indices,
                                                   bool knotFilter) {
  _KnotFilter = knotFilter;
  _ImposedCutting = imposed;
  if (!imposed || indices.Size() == 0) {
    _NImposedKnots = 0;
    return;
  }
  std::vector<int> sorted(indices.begin(), indices.end());
  std::sort(sorted.begin(), sorted.end());
  int position = 1;
  // The caller's list is handed back sorted. It is indexed from 1, hence the start of `position`.
  for (int value : sorted) indices[position++] = value;
  std::vector<int> kept;
  for (int value : sorted) {
    // Keeps the points strictly inside the range, each once; sorting has put equal ones side by
    // side. For the range 1 to 10, the list 7, 3, 3, 1, 12 leaves 3 and 7, and with the two ends
    // there are 4 imposed knots.
    if (value > _First && value < _Last && (kept.empty() || kept.back() != value)) {
      kept.push_back(value);
    }
  }
  _NImposedKnots = static_cast<int>(kept.size()) + 2;
  if (_NImposedKnots > 2) {
    // Comes before the multiplicities are set, as they are computed from _Degree.
    SetMaxDegree(std::max(_Degree, 3));
    _DegreeChanged = true;
  }
  _ImposedKnots.clear();
  _ImposedMultiplicities.clear();
  _ImposedKnots.push_back(_Parameters[0]);
  // Point numbers count from 1 over the whole set, the parameters from 0 over the range, so _First
  // is taken off. The parameters must have been computed by now.
  for (int p : kept) _ImposedKnots.push_back(_Parameters[p - _First]);
  _ImposedKnots.push_back(_Parameters[_Count - 1]);
  // An interior knot of multiplicity degree - 3 leaves the curve C3 there: 1 for degree 4, 2 for
  // degree 5. Degree 3 would give 0, so it takes 1 and is C2. Full multiplicity at the ends makes
  // the curve start and stop on its end poles.
  _ImposedMultiplicities.assign(_NImposedKnots, _Degree == 3 ? 1 : _Degree - 3);
  _ImposedMultiplicities.front() = _ImposedMultiplicities.back() = _Degree + 1;
}

// Keeps a form of the reference curve and imposes its degree and knots on the smoothing. A null
// curve changes nothing.
void QelFrFMultiSmoothingCx2::SetReferenceCurve(QelCurve* curve, int orientation) {
  if (!curve) return;
  QelConvertCrvToNurbsCrv* converter =
      QelCreateConvertCrvToNurbsCrv(_Factory, *curve, QelSkillAdvanced);
  QelScopeExit release([&] { Remove(converter); });
  converter->SetOutputDimension(-3);
  converter->Run();
  _Reference.reset(converter->GetMultiForm());
  if (!_Reference) return;
  // Inverted before the knots are read, so that those imposed belong to the direction asked for.
  if (orientation == -1) _Reference->Invert();
  const QelKnotVector& knots = *_Reference->GetKnotVector();
  const int count = knots.GetNumberOfKnots();
  std::vector<double> values(count);
  std::vector<int> multiplicities(count);
  for (int k = 1; k <= count; ++k) {
    values[k - 1] = knots.GetKnotValue(k);
    multiplicities[k - 1] = knots.GetKnotMultiplicity(k);
  }
  // Set ahead of ImposedKnots, because the multiplicities passed along belong to this degree.
  SetDegree(knots.GetDegree());
  _DegreeChanged = true;
  double ends[2] = {values.front(), values.back()};
  int endMultiplicities[2] = {multiplicities.front(), multiplicities.back()};
  // Knots 0, 2, 5, 9 go in as the interior 2, 5 and the ends 0, 9. Passing the ends is what makes
  // ImposedKnots carry the points' parameters over from the reference.
  ImposedKnots(true, count - 2, values.data() + 1, multiplicities.data() + 1, ends,
               endMultiplicities);
}

void QelFrFMultiSmoothingCx2::ImposedKnots(bool imposed, int n, double* knots, int* multiplicities,
                                           double* endKnots, int* endMultiplicities) {
  // Checked before any member changes, so that a refused value leaves the earlier settings
  // standing.
  if (imposed && n >= 2) {
    for (int i = 0; knots && i < n; ++i) {
      QelRequireFinite(knots[i], "knots", QelInputErrorClass::kOperator);
    }
    for (int i = 0; endKnots && i < 2; ++i) {
      QelRequireFinite(endKnots[i], "endKnots", QelInputErrorClass::kOperator);
    }
  }
  _KnotFilter = false;
  _ImposedCutting = imposed;
  if (!imposed || !_Factory || n < 2) {
    _NImposedKnots = 0;
    return;
  }
  if (_Parameters.empty()) ComputeParameters();
  std::vector<double> interior;
  if (knots) interior.assign(knots, knots + n);
  // End knots given mean that the knots are on the reference's range, so the points need
  // parameters on that same range. Without a reference, or if carrying fails, no knots are
  // imposed.
  if (endKnots) {
    if (!_Reference) {
      _NImposedKnots = 0;
      return;
    }
    if (!_Sets[0]) return;
    if (!CarryParametersFromReference(interior, endKnots)) {
      _NImposedKnots = 0;
      return;
    }
  }
  // Has to follow the carrying above, as the interpolations take their knots from the parameters
  // that it may have replaced.
  if (_KeepInterpolationsCurrent) RebuildInterpolations();
  _ImposedKnots.clear();
  _ImposedMultiplicities.clear();
  // Without knot values only the number is kept, as given, with no ends added and both lists
  // empty.
  if (interior.empty()) {
    _NImposedKnots = n;
    return;
  }
  // Interior knots 2 and 5 with ends 0 and 9 give 0, 2, 5, 9; at degree 3 without given
  // multiplicities these are 4, 1, 1, 4. Both lists must have _NImposedKnots entries.
  _NImposedKnots = n + 2;
  _ImposedKnots.push_back(endKnots ? endKnots[0] : _Parameters[0]);
  _ImposedKnots.insert(_ImposedKnots.end(), interior.begin(), interior.end());
  _ImposedKnots.push_back(endKnots ? endKnots[1] : _Parameters[_Count - 1]);
  if (multiplicities) {
    _ImposedMultiplicities.push_back(endMultiplicities ? endMultiplicities[0] : _Degree + 1);
    _ImposedMultiplicities.insert(_ImposedMultiplicities.end(), multiplicities, multiplicities + n);
    _ImposedMultiplicities.push_back(endMultiplicities ? endMultiplicities[1] : _Degree + 1);
  } else {
    _ImposedMultiplicities.assign(_NImposedKnots, 1);
    _ImposedMultiplicities.front() = _ImposedMultiplicities.back() = _Degree + 1;
  }
}

namespace {

/// The two chains of the couplings, each on its own curve, and what the couplings give back; all
/// of it leaves with the object.
struct ReferenceCouplings {
  QelGeoFactory* factory;
  // The first chain carries the curve through the points, the second the reference; the couplings
  // index their table in the same order.
  QelFrFCompositeCurve* chains[2] = {nullptr, nullptr};
  int count = 0;
  QelFrFCCvParam** table = nullptr;
  QelFrFCouplingVectors* list = nullptr;
  QelFrFCoupling* coupling = nullptr;

  explicit ReferenceCouplings(QelGeoFactory* f) : factory(f) {}
  // Not copyable, since two objects would release the same chains and table.
  ReferenceCouplings(const ReferenceCouplings&) = delete;
  ReferenceCouplings& operator=(const ReferenceCouplings&) = delete;
  ~ReferenceCouplings() {
    delete list;
    if (coupling) Remove(coupling);
    DeleteOfCcvsParamBis(count, table);
    DeleteOfCcvsBis(factory, chains[0]);
    DeleteOfCcvsBis(factory, chains[1]);
  }
};

}  // namespace

bool QelFrFMultiSmoothingCx2::CarryParametersFromReference(const std::vector<double>& interior,
                                                           const double* endKnots) {
  // Made first, so that its destructor releases the chains and couplings on every way out, errors
  // included.
  ReferenceCouplings work(_Factory);
  QelCurve* reference = _Reference->ConvertToNurbsCurve(_Factory);
  const QelMathSetOfPointsND& points = *_Sets[0];
  QelMathSetOfPointsND samples(points.GetDimension(), _Count);
  for (int k = 0; k < _Count; ++k) samples.AddPoint(points.GetPoint(_First - 1 + k));
  // Goes through every point of the range, without the cap of 25 samples that ComputeInterpolation
  // has, because each point needs a parameter of its own.
  std::unique_ptr<QelFrFNurbsMultiForm> interpolated =
      Interpolate(_Factory, _Configuration, FormTolerance(), samples, _Parameters, nullptr);
  QelCurve* curves[2] = {interpolated->ConvertToNurbsCurve(_Factory), reference};
  for (int c = 0; c < 2; ++c) {
    work.chains[c] = CreateCompositeCurve(1, &curves[c]);
    work.chains[c]->SetSoftwareConfiguration(_Configuration);
  }
  CouplingsForASetOfCCVsBis(_Factory, _Configuration, 2, work.chains, work.count, work.table,
                            work.list, work.coupling);
  const double epsilon = GetVyrLevel(_Configuration) >= QelVyrVersionLevel_FrFSmoothing_XScale
                             ? Tolerance()->GetFineLength()
                             : 1e-6;
  std::vector<double> carried;
  try {
    bool reversed = false;
    const std::unique_ptr<QelDistanceMinPtMultiForm> projection(QelCreateDistanceMin(
        _Factory, _Configuration, QelMathPoint(), _Reference.get(), QelSkillAdvanced));
    for (int k = 0; k < work.count; ++k) {
      const QelFrFCCvParam& onReference = work.table[k][1];
      const double u = onReference.GetCrvParam().GetParam();
      // Couplings that fall on an imposed interior knot are left out, so that those of the points
      // remain: with 6 points and 2 such knots, 8 couplings come down to 6.
      const bool onInteriorKnot = std::any_of(interior.begin(), interior.end(), [&](double knot) {
        return std::fabs(knot - u) < epsilon;
      });
      // The parameter comes from projecting the coupled point onto _Reference, the form whose
      // knots are imposed, so that both are on one range.
      const QelMathPoint at = work.chains[1]->EvalPoint(onReference);
      projection->SetPoint(at);
      projection->Run();
      const double tau = projection->GetParam();
      // The first coupling should lie at the start of the reference. If it does not, the list is
      // turned round: for the range 0 to 9, the values 9, 5, 0 become 0, 5, 9.
      if (k == 0) reversed = std::fabs(tau - endKnots[0]) > epsilon;
      if (!onInteriorKnot) carried.push_back(tau);
    }
    if (reversed) std::reverse(carried.begin(), carried.end());
  } catch (const QelError&) {
    // Dropped: the points keep the parameters they had.
    carried.clear();
  }
  _ParametrizationChanged = false;
  // One parameter for each point of the range, or none taken.
  if (static_cast<int>(carried.size()) != _Count) return false;
  StoreParameters(carried);
  // Makes ComputeInterpolation rebuild curves it would otherwise keep, as their knots are the
  // parameters just replaced.
  _InterpolationsStale = true;
  return true;
}

}  // namespace galvorn
