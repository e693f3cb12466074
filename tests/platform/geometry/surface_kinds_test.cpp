// The sweep, generic ruled, section and fillet surfaces: what each adds to the common table.

#include <gmock/gmock.h>

#include <algorithm>

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class SweepSurfaces : public GeometryTest {};

// The sweep surface hands on the knots, limits and evaluation of the NURBS surface it holds. The
// comparison is exact, so a result that is merely close fails.
TEST_F(SweepSurfaces, EvaluateAsTheirNurbsSurfaceBitForBit) {
  const int start = factory->GetNumberOfObjects();
  QelNurbsSurface* nurbs = sample_surfaces::Nurbs(*factory, true, 4, 3);
  QelSweepSurface* sweep = factory->CreateSweepSurface(nurbs);
  // The sweep holds the NURBS surface, so this removal only gives up the caller's claim. nurbs
  // stays usable until the sweep goes, and then it goes too, as the final count shows.
  factory->Remove(nurbs);  // the take-over
  EXPECT_FALSE(sweep->IsATypeOf(QelNurbsSurfaceType));
  EXPECT_TRUE(sweep->IsATypeOf(QelBasedSurfaceType));
  EXPECT_EQ(sweep->GetNurbsSurface(), nurbs);
  EXPECT_EQ(sweep->GetBasicSurface(), nurbs);
  EXPECT_EQ(sweep->GetKnotVectorU(), nurbs->GetKnotVectorU());
  EXPECT_EQ(sweep->GetMaxLimits(), nurbs->GetMaxLimits());
  for (const double u : {1.0, 2.0, 13.0, 20.5, 44.0}) {
    for (const double v : {-5.0, 3.3, 19.0}) {
      QelSurEvalLocal mine, theirs;
      sweep->Eval({u, v}, 3, mine);
      nurbs->Eval({u, v}, 3, theirs);
      for (int k = 0; k < QelPartialCount(3); ++k) EXPECT_EQ(mine.Data()[k], theirs.Data()[k]);
    }
  }
  factory->Remove(sweep);
  EXPECT_EQ(factory->GetNumberOfObjects(), start);
}

TEST_F(SweepSurfaces, RemovalModeOneTakesTheNurbsSurfaceUnlessItIsHeld) {
  for (const bool held : {false, true}) {
    const int start = factory->GetNumberOfObjects();
    QelNurbsSurface* nurbs = sample_surfaces::Nurbs(*factory);
    // The fixture itself serves as the holder, so QelRelease has to be given the same pointer
    // later.
    if (held) QelAddRef(nurbs, this);
    factory->Remove(factory->CreateSweepSurface(nurbs), 1);
    // Unheld, the sweep and its NURBS surface both go and the count returns to start. Held, one
    // object remains, and it is released before the explicit removal takes it.
    EXPECT_EQ(factory->GetNumberOfObjects(), start + (held ? 1 : 0));
    EXPECT_EQ(IsValidGeometricObject(nurbs), held);
    if (held) {
      QelRelease(nurbs, this);
      factory->Remove(nurbs);
      EXPECT_EQ(factory->GetNumberOfObjects(), start);
    }
  }
}

class Fillets : public GeometryTest {};

/// The surface that a support is, or the one under the edge curve: here always a surface.
const QelSurface& SurfaceOf(const QelGeometry* support) { return *QelCast<QelSurface>(support); }

// Each sample supplies functions for the distance from the centre and for the radius at a point. A
// grid is compared with them first; then both borders are checked for contact and tangency with
// their supports.
TEST_F(Fillets, FollowTheirClosedFormsAndTouchTheirSupports) {
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory)) {
    SCOPED_TRACE(sample.name);
    const QelFilletSurface& fillet = *sample.fillet;
    const double bound = sample.name.starts_with("torus") ? 1e-7 : 1e-9;
    for (int i = 0; i <= 12; ++i) {
      for (int j = 0; j <= 6; ++j) {
        const QelSurParam param((i + 0.3) / 12.6, j / 6.0, fillet.GetLimits());
        const QelMathPoint point = fillet.EvalPoint(param);
        EXPECT_NEAR(sample.centreDistance(point), sample.radius(point), bound) << i << ", " << j;
        EXPECT_NEAR(fillet.GetRadius(param), sample.radius(point), 1e-7) << i << ", " << j;
      }
    }
    for (const int side : {0, 1}) {
      const QelSurface& support = SurfaceOf(fillet.GetSupport(side));
      const QelTemporary<QelPLine> border(fillet.CreateTrace(side));
      for (int k = 0; k <= 8; ++k) {
        const QelCrvParam t(k / 8.0, border->GetLimits());
        const QelMathPoint point = border->EvalPoint(t);
        QelSurParam foot;
        support.GetParam(point, foot);
        EXPECT_LT(support.EvalPoint(foot).DistanceTo(point), 1e-7) << side << ", " << k;
        QelMathVector mine, theirs;
        ASSERT_TRUE(fillet.EvalNormal(border->EvalSurParam(t), mine));
        ASSERT_TRUE(support.EvalNormal(foot, theirs));
        // For unit normals the norm of the cross product is the sine of the angle between them. It
        // vanishes for opposite normals too, so the orientations of fillet and support need not
        // match.
        EXPECT_LT(mine.Cross(theirs).Norm(), 1e-6) << side << ", " << k;
      }
    }
  }
}

TEST_F(Fillets, AnswerTheirDefinitionAndMakeTheirTraces) {
  const std::vector<sample_fillets::Sample> samples = sample_fillets::AllFillets(*factory);
  const QelFilletSurface& rolling = *samples[0].fillet;
  const QelFilletSurface& canonical = *samples[1].fillet;
  EXPECT_TRUE(rolling.GetDefinition()->IsATypeOf(QelSectionSurfaceType));
  // The direction names the coordinate that runs along the spine: 1 for u on the rolling fillet, 2
  // for v on the cylinder.
  EXPECT_EQ(rolling.GetSpineDirection(), 1);
  EXPECT_EQ(canonical.GetSpineDirection(), 2);
  EXPECT_EQ(rolling.GetBasicSurface(), &rolling);
  EXPECT_EQ(rolling.GetKnotVectorU(), rolling.GetDefinition()->GetKnotVectorU());
  EXPECT_EQ(rolling.GetReferenceSurface(), nullptr);

  // The rolling range is the mean arc length of the sections; the canonical one spans the whole
  // turn of the cylinder.
  const double arc = 3 * (QelPI - 70 * QelPI / 180);
  // With radius 3 and an opening of 180 - 70 = 110 degrees the arc is about 5.76, against 6 pi =
  // 18.85 for the whole turn.
  EXPECT_NEAR(rolling.GetSectionRange(), arc, 1e-12);
  EXPECT_NEAR(canonical.GetSectionRange(), 6 * QelPI, 1e-12);
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  rolling.GetSectionData(parameters, positions, first, second);
  EXPECT_EQ(parameters.GetNumberOfPoints(), 5);
  EXPECT_EQ(positions.GetNumberOfPoints(), 5);
  // The filled sets are passed again: a canonical fillet has no sections to report, so the sets
  // end up empty while keeping their dimensions 1 and 10.
  canonical.GetSectionData(parameters, positions, first, second);
  EXPECT_EQ(parameters.GetNumberOfPoints(), 0);
  EXPECT_EQ(parameters.GetDimension(), 1);
  EXPECT_EQ(second.GetDimension(), 10);

  // Two calls of CreateTraces with two new curves each make up the four objects. The second call
  // overwrites the pointers, but the first pair stays in the factory.
  const ObjectCountCheck four(factory, 4);
  QelPLine *trace0 = nullptr, *trace1 = nullptr;
  // The last four numbers are two ranges along the spine: trace 0 runs from 2 to 5 and trace 1
  // from 6 to 19.
  rolling.CreateTraces(trace0, trace1, 1, 2, 5, 6, 19);
  EXPECT_EQ(trace0->EvalSurParam(trace0->GetLimits().GetLow()), rolling.CreateParam(2, 0));
  EXPECT_EQ(trace1->EvalSurParam(trace1->GetLimits().GetHigh()),
            rolling.CreateParam(19, rolling.GetLimits().GetVHigh()));
  // The cylinder's v runs along the spine backwards, from -20 to 0.
  canonical.CreateTraces(trace0, trace1, 1, -5, -2, -19, -6);
  // The end -6 of trace 1 on the cylinder is the spine position 6 on the rolling fillet, at v =
  // arc. Likewise the start -5 of trace 0 is position 5 at v = 0.
  EXPECT_THAT(canonical.EvalPoint(trace1->EvalSurParam(trace1->GetLimits().GetHigh())),
              IsNear(rolling.EvalPoint(rolling.CreateParam(6, arc)), 1e-9));
  EXPECT_THAT(canonical.EvalPoint(trace0->EvalSurParam(trace0->GetLimits().GetLow())),
              IsNear(rolling.EvalPoint(rolling.CreateParam(5, 0)), 1e-9));
}

TEST_F(Fillets, ACanonicalRadiusIsThatOfTheCircleAcrossTheSpineAndNullAtAnApex) {
  // A cone from its apex: the parallel at slant v has the radius v cos(0.6).
  const QelCone* cone = factory->CreateCone(sample_surfaces::Frame(), 0, 0.6, 0.2, 1.7, 0, 5);
  const QelSurface* plane = sample_surfaces::Plane(*factory);
  const QelCurve* line =
      factory->CreatePLine(plane->CreateParam(0, 0), plane->CreateParam(1, 0), plane);
  const QelFilletSurface* fillet = factory->CreateFilletSurface(cone, 2, plane, plane, line, line);
  for (const double v : {0.0, 1.3, 5.0}) {
    const double radius = fillet->GetRadius(fillet->CreateParam(0.9, v));
    // At v = 1.3 this gives 1.3 * 0.8253 = 1.073, and at the apex v = 0 the radius is 0 rather
    // than a failure.
    EXPECT_NEAR(radius, v * std::cos(0.6), 1e-12) << v;
  }
}

TEST_F(Fillets, RemovalModeOneTakesTheDefinitionButNoSupport) {
  const std::vector<sample_fillets::Sample> samples = sample_fillets::AllFillets(*factory);
  const QelFilletSurface* fillet = samples[2].fillet;
  const QelSurface* definition = fillet->GetDefinition();
  const QelGeometry* support = fillet->GetSupport(0);
  const QelCurve* trace = fillet->GetTrace(1);
  // The fillet and its definition account for the two. All pointers are read before the removal,
  // because the fillet cannot be asked afterwards.
  const ObjectCountCheck twoFewer(factory, -2);
  factory->Remove(fillet, 1);
  EXPECT_FALSE(IsValidGeometricObject(definition));
  EXPECT_TRUE(IsValidGeometricObject(support));
  EXPECT_TRUE(IsValidGeometricObject(trace));
}

class RuledSurfaces : public GeometryTest {
 protected:
  /// One sample a parameter: A at coordinates 0 to 2 and B at 3 to 5 of each set.
  struct Samples {
    QelMathSetOfPointsND u{1}, points{6}, first{6}, second{6};

    // Index 0 of a and b is the position, 1 the first and 2 the second derivative by t. Each order
    // goes to its own set as one record of six coordinates, so the sets grow in step with u.
    void Add(double t, const QelMathVector (&a)[3], const QelMathVector (&b)[3]) {
      u.AddPoint(t);
      QelMathSetOfPointsND* sets[] = {&points, &first, &second};
      for (int order = 0; order < 3; ++order) {
        const double values[] = {a[order].GetX(), a[order].GetY(), a[order].GetZ(),
                                 b[order].GetX(), b[order].GetY(), b[order].GetZ()};
        sets[order]->AddPoint(values);
      }
    }
  };
};

TEST_F(RuledSurfaces, AConeFromItsCircleAndApex) {
  // The circle of radius 10 at height 0 by arc length from the angle 0.3, over a quarter turn, and
  // the apex at height 7. The cone is x^2 + y^2 = (10 (1 - z / 7))^2.
  Samples samples;
  const QelMathVector apex[3] = {QelMathVector(0, 0, 7), QelMathVector(), QelMathVector()};
  for (int i = 0; i <= 32; ++i) {
    // The parameter is arc length, so s / 10 is the angle turned. The first derivative is then a
    // unit tangent, and the second points to the centre with length 1 / 10. The last sample has s
    // = 5 pi and the angle 0.3 + pi / 2.
    const double s = 10 * QelPIBY2 * i / 32, angle = 0.3 + s / 10;
    const double c = std::cos(angle), n = std::sin(angle);
    const QelMathVector circle[3] = {QelMathVector(10 * c, 10 * n, 0), QelMathVector(-n, c, 0),
                                     QelMathVector(-c, -n, 0) / 10};
    samples.Add(s, circle, apex);
  }
  // The final 0 and 3 are the offsets of directrix A and directrix B within each record.
  const QelGenericRuledSurface* cone = factory->CreateGenericRuledSurface(
      samples.u, samples.points, samples.first, samples.second, 0, 3);
  EXPECT_NEAR(cone->GetRulingLength(), std::hypot(10, 7), 1e-12);
  EXPECT_EQ(cone->GetKnotDirection(), 1);
  // Position and two derivatives at both ends of an arc are six conditions, hence degree 5, and 33
  // samples bound 32 arcs.
  EXPECT_EQ(cone->GetKnotVectorU()->GetDegree(), 5);
  EXPECT_EQ(cone->GetKnotVectorU()->GetNumberOfArcs(), 32);
  EXPECT_EQ(cone->GetKnotVectorV(), nullptr);
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 5; ++j) {
      // The ratios (i + 0.5) / 41 miss every interior knot except the middle one, so the check
      // falls mostly between samples. At the apex both sides are 0.
      const QelMathPoint p =
          cone->EvalPoint(QelSurParam((i + 0.5) / 41, j / 5.0, cone->GetLimits()));
      EXPECT_NEAR(std::hypot(p.GetX(), p.GetY()), 10 * (1 - p.GetZ() / 7), 1e-8) << i << ", " << j;
    }
  }
}

TEST_F(RuledSurfaces, TwoStraightDirectricesGiveTheBilinearPatch) {
  const QelMathPoint corners[2][2] = {{QelMathPoint(1, 2, 3), QelMathPoint(4, 2.5, 3.5)},
                                      {QelMathPoint(1.5, 6, 2), QelMathPoint(5, 7, 6)}};
  Samples samples;
  for (const int end : {0, 1}) {
    // The parameter runs from 2 to 5, so the derivative of a directrix is its corner difference
    // divided by 3, in x here (4 - 1) / 3 = 1. A straight line has no second derivative.
    const QelMathVector a[3] = {QelMathVector(corners[0][end]), (corners[0][1] - corners[0][0]) / 3,
                                QelMathVector()};
    const QelMathVector b[3] = {QelMathVector(corners[1][end]), (corners[1][1] - corners[1][0]) / 3,
                                QelMathVector()};
    samples.Add(2 + 3 * end, a, b);
  }
  const QelGenericRuledSurface* patch = factory->CreateGenericRuledSurface(
      samples.u, samples.points, samples.first, samples.second, 0, 3);
  for (const double s : {0.0, 0.3, 1.0}) {
    for (const double t : {0.0, 0.6, 1.0}) {
      // At s = 0.3 and t = 0.6 the first directrix gives (1.9, 2.15, 3.15), the second (2.55, 6.3,
      // 3.2), and the blend is (2.29, 4.64, 3.18).
      const QelMathVector expected =
          (QelMathVector(corners[0][0]) * (1 - s) + QelMathVector(corners[0][1]) * s) * (1 - t) +
          (QelMathVector(corners[1][0]) * (1 - s) + QelMathVector(corners[1][1]) * s) * t;
      EXPECT_THAT(patch->EvalPoint(QelSurParam(s, t, patch->GetLimits())),
                  IsNear(QelMathPoint(expected), 1e-12));
    }
  }
}

TEST_F(RuledSurfaces, RefusalsLeaveNothing) {
  const QelMathVector a[3] = {QelMathVector(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector()};
  const QelMathVector b[3] = {QelMathVector(1, 2, 9), QelMathVector(1, 0, 0), QelMathVector()};
  // one has too few samples to span an arc, coincident has rulings of length zero, and backwards
  // has falling parameters.
  Samples one, coincident, backwards;
  one.Add(0, a, b);
  coincident.Add(0, a, a);
  coincident.Add(1, a, a);
  backwards.Add(1, a, b);
  backwards.Add(0, a, b);
  const ObjectCountCheck unchanged(factory);
  for (const Samples* samples : {&one, &coincident, &backwards}) {
    EXPECT_TRUE(RaisesCode(0x20008, [&] {
      factory->CreateGenericRuledSurface(samples->u, samples->points, samples->first,
                                         samples->second, 0, 3);
    }));
  }
  EXPECT_TRUE(RaisesCode(0x20008, [&] {
    factory->CreateGenericRuledSurface(one.u, one.points, one.first, one.second, 0, 4);
  }));
}

TEST_F(Fillets, RefusalsLeaveNothing) {
  const QelSurface* section = sample_surfaces::Section(*factory);
  const QelSurface* plane = sample_surfaces::Plane(*factory);
  const QelCurve* line =
      factory->CreatePLine(plane->CreateParam(0, 0), plane->CreateParam(1, 0), plane);
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  QelCast<QelSectionSurface>(section)->GetSectionData(parameters, positions, first, second);
  positions.GetPoint(1)[9] = QelPI;  // an opening angle of pi

  const ObjectCountCheck unchanged(factory);
  EXPECT_TRUE(RaisesCode(
      0x20008, [&] { factory->CreateSectionSurface(parameters, positions, first, second); }));
  // A section surface goes with spine direction 1, as on the rolling fillet, so direction 2 is
  // refused.
  EXPECT_TRUE(RaisesCode(
      0x20008, [&] { factory->CreateFilletSurface(section, 2, plane, plane, line, line); }));
  EXPECT_TRUE(RaisesCode(
      0x20008, [&] { factory->CreateFilletSurface(plane, 3, plane, plane, line, line); }));
  EXPECT_TRUE(RaisesCode(
      0x20003, [&] { factory->CreateFilletSurface(section, 1, plane, nullptr, line, line); }));
}

TEST_F(Fillets, AnOpeningOfZeroIsACollapsedSection) {
  const QelSectionSurface* source = sample_surfaces::Section(*factory);
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  source->GetSectionData(parameters, positions, first, second);
  // The record has P1 at 0 to 2, P2 at 3 to 5 and the opening angle at 9. With equal ends and no
  // opening the arc shrinks to the point P1. GetPoint gives access to the stored values, so the
  // edits reach the set itself.
  double* record = positions.GetPoint(2);
  std::copy(record, record + 3, record + 3);  // P2 = P1
  record[9] = 0;
  const QelSectionSurface* surface =
      factory->CreateSectionSurface(parameters, positions, first, second);
  // The sample's own parameter selects exactly the edited section, where any v in the range must
  // give P1.
  const double u = parameters.GetPoint(2)[0];
  for (const double v : {0.0, 0.4, 1.0}) {
    EXPECT_THAT(surface->EvalPoint(QelSurParam(u, v * surface->GetSectionRange())),
                IsNear(QelMathPoint(record), 1e-12));
  }
}

}  // namespace
}  // namespace galvorn
