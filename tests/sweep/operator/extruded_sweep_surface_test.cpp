/*
 * Checks one piece of an extruded sweep: what its constructors record, which surfaces it removes
 * from the factory and which it leaves there, when it refuses a support, and how profile and guide
 * parameters become a point of the swept surface. The fixture supplies the profile and guide
 * chains, and each test hands the piece surfaces made directly in the factory. Ownership is judged
 * by counting factory objects around the life of a piece, so scopes and declaration order are part
 * of what is tested.
 */
#include "galvorn/sweep/operator/extruded_sweep_surface.h"

#include <gtest/gtest.h>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

class ExtrudedSweepSurfaceTest : public GeometryTest {
 protected:
  QelChainRef profile = sample_chains::Polyline(factory, config, {{0, 0, 0}, {0, 10, 0}});
  QelChainRef guide = sample_chains::Bend(factory, config);
};

TEST_F(ExtrudedSweepSurfaceTest, ConstructorsSetTheirParametrisation) {
  QelExtrudedSweepSurface plain;
  // The last three start at 7, which no expectation below accepts, so their zeros can only have
  // been written by the queries.
  int regular, linear, ornProfile, ornGuide, twisted = 7, second = 7, sharp = 7;
  unsigned char swap;
  QelMathTransformation2D* map = nullptr;
  plain.GetParametrization(regular, linear, ornProfile, ornGuide, swap, map);
  EXPECT_EQ(regular, 1);
  EXPECT_EQ(linear, 1);
  EXPECT_EQ(swap, 0);
  EXPECT_EQ(map, nullptr);
  // A bare nullptr would fit both the QelSurface** form and the list form used in a later test;
  // the cast picks the overload. The leading 0 asks for the stored values, while 1 stores the ones
  // passed.
  plain.IsTwisted(0, twisted, second, static_cast<QelSurface**>(nullptr));
  plain.IsTooSharp(0, sharp);
  EXPECT_EQ(twisted, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(sharp, 0);

  // The second curve of the bend is stored against the chain.
  QelExtrudedSweepSurface full(factory, profile.Get(), 0, guide.Get(), 1, nullptr, 0);
  // The variables still hold the first answers, and linear and swap must both flip, so a call that
  // wrote nothing would fail here.
  full.GetParametrization(regular, linear, ornProfile, ornGuide, swap, map);
  EXPECT_EQ(regular, 1);
  EXPECT_EQ(linear, 0);
  EXPECT_EQ(swap, 1);
  EXPECT_EQ(ornGuide, -1);
}

TEST_F(ExtrudedSweepSurfaceTest, SurfacesHandedOverStayAndOwnedOnesLeave) {
  QelPlane* kept = sample_surfaces::Plane(*factory);
  QelPlane* owned = sample_surfaces::Plane(*factory);
  {
    // Both planes exist before the count starts, so -1 means that exactly one of them went. The
    // inner block ends the piece before the count is compared.
    ObjectCountCheck oneLeaves(factory, -1);
    {
      QelExtrudedSweepSurface piece(factory, profile.Get(), 0, guide.Get(), 0, nullptr, 0);
      piece.SetSweepSurface(kept);
      EXPECT_EQ(piece.GetSweepSurface(0), kept);
      int ok = 0;
      piece.SetSupportSurface(owned, 0, nullptr, ok);
      EXPECT_EQ(ok, 1);
    }
  }
  // The count cannot tell which plane left; this shows that it was not the one given to
  // SetSweepSurface.
  EXPECT_TRUE(IsValidGeometricObject(kept));
}

TEST_F(ExtrudedSweepSurfaceTest, ATwistSurfaceReleasedByTheSingleFormLeavesTheList) {
  QelPlane* first = sample_surfaces::Plane(*factory);
  QelPlane* second = sample_surfaces::Plane(*factory);
  // Declared before the piece and so destroyed after it, which brings the destructor's removals
  // into the count: one surface goes when the flags are cleared, the other with the piece.
  ObjectCountCheck bothLeave(factory, -2);
  QelExtrudedSweepSurface piece(factory, profile.Get(), 0, guide.Get(), 0, nullptr, 0);
  int twisted = 1, other = 0;
  QelSurface* surface = first;
  piece.IsTwisted(1, twisted, other, &surface);
  // Clearing the flags releases the first surface; the destructor must not release it again.
  twisted = 0;
  piece.IsTwisted(1, twisted, other, static_cast<QelSurface**>(nullptr));
  EXPECT_FALSE(IsValidGeometricObject(first));
  QelListPtrQelSurface held;
  piece.IsTwisted(0, twisted, other, &held);
  EXPECT_TRUE(held.IsEmpty());
  twisted = 1;
  // This one is still held when the test ends, so its removal falls to the destructor.
  surface = second;
  piece.IsTwisted(1, twisted, other, &surface);
}

TEST_F(ExtrudedSweepSurfaceTest, DestroySurfaceEmptiesTheFactoryOfBothSurfaces) {
  // The planes are made after the count starts, so a net change of zero needs both to go,
  // including the sweep surface, which a plain destruction would leave.
  ObjectCountCheck nothingLeft(factory);
  QelExtrudedSweepSurface piece(factory, profile.Get(), 0, guide.Get(), 0, nullptr, 0);
  piece.SetSweepSurface(sample_surfaces::Plane(*factory));
  int ok = 0;
  piece.SetSupportSurface(sample_surfaces::Plane(*factory), 2, nullptr, ok);
  // The validity read back is the second argument of SetSupportSurface.
  EXPECT_EQ(piece.GetSupportValidity(), 2);
  piece.DestroySurface();
  EXPECT_EQ(piece.GetSweepSurface(), nullptr);
  EXPECT_EQ(piece.GetSupportSurface(), nullptr);
}

TEST_F(ExtrudedSweepSurfaceTest, ASupportThatMissesTheBoundaryIsRefused) {
  QelPlane* sweep =
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1)));
  sweep->SetLimits(QelSurLimits(0, 0, 10, 10));
  QelPlane* away =
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0.5), QelMathVector(0, 0, 1)));
  QelExtrudedSweepSurface piece(factory, profile.Get(), 0, guide.Get(), 0, nullptr, 0);
  // Set before the support, because the support is judged against the boundary of this surface.
  piece.SetSweepSurface(sweep);
  int ok = 1;
  // The planes z = 0 and z = 0.5 are parallel, so the support is 0.5 away from the whole boundary.
  // ok starts at 1, so the refusal has to write the 0.
  piece.SetSupportSurface(away, 1, nullptr, ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(piece.GetSupportSurface(), nullptr);
  EXPECT_EQ(piece.GetSupportValidity(), 0);
  EXPECT_TRUE(IsValidGeometricObject(away));  // forgotten, not removed
}

/// A frame whose parameter is the guide curve's own.
class GuideFrame : public sweep_doubles::NullFrame {
 public:
  using NullFrame::NullFrame;
  // Ignores which curve of the chain the position lies on, which is enough for the guide of one
  // segment used below.
  int GetFrameParam(const QelFrFCCvParam& position, double& w) override {
    w = position.GetCrvParam().GetParam();
    return 1;
  }
};

/// A shape that places the profile at w by the shear (x, y, z) -> (x, y + w x, z).
class ShearShape : public sweep_doubles::NullBlextShape {
 public:
  ShearShape(const QelFrFObject* model, QelFrFMovingFrame* frame)
      : NullBlextShape(model), _Frame(frame) {}
  QelFrFMovingFrame* GetMovingFrame() override { return _Frame; }
  bool ComputeTransformation(double w, QelMathTransformation& placement,
                             const QelMathPoint*) override {
    // The three vectors are the columns, the images of the axes: x goes to (1, w, 0). At w = 0.4
    // the profile point (1.5, 0, 1.5) lands on (1.5, 0.6, 1.5).
    placement = QelMathTransformation(
        QelMath3x3Matrix(QelMathVector(1, w, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)),
        QelMathVector(0, 0, 0));
    return true;
  }

 private:
  // Borrowed, so the frame has to outlive the shape; the test declares it first.
  QelFrFMovingFrame* _Frame;
};

// The profile (3p, 0, 3p) sheared along the guide sweeps S(u, v) = (v - 2) (1, u, 1) on
// [0, 1] x [2, 5], whose iso-line v = 2 is its apex. The apex is found on the iso-line a tenth
// further inside, and answered on the iso-line requested: v = 2, not the fraction 0.
TEST_F(ExtrudedSweepSurfaceTest, APointAtAPoleKeepsTheRequestedIsoLine) {
  const QelFrFObject model(factory, config);
  GuideFrame frame(model);
  ShearShape shape(&model, &frame);
  QelChainRef slanted = sample_chains::Polyline(factory, config, {{0, 0, 0}, {3, 0, 3}});
  QelChainRef straight = sample_chains::Polyline(factory, config, {{0, 0, 0}, {0, 0, -1}});
  // The first index runs along u and the second along v. Both poles of the first v row are the
  // origin, which collapses that iso-line into the apex.
  QelMathGridOfPoints poles(2, 2);
  poles.SetPoint({0, 0, 0}, 0, 0), poles.SetPoint({3, 0, 3}, 0, 1);
  poles.SetPoint({0, 0, 0}, 1, 0), poles.SetPoint({3, 3, 3}, 1, 1);
  // The v knots are the unit ones scaled by 3 and shifted by 2, so a profile fraction p sits at v
  // = 2 + 3p and cannot pass for a surface parameter.
  QelSurface* sweep = factory->CreateNurbsSurface(
      QelKnotVector(1), QelKnotVector(QelKnotVector(1), 3.0, 2.0), false, poles);
  // Guards the sample itself: (4 - 2) (1, 0.5, 1) = (2, 1, 2) holds only if the pole order and the
  // knots are as intended.
  ASSERT_LT(sweep->EvalPoint({0.5, 4.0}).DistanceTo({2, 1, 2}), 1e-12);
  QelExtrudedSweepSurface piece(factory, slanted.Get(), 0, straight.Get(), 0, &shape, 0);
  piece.SetSoftwareConfiguration(config);
  piece.SetSweepSurface(sweep);

  const QelCrvLimits profileLimits = slanted->GetCurveLimits(0);
  const QelCrvLimits guideLimits = straight->GetCurveLimits(0);
  const QelCrvParam p[2] = {profileLimits.GetLow(), QelCrvParam(0.5, profileLimits)};
  const QelCrvParam g[2] = {QelCrvParam(0.4, guideLimits), QelCrvParam(0.4, guideLimits)};
  QelSurParam out[2];
  piece.GetEquivalentPoints(2, p, g, out);
  // Only v is compared: at the apex each u gives the same point, so u is not determined by the
  // position.
  EXPECT_NEAR(out[0].GetV(), 2.0, 1e-12);
  EXPECT_LT(sweep->EvalPoint(out[0]).DistanceTo({0, 0, 0}), 1e-9);
  // An ordinary point, for comparison: (1.5, 0.6, 1.5) at (0.4, 3.5).
  EXPECT_LT(sweep->EvalPoint(out[1]).DistanceTo({1.5, 0.6, 1.5}), 1e-9);
}

}  // namespace
}  // namespace galvorn
