#include "galvorn/platform/analysis/connect_checker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/numerics/continuity/local_connection.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "platform/analysis/search/curve_evaluator.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

// How the edge is sampled, and why these counts.
//
// The samples of a span are evenly spaced, at least `kSamplesPerSpan` of them, and as many as its
// share of `kBorderSamples` by length: a step h is then at most the span's eighth and the edge's
// 32nd. A peak of a measure f between two samples lies within h / 2 of one of them, which reads it
// short by at most |f''| h^2 / 8, f'' being the second derivative of f about the top. Equal counts
// would sample a long span beside short ones far more sparsely than the rest, and read a narrow
// peak inside it at a fraction of its height.
//
// The highest sample of each measure is then climbed to the top of its peak by Brent's search
// (golden section with parabolic steps) between its two neighbours, to `kClimbShare` of that
// bracket; the lowest sample sinks the same way. The largest reported is thus short of the true
// largest by at most |f''| h^2 / 8, and by nothing when the highest sample stands on the highest
// peak.
constexpr int kSamplesPerSpan = 8;
constexpr int kBorderSamples = 32;
constexpr double kClimbShare = 1e-6;
/// Slack on a span's share of the border, so that spans of equal length take equal counts.
constexpr double kShareSlack = 1e-9;
constexpr int kMeasureCount = 4;

/// What one sample of the edge gives.
struct Reading {
  double t = 0;  ///< on p-curve 1
  QelMathPoint first, second;
  QelMathVector normal;                        ///< unit, of surface 1
  std::array<double, kMeasureCount> values{};  ///< gap, angle, curvature, comb angle
};

/// The least and the largest reading of one measure.
struct Extremes {
  std::optional<Reading> least, largest;
};

class ConnectChecker final : public QelConnectCheckerInterfaceOfSurfaces {
 public:
  ConnectChecker(const QelGeoFactory* factory, const QelSurface* first, const QelSurface* second,
                 const QelPoint* start, const QelPoint* end, const QelPCurve* firstCurve,
                 const QelPCurve* secondCurve)
      : _Surfaces{RequireInput(first, "surface"), RequireInput(second, "surface")},
        _Curves{RequireInput(firstCurve, "p-curve"), RequireInput(secondCurve, "p-curve")},
        _Factory(FactoryOf(factory, *firstCurve)),
        _Tolerance(_Factory->GetTolerance() ? *_Factory->GetTolerance() : QelGetDefaultTolerance()),
        _Range(RangeOf(firstCurve->GetLimits())) {
    // A missing point stands for its end of p-curve 1.
    const double low = start ? FootOn(*_Curves[0], start->GetMathPoint()) : _Range.GetStart();
    const double high = end ? FootOn(*_Curves[0], end->GetMathPoint()) : _Range.GetEnd();
    _Range = SortedRange(low, high);
  }

  void SetTypeOfEvaluation(int bits) override { _Bits = bits; }

  int Run() override {
    _Extremes = {};
    const std::vector<double> params = SampleParams();
    std::vector<std::optional<Reading>> readings;
    readings.reserve(params.size());
    for (const double t : params) {
      readings.push_back(Read(t));
      Record(readings.back());
    }
    if (IsRunOK()) Refine(params, readings);
    return 0;
  }

  bool IsRunOK() const override { return _Extremes[0].least.has_value(); }

  void GetMinMaxGap(QelMathInterval& gap, QelMathPoint* pointsAtLeast,
                    QelMathPoint* pointsAtLargest) const override {
    const Extremes& extremes = Get(0, gap);
    if (!extremes.least) return;
    if (pointsAtLeast) {
      pointsAtLeast[0] = extremes.least->first;
      pointsAtLeast[1] = extremes.least->second;
    }
    if (pointsAtLargest) {
      pointsAtLargest[0] = extremes.largest->first;
      pointsAtLargest[1] = extremes.largest->second;
    }
  }

  void GetMinMaxAngle(QelMathInterval& angle, QelMathPoint* points,
                      QelMathVector* normals) const override {
    const Extremes& extremes = Get(1, angle);
    if (!extremes.least) return;
    WritePoints(extremes, points);
    if (normals) {
      normals[0] = extremes.least->normal;
      normals[1] = extremes.largest->normal;
    }
  }

  void GetMinMaxCurvature(QelMathInterval& deviation, QelMathPoint* points) const override {
    WritePoints(Get(2, deviation), points);
  }

  void GetMinMaxCurvatureCombAngles(QelMathInterval& angle, QelMathPoint* points) const override {
    WritePoints(Get(3, angle), points);
  }

 private:
  static constexpr int kBits[kMeasureCount] = {kGap, kAngle, kCurvature, kCombAngle};

  bool Asks(int measure) const { return (_Bits & kBits[measure]) != 0; }
  bool AsksCurvature() const { return Asks(2) || Asks(3); }

  /// The parameter of a curve nearest to a point, within its current limits.
  static double FootOn(const QelCurve& curve, const QelMathPoint& point) {
    QelCrvParam param = curve.GetStartLimit();
    curve.GetParam(point, param);
    return RangeOf(curve.GetLimits()).Clamp(param.GetParam());
  }

  /// In each span between the breaks of both curves and the knot lines they cross, evenly: at
  /// least `kSamplesPerSpan`, and the span's share of `kBorderSamples` by length. Ends included.
  std::vector<double> SampleParams() const {
    // The spans of a p-curve end at its own knots and where it crosses a knot line of its
    // surface: between them both surfaces are smooth along the edge.
    std::vector<double> breaks = {_Range.GetStart(), _Range.GetEnd()};
    for (const CurveSpan& span : CurveEvaluator(*_Curves[0]).Spans(_Range)) {
      breaks.push_back(span.low);
    }
    for (const CurveSpan& span :
         CurveEvaluator(*_Curves[1]).Spans(RangeOf(_Curves[1]->GetLimits()))) {
      breaks.push_back(
          FootOn(*_Curves[0], _Curves[1]->EvalPoint(_Curves[1]->CreateParam(span.low))));
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(
        std::remove_if(breaks.begin(), breaks.end(), [&](double t) { return !_Range.Contains(t); }),
        breaks.end());
    // Breaks that stand for one place (a foot found a rounding away from an end) are one: each
    // span takes its share of the samples, and spans of no length left the range half sampled.
    const double apart = _Tolerance.GetNoiseRatio() * _Range.GetLength();
    breaks.erase(std::unique(breaks.begin(), breaks.end(),
                             [apart](double a, double b) { return b - a <= apart; }),
                 breaks.end());
    if (breaks.size() >= 2) breaks.back() = std::max(breaks.back(), _Range.GetEnd());
    const int spans = static_cast<int>(breaks.size()) - 1;
    if (spans < 1) return {_Range.GetStart()};
    const double length = breaks.back() - breaks.front();
    std::vector<double> params;
    for (int s = 0; s < spans; ++s) {
      const double width = breaks[s + 1] - breaks[s];
      const double share = kBorderSamples * width / length;
      const int count = std::max(kSamplesPerSpan, static_cast<int>(std::ceil(share - kShareSlack)));
      for (int k = 0; k < count; ++k) params.push_back(breaks[s] + width * k / count);
    }
    params.push_back(breaks.back());
    return params;
  }

  /// The local data of a surface at the point of a p-curve.
  QelMathSurfaceGData DataAt(int side, const QelCrvParam& param, int order) const {
    QelSurEvalLocal local;
    const QelSurParam at = _Curves[side]->EvalSurParam(param);
    _Surfaces[side]->Eval(_Surfaces[side]->CreateParam(at.GetU(), at.GetV()), order, local);
    QelMathSurfaceGData data;
    data.SetDataOrder(order >= 2 ? 7 : 3);
    data.SetPoint(local.GetPoint());
    data.SetFirstDerivs(local.GetDu(), local.GetDv());
    if (order >= 2) data.SetSecDerivs(local.GetDuu(), local.GetDuv(), local.GetDvv());
    return data;
  }

  std::optional<Reading> Read(double t) const {
    const QelMathInterval range1 = _Range;
    const QelCrvParam param1 = ParamWithin(*_Curves[0], range1, t);
    const int order = AsksCurvature() ? 2 : 1;
    QelMathSurfaceGData first = DataAt(0, param1, order);
    const QelMathInterval range2 = RangeOf(_Curves[1]->GetLimits());
    const QelCrvParam param2 =
        ParamWithin(*_Curves[1], range2, FootOn(*_Curves[1], first.GetPoint()));
    const QelMathSurfaceGData second = DataAt(1, param2, order);
    Reading reading;
    reading.t = t;
    reading.first = first.GetPoint();
    reading.second = second.GetPoint();
    QelMathVector n1, n2;
    if (!first.GetNormal(n1) || !second.GetNormal(n2)) return std::nullopt;  // singular
    reading.normal = n1;
    reading.values[0] = reading.first.DistanceTo(reading.second);
    reading.values[1] = std::atan2(n1.Cross(n2).Norm(), n1.Dot(n2));
    if (AsksCurvature() && !ReadCurvatures(param1, first, second, n1, n2, reading)) {
      return std::nullopt;
    }
    return reading;
  }

  bool ReadCurvatures(const QelCrvParam& param, QelMathSurfaceGData& first,
                      const QelMathSurfaceGData& second, const QelMathVector& n1,
                      const QelMathVector& n2, Reading& reading) const {
    first.SetEdgeTangent(_Curves[0]->EvalFirstDeriv(param));
    const QelMathLocalConnectChecker engine(_Tolerance);
    double error;
    int flag;
    double k1, k2;
    if (!engine.ComputeG2Continuity(first, second, error, flag, &k1, &k2)) return false;
    const QelMathVector curvature1 = n1 * k1, curvature2 = n2 * k2;
    const double largest = std::max(curvature1.Norm(), curvature2.Norm());
    const double flat = _Tolerance.GetNoiseRatio() / _Tolerance.GetScale();
    reading.values[2] = largest < flat ? 0 : 100 * (curvature1 - curvature2).Norm() / largest;
    const bool bothCurved = std::min(curvature1.Norm(), curvature2.Norm()) >= flat;
    reading.values[3] = bothCurved ? curvature1.GetAngleTo(curvature2) : 0;
    return true;
  }

  void Record(const std::optional<Reading>& reading) {
    if (!reading) return;
    for (int m = 0; m < kMeasureCount; ++m) {
      Extremes& extremes = _Extremes[m];
      if (!extremes.least || reading->values[m] < extremes.least->values[m]) {
        extremes.least = reading;
      }
      if (!extremes.largest || reading->values[m] > extremes.largest->values[m]) {
        extremes.largest = reading;
      }
    }
  }

  /// Climbs from the highest sample of each asked measure to the top of its peak, and sinks from
  /// the lowest to the bottom of its hollow.
  void Refine(std::span<const double> params, std::span<const std::optional<Reading>> readings) {
    for (int m = 0; m < kMeasureCount; ++m) {
      if (!Asks(m)) continue;
      for (const double sign : {-1.0, 1.0}) {
        Climb(params, readings, Highest(readings, m, sign), m, sign);
      }
    }
  }

  /// The first of the samples where `sign` times measure m is largest. There is one at least.
  static int Highest(std::span<const std::optional<Reading>> readings, int m, double sign) {
    int highest = -1;
    for (int i = 0; i < static_cast<int>(readings.size()); ++i) {
      if (!readings[i]) continue;
      if (highest < 0 || sign * readings[i]->values[m] > sign * readings[highest]->values[m]) {
        highest = i;
      }
    }
    return highest;
  }

  /// The top of `sign` times measure m between the neighbours of sample `index`, recorded.
  void Climb(std::span<const double> params, std::span<const std::optional<Reading>> readings,
             int index, int m, double sign) {
    const int last = static_cast<int>(params.size()) - 1;
    const double low = params[std::max(index - 1, 0)];
    const double high = params[std::min(index + 1, last)];
    std::optional<Reading> best = readings[index];
    // Brent's search finds minima: it sinks into the depth, which is the height turned over. A
    // place where a normal vanishes ends the search, which keeps the best reading seen.
    const auto depth = [&](double t) {
      const std::optional<Reading> reading = Read(t);
      if (!reading) return std::numeric_limits<double>::infinity();
      if (sign * reading->values[m] > sign * best->values[m]) best = reading;
      return -sign * reading->values[m];
    };
    FindBracketedMinimum(depth, low, high, params[index], -sign * best->values[m],
                         kClimbShare * (high - low));
    Record(best);
  }

  const Extremes& Get(int measure, QelMathInterval& interval) const {
    const Extremes& extremes = _Extremes[measure];
    interval = extremes.least ? QelMathInterval(extremes.least->values[measure],
                                                extremes.largest->values[measure])
                              : QelMathInterval();
    return extremes;
  }

  static void WritePoints(const Extremes& extremes, QelMathPoint* points) {
    if (!points || !extremes.least) return;
    points[0] = extremes.least->first;
    points[1] = extremes.largest->first;
  }

  std::array<const QelSurface*, 2> _Surfaces;
  std::array<const QelPCurve*, 2> _Curves;
  const QelGeoFactory* _Factory;
  const QelTolerance& _Tolerance;
  QelMathInterval _Range;
  int _Bits = kGap | kAngle | kCurvature | kCombAngle;
  std::array<Extremes, kMeasureCount> _Extremes;
};

}  // namespace

QelConnectCheckerInterfaceOfSurfaces* QelCreateConnectChecker(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* /*configuration*/,
    const QelEdgeCurve* /*edgeCurve*/, const QelSurface* first, const QelSurface* second,
    const QelPoint* start, const QelPoint* end, const QelPCurve* firstCurve,
    const QelPCurve* secondCurve, int /*firstSign*/, int /*secondSign*/, QelSkillValue skill) {
  return CreateOperator<ConnectChecker>(skill, factory, first, second, start, end, firstCurve,
                                        secondCurve);
}

}  // namespace galvorn
