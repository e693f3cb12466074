// The measure between marched sections on sections given outright: a plane's sections lifted by
// half the tolerance, where the measure reads every span and climbs across it, sections that
// cannot be evaluated between the shares that it reads, and sections that jump inside a span.

#include "galvorn/sweep/marching/cubic_surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

constexpr double kTolerance = 1e-3;

/// The segment from (0, y, z) to (1, y, z) for y of [0, 1], the share of [low, high] that the
/// parameter t lies at: z is `lift` tolerances (half a tolerance without it), and not a number
/// within `hole` of the parameters (a shape that cannot be evaluated there).
struct LiftedSections {
  double holeLow = 2, holeHigh = 2;
  std::function<double(double)> lift;
  double low = 0, high = 1;

  QelFrFNurbsMultiForm* At(const std::vector<double>& ts) const {
    const int forms = static_cast<int>(ts.size());
    QelMathSetOfPoints points(2 * forms);
    for (int f = 0; f < forms; ++f) {
      const double t = ts[f];
      const double y = (t - low) / (high - low);
      const double z = t > holeLow && t < holeHigh ? NAN : (lift ? lift(y) : 0.5) * kTolerance;
      for (int j = 0; j < 2; ++j) points.SetPoint(QelMathPoint(j, y, z), j * forms + f);
    }
    return new QelFrFNurbsMultiForm(nullptr, points, 2, forms);
  }
};

/// A marching of one domain [low, high], sampled at its ends, whose sections are the lifted ones.
class GivenSections final : public QelMarchingOperator {
 public:
  explicit GivenSections(const LiftedSections& sections) : _Sections(sections), _Samples(1) {
    _Samples.AddPoint(sections.low);
    _Samples.AddPoint(sections.high);
  }

  QelFrFMultiFormResult* GetCubicSectionsAt(int, const QelRawColldouble& parameters) override {
    std::vector<double> ts;
    for (int k = 1; k <= parameters.Size(); ++k) ts.push_back(parameters[k]);
    return new QelFrFMultiFormResult(_Sections.At(ts));
  }
  const QelMathSetOfPointsND* GetDomainSampleParameters(int) override { return &_Samples; }

  void SetProgressBar(QelVyrProgressBar*) override {}
  void SetBlendMode() override {}
  void SetSectionsAtOneParameter() override {}
  void SetBlendCheckOption() override {}
  void SetTolerances(double, double) override {}
  void SetMaxNbSegments(int) override {}
  QelFrFMultiFormResult* GetCubicResult() override { return nullptr; }
  QelFrFNurbsMultiForm** GetCubicMultiForms(int& nb) override {
    nb = 0;
    return nullptr;
  }
  QelFrFMultiFormResult* GetQuinticResult() override { return nullptr; }
  QelMathSetOfPointsND* GetSampleParameters() override { return nullptr; }
  void SetSamplingAttribute(QelMathAttribute*) override {}
  void SetRefinementFactor(int) override {}
  void SetSamplingOption(int) override {}
  void SetG1DiscontinuityMode(int) override {}
  void SetCheckOption(bool) override {}
  bool IsPatchMinReached() override { return false; }
  bool IsLeastStepPastTolerance() override { return false; }
  void SetDomainsToCompute(const QelRawCollint&) override {}
  void GetComputedDomains(QelRawCollint&, int&) override {}
  void SetNbSamples(int) override {}

 private:
  const LiftedSections& _Sections;
  QelMathSetOfPointsND _Samples;
};

/// Makes the plane z = 0 over [0, 1] x [0, 1] as the surface through the marched sections, its
/// u across them (y) and its v along them (x).
class PlaneMaker final : public QelCubicSurfaceMaker {
 public:
  explicit PlaneMaker(QelGeoFactory* factory) : _Factory(factory) {}

  std::unique_ptr<QelKnotVector> KnotsAcross(int, int) override { return Knots(); }
  QelNurbsSurface* SurfaceThrough(int, const QelKnotVector& knots) override {
    QelMathGridOfPoints poles(2, 2);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) poles.SetPoint(QelMathPoint(j, i, 0), i, j);
    }
    return _Factory->CreateNurbsSurface(knots, *Knots(), false, poles);
  }
  bool IsWeighted(int) const override { return false; }
  [[noreturn]] void Refuse(const char* cause) override {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "measure", cause);
  }

 private:
  static std::unique_ptr<QelKnotVector> Knots() {
    const double values[2] = {0, 1};
    const int multiplicities[2] = {2, 2};
    return std::make_unique<QelKnotVector>(1, 0, 2, values, multiplicities);
  }

  QelGeoFactory* _Factory;
};

class CubicSurfacesMeasureTest : public GeometryTest {};

// A section that cannot be evaluated where the climb across a span reads, between its middle
// and its quarters, is a miss; it was dropped, and the span passed on the readings around it.
TEST_F(CubicSurfacesMeasureTest, SectionThatCannotBeEvaluatedIsAMiss) {
  struct HoleRow {
    double holeLow, holeHigh;
    bool unreadClimbMisses;
    double low, high;  // what the span reads, in tolerances
  };
  const HoleRow rows[] = {
      {2, 2, true, 0.5, 0.5}, {0.55, 0.7, false, 0.5, 0.5}, {0.55, 0.7, true, HUGE_VAL, HUGE_VAL}};
  for (const HoleRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.holeLow << (row.unreadClimbMisses ? ", counted" : ""));
    LiftedSections sections;
    sections.holeLow = row.holeLow;
    sections.holeHigh = row.holeHigh;
    GivenSections marching(sections);
    std::unique_ptr<QelFrFMultiFormResult> marched(new QelFrFMultiFormResult(sections.At({0, 1})));
    PlaneMaker maker(factory);
    QelSectionsMeasure how;
    how.refine = false;
    how.climbAcross = true;
    how.unreadClimbMisses = row.unreadClimbMisses;
    const QelMeasuredCubicSurfaces measured =
        QelMeasureCubicSurfaces(marching, *marched, factory, 0, 0, 1, kTolerance, maker, how);
    EXPECT_GE(measured.worst / kTolerance, row.low * (1 - 1e-9));
    EXPECT_LE(measured.worst / kTolerance, row.high * (1 + 1e-9));
    marched->DeletePointedObject(factory);
  }
}

// Sections that step by some tolerances across the middle of the one span (a crease of a
// support turns a blend's sections so), read against both sides of the step. The surface lies on
// the near side's sections: where the far side's stay off it up to the span's end it misses them
// away from the step, which a section moved anywhere in the span by the whole step hid; where
// they come back to it at the span's end it follows both within the step's reach. Far from 0 the
// span's middle rounds onto an end before the step is narrowed to its reach: the search stops
// there and the span reads as it did.
TEST_F(CubicSurfacesMeasureTest, SpanBesideAJumpReadsItWithinItsReach) {
  struct JumpRow {
    const char* name;
    std::function<double(double)> lift;  // tolerances, at the share y of the span
    double low, high;
    bool withinItsReach;
    double least, most;  // what the span reads, in tolerances
  };
  const auto flat = [](double y) { return y < 0.5 ? 0.0 : 3.0; };
  const auto back = [](double y) { return y < 0.5 ? 0.0 : 6.0 * (1 - y); };
  const JumpRow rows[] = {
      {"far side off to the end, anywhere", flat, 0, 1, false, 0, 0.01},
      {"far side off to the end, within reach", flat, 0, 1, true, 2.9, 3.01},
      {"far side back at the end, anywhere", back, 0, 1, false, 0, 0.01},
      {"far side back at the end, within reach", back, 0, 1, true, 0, 0.01},
      {"parameters far from 0", flat, 1e12, 1e12 + 1e-3, true, 2.9, 3.01},
  };
  for (const JumpRow& row : rows) {
    SCOPED_TRACE(row.name);
    LiftedSections sections;
    sections.lift = row.lift;
    sections.low = row.low;
    sections.high = row.high;
    GivenSections marching(sections);
    std::unique_ptr<QelFrFMultiFormResult> marched(
        new QelFrFMultiFormResult(sections.At({row.low, row.high})));
    PlaneMaker maker(factory);
    QelSectionsMeasure how;
    how.refine = false;
    how.climbAcross = true;
    how.unreadClimbMisses = true;
    how.besideJumps = true;
    how.jumpWithinItsReach = row.withinItsReach;
    const QelMeasuredCubicSurfaces measured =
        QelMeasureCubicSurfaces(marching, *marched, factory, 0, 0, 1, kTolerance, maker, how);
    EXPECT_GE(measured.worst / kTolerance, row.least);
    EXPECT_LE(measured.worst / kTolerance, row.most);
    marched->DeletePointedObject(factory);
  }
}

}  // namespace
}  // namespace galvorn
