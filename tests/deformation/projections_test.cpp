#include <algorithm>
#include <cmath>
#include <memory>

#include "deformation_fixture.h"
#include "galvorn/deformation/surface_projections.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "support/families.h"

namespace galvorn {
namespace {

using namespace deformation_test;

class ProjectionsTest : public GeometryTest {
 protected:
  /// The half cylinder of radius 10 about z, y >= 0, height 0 to 10, as a rational NURBS.
  QelNurbsSurface* HalfCylinder() const {
    const QelKnotVector ku =
        QelKnotVector::CreateFromFlatKnots(2, std::vector<double>{0, 0, 0, 0.5, 0.5, 1, 1, 1});
    const QelKnotVector kv = QelKnotVector::CreateClamped(1, std::vector<double>{0, 10}, 1);
    const QelMathPoint arc[] = {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {-10, 10, 0}, {-10, 0, 0}};
    QelMathGridOfPoints poles(5, 2);
    std::vector<double> weights;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 2; ++j) {
        poles(i, j) = arc[i] + QelMathVector(0, 0, 10.0 * j);
        weights.push_back(i % 2 ? std::sqrt(0.5) : 1);
      }
    }
    return factory->CreateNurbsSurface(ku, kv, true, poles, weights.data());
  }
  static QelFace* FaceOf(const QelBody* body) { return QelCast<QelFace>(body->GetCells(2)[1]); }
};

TEST_F(ProjectionsTest, OrthogonallyAndAlongADirectionOnACylinder) {
  const QelTemporary<QelNurbsSurface> cylinder(HalfCylinder());
  std::unique_ptr<QelTkvSurProjections> projector(
      CreateQelTkvSurProjections(factory, config, cylinder.Get()));
  const QelMathPoint x(3, 4, 5);
  projector->SetPoint(&x);
  ASSERT_EQ(projector->Run(), 1);
  QelMathPoint foot;
  projector->GetPoint(&foot);
  EXPECT_LT(foot.DistanceTo(QelMathPoint(6, 8, 5)), 1e-6);
  EXPECT_EQ(projector->GetMultipleProjections(), 0);

  // Very close: a move of 1e-4 follows the expansion, against the closed form.
  projector->SetVeryClose(1);
  const QelMathPoint moved(3 + 1e-4, 4 - 0.5e-4, 5 + 1e-4);
  projector->SetPoint(&moved);
  ASSERT_EQ(projector->Run(), 1);
  projector->GetPoint(&foot);
  const double angle = std::atan2(moved.GetY(), moved.GetX());
  EXPECT_LT(foot.DistanceTo(QelMathPoint(10 * std::cos(angle), 10 * std::sin(angle), moved.GetZ())),
            1e-6);
  projector->SetVeryClose(0);

  const QelMathPoint y(2, 6, 5);
  const QelMathVector along(1, 0, 0);
  projector->SetPointAndDirection(&y, &along);
  ASSERT_EQ(projector->Run(), 1);
  projector->GetPoint(&foot);
  EXPECT_LT(foot.DistanceTo(QelMathPoint(8, 6, 5)), 1e-6);
  EXPECT_EQ(projector->GetMultipleProjections(), 1);
}

// Points of generated surfaces whose end span at one side is narrowed to 1e-12 of the range,
// projected one after the other, as a deformation does, so that each search starts from the
// expansion at the foot before. The Newton step that polishes a foot beside the narrow span crosses
// into the span beside it, whose expansion foretells nothing there: below the level the step was
// kept, and feet of points of the surface came out thousands of resolutions off them. From it a
// step that ends farther is dropped and the foot searched stands.
TEST_F(ProjectionsTest, FeetBesideANarrowEndSpanStayAtTheirPoints) {
  const test::FamilyRow rows[] = {{3, false, 1, 1e4},
                                  {2, true, 1, 1e4, false, 0.7},
                                  {5, true, 1e-3, 100, false, 0.7, true, true}};
  constexpr double kSpan = 1e-12;
  const double fractions[] = {0, kSpan, 3 * kSpan, 0.25, 0.5, 0.75, 1 - 3 * kSpan, 1 - kSpan, 1};
  const short former = QelVyrVersionLevel_SurfaceProjections_PolishKeptWhereNearer - 1;
  double worstFormer = 0;
  for (const test::FamilyRow& row : rows) {
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const double resolution = model->GetResolution(0);
    const QelTemporary<QelNurbsSurface> base(test::FamilySurface(*model, row));
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE(testing::Message() << row.Name() << " side " << side);
      const QelTemporary<QelSurface> surface(test::SqueezedEndSpan(*model, *base, side, kSpan));
      const QelSurLimits& limits = surface->GetLimits();
      for (const short level : {GetKqfVyrLevel(), former}) {
        std::unique_ptr<QelTkvSurProjections> projector(CreateQelTkvSurProjections(
            model.get(), GetVyrSoftwareConfiguration(level), surface.Get()));
        double worst = 0;
        for (const double a : fractions) {
          for (const double b : fractions) {
            const QelMathPoint point = surface->EvalPoint(QelSurParam(a, b, limits));
            projector->SetPoint(&point);
            ASSERT_EQ(projector->Run(), 1);
            QelSurParam foot;
            projector->GetSurParam(foot);
            QelMathPoint answered;
            projector->GetPoint(&answered);
            worst = std::max(
                {worst, surface->EvalPoint(foot).DistanceTo(point), answered.DistanceTo(point)});
          }
        }
        if (level == former) {
          worstFormer = std::max(worstFormer, worst / resolution);
        } else {
          EXPECT_LE(worst, 1e-3 * resolution);
        }
      }
    }
  }
  EXPECT_GT(worstFormer, 1.0);
}

// Inside-only, on generated sheared surfaces (as they are, and with the end span at the side
// squeezed to 1e-12 of the range): points beyond each side, in the tangent plane across the side
// and raised along the normal, have no foot inside and are refused; points on each side, raised
// along the normal, have their foot there and are answered at it. Below the level the Newton step
// that leaves a sheared patch ends farther once held to the limits, and was dropped, so points
// beyond were answered on the side; a step that failed on the curvature left them there too; and
// the rounding of coordinates made a step from a foot on a side leave the limits in parameters,
// refusing it.
TEST_F(ProjectionsTest, InsideOnlyRefusesPointsBeyondASideAndAnswersThoseOnIt) {
  const test::FamilyRow rows[] = {{3, false, 1e-3, 10, true, 0.7},
                                  {2, true, 1, 1e4, false, 0.7},
                                  {5, true, 1e3, 1e5, false},
                                  {4, true, 1, 1e5, true, 0.7, true, true}};
  const short former = QelVyrVersionLevel_SurfaceProjections_InsideJudgedAtFoot - 1;
  int formerWrong = 0;
  for (const test::FamilyRow& row : rows) {
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const double resolution = model->GetResolution(0);
    const double size = 10 * row.size;
    const QelTemporary<QelNurbsSurface> base(test::FamilySurface(*model, row));
    for (int side = 0; side < 4; ++side) {
      const QelTemporary<QelSurface> squeezed(test::SqueezedEndSpan(*model, *base, side, 1e-12));
      for (const QelSurface* surface : {static_cast<const QelSurface*>(base.Get()),
                                        static_cast<const QelSurface*>(squeezed.Get())}) {
        SCOPED_TRACE(testing::Message() << row.Name() << " side " << side
                                        << (surface == base.Get() ? "" : " squeezed"));
        for (const short level : {GetKqfVyrLevel(), former}) {
          std::unique_ptr<QelTkvSurProjections> projector(
              CreateQelTkvSurProjections(model.get(), GetVyrSoftwareConfiguration(level), surface));
          projector->SetInsideOnly(1);
          for (const double along : {0.2, 0.5, 0.8}) {
            const QelSurParam at(side == 0   ? 0
                                 : side == 1 ? 1
                                             : along,
                                 side == 2   ? 0
                                 : side == 3 ? 1
                                             : along,
                                 surface->GetLimits());
            QelMathVector du, dv;
            surface->EvalFirstDeriv(at, du, dv);
            const QelMathPoint onSide = surface->EvalPoint(at);
            const QelMathVector normal = du.Cross(dv).Normalized();
            // Across the side in the tangent plane, outward.
            const QelMathVector tangent = side < 2 ? dv : du;
            const QelMathVector across = side < 2 ? du : dv;
            const QelMathVector outward =
                (across - tangent * (across.Dot(tangent) / tangent.SquareNorm())).Normalized() *
                (side % 2 ? 1.0 : -1.0);
            for (const double raised : {0.0, 0.003}) {
              const QelMathPoint above = onSide + normal * (raised * size);
              projector->SetPoint(&above);
              const int status = projector->Run();
              QelMathPoint foot;
              projector->GetPoint(&foot);
              const bool right = status == 1 && foot.DistanceTo(onSide) <= 1e-3 * resolution;
              for (const double beyond : {1e-3, 0.05}) {
                const QelMathPoint point = above + outward * (beyond * size);
                projector->SetPoint(&point);
                if (level == former) {
                  formerWrong += projector->Run();
                } else {
                  EXPECT_EQ(projector->Run(), 0) << along << " " << raised << " " << beyond;
                }
              }
              if (level == former) {
                formerWrong += !right;
              } else {
                EXPECT_TRUE(right) << along << " " << raised << ": " << status << " "
                                   << foot.DistanceTo(onSide) / resolution;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(formerWrong, 0);
}

// A point that is not a number, or past the infinite length, and a direction that is not a
// number, are refused; the point set before is still projected.
TEST_F(ProjectionsTest, PointsThatAreNotNumbersOrPastTheModelAreRefused) {
  const QelTemporary<QelNurbsSurface> cylinder(HalfCylinder());
  std::unique_ptr<QelTkvSurProjections> projector(
      CreateQelTkvSurProjections(factory, config, cylinder.Get()));
  const QelMathPoint x(3, 4, 5);
  projector->SetPoint(&x);
  const QelMathVector along(1, 0, 0);
  for (const QelMathPoint& bad : {QelMathPoint(std::nan(""), 4, 5), QelMathPoint(3, HUGE_VAL, 5),
                                  QelMathPoint(3, 4, -HUGE_VAL), QelMathPoint(3, 4, 2e12)}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { projector->SetPoint(&bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { projector->SetPointAndDirection(&bad, &along); }));
  }
  const QelMathVector notANumber(std::nan(""), 0, 0);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { projector->SetPointAndDirection(&x, &notANumber); }));
  ASSERT_EQ(projector->Run(), 1);
  QelMathPoint foot;
  projector->GetPoint(&foot);
  EXPECT_LT(foot.DistanceTo(QelMathPoint(6, 8, 5)), 1e-6);
}

TEST_F(ProjectionsTest, PlanesAreProjectedWithoutSearch) {
  const QelTemporary<QelNurbsSurface> plane(FlatGuide(*factory, 2, -5, 15, 3, 13));
  std::unique_ptr<QelTkvSurProjections> projector(
      CreateQelTkvSurProjections(factory, config, plane.Get()));
  const QelMathPoint inside(4, 7, 9), beyond(16, 7, 9);
  projector->SetPoint(&inside);
  ASSERT_EQ(projector->Run(), 1);
  QelMathPoint foot;
  projector->GetPoint(&foot);
  EXPECT_LT(foot.DistanceTo(QelMathPoint(4, 7, 2)), 1e-12);
  projector->SetPoint(&beyond);
  EXPECT_EQ(projector->Run(), 0);
  EXPECT_EQ(projector->GetResult(), 0);
  const QelMathVector parallel(1, 1, 0);
  projector->SetPointAndDirection(&inside, &parallel);
  EXPECT_EQ(projector->Run(), 0);

  // A sheared planar patch is no plane here, yet its projection is right.
  const QelTemporary<QelNurbsSurface> sheared(
      PolynomialSurface(*factory, 1, 1, {0, 10}, {0, 10},
                        [](double u, double v) { return QelMathPoint(u + 0.5 * v, v, 2); }));
  std::unique_ptr<QelTkvSurProjections> other(
      CreateQelTkvSurProjections(factory, config, sheared.Get()));
  other->SetPoint(&inside);
  ASSERT_EQ(other->Run(), 1);
  other->GetPoint(&foot);
  EXPECT_LT(foot.DistanceTo(QelMathPoint(4, 7, 2)), 1e-9);
}

// Two faces: z = 0 over [-10, 10]^2 less a disc of radius 3, and z = -5 over [-20, 20]^2.
TEST_F(ProjectionsTest, FacesWithAHole) {
  const QelTemporary<QelNurbsSurface> upper(FlatGuide(*factory, 0, -10, 10, -10, 10));
  const QelTemporary<QelNurbsSurface> lower(FlatGuide(*factory, -5, -20, 20, -20, 20));
  QelLoop* outer =
      FaceOf(QelCreateFaceBody(factory, upper.Get(), {-10, -10, 10, 10}))->GetDomain(1);
  QelCurve* circle = factory->CreatePCircle(3, {0, 0}, 0, Qel2PI, upper.Get());
  QelBody* wire = QelCreateWireBody(factory, {circle}, {{}}, {1}, true);
  QelFace* pierced = wire->CreateFace(
      upper.Get(), {wire->CreateLoop({wire->GetWire()->GetEdge(1)}, {-1}, false), outer});
  QelFace* below = FaceOf(QelCreateFaceBody(factory, lower.Get(), {-20, -20, 20, 20}));
  QelFace* faces[] = {pierced, below};
  std::unique_ptr<QelTkvSurProjections> projector(
      CreateQelTkvSurProjections(factory, config, faces, 2));
  // Over the hole the foot on the upper surface lies outside its face, so the lower face takes
  // the point; beyond the upper face's border the nearest point of that face is on its border.
  const struct {
    QelMathPoint x, foot;
  } cases[] = {{{0.5, 1, 1}, {0.5, 1, -5}}, {{-1, -1.5, 1}, {-1, -1.5, -5}},
               {{6, -7, 1}, {6, -7, 0}},    {{-8, 8, 1}, {-8, 8, 0}},
               {{0.5, 1, 1}, {0.5, 1, -5}}, {{15, 2, 1}, {10, 2, 0}}};
  for (const auto& c : cases) {
    projector->SetPoint(&c.x);
    ASSERT_EQ(projector->Run(), 1) << c.x.GetX();
    QelMathPoint foot;
    projector->GetPoint(&foot);
    EXPECT_LT(foot.DistanceTo(c.foot), 1e-9) << c.x.GetX() << " " << c.x.GetY();
  }
}

// With several supports and inside-only, a foot that leaves its surface is not kept as the best,
// so a farther support inside its limits still takes the point.
TEST_F(ProjectionsTest, InsideOnlyAmongSeveralSupports) {
  const QelTemporary<QelNurbsSurface> small(FlatGuide(*factory, 0, 0, 10, 0, 10));
  const QelTemporary<QelNurbsSurface> wide(FlatGuide(*factory, -3, -50, 50, -50, 50));
  QelSurface* surfaces[] = {small.Get(), wide.Get()};
  std::unique_ptr<QelTkvSurProjections> projector(
      CreateQelTkvSurProjections(factory, config, surfaces, 2, nullptr, 0));
  projector->SetInsideOnly(1);
  const QelMathPoint x(11, 5, 1);
  projector->SetPoint(&x);
  ASSERT_EQ(projector->Run(), 1);
  QelMathPoint foot;
  projector->GetPoint(&foot);
  EXPECT_LT(foot.DistanceTo(QelMathPoint(11, 5, -3)), 1e-9);
  // Without inside-only the border of the small one is nearer.
  projector->SetInsideOnly(0);
  projector->SetPoint(&x);
  ASSERT_EQ(projector->Run(), 1);
  projector->GetPoint(&foot);
  EXPECT_LT(foot.DistanceTo(QelMathPoint(10, 5, 0)), 1e-9);
}

TEST_F(ProjectionsTest, RefusedSupports) {
  const QelTemporary<QelNurbsSurface> plane(FlatGuide(*factory, 0, 0, 1, 0, 1));
  QelFace* none[] = {nullptr};
  const auto refused = [&](auto make) {
    return RaisesCode<QelFrFOpeInputError>(0x20016, [&] {
      QelTkvSurProjections* projector = make();
      Remove(projector);
    });
  };
  EXPECT_TRUE(refused([&] {
    return CreateQelTkvSurProjections(factory, config,
                                      static_cast<const QelNurbsSurface*>(nullptr));
  }));
  EXPECT_TRUE(refused([&] { return CreateQelTkvSurProjections(factory, config, none, 0); }));
  EXPECT_TRUE(refused([&] { return CreateQelTkvSurProjections(factory, config, none, 1); }));
  EXPECT_TRUE(refused([&] {
    return CreateQelTkvSurProjections(factory, config, static_cast<const QelShell*>(nullptr));
  }));
}

}  // namespace
}  // namespace galvorn
