#include "galvorn/sweep/operator/extruded_sweep_surface.h"

#include <gtest/gtest.h>

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/plane.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class ExtrudedSweepSurfaceTest : public GeometryTest {
 protected:
  QelChainRef profile = sample_chains::Polyline(factory, config, {{0, 0, 0}, {0, 10, 0}});
  QelChainRef guide = sample_chains::Bend(factory, config);
};

TEST_F(ExtrudedSweepSurfaceTest, ConstructorsSetTheirParametrisation) {
  QelExtrudedSweepSurface plain;
  int regular, linear, ornProfile, ornGuide, twisted = 7, second = 7, sharp = 7;
  unsigned char swap;
  QelMathTransformation2D* map = nullptr;
  plain.GetParametrization(regular, linear, ornProfile, ornGuide, swap, map);
  EXPECT_EQ(regular, 1);
  EXPECT_EQ(linear, 1);
  EXPECT_EQ(swap, 0);
  EXPECT_EQ(map, nullptr);
  plain.IsTwisted(0, twisted, second, static_cast<QelSurface**>(nullptr));
  plain.IsTooSharp(0, sharp);
  EXPECT_EQ(twisted, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(sharp, 0);

  // The second curve of the bend is stored against the chain.
  QelExtrudedSweepSurface full(factory, profile.Get(), 0, guide.Get(), 1, nullptr, 0);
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
  EXPECT_TRUE(IsValidGeometricObject(kept));
}

TEST_F(ExtrudedSweepSurfaceTest, ATwistSurfaceReleasedByTheSingleFormLeavesTheList) {
  QelPlane* first = sample_surfaces::Plane(*factory);
  QelPlane* second = sample_surfaces::Plane(*factory);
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
  surface = second;
  piece.IsTwisted(1, twisted, other, &surface);
}

TEST_F(ExtrudedSweepSurfaceTest, DestroySurfaceEmptiesTheFactoryOfBothSurfaces) {
  ObjectCountCheck nothingLeft(factory);
  QelExtrudedSweepSurface piece(factory, profile.Get(), 0, guide.Get(), 0, nullptr, 0);
  piece.SetSweepSurface(sample_surfaces::Plane(*factory));
  int ok = 0;
  piece.SetSupportSurface(sample_surfaces::Plane(*factory), 2, nullptr, ok);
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
  piece.SetSweepSurface(sweep);
  int ok = 1;
  piece.SetSupportSurface(away, 1, nullptr, ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(piece.GetSupportSurface(), nullptr);
  EXPECT_EQ(piece.GetSupportValidity(), 0);
  EXPECT_TRUE(IsValidGeometricObject(away));  // forgotten, not removed
}

}  // namespace
}  // namespace galvorn
