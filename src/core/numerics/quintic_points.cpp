/*
 * Builds piecewise quintic or septic curves through points at given knots and returns them in the
 * NURBS basis. A point of the set holds three coordinates for each curve, and each curve becomes a
 * Track that is filled in a fixed order: points, chords, first derivatives, second derivatives
 * and, for degree 7, third derivatives. Each stage reads the ones before it. The second
 * derivatives come from a global spline in global mode, or from local formulas otherwise and when
 * the spline yields no result. Imposed curvatures then replace the estimates, before the
 * polynomials of the spans are worked out and converted.
 */
#include "galvorn/core/numerics/quintic_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {
namespace {

constexpr int kFreeEnd = 0;
// Imposes the curvature on top of the tangent: any condition other than kFreeEnd needs a tangent.
constexpr int kCurvatureEnd = 2;
constexpr int kGlobalMode = 1;
constexpr int kQuintic = 5;
constexpr int kSeptic = 7;

using Vectors = std::vector<QelMathVector>;

/// One curve of the set, with what has been estimated of it.
struct Track {
  // Borrowed from the knot vector, which has to outlive the track.
  const double* knots = nullptr;
  bool closed = false;
  double epsilon = 0.0;  ///< keeps the blend of two null chords finite
  // Empty at a free end.
  std::optional<QelMathVector> startTangent, endTangent;
  // One entry per knot, which is one more than there are chords.
  Vectors points, first, second, third;
  Vectors chords;  ///< the mean velocity on each span

  int SpanCount() const { return static_cast<int>(chords.size()); }
  double SpanLength(int span) const { return knots[span + 1] - knots[span]; }

  /// (wa a + wb b) / (wa + wb), where the weights are the speeds on two spans.
  QelMathVector Blend(int spanA, const QelMathVector& a, int spanB, const QelMathVector& b) const {
    const double weightA = chords[spanA].Norm();
    const double weightB = chords[spanB].Norm();
    const double sum = weightA + weightB + epsilon;
    // Without the test, two null chords would divide by zero when epsilon is 0, as it is when the
    // largest coordinate is 0.
    return sum > 0 ? (weightA * a + weightB * b) / sum : QelMathVector();
  }

  /// A value at each point: `join(span before, span after)` where two meet, else the given ends.
  template <class Join>
  Vectors AtPoints(const QelMathVector& start, const QelMathVector& end, Join join) const {
    // On a closed curve the last span meets the first, and both ends receive the same value.
    const QelMathVector seam = closed ? join(SpanCount() - 1, 0) : QelMathVector();
    Vectors values{closed ? seam : start};
    for (int span = 1; span < SpanCount(); ++span) values.push_back(join(span - 1, span));
    values.push_back(closed ? seam : end);
    return values;
  }
};

/// The derivative at a free end: that of the parabola on the end span.
void FreeStart(Track& track) { track.first[0] = 2 * track.chords[0] - track.first[1]; }
// On a parabola the mean velocity is the average of the end derivatives. With a chord of 3 and a
// derivative of 2 at the inner point, the end gets 2 * 3 - 2 = 4. The inner derivative must
// therefore be known already.
void FreeEnd(Track& track) {
  track.first.back() = 2 * track.chords.back() - track.first[track.SpanCount() - 1];
}

/// The start is settled before the end is looked at, and a closed curve is treated as open.
void SetEndDerivativesInTurn(Track& track) {
  // With two points, a free start is worked out from the chord that still stands at the end, even
  // if an end tangent is imposed right after. For a chord of 1 and an end tangent of 3, the start
  // gets 2 * 1 - 1 = 1.
  if (track.startTangent) {
    track.first[0] = *track.startTangent;
  } else {
    FreeStart(track);
  }
  if (track.endTangent) {
    track.first.back() = *track.endTangent;
  } else {
    FreeEnd(track);
  }
}

/// Imposed ends come first, so that with two points a free end answers the imposed one.
void SetEndDerivatives(Track& track) {
  // The seam value from AtPoints stands at both ends of a closed curve.
  if (track.closed) return;
  if (track.startTangent) track.first[0] = *track.startTangent;
  if (track.endTangent) track.first.back() = *track.endTangent;
  // With two points, a chord of 1 and an imposed end tangent of 3, the start gets 2 * 1 - 3 = -1,
  // because the imposed value is already in place.
  if (!track.startTangent) FreeStart(track);
  if (!track.endTangent) FreeEnd(track);
}

void EstimateFirstDerivatives(Track& track, int level) {
  const Vectors& chords = track.chords;
  // The weights are crossed: each chord is weighted by the speed on the other span, so the slower
  // one counts more. Speeds of 2 and 6 along one direction give (6 * 2 + 2 * 6) / 8 = 3, not 4,
  // and next to a null chord the derivative vanishes. The ends start out as the end chords.
  track.first = track.AtPoints(chords.front(), chords.back(), [&](int before, int after) {
    return track.Blend(after, chords[before], before, chords[after]);
  });
  if (level >= QelVyrVersionLevel_Loft_StabilizeTwoProfiles) {
    SetEndDerivatives(track);
  } else {
    SetEndDerivativesInTurn(track);
  }
}

void EstimateSecondDerivatives(Track& track) {
  const Vectors& first = track.first;
  const auto atStart = [&](int span) {
    // Exact for a parabola: t^2 on [0, 1] has chord 1 and end derivatives 0 and 2, which gives (10
    // - 0 - 6) / 2 = 2. Constant velocity gives 0.
    return (10 * track.chords[span] - 7 * first[span] - 3 * first[span + 1]) /
           (2 * track.SpanLength(span));
  };
  const auto atEnd = [&](int span) {
    return (3 * first[span] + 7 * first[span + 1] - 10 * track.chords[span]) /
           (2 * track.SpanLength(span));
  };
  track.second =
      track.AtPoints(atStart(0), atEnd(track.SpanCount() - 1), [&](int before, int after) {
        // Crossed weights again: the estimate from the span before is weighted by the speed after,
        // and the other way round.
        return track.Blend(before, atStart(after), after, atEnd(before));
      });
}

// The powers are those of the distance from the start of the span, not of the parameter itself.
void QuinticOfSpan(const Track& track, int span, int axis, double* coefficients) {
  const int end = span + 1;
  QelMathHermiteShiftedQuintic(track.points[span][axis], track.first[span][axis],
                               track.second[span][axis], track.points[end][axis],
                               track.first[end][axis], track.second[end][axis],
                               track.SpanLength(span), coefficients);
}

// Reads the third derivatives, so EstimateThirdDerivatives must have run for this track.
void SepticOfSpan(const Track& track, int span, int axis, double* coefficients) {
  const int end = span + 1;
  ComputeSepticHermiteCoefficients(
      track.points[span][axis], track.first[span][axis], track.second[span][axis],
      track.third[span][axis], track.points[end][axis], track.first[end][axis],
      track.second[end][axis], track.third[end][axis], track.SpanLength(span), coefficients);
}

/// At each point, the mean of the third derivatives of the quintics that meet there.
void EstimateThirdDerivatives(Track& track) {
  const auto onSpan = [&](int span, double t) {
    QelMathVector third;
    for (int axis = 0; axis < 3; ++axis) {
      double a[kQuintic + 1];
      QuinticOfSpan(track, span, axis, a);
      // The third derivative of the quintic, 6 a3 + 24 a4 t + 60 a5 t^2, with t counted from the
      // start of the span.
      third[axis] = 6 * a[3] + t * (24 * a[4] + t * 60 * a[5]);
    }
    return third;
  };
  const auto atEnd = [&](int span) { return onSpan(span, track.SpanLength(span)); };
  track.third =
      track.AtPoints(onSpan(0, 0), atEnd(track.SpanCount() - 1),
                     [&](int before, int after) { return (atEnd(before) + onSpan(after, 0)) / 2; });
}

// After kFailed the local estimates take over, while kNoOperator ends the whole computation with
// null.
enum class GlobalOutcome { kDone, kFailed, kNoOperator };

/// Replaces the derivatives by those of the spline of least energy.
GlobalOutcome InterpolateGlobally(const QelGeoFactory* factory,
                                  const QelSoftwareConfiguration* configuration,
                                  const QelMathSetOfPointsND& points, std::vector<Track>& tracks) {
  // One track can speak for the others here: the knots, closure and kinds of end condition are
  // common to the set, and only the values differ by curve.
  const Track& any = tracks.front();
  const int count = any.SpanCount() + 1;
  QelMathSetOfPointsND stations(points), estimates(points.GetDimension());
  // The set may hold more points than there are knots; only one per knot takes part.
  stations.SetNumberOfPoints(count);
  estimates.SetNumberOfPoints(count);
  for (int curve = 0; curve < std::ssize(tracks); ++curve) {
    for (int i = 0; i < count; ++i) {
      tracks[curve].first[i].GetCoord(estimates.GetPoint(i) + 3 * curve);
    }
  }
  // The estimates are offered at each point, but only an end with a tangent is coded to impose its
  // first derivative.
  std::vector<int> codes(count, QelImposeValue);
  if (any.startTangent) codes.front() = QelImposeFirstDerivative;
  if (any.endTangent) codes.back() = QelImposeFirstDerivative;

  const std::unique_ptr<QelQuinticInterpolation> spline(
      QelCreateCrvQuinticInterpolation(factory, configuration, &stations, any.knots, &estimates,
                                       nullptr, codes.data(), QelSkillAdvanced));
  if (!spline) return GlobalOutcome::kNoOperator;
  if (any.closed && spline->IsPeriodic()) {
    qelvyrerror();
    QelVyrOutput::GetOut()
        << "\n############\n\n ClosedLoft PeriodicInterpolation Not Available \n\n########\n";
  }
  spline->Run();
  const std::unique_ptr<QelMathSetOfPointsND> first(spline->GetFirstDerivatives());
  const std::unique_ptr<QelMathSetOfPointsND> second(spline->GetSecondDerivatives());
  // Left before any track is written, so the first derivatives estimated earlier are still there
  // for the local second derivatives.
  if (!first || !second) {
    QelVyrOutput::GetOut() << " FrFUtiPoint CrvQuinticInterpolation Failed \n";
    return GlobalOutcome::kFailed;
  }
  for (int curve = 0; curve < std::ssize(tracks); ++curve) {
    tracks[curve].second.resize(count);
    for (int i = 0; i < count; ++i) {
      tracks[curve].first[i] = first->GetVector3D(i, 3 * curve);
      tracks[curve].second[i] = second->GetVector3D(i, 3 * curve);
    }
  }
  return GlobalOutcome::kDone;
}

/// Whether values and parameters each have one scale power, which is 0 or 1.
bool HasPlainPowers(const QelMathAttrScaleOption& option) {
  int valueCount, parameterCount;
  const int *valuePowers, *parameterPowers;
  option.GetPowerScaleF(valueCount, valuePowers);
  option.GetPowerScaleX(parameterCount, parameterPowers);
  const auto isPlain = [](int power) { return power == 0 || power == 1; };
  // The counts are compared first, so that a power is read only when there is exactly one.
  return valueCount == 1 && parameterCount == 1 && isPlain(*valuePowers) &&
         isPlain(*parameterPowers);
}

bool AreConsistent(const QelKnotVector& knots, const QelMathSetOfPointsNDTwoTangents& points,
                   int startCondition, int endCondition, const QelMathSetOfPointsND* second) {
  // The set of second derivatives holds one point per curvature end, the start before the end. A
  // null set passes only when this is 0, which is why the last condition may dereference it.
  const int curvatureEnds = (startCondition == kCurvatureEnd) + (endCondition == kCurvatureEnd);
  return knots.GetDegree() >= kQuintic && knots.GetNumberOfKnots() >= 2 &&
         points.GetDimension() % 3 == 0 && points.GetNumberOfPoints() >= knots.GetNumberOfKnots() &&
         (startCondition == kFreeEnd || points.GetFirstTangent()) &&
         (endCondition == kFreeEnd || points.GetLastTangent()) &&
         curvatureEnds == (second ? second->GetNumberOfPoints() : 0) &&
         (curvatureEnds == 0 || second->GetDimension() >= points.GetDimension());
}

double LargestCoordinate(const QelMathSetOfPointsND& points) {
  double largest = 0.0;
  for (int i = 0; i < points.GetDimension() * points.GetNumberOfPoints(); ++i) {
    largest = std::max(largest, std::abs(points.GetCoords()[i]));
  }
  return largest;
}

/// The coefficients by span, then by coordinate, then by rising power.
std::vector<double> SpanPolynomials(std::vector<Track>& tracks, int degree) {
  // Done here because the third derivatives depend on the final second ones, imposed curvatures
  // included.
  if (degree == kSeptic) {
    for (Track& track : tracks) EstimateThirdDerivatives(track);
  }
  const int spanCount = tracks.front().SpanCount();
  // Starts at zero, so for a degree other than 5 or 7 the powers above the fifth stay 0. Four
  // spans of two quintic curves take 4 * 2 * 3 * 6 = 144 numbers.
  std::vector<double> coefficients(spanCount * tracks.size() * 3 * (degree + 1));
  double* next = coefficients.data();
  for (int span = 0; span < spanCount; ++span) {
    for (const Track& track : tracks) {
      for (int axis = 0; axis < 3; ++axis, next += degree + 1) {
        (degree == kSeptic ? SepticOfSpan : QuinticOfSpan)(track, span, axis, next);
      }
    }
  }
  return coefficients;
}

}  // namespace

QelMathPoint* ComputeQuinticDerivativesOnPoints(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelTolerance* tolerance, const QelMathAttrScaleOption* scaleOption, int mode,
    const QelKnotVector* knotVector, bool closed, int startCondition, int endCondition,
    const QelMathSetOfPointsNDTwoTangents* points, const QelMathSetOfPointsND* secondDerivatives) {
  if (!points || !knotVector || !scaleOption || !HasPlainPowers(*scaleOption) ||
      !AreConsistent(*knotVector, *points, startCondition, endCondition, secondDerivatives)) {
    QelVyrnull();
    return nullptr;
  }
  if (!tolerance) tolerance = &QelGetDefaultTolerance();
  // Epsilon is added to speeds, which are coordinates divided by parameters. It therefore follows
  // the largest coordinate, and is divided by the scale when the parameters have scale power 1.
  const double epsilon = LargestCoordinate(*points) * tolerance->GetZeroRatio() /
                         (scaleOption->GetVariablePower() == 1 ? tolerance->GetScale() : 1.0);

  std::vector<Track> tracks(points->GetDimension() / 3);
  for (int offset = 0; Track & track : tracks) {
    track.knots = knotVector->GetKnots();
    track.closed = closed;
    track.epsilon = epsilon;
    if (startCondition != kFreeEnd) track.startTangent.emplace(points->GetFirstTangent() + offset);
    if (endCondition != kFreeEnd) track.endTangent.emplace(points->GetLastTangent() + offset);
    for (int i = 0; i < knotVector->GetNumberOfKnots(); ++i) {
      track.points.push_back(points->GetVector3D(i, offset));
      if (i == 0) continue;
      // Successive knots must differ, since the span length is a divisor here and in the later
      // estimates.
      track.chords.push_back((track.points[i] - track.points[i - 1]) / track.SpanLength(i - 1));
    }
    // Needs the chords of the whole track, hence after the loop over the points.
    EstimateFirstDerivatives(track, GetVyrLevel(configuration, "FrFUtiPoint"));
    offset += 3;
  }

  // Any other mode is treated like a failed global interpolation and so leads to the local
  // formulas.
  const GlobalOutcome global = mode == kGlobalMode
                                   ? InterpolateGlobally(factory, configuration, *points, tracks)
                                   : GlobalOutcome::kFailed;
  if (global == GlobalOutcome::kNoOperator) {
    QelVyrnull();
    return nullptr;
  }
  // Without the global derivatives, the local second derivatives go with the local first ones.
  if (global == GlobalOutcome::kFailed) {
    for (Track& track : tracks) EstimateSecondDerivatives(track);
  }
  for (int offset = 0; Track & track : tracks) {
    // Counts the rows used: with curvature at both ends the start takes row 0 and the end row 1,
    // and with curvature at the end alone the end takes row 0. This must follow the estimates,
    // which would otherwise overwrite the imposed values.
    int next = 0;
    if (startCondition == kCurvatureEnd) {
      track.second.front() = secondDerivatives->GetVector3D(next++, offset);
    }
    if (endCondition == kCurvatureEnd) {
      track.second.back() = secondDerivatives->GetVector3D(next, offset);
    }
    offset += 3;
  }
  // The temporary vector of coefficients lives until the call returns, so the conversion can read
  // it.
  return FromPolynomialBasisToNurbsBasis(*knotVector, points->GetDimension(),
                                         SpanPolynomials(tracks, knotVector->GetDegree()).data());
}

void ComputeSepticHermiteCoefficients(double f0, double df0, double d2f0, double d3f0, double f1,
                                      double df1, double d2f1, double d3f1, double length,
                                      double* coefficients) {
  // What the Taylor cubic of the start leaves to do at the end, in the variable x / length.
  const double h = length;
  // The four remainders are what is still missing in value and in the first three derivatives,
  // each multiplied by the power of the length that its order calls for.
  const double r0 = f1 - (f0 + h * (df0 + h * (d2f0 / 2 + h * d3f0 / 6)));
  const double r1 = h * (df1 - (df0 + h * (d2f0 + h * d3f0 / 2)));
  const double r2 = h * h * (d2f1 - (d2f0 + h * d3f0));
  const double r3 = h * h * h * (d3f1 - d3f0);
  const double h4 = h * h * h * h;

  coefficients[0] = f0;
  coefficients[1] = df0;
  coefficients[2] = d2f0 / 2;
  coefficients[3] = d3f0 / 6;
  // The terms of powers 4 to 7 vanish at the start up to the third derivative, so they correct the
  // end without disturbing the start. With f1 = 1, the other data 0 and length 2, r0 is 1 and the
  // coefficients are 35/16, -84/32, 70/64 and -20/128; at x = 2 the terms add up to 35 - 84 + 70 -
  // 20 = 1. The length must not be zero.
  coefficients[4] = (35 * r0 - 15 * r1 + 2.5 * r2 - r3 / 6) / h4;
  coefficients[5] = (-84 * r0 + 39 * r1 - 7 * r2 + r3 / 2) / (h4 * h);
  coefficients[6] = (70 * r0 - 34 * r1 + 6.5 * r2 - r3 / 2) / (h4 * h * h);
  coefficients[7] = (-20 * r0 + 10 * r1 - 2 * r2 + r3 / 6) / (h4 * h * h * h);
}

}  // namespace galvorn
