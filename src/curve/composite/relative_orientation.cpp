/*
 * Tells whether two curves or chains run the same way, as 1, or opposite ways, as -1, with 0 where
 * there is no answer. Single curves and open chains are reduced to end points and a direction,
 * which CompareEndPoints weighs. When either chain is closed, the turning axes of both are
 * compared instead, since coinciding ends tell nothing about the sense. A separate test tells
 * whether an isoparametric line on a surface runs against its growing parameter.
 */
#include "galvorn/curve/composite/relative_orientation.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurve;

constexpr double kMiddle = 0.5;
constexpr double kNearStart = 0.1;

/// What the chord test knows of a curve.
struct Outline {
  QelMathPoint start;
  QelMathPoint end;
  QelMathVector direction;
};

const QelGeoFactory& FactoryOf(const QelCurve* curve) {
  if (!curve || !curve->GetFactory()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "FrFUtiMonopar(Bad Factory)");
  }
  return *curve->GetFactory();
}

/// The least distance between the segments ab and cd.
double DistanceOfSegments(const QelGeoFactory& factory, QelSoftwareConfiguration* configuration,
                          const QelMathPoint& a, const QelMathPoint& b, const QelMathPoint& c,
                          const QelMathPoint& d) {
  const QelTemporary<QelLine> first(factory.CreateLine(a, b));
  const QelTemporary<QelLine> second(factory.CreateLine(c, d));
  return std::unique_ptr<QelDistanceMinCrvCrv>(
             QelCreateDistanceMin(&factory, configuration, first.Get(), second.Get()))
      ->GetDistance();
}

// The order matters: a curve whose own ends meet says nothing by them, so the directions decide
// first. Then a shared end decides, and only curves with no end in common are compared by
// distance.
int CompareEndPoints(const QelGeoFactory& factory, QelSoftwareConfiguration* configuration,
                     const Outline& a, const Outline& b) {
  const auto meet = [&](const QelMathPoint& p, const QelMathPoint& q) {
    return p.DistanceTo(q) < factory.GetResolution();
  };
  if (meet(a.start, a.end) || meet(b.start, b.end))
    return a.direction.Dot(b.direction) < 0 ? -1 : 1;
  if (meet(a.start, b.start) || meet(a.end, b.end)) return 1;
  if (meet(a.start, b.end) || meet(a.end, b.start)) return -1;
  try {
    // Joins the ends both ways; a pairing whose segments cross has distance 0. With a from (0, 0)
    // to (1, 0) and b from (0, 1) to (1, 1), alike is 1 and crossed is 0, so the result is 1.
    // Equal distances give -1.
    const double alike = DistanceOfSegments(factory, configuration, a.start, b.start, a.end, b.end);
    const double crossed =
        DistanceOfSegments(factory, configuration, a.start, b.end, a.end, b.start);
    return alike > crossed ? 1 : -1;
  } catch (const QelError&) {
    return 0;
  }
}

Outline OutlineOf(const QelCurve& curve, const QelCrvLimits& limits) {
  return {curve.EvalPoint(limits.GetLow()), curve.EvalPoint(limits.GetHigh()),
          curve.EvalFirstDeriv(QelCrvParam(kMiddle, limits)).Normalized()};
}

/// A chain within limits.
class Stretch {
 public:
  Stretch(const Chain& chain, const QelFrFCCvLimits& limits)
      : _Chain(chain), _Start(limits.GetLimit(Chain::kStart)), _End(limits.GetLimit(Chain::kEnd)) {}

  /// Whether the curve that gets sampled exists.
  bool IsOnChain(bool closed) const {
    return _Chain.GetCurve(closed ? _Start.GetCurveIndex() : MiddleCurve()) != nullptr;
  }

  Outline GetOutline() const {
    return {_Chain.EvalPoint(_Start), _Chain.EvalPoint(_End), DirectionAt(MiddleCurve(), kMiddle)};
  }

  /// The vector about which the chain turns, as seen from a reference point.
  QelMathVector GetTurningAxis(int level, double epsilon) const {
    const int first = _Start.GetCurveIndex();
    const bool samplesNearStart = level >= QelVyrVersionLevel_Blend_DefaultWireOrientationV2;
    double ratio = kMiddle;
    // The ratio counts along the curve's own parameter, so a reversed curve takes 0.9 to be
    // sampled near its start in the chain.
    if (samplesNearStart) ratio = _Chain.GetOrientation(first) < 0 ? 1 - kNearStart : kNearStart;

    const QelMathPoint sample = _Chain.EvalPoint(At(first, ratio));
    const QelMathPoint start = _Chain.EvalPoint(_Start);
    const QelMathPoint reference =
        level >= QelVyrVersionLevel_Blend_TopoSweepInfra6 ? MeanPoint(samplesNearStart) : start;
    // The arm from the reference to the sample is crossed with the direction there, so the axis
    // flips when the chain runs the other way. On a circle about the reference, the sample (1, 0)
    // with direction (0, 1) gives (0, 0, 1), and with direction (0, -1) gives (0, 0, -1).
    const QelMathVector axis = (sample - reference).Cross(DirectionAt(first, ratio));
    // An arm nearly parallel to the direction gives an axis too short to compare, so the arm from
    // the start and the middle curve's direction replace it.
    if (axis.Norm() >= epsilon) return axis;
    return (sample - start).Cross(DirectionAt(MiddleCurve(), kMiddle));
  }

 private:
  // Integer division rounds down: a stretch from curve 1 to curve 4 gives curve 2.
  int MiddleCurve() const { return (_Start.GetCurveIndex() + _End.GetCurveIndex()) / 2; }

  QelFrFCCvParam At(int i, double ratio) const {
    return {i, QelCrvParam(ratio, _Chain.GetCurveLimits(i))};
  }

  QelMathVector DirectionAt(int i, double ratio) const {
    return _Chain.EvalFirstDerivative(At(i, ratio)).Normalized();
  }

  /// The mean of the starts of the curves, and of their ends if asked.
  QelMathPoint MeanPoint(bool withEnds) const {
    const int count = _Chain.GetNumberOfCurves();
    QelMathPoint sum;
    for (int i = 0; i < count; ++i) {
      // Without the ends each start counts twice, so the divisor 2 * count holds in both cases: 3
      // curves make 6 points.
      sum += _Chain.GetStartPoint(i) + (withEnds ? _Chain.GetEndPoint(i) : _Chain.GetStartPoint(i));
    }
    return sum / (2 * count);
  }

  const Chain& _Chain;
  QelFrFCCvParam _Start;
  QelFrFCCvParam _End;
};

}  // namespace

int RelativeCurveOrientation(const QelCurve* curve1, const QelCrvLimits& limits1,
                             const QelCurve* curve2, const QelCrvLimits& limits2,
                             QelSoftwareConfiguration* configuration) {
  if (!curve1 || !curve2) {
    QelVyrnull();
    return 0;
  }
  return CompareEndPoints(FactoryOf(curve1), configuration, OutlineOf(*curve1, limits1),
                          OutlineOf(*curve2, limits2));
}

int RelativeCCvOrientation(const QelFrFCompositeCurve* chain1, const QelFrFCCvLimits& limits1,
                           const QelFrFCompositeCurve* chain2, const QelFrFCCvLimits& limits2,
                           QelSoftwareConfiguration* configuration) {
  if (!chain1 || !chain2) {
    QelVyrnull();
    return 0;
  }
  const QelGeoFactory& factory = FactoryOf(chain1->GetCurve(0));
  const Stretch first(*chain1, limits1);
  const Stretch second(*chain2, limits2);
  // One closed chain is enough to send both to the axis test, so that both are judged by the same
  // measure.
  const bool closed = chain1->IsClosed() || chain2->IsClosed();
  if (!first.IsOnChain(closed) || !second.IsOnChain(closed)) return 0;
  if (!closed) {
    return CompareEndPoints(factory, configuration, first.GetOutline(), second.GetOutline());
  }

  const int level = GetVyrLevel(configuration, "RelativeCCvOrientation");
  const double epsilon = factory.GetTolerance()->GetNoiseLength();
  const double agreement =
      first.GetTurningAxis(level, epsilon).Dot(second.GetTurningAxis(level, epsilon));
  // An agreement of 0 counts as opposite.
  return agreement > 0 ? 1 : -1;
}

int IsIsoPLineInverted(const QelPLine* line) {
  if (!line) {
    QelVyrnull();
    return 0;
  }
  const QelIsoParameter iso = line->GetIsoParameter();
  if (iso == QelIsoParameterNone) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonIsoparametricCurve, "IsIsoPLineInverted",
                              "iCrv");
  }
  if (iso == QelIsoParameterUV) return 1;  // a single point
  const QelSurParam start = line->EvalSurParam(line->GetStartLimit());
  const QelSurParam end = line->EvalSurParam(line->GetEndLimit());
  // For QelIsoParameterV the line is followed by its U values, otherwise by its V values. Running
  // from U = 3 to U = 1 gives 1; equal values count as inverted too.
  return iso == QelIsoParameterV ? start.GetU() >= end.GetU() : start.GetV() >= end.GetV();
}

}  // namespace galvorn
