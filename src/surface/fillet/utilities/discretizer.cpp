/*
 * Turns the middle iso curve of a surface into an ascending list of section parameters normalised
 * to [0, 1]. Run narrows the surface's limits, tessellates the middle curve and builds both border
 * curves under those same limits, then gives the surface its own limits back. The tessellation
 * parameters then pass through Refine, which adds midpoints where a border leaves its chord, and
 * FillUp, which pads towards the requested count. Refine needs ascending input and sorts again
 * before it returns, because FillUp and the normalisation rely on neighbours and on the first and
 * last values.
 */
#include "surface/fillet/utilities/discretizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/curve_tessellator.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points.h"

namespace galvorn {
namespace {

constexpr int kMaxRefinements = 60;

// Measures the curve point at the middle parameter against the straight line through the two end
// points. The cross product's norm is the area spanned with the chord, so dividing by the chord
// length leaves the perpendicular distance.
double DistanceToChord(const QelCurve& curve, double a, double b) {
  const QelMathPoint pa = curve.EvalPoint(QelCrvParam(a)), pb = curve.EvalPoint(QelCrvParam(b));
  const QelMathPoint middle = curve.EvalPoint(QelCrvParam((a + b) / 2));
  const QelMathVector chord = pb - pa;
  const double length = chord.Norm();
  // Coincident ends, as on a closed curve, give no line to measure from and would divide by zero,
  // so the distance to the shared point stands in.
  if (length == 0) return middle.DistanceTo(pa);
  return (middle - pa).Cross(chord).Norm() / length;
}

struct ChordTest {
  const QelCurve& borderA;
  const QelCurve& borderB;
  double tolerance;
  bool Fails(double a, double b) const {
    // One failing border is enough, so both borders end up cut at the same parameters.
    return DistanceToChord(borderA, a, b) > tolerance || DistanceToChord(borderB, a, b) > tolerance;
  }
};

/// Halves the intervals whose chords leave a border, then their failing halves, until none fails.
void Refine(const ChordTest& test, double shortest, std::vector<double>& parameters) {
  std::vector<std::pair<double, double>> failed;
  for (size_t i = 1; i < parameters.size(); ++i) {
    if (test.Fails(parameters[i - 1], parameters[i]))
      failed.emplace_back(parameters[i - 1], parameters[i]);
  }
  // Each round handles only the halves that failed in the one before, so intervals that already
  // pass are not measured again.
  for (int round = 0; !failed.empty(); ++round) {
    if (round == kMaxRefinements) {
      QelVyrOutput::GetOut() << " QelFrFFSFilletDiscretizer::Run(), refinement stopped\n";
      break;
    }
    std::vector<std::pair<double, double>> halves;
    for (const auto& [a, b] : failed) {
      const double middle = (a + b) / 2;
      // Intervals shorter than this are dropped although they fail, so no new piece is shorter
      // than half of `shortest`.
      if (b - a < shortest) continue;
      parameters.push_back(middle);
      if (test.Fails(a, middle)) halves.emplace_back(a, middle);
      if (test.Fails(middle, b)) halves.emplace_back(middle, b);
    }
    failed = std::move(halves);
  }
  // Midpoints were appended at the end in the order they were found; the order is also restored
  // when the round limit stops the loop.
  std::sort(parameters.begin(), parameters.end());
}

/// k values evenly inside every interval, so that the count approaches the requested one.
void FillUp(int requested, std::vector<double>& parameters) {
  const int n = static_cast<int>(parameters.size());
  if (n >= requested || n < 2) return;
  // The rounding picks the nearest whole k, so the final count can miss the request on either
  // side. With n = 5 and 12 requested, 7 / 4 + 0.5 = 2.25 gives k = 2 and 4 * 3 + 1 = 13 values;
  // with 6 requested k is 0 and the list stays as it is.
  const int k = static_cast<int>(std::floor(static_cast<double>(requested - n) / (n - 1) + 0.5));
  if (k <= 0) return;
  std::vector<double> filled;
  filled.reserve(static_cast<size_t>(n - 1) * (k + 1) + 1);
  for (int i = 0; i + 1 < n; ++i) {
    filled.push_back(parameters[i]);
    for (int j = 1; j <= k; ++j) {
      filled.push_back(parameters[i] + (parameters[i + 1] - parameters[i]) * j / (k + 1));
    }
  }
  filled.push_back(parameters.back());
  parameters = std::move(filled);
}

}  // namespace

QelFrFFSFilletDiscretizer::QelFrFFSFilletDiscretizer(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelSurface* surface,
                                                     const QelSurLimits& limits,
                                                     QelIsoParameter iso, double tolerance) {
  // The members keep their null defaults here, which makes Run answer ApproxFailed.
  if (!factory || !configuration || !surface) return;
  _Factory = factory;
  _Configuration.SetSoftwareConfiguration(configuration);
  _Surface = surface;
  _Limits = limits;
  _Iso = iso;
  _Tolerance = std::max(tolerance, 0.5 * factory->GetResolution(0));
}

QelFrFFSError::Error QelFrFFSFilletDiscretizer::Run() {
  // An earlier array is let go without being freed, since it may already belong to a caller.
  _ResultCount = 0;
  _Result = nullptr;
  if (!_Surface || !_Factory) return QelFrFFSError::ApproxFailed;

  // Work on the part of the limits inside the maximal ones; the surface gets its limits back.
  const QelSurLimits saved = _Surface->GetLimits();
  const QelSurLimits& maximal = _Surface->GetMaxLimits();
  const QelSurLimits working(std::max(_Limits.GetULow(), maximal.GetULow()),
                             std::max(_Limits.GetVLow(), maximal.GetVLow()),
                             std::min(_Limits.GetUHigh(), maximal.GetUHigh()),
                             std::min(_Limits.GetVHigh(), maximal.GetVHigh()),
                             saved.GetReference());
  // The clipped limits replace the stored ones, so a further Run starts from them.
  _Limits = working;
  _Surface->SetLimits(working);
  bool restored = false;
  auto restore = [&] {
    if (!restored) _Surface->SetLimits(saved), restored = true;
  };
  // Covers the early returns and exceptions; the flag keeps the explicit restore further down from
  // being repeated on exit.
  QelScopeExit guard(restore);

  QelTemporary<QelCurve> middle(
      _Surface->CreateIsoCurve(_Iso, QelSurParam(0.5, 0.5, working), _Factory));
  if (!middle) return QelFrFFSError::ApproxFailed;
  const double chordTolerance = std::max(_Factory->GetResolution(0), _Tolerance);
  QelCurveTessellator tessellator(chordTolerance, std::numbers::pi / 4);
  const QelCrvLimits middleLimits = middle->GetLimits();
  tessellator.AddCurve(middle.Get(), middleLimits);
  // The length is stored before the tessellation is judged, so GetLength has it even when
  // GeometryFailed follows.
  _Length = QelMassProperties1D(_Configuration.GetSoftwareConfiguration(), middle.Get())
                .GetLengthFromParams(middleLimits.GetLow(), middleLimits.GetHigh());
  if (_RequestedCount > 2) {
    // N points bound N - 1 steps: a length of 100 with 11 points gives a step of 10.
    double step = _Length / (_RequestedCount - 1);
    if (step < chordTolerance) {
      QelVyrOutput::GetOut() << " QelFrFFSFilletDiscretizer::Run(), initial value of steplength : "
                             << step << "\n";
      step = 1.5 * chordTolerance;
    }
    tessellator.SetStep(step);
  }
  try {
    tessellator.Run();
  } catch (const QelError&) {
    // No tessellation.
  }
  const QelMathSetOfPoints* points = tessellator.GetPoints(middle.Get());
  const std::vector<double>* tessellated = tessellator.GetParameters(middle.Get());
  if (!points || !tessellated || tessellated->empty() ||
      points->GetNumberOfElements() != static_cast<int>(tessellated->size())) {
    return QelFrFFSError::GeometryFailed;
  }
  // Both borders must be created before the limits are restored, so that they cover the same
  // working range as the middle curve whose parameters they share.
  QelTemporary<QelCurve> borderA(
      _Surface->CreateIsoCurve(_Iso, QelSurParam(0, 0, working), _Factory));
  QelTemporary<QelCurve> borderB(
      _Surface->CreateIsoCurve(_Iso, QelSurParam(1, 1, working), _Factory));
  restore();
  if (!borderA || !borderB) return QelFrFFSError::GeometryFailed;

  // The middle curve's parameters serve the borders: same direction, same parametrisation.
  std::vector<double> parameters = *tessellated;
  const double epsilon = _Factory->GetTolerance()->GetNoiseRatio();
  Refine({*borderA, *borderB, _Tolerance}, epsilon, parameters);
  FillUp(_RequestedCount, parameters);

  const double first = parameters.front(), range = parameters.back() - first;
  // Guards the division below against a range that is practically zero.
  if (range < epsilon) return QelFrFFSError::GeometryFailed;
  const int count = static_cast<int>(parameters.size());
  double* result = new double[count];
  for (int i = 0; i < count; ++i) result[i] = (parameters[i] - first) / range;
  result[0] = 0;
  result[count - 1] = 1;
  _Result = result;
  _ResultCount = count;
  return QelFrFFSError::NoError;
}

}  // namespace galvorn
