#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

// The affine map of the axis frames: x -> O' + u X' + v Y' + w Z', where (u, v, w) are the
// coordinates of x in the orthonormal reference axis.
struct AxisMap {
  QelMathAxis reference, target;
  QelMathPoint operator()(const QelMathPoint& x) const {
    const QelMathVector d = x - reference.GetOrigin();
    return target.GetOrigin() + target.GetFirstDirection() * d.Dot(reference.GetFirstDirection()) +
           target.GetSecondDirection() * d.Dot(reference.GetSecondDirection()) +
           target.GetThirdDirection() * d.Dot(reference.GetThirdDirection());
  }
};

// A reference axis near the shape and a target that turns, stretches and shears it, moved by
// ten model sizes.
AxisMap MapFor(const FamilyRow& row) {
  const QelMathVector x(0.8, 0.6, 0), y(-0.6, 0.8, 0), z(0, 0, 1);
  const QelMathAxis reference(row.Origin() + QelMathVector(1, 2, -1) * row.size, x, y, z);
  const QelMathAxis target(row.Origin() + QelMathVector(10, -4, 7) * row.size,
                           QelMathVector(0, 1.3, 0.2), QelMathVector(-0.9, 0.1, 0),
                           QelMathVector(0.1, 0, 1.1));
  return {reference, target};
}

// The largest distance, over dense samples, between the deformed geometry and the map applied to
// the input's points at the same parameters.
double CurveMiss(const QelNurbsCurve& before, const QelNurbsCurve& after, const AxisMap& map) {
  const double start = before.GetLimits().GetLowValue(), end = before.GetLimits().GetHighValue();
  double miss = 0;
  for (int k = 0; k <= 400; ++k) {
    const double t = start + (end - start) * k / 400.0;
    const QelMathPoint expected = map(before.EvalPoint(before.CreateParam(t)));
    miss = std::max(miss, after.EvalPoint(after.CreateParam(t)).DistanceTo(expected));
  }
  return miss;
}

double SurfaceMiss(const QelNurbsSurface& before, const QelNurbsSurface& after,
                   const AxisMap& map) {
  const QelSurLimits limits = before.GetLimits();
  double miss = 0;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 40.0;
      const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 40.0;
      const QelMathPoint expected = map(before.EvalPoint(before.CreateParam(u, v)));
      miss = std::max(miss, after.EvalPoint(after.CreateParam(u, v)).DistanceTo(expected));
    }
  }
  return miss;
}

// An axis map is affine, so the image of a NURBS curve on its own knots is exact: every member
// of the family, rational ones included, comes back as the map of its input up to rounding at its
// distance from the origin, at the oldest and at the newest level. A surface is refitted from its
// points and first derivatives only (its cross derivatives are estimated), so it is exact only
// where the estimate is; it keeps its weights.
TEST(DeformationFamiliesTest, AxisMapCarriesEveryMember) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const bool newest : {false, true}) {
      SCOPED_TRACE(row.Name() + (newest ? " newest" : " level 0"));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelTemporary<QelNurbsCurve> curve(test::FamilyCurve(*factory, row));
      QelTemporary<QelNurbsSurface> surface(test::FamilySurface(*factory, row));
      const QelTemporary<QelNurbsCurve> curveBefore(test::FamilyCurve(*factory, row));
      const AxisMap map = MapFor(row);
      QelGeometry* geometries[] = {curve.Get(), surface.Get()};
      std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
          factory.get(), &map.reference, &map.target, 2, geometries, QelSkillAdvanced));
      if (newest) {
        deformation->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
      }
      deformation->Run();
      ASSERT_EQ(deformation->GetResult(), 1);
      const double reach = row.offset + 30 * row.size;
      EXPECT_LT(CurveMiss(*curveBefore, *curve, map), 1e-12 * reach);
      ASSERT_EQ(curve->IsRational(), row.rational);
      ASSERT_EQ(surface->IsRational(), row.rational);
      const QelTemporary<QelNurbsSurface> surfaceBefore(test::FamilySurface(*factory, row));
      for (int i = 1; row.rational && i <= surface->GetNumberOfControlPointsU(); ++i) {
        for (int j = 1; j <= surface->GetNumberOfControlPointsV(); ++j) {
          EXPECT_EQ(surface->GetOneWeight(i, j), surfaceBefore->GetOneWeight(i, j));
        }
      }
    }
  }
}

// A rational bicubic of one span, reversed, far from the origin: the estimated cross derivatives
// are exact on it, so its image is.
TEST(DeformationFamiliesTest, AxisMapCarriesARationalBicubicPatchExactly) {
  const FamilyRow row{3, true, 1, 1e4, true};
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelMathGridOfPoints poles(4, 4);
  std::vector<double> weights;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles(3 - i, j) = row.Origin() + QelMathVector(2.0 * i + 0.3 * j, 1.7 * j - 0.2 * i,
                                                     std::sin(0.8 * i + 0.5 * j));
      weights.push_back(1.0 + 0.6 * std::sin(1.3 * (3 - i) + 0.7 * j));
    }
  }
  // The weights were pushed u outer in the order of the reversed rows: put them back in place.
  std::vector<double> placed(16);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) placed[(3 - i) * 4 + j] = weights[i * 4 + j];
  }
  const QelKnotVector ku = QelKnotVector::CreateOneArc(3, 0.5, 2.25);
  const QelKnotVector kv = QelKnotVector::CreateOneArc(3, -3, -1.8);
  QelTemporary<QelNurbsSurface> surface(
      factory->CreateNurbsSurface(ku, kv, true, poles, placed.data()));
  const QelTemporary<QelNurbsSurface> before(
      factory->CreateNurbsSurface(ku, kv, true, poles, placed.data()));
  const AxisMap map = MapFor(row);
  QelGeometry* geometries[] = {surface.Get()};
  std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
      factory.get(), &map.reference, &map.target, 1, geometries, QelSkillBasic));
  ASSERT_EQ(deformation->GetResult(), 1);
  EXPECT_LT(SurfaceMiss(*before, *surface, map), 1e-12 * (row.offset + 30));
}

// The configuration reaches both frames, which hold it until the operator goes; null brings the
// oldest level back.
TEST(DeformationFamiliesTest, ConfigurationIsHeldByTheFrames) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const FamilyRow row;
  QelTemporary<QelNurbsCurve> curve(test::FamilyCurve(*factory, row));
  const AxisMap map = MapFor(row);
  QelGeometry* geometries[] = {curve.Get()};
  QelSoftwareConfiguration* configuration = QelCreateSoftwareConfiguration();
  {
    std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
        factory.get(), &map.reference, &map.target, 1, geometries, QelSkillAdvanced));
    deformation->SetSoftwareConfiguration(configuration);
    EXPECT_GE(configuration->AddRef(), 4u);  // ours, both frames' and this one
    configuration->Release();
    deformation->Run();
    EXPECT_EQ(deformation->GetResult(), 1);
    deformation->SetSoftwareConfiguration(nullptr);
    EXPECT_EQ(configuration->AddRef(), 2u);
    configuration->Release();
    deformation->Run();
    EXPECT_EQ(deformation->GetResult(), 1);
  }
  EXPECT_EQ(configuration->Release(), 0u);
}

// The axis map between two orthonormal axes far out, at each member's poles: the image is the
// rigid motion of the axes and the derivatives are its rotation less the identity, to rounding.
TEST(DeformationFamiliesTest, AxisMapFarOutIsTheRigidMotion) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelMathVector x(0.8, 0.6, 0), y(-0.6, 0.8, 0), z(0, 0, 1);
    const QelMathVector tx(0, 0.6, 0.8), ty(1, 0, 0), tz(0, 0.8, -0.6);
    const AxisMap truth{
        QelMathAxis(row.Origin() + QelMathVector(1, 2, -1) * row.size, x, y, z),
        QelMathAxis(row.Origin() + QelMathVector(10, -4, 7) * row.size, tx, ty, tz)};
    auto* map = new QelAxisGeoMap(factory.get(), &truth.reference, &truth.target, config);
    map->AddRef();
    const QelTemporary<QelNurbsCurve> curve(test::FamilyCurve(*factory, row));
    const double rounding = 1e-10 * (row.offset + 30 * row.size);
    for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i) {
      const QelMathPoint p = curve->GetOneControlPoint(i);
      QelMathPoint d;
      ASSERT_EQ(map->Eval(p, d), 0);
      EXPECT_LT((p + QelMathVector(d)).DistanceTo(truth(p)), rounding) << i;
      QelMathVector dx, dy, dz;
      ASSERT_EQ(map->EvalFirstDeriv(p, dx, dy, dz), 0);
      const QelMathVector columns[] = {dx, dy, dz},
                          units[] = {QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                     QelMathVector(0, 0, 1)};
      for (int k = 0; k < 3; ++k) {
        const QelMathVector image = truth(p + units[k]) - truth(p);
        EXPECT_LT((columns[k] + units[k] - image).Norm(), 1e-9) << i << " column " << k;
      }
    }
    map->Release();
  }
}

}  // namespace
}  // namespace galvorn
