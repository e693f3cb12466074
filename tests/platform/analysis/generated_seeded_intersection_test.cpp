// The intersection of two surfaces started from given points, on the surfaces of the generated
// families (degrees 2 to 5 on uneven knots, rational, 1e-3 to 1e3 in size, up to 1e6 out and
// turned, reversed in u): each is cut by the plane through one of its inner points that holds the
// derivative along u or along v and the normal there, seeded with that point, the surface first or
// the plane first. Every curve answered has its two p-curves at one point of space, each on its
// own surface, and one of them passes through the seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/families.h"
#include "support/random.h"

namespace galvorn {
namespace {

/// How the plane is laid through the seed, and which surface comes first.
struct SeededCut {
  bool alongV = false;      // the plane holds the derivative along v rather than along u
  bool planeFirst = false;  // the plane is the first surface, and the seeds are given so
};

TEST(GeneratedSeededIntersectionTest, APlaneThroughASeedCutsTheSurfaceThroughIt) {
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const SeededCut cuts[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  unsigned seed = 0;
  for (const test::FamilyRow& row : test::EveryFamilyRow()) {
    for (const SeededCut& cut : cuts) {
      SCOPED_TRACE(row.Name() + (cut.alongV ? ", along v" : ", along u") +
                   (cut.planeFirst ? ", the plane first" : ""));
      test::Random random(++seed);
      QelGeoFactory* model =
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
      const QelNurbsSurface* surface = test::FamilySurface(*model, row);
      const QelSurLimits whole = surface->GetLimits();
      const QelSurParam at(
          whole.GetULow() + (whole.GetUHigh() - whole.GetULow()) * random.Real(0.3, 0.7),
          whole.GetVLow() + (whole.GetVHigh() - whole.GetVLow()) * random.Real(0.3, 0.7));
      const QelMathPoint origin = surface->EvalPoint(at);
      QelMathVector du, dv;
      surface->EvalFirstDeriv(at, du, dv);
      const QelMathVector held = (cut.alongV ? dv : du).Normalized();
      const QelMathVector normal = du.Cross(dv).Normalized();
      QelPlane* plane = model->CreatePlane(QelMathPlane(origin, held, normal));
      const double reach = 40 * row.size;
      plane->SetLimits(QelSurLimits(-reach, -reach, reach, reach));

      QelSetOfSurParams onSurface, onPlane;
      onSurface.Append(at);
      onPlane.Append(plane->CreateParam(0, 0));
      const std::unique_ptr<QelIntersectionSurSur> intersection(
          cut.planeFirst
              ? QelCreateIntersectionWithInits(model, newest, plane, surface, QelSkillAdvanced)
              : QelCreateIntersectionWithInits(model, newest, surface, plane, QelSkillAdvanced));
      if (cut.planeFirst) {
        intersection->SetInitialPoints(onPlane, onSurface);
      } else {
        intersection->SetInitialPoints(onSurface, onPlane);
      }
      intersection->Run();
      ASSERT_GE(intersection->GetNumberOfCurves(), 1);

      const double bound = model->GetResolution(0) / 10;
      const QelMathVector planeNormal = held.Cross(normal);
      double nearest = std::numeric_limits<double>::infinity();
      for (intersection->BeginCurves(); intersection->NextCurve();) {
        QelEdgeCurve* curve = intersection->GetEdgeCurve();
        QelEdgeCurveIterator leaves(curve);
        const QelCurve* first = leaves.Next();
        const QelCurve* second = leaves.Next();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // Some hundred samples a span of the fit (its curves here have 10 to 44 points): a gap
        // that rises between the points where the fit measured it shows here.
        constexpr int kSamples = 4000;
        const QelCrvLimits limits = curve->GetLimits();
        double widest = 0, offPlane = 0;
        for (int i = 0; i <= kSamples; ++i) {
          const QelCrvParam t(limits.GetLowValue() + limits.GetLength() * i / kSamples);
          const QelMathPoint a = first->EvalPoint(t);
          const QelMathPoint b = second->EvalPoint(t);
          widest = std::max(widest, a.DistanceTo(b));
          // The plane's side by its closed form: the distance along its normal.
          offPlane =
              std::max(offPlane, std::abs(((cut.planeFirst ? b : a) - origin).Dot(planeNormal)));
          nearest = std::min(nearest, a.DistanceTo(origin));
        }
        EXPECT_LE(widest, bound);
        EXPECT_LE(offPlane, bound);
      }
      // The samples of a curve some 30 sizes long at most fall within a tenth of a size of any
      // point.
      EXPECT_LE(nearest, 0.1 * row.size);
      QelCloseVyrContainer(model);
    }
  }
}

}  // namespace
}  // namespace galvorn
