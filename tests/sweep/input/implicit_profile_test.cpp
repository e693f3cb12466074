/*
 * Drives QelFrFImplicitProfileCx2 through a profile that scripts its answers, so each test decides
 * at which positions w a section exists. GetCurve asks EvalControlPoints for sections at three
 * positions of the frame's current domain, keeps one, scales its knots and hands out the same
 * curve for both indices. If all three samples fail it tries fixed positions between 0 and 1, then
 * raises an error. The call log, the factory's object count and the curve's limits show which path
 * ran. The last tests cover setters and in-plane rotation.
 */
#include "galvorn/sweep/input/implicit_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

using ImplicitProfileTest = GeometryTest;

// A frame whose current domain is [2, 6].
class DomainFrame : public sweep_doubles::NullFrame {
 public:
  using NullFrame::NullFrame;
  // The current index is 0, so GetCurve samples this domain at its low end 2, its middle (2 + 6) /
  // 2 = 4 and its high end 6. The pointer leads into the frame, which must outlive its use.
  const QelMathInterval* GetDomain(int i) const override { return i == 0 ? &_Domain : nullptr; }
  int GetCurrentDomainIndex() const override { return 0; }

 private:
  QelMathInterval _Domain{2.0, 6.0};
};

// A profile whose section is the segment from (w, 0, 0) to (w, 1, 0) on the knots [first, first +
// range], and that fails where its predicate says. A failure stores an error while deferring.
class ScriptedProfile : public QelFrFImplicitProfileCx2 {
 public:
  ScriptedProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                  QelFrFMovingFrame* frame)
      : QelFrFImplicitProfileCx2(factory, configuration, nullptr, frame, nullptr, nullptr, 0) {
    _ProfileType = 4;
    _Case = 1;
  }

  // The position is logged before anything can fail, so the log also holds refused ones. Only
  // request 3 is answered: out then receives a new multi-form that the caller owns, and stays
  // untouched on failure.
  bool EvalControlPoints(double w, const QelMathTransformation*, int request, void* out) override {
    ResetEvaluationStatus();
    calls.push_back(w);
    if (request != 3) return false;
    if (fails(w)) {
      // A reason is kept only if errors are being deferred and the test asks for it; otherwise the
      // failure is a bare false and GetCurve has to supply its own message.
      if (DefersErrors() && storeAtDeferral)
        StoreError(std::make_unique<QelGeoOpInError>("GeoOpInSweepInvalidDraftAngle_ERR_3034",
                                                     "QelGeometricOperators"));
      return false;
    }
    // Both poles carry w as their x, so a point of the finished curve tells which sample it came
    // from.
    const QelMathPoint poles[2] = {QelMathPoint(w, 0, 0), QelMathPoint(w, 1, 0)};
    const double knots[2] = {first, first + range};
    const int multiplicities[2] = {2, 2};
    *static_cast<QelFrFNurbsMultiForm**>(out) = new QelFrFNurbsMultiForm(
        nullptr, poles, 0, QelKnotVector(1, 0, 2, knots, multiplicities), 3, 1);
    return true;
  }
  int GetNumberOfControlPoints() const override { return 2; }
  void SmoothNormal() override {}
  void SmoothSideNormal(int) override {}

  std::function<bool(double)> fails = [](double) { return false; };
  bool storeAtDeferral = false;
  double first = 0.0;
  double range = 2.0;
  std::vector<double> calls;
};

TEST_F(ImplicitProfileTest, OnlyTheMiddleSampleSucceeds) {
  QelFrFObject model(factory, config);
  DomainFrame frame(model);
  ScriptedProfile profile(factory, config, &frame);
  profile.fails = [](double w) { return w != 4.0; };
  // Counted before the first GetCurve, so one more object at the end shows that the failed samples
  // left nothing behind and that the calls for indices 1, -1 and 2 built nothing.
  const int objects = factory->GetNumberOfObjects();
  QelCurve* curve = profile.GetCurve(0);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(profile.calls, (std::vector<double>{2.0, 4.0, 6.0}));
  EXPECT_EQ(profile.GetCurve(1), curve);
  EXPECT_EQ(profile.GetCurve(-1), nullptr);
  EXPECT_EQ(profile.GetCurve(2), nullptr);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects + 1);
  const QelCrvLimits limits = curve->GetLimits();
  EXPECT_EQ(limits.GetLow().GetParam(), 0.0);
  EXPECT_NEAR(limits.GetHigh().GetParam(), 2.0, 1e-15);      // the mean of one range
  EXPECT_EQ(curve->EvalPoint(limits.GetLow()).GetX(), 4.0);  // the middle sample's section
}

TEST_F(ImplicitProfileTest, KeptSectionTakesTheMeanRange) {
  QelFrFObject model(factory, config);
  DomainFrame frame(model);
  ScriptedProfile profile(factory, config, &frame);
  // A first knot other than 0 tells scaling from shifting: 1 * 3 / 4 = 0.75 and 4 * 3 / 4 = 3, so
  // the high end lands on the mean range and the low end moves too.
  profile.first = 1.0;
  profile.range = 3.0;  // every sample [1, 4]: the kept knots are scaled by 3 / 4
  QelCurve* curve = profile.GetCurve(0);
  ASSERT_NE(curve, nullptr);
  EXPECT_NEAR(curve->GetLimits().GetLow().GetParam(), 0.75, 1e-15);
  EXPECT_NEAR(curve->GetLimits().GetHigh().GetParam(), 3.0, 1e-15);
}

TEST_F(ImplicitProfileTest, FailuresEverywhereRaiseTheReason) {
  QelFrFObject model(factory, config);
  DomainFrame frame(model);
  for (bool stored : {false, true}) {
    ScriptedProfile profile(factory, config, &frame);
    profile.fails = [](double) { return true; };
    profile.storeAtDeferral = stored;
    const int objects = factory->GetNumberOfObjects();
    try {
      profile.GetCurve(0);
      ADD_FAILURE();
    } catch (const QelGeoOpInError& error) {
      // A stored reason wins over the general message, which is for failures that give none.
      EXPECT_STREQ(error.GetMsgId(), stored ? "GeoOpInSweepInvalidDraftAngle_ERR_3034"
                                            : "GeoOpInSweepImplicitProfileDegenerated_ERR_3038");
    }
    // Three samples, then 0, 1 and the tenths up to 0.9.
    ASSERT_EQ(profile.calls.size(), 14u);
    // 3 samples + 2 ends + 9 tenths = 14 calls: the fallback starts at index 3, and 0.1 to 0.9
    // fill indices 5 to 13.
    EXPECT_EQ(profile.calls[3], 0.0);
    EXPECT_EQ(profile.calls[4], 1.0);
    EXPECT_NEAR(profile.calls[13], 0.9, 1e-15);
    EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  }
}

TEST_F(ImplicitProfileTest, ShortSectionsAndTheFormerSinglePath) {
  QelFrFObject model(factory, config);
  DomainFrame frame(model);
  ScriptedProfile tiny(factory, config, &frame);
  // The segment is still 1 long in space; it is the knot range that is too short. The fallback
  // takes the same section at its first position, 0, so the log ends there.
  tiny.range = 1e-5;  // below the length resolution: every sample fails, the fallback succeeds
  ASSERT_NE(tiny.GetCurve(0), nullptr);
  EXPECT_EQ(tiny.calls, (std::vector<double>{2.0, 4.0, 6.0, 0.0}));

  // The profile's own configuration picks the path: the frame still offers its domain [2, 6], yet
  // only w = 0 is asked.
  QelFrFObject oldModel(factory, GetVyrSoftwareConfiguration(0));
  ScriptedProfile old(factory, oldModel.GetSoftwareConfiguration(), &frame);
  ASSERT_NE(old.GetCurve(0), nullptr);
  EXPECT_EQ(old.calls, (std::vector<double>{0.0}));  // no sampling at level 0
}

TEST_F(ImplicitProfileTest, CasesTolerancesAndRotations) {
  QelFrFObject model(factory, config);
  ScriptedProfile profile(factory, config, nullptr);
  profile.SetCase(1);
  try {
    profile.SetCase(2);
    ADD_FAILURE();
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20002u);
    EXPECT_STREQ(error.GetParameter(1), "QelFrFImplicitProfileCx2(Bad Profile Type)");
  }
  EXPECT_EQ(profile.GetLawState(), 1);
  profile.SetLawState(-1);
  EXPECT_EQ(profile.GetLawState(), -1);
  EXPECT_EQ(profile.ComputePoleDeviation(0.5, nullptr, 0, nullptr), -1.0);

  // The derivative of the turned pair against differences of the turned values.
  const auto turned = [](double s) {
    double a = 1 + s * s, b = 2 - s;
    QelFrFImplicitProfileCx2::RotateInPlane(0.3 + 2 * s, a, b);
    return std::pair(a, b);
  };
  const double s = 0.4;
  // At s = 0.4 the pair is (1.16, 1.6), its rates are (0.8, -1), the angle is 1.1 and its rate 2.
  // The call overwrites all four variables, so they must hold the unturned values before it.
  double a = 1 + s * s, b = 2 - s, da = 2 * s, db = -1;
  QelFrFImplicitProfileCx2::RotateInPlaneWithDerivative(0.3 + 2 * s, 2.0, a, b, da, db);
  const double step = 1e-5;
  EXPECT_NEAR(a, turned(s).first, 1e-15);
  EXPECT_NEAR(b, turned(s).second, 1e-15);
  EXPECT_NEAR(da, (turned(s + step).first - turned(s - step).first) / (2 * step), 1e-8);
  EXPECT_NEAR(db, (turned(s + step).second - turned(s - step).second) / (2 * step), 1e-8);
}

// A profile's curvature scaling and the mesh's tolerance are never a NaN or an infinity: each
// setter refuses them with 0x20008, before it takes the side's curve over.
TEST_F(ImplicitProfileTest, SettersRefuseValuesThatAreNotFinite) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  ScriptedProfile profile(factory, config, nullptr);
  QelLine* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 1, 0));
  QelFrFCompositeCurve* chain = CreateCompositeCurve(line, line->GetLimits());
  QelFrFSweepMesh mesh(factory, &chain, 1, nullptr, 0, nullptr, config);
  // The bad value sits in the middle of one array and at the start of the other, so a check of the
  // first entry alone would let the infinity through.
  const double notFinite[3] = {1.0, kInfinity, 1.0};
  const double notANumber[3] = {kNaN, 1.0, 0.0};
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"curvature scaling infinite",
       [&] { profile.SetCurvatureScaling(0, chain, notFinite, nullptr); }},
      {"curvature scaling NaN",
       [&] { profile.SetCurvatureScaling(1, chain, notANumber, nullptr); }},
      {"smooth tolerance NaN", [&] { profile.SetSmoothTolerance(kNaN); }},
      {"smooth tolerance infinite", [&] { profile.SetSmoothTolerance(-kInfinity); }},
      {"mesh tolerance NaN", [&] { mesh.SetTolerance(kNaN); }},
      {"mesh tolerance infinite", [&] { mesh.SetTolerance(kInfinity); }},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }
  Remove(chain);  // still ours alone: no refused setter took a reference on it
}

}  // namespace
}  // namespace galvorn
