/*
 * Checks how the common base of the cleaning steps cuts a chain into parts at fixed vertices and
 * fixed curves, and which code it gives each end of a part. An idle step is built on a polyline,
 * given its fixed data and asked for its parts, which are translated into curve indexes and
 * compared with a table. Other tests read the defaults and the answers without fixed data or
 * without a chain.
 */
#include "curve/cleaning/improvement/cleaning_step.h"

#include <vector>

#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/creation.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A step that does nothing, to read what the base computes.
class IdleStep : public QelCurvesImprovementOneStep {
 public:
  using QelCurvesImprovementOneStep::QelCurvesImprovementOneStep;
  int Run() override { return 0; }
  // This and the next getter open members of the base to the tests, which could not read them
  // otherwise.
  int StartConstraint() const { return _StartConstraint; }
  double G1Threshold() const { return _G1Threshold; }
};

/// A part as the indexes of its curves in the input, with its codes read through `GetCCVPart`.
struct Part {
  std::vector<int> curves;
  int toClean;
  int start;
  int end;
  bool operator==(const Part&) const = default;
};

// GoogleTest finds this by its name and argument type, and prints a part as, for example, {0 1 | 1
// 0 -2} when a comparison fails.
void PrintTo(const Part& part, std::ostream* out) {
  *out << "{";
  for (const int i : part.curves) *out << i << " ";
  *out << "| " << part.toClean << " " << part.start << " " << part.end << "}";
}

class CleaningStepTest : public GeometryTest {
 protected:
  QelChainRef Wire(int n, bool closed) {
    std::vector<QelMathPoint> points;
    // An open wire of n curves needs n + 1 points; a closed one needs n, its last curve returning
    // to the first point.
    for (int i = 0; i < n + (closed ? 0 : 1); ++i) {
      // The alternating y turns the direction at each inner point, so neighbouring curves meet at
      // corners.
      points.push_back({10.0 * i, 3.0 * (i % 2), 0.5 * i * i});
    }
    return sample_chains::Polyline(factory, config, points, closed);
  }

  /// The parts of the step, which are then released.
  static std::vector<Part> Parts(IdleStep& step, const QelFrFCompositeCurve* input) {
    std::vector<Part> parts;
    const int count = step.ComputeCCVParts();
    // Parts are numbered from 1, and the caller must remove each chain it is handed.
    for (int k = 1; k <= count; ++k) {
      Part part;
      QelFrFCompositeCurve* chain = step.GetCCVPart(k, part.toClean, part.start, part.end);
      for (int c = 0; c < chain->GetNumberOfCurves(); ++c) {
        for (int i = 0; i < input->GetNumberOfCurves(); ++i) {
          // Curves are matched by address, so a part must refer to the input's own curves; a
          // copied curve would leave its index out.
          if (input->GetCurve(i) == chain->GetCurve(c)) part.curves.push_back(i);
        }
      }
      parts.push_back(part);
      Remove(chain);
    }
    return parts;
  }
};

TEST_F(CleaningStepTest, DefaultsFollowTheFactory) {
  const QelChainRef wire = Wire(1, false);
  IdleStep step(factory, wire.Get());
  EXPECT_NEAR(step.G1Threshold(), 0.5, 1e-12);
  // A value of 5 is brought down to 2, while 1 is kept as given.
  step.SetStartConstraint(5);
  EXPECT_EQ(step.StartConstraint(), 2);
  step.SetStartConstraint(1);
  EXPECT_EQ(step.StartConstraint(), 1);
  EXPECT_EQ(step.GetHistory(), std::vector<int>{0});
  int toClean = 7;
  int start = 0;
  int end = 0;
  // No parts have been computed yet, so the answer is null; the 7 shows that the code is written
  // even then.
  EXPECT_EQ(step.GetCCVPart(1, toClean, start, end), nullptr);
  EXPECT_EQ(toClean, 0);
}

TEST_F(CleaningStepTest, PartsLieBetweenFixedVerticesAndCurves) {
  struct Case {
    const char* name;
    int n;
    bool closed;
    std::vector<int> fixedEnds;    // curves whose end is fixed
    std::vector<int> fixedStarts;  // curves whose start is fixed
    std::vector<int> fixedCurves;
    std::vector<Part> parts;
  };
  // A part is its curve indexes, then toClean, start and end. A part can reach past its boundary:
  // with the end of curve 0 fixed, the second part repeats curve 0 and has start code 1. A fixed
  // curve forms a part with toClean 0 and also closes its neighbours, with codes -2 and 2. The
  // free closed pair is run through twice, from curve 1.
  const std::vector<Case> cases = {
      {"one free curve", 1, false, {}, {}, {}, {{{0}, 1, 0, 0}}},
      {"fixed end of curve 0", 3, false, {0}, {}, {}, {{{0}, 1, 0, 1}, {{0, 1, 2}, 1, 1, 0}}},
      {"fixed middle curve",
       3,
       false,
       {},
       {},
       {1},
       {{{0, 1}, 1, 0, -2}, {{1}, 0, 0, 0}, {{1, 2}, 1, 2, 0}}},
      {"free closed pair", 2, true, {}, {}, {}, {{{1, 0, 1, 0}, 1, 3, -3}}},
      {"closed with a fixed start", 3, true, {}, {0}, {}, {{{0, 1, 2, 0}, 1, 0, -1}}},
  };
  for (const Case& c : cases) {
    const QelChainRef wire = Wire(c.n, c.closed);
    QelFixedData fixed(factory, wire.Get(), config);
    std::vector<QelCrvParam> points;
    for (const int i : c.fixedEnds) {
      points.push_back(wire->GetCurveExtremityParam(i, QelFrFCompositeCurve::kEnd));
    }
    for (const int i : c.fixedStarts) {
      points.push_back(wire->GetCurveExtremityParam(i, QelFrFCompositeCurve::kStart));
    }
    fixed.CountFixedPoints(points);
    QelListPtrQelCurve curves;
    for (const int i : c.fixedCurves) curves.Append(wire->GetCurve(i));
    fixed.SetFixedCurves(wire.Get(), curves, std::vector<int>(c.n, 1));

    IdleStep step(factory, wire.Get());
    step.SetSoftwareConfiguration(config);
    // The step receives a pointer, so `fixed` is declared before it and outlives it.
    step.SetFixedData(&fixed);
    EXPECT_EQ(Parts(step, wire.Get()), c.parts) << c.name;
    // Computed once.
    EXPECT_EQ(step.ComputeCCVParts(), static_cast<int>(c.parts.size())) << c.name;
  }
}

TEST_F(CleaningStepTest, WithoutFixedDataTheStepMakesItsOwn) {
  const QelChainRef wire = Wire(3, false);
  IdleStep step(factory, wire.Get());
  step.SetSoftwareConfiguration(config);
  EXPECT_EQ(Parts(step, wire.Get()), (std::vector<Part>{{{0, 1, 2}, 1, 0, 0}}));

  // Without a chain there are no parts, and the call answers 0.
  IdleStep none(factory, nullptr);
  EXPECT_EQ(none.ComputeCCVParts(), 0);
}

}  // namespace
}  // namespace galvorn
