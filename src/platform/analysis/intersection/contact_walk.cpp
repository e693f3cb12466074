/*
 * Follows a curve both ways from a known contact for as long as it stays within a tolerance of its
 * target. WalkContact runs WalkOneWay first towards falling and then towards rising parameters,
 * and arranges the contacts of both in one rising list. The length and end tests of ContactStretch
 * depend on that order and on the list holding at least the seed. The other helpers rank contacts
 * and test the ends and breaks of a curve tree.
 */
#include "platform/analysis/intersection/contact_walk.h"

#include <algorithm>
#include <tuple>

#include "galvorn/platform/base/report.h"

namespace galvorn::analysis {
namespace {

/// The first step, and the precision of the ends of a stretch, in tolerances.
constexpr double kFinestStep = 2;
/// A step that was meant to be the finest may come out this much longer.
constexpr double kStepSlack = 1.25;
constexpr int kLeastStepsPerPiece = 8;
constexpr int kMaxSteps = 1000000;

/// Appends the contacts on one side of a seed, and answers the first one beyond the tolerance.
std::optional<Contact> WalkOneWay(const CurveTree& curve, const Contact& seed, int sense,
                                  double tolerance, ContactTracker track,
                                  std::vector<Contact>& contacts) {
  const double finest = kFinestStep * tolerance;
  int index = curve.Locate(seed.t);
  Contact here = seed;
  double step = finest / curve.Eval(curve.Piece(index), seed.t, 1).d1.Norm();

  for (int i = 0; i < kMaxSteps; ++i) {
    const CurvePiece& piece = curve.Piece(index);
    const double joint = sense > 0 ? piece.high : piece.low;
    if (here.t == joint) {
      index += sense;
      if (index < 0 || index == curve.PieceCount()) return std::nullopt;
      continue;
    }
    const double leastStep = TieLength(std::abs(here.t) + kEpsilon * (piece.high - piece.low));
    step = std::min((piece.high - piece.low) / kLeastStepsPerPiece, step);
    step = std::max(step, leastStep);
    // A step that would reach the joint is set to the joint itself, so the exact comparison above
    // succeeds in the next round and the joint is among the contacts.
    const double t = step < std::abs(joint - here.t) ? here.t + sense * step : joint;

    const Contact next = track(t, here);
    const double chord = next.point.DistanceTo(here.point);
    // With a tolerance of 0.001 the finest step is 0.002, and a chord up to 0.0025 still counts as
    // finest. Only a finest step may end the walk; a longer one that leaves the tolerance is
    // retried at half its length.
    const bool isFinest = chord <= kStepSlack * finest || step == leastStep;
    if (next.distance > tolerance && isFinest) return next;
    if (!isFinest && (next.distance > tolerance || chord > std::min(here.reach, next.reach))) {
      // Halves the step really taken, which the joint may have cut short; half of the uncut step
      // could reach for the same joint again.
      step = 0.5 * std::abs(t - here.t);
      continue;
    }
    contacts.push_back(next);
    here = next;
    step *= 2;
  }
  QelVyrRaiseNull();  // the steps ran out before the contact ended: a failed computation
}

}  // namespace

double ContactStretch::Length(double low, double high) const {
  double length = 0;
  for (std::size_t i = 1; i < contacts.size(); ++i) {
    const Contact& a = contacts[i - 1];
    const Contact& b = contacts[i];
    // For contacts at 0, 1 and 2 and a range from 0.5 to 2, the first chord counts by half and the
    // second in full. A chord outside the range gets no positive share.
    const double share = (std::min(b.t, high) - std::max(a.t, low)) / (b.t - a.t);
    if (share > 0) length += share * a.point.DistanceTo(b.point);
  }
  return length;
}

bool ContactStretch::CanEndAt(const Contact& contact, double tolerance) const {
  const double nearby = kPointLikeTolerances * tolerance;
  return contact.distance <= seed.distance + kCoincidenceShare * tolerance ||
         contact.point.DistanceTo(contacts.front().point) <= nearby ||
         contact.point.DistanceTo(contacts.back().point) <= nearby;
}

ContactStretch WalkContact(const CurveTree& curve, const Contact& seed, double tolerance,
                           ContactTracker track) {
  ContactStretch stretch;
  stretch.seed = seed;
  // This walk appends by falling parameter, hence the reversal before the seed and the forward
  // contacts are added.
  stretch.before = WalkOneWay(curve, seed, -1, tolerance, track, stretch.contacts);
  std::reverse(stretch.contacts.begin(), stretch.contacts.end());
  stretch.contacts.push_back(seed);
  stretch.after = WalkOneWay(curve, seed, 1, tolerance, track, stretch.contacts);
  return stretch;
}

void SortClosestFirst(std::vector<Contact>& contacts) {
  const auto key = [](const Contact& contact) {
    // Distances within rounding count as zero, so that the parameter decides between them and not
    // noise.
    const bool isExact = contact.distance <= TieLength(Magnitude(contact.point));
    return std::tuple(isExact ? 0 : contact.distance, contact.t, contact.foot.u, contact.foot.v);
  };
  std::sort(contacts.begin(), contacts.end(),
            [&](const Contact& a, const Contact& b) { return key(a) < key(b); });
}

bool IsEndOrBreak(const CurveTree& curve, double t) {
  const CurveSpan& span = curve.Piece(curve.Locate(t)).span;
  return t == span.low || t == span.high;
}

bool IsClosed(const CurveTree& curve, double tolerance) {
  return curve.Pieces().front().start.DistanceTo(curve.Pieces().back().end) <= tolerance;
}

}  // namespace galvorn::analysis
