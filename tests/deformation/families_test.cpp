#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/curve_on_surface_frame.h"
#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/one_point.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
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
// points, first derivatives and estimated cross derivatives; it keeps its weights. From the level
// that carries what the estimate misses, it is exact too (before it 0.066 to 503 resolutions off).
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
      if (newest) {
        EXPECT_LT(SurfaceMiss(*surfaceBefore, *surface, map), 1e-12 * reach);
      }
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

// Four arcs a unit or two long beside one of 6.9e12, rational, 2e4 out: the map is exact on the
// poles, so the image is the map of the curve up to rounding. Before the level that weighs the
// refit's rows alike, the derivatives of the short arcs outweighed the rest by 1e16 and the image
// missed by 5.5; that former path stays for the records that hold it.
TEST(DeformationFamiliesTest, AxisMapCarriesACurveOfVeryUnevenArcs) {
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e3)));
  const std::vector<double> knots = {0, 1.266, 2.028, 2.679, 3.988, 6.89e12};
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < 8; ++i) {
    const double t = i / 7.0;
    poles.push_back(QelMathPoint(2e4 + 4e4 * t, 1e3 * std::sin(2.5 * t), 6e3 + 9e3 * t * t));
    weights.push_back(i == 0 || i == 7 ? 1.0 : 1 + 0.3 * std::sin(3.1 * i));
  }
  const auto make = [&] {
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), true, poles,
                                     weights.data());
  };
  const QelTemporary<QelNurbsCurve> before(make());
  const FamilyRow row{3, true, 1e3, 2e4};
  const AxisMap map = MapFor(row);
  std::vector<QelMathPoint> formerPoles;
  for (const short level : {short(QelVyrVersionLevel_Deformation_EvenlyWeightedRefit - 1), short(0),
                            GetKqfVyrLevel()}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    QelTemporary<QelNurbsCurve> curve(make());
    QelGeometry* geometries[] = {curve.Get()};
    std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
        factory.get(), &map.reference, &map.target, 1, geometries, QelSkillAdvanced));
    deformation->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    deformation->Run();
    ASSERT_EQ(deformation->GetResult(), 1);
    std::vector<QelMathPoint> image;
    for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i)
      image.push_back(curve->GetOneControlPoint(i));
    if (level == 0) {
      EXPECT_EQ(image, formerPoles);  // the former path is one below the level
    } else if (level < QelVyrVersionLevel_Deformation_EvenlyWeightedRefit) {
      formerPoles = image;
    } else {
      EXPECT_LT(CurveMiss(*before, *curve, map), 1e-12 * 1e5);
    }
  }
}

// The member with the first (or last) inner knot of a direction moved to `gap` of the range from
// the end knot, its poles and weights kept: a knot span near zero at an end, as a knot spoiled
// by rounding leaves it.
QelNurbsSurface* EndSpanNearZero(const QelGeoFactory& factory, const FamilyRow& row, bool alongU,
                                 bool last, double gap) {
  const QelTemporary<QelNurbsSurface> member(test::FamilySurface(factory, row));
  QelKnotVector knots[2] = {*member->GetKnotVectorU(), *member->GetKnotVectorV()};
  const QelKnotVector& source = knots[alongU ? 0 : 1];
  const int count = source.GetNumberOfKnots();
  const double first = source.GetKnotValue(1), end = source.GetKnotValue(count);
  const int moved = last ? count - 1 : 2;
  std::vector<double> flat;
  for (int k = 1; k <= count; ++k) {
    const double value = k != moved ? source.GetKnotValue(k)
                         : last     ? end - gap * (end - first)
                                    : first + gap * (end - first);
    flat.insert(flat.end(), source.GetKnotMultiplicity(k), value);
  }
  knots[alongU ? 0 : 1] = QelKnotVector::CreateFromFlatKnots(source.GetDegree(), flat);
  std::vector<double> weights;
  for (int i = 1; i <= member->GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= member->GetNumberOfControlPointsV(); ++j)
      weights.push_back(member->GetOneWeight(i, j));
  }
  return factory.CreateNurbsSurface(knots[0], knots[1], row.rational, member->GetControlPoints(),
                                    weights.data());
}

// A knot span near zero at an end puts two samples of that direction nearly on one parameter.
// The cross derivatives were estimated there on the interpolant of the samples, whose rounding
// grew as one over the span and was not taken back by the estimate's miss on the original: a
// span of 1e-12 left the images up to 2.1e4 resolutions off under an affine axis map. From the
// level such a direction is estimated on the surface's own knots, and the image is the map of
// the surface up to rounding; below it the former answer stays for the records that hold it.
TEST(DeformationFamiliesTest, AxisMapCarriesSurfacesWithAnEndSpanNearZero) {
  struct Case {
    FamilyRow row;
    bool alongU, last;
    double gap;
  };
  const Case cases[] = {
      {{3, false, 1e-3, 0.2}, false, false, 1e-12},
      {{3, true, 1, 1e4, true, 0.7, true}, false, true, 1e-12},
      {{5, true, 1e3, 1e5, false, 0.7}, true, false, 1e-12},
      {{4, false, 1, 0, true, 0, false, true}, true, true, 1e-9},
      {{2, true, 1e-3, 10, false, 0, true}, false, false, 1e-9},
  };
  const short former = QelVyrVersionLevel_Deformation_CrowdedTwistsOnOwnKnots - 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.Name() + (c.alongU ? " along u" : " along v") +
                 (c.last ? " last span " : " first span ") + std::to_string(c.gap));
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(c.row)));
    const QelTemporary<QelNurbsSurface> before(
        EndSpanNearZero(*factory, c.row, c.alongU, c.last, c.gap));
    const AxisMap map = MapFor(c.row);
    QelMathGridOfPoints poles = before->GetControlPoints();
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) poles(i, j) = map(poles(i, j));
    }
    const QelTemporary<QelNurbsSurface> exact(
        factory->CreateNurbsSurface(*before->GetKnotVectorU(), *before->GetKnotVectorV(),
                                    c.row.rational, poles, before->GetWeights()));
    const double rounding = 1e-12 * (c.row.offset + 30 * c.row.size);
    for (const short level : {former, GetKqfVyrLevel()}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      QelTemporary<QelNurbsSurface> surface(
          EndSpanNearZero(*factory, c.row, c.alongU, c.last, c.gap));
      QelGeometry* geometries[] = {surface.Get()};
      std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
          factory.get(), &map.reference, &map.target, 1, geometries, QelSkillAdvanced));
      deformation->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      deformation->Run();
      ASSERT_EQ(deformation->GetResult(), 1);
      const double miss = test::DistanceAtEqualParameters(*exact, *surface, before->GetLimits());
      if (level == former) {
        EXPECT_GT(miss, 1e3 * rounding);
      } else {
        EXPECT_LT(miss, rounding);
      }
    }
  }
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

/// The row's surface moved along a direction: a second guide at a constant height over the first.
QelNurbsSurface* MovedFamilySurface(const QelGeoFactory& factory, const FamilyRow& row,
                                    const QelMathVector& move) {
  QelNurbsSurface* surface = test::FamilySurface(factory, row);
  for (int i = 1; i <= surface->GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= surface->GetNumberOfControlPointsV(); ++j) {
      surface->SetOneControlPoint(i, j, surface->GetOneControlPoint(i, j) + move);
    }
  }
  return surface;
}

/// The image of the point and the modification matrix against central differences of the image,
/// at a step of 1e-3 of the size, the largest difference of a column.
struct CarriedPoint {
  QelMathPoint image;
  double jacobianMiss = 0;
  double identityMiss = 0;  ///< the largest difference of a column from the canonical axis
};

CarriedPoint Carry(QelTkvOnePoint& onePoint, const QelMathPoint& x, double size) {
  CarriedPoint carried;
  onePoint.SetPoint(&x);
  EXPECT_EQ(onePoint.Run(), 1);
  onePoint.GetPoint(&carried.image);
  QelMathVector columns[3];
  onePoint.GetTransformedCanonicalAxes(&columns[0], &columns[1], &columns[2]);
  const double h = 1e-3 * size;
  for (int c = 0; c < 3; ++c) {
    QelMathVector step, unit;
    step[c] = h;
    unit[c] = 1;
    QelMathPoint plus, minus;
    const QelMathPoint xPlus = x + step, xMinus = x - step;
    onePoint.SetPoint(&xPlus);
    EXPECT_EQ(onePoint.Run(), 1);
    onePoint.GetPoint(&plus);
    onePoint.SetPoint(&xMinus);
    EXPECT_EQ(onePoint.Run(), 1);
    onePoint.GetPoint(&minus);
    carried.jacobianMiss =
        std::max(carried.jacobianMiss, (QelMathVector(plus - minus) / (2 * h) - columns[c]).Norm());
    carried.identityMiss = std::max(carried.identityMiss, (columns[c] - unit).Norm());
  }
  return carried;
}

/// Where the line through `q` along the unit `z` meets the surface, by Newton steps across `z`
/// from (u, v).
QelMathPoint AlongOnto(const QelNurbsSurface& surface, const QelMathPoint& q,
                       const QelMathVector& z, double u, double v) {
  for (int step = 0; step < 40; ++step) {
    const QelSurParam param = surface.CreateParam(u, v);
    QelMathVector su, sv;
    surface.EvalFirstDeriv(param, su, sv);
    const QelMathVector r = surface.EvalPoint(param) - q;
    const QelMathVector a = su - z * su.Dot(z), b = sv - z * sv.Dot(z), c = r - z * r.Dot(z);
    const double aa = a.Dot(a), ab = a.Dot(b), bb = b.Dot(b);
    const double det = aa * bb - ab * ab;
    const double du = -(bb * a.Dot(c) - ab * b.Dot(c)) / det;
    const double dv = -(aa * b.Dot(c) - ab * a.Dot(c)) / det;
    u += du, v += dv;
    if (std::abs(du) + std::abs(dv) < 1e-15 * (1 + std::abs(u) + std::abs(v))) break;
  }
  return surface.EvalPoint(surface.CreateParam(u, v));
}

// Axis frames turned with the row, between a generated surface and its copy 6 sizes up the
// frames' Z, with the shape kept at the first and the target shifted. The frames measure heights
// along Z, where the guides stand a constant 6 sizes apart: a point at the fraction t of that
// height over its foot is carried to where the shifted foot, taken down Z onto the first guide,
// has it at the same fraction; below the first guide nothing moves, above the second all of it
// does, and in between the move fades by 10t^3 - 15t^4 + 6t^5. The fade is flat at both guides:
// at the first the map is the identity, and everywhere, across both guides too, its matrix is the
// derivative of its points.
TEST(DeformationFamiliesTest, KeepFadesTheMoveBetweenCurvedGuidesFarOut) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelMathVector x = row.Turn({1, 0, 0}), y = row.Turn({0, 1, 0}), z = row.Turn({0, 0, 1});
    const QelMathVector shift = row.Turn({0.5, -0.3, 0.2}) * row.size;
    const double gap = 6 * row.size;
    const QelTemporary<QelNurbsSurface> low(test::FamilySurface(*factory, row));
    const QelTemporary<QelNurbsSurface> high(MovedFamilySurface(*factory, row, z * gap));
    const QelMathAxis reference(row.Place({1, 2, -1}), x, y, z);
    const QelMathAxis target(row.Place({1, 2, -1}) + shift, x, y, z);
    QelTkvAxis analysis(factory.get(), config, &reference);
    QelTkvAxis synthesis(factory.get(), config, &target);
    analysis.SetTwoGuideSurf(low.Get(), high.Get());
    synthesis.SetTwoGuideSurf(low.Get(), high.Get());
    synthesis.SetKeepAtSurI(1);
    QelTkvOnePoint onePoint(&analysis, &synthesis);
    double miss = 0, jacobian = 0, identity = 0;
    const QelSurLimits limits = low->GetLimits();
    for (const auto& [a, b] : {std::pair{0.2, 0.7}, std::pair{0.55, 0.35}, std::pair{0.8, 0.9}}) {
      const double u = limits.GetULow() + a * (limits.GetUHigh() - limits.GetULow());
      const double v = limits.GetVLow() + b * (limits.GetVHigh() - limits.GetVLow());
      const QelMathPoint foot = low->EvalPoint(low->CreateParam(u, v));
      const QelMathPoint moved = AlongOnto(*low, foot + shift, z, u, v);
      for (const double t : {-0.3, 0.0, 0.25, 0.5, 0.8, 1.0, 1.4}) {
        const double c = std::clamp(t, 0.0, 1.0);
        const double fade = c * c * c * (10 - 15 * c + 6 * c * c);
        const QelMathPoint point = foot + z * (t * gap);
        const QelMathPoint full = moved + z * (t * gap);
        const CarriedPoint carried = Carry(onePoint, point, row.size);
        miss = std::max(miss, carried.image.DistanceTo(point + QelMathVector(full - point) * fade));
        jacobian = std::max(jacobian, carried.jacobianMiss);
        if (t <= 0) identity = std::max(identity, carried.identityMiss);
      }
    }
    const double rounding = 1e-15 * (row.offset + 30 * row.size);
    EXPECT_LT(miss, 1e-9 * row.size + 1e3 * rounding);
    EXPECT_LT(jacobian, 1e-5);
    EXPECT_LT(identity, 1e-9);
  }
}

/// The plane of the row's plane curves, turned z = 0 through its origin, as a bilinear patch over
/// [-30, 30] sizes both ways.
QelNurbsSurface* FamilyPlane(const QelGeoFactory& factory, const FamilyRow& row) {
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = row.Place({60.0 * i - 30, 60.0 * j - 30, 0});
  }
  const QelKnotVector knots = QelKnotVector::CreateOneArc(1, 0, 1);
  return factory.CreateNurbsSurface(knots, knots, false, poles);
}

/// A rigid motion within that plane: a turn about its normal through the row's origin, then a
/// move along it.
struct InPlaneMotion {
  QelMathVector normal, move;
  double angle;
  QelMathPoint origin;
  QelMathPoint operator()(const QelMathPoint& p) const {
    const QelMathVector d = p - origin;
    const double c = std::cos(angle), s = std::sin(angle);
    return origin + d * c + normal.Cross(d) * s + normal * (normal.Dot(d) * (1 - c)) + move;
  }
};

/// A family's plane in a factory of the family's scale, its plane curve as the reference, and
/// the same curve moved by a rigid motion within the plane as the target.
struct MovedPlaneCurve {
  explicit MovedPlaneCurve(const FamilyRow& row)
      : factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row))),
        motion{row.Turn({0, 0, 1}), row.Turn({1.5, -0.7, 0}) * row.size, 0.4, row.Origin()},
        plane(FamilyPlane(*factory, row)),
        reference(test::FamilyPlaneCurve(*factory, row)),
        target(test::FamilyPlaneCurve(*factory, row)) {
    for (int i = 1; i <= target->GetNumberOfControlPoints(); ++i) {
      target->SetOneControlPoint(i, motion(target->GetOneControlPoint(i)));
    }
  }

  QelGeoFactoryPtr factory;
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const InPlaneMotion motion;
  const QelTemporary<QelNurbsSurface> plane;
  const QelTemporary<QelNurbsCurve> reference;
  const QelTemporary<QelNurbsCurve> target;
};

// The curve-on-surface frames of a generated plane curve on its plane and of the same curve moved
// rigidly within the plane: the map is that motion, for points along the curve, across it on the
// plane and above it, and the deformation operator carries a cubic lying about the curve with it.
// Where the curve turns sharply between the eleven samples that seed the search of a point's
// place on it (mostly on the rational rows), the search starts again from the curve's nearest
// point, so that every point is carried and the cubic follows the motion whole.
TEST(DeformationFamiliesTest, CurveOnSurfaceFramesFollowAMotionWithinThePlane) {
  int refused = 0, carried = 0;
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    const MovedPlaneCurve scene(row);
    QelTkvCrvSur analysis(scene.factory.get(), scene.config, scene.reference.Get(),
                          scene.plane.Get(), 1000, 0);
    QelTkvCrvSur synthesis(scene.factory.get(), scene.config, scene.target.Get(), scene.plane.Get(),
                           1000, 0);
    QelTkvOnePoint onePoint(&analysis, &synthesis);
    const QelCrvLimits limits = scene.reference->GetLimits();
    const QelMathVector up = row.Turn({0, 0, 1}) * row.size;
    double miss = 0, jacobian = 0;
    std::vector<QelMathPoint> poles;
    for (int k = 0; k <= 6; ++k) {
      const double t = limits.GetLowValue() + (0.06 + 0.88 * k / 6) * limits.GetLength();
      QelMathPoint c;
      QelMathVector tangent;
      scene.reference->Eval(scene.reference->CreateParam(t),
                            QelCrvEvalCommand::EvalUpToFirstDerivative, &c, &tangent);
      const QelMathVector across = up.Cross(tangent).Normalized() * row.size;
      for (const auto& [a, b] : {std::pair{0.0, 0.0}, std::pair{0.4, -0.3}, std::pair{-0.7, 0.9}}) {
        const QelMathPoint x = c + across * a + up * b;
        onePoint.SetPoint(&x);
        if (onePoint.Run() != 1) {
          ++refused;
          continue;
        }
        ++carried;
        const CarriedPoint image = Carry(onePoint, x, row.size);
        miss = std::max(miss, image.image.DistanceTo(scene.motion(x)));
        jacobian = std::max(jacobian, image.jacobianMiss);
      }
      poles.push_back(c + across * (0.3 * std::sin(k)) + up * (0.2 * std::cos(k)));
    }
    // Measured within 4e-11 of the size and 2e-8, a million out.
    const double rounding = 1e-15 * (row.offset + 30 * row.size);
    EXPECT_LT(miss, 1e-9 * row.size + 1e3 * rounding);
    EXPECT_LT(jacobian, 1e-6);

    const QelKnotVector knots =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 0.45, 1}, 1);
    // Deforms the cubic of these poles, its last one replaced when given, and gives the largest
    // distance of its poles from their moved places.
    const auto deform = [&](const QelMathPoint* lastPole, int& undeformed) {
      QelTemporary<QelNurbsCurve> curve(scene.factory->CreateNurbsCurve(knots, false, poles));
      const int count = curve->GetNumberOfControlPoints();
      if (lastPole) curve->SetOneControlPoint(count, *lastPole);
      std::vector<QelMathPoint> moved;
      for (int i = 1; i <= count; ++i) moved.push_back(scene.motion(curve->GetOneControlPoint(i)));
      QelGeometry* geometries[] = {curve.Get()};
      std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
          scene.factory.get(), scene.reference.Get(), scene.plane.Get(), scene.target.Get(),
          scene.plane.Get(), 1, geometries, QelSkillBasic));
      EXPECT_EQ(deformation->GetResult(), 1);
      undeformed = deformation->GetUndeformedSampleCount();
      EXPECT_EQ(curve->GetNumberOfControlPoints(), count);
      double poleMiss = 0;
      for (int i = 1; i <= std::min(curve->GetNumberOfControlPoints(), count); ++i) {
        poleMiss = std::max(poleMiss, curve->GetOneControlPoint(i).DistanceTo(moved[i - 1]));
      }
      return poleMiss;
    };
    int undeformed = -1;
    EXPECT_LT(deform(nullptr, undeformed), 1e-9 * row.size + 1e3 * rounding);
    EXPECT_EQ(undeformed, 0);
    // A cubic whose last pole lies three sizes beyond the curve's end: that sample has no place
    // on the curve, and the new search does not make one up, so it is told as left behind.
    QelMathPoint end;
    QelMathVector endTangent;
    scene.reference->Eval(limits.GetHigh(), QelCrvEvalCommand::EvalUpToFirstDerivative, &end,
                          &endTangent);
    const QelMathPoint beyond = end + endTangent.Normalized() * (3 * row.size);
    deform(&beyond, undeformed);
    EXPECT_EQ(undeformed, 1);
  }
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(carried, 336);
}

// The same frames projecting along a given direction, oblique to the plane or nearly along it
// (tilted 30, 75 and 89.5 degrees from its normal). A point is the foot where its line along the
// direction meets the plane, near the curve, moved along the line both ways: the map carries it
// as the motion carries it when the target's direction is the reference's turned by the motion,
// which holds only where the foot found is that intersection. A foot past either end of the curve
// has no place on it and is refused, and a point whose line runs along the plane misses it.
TEST(DeformationFamiliesTest, CurveOnSurfaceFramesProjectAlongADirection) {
  int carried = 0, refused = 0;
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    const MovedPlaneCurve scene(row);
    const QelCrvLimits limits = scene.reference->GetLimits();
    const QelMathVector up = row.Turn({0, 0, 1});
    double miss = 0;
    for (const double tilt : {30.0, 75.0, 89.5, 90.0}) {
      SCOPED_TRACE(tilt);
      const double angle = tilt * std::acos(-1.0) / 180;
      const QelMathVector slant = up * std::cos(angle) + row.Turn({0.6, 0.8, 0}) * std::sin(angle);
      const QelMathDirection along(slant),
          turned(QelMathVector(scene.motion(row.Origin() + slant) - scene.motion(row.Origin())));
      QelTkvCrvSur analysis(scene.factory.get(), scene.config, scene.reference.Get(),
                            scene.plane.Get(), 1000, 0);
      QelTkvCrvSur synthesis(scene.factory.get(), scene.config, scene.target.Get(),
                             scene.plane.Get(), 1000, 0);
      analysis.SetVectorAsModificationDirection(&along);
      synthesis.SetVectorAsModificationDirection(&turned);
      QelTkvOnePoint onePoint(&analysis, &synthesis);
      // Fractions of the curve's range where the foot lies: the last two are past its ends.
      for (const double fraction : {0.06, 0.3, 0.61, 0.94, -0.3, 1.3}) {
        const bool within = fraction > 0 && fraction < 1;
        const double t = limits.GetLowValue() + std::clamp(fraction, 0.0, 1.0) * limits.GetLength();
        QelMathPoint c;
        QelMathVector tangent;
        scene.reference->Eval(scene.reference->CreateParam(t),
                              QelCrvEvalCommand::EvalUpToFirstDerivative, &c, &tangent);
        tangent.Normalize();
        const double past = fraction < 0 ? -3 : fraction > 1 ? 3 : 0;
        const QelMathPoint end = c + tangent * (past * row.size);
        const QelMathVector across = up.Cross(tangent) * row.size;
        for (const auto& [a, s] :
             {std::pair{0.0, 0.0}, std::pair{0.4, -0.8}, std::pair{-0.7, 1.3}}) {
          const QelMathPoint foot = end + across * a;
          // Along the plane a line meets it nowhere or all along: no foot either way.
          const QelMathPoint x = foot + (tilt < 90 ? slant : up) * (s * row.size);
          onePoint.SetPoint(&x);
          const bool answered = onePoint.Run() == 1;
          if (!within || (tilt == 90 && s != 0)) {
            EXPECT_FALSE(answered) << fraction << " " << a << " " << s;
            refused += !answered;
            continue;
          }
          // A point of the plane whose line runs in it is a foot of its own, found or not.
          EXPECT_TRUE(answered || tilt == 90) << fraction << " " << a << " " << s;
          if (!answered) continue;
          carried += tilt < 90;
          QelMathPoint image;
          onePoint.GetPoint(&image);
          miss = std::max(miss, image.DistanceTo(scene.motion(x)));
        }
      }
    }
    // A foot is taken within the resolution of its line: all but one lie within 1.4e-10 of the
    // size, one 2.6e-5 (75 degrees, 1e5 out, turned, where the distance's steps end at their
    // looser bound).
    EXPECT_LT(miss, 1e-3 * row.size);
  }
  EXPECT_EQ(carried, 576);
  EXPECT_EQ(refused, 512);
}

}  // namespace
}  // namespace galvorn
