/*
 * Checks profiles built from plain curves or from a chain: each input curve becomes one NURBS
 * form, and the tests compare those forms, their poles and the axes derived from them with values
 * worked out by hand. The fixture supplies two small shapes, a segment with a quarter circle and a
 * segment with a half circle stored backwards, and most tests start from one of them. Each test
 * creates its profile through the factory and removes it again. Several count the factory's
 * objects, so inputs must exist before the count is taken. Two tests run at a configuration level
 * and at the one just below a change, to pin both results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using sample_chains::Of;

class ExplicitProfileTest : public GeometryTest {
 protected:
  /// The segment from (10, 2, 1) to (13, 2, 1) on its parameter range [2, 5], then the quarter
  /// circle of radius 4 about (13, 6, 1) up to (17, 6, 1).
  std::vector<QelCurve*> SegmentAndQuarter() const {
    // The origin is at x = 8, so parameters 2 to 5 give x = 10 to 13. A range that does not start
    // at 0 shows whether a form keeps the curve's own parameters or is rescaled.
    QelLine* segment = factory->CreateLine(QelMathPoint(8, 2, 1), QelMathVector(1, 0, 0));
    segment->SetLimits(QelCrvLimits(2, 5));
    // With the axes -J and I, angle 0 is (13, 2, 1), the segment's end, and a quarter turn leads
    // to (17, 6, 1).
    const QelMathPlane plane(QelMathPoint(13, 6, 1), -QelMathJ, QelMathI);
    return {segment, factory->CreateCircle(4, plane, 0, QelPIBY2)};
  }

  /// The segment (0, 0, 0)-(6, 0, 0), then the half circle of radius 3 up to (12, 0, 0), stored
  /// from (12, 0, 0) to (6, 0, 0), against the chain.
  QelChainRef SegmentAndHalfCircle() const {
    // Angle 0 is (12, 0, 0) and angle pi is (6, 0, 0), so the curve's own end, not its start,
    // touches the segment.
    const QelMathPlane plane(QelMathPoint(9, 0, 0), QelMathI, QelMathJ);
    return Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(6, 0, 0)),
               factory->CreateCircle(3, plane, 0, QelPI)},
              config);
  }

  // The distance has no sign and ignores parameters: a small value shows that the point lies on
  // the curve, not that it lies at the matching parameter.
  double DistanceToCurve(const QelMathPoint& point, const QelCurve* curve) const {
    std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory, config, point, curve));
    return distance->GetDistance();
  }
};

// The right factor acts first: a 30 degree turn about the z axis, then the move. (10, 2, 1) turns
// to about (7.660, 6.732, 1) and lands on (12.660, 4.732, 8). The two do not commute, so a profile
// that applied them in the other order would give other poles.
QelMathTransformation RotationThenMove() {
  const QelMathTransformation rotation(QelPI / 6, QelMathLine(QelMathPoint(), QelMathK));
  return QelMathTransformation(QelMathVector(5, -2, 7)) * rotation;
}

TEST_F(ExplicitProfileTest, PlainCurvesKeepTheirEndsFormsAndPlacements) {
  std::vector<QelCurve*> curves = SegmentAndQuarter();
  QelMathAxis axis(QelMathPoint(1, 1, 1), QelMathI, QelMathJ, QelMathK);
  // Taken once the input curves exist, so that the later comparisons see only what the profile
  // adds and gives back.
  const int before = factory->GetNumberOfObjects();
  QelFrFProfile* profile = CreateProfile(factory, config, 2, curves.data(), &axis);
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 2);  // one NURBS curve per form

  QelMathPoint point;
  EXPECT_THAT(profile->GetStartPoint(point), IsNear(QelMathPoint(10, 2, 1), 1e-12));
  EXPECT_THAT(profile->GetEndPoint(point), IsNear(QelMathPoint(17, 6, 1), 1e-12));
  EXPECT_EQ(profile->GetCurve(0), curves[0]);
  // Index 2 is one past the last curve and gives null instead of an error.
  EXPECT_EQ(profile->GetCurve(2), nullptr);
  EXPECT_EQ(profile->GetPlanarityType(), 1);
  // Zero tolerance: the origin of the axis passed in must come back unchanged, not recomputed from
  // the curves.
  EXPECT_THAT(profile->GetAxis()->GetOrigin(), IsNear(QelMathPoint(1, 1, 1), 0.0));
  for (int i = 0; i < 2; ++i) {
    const QelFrFNurbsMultiForm* form = profile->GetMultiForm(i);
    double low = 0, high = 0;
    form->GetLimits(low, high);
    const QelCrvLimits limits = curves[i]->GetLimits();
    EXPECT_NEAR(low, limits.GetLow().GetParam(), 1e-12);  // the curve's own range
    EXPECT_NEAR(high, limits.GetHigh().GetParam(), 1e-12);
    // Dividing by 99 makes the 100 samples include both ends of the range.
    for (int k = 0; k < 100; ++k)
      EXPECT_LT(DistanceToCurve(form->EvalPoint(low + (high - low) * k / 99), curves[i]), 1e-9);
  }

  const QelMathTransformation placement = RotationThenMove();
  const int n = profile->GetNumberOfControlPoints();
  std::vector<double> own(3 * n), flat(3 * n);
  // These poles are not placed, three doubles each, and serve as the reference for the placed ones
  // below.
  profile->GetControlPoints(own.data());
  // The third argument selects what the last one points to: 1 is a flat array of doubles, 2 a
  // single set of points, 3 an array with one set per form.
  ASSERT_TRUE(profile->EvalControlPoints(0.3, &placement, 1, flat.data()));
  QelMathSetOfPoints all;
  ASSERT_TRUE(profile->EvalControlPoints(0.3, &placement, 2, &all));
  std::vector<QelMathSetOfPoints*> perForm(2, nullptr);
  ASSERT_TRUE(profile->EvalControlPoints(0.3, &placement, 3, perForm.data()));
  // Runs on across the forms, because layouts 1 and 2 hold the poles of form 0 followed by those
  // of form 1.
  int index = 0;
  for (int f = 0; f < 2; ++f)
    for (int p = 0; p < perForm[f]->GetNumberOfElements(); ++p, ++index) {
      const QelMathPoint expected =
          placement * QelMathPoint(own[3 * index], own[3 * index + 1], own[3 * index + 2]);
      EXPECT_THAT(QelMathPoint(flat[3 * index], flat[3 * index + 1], flat[3 * index + 2]),
                  IsNear(expected, 1e-12));
      EXPECT_THAT(all.GetPoint(index), IsNear(expected, 1e-12));
      EXPECT_THAT(perForm[f]->GetPoint(p), IsNear(expected, 1e-12));
    }
  // The total is the sum over the forms, so the joint between the two curves is counted twice,
  // once as the last pole of form 0 and once as the first of form 1.
  EXPECT_EQ(index, n);
  // The sets made for layout 3 belong to the caller.
  for (QelMathSetOfPoints* set : perForm) delete set;

  // The fill value 7.5 shows that the refused layout 4 writes nothing before it returns false.
  std::vector<double> untouched(3 * n, 7.5);
  EXPECT_FALSE(profile->EvalControlPoints(0.3, &placement, 4, untouched.data()));
  EXPECT_EQ(untouched, std::vector<double>(3 * n, 7.5));

  Remove(profile);
  // Removing the profile takes its two NURBS curves along but leaves the input curves in the
  // factory.
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
}

TEST_F(ExplicitProfileTest, CreatorsRefuseMissingInputsAndLeaveNothing) {
  QelChainRef chain = SegmentAndHalfCircle();
  QelCurve* nothing[] = {nullptr};
  // Declared after the chain, whose own curves would otherwise count as leftovers.
  const ObjectCountCheck unchanged(factory);
  const struct {
    const char* name;
    std::function<void()> create;
  } cases[] = {
      {"no factory", [&] { CreateProfile(nullptr, config, 1, nothing, nullptr); }},
      {"no curves", [&] { CreateProfile(factory, config, 1, nullptr, nullptr); }},
      {"null curve", [&] { CreateProfile(factory, config, 1, nothing, nullptr); }},
      {"no chain", [&] { CreateProfile(factory, config, nullptr, 0.0, -1); }},
      {"no forms",
       [&] {
         // The cast picks the overload that takes a list of forms; a bare nullptr would not say
         // which pointer type is meant.
         CreateProfile(factory, config, chain.Get(),
                       static_cast<QelListPtrQelFrFNurbsMultiForm*>(nullptr));
       }},
      {"no source", [&] { CreateProfile(static_cast<const QelFrFProfile*>(nullptr)); }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, each.create));
  }
}

// The deviation of marched poles, in units of the first tolerance. Inner poles weigh a tenth of
// their squared distance before the well-balanced level.
TEST_F(ExplicitProfileTest, PoleDeviationCountsInnerPolesByLevel) {
  std::vector<QelCurve*> curves = SegmentAndQuarter();
  const QelMathTransformation placement = RotationThenMove();
  const struct {
    short level;
    double expected;
  } cases[] = {
      {QelVyrVersionLevel_Sweep_Well_Balanced_Samples, 2.0},
      {QelVyrVersionLevel_Sweep_Well_Balanced_Samples - 1, 2.0 / std::sqrt(10.0)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.level);
    QelFrFProfile* profile =
        CreateProfile(factory, GetVyrSoftwareConfiguration(each.level), 2, curves.data(), nullptr);
    const int n = profile->GetNumberOfControlPoints();
    std::vector<double> poles(3 * n);
    // Placed with the same transformation that the deviation is asked for, so these poles start
    // out with deviation 0.
    profile->GetTransformedControlPoints(&placement, poles.data());
    EXPECT_EQ(profile->ComputePoleDeviation(0.5, &placement, 0, poles.data()), -1.0);  // no unit

    const double tolerances[3] = {0.01, 0.1, 0.1};
    profile->SetTolerances(tolerances);
    EXPECT_NEAR(profile->ComputePoleDeviation(0.5, &placement, 0, poles.data()), 0.0, 1e-12);
    // The arc is the last form, so pole n - 1 is its end and n - 2 the one before it; the + 2
    // picks z. A shift of 0.02 over the tolerance 0.01 gives 2. With the squared distance weighed
    // by a tenth it is sqrt(0.1 * 4) = 2 / sqrt(10), about 0.632.
    poles[3 * (n - 2) + 2] += 0.02;  // an inner pole of the arc
    EXPECT_NEAR(profile->ComputePoleDeviation(0.5, &placement, 0, poles.data()), each.expected,
                1e-12);
    Remove(profile);
  }
}

TEST_F(ExplicitProfileTest, ChainParametersMapOntoTheFormsAlsoOnACopy) {
  QelChainRef chain = SegmentAndHalfCircle();
  QelFrFProfile* profile = CreateProfile(factory, config, chain.Get(), 0.0, -1);
  QelFrFProfile* copy = CreateProfile(profile);
  for (QelFrFProfile* each : {profile, copy}) {
    SCOPED_TRACE(each == profile ? "converted" : "copy");
    for (int k = 0; k < 50; ++k) {
      // Even k samples the segment and odd k the half circle. The first sample is the start of
      // curve 0 and the last, k = 49, the end of curve 1.
      const int i = k % 2;
      const QelCrvLimits limits = chain->GetCurveLimits(i);
      const double t = limits.GetLow().GetParam() +
                       (limits.GetHigh().GetParam() - limits.GetLow().GetParam()) * k / 49.0;
      const QelFrFCCvParam in(i, QelCrvParam(t));
      // Index 7 and parameter -1 are values no valid answer has here, so an output left unset
      // cannot pass.
      QelFrFCCvParam out(7, QelCrvParam(-1.0));
      each->ConvertParameter(in, out);
      ASSERT_EQ(out.GetCurveIndex(), i);
      // Points are compared, not parameters, since a form may be parametrized differently from its
      // chain curve, as with the half circle that runs against the chain.
      EXPECT_THAT(each->GetMultiForm(i)->EvalPoint(out.GetCrvParam().GetParam()),
                  IsNear(chain->EvalPoint(in), 1e-9));
    }
  }
  Remove(copy);
  Remove(profile);
}

TEST_F(ExplicitProfileTest, AxesFromThePlaneAndFromThePoints) {
  const double tolerances[] = {1e-12};
  {
    SCOPED_TRACE("closed square");
    QelChainRef square = sample_chains::Polyline(
        factory, config, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true);
    QelFrFProfile* profile = CreateProfile(factory, config, square.Get(), 0.0, -1);
    EXPECT_EQ(profile->GetPlanarityType(), 1);
    // Stores its result in the profile's own axis, which is read back through GetAxis, whereas
    // ComputeAxisFromPoints fills the axis passed to it.
    profile->ComputeAxisFromPlane();
    EXPECT_THAT(profile->GetAxis()->GetFirstDirection(), IsNear(-QelMathJ, tolerances[0]));
    EXPECT_THAT(profile->GetAxis()->GetThirdDirection(), IsAlong(QelMathK, tolerances[0]));
    Remove(profile);
  }
  {
    SCOPED_TRACE("planar arc");
    const QelMathPlane plane(QelMathPoint(1, 2, 3), QelMathVector(1, 1, 0), QelMathK);
    QelChainRef arc = Of({factory->CreateCircle(5, plane, 0.2, 2.0)}, config);
    QelFrFProfile* profile = CreateProfile(factory, config, arc.Get(), 0.0, -1);
    QelMathAxis axis;
    // The result tells how far the points spread: 2 for this planar arc, 1 for the straight
    // segment below, and 0 for a chain shrunk to a point in the next test.
    EXPECT_EQ(profile->ComputeAxisFromPoints(axis), 2);
    EXPECT_THAT(axis.GetFirstDirection(), IsNear(profile->GetPlane()->GetFirstDirection(), 1e-12));
    EXPECT_THAT(axis.GetSecondDirection(),
                IsNear(profile->GetPlane()->GetSecondDirection(), 1e-12));
    Remove(profile);
  }
  {
    SCOPED_TRACE("straight segment");
    QelChainRef segment =
        Of({factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3))}, config);
    QelFrFProfile* profile = CreateProfile(factory, config, segment.Get(), 0.0, -1);
    QelMathAxis axis;
    EXPECT_EQ(profile->ComputeAxisFromPoints(axis), 1);
    // The direction (3, 4, 0) divided by its length 5. The second direction expected below is then
    // (-0.8, 0.6, 0).
    const QelMathVector u(0.6, 0.8, 0);
    EXPECT_THAT(axis.GetFirstDirection(), IsNear(u, 1e-12));
    // K is the axis most normal to u, and the second direction is K x u.
    EXPECT_THAT(axis.GetSecondDirection(), IsNear(QelMathK.Cross(u), 1e-12));
    Remove(profile);
  }
}

// The axis of the chain itself, which the spine's second pass asks for: from the level that fits
// it to the curves, its origin is the centre of the chain weighted by arc length, here in closed
// form: the segment (0, 0, 0)-(6, 0, 0), of length 6 and centre (3, 0, 0), and the half circle
// about (9, 0, 0) of radius 3, of length 3 pi and centre (9, 6 / pi, 0). A hundred points along
// the length gave a mean 1.4e-2 away. A point keeps its place at either level.
TEST_F(ExplicitProfileTest, TheAxisOfTheChainItselfIsCentredByArcLength) {
  const double length = 6 + 3 * QelPI;
  // Each centre is weighted by its length: x = (18 + 27 pi) / (6 + 3 pi), about 6.666, and y = 18
  // / (6 + 3 pi), about 1.167.
  const QelMathPoint centre((6 * 3 + 3 * QelPI * 9) / length, 3 * QelPI * (6 / QelPI) / length, 0);
  const QelMathPoint at(1, 2, 3);
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_ImplicitSpine_ProfilePlanesReview - 1)}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    QelChainRef chain = SegmentAndHalfCircle();
    QelFrFProfile* profile = CreateProfile(factory, configuration, chain.Get(), 0.0, -1);
    QelMathAxis axis;
    EXPECT_EQ(static_cast<QelFrFProfileCx2*>(profile)->ComputeAxisFromPoints(axis, 1), 2);
    if (level == kQelCurrentLevel)
      EXPECT_THAT(axis.GetOrigin(), IsNear(centre, 1e-9));
    else
      EXPECT_GT(axis.GetOrigin().DistanceTo(centre), 1e-2);
    Remove(profile);

    // Three equal poles make a chain of length zero, where a mean weighted by arc length has
    // nothing to divide by. The origin must still be the point itself.
    QelChainRef point =
        QelChainRef::Adopt(sample_chains::RefinedBezier(factory, config, {at, at, at}, 0, 1));
    profile = CreateProfile(factory, configuration, point.Get(), 0.0, -1);
    EXPECT_EQ(static_cast<QelFrFProfileCx2*>(profile)->ComputeAxisFromPoints(axis, 1), 0);
    EXPECT_THAT(axis.GetOrigin(), IsNear(at, 1e-12));
    Remove(profile);
  }
}

TEST_F(ExplicitProfileTest, PreDeformationClosesSmallJointGapsOnly) {
  // The gaps are multiples of the factory's resolution, so each stays in its class whatever that
  // resolution is: 0.005 r, 5 r and 20 r.
  const double r = factory->GetResolution(0);
  const QelMathPoint a(10, 0, 0), b(10, 0.005 * r, 0);     // midpoint
  const QelMathPoint c(10, 20, 0), d(10 + 5 * r, 20, 0);   // weighted
  const QelMathPoint e(30, 20, 0), f(30, 20 + 20 * r, 0);  // left open
  QelChainRef chain =
      Of({factory->CreateLine(QelMathPoint(0, 0, 0), a), factory->CreateLine(b, c),
          factory->CreateLine(d, e), factory->CreateLine(f, QelMathPoint(30, 40, 0))},
         config);
  auto* profile =
      dynamic_cast<QelFrFProfileCx2*>(CreateProfile(factory, config, chain.Get(), 0.0, -1));
  ASSERT_NE(profile, nullptr);
  profile->PreDeformG0();
  // Control points are numbered from 1, so the last one has the number of poles as its index.
  const auto first = [&](int i) { return profile->GetMultiForm(i)->GetOneControlPoint(1); };
  const auto last = [&](int i) {
    const QelFrFNurbsMultiForm* form = profile->GetMultiForm(i);
    return form->GetOneControlPoint(form->GetNumberOfCPsByForm());
  };
  EXPECT_THAT(last(0), IsNear((a + b) / 2, 1e-12));
  EXPECT_THAT(first(1), IsNear((a + b) / 2, 1e-12));
  // Form 1 starts at its moved pole by then.
  const double la = ((a + b) / 2).DistanceTo(c), lb = d.DistanceTo(e);
  EXPECT_THAT(last(1), IsNear((c * lb + d * la) / (la + lb), 1e-12));
  EXPECT_THAT(first(2), IsNear((c * lb + d * la) / (la + lb), 1e-12));
  // A gap of 20 r is too wide to close, so both of its ends keep their places.
  EXPECT_THAT(last(2), IsNear(e, 1e-12));
  EXPECT_THAT(first(3), IsNear(f, 1e-12));
  EXPECT_THAT(first(0), IsNear(QelMathPoint(0, 0, 0), 1e-12));  // open: not joined to the last
  Remove(profile);
}

// A diagonal of a cylinder has no exact NURBS form in space: the creator refuses it and leaves
// the factory as it was, the form of the segment before it included.
TEST_F(ExplicitProfileTest, ACurveWithoutExactFormIsRefusedWithoutLeftovers) {
  QelCylinder* cylinder = sample_surfaces::Cylinder(*factory);
  // The line comes first so that its form is already made when the second curve fails. The second
  // runs along (1, 1) in the cylinder's parameters, changing angle and height together, which
  // makes it a helix in space.
  QelCurve* curves[] = {
      factory->CreateLine(QelMathPoint(30, 0, 0), QelMathPoint(31, 0, 0)),
      factory->CreatePLine(QelMathPoint2D(0.1, 0.5), QelMathVector2D(1, 1), 0.0, 1.0, cylinder)};
  const ObjectCountCheck unchanged(factory);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20003, [&] { CreateProfile(factory, config, 2, curves, nullptr); }));
}

}  // namespace
}  // namespace galvorn
