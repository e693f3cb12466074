#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Of;

struct FrameRemover {
  void operator()(QelFrFMovingFrame* frame) const { Remove(frame); }
};
using FramePtr = std::unique_ptr<QelFrFMovingFrame, FrameRemover>;

// An orthogonal frame along the master guide from (0, 0, 0) to (0, 0, 100).
class ProfilePositioningTest : public GeometryTest {
 protected:
  FramePtr Frame() { return FramePtr(CreateOrthoMovingFrame(model, guide.Get(), 1)); }

  QelFrFObject model{factory, config};
  QelChainRef guide =
      Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100))}, config);
};

TEST_F(ProfilePositioningTest, ChainProfileMeetsTheGuideAtItsStart) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(0, 0, 30), QelMathPoint(4, 3, 30))}, config);
  for (const bool versioned : {false, true}) {
    SCOPED_TRACE(versioned ? "versioned" : "first generation");
    auto* profile =
        dynamic_cast<QelFrFProfileCx2*>(CreateProfile(factory, config, section.Get(), 0.0, -1));
    double w = -1;
    const bool onPlane =
        versioned ? profile->ComputePositionOnFrameVersioned(factory, guide.Get(), frame.get(), w)
                  : profile->ComputePositionOnFrame(factory, guide.Get(), frame.get(), w, nullptr);
    EXPECT_TRUE(onPlane);
    EXPECT_NEAR(w, 0.3, 1e-9);
    EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 30), 1e-9));
    EXPECT_NEAR(std::abs(profile->GetAxis()->GetThirdDirection().GetZ()), 1.0, 1e-12);
    EXPECT_EQ(profile->GetPoleKinds()[0], 0);  // the contact is the first pole
    EXPECT_EQ(profile->GetPoleKinds()[1], 1);
    Remove(profile);
  }
}

TEST_F(ProfilePositioningTest, PlainCurveProfileFallsBackToItsEndPoint) {
  FramePtr frame = Frame();
  QelCurve* segment = factory->CreateLine(QelMathPoint(5, 0, 40), QelMathPoint(0, 0, 40));
  QelFrFProfile* profile = CreateProfile(factory, config, 1, &segment, nullptr);
  double w = -1;
  profile->ComputePositionOnFrame(factory, nullptr, frame.get(), w, nullptr);
  EXPECT_NEAR(w, 0.4, 1e-9);
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 40), 1e-9));
  QelFrFCCvParam onFrame, onGuide;
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20018, [&] {
    profile->ComputePositionOnMasterGuide(factory, guide.Get(), frame.get(), onFrame, onGuide);
  }));
  Remove(profile);
}

TEST_F(ProfilePositioningTest, MasterGuideContactOnlyOnTheMasterGuide) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(1, 0, 60), QelMathPoint(4, 3, 61))}, config);
  QelFrFProfile* profile = CreateProfile(factory, config, section.Get(), 0.0, -1);
  QelFrFCCvParam onFrame, onGuide;
  ASSERT_TRUE(
      profile->ComputePositionOnMasterGuide(factory, guide.Get(), frame.get(), onFrame, onGuide));
  EXPECT_THAT(guide->EvalPoint(onGuide), IsNear(QelMathPoint(0, 0, 60), 1e-9));
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 60), 1e-9));
  QelChainRef other =
      Of({factory->CreateLine(QelMathPoint(2, 0, 0), QelMathPoint(2, 0, 100))}, config);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20018, [&] {
    profile->ComputePositionOnMasterGuide(factory, other.Get(), frame.get(), onFrame, onGuide);
  }));
  Remove(profile);
}

// After a contact at a form end, the first pole counts fully at every level.
TEST_F(ProfilePositioningTest, ContactPoleCountsFullyAtEveryLevel) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(0, 0, 30), QelMathPoint(4, 3, 30))}, config);
  const QelMathTransformation placement(QelMathVector(1, -2, 3));
  const double tolerances[3] = {0.01, 0.1, 0.1};
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_Sweep_Well_Balanced_Samples - 1)}) {
    SCOPED_TRACE(level);
    QelFrFProfile* profile =
        CreateProfile(factory, GetVyrSoftwareConfiguration(level), section.Get(), 0.0, -1);
    double w = 0;
    profile->ComputePositionOnFrame(factory, guide.Get(), frame.get(), w, nullptr);
    profile->SetTolerances(tolerances);
    std::vector<double> poles(3 * profile->GetNumberOfControlPoints());
    profile->GetTransformedControlPoints(&placement, poles.data());
    poles[1] += 0.02;
    EXPECT_NEAR(profile->ComputePoleDeviation(0.3, &placement, 0, poles.data()), 2.0, 1e-12);
    Remove(profile);
  }
}

TEST_F(ProfilePositioningTest, MissingInputsAnswerFalse) {
  FramePtr frame = Frame();
  QelChainRef section =
      Of({factory->CreateLine(QelMathPoint(0, 0, 30), QelMathPoint(4, 3, 30))}, config);
  QelFrFProfile* profile = CreateProfile(factory, config, section.Get(), 0.0, -1);
  double w = 0;
  QelReportCounter reports;
  EXPECT_FALSE(profile->ComputePositionOnFrame(nullptr, guide.Get(), frame.get(), w, nullptr));
  EXPECT_FALSE(profile->ComputePositionOnFrameVersioned(factory, guide.Get(), nullptr, w));
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  Remove(profile);
}

// A planar profile whose nearest point to the guide lies off its plane: the versioned positioning
// moves the contact to where the guide crosses that plane; the first generation keeps the nearest
// point and says that it is off the plane.
TEST_F(ProfilePositioningTest, PlanarProfileIsPlacedWhereTheGuideCrossesItsPlane) {
  FramePtr frame = Frame();
  // In the plane through (0, 0, 30) of normal (0.3, 0, 1).
  QelChainRef section =
      sample_chains::Polyline(factory, config, {{2, 0, 29.4}, {5, 0, 28.5}, {5, 3, 28.5}});
  auto* profile =
      dynamic_cast<QelFrFProfileCx2*>(CreateProfile(factory, config, section.Get(), 0.0, -1));
  ASSERT_EQ(profile->GetPlanarityType(), 1);
  double w = -1;
  EXPECT_TRUE(profile->ComputePositionOnFrameVersioned(factory, guide.Get(), frame.get(), w));
  EXPECT_NEAR(w, 0.3, 1e-9);
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(0, 0, 30), 1e-9));
  EXPECT_FALSE(profile->ComputePositionOnFrame(factory, guide.Get(), frame.get(), w, nullptr));
  EXPECT_NEAR(w, 0.294, 1e-9);
  Remove(profile);
}

}  // namespace
}  // namespace galvorn
