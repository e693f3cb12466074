// The order of positions along a chain, and the lengths between them.

#include <algorithm>
#include <cmath>

#include "curve/composite/chain/chain.h"
#include "galvorn/platform/analysis/confusion.h"
#include "galvorn/platform/analysis/curve_length.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

// The sign of a comparison tells the order and its size the nearness, so only the size is tested
// here.
bool IsNear(int comparison) { return std::abs(comparison) < Chain::kApart; }

/// `CompareParams` under an optional tolerance.
int Compare(const Chain& chain, const double* tolerance, const QelFrFCCvParam& a,
            const QelFrFCCvParam& b) {
  return tolerance ? chain.CompareParams(*tolerance, a, b) : chain.CompareParams(a, b);
}

}  // namespace

// ArcLength, GetParamFromLength and the confusion operator all get their configuration here, so a
// length and its inversion are computed under the same settings. Below the version level they run
// with null.
QelSoftwareConfiguration* Chain::GetLengthConfiguration() const {
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  const int level = GetVyrLevel(configuration, "CCV_MassPropertiesVersionning");
  return level >= QelVyrVersionLevel_CCV_MassPropertiesVersionning ? configuration : nullptr;
}

double Chain::ArcLength(const ChainLink& link, const QelCrvParam& a, const QelCrvParam& b) const {
  return QelMassProperties1D(GetLengthConfiguration(), link.curve).GetLengthFromParams(a, b);
}

// ---- Comparison ----

int Chain::CompareParams(double tolerance, const QelFrFCCvParam& a, const QelFrFCCvParam& b) const {
  const ChainLink* link = Enter(a.GetCurveIndex());
  if (!link || !Enter(b.GetCurveIndex())) return kIdentical;

  const bool sameCurve = a.GetCurveIndex() == b.GetCurveIndex();
  // The curve's sense turns parameter order into chain order. On a reversed curve, parameters 2
  // and 5 give -1 * -1 = +1, so the position at 2 comes after the one at 5. Positions on different
  // curves need no such turn.
  const int sign = (a < b ? -1 : 1) * (sameCurve ? link->Sense() : 1);
  tolerance = std::max(tolerance, GetTolerance().GetNoiseLength());
  // The cheap test in space comes first, since points that are apart in space cannot be near along
  // the chain. With a tolerance of 0.1 and points 0.3 apart, 0.09 >= 0.01 settles it without any
  // arc length.
  if (EvalPoint(a).SquareDistanceTo(EvalPoint(b)) >= tolerance * tolerance) return sign * kApart;
  if (sameCurve) return sign * NearnessOnCurve(tolerance, *link, a.GetCrvParam(), b.GetCrvParam());
  // The measure across joints expects the earlier position first, so the arguments are swapped
  // when a is the later one, and the sign is put back outside.
  return sign < 0 ? -NearnessAcrossJoints(tolerance, a, b) : NearnessAcrossJoints(tolerance, b, a);
}

int Chain::CompareParams(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const {
  return CompareParams(GetDefaultResolution(), a, b);
}

/// For two parameters whose points are near in space.
int Chain::NearnessOnCurve(double tolerance, const ChainLink& link, const QelCrvParam& a,
                           const QelCrvParam& b) const {
  if (IsEqualForCrvParam(a, b, link.curve)) return kIdentical;
  // From here on the parameters really differ. Nearness in space is not enough then: the two ends
  // of a closed curve share a point but lie a whole curve length apart.
  if (std::abs(a - b) < GetTolerance().GetNoiseLength()) return kSamePoint;

  if (_VyrLevel >= QelVyrVersionLevel_ConfusionPtOnCrvPtOnCrvMassV2) {
    try {
      const std::unique_ptr<QelConfusion> confusion(QelCreateConfusion(
          _CachedFactory, GetLengthConfiguration(), a, b, link.curve, tolerance, QelSkillAdvanced));
      confusion->Run();
      return confusion->IsConfused() ? kWithinTolerance : kApart;
    } catch (const QelError&) {
      // The arc length decides.
    }
  }
  // Reached at older version levels, and when the confusion operator throws.
  return ArcLength(link, a, b) > tolerance ? kApart : kWithinTolerance;
}

/// For two ordered positions, on different curves, whose points are near in space.
int Chain::NearnessAcrossJoints(double tolerance, const QelFrFCCvParam& first,
                                const QelFrFCCvParam& second) const {
  const double epsilon = GetTolerance().GetNoiseLength();
  double distance = 0;
  bool oneJoint = true;
  // Adds the part of curve i between two parameters. Once the sum is above the tolerance the
  // answer is known, so later calls do nothing. Parts shorter than the noise length are ignored
  // and leave oneJoint set.
  const auto add = [&](int i, const QelCrvParam& from, const QelCrvParam& to) {
    if (distance > tolerance || std::abs(to - from) < epsilon) return;
    const ChainLink& link = _Links[i];
    const double chord = link.curve->EvalPoint(from).DistanceTo(link.curve->EvalPoint(to));
    // A chord is never longer than its arc, so a chord above the tolerance already decides and
    // saves the arc length computation.
    distance += chord > tolerance ? chord : ArcLength(link, from, to);
    oneJoint = false;
  };

  const int i = first.GetCurveIndex();
  const int j = second.GetCurveIndex();
  add(i, first.GetCrvParam(), GetCurveExtremityParam(i, kEnd));
  add(j, GetCurveExtremityParam(j, kStart), second.GetCrvParam());
  // The curves in between count in full. With a tolerance of 0.1, a tail of 0.04 and a head of
  // 0.03 make 0.07, which is within it; a curve of 0.05 between them brings the sum to 0.12, and
  // the positions are apart.
  for (int k = i + 1; k < j && distance <= tolerance; ++k) {
    add(k, _Links[k].limits.GetLow(), _Links[k].limits.GetHigh());
  }
  // Still set only if no part had a noticeable extent, so both positions sit on the same joint.
  if (oneJoint) return kSamePoint;
  return distance > tolerance ? kApart : kWithinTolerance;
}

int Chain::IsEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const {
  return IsNear(CompareParams(a, b));
}

int Chain::IsEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b, double tolerance) const {
  return IsNear(CompareParams(tolerance, a, b));
}

int Chain::IsGreaterOrEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const {
  const int i = a.GetCurveIndex();
  const int j = b.GetCurveIndex();
  // On one curve the bare parameters are compared, without a tolerance, and a reversed curve turns
  // the order round.
  if (i == j) return GetOrientation(i) < 0 ? a <= b : a >= b;
  if (j != i + 1) return j < i;
  // The end of curve i and the start of curve i + 1 are the same joint. There a counts as equal to
  // b although its index is lower, so the test holds in both directions.
  return IsEqualForCrvParam(a.GetCrvParam(), GetCurveExtremityParam(i, kEnd), GetCurve(i)) &&
         IsEqualForCrvParam(b.GetCrvParam(), GetCurveExtremityParam(j, kStart), GetCurve(j));
}

// Always sets snapped, to the extremity or to the position itself, and answers whether it snapped.
// The start is tried first, so on a curve shorter than the tolerance it wins even for a position
// at the end.
int Chain::SnapToCurveExtremity(const QelFrFCCvParam& position, QelFrFCCvParam& snapped,
                                const double* tolerance) const {
  for (const int side : {kStart, kEnd}) {
    const QelFrFCCvParam extremity = GetCurveExtremityPosition(position.GetCurveIndex(), side);
    if (IsNear(Compare(*this, tolerance, position, extremity))) {
      snapped = extremity;
      return 1;
    }
  }
  snapped = position;
  return 0;
}

int Chain::IsInsideCurve(const QelFrFCCvParam& position, const double* tolerance) const {
  QelFrFCCvParam snapped;
  return !SnapToCurveExtremity(position, snapped, tolerance);
}

/// A tolerance above the resolution may reach both ends of a short range. The start then wins,
/// unless the end alone is within the resolution.
int Chain::GetPositionInRange(const QelFrFCCvParam& position, const QelFrFCCvParam& start,
                              const QelFrFCCvParam& end, const double* tolerance) const {
  const bool large = tolerance && GetDefaultResolution() < *tolerance;
  const int toStart = Compare(*this, tolerance, position, start);
  // With a large tolerance, being near the start is not final yet, because the position may be
  // exactly at the end of a short range.
  if (IsNear(toStart) && (!large || IsEqual(position, start))) return kAtStart;
  if (toStart == -kApart) return kOutside;

  const int toEnd = Compare(*this, tolerance, position, end);
  // Take a resolution of 0.001, a tolerance of 0.1 and a range 0.05 long. A position 0.02 from the
  // start is near both ends but equal to neither, and gives kAtStart; one right at the end gives
  // kAtEnd.
  if (IsNear(toEnd)) return !IsNear(toStart) || IsEqual(position, end) ? kAtEnd : kAtStart;
  if (toEnd == kApart) return kOutside;
  // Near the start only, but beyond the resolution: the first test let this case through.
  return IsNear(toStart) ? kAtStart : kInside;
}

int Chain::GetPositionOnCurve(const QelFrFCCvParam& position, const double* tolerance) const {
  const int i = position.GetCurveIndex();
  return GetPositionInRange(position, GetCurveExtremityPosition(i, kStart),
                            GetCurveExtremityPosition(i, kEnd), tolerance);
}

int Chain::IsCrvDegenerate(int i) const {
  const ChainLink* link = Enter(i);
  if (!link) return 0;
  // Computed on first demand and kept in the link, at the default resolution. Whatever changes the
  // curve or its limits must also clear the kept value.
  if (!link->degenerate) {
    link->degenerate = IsEqual({i, link->limits.GetLow()}, {i, link->limits.GetHigh()});
  }
  return *link->degenerate;
}

// ---- Lengths ----

template <class Measure>
double Chain::SumAlong(const QelFrFCCvParam& first, const QelFrFCCvParam& second,
                       Measure measure) const {
  // Expects first not to lie after second. For curves 0 and 2 it adds the tail of 0, the whole of
  // 1 and the head of 2. Gaps between curves are not measured.
  const int i = first.GetCurveIndex();
  const int j = second.GetCurveIndex();
  if (!Enter(i) || !Enter(j)) return 0;
  if (i == j) return measure(_Links[i], first.GetCrvParam(), second.GetCrvParam());

  double sum = measure(_Links[i], first.GetCrvParam(), GetCurveExtremityParam(i, kEnd)) +
               measure(_Links[j], GetCurveExtremityParam(j, kStart), second.GetCrvParam());
  for (int k = i + 1; k < j; ++k) {
    sum += measure(_Links[k], _Links[k].limits.GetLow(), _Links[k].limits.GetHigh());
  }
  return sum;
}

double Chain::GetLength(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const {
  const int comparison = CompareParams(a, b);
  // Positions nearer than kWithinTolerance get exactly 0; from that rank on the length is
  // measured, even when it is below the tolerance.
  if (std::abs(comparison) < kWithinTolerance) return 0;
  const auto length = [this](const ChainLink& link, const QelCrvParam& from,
                             const QelCrvParam& to) { return ArcLength(link, from, to); };
  // Positive when a comes first, negative when b does. SumAlong gets the earlier position first in
  // both cases.
  return comparison < 0 ? SumAlong(a, b, length) : -SumAlong(b, a, length);
}

double Chain::GetParametricLength(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const {
  const auto span = [](const ChainLink&, const QelCrvParam& from, const QelCrvParam& to) {
    return std::abs(to - from);
  };
  if (!IsGreaterOrEqual(b, a)) return -SumAlong(b, a, span);
  // At this point b is not before a, so a higher index for a can only mean that both are on one
  // joint.
  return a.GetCurveIndex() > b.GetCurveIndex() ? 0 : SumAlong(a, b, span);  // 0 across a joint
}

double Chain::GetCurveLength(int i) const {
  const ChainLink* link = Enter(i);
  if (!link) return 0;
  if (!link->length) {
    // Measuring from start to end, not from low to high, keeps the order right for a reversed
    // curve.
    link->length =
        GetLength(GetCurveExtremityPosition(i, kStart), GetCurveExtremityPosition(i, kEnd));
  }
  return *link->length;
}

int Chain::GetParamFromLength(double length, QelFrFCCvParam& position) const {
  // Written as a negation so that NaN is refused too. A result of 1 means failure and leaves
  // position untouched.
  if (!(length >= 0)) return 1;
  double remaining = length;
  for (int i = 0; i < Count(); ++i) {
    const ChainLink& link = _Links[i];
    const double own = ArcLength(link, link.limits.GetLow(), link.limits.GetHigh());
    // Only the last curve has slack, so that a total length with a little rounding error still
    // lands on the chain's end. Elsewhere the excess simply passes to the next curve.
    const double slack = i + 1 == Count() ? own * GetTolerance().GetZeroRatio() : 0;
    if (remaining - own > slack) {
      remaining -= own;
      continue;
    }
    remaining = std::min(remaining, own);
    // Lengths are inverted from the low limit, while a reversed curve is entered at its high one.
    // With curves of length 4 and 10 and a length of 7, 3 remain on the second; if it is reversed,
    // that is 10 - 3 = 7 from its low limit.
    const double fromLow = link.Sense() > 0 ? remaining : own - remaining;
    position.SetCurveIndex(i);
    // Takes the limit itself for the full length, so no error from the inversion moves the
    // position off the extremity.
    position.SetCrvParam(fromLow == own ? link.limits.GetHigh()
                                        : QelMassProperties1D(GetLengthConfiguration(), link.curve)
                                              .GetParamFromLength(link.limits.GetLow(), fromLow));
    return 0;
  }
  return 1;
}

}  // namespace galvorn
