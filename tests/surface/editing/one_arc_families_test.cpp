#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/one_arc.h"
#include "support/curve_checks.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// One polynomial arc in place of a curve of the generated families, fitted alone in the parameter
// plane or through a projection onto a plane, measured from the curves alone: dense nearest points
// both ways, in (u, v) for the arcs of the plane.

namespace galvorn {
namespace {

using test::FamilyRow;

// The poles of the row's plane curve, of size 1 at the origin, carried into the (u, v) of the
// family surface's domain, [0.5, 3] x [-2, 1]: some 0.6 to 1.1 in u and -1.9 to 0.6 in v.
std::vector<double> PlanePoles(const QelNurbsCurve& plane) {
  std::vector<double> poles;
  for (int i = 1; i <= plane.GetNumberOfControlPoints(); ++i) {
    const QelMathPoint p = plane.GetOneControlPoint(i);
    poles.push_back(0.6 + 0.17 * p[0] - 0.05 * p[1]);
    poles.push_back(-1.9 + 0.2 * p[1] + 0.03 * p[0]);
  }
  return poles;
}

// The p-curve of the row on `support`; with no support, the same curve whose points are its
// (u, v, 0).
QelPNurbs* FamilyPCurve(const QelGeoFactory& factory, const FamilyRow& row,
                        const QelSurface* support) {
  FamilyRow unit = row;
  unit.size = 1;
  unit.offset = 0;
  const QelNurbsCurve* plane = test::FamilyPlaneCurve(factory, unit);
  const std::vector<double> poles = PlanePoles(*plane);
  return factory.CreatePNurbs(*plane->GetKnotVector(), plane->IsRational(), poles.data(),
                              plane->GetWeights(), support);
}

// The arc with its points at its (u, v, 0).
const QelPNurbs* InThePlane(const QelGeoFactory& factory, const QelPNurbs& arc) {
  const std::vector<double> poles = arc.GetControlPoints();
  QelPNurbs* flat = factory.CreatePNurbs(*arc.GetKnotVector(), arc.IsRational(), poles.data(),
                                         arc.GetWeights(), nullptr);
  flat->SetLimits(arc.GetLimits());
  return flat;
}

double BothWays(const QelCurve& a, const QelCrvLimits& onA, const QelCurve& b,
                const QelCrvLimits& onB) {
  return std::max(DenseDeviation(a, b, onA, onB), DenseDeviation(b, a, onB, onA));
}

// A fit of one arc over part of the row's p-curve on the family surface, in the plane of its
// (u, v): the deviation told is not below the one measured, and one told within the tolerance is
// within it. The fit measures at its samples, and between them the arc strays further: the figure
// told was up to 10 % short, and fits told 0.00999 for a tolerance of 0.01 that lay 0.01003 off;
// now the degree rises until the arc measured meets the tolerance.
TEST(OneArcFamiliesTest, ArcsInThePlaneTellAtLeastTheirTrueDeviation) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const double tolerance : {1e-2, 1e-4}) {
      for (const int maxDegree : {3, 9}) {
        SCOPED_TRACE(row.Name() + " tolerance " + std::to_string(tolerance) + " max degree " +
                     std::to_string(maxDegree));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
        const QelNurbsSurface* surface = test::FamilySurface(*factory, row);
        const QelPNurbs* curve = FamilyPCurve(*factory, row, surface);
        const QelCrvLimits whole = curve->GetLimits();
        const QelCrvLimits part(QelCrvParam(0.12, whole).GetParam(),
                                QelCrvParam(0.71, whole).GetParam());
        const std::unique_ptr<QelCrvFittingToNupbsArc> fit(QelCreateCrvFittingToNupbsArc(
            factory.get(), config, curve, &part, 2, tolerance, maxDegree));
        const QelPNurbs* arc = fit->GetPNurbs();
        ASSERT_NE(arc, nullptr);
        const double measured = BothWays(*InThePlane(*factory, *arc), arc->GetLimits(),
                                         *FamilyPCurve(*factory, row, nullptr), part);
        EXPECT_GE(fit->GetMaxDeviation(), measured - 1e-3 * tolerance);
        // The degree rises past one whose samples alone are within the tolerance.
        if (maxDegree == 9 && tolerance == 1e-2) {
          EXPECT_LE(fit->GetMaxDeviation(), tolerance);
        }
        if (fit->GetMaxDeviation() <= tolerance) {
          EXPECT_LE(measured, tolerance) << "told " << fit->GetMaxDeviation();
        }
      }
    }
  }
}

// The plane through the row's origin, turned about two axes.
QelMathPlane TurnedPlane(const FamilyRow& row) {
  return QelMathPlane(row.Origin(), QelMathVector(0.36, 0.48, 0.8), QelMathVector(-0.8, 0.6, 0));
}

// The row's curve projected onto the turned plane, normally or along a leant direction, which the
// projection maps exactly, and each piece fitted by one arc, in space or in the plane's (u, v):
// the arc is measured against the exact projection, the curve of the projected poles, and tells
// at least its true deviation. Measured from the curve alone, the figure missed narrow peaks
// beside the ends of the arc: 15.42 was told for 15.69 on the rational row of size 1e3, in both
// dimensions.
TEST(OneArcFamiliesTest, ProjectedArcsTellAtLeastTheirTrueDeviation) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const int dimension : {2, 3}) {
      for (const int maxDegree : {3, 9}) {
        for (const bool along : {false, true}) {
          SCOPED_TRACE(row.Name() + " dimension " + std::to_string(dimension) + " max degree " +
                       std::to_string(maxDegree) + (along ? " along a direction" : ""));
          QelGeoFactoryPtr factory(
              VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
          QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
          const QelMathPlane frame = TurnedPlane(row);
          const QelPlane* plane = factory->CreatePlane(frame);
          const QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
          std::vector<QelMathPoint> inSpace;
          std::vector<double> inPlane;
          // Along a direction leant off the plane's normal, or along the normal.
          const QelMathVector normal = frame.GetFirstDirection().Cross(frame.GetSecondDirection());
          const QelMathVector leant =
              (normal + frame.GetFirstDirection() * 0.4 - frame.GetSecondDirection() * 0.3)
                  .Normalized();
          const QelMathDirection direction(leant);
          for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i) {
            QelMathVector p = curve->GetOneControlPoint(i) - frame.GetOrigin();
            p = along ? p - leant * (p.Dot(normal) / leant.Dot(normal)) : p;
            const double u = p.Dot(frame.GetFirstDirection()),
                         v = p.Dot(frame.GetSecondDirection());
            inSpace.push_back(frame.EvalPoint(u, v));
            inPlane.insert(inPlane.end(), {u, v});
          }
          const QelCurve* truth =
              dimension == 3
                  ? static_cast<const QelCurve*>(factory->CreateNurbsCurve(
                        *curve->GetKnotVector(), curve->IsRational(), inSpace, curve->GetWeights()))
                  : factory->CreatePNurbs(*curve->GetKnotVector(), curve->IsRational(),
                                          inPlane.data(), curve->GetWeights(), nullptr);
          const double tolerance = 1e-4 * row.size;
          const std::unique_ptr<QelCrvOneArcProjection> projection(CreateCrvOneArcProjection(
              factory.get(), config, curve, nullptr, plane, nullptr, tolerance, maxDegree,
              along ? &direction : nullptr, QelSkillAdvanced));
          projection->SetDimension(dimension);
          projection->Run();
          ASSERT_EQ(projection->GetNumberOfCurves(), 1);
          const double told = projection->GetMaxDeviation(1);
          const double measured =
              dimension == 3
                  ? BothWays(*projection->GetNurbsCurve(1),
                             projection->GetNurbsCurve(1)->GetLimits(), *truth, truth->GetLimits())
                  : BothWays(*InThePlane(*factory, *projection->GetPNurbs(1)),
                             projection->GetPNurbs(1)->GetLimits(), *truth, truth->GetLimits());
          const double rounding = 1e-12 * (row.offset + 30 * row.size);
          EXPECT_GE(told, measured - 1e-3 * tolerance - rounding);
          if (told <= tolerance) {
            EXPECT_LE(measured, tolerance + rounding) << "told " << told;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
