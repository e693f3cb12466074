// The side strips of the fill: combs cut at the middle of their sides, with cross vectors whose
// mid-side lengths suit the central network.

#include <cmath>

#include "fill_surface_cx2.h"
#include "fill_tools.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/extract_tool.h"

namespace galvorn {
namespace {

// Turns each side's comb into the strips stored in _SideMultiForms. ComputeSideMultiForms drives
// the work and owns the combs until it returns. With four sides the combs are matched to one
// another and stored whole. With another count, each side gets a start, middle and end parameter,
// its cross vectors are rescaled as a whole comb, and only then is it cut in two. The split
// parameters are shared by the rescaling and the cutting, so they are computed first.
constexpr double kCombRatio = 1.0 / 3.0;

// The combs of one computation; the array and its multiforms are owned.
struct OwnedCombs {
  // Takes over an array made with new[] whose entries were each made with new; a null entry is
  // harmless, and a null array is tested before the loop reads it.
  explicit OwnedCombs(QelFrFNurbsMultiForm** array, int count) : combs(array), n(count) {}
  ~OwnedCombs() {
    if (combs == nullptr) return;
    for (int i = 0; i < n; ++i) delete combs[i];
    delete[] combs;
  }
  // A copy would delete the same combs twice.
  OwnedCombs(const OwnedCombs&) = delete;
  OwnedCombs& operator=(const OwnedCombs&) = delete;
  QelFrFNurbsMultiForm** combs;
  int n;
};

// unit(v); a null vector gives (1, 0, 0).
QelMathVector Unit(const QelMathVector& v) {
  const double length = v.Norm();
  // Only an exactly zero length is caught, which avoids a division by zero; a tiny vector still
  // keeps its own direction.
  return length == 0.0 ? QelMathVector(1.0, 0.0, 0.0) : v / length;
}

double TangentLength(const QelMathPoint& a, const QelMathPoint& aEnd, const QelMathPoint& b,
                     const QelMathPoint& bEnd) {
  const QelMathPoint first[2] = {a, aEnd};
  const QelMathPoint second[2] = {b, bEnd};
  return CalculNormTg(first, second);
}

}  // namespace

void QelFillSurfaceCx2::ComputeSideMultiForms() {
  // Must come before the guard below: once the sides are read in their simplest form, this check
  // returns without testing anything.
  CheckSidesAskedOutsideARun();
  // Swaps _Curves and _Limits until the end of this method. When a caller already holds such a
  // guard this one does nothing, so the outer one restores the caller's sides.
  const SidesAsRead read(*this, QelVyrVersionLevel_Fill_CombsAskedOfTheSidesAsRead);
  const int n = _NbSides;
  OwnedCombs owned(ComputeCombs(), n);
  if (owned.combs == nullptr) QelVyrRaiseNull();
  QelFrFNurbsMultiForm** combs = owned.combs;
  // The corner compatibility reads its thresholds at the level of each comb, and the comb fitted
  // along a side on a surface comes without a configuration (level 0).
  if (Level() >= QelVyrVersionLevel_Fill_SideCombsCarryConfiguration) {
    for (int i = 0; i < n; ++i) combs[i]->SetSoftwareConfiguration(Configuration());
  }
  int freeSides = 0;
  for (int i = 0; i < n; ++i) freeSides += _SideContinuities[i] == 0 ? 1 : 0;

  if (n == 4) {
    MatchFourSideCombs(combs[0], combs[1], combs[2], combs[3], 0);
    // Skipped when all four sides have continuity 0.
    if (freeSides != 4 && _CompatibilityState == 1) {
      QelExtractTool::NBordersCase(combs, 4, kCombRatio, 1, 1, 1, _SideContinuities.data());
    }
    for (int i = 0; i < 4; ++i) _SideMultiForms[i] = *combs[i];
  } else {
    // Three values a side: start, middle and end, so side i reads p[3 * i] to p[3 * i + 2].
    std::vector<double> p(3 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ComputeSplitParameters(combs[i], &p[3 * i]);
    NormaliseCombLengths(n, combs, p.data());
    SplitIntoHalfStrips(n, combs, p.data());
  }
  _CombsToCompute = 0;
}

void QelFillSurfaceCx2::SplitIntoHalfStrips(int n, QelFrFNurbsMultiForm* const* combs,
                                            const double* p) {
  for (int i = 0; i < n; ++i) {
    QelFrFNurbsMultiForm& first = _SideMultiForms[2 * i];
    QelFrFNurbsMultiForm& second = _SideMultiForms[2 * i + 1];
    first = *combs[i];
    second = *combs[i];
    // The cuts are in the comb's own parameters, so they precede the change to [0, 1]. A comb over
    // [0, 10] with its middle at 4 gives [0, 4] and [4, 10], each then run over [0, 1].
    first.ActiveSplit(p[3 * i], p[3 * i + 1]);
    second.ActiveSplit(p[3 * i + 1], p[3 * i + 2]);
    first.ChangeParametricSpace(0.0, 1.0);
    second.ChangeParametricSpace(0.0, 1.0);
  }
}

void QelFillSurfaceCx2::ComputeSplitParameters(const QelFrFNurbsMultiForm* comb, double* p) const {
  if (comb == nullptr || p == nullptr || _GeoFactory == nullptr) {
    QelVyrnull();
    return;
  }
  const QelKnotVector& knots = *comb->GetKnotVector();
  p[0] = knots.GetFirstKnot();
  p[2] = knots.GetLastKnot();
  // The parametric middle stands as the answer if no curve can be made below; otherwise the middle
  // by length replaces it.
  p[1] = (p[0] + p[2]) / 2.0;

  const QelTemporary<QelNurbsCurve> curve(comb->ConvertToNurbsCurve(_GeoFactory));
  if (!curve) {
    QelVyrnull();
    return;
  }
  const QelMassProperties1D measure(Configuration(), curve.Get());
  const QelCrvParam t0 = curve->GetStartLimit();
  const double half = std::fabs(measure.GetLengthFromParams(t0, curve->GetEndLimit())) / 2.0;
  const QelCrvParam middle = measure.GetParamFromLength(t0, half);
  p[1] = middle.GetParam();

  // The nearest knot value, taken when it is an inner one close enough along the side.
  const int count = knots.GetNumberOfKnots();
  int nearest = 1;
  for (int k = 2; k <= count; ++k) {
    // The strict comparison keeps the earlier knot on a tie: among 0, 4, 6 and 10, a middle of 5
    // selects 4.
    if (std::fabs(knots.GetKnotValue(k) - p[1]) < std::fabs(knots.GetKnotValue(nearest) - p[1])) {
      nearest = k;
    }
  }
  // An end knot is refused, since cutting there would leave one half without a range.
  if (nearest > 1 && nearest < count) {
    const double knot = knots.GetKnotValue(nearest);
    if (measure.GetLengthFromParams(curve->CreateParam(knot), middle) < 0.2 * half) p[1] = knot;
  }
}

void QelFillSurfaceCx2::NormaliseCombLengths(int n, QelFrFNurbsMultiForm** combs,
                                             const double* p) const {
  const double e = Tolerance().GetNoiseLength();
  const double scale = Tolerance().GetScale();
  std::vector<QelMathPoint> pairs(2 * static_cast<std::size_t>(n));
  std::vector<double> lengths(n), acc(n, 0.0), ratio(n, 0.0);
  auto mid = [&](int i) -> QelMathPoint& { return pairs[2 * i]; };
  auto inner = [&](int i) -> QelMathPoint& { return pairs[2 * i + 1]; };
  for (int i = 0; i < n; ++i) {
    // Ending the copy at the middle parameter brings the mid-side point and its cross vector's end
    // to the last control points of forms 1 and 2.
    const QelMathNurbsMultiForm half = combs[i]->CopyRange(p[3 * i], p[3 * i + 1]);
    const int last = half.GetNumberOfCPsByForm();
    mid(i) = half.GetOneControlPoint(last, 1);
    inner(i) = half.GetOneControlPoint(last, 2);
    // Kept before setLength moves the inner points, because the final ratio is taken against this
    // original length.
    lengths[i] = (inner(i) - mid(i)).Norm();
  }
  auto setLength = [&](int i, double m) { inner(i) = mid(i) + Unit(inner(i) - mid(i)) * m; };

  // First lengths from the tangent lengths across the loop, side i with side i + N / 2.
  const int half = n / 2;
  for (int i = 0; i < n; ++i) {
    // Each side collects two values, one as i and one as j. With five sides, side 0 meets side 2,
    // then side 3 meets side 0; with six, sides 0 and 3 meet twice.
    const int j = (i + half) % n;
    const double v = TangentLength(mid(i), inner(i), mid(j), inner(j));
    acc[i] += v;
    acc[j] += v;
  }
  // The average of the two values, divided by eight: a sum of 16 gives a length of 1. It waits for
  // the loop above to end, so that every measure there uses the original lengths.
  for (int i = 0; i < n; ++i) setLength(i, acc[i] * 0.5 * 0.125);

  // Then four passes against the network's first rays.
  constexpr int kPasses = 4;
  std::vector<QelMathPoint> network(8 * static_cast<std::size_t>(n));
  QelVyrOutput& out = QelVyrOutput::GetOut();
  for (int pass = 1; pass <= kPasses; ++pass) {
    // Recomputed in each pass because the inner points have moved. Within a pass the network stays
    // fixed and a side changes only its own pair, so the order of the sides does not matter.
    ComputeCentralNetwork(n, pairs.data(), network.data(), nullptr);
    for (int i = 0; i < n; ++i) {
      const double v = TangentLength(network[8 * i], network[8 * i + 2], mid(i), inner(i));
      out << "\n"
          << "Calcul Norme " << v / scale << "\n";
      const double m = 0.5 * v;
      setLength(i, m);
      // An original length of 2 and a final one of 3 give 1.5. At or below the noise length the
      // ratio is 0, avoiding a division by almost nothing.
      if (pass == kPasses) ratio[i] = lengths[i] > e ? m / lengths[i] : 0.0;
    }
  }

  for (int i = 0; i < n; ++i) {
    const int poles = combs[i]->GetNumberOfCPsByForm();
    for (int k = 1; k <= poles; ++k) {
      const QelMathPoint& boundary = combs[i]->GetOneControlPoint(k, 1);
      const QelMathVector cross = combs[i]->GetOneControlPoint(k, 2) - boundary;
      // One ratio serves the whole side, so the cross vectors keep their directions and relative
      // lengths, and the boundary row does not move. A ratio of 0 puts the second row on the
      // boundary.
      combs[i]->SetOneControlPoint(k, 2, boundary + cross * ratio[i]);
    }
  }
}

}  // namespace galvorn
