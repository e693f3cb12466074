#pragma once

#include <optional>
#include <vector>

#include "galvorn/platform/numerics/solver/callable.h"
#include "platform/analysis/search/curve_tree.h"
#include "platform/analysis/search/surface_evaluator.h"

// How far a curve stays in touch with a target, which is another curve or a surface. Every
// intersection of a curve first finds some contacts, then walks from each: what lies on one walk is
// one solution.

namespace galvorn::analysis {

/// A point of the curve, and its foot on the target.
struct Contact {
  double t = 0;
  UV foot;  ///< on a curve, u alone
  QelMathPoint point;
  double distance = 0;
  /// The longest step from there that passes over no detail of the target.
  double reach = kUnbounded;
};

/// The contact at a parameter, found from one nearby.
using ContactTracker = QelCallable<Contact(double, const Contact&)>;

/// A stretch no longer than so many tolerances is a point.
inline constexpr double kPointLikeTolerances = 10;
/// Within this share of the tolerance two things coincide, rather than merely touch.
inline constexpr double kCoincidenceShare = 0.01;

/// A connected stretch of the curve within the tolerance of the target.
struct ContactStretch {
  /// By rising parameter. The joints of the pieces of the curve are among them.
  std::vector<Contact> contacts;
  /// The first contacts beyond the tolerance; none where the curve ends.
  std::optional<Contact> before;
  std::optional<Contact> after;
  /// The one from which the walk started.
  Contact seed;

  /// Whether a parameter lies between the contacts that are beyond the tolerance.
  bool Spans(double t) const { return (!before || t > before->t) && (!after || t < after->t); }
  /// The length of the polygon of the contacts between two parameters.
  double Length(double low = -kUnbounded, double high = kUnbounded) const;
  /// Whether the stretch may be said to end at a break: the two coincide there, or it is next to
  /// where they part.
  bool CanEndAt(const Contact& contact, double tolerance) const;
};

/// Walks both ways from a contact within the tolerance, on a tree of flat pieces.
ContactStretch WalkContact(const CurveTree& curve, const Contact& seed, double tolerance,
                           ContactTracker track);

/// Puts the closest contacts first, and the lowest among those that are equally close.
void SortClosestFirst(std::vector<Contact>& contacts);

/// Whether a parameter of the range of a tree is one of its ends or a break of the curve.
bool IsEndOrBreak(const CurveTree& curve, double t);

/// Whether the two ends of the range of a tree meet.
bool IsClosed(const CurveTree& curve, double tolerance);

}  // namespace galvorn::analysis
