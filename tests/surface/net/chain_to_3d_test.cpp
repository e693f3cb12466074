/*
 * Checks the converter that turns a composite curve, including one lying on a surface, into a
 * chain of NURBS curves in space. Options are set before Run, and the result is read afterwards
 * from the converter. GetResultBis gives a copy that the caller must remove. The cases cover the
 * path and parameters of the fit, the dropping of very short curves, the error when none is left,
 * and the knots of the C1 test mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "support/chains.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class ChainTo3DTest : public GeometryTest {};

TEST_F(ChainTo3DTest, ACurveOnASurfaceBecomesANurbsOfSpaceOnTheSamePath) {
  QelCylinder* cylinder = sample_surfaces::Cylinder(*factory);
  QelCurve* onCylinder = MakePNurbs(factory, cylinder, QelSurLimits(0.6, -2, 3.5, 25));
  const QelCrvLimits part(3.1, 8.2);
  // The reversal is carried by the orientation of the result, not by its curve, so the fit can be
  // compared with the input at equal parameters.
  const int reversed = -1;
  QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(1, &onCylinder, &part, &reversed, nullptr));
  // Declared outside the block so that it can be used once the converter is destroyed.
  QelFrFCompositeCurve* kept = nullptr;
  {
    QelFrFConvert2DCCVTo3DCCV conversion(factory, config, chain.Get());
    conversion.Run();
    QelFrFCompositeCurve* result = conversion.GetResult();
    ASSERT_EQ(result->GetNumberOfCurves(), 1);
    EXPECT_EQ(result->GetOrientation(0), -1);
    const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(result->GetCurve(0));
    ASSERT_NE(nurbs, nullptr);
    EXPECT_GE(nurbs->GetKnotVector()->GetDegree(), 3);
    // The fit keeps the parameter of the input.
    for (int k = 0; k <= 20; ++k) {
      // Runs over the used part only, from 3.1 to 8.2 in steps of 0.255, both ends included.
      const QelCrvParam t(3.1 + 5.1 * k / 20.0);
      EXPECT_LT(nurbs->EvalPoint(t).DistanceTo(onCylinder->EvalPoint(t)), 1e-3) << k;
    }
    conversion.GetResultBis(kept);
  }
  ASSERT_NE(kept, nullptr);  // the copy outlives the converter
  EXPECT_NEAR(kept->GetLength(), chain->GetLength(), 1e-3);
  Remove(kept);
}

TEST_F(ChainTo3DTest, ShortCurvesGoAndArcsAreSharedOut) {
  // The segments measure 40, 0.001 and 60. Dropping the middle one leaves two curves with a total
  // length of 100.
  QelChainRef chain = sample_chains::Polyline(
      factory, config, {{1, 2, 3}, {41, 2, 3}, {41.001, 2, 3}, {41.001, 62, 3}});
  // One pair of options with the degree expected from it: the straight segments stay at degree 1
  // unless cubic is imposed.
  struct Case {
    bool cubic;
    bool subdivide;
    int degree;
  };
  for (const Case c : {Case{false, true, 1}, Case{true, true, 3}, Case{true, false, 3}}) {
    QelFrFConvert2DCCVTo3DCCV conversion(factory, config, chain.Get());
    conversion.SetImposedCubicDegree(c.cubic);
    conversion.SetSubdivisionOption(c.subdivide);
    conversion.SetImposedMaxArcs(1, 2);  // raised to the three curves
    conversion.Run();
    QelFrFCompositeCurve* result = conversion.GetResult();
    ASSERT_EQ(result->GetNumberOfCurves(), 2) << "the middle segment is too short";
    int arcs = 0;
    for (int i = 0; i < 2; ++i) {
      const QelKnotVector& knots = *result->GetCurve(i)->GetKnotVector();
      EXPECT_EQ(knots.GetDegree(), c.degree);
      arcs += knots.GetNumberOfArcs();
    }
    EXPECT_LE(arcs, 6);
    // The converter reports a number of arcs just when subdivision is off.
    EXPECT_EQ(conversion.GetNbOfArcs() > 0, !c.subdivide);
    EXPECT_NEAR(result->GetLength(), 100.0, 1e-3);
  }
}

// Both segments are 0.004 long, so nothing is left to convert: Run raises an error and the result
// stays null.
TEST_F(ChainTo3DTest, AChainOfCurvesTooShortGivesNoResult) {
  QelChainRef chain =
      sample_chains::Polyline(factory, config, {{1, 2, 3}, {1.004, 2, 3}, {1.004, 2.004, 3}});
  // Declared before the converter, so it is destroyed after it.
  const ObjectCountCheck count(factory);
  QelFrFConvert2DCCVTo3DCCV conversion(factory, config, chain.Get());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { conversion.Run(); }));
  EXPECT_EQ(conversion.GetResult(), nullptr);
}

TEST_F(ChainTo3DTest, TheC1TestModeGivesSimpleInnerKnots) {
  // A bent cubic with a double knot at 1 (C1 there): fitted on the knots made C2.
  const std::vector<QelMathPoint> poles = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1},
                                           {5, 3, 1}, {7, 1, 0}, {8, -2, 2}};
  QelCurve* curve = factory->CreateNurbsCurve(test::Knots(3, {0, 1, 2}, {4, 2, 4}), false, poles);
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
  for (const bool c1Mode : {false, true}) {
    QelFrFConvert2DCCVTo3DCCV conversion(factory, config, chain.Get());
    conversion.SetTestC1Mode(c1Mode);
    conversion.Run();
    const QelCurve* result = conversion.GetResult()->GetCurve(0);
    const QelKnotVector& knots = *result->GetKnotVector();
    int highest = 0;
    // Knots are numbered from 1, so this range skips the two end knots, whose full multiplicity
    // would hide that of the inner ones.
    for (int k = 2; k < knots.GetNumberOfKnots(); ++k) {
      highest = std::max(highest, knots.GetKnotMultiplicity(k));
    }
    // For a cubic the bounds are 1 with the mode, which makes the inner knots C2, and 2 without
    // it, which keeps the C1 knot. Without inner knots highest would stay 0 and fail the second
    // bound.
    if (c1Mode)
      EXPECT_LE(highest, knots.GetDegree() - 2);
    else
      EXPECT_GE(highest, knots.GetDegree() - 1);
    // The ends are held far more tightly than a fit needs, so that neighbouring curves still meet.
    EXPECT_NEAR(result->EvalPoint(result->GetStartLimit()).DistanceTo(poles.front()), 0.0, 1e-9);
    EXPECT_NEAR(result->EvalPoint(result->GetEndLimit()).DistanceTo(poles.back()), 0.0, 1e-9);
  }
  factory->Remove(curve);
}

}  // namespace
}  // namespace galvorn
