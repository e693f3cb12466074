/*
 * Checks two sweep curve functions and the smoothing of support normals against values that can be
 * worked out by hand: finite differences, planes with known normals, and a closed range that must
 * meet itself. A stub shape stands in for a real sweep, so the results depend on the chain, its
 * moving frame and the one constraint. Each test builds a chain, passes it to the fixture's
 * Shape(), and only then reads domains from the frame, which is null until that call. The later
 * tests also check that smoothing leaves the shape's current domain as it found it, even when it
 * throws.
 */
#include "galvorn/sweep/shape/normal_curves_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Of;

// A shape with a frame and one constraint, whose section is one point and whose curvature data
// are fixed.
class FrameShape : public QelFrFSweepShapeCx2 {
 public:
  // The one frame fills both frame arguments, and the count of 1 must agree with the fixture's
  // one-element constraint array.
  FrameShape(QelGeoFactory* factory, QelFrFMovingFrame* frame, QelFrFShapeConstraint** constraints)
      : QelFrFSweepShapeCx2(frame, nullptr, nullptr, frame, nullptr, constraints, 1, nullptr, 0) {
    SetFactory(factory);
    // Must agree with EvalPoints, which writes exactly one point of three coordinates; with a
    // larger count the remaining coordinates would never be written.
    _NbSectionPoints = 1;
  }
  // The arc count of zero goes with the null results of the two arc evaluators below, as this
  // shape has no arcs to hand out.
  int GetNbOfArcs() override { return 0; }
  QelFrFNurbsMultiForm** EvalArcs(double) override { return nullptr; }
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND*) override { return nullptr; }
  void EvalPoints(double, double* xyz) override { xyz[0] = xyz[1] = xyz[2] = 0.0; }
  void EvalPointSet(double, QelMathSetOfPoints*) override {}
  void DataFromLastEval(int, int*, double* reals) override {
    // Twelve distinct nonzero values, 0.01 up to 0.12, that do not depend on the parameter. The
    // caller's array must have room for all twelve.
    for (int k = 0; k < 12; ++k) reals[k] = 0.01 * (k + 1);
  }
};

class NormalCurvesFunctionTest : public GeometryTest {
 protected:
  ~NormalCurvesFunctionTest() override { Remove(frame); }

  /// The chain, its frame cut into one domain per curve, and a shape oriented by the chain's
  /// reference element.
  std::unique_ptr<FrameShape> Shape(QelChainRef& chain) {
    // Call Shape once per test: a second call would overwrite the only pointer through which the
    // destructor removes the frame, and would replace the element and constraint that the first
    // shape was built on.
    frame = CreateOrthoMovingFrame(owner, chain.Get(), 1);
    element.reset(
        CreateCcvRefElement(factory, chain.Get(), nullptr, 0, -1, GetKqfVyrLevel(), 0, 0));
    constraint.reset(CreateSweepConstraint(element.get(), nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, FrFG0));
    constraints[0] = constraint.get();
    auto shape = std::make_unique<FrameShape>(factory, frame, constraints);
    const int n = chain->GetNumberOfCurves();
    std::vector<QelMathInterval> domains;
    std::vector<int> indices;
    for (int i = 0; i < n; ++i) {
      const QelCrvLimits limits = chain->GetCurveLimits(i);
      double a = 0.0;
      double b = 0.0;
      // The limits of each curve are converted to the frame's parameter, because the shape's
      // domains are expressed along the frame and not along the single curves.
      frame->GetFrameParam(QelFrFCCvParam(i, limits.GetLow()), a);
      frame->GetFrameParam(QelFrFCCvParam(i, limits.GetHigh()), b);
      // On a curve stored against the chain, the low limit maps to the larger frame parameter, so
      // the two ends are sorted to keep the interval increasing.
      domains.emplace_back(std::min(a, b), std::max(a, b));
      indices.push_back(i);
    }
    // Domain i belongs to curve i, so one identity list serves for both index arguments.
    shape->SetDomains(n, domains.data(), indices.data(), indices.data());
    return shape;
  }

  QelFrFObject owner{factory, config};
  QelFrFMovingFrame* frame = nullptr;
  std::unique_ptr<QelFrFRefElement> element;
  // Declared after the element it was built from, so it is destroyed first and never outlives it.
  std::unique_ptr<QelFrFShapeConstraint> constraint;
  // A member rather than a local of Shape(), so the array is still there while the returned shape
  // is in use.
  QelFrFShapeConstraint* constraints[1] = {nullptr};
};

TEST_F(NormalCurvesFunctionTest, DerivativesMatchDifferencesOnAReversedCurveOfAShiftedDomain) {
  QelCylinder* cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(2, -1, 3), QelMathVector(0, 1, 0),
                                          QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                              8, -100, 200, 0, Qel2PI);
  const QelSurParamReference* on = cylinder->GetParamReference();
  // Three helical pieces of uneven speed; the middle one is stored against the chain.
  QelChainRef chain =
      Of({factory->CreatePLine(QelSurParam(0.2, 0, on), QelSurParam(0.5, 10, on), cylinder),
          factory->CreatePLine(QelSurParam(0.6, 30, on), QelSurParam(0.5, 10, on), cylinder),
          factory->CreatePLine(QelSurParam(0.6, 30, on), QelSurParam(1.0, 35, on), cylinder)},
         config);
  // Guards the premise of the test: the middle piece runs from (0.6, 30) to (0.5, 10) while the
  // chain passes from (0.5, 10) to (0.6, 30). Without the reversal, a sign error in the derivative
  // could go unnoticed.
  ASSERT_EQ(chain->GetOrientation(1), -1);
  std::unique_ptr<FrameShape> shape = Shape(chain);
  const QelMathInterval domain = *frame->GetDomain(1);
  for (int skip : {0, 1}) {
    // The function counts domains from one and the frame from zero: 2 here goes with GetDomain(1),
    // as 1 goes with GetDomain(0) in the next test.
    QelSweepNormalCurvesFunction function(shape.get(), 2, 2, skip);
    ASSERT_EQ(function.Check(), 0);
    EXPECT_EQ(function.Run(), 0);
    for (double ratio : {0.25, 0.5, 0.8}) {
      const double t = domain.GetStart() + ratio * domain.GetLength();
      // A central difference errs by about h squared, 1e-10 here, times the third derivative,
      // while rounding grows as h shrinks. This step leaves both well below the 1e-6 tolerance.
      const double h = 1e-5;
      double ahead[6], behind[6], derivative[6];
      function.EvalAllPoints(t + h, ahead);
      function.EvalAllPoints(t - h, behind);
      function.EvalAllFirstDerivs(t, derivative);
      // Six coordinates are two points of three, one on each of the two curves, so both
      // derivatives are checked.
      for (int c = 0; c < 6; ++c) {
        EXPECT_NEAR(derivative[c], (ahead[c] - behind[c]) / (2 * h), 1e-6)
            << "skip " << skip << " t " << t << " coordinate " << c;
      }
    }
    EXPECT_EQ(shape->GetCurrentDomain(), 1);  // left on the function's domain
  }
  chain.Reset();
}

TEST_F(NormalCurvesFunctionTest, OnAPlaneTheSecondCurveIsTheFirstMovedByTheNormal) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelSurParamReference* on = plane->GetParamReference();
  QelChainRef chain =
      Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(10, 2, on), plane),
          factory->CreatePLine(QelSurParam(10, 2, on), QelSurParam(14, 9, on), plane)},
         config);
  std::unique_ptr<FrameShape> shape = Shape(chain);
  QelSweepNormalCurvesFunction function(shape.get(), 1, 1, 0);
  const QelMathInterval domain = *frame->GetDomain(0);
  double values[6];
  function.EvalAllPoints(domain.GetMiddle(), values);
  // The plane is z = 3 with its normal along z, so the second point may differ from the first only
  // in z, and by a length of one. The absolute value below leaves the side open.
  EXPECT_NEAR(values[3] - values[0], 0.0, 1e-12);
  EXPECT_NEAR(values[4] - values[1], 0.0, 1e-12);
  EXPECT_NEAR(std::abs(values[5] - values[2]), 1.0, 1e-12);

  // The curvature curve of a closed sweep wraps its range on a circle.
  for (int closed : {0, 1}) {
    QelCanonicProfileCurvatureFunction curvature(shape.get(), 0, 0, 2.5, 1, 7);
    // Set after construction and before any evaluation, so the same constructor arguments serve
    // both the open and the closed case.
    curvature.closed = static_cast<unsigned char>(closed);
    EXPECT_EQ(curvature.Check(), 0);
    const double length = frame->GetParameterLength();
    double start[3], end[3];
    curvature.EvalAllPoints(0.0, start);
    curvature.EvalAllPoints(length, end);
    if (closed) {
      // Parameters 0 and the full frame length must give the same point, one whole turn apart.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(start[c], end[c], 1e-12) << c;
    } else {
      // When open, the first coordinate advances with the frame parameter and the third holds the
      // constant 2.5 passed to the constructor.
      EXPECT_NEAR(end[0] - start[0], length, 1e-12);
      EXPECT_EQ(start[2], 2.5);
    }
  }
  // Without a shape, Check reports 1 instead of the 0 expected above.
  QelCanonicProfileCurvatureFunction orphan(nullptr, 0, 0, 1.0, 1, 0);
  EXPECT_EQ(orphan.Check(), 1);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(NormalCurvesFunctionTest, SmoothingAPlanarSupportKeepsItsNormalInBothGenerations) {
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelSurParamReference* on = plane->GetParamReference();
  QelChainRef chain =
      Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(10, 2, on), plane),
          factory->CreatePLine(QelSurParam(10, 2, on), QelSurParam(14, 9, on), plane)},
         config);
  std::unique_ptr<FrameShape> shape = Shape(chain);
  // Chosen other than the first domain, so that a smoothing run that walks the domains and does
  // not restore the current one is noticed.
  shape->SetCurrentDomain(1);
  for (int cleaner : {1, 0}) {
    std::unique_ptr<QelFrFSmoothedComb> comb(
        shape->SmoothNormal(nullptr, chain.Get(), frame, element.get(), 2, 1, 0, 0.0, cleaner, 1));
    EXPECT_EQ(shape->GetCurrentDomain(), 1) << cleaner;
    if (!comb) {
      // The older generation may find nothing to smooth: it then switches smoothing off.
      EXPECT_EQ(cleaner, 0);
      EXPECT_EQ(shape->GetIntOptionC(), 0);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      const QelMathInterval domain = *frame->GetDomain(i);
      QelMathVector normal;
      comb->EvalNormal(i, domain.GetMiddle(), normal);
      // The sign counts here: a comb pointing along -z would be at distance 2 and fail.
      EXPECT_LT((normal - QelMathVector(0, 0, 1)).Norm(), 1e-6) << cleaner << " " << i;
    }
  }

  // Each support curve needs a frame domain of its own.
  QelChainRef longer =
      Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(5, 1, on), plane),
          factory->CreatePLine(QelSurParam(5, 1, on), QelSurParam(10, 2, on), plane),
          factory->CreatePLine(QelSurParam(10, 2, on), QelSurParam(14, 9, on), plane)},
         config);
  try {
    // The frame was cut for two curves and this chain has three, so the call has to throw. The
    // delete frees the comb if it returns one instead, before the failure is recorded.
    delete shape->SmoothNormal(nullptr, longer.Get(), frame, element.get(), 2, 1, 0, 0.0, 1, 1);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepSmoothData_ERR_3024");
  }
  EXPECT_EQ(shape->GetCurrentDomain(), 1);
  // A null support is not an error: the call returns null without throwing.
  EXPECT_EQ(shape->SmoothNormal(nullptr, nullptr, frame, element.get(), 2, 1, 0, 0.0, 1, 1),
            nullptr);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// A support whose first curve, on the plane z = 0, has a tangent break, and whose second lies on
// that plane turned by 20 degrees about x. The newer generation cuts the first curve in two
// pieces and keeps the corner between the curves; the comb must still answer each support curve
// by its own index, or the second curve reads the first one's normal.
TEST_F(NormalCurvesFunctionTest, ACurveCutAtATangentBreakKeepsOneCombEntryPerSupportCurve) {
  factory->SetC1Modeler(true);
  const double turn = 20 * QelDegreeToRadian;
  QelPlane* flat = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  QelPlane* turned =
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0),
                                        QelMathVector(0, std::cos(turn), std::sin(turn))));
  // A quadratic in (u, v) with a double knot at 0.4: a corner inside the curve.
  const QelKnotVector knots = QelKnotVector::CreateClamped(2, std::vector<double>{0, 0.4, 1}, 2);
  // Five (u, v) pairs. The double knot makes the curve pass through the third, (5, 1.5), arriving
  // along (2, 0.5) and leaving along (2, -0.5), which is the corner. It ends at (10, 0), on the x
  // axis shared by both planes, where the second curve starts.
  const double poles[] = {0, 0, 3, 1, 5, 1.5, 7, 1, 10, 0};
  QelChainRef chain =
      Of({factory->CreatePNurbs(knots, false, poles, nullptr, flat),
          factory->CreatePLine(QelSurParam(10, 0, turned->GetParamReference()),
                               QelSurParam(20, 3, turned->GetParamReference()), turned)},
         config);
  std::unique_ptr<FrameShape> shape = Shape(chain);
  {
    QelRawColldouble params;
    QelRawCollint curves;
    shape->ComputeC1Parameters(nullptr, chain.Get(), frame, params, curves);
    // Exactly one break, on curve 0. This confirms that the inner corner is found, and that the
    // joint between the curves is not listed as a break, before the comb is tested.
    ASSERT_EQ(curves, QelRawCollint{0});
  }
  // An element that reads its normals off each curve's own plane: the chain's own element would
  // blend them across the joint.
  QelCylinder* any =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0),
                                          QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)),
                              1, 0, 1, 0, Qel2PI);
  std::unique_ptr<QelFrFRefElement> planes(CreateGeomRefElement(factory, config, any));
  // The element was created from an unrelated cylinder, so it has to be given the chain before
  // smoothing asks it for normals.
  planes->SetCcv(chain.Get());
  std::unique_ptr<QelFrFSmoothedComb> comb(
      shape->SmoothNormal(nullptr, chain.Get(), frame, planes.get(), 2, 1, 0, 0.0, 1, 1));
  ASSERT_TRUE(comb);
  // The second normal is the cross product of the turned plane's axes, (1, 0, 0) and (0, cos,
  // sin), which gives (0, -sin, cos).
  const QelMathVector normals[2] = {QelMathVector(0, 0, 1),
                                    QelMathVector(0, -std::sin(turn), std::cos(turn))};
  for (int i = 0; i < 2; ++i) {
    const QelMathInterval domain = *frame->GetDomain(i);
    for (double ratio : {0.2, 0.5, 0.8}) {
      const double w = domain.GetStart() + ratio * domain.GetLength();
      QelMathVector smoothed;
      comb->EvalNormal(i, w, smoothed);
      // Either sign is accepted, since only the plane matters here. The two normals are 20 degrees
      // apart, so a curve answered with the other's entry misses the bound by far.
      EXPECT_LT(std::min(smoothed.AngleTo(normals[i]), smoothed.AngleTo(-normals[i])), 1e-6)
          << "curve " << i << " w " << w;
    }
  }
  factory->SetC1Modeler(false);
  chain.Reset();
}

}  // namespace
}  // namespace galvorn
