#include "galvorn/sweep/check/twist_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The bend: seven sections of four poles in the radial planes of a quarter turn about the axis
/// through C = (4, -7, 2) along z, pole i at r_i = 10 - a + i (a + 6) / 3 from the axis, marched
/// by s = 10 theta. A pole with r_i < 0 lies past the axis, and its path runs backwards.
struct Bend {
  static constexpr double kFractions[7] = {0, 0.11, 0.27, 0.4, 0.62, 0.8, 1};
  QelMathSetOfPointsND params{1}, newParams{1}, deriv{12}, deriv2{12};
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;

  Bend(double a, bool rational) {
    const QelMathPoint center(4, -7, 2);
    const double weight = rational ? 2 : 1;
    // Stored pole after pole: pole i of form f at 7 i + f.
    std::vector<QelMathPoint> poles(28);
    std::vector<double> weights(28, weight);
    int f = 0;
    for (const double fraction : kFractions) {
      const double theta = fraction * M_PI / 2;
      const QelMathVector radial(std::cos(theta), std::sin(theta), 0);
      const QelMathVector along(-std::sin(theta), std::cos(theta), 0);
      std::vector<double> first, second;
      for (int i = 0; i < 4; ++i) {
        const double r = 10 - a + i * (a + 6) / 3;
        poles[7 * i + f] = center + radial * r;
        const QelMathVector d1 = along * (r / 10) * weight;
        const QelMathVector d2 = radial * (-r / 100) * weight;
        for (int c = 0; c < 3; ++c) first.push_back(d1[c]);
        for (int c = 0; c < 3; ++c) second.push_back(d2[c]);
        if (rational) {
          first.push_back(0);
          second.push_back(0);
        }
      }
      params.AddPoint(10 * theta);
      newParams.AddPoint(10 * theta);
      if (deriv.GetDimension() != static_cast<int>(first.size())) {
        deriv = QelMathSetOfPointsND(static_cast<int>(first.size()));
        deriv2 = QelMathSetOfPointsND(static_cast<int>(second.size()));
      }
      deriv.AddPoint(first.data());
      deriv2.AddPoint(second.data());
      ++f;
    }
    // Marched rational sections carry their poles multiplied by the weights.
    if (rational) {
      for (QelMathPoint& p : poles) p = QelMathPoint((p - QelMathPoint()) * weight);
    }
    multiform = std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), rational ? 1 : 0,
                                                       QelKnotVector(3), 3, 7,
                                                       rational ? weights.data() : nullptr);
  }
};

class TwistDetectionTest : public GeometryTest {
 protected:
  void SetUp() override {
    QelCircle* arc = factory->CreateCircle(
        10, QelMathPlane(QelMathPoint(4, -7, 2), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)), 0,
        M_PI / 2);
    spine = QelChainRef::Adopt(CreateCompositeCurve(arc));
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    const QelMathInterval domain(0, 1);
    const int curves[1] = {0};
    frame->SetDomains(&domain, 1, curves, curves);
    frame->SetCurrentDomain(0);
  }
  void TearDown() override { Remove(frame); }

  std::unique_ptr<QelTwistDetectionOnSweep> Detection(Bend& bend, int level) {
    auto detection = std::make_unique<QelTwistDetectionOnSweep>(
        factory, &bend.params, &bend.newParams, bend.multiform.get(), &bend.deriv, &bend.deriv2);
    detection->SetMovingFrame(frame);
    detection->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    return detection;
  }

  QelFrFObject owner{factory, config};
  QelChainRef spine;
  QelFrFMovingFrame* frame = nullptr;
  const int kFormer = QelVyrVersionLevel_Sweep_TwistDetectionWhenRational - 1;
};

TEST_F(TwistDetectionTest, TheBendFoldsOnlyWhenAPoleLiesPastTheAxis) {
  struct Case {
    double a;
    bool rational;
    int level;
    bool twisted;
  };
  for (const Case c : {Case{5, false, GetKqfVyrLevel(), false}, Case{5, false, kFormer, false},
                       Case{15, false, GetKqfVyrLevel(), true}, Case{15, false, kFormer, true},
                       Case{15, true, GetKqfVyrLevel(), true}}) {
    const std::string what =
        std::to_string(c.a) + (c.rational ? " rational " : " ") + std::to_string(c.level);
    Bend bend(c.a, c.rational);
    const ObjectCountCheck count(factory, c.twisted ? 1 : 0);
    const auto detection = Detection(bend, c.level);
    ASSERT_EQ(detection->Run(), 0) << what;
    EXPECT_EQ(detection->IsTwisted(), c.twisted ? 1 : 0) << what;
    EXPECT_EQ(detection->IsWrapped(), 0) << what;
    EXPECT_EQ(detection->IsTooSharp(), 0) << what;
    EXPECT_EQ(detection->IsTurningBack(), 0) << what;
    QelNurbsSurface* surface = detection->GetTwistedSurf();
    EXPECT_EQ(surface != nullptr, c.twisted) << what;
    int domain[2] = {9, 9}, pole = 9;
    detection->GetInfoOnTwist(domain, pole);
    if (c.twisted) {
      EXPECT_EQ(domain[0], 0) << what;
      EXPECT_EQ(domain[1], 1) << what;
      EXPECT_EQ(pole, 0) << what;
    }
    int areas = -1;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    detection->GetInfoForUnTwist(areas, mappedStart, mappedEnd, start, end);
    EXPECT_EQ(areas, 0) << what;
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(detection->Run(), 0) << "a second run changes nothing";
  }
}

TEST_F(TwistDetectionTest, UntwistWrapAndTurnBackModes) {
  {
    Bend bend(15, false);
    const auto detection = Detection(bend, GetKqfVyrLevel());
    detection->SetUnTwistMode(1);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTwisted(), 1);
    int areas = 0;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    detection->GetInfoForUnTwist(areas, mappedStart, mappedEnd, start, end);
    ASSERT_EQ(areas, 1);
    EXPECT_NEAR(start[0], 0, 1e-9);
    EXPECT_NEAR(end[0], 5 * M_PI, 1e-9);
    EXPECT_NEAR(mappedStart[0], 0, 1e-9);
    EXPECT_NEAR(mappedEnd[0], 1, 1e-9);
    delete[] mappedStart;
    delete[] mappedEnd;
    delete[] start;
    delete[] end;
  }
  {
    Bend bend(15, false);
    const ObjectCountCheck count(factory);
    const auto detection = Detection(bend, GetKqfVyrLevel());
    detection->SetCheckOnlyTurnBack(1);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTurningBack(), 1);
    EXPECT_EQ(detection->GetTwistedSurf(), nullptr);
  }
  {
    Bend bend(15, false);
    const ObjectCountCheck count(factory);
    const auto detection = Detection(bend, GetKqfVyrLevel());
    detection->SetWrapMode(1);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTwisted(), 1);
    EXPECT_EQ(detection->GetTwistedSurf(), nullptr);
    int areas = 0;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    int* types = nullptr;
    detection->GetInfoOnWrap(areas, mappedStart, mappedEnd, start, end, types);
    ASSERT_EQ(areas, 1);
    EXPECT_EQ(types[0], 0);
    EXPECT_NEAR(start[0], 0, 1e-9);
    EXPECT_NEAR(end[0], 5 * M_PI, 1e-9);
    delete[] mappedStart;
    delete[] mappedEnd;
    delete[] start;
    delete[] end;
    delete[] types;
  }
}

TEST_F(TwistDetectionTest, InputsThatAllowNoRun) {
  Bend bend(15, false);
  QelMathSetOfPointsND shortParams(1);
  shortParams.AddPoint(0.0);
  QelMathSetOfPointsND wrongDerivatives(9);
  struct Case {
    const char* what;
    QelMathSetOfPointsND* params;
    QelMathSetOfPointsND* deriv;
    bool withFrame;
  };
  for (const Case c : {Case{"no frame", &bend.params, &bend.deriv, false},
                       Case{"too few values", &shortParams, &bend.deriv, true},
                       Case{"derivatives of another size", &bend.params, &wrongDerivatives, true},
                       Case{"no parameters", nullptr, &bend.deriv, true}}) {
    QelTwistDetectionOnSweep detection(factory, c.params, &bend.newParams, bend.multiform.get(),
                                       c.deriv, &bend.deriv2);
    if (c.withFrame) detection.SetMovingFrame(frame);
    detection.SetSoftwareConfiguration(config);
    EXPECT_EQ(detection.Run(), 1) << c.what;
    EXPECT_EQ(detection.IsTwisted(), 0) << c.what;
    EXPECT_EQ(detection.Run(), 0) << c.what;
  }
  // A frame without a current domain interval: the scan cannot start.
  frame->SetDomains(nullptr, 0, nullptr, nullptr);
  const auto detection = Detection(bend, GetKqfVyrLevel());
  EXPECT_EQ(detection->Run(), 1);
}

}  // namespace
}  // namespace galvorn
