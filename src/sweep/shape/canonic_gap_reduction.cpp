/*
 * Measures how sharply the swept surface turns at the inner domain borders of each break interval,
 * fixes the worst free borders first, and builds the laws the implicit profile uses at the breaks.
 * ReduceGaps drives EvalBorderJump and GapCandidateFits, and installs a rebuilt direction law
 * after each pick, so the next scan measures with it. Both helpers move the current domain.
 * BuildBreakLaws collects side data at each inner break and, in pass 2, has FillBreaksWithoutData
 * complete the breaks that gave none.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "canonic_preparation.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

namespace {

QelMathPoint PointAt(const std::vector<double>& xyz, int i) {
  return QelMathPoint(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

double UnsignedAngle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

}  // namespace

// Finds the turn at border w from three sections: a just before, m on it, b just after. A side
// constrained to at least G1 gets its angle at the point next to its end, index 1 or n - 2; the
// other entries stay 0.
void QelFrFSweepCanonicProfileCx2::EvalBorderJump(double w, double* angles, const int pair[2]) {
  if (!GetTolerance()) QelVyrRaiseNull();
  const double epsilon = GetTolerance()->GetNoiseRatio();
  const bool smooth = GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth;
  double delta = 0.001;
  if (smooth) delta *= std::min(_Domains[pair[0]].GetLength(), _Domains[pair[1]].GetLength());
  // On a closed spine the section before w = 0 lies at the far end, so the samples sit at 1 -
  // delta, 0 and delta. Only from the smooth level on does w near 1 count as the seam too.
  const bool seam = IsClosedOnSpine() && (w < epsilon || (smooth && 1.0 - w < epsilon));
  const int n = _NbSectionPoints;
  std::vector<double> a(3 * n);
  std::vector<double> m(3 * n);
  std::vector<double> b(3 * n);
  auto section = [&](double t, int domain, std::vector<double>& out) {
    SetCurrentDomain(domain);
    // Request clears the sub-order after one evaluation, so it has to be set again before each
    // section.
    int subOrder = 2;
    DataForNextEval(1, &subOrder, nullptr);
    EvalPoints(t, out.data());
  };
  if (seam) {
    section(1.0 - delta, pair[0], a);
    section(0.0, pair[1], m);
    section(delta, pair[1], b);
  } else {
    section(w - delta, pair[0], a);
    section(w, pair[0], m);
    section(w + delta, pair[1], b);
  }
  std::fill(angles, angles + n, 0.0);
  for (int s = 0; s < 2; ++s) {
    const QelFrFShapeConstraint* constraint = GetShapeConstraint(s);
    const int continuity = constraint ? constraint->GetContinuity() : FrFG0;
    if (continuity < FrFG1) continue;
    const int e = s == 0 ? 0 : n - 1;
    const int q = s == 0 ? 1 : n - 2;
    const QelMathVector tangent = PointAt(m, q) - PointAt(m, e);
    // Both cross products use the same end leg, so they are surface normals just before and just
    // after the border, and the angle between them is 0 where the surface runs on smoothly.
    const QelMathVector before = tangent.Cross(PointAt(m, q) - PointAt(a, q));
    const QelMathVector after = tangent.Cross(PointAt(b, q) - PointAt(m, q));
    angles[q] = UnsignedAngle(before, after);
  }
}

// Turns the angle between v and the theta law into a signed length d along the sweep, which must
// stay above -l1 and below l2, the scaled lengths of the domains before and after the border.
bool QelFrFSweepCanonicProfileCx2::GapCandidateFits(const Preparation& work, int s, int k, int i,
                                                    double w) {
  const int n = _NbSectionPoints;
  const Preparation::Lists& list = work.sides[s][k];
  const double v = list.values[i];
  std::vector<double> xyz(3 * n);
  SetCurrentDomain(work.FirstDomain(k) + i);
  EvalPoints(w, xyz.data());
  double data[12] = {};
  DataFromLastEval(1, nullptr, data);
  const int e = s == 0 ? 0 : n - 1;
  const int q = s == 0 ? 1 : n - 2;
  const QelMathVector leg = PointAt(xyz, q) - PointAt(xyz, e);
  const double c = leg.Norm();
  const QelLaw* theta = _Constraints[s]->GetAngularLawTheta();
  const double thetaW = theta ? theta->Eval(w) : 0.0;
  const double scale = GetParameterScale();
  const double l1 = _Domains[work.FirstDomain(k) + i - 1].GetLength() * scale;
  const double l2 = _Domains[work.FirstDomain(k) + i].GetLength() * scale;
  const QelMathVector first(data + 3 * s);
  const QelMathVector second(data + 3 * s + 6);
  // For a leg of 10 and an angle difference of 0.2 radians, d is 20 * tan(0.1), about 2.007, so l2
  // must exceed 2.007; with the sign turned below, l1 must.
  double d = 2.0 * c * std::tan(0.5 * (v - thetaW));
  if (first.Cross(second).Dot(leg) < 0.0) d = -d;
  return d + l1 > 0.0 && l2 - d > 0.0;
}

void QelFrFSweepCanonicProfileCx2::ReduceGaps(Preparation& work) {
  const bool bothTangent = _NbConstraints >= 2 && _Constraints && _Constraints[0] &&
                           _Constraints[1] && _Constraints[0]->GetContinuity() >= FrFG1 &&
                           _Constraints[1]->GetContinuity() >= FrFG1;
  const int n = _NbSectionPoints;
  std::vector<double> angles(n);
  for (int k = 0; k < work.intervals; ++k) {
    // Each pick fixes one more free border, so the rescans end.
    for (;;) {
      double threshold = 0.1 * std::numbers::pi / 180.0;
      int bestSide = -1;
      int bestIndex = -1;
      for (int s = 0; s < 2; ++s) {
        if (work.sides[s].empty()) continue;
        const Preparation::Lists& list = work.sides[s][k];
        for (int i = 1; i + 1 < static_cast<int>(list.parameters.size()); ++i) {
          if (list.flags[i] != 0) continue;
          const double w = list.parameters[i];
          // Border i parts domains i - 1 and i of the interval: with FirstDomain(k) = 3, border 1
          // lies between domains 3 and 4.
          const int pair[2] = {work.FirstDomain(k) + i - 1, work.FirstDomain(k) + i};
          EvalBorderJump(w, angles.data(), pair);
          const double gap = angles[s == 0 ? 1 : n - 2];
          if (gap <= threshold) continue;
          if (bothTangent && !GapCandidateFits(work, s, k, i, w)) continue;
          bestSide = s;
          bestIndex = i;
          // Raising the threshold to this gap leaves the largest jump of both sides as the pick,
          // and on a tie the first one found.
          threshold = gap;
        }
      }
      if (bestSide < 0) break;
      work.sides[bestSide][k].flags[bestIndex] = 1;
      QelLaw* law = BuildDirectionLaw(work, bestSide);
      Remember(law);
      // The new law must be in place before the rescan, as GapCandidateFits reads theta from the
      // constraint.
      _Constraints[bestSide]->SetAngularLawTheta(law);
      if (auto* implicit = dynamic_cast<QelFrFImplicitProfileCx2*>(_ImplicitProfile)) {
        implicit->SetLawState(0);
      }
    }
  }
  _CurrentDomain = -1;
}

// With one interval there is no inner break, so count stays 0 and SetSideParameters is not called.
void QelFrFSweepCanonicProfileCx2::BuildBreakLaws(const Preparation& work, int pass) {
  const int n = work.intervals;
  if (n <= 0) return;
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();
  constexpr int kMaxLaws = 2;
  // Two values per interval let a law jump at a break: break i fills 2 * i - 1 for the interval
  // before it and 2 * i for the one after. With three intervals, break 1 fills 1 and 2, break 2
  // fills 3 and 4, and 0 and 5 are the outer ends.
  std::vector<std::vector<double>> values(kMaxLaws, std::vector<double>(2 * n, 0.0));
  std::vector<std::vector<int>> flags(kMaxLaws, std::vector<int>(n + 1, 0));
  int count = 0;
  for (int i = 1; i < n; ++i) {
    double out[4] = {};
    int outFlags[2] = {};
    int laws = 0;
    // The last domain of interval i and the first of interval i + 1 (breaks[i] is b(i+1)).
    const int domains[2] = {work.breaks[i], work.breaks[i] + 1};
    _ImplicitProfile->ComputeSideData(this, pass, work.breakParameters[i], domains, out, outFlags,
                                      &laws);
    count = std::max(count, std::min(laws, kMaxLaws));
    for (int j = 0; j < std::min(laws, kMaxLaws); ++j) {
      values[j][2 * i - 1] = out[2 * j];
      values[j][2 * i] = out[2 * j + 1];
      flags[j][i] = outFlags[j];
    }
  }
  for (int j = 0; j < kMaxLaws; ++j) {
    // No side data is asked for at the outer ends: pass 1 fixes them at 1, while pass 2 leaves
    // them unflagged, so FillBreaksWithoutData takes them as ends without data.
    values[j][0] = values[j][2 * n - 1] = pass == 1 ? 1.0 : 0.0;
    flags[j][0] = flags[j][n] = pass == 1 ? 1 : 0;
  }
  const QelLawUtilities utilities(factory);
  std::vector<QelLaw*> laws;
  std::vector<QelLaw*> extras;
  for (int j = 0; j < count; ++j) {
    std::vector<double> weights(n + 1, 1.0);
    std::vector<double> ratios(n + 1);
    for (int m = 0; m <= n; ++m) ratios[m] = flags[j][m];
    bool needsWeights = false;
    if (pass == 2) needsWeights = FillBreaksWithoutData(work, values[j], flags[j], weights, ratios);
    QelLaw* law = utilities.CreatePiecewiseLinearLaw(n + 1, work.breakParameters.data(),
                                                     values[j].data(), -1);
    utilities.SetScaleOption(law, 0, pass == 2 ? 1 : 0, 1);
    Remember(law);
    laws.push_back(law);
    if (pass == 2 && needsWeights) {
      QelLaw* weightLaw =
          utilities.CreatePiecewiseConstantLaw(n + 1, work.breakParameters.data(), weights.data());
      QelLaw* ratioLaw =
          utilities.CreatePiecewiseLinearLaw(n + 1, work.breakParameters.data(), ratios.data(), 0);
      utilities.SetScaleOption(weightLaw, 0, 0, 1);
      utilities.SetScaleOption(ratioLaw, 0, 0, 1);
      Remember(weightLaw);
      Remember(ratioLaw);
      extras.push_back(weightLaw);
      extras.push_back(ratioLaw);
    }
  }
  if (laws.empty()) return;
  // Weights at count + j, ratios at count + j + 2.
  std::vector<QelLaw*> all(laws);
  if (!extras.empty()) {
    all.resize(laws.size() + 4, nullptr);
    for (std::size_t e = 0; e < extras.size(); e += 2) {
      const std::size_t j = e / 2;
      all[laws.size() + j] = extras[e];
      all[laws.size() + j + 2] = extras[e + 1];
    }
  }
  _ImplicitProfile->SetSideParameters(pass, static_cast<int>(all.size()), all.data());
}

// Walks the spans between neighbouring breaks u and v that have data, with the outer ends closing
// the first and last span. Returns true if a span with a break inside lacks data at one end or
// both, which is when the caller builds weight and ratio laws.
bool QelFrFSweepCanonicProfileCx2::FillBreaksWithoutData(const Preparation& work,
                                                         std::vector<double>& values,
                                                         const std::vector<int>& flags,
                                                         std::vector<double>& weights,
                                                         std::vector<double>& ratios) {
  const int n = work.intervals;
  const std::vector<double>& p = work.breakParameters;
  bool needsWeights = false;
  int u = 0;
  while (u < n) {
    int v = u + 1;
    while (v < n && flags[v] != 1) ++v;
    const bool atU = flags[u] == 1;
    const bool atV = flags[v] == 1;
    for (int m = u + 1; m < v; ++m) {
      const double r = (p[m] - p[u]) / (p[v] - p[u]);
      if (atU && atV) {
        // The value after u runs to the value before v.
        const double value = (1.0 - r) * values[2 * u] + r * values[2 * v - 1];
        // With breaks 1, 2 and 3 at parameters 1, 2 and 3 and data at 1 and 3, r is 0.5 for break
        // 2; 0.2 after break 1 and 0.6 before break 3 give 0.4 on both sides of break 2.
        values[2 * m - 1] = values[2 * m] = value;
        weights[m] = 1.0;
        ratios[m] = 1.0;
      } else {
        weights[u] = 2.0;
        needsWeights = true;
        // The end with data: the value after u (2u), or the value before v (2v - 1).
        values[2 * m - 1] = atV ? values[2 * v - 1] : values[2 * u];
        weights[m] = 2.0;
        // With data at one end, the ratio grows toward that end: a quarter of the way from u it is
        // 0.25 with data at v and 0.75 with data at u.
        ratios[m] = atV ? r : 1.0 - r;
      }
    }
    u = v;
  }
  return needsWeights;
}

}  // namespace galvorn
