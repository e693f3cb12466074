#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/cleaning/cleaner/newer_local_search.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

namespace {

/// One curve of the bracketed search: its safety interval, middle, cross parameter, minimal step,
/// third, targets and history. Curve 1 moves its bound from a (far end) towards b (connection),
/// curve 2 from b (far end) towards a (connection).
struct SearchSide {
  double safeLow = 0, safeHigh = 0, middle = 0, cross = 0;
  double step = 0, third = 0, share = 0;
  double overBound = 0, underBound = 0;
  double overError = QeldoubleMax, underError = -QeldoubleMax;
  int targetChanges = 0;
  double lastTarget = -1;
  bool equalised = false;
  int index = 1;
  std::vector<double> sizes;
  std::vector<double> bounds;
};

}  // namespace

int QelCCVCleanerV2Cx6::SearchBoundsInBrackets(QelCCVCleanerV2Cx6LocalSearch& search) {
  const double t = _WorkingLength;
  const double eps = _EqualityEpsilon;
  const double lengthEps = _Tolerance->GetZeroRatio();
  const double scale = _Tolerance->GetScale();
  const int n = _CCVToClean->GetNumberOfCurves();
  const int last = _IterationCount - 1;
  const double a1 = search.a1, b1 = search.b1, a2 = search.a2, b2 = search.b2;
  const double l1 = search.length1, l2 = search.length2;
  double& s1 = search.s1;
  double& s2 = search.s2;
  // The parameter of a curve at an arc length from its start.
  const auto at1 = [&](double length) {
    return _Lengths1 ? _Lengths1->GetCurveParamFromLength(length) : a1 + (b1 - a1) * length / l1;
  };
  const auto at2 = [&](double length) {
    return _Lengths2 ? _Lengths2->GetCurveParamFromLength(length) : a2 + (b2 - a2) * length / l2;
  };

  SearchSide c1, c2;
  const double d1 = l1 <= 2.5 * t ? l1 / 3 : t;
  const double d2 = l2 <= 2.5 * t ? l2 / 3 : t;
  c1.safeLow = at1(d1);
  c1.safeHigh = at1(l1 - d1);
  c1.middle = at1(l1 / 2);
  c2.safeLow = at2(t);
  c2.safeHigh = at2(l2 - d2);
  c2.middle = at2(l2 / 2);
  if (l1 <= l2) {
    c2.cross = at2(l1);
    c1.cross = c1.safeLow;
  } else {
    c1.cross = at1(l1 - l2);
    c2.cross = c2.safeHigh;
  }
  if (c1.middle < c1.safeLow || c1.safeHigh < c1.safeLow) {
    c1.safeLow = a1 + 0.1 * (b1 - a1);
    c1.safeHigh = b1 - 0.1 * (b1 - a1);
    c1.middle = (a1 + b1) / 2;
  }
  if (c2.middle < c2.safeLow || c2.safeHigh < c2.safeLow) {
    c2.safeLow = a2 + 0.1 * (b2 - a2);
    c2.safeHigh = b2 - 0.1 * (b2 - a2);
    c2.middle = (a2 + b2) / 2;
  }

  // Both laws start over their whole curve.
  s1 = a1;
  s2 = b2;
  const double budget = 0.9999 * (_TolApprox + _TolDeform);
  c1.share = IsFreeFirstCurve(search.i) ? budget : budget / 2;
  c2.share = (search.i == n - 2 && !_LastHasReducedInterval) ? budget : budget / 2;
  const double w1 = l1 / (b1 - a1), w2 = l2 / (b2 - a2);
  // The minimal steps are parameter steps: lengths over the speed.
  c1.step = std::min(0.1 * l1, std::max(t, 0.0001 * l1)) / w1;
  c2.step = std::min(0.1 * l2, std::max(t, 0.0001 * l2)) / w2;
  c1.third = (c1.safeHigh - a1) / 3;
  c2.third = (b2 - c2.safeLow) / 3;
  c1.overBound = a1;
  c2.overBound = b2;
  c1.underBound = b1;
  c2.underBound = a2;
  c1.sizes.assign(_IterationCount + 1, 0.0);
  c2.sizes.assign(_IterationCount + 1, 0.0);
  c1.bounds.assign(_IterationCount + 1, 0.0);
  c2.bounds.assign(_IterationCount + 1, 0.0);
  c1.bounds[1] = s1;
  c2.bounds[1] = s2;
  std::fill(_History.begin(), _History.end(), 0.0);
  bool bothUnder = false, adjusted = false;
  double best1 = s1, best2 = s2, bestErr1 = 0, bestErr2 = 0;
  int bestSign = 1;
  int& f1 = search.flags[0];
  int& f2 = search.flags[1];
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (TraceLevel() > 0) {
    out << std::endl << "_____________________" << std::endl;
    out << "Local Opti (New) : " << search.i << " / " << c1.index << " & " << c2.index << std::endl;
    const auto side = [&](int k, double low, double high, const SearchSide& c, double length,
                          double bound) {
      out << "Intervalle " << k << " : [ " << low / scale << " , " << high / scale << " ] "
          << std::endl;
      out << "Intervalle de surete [ " << c.safeLow / scale << " , " << c.safeHigh / scale << " ] "
          << std::endl;
      out << "Longueur de la courbe " << k << "  : " << length / scale
          << " CMP : " << c.middle / scale << " Precision Requise : " << c.step / scale
          << std::endl;
      out << "ErreurCible" << k << " : " << budget / scale << (k == 1 ? " s001 : " : " s002 : ")
          << bound / scale << std::endl;
    };
    side(1, a1, b1, c1, l1, s1);
    side(2, a2, b2, c2, l2, s2);
  }
  using QelCurvesImprovementUtilities::SnapNode;

  const auto runAt = [&](int k) {
    _IterationIndex = k;
    f1 = std::abs(s1 - a1) > eps ? 1 : 0;
    f2 = std::abs(s2 - b2) > eps ? 1 : 0;
    const int flags[2] = {f1, f2};
    try {
      ComputeLocalOpti(search.i, search.a1, s1, search.b1, search.e1, search.targets.t1, l1,
                       search.a2, s2, search.b2, search.e2, search.targets.t2, l2, flags, 0,
                       search.law1, search.law2);
    } catch (const QelError&) {
      delete search.law1;
      delete search.law2;
      search.law1 = search.law2 = nullptr;
      throw;
    }
  };

  // The targets of a pair: a law over at most half of its curve may use the whole budget.
  const auto targetsAt = [&](double bound1, double bound2) {
    return std::pair{bound1 >= c1.middle ? budget : c1.share,
                     bound2 > c2.middle ? c2.share : budget};
  };
  bool atIterationBound = false;
  int k = 1;
  for (; k <= last; ++k) {
    // Clamp into the safety intervals; snap on knots inside them.
    if (c1.safeLow < s1 && s1 < c1.safeHigh) {
      SnapNode(_Factory, Level(), _LeftCurve, s1, QelCurvesImprovementUtilities::kSnapToEnds);
    } else if (s1 <= c1.safeLow) {
      s1 = a1;
    } else {
      s1 = c1.safeHigh;
    }
    if (c2.safeLow < s2 && s2 < c2.safeHigh) {
      if (SnapNode(_Factory, Level(), _RightCurve, s2, QelCurvesImprovementUtilities::kLeaveEnds) &&
          TraceLevel() > 0) {
        out << "Param on curve 2 has been snapped to :" << s2 / scale << std::endl;
      }
    } else if (s2 >= c2.safeHigh) {
      s2 = b2;
    } else {
      s2 = c2.safeLow;
    }
    const auto [tau1, tau2] = targetsAt(s1, s2);
    if (tau1 != c1.lastTarget) ++c1.targetChanges;
    if (tau2 != c2.lastTarget) ++c2.targetChanges;
    c1.lastTarget = tau1;
    c2.lastTarget = tau2;

    runAt(k);
    const double e1 = _Errors1[k], e2 = _Errors2[k];
    const double p1 = _Errors1[k - 1], p2 = _Errors2[k - 1];
    c1.sizes[c1.index] = b1 - s1;
    c2.sizes[c2.index] = s2 - a2;
    if (e1 > tau1 && e2 > tau2 && (e1 < c1.overError || e2 < c2.overError)) {
      c1.overBound = s1;
      c2.overBound = s2;
    }
    if (e1 < tau1 && e2 < tau2 && (e1 > c1.underError || e2 > c2.underError)) {
      c1.underBound = s1;
      c2.underBound = s2;
    }
    const bool over = e1 >= tau1 || e2 >= tau2;
    if (k == 1) {
      best1 = s1;
      best2 = s2;
      bestSign = over ? 1 : -1;
      bestErr1 = e1;
      bestErr2 = e2;
    } else if (over) {
      const double excess = std::max(0.0, e1 - tau1) + std::max(0.0, e2 - tau2);
      const double bestExcess = std::max(0.0, bestErr1 - tau1) + std::max(0.0, bestErr2 - tau2);
      if (bestSign == 1 && excess < bestExcess) {
        best1 = s1;
        best2 = s2;
        bestErr1 = e1;
        bestErr2 = e2;
      }
    } else if (bestSign == 1 || (bestErr1 < e1 && bestErr2 < e2)) {
      best1 = s1;
      best2 = s2;
      bestErr1 = e1;
      bestErr2 = e2;
      bestSign = -1;
    }
    if (TraceLevel() > 0) {
      out << std::endl << "AtIter : " << k << std::endl;
      out << "ErreurCible1 : " << tau1 / scale << " s001 : " << s1 / scale << " Loi1 : " << f1
          << " Err1 : " << e1 / scale << " Size1 : " << (b1 - s1) / scale << std::endl;
      out << "ErreurCible2 : " << tau2 / scale << " s002 : " << s2 / scale << " Loi2 : " << f2
          << " Err2 : " << e2 / scale << " Size2 : " << (s2 - a2) / scale << std::endl;
      out << "Current Best : " << best1 / scale << " / " << best2 / scale << std::endl;
      out << "Bracket U/O : [ " << c1.underBound / scale << " / " << c2.underBound / scale
          << " ] ; [ " << c1.overBound / scale << " / " << c2.overBound / scale << " ] "
          << std::endl;
    }

    // Stop tests.
    bool done1 = false, done2 = false;
    const bool both =
        (s1 != a1 && std::abs(c1.underBound - c1.overBound) <= eps) ||
        (s2 != b2 && std::abs(c2.underBound - c2.overBound) <= eps) ||
        (e1 < tau1 && e1 >= 0.99 * tau1 && e2 < tau2 && e2 >= 0.99 * tau2) ||
        (k != 1 && !adjusted && e1 > tau1 && p1 > tau1 && std::abs(e1 - p1) < lengthEps &&
         e2 > tau2 && p2 > tau2 && std::abs(e2 - p2) < lengthEps) ||
        (e1 > tau1 && std::abs(s1 - c1.safeHigh) <= eps && e2 > tau2 &&
         std::abs(s2 - c2.safeLow) <= eps) ||
        k >= last;
    if (both) {
      done1 = done2 = true;
    } else {
      done1 = (e1 <= tau1 && std::abs(s1 - a1) <= eps) ||
              (k != 1 && e1 < tau1 && p1 < tau1 && std::abs(e1 - p1) / (tau1 - p1) < 0.01) ||
              (c1.index > 1 && !adjusted &&
               std::abs(c1.bounds[c1.index] - c1.bounds[c1.index - 1]) <= c1.step);
      done2 = (e2 <= tau2 && std::abs(s2 - b2) <= eps) ||
              (k != 1 && e2 < tau2 && p2 < tau2 && std::abs(e2 - p2) / (tau2 - p2) < 0.01) ||
              (c2.index > 1 && !adjusted &&
               std::abs(c2.bounds[c2.index] - c2.bounds[c2.index - 1]) <= c2.step);
    }
    adjusted = false;
    if (done1 && done2) {
      if (TraceLevel() > 0) {
        out << "--------- Sortie de la boucle LocalOpti ---------" << std::endl;
        out << "NbIteration : " << k << std::endl;
        out << "Accroche 1 : " << s1 / scale << " Accroche 2 : " << s2 / scale << std::endl;
        out << "Erreur 1 : " << e1 / scale << " Erreur 2 : " << e2 / scale << std::endl;
        out << " Loi 1 3pts ?? : " << f1 << " Loi 2 3pts ?? : " << f2 << std::endl;
      }
      atIterationBound = k >= last;
      ++k;
      break;
    }

    // Damping of targets that keep changing.
    if (c1.targetChanges > 3) {
      c1.overBound += 0.3 * std::max(0.0, c1.middle - c1.overBound);
      s1 = std::max(s1, c1.overBound);
    }
    if (c2.targetChanges > 3) {
      c2.overBound -= 0.3 * std::max(0.0, c2.overBound - c2.middle);
      s2 = std::min(s2, c2.overBound);
    }
    double predicted = 0;
    if (e1 > tau1 || e2 > tau2) {
      // Both intervals shrink, unless one is longer than the other curve.
      bool shrink1 = true, shrink2 = true;
      if (l1 <= l2 && s2 - c2.cross > c2.step) shrink1 = false;
      if (l1 > l2 && s1 - c1.cross < -c1.step) shrink2 = false;
      if (shrink1) {
        const double high = std::max(c1.overBound, c1.underBound);
        const double low = std::min(c1.overBound, c1.underBound);
        const double halfway = std::min(c1.safeHigh, (high + c1.bounds[c1.index]) / 2);
        if (k < 3 && !bothUnder) {
          s1 = std::min(c1.safeHigh, c1.bounds[c1.index] + c1.third);
        } else if (
            c1.targetChanges < 3 &&
            ExtrapolateByLinearFit(c1.sizes.data(), _Errors1, c1.index, k, 0.9999 * tau1,
                                   predicted) &&
            [&] {
              const double candidate = std::min(c1.safeHigh, std::max({a1, s1, b1 - predicted}));
              if (!(candidate > s1 && candidate >= low && candidate <= high)) return false;
              s1 = bothUnder ? candidate : (4 * candidate + halfway) / 5;
              return true;
            }()) {
        } else {
          s1 = halfway;
        }
        if (!c1.equalised && l2 < l1 && s1 > c1.cross && std::abs(s2 - b2) <= eps) {
          s1 = c1.cross;
          c1.equalised = true;
          adjusted = true;
        }
        ++c1.index;
      }
      if (shrink2) {
        const double high = std::max(c2.overBound, c2.underBound);
        const double low = std::min(c2.overBound, c2.underBound);
        const double halfway = std::max(c2.safeLow, (low + c2.bounds[c2.index]) / 2);
        if (k < 3 && !bothUnder) {
          s2 = std::max(c2.safeLow, c2.bounds[c2.index] - c2.third);
        } else if (
            c2.targetChanges < 3 &&
            ExtrapolateByLinearFit(c2.sizes.data(), _Errors2, c2.index, k, 0.9999 * tau2,
                                   predicted) &&
            [&] {
              const double candidate = std::min({s2, b2, std::max(c2.safeLow, a2 + predicted)});
              if (!(candidate < s2 && candidate >= low && candidate <= high)) return false;
              s2 = bothUnder ? candidate : (4 * candidate + halfway) / 5;
              return true;
            }()) {
        } else {
          s2 = halfway;
        }
        if (!c2.equalised && l1 < l2 && s2 < c2.cross && std::abs(s1 - a1) <= eps) {
          s2 = c2.cross;
          c2.equalised = true;
          adjusted = true;
        }
        ++c2.index;
      }
    } else {
      // Both under: both intervals grow.
      bothUnder = true;
      if (s1 > a1) {
        const double high = std::max(c1.overBound, c1.underBound);
        const double low = std::min(c1.overBound, c1.underBound);
        double candidate = 0;
        if (c1.targetChanges < 3 &&
            ExtrapolateByLinearFit(c1.sizes.data(), _Errors1, c1.index, k, 0.9999 * tau1,
                                   predicted) &&
            (candidate = std::min({s1, c1.safeHigh, std::max(a1, b1 - predicted)})) < s1 &&
            candidate > low && candidate < high) {
          s1 = candidate;
        } else {
          s1 = std::max(a1, (low + c1.bounds[c1.index]) / 2);
        }
        ++c1.index;
      }
      if (s2 < b2) {
        const double high = std::max(c2.overBound, c2.underBound);
        const double low = std::min(c2.overBound, c2.underBound);
        double candidate = 0;
        if (c2.targetChanges < 3 &&
            ExtrapolateByLinearFit(c2.sizes.data(), _Errors2, c2.index, k, 0.9999 * tau2,
                                   predicted) &&
            (candidate = std::min(b2, std::max(s2, a2 + predicted))) > s2 && candidate > low &&
            candidate < high) {
          s2 = candidate;
        } else {
          s2 = std::min(b2, (high + c2.bounds[c2.index]) / 2);
        }
        ++c2.index;
      }
    }
    // Intervals that both fit within the other curve are made equally long.
    if (_Lengths1 && _Lengths2) {
      if (s1 >= c1.safeHigh || s2 <= c2.safeLow) {
        s1 = c1.safeHigh;
        s2 = c2.safeLow;
      } else {
        const double lambda1 = l1 - _Lengths1->GetLengthFromCurveParam(s1);
        const double lambda2 = _Lengths2->GetLengthFromCurveParam(s2);
        if (std::abs(lambda1 - lambda2) > eps && lambda1 <= l2 && lambda2 <= l1) {
          if (lambda2 < lambda1) s1 = at1(l1 - lambda2);
          if (lambda1 < lambda2) s2 = at2(lambda1);
        }
      }
    }
    c1.index = std::min(c1.index, _IterationCount);
    c2.index = std::min(c2.index, _IterationCount);
    c1.bounds[c1.index] = s1;
    c2.bounds[c2.index] = s2;
  }

  // The best pair found, when the last one is not it.
  if (std::abs(best1 - s1) > eps || std::abs(best2 - s2) > eps) {
    if (TraceLevel() > 0) {
      out << "--------- Changement  ---------" << std::endl;
      out << " Accroche 1 : " << s1 / scale << " Accroche 2 : " << s2 / scale << std::endl;
      out << "--------- Par  ---------" << std::endl;
      out << " Accroche 1 : " << best1 / scale << " Accroche 2 : " << best2 / scale << std::endl;
    }
    s1 = best1;
    s2 = best2;
    runAt(std::clamp(k - 1, 1, last));
  }
  const int final = std::clamp(_IterationIndex, 0, last);
  if (atIterationBound) {
    const auto [target1, target2] = targetsAt(s1, s2);
    ReportTargetsMissed(search.i, target1, target2, final);
  }
  if (TraceLevel() > 0) {
    out << "--------- Au final  ---------" << std::endl;
    out << " Accroche 1 : " << s1 / scale << " Accroche 2 : " << s2 / scale << std::endl;
    out << "Loi 1 3pts ?? : " << f1 << " Loi 2 3pts ?? : " << f2 << std::endl;
    out << "Erreur 1 : " << _Errors1[final] / scale << " Erreur 2 : " << _Errors2[final] / scale
        << std::endl;
    out << "Size 1 : " << (b1 - s1) / scale << " Size 2 : " << (s2 - a2) / scale << std::endl;
  }
  return search.law1 && search.law2 ? 0 : 1;
}

void QelCCVCleanerV2Cx6::ReportTargetsMissed(int connection, double target1, double target2,
                                             int iteration) const {
  const double e1 = _Errors1[iteration], e2 = _Errors2[iteration];
  if (e1 <= target1 && e2 <= target2) return;
  const double scale = _Tolerance->GetScale();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "Local Opti (New) : " << connection << " stopped at its " << _IterationCount - 1
      << " iterations over its targets : " << e1 / scale << " / " << target1 / scale << " , "
      << e2 / scale << " / " << target2 / scale << std::endl;
  // The connection could not be cleaned within the deformation it was allowed.
  const bool first = e1 - target1 >= e2 - target2;
  out << "WARNING : INSUFFICIENT ALLOWED DEFORMATION " << (first ? target1 : target2)
      << " Needed : " << (first ? e1 : e2) << std::endl;
  qelvyrerror();
}

bool QelCCVCleanerV2Cx6::IsFreeFirstCurve(int i) const {
  return i == 0 && !_FirstHasReducedInterval;
}

}  // namespace galvorn
