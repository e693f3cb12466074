/*
 * Brings a set of multiforms onto the parameter range of a reference and onto one common knot
 * vector of their highest degree. After the change of range, multiforms that already agree are
 * left as they are. Otherwise each in turn loses its periodicity, has its inner knots snapped to
 * the union gathered so far and adds its own knots to it, so the order of the list can affect the
 * result. Only when the union is complete do all of them take the common vector.
 */
#include "galvorn/platform/spline/homogenize.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/spline/knot_list.h"

namespace galvorn {
namespace {

/// The multiplicity wanted at each knot value.
using KnotUnion = std::map<double, int>;

// The union must not be empty. A tie goes to the lower knot: among 0 and 1, 0.5 gives 0.
double NearestKnot(const KnotUnion& knots, double t) {
  const auto above = knots.lower_bound(t);
  if (above == knots.begin()) return above->first;
  const double below = std::prev(above)->first;
  return above == knots.end() || t - below <= above->first - t ? below : above->first;
}

/// Whether a multiform whose knot has moved stays within its resolution of the original, on the
/// arcs that feel that knot.
bool StaysInPlace(const QelMathNurbsMultiForm& moved, const QelMathNurbsMultiForm& original,
                  int rank) {
  const QelKnotVector& knots = *moved.GetKnotVector();
  // At least 1, so that degree 0 still has arcs to test and the division by `steps` holds. For
  // rank 5 of a cubic, arcs 2 to 7 are sampled at seven points each, where there are that many
  // arcs.
  const int reach = std::max(1, knots.GetDegree());
  const int steps = 2 * reach;
  const double resolution = moved.GetTolerance()->GetResolution();
  const int lastArc = std::min(knots.GetNumberOfArcs(), rank + reach - 1);
  for (int arc = std::max(1, rank - reach); arc <= lastArc; ++arc) {
    const double start = knots.GetKnotValue(arc);
    for (int i = 0; i <= steps; ++i) {
      const double t = start + (knots.GetKnotValue(arc + 1) - start) * i / steps;
      for (int form = 1; form <= moved.GetNumberOfForms(); ++form) {
        if (moved.EvalPoint(t, form).DistanceTo(original.EvalPoint(t, form)) >= resolution)
          return false;
      }
    }
  }
  return true;
}

/// Moves the inner knots that nearly are knots of the union onto those.
void SnapKnots(QelMathNurbsMultiForm& multiform, const KnotUnion& knotUnion, double reach) {
  // Copied before the first move, so every later test measures the sum of all moves so far, not
  // just the latest one.
  const QelMathNurbsMultiForm original = multiform;
  const QelKnotVector& knots = *multiform.GetKnotVector();
  const double epsilon = knots.GetKnotEpsilon();
  // The first and last knots are left out, since they carry the range that all multiforms now
  // share.
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    const double value = knots.GetKnotValue(rank);
    const double target = NearestKnot(knotUnion, value);
    const double distance = std::abs(target - value);
    if (distance == 0.0 || distance > std::max(reach, epsilon)) continue;
    // The target must lie strictly between the neighbours, or two knots would fall together or
    // change order. With knots 0.49 and 0.5, a target of 0.5 leaves 0.49 where it is.
    if (target <= knots.GetKnotValue(rank - 1) || target >= knots.GetKnotValue(rank + 1)) continue;
    multiform.SetKnotValue(rank, target);
    if (!StaysInPlace(multiform, original, rank)) multiform.SetKnotValue(rank, value);
  }
}

void AddToUnion(const QelKnotVector& knots, int degree, KnotUnion& knotUnion) {
  for (int i = 0; i < knots.GetNumberOfKnots(); ++i) {
    int& multiplicity = knotUnion[knots.GetKnots()[i]];
    // Raising the degree raises each multiplicity by as much to keep the same continuity: a double
    // knot of a cubic counts as 4 at degree 5. The largest demand at a value wins.
    multiplicity =
        std::max(multiplicity, knots.GetMultiplicities()[i] + degree - knots.GetDegree());
  }
}

}  // namespace

void QelHomogenizeMultiForms(std::span<QelMathNurbsMultiForm* const> multiforms,
                             const QelMathNurbsMultiForm& reference, double mergeRatio) {
  QelMathRequire(!reference.IsEmpty(), "empty multiform",
                 "the reference is empty, where it has poles");
  // A copy, because the reference may itself be in the list and change below.
  const QelKnotVector referenceKnots = *reference.GetKnotVector();
  const double first = referenceKnots.GetFirstKnot();
  const double last = referenceKnots.GetLastKnot();
  int degree = 0;
  for (const QelMathNurbsMultiForm* multiform : multiforms) {
    QelMathRequire(multiform && !multiform->IsEmpty(), "empty multiform",
                   "a null or empty one, where each has poles");
    degree = std::max(degree, multiform->GetDegree());
  }

  for (QelMathNurbsMultiForm* multiform : multiforms) multiform->ChangeParametricSpace(first, last);
  const auto differ = [](const QelMathNurbsMultiForm* a, const QelMathNurbsMultiForm* b) {
    return *a->GetKnotVector() != *b->GetKnotVector();
  };
  // An empty list or a single multiform also ends here, with only the range changed.
  if (std::adjacent_find(multiforms.begin(), multiforms.end(), differ) == multiforms.end()) return;

  // The reference offers its values; a knot enters the result only when an input has it.
  KnotUnion knotUnion;
  for (int i = 0; i < referenceKnots.GetNumberOfKnots(); ++i)
    knotUnion[referenceKnots.GetKnots()[i]] = 0;
  for (QelMathNurbsMultiForm* multiform : multiforms) {
    multiform->RemovePeriodicity();
    // The ratio is a fraction of the range: 0.01 over a range of 10 lets a knot move by up to 0.1.
    SnapKnots(*multiform, knotUnion, mergeRatio * (last - first));
    AddToUnion(*multiform->GetKnotVector(), degree, knotUnion);
  }

  QelKnotList list;
  for (const auto& [value, multiplicity] : knotUnion) {
    // Values still at 0 came from the reference alone and are dropped. The map hands over the
    // others in increasing order.
    if (multiplicity > 0) list.Append(value, multiplicity);
  }
  const QelKnotVector common = list.Clamped(degree, referenceKnots);
  for (QelMathNurbsMultiForm* multiform : multiforms) multiform->ChangeKnotVector(common);
}

}  // namespace galvorn
