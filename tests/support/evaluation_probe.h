#pragma once

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/stream/levels.h"

// What the evaluations that have no level of their own hold where a run evaluates, and a curve
// that notes it each time it is evaluated.

namespace galvorn::test {

/// The state of the evaluations on this thread that follow a run's level: whether the basis
/// splits and the rational arcs evaluate as before their levels, and the level of the feet.
struct HeldEvaluations {
  bool formerSplit = false;
  bool formerArcs = false;
  int feetLevel = 0;

  /// What a run at `level` holds.
  static HeldEvaluations At(int level) {
    return {level < QelVyrVersionLevel_Spline_SmallShareFromItsDistance,
            level < QelVyrVersionLevel_Spline_RationalArcsAboutTheirFirstPole, level};
  }

  /// What holds here. Just past the start of a long span of degree 1, the function that rises was
  /// the rest of a subtraction before the small share came from its own distance, which keeps
  /// none of its own digits.
  static HeldEvaluations Here() {
    const double knots[] = {0.0, 1.8};
    const double local = 1e-10;
    double values[2];
    QelEvalBasis(1, knots, local, 0, values);
    return {values[1] != local / 1.8, QelFormerRationalArcs::IsInForce(),
            QelFormerFeetWithinReach::Level()};
  }

  bool operator==(const HeldEvaluations&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const HeldEvaluations& held) {
  return out << "split " << held.formerSplit << ", arcs " << held.formerArcs << ", feet "
             << held.feetLevel;
}

/// The quarter parabola (t, t^2 / 10, 0) on [0, 10], which notes in `seen` what the evaluations
/// held at its last evaluation, and in `every`, when given, what they held at each evaluation that
/// held otherwise than the one before. Both are the caller's and must outlive the curve and its
/// clones.
class ProbeParabola : public QelForeignCurveData {
 public:
  explicit ProbeParabola(HeldEvaluations& seen, std::vector<HeldEvaluations>* every = nullptr)
      : _Seen(seen), _Every(every) {}
  void Eval(const QelCrvParam& param, const QelCrvEvalCommand& /*command*/,
            QelCrvEvalLocal& local) const override {
    _Seen = HeldEvaluations::Here();
    if (_Every && (_Every->empty() || !(_Every->back() == _Seen))) _Every->push_back(_Seen);
    const double t = param.GetLocalParam();
    local.SetPoint({t, t * t / 10, 0});
    local.SetFirstDeriv({1, t / 5, 0});
    local.SetSecondDeriv({0, 0.2, 0});
    local.SetThirdDeriv({0, 0, 0});
  }
  using QelForeignCurveData::Eval;
  ProbeParabola* Clone(QelCloneManager&) const override { return new ProbeParabola(_Seen, _Every); }
  void SetLimits(const QelCrvLimits& limits) override { _Limits = limits; }
  void GetLimits(QelCrvLimits& limits) const override { limits = _Limits; }
  void GetMaxLimits(QelCrvLimits& limits) const override { limits = {0.0, 10.0}; }

 private:
  HeldEvaluations& _Seen;
  std::vector<HeldEvaluations>* _Every;
  QelCrvLimits _Limits{0.0, 10.0};
};

/// Calls `run(level)` at a level below each of the evaluations that a run holds and at the
/// newest, or at the levels given. `run` makes an operator configured at `level` on inputs that
/// include a probe noting in `every`, clears `every` and runs the operator: its run evaluates the
/// probe, and at each evaluation the evaluations hold as at `level`, live as in the run's replay.
/// After the run the newest level holds again.
template <class Run>
void ExpectEveryEvaluationAtTheRunsLevel(std::vector<HeldEvaluations>& every, const Run& run,
                                         const std::vector<short>& levels = {5800, 5900, 6009,
                                                                             kQelCurrentLevel}) {
  for (const short level : levels) {
    every.clear();
    run(level);
    EXPECT_FALSE(every.empty()) << "the run at " << level << " never evaluates the probe";
    for (const HeldEvaluations& held : every) {
      EXPECT_EQ(held, HeldEvaluations::At(level)) << "a run at " << level;
    }
    EXPECT_EQ(HeldEvaluations::Here(), HeldEvaluations::At(kQelCurrentLevel)) << level;
  }
}

}  // namespace galvorn::test
