#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/improvement/cn_to_c2.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class CnToC2Test : public GeometryTest {
 protected:
  /// A planar cubic of length about 20 with a double knot at 1, where it is only C1: the
  /// curvature is 0.10 before the knot and 0.11 after it.
  QelNurbsCurve* BrokenCubic() {
    const double a = 10.0 / 3;
    const double knots[] = {0, 1, 2};
    const int multiplicities[] = {4, 2, 4};
    const QelKnotVector vector(3, 0, 3, knots, multiplicities);
    // Curvature at a C1 joint of cubic arcs: 2 h / (3 a^2), h the height of the far pole.
    const double before = 0.10 * 3 * a * a / 2;
    const double after = 0.11 * 3 * a * a / 2;
    const std::vector<QelMathPoint> poles = {
        {-3 * a + 1, 2.9 + 0.3, 0.2}, {-2 * a, before, 0}, {-a, 0, 0}, {a, 0, 0}, {2 * a, after, 0},
        {3 * a + 0.5, 3.4, -0.1}};
    return factory->CreateNurbsCurve(vector, false, poles);
  }

  /// The largest distance from samples of `from` to `to`.
  double Distance(const QelCurve* from, const QelCurve* to, const QelCrvLimits& toLimits) {
    double largest = 0;
    const QelCrvLimits limits = from->GetLimits();
    for (int s = 0; s <= 200; ++s) {
      std::unique_ptr<QelDistanceMinPtCrv> distance(QelCreateDistanceMin(
          factory, config, from->EvalPoint(QelCrvParam(s / 200.0, limits)), to));
      distance->SetLimits(toLimits);
      distance->Run();
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }
};

TEST_F(CnToC2Test, BrokenCubicBecomesOneC2Curve) {
  QelNurbsCurve* input = BrokenCubic();
  const QelCrvLimits limits = input->GetLimits();
  std::unique_ptr<QelCnToC2> converter(QelCreateCnToC2(config, factory, input, &limits));
  ASSERT_TRUE(converter);
  EXPECT_EQ(converter->SetTolerance(0), 1);
  EXPECT_EQ(converter->SetTolerance(-1), 1);
  EXPECT_EQ(converter->SetTolerance(0.01), 0);
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { converter->SetTolerance(bad); }));
  }
  converter->SetGlobalOptimization(0);
  ASSERT_EQ(converter->Run(), 0);
  int breaks = 0;
  converter->GetNbC2Discontinuities(breaks);
  EXPECT_EQ(breaks, 1);
  double g0 = 0;
  double g1 = 0;
  double g2 = 0;
  converter->GetContinuityErrors(g0, g1, g2);
  EXPECT_LE(g0, 1e-12);
  EXPECT_LE(g1, 1e-9);

  QelCurve* result = nullptr;
  QelCrvLimits* resultLimits = nullptr;
  ASSERT_EQ(converter->GetResult(result, resultLimits), 0);
  const std::unique_ptr<QelCrvLimits> owned(resultLimits);
  ASSERT_NE(result, input);
  QelListPtrQelCurve rest;
  QelListPtrQelCrvLimits restLimits;
  converter->GetResultList(rest, restLimits);
  EXPECT_TRUE(rest.IsEmpty());

  // C2 at every inner knot: the second derivative from both sides agrees.
  const QelKnotVector* knots = result->GetKnotVector();
  ASSERT_TRUE(knots);
  for (int k = 2; k < knots->GetNumberOfKnots(); ++k) {
    const QelCrvParam right = result->CreateParam(knots->GetKnotValue(k));
    const QelMathVector after = result->EvalSecondDeriv(right);
    const QelMathVector before = result->EvalSecondDeriv(right.OnLeftArc());
    EXPECT_LE((after - before).Norm(), 1e-7 * std::max(1.0, after.Norm())) << k;
  }
  EXPECT_LE(Distance(input, result, *resultLimits), 0.0101);
  double deformation = 0;
  EXPECT_EQ(converter->GetMaxDeformation(deformation), 1);
  EXPECT_GE(deformation, 0);
  EXPECT_LE(deformation, 0.01);
}

TEST_F(CnToC2Test, C2CurveIsLeftAsItIs) {
  const std::vector<QelMathPoint> poles = {{0, 0, 0}, {3, 2, 0}, {7, 2, 1}, {10, 0, 1}};
  QelNurbsCurve* input =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles);
  const QelCrvLimits limits = input->GetLimits();
  EXPECT_EQ(QelCreateCnToC2(config, factory, nullptr, &limits), nullptr);
  EXPECT_EQ(QelCreateCnToC2(config, factory, input, nullptr), nullptr);
  const ObjectCountCheck nothingMade(factory);
  std::unique_ptr<QelCnToC2> converter(QelCreateCnToC2(config, factory, input, &limits));
  ASSERT_EQ(converter->Run(), 0);
  QelCurve* result = nullptr;
  QelCrvLimits* resultLimits = nullptr;
  EXPECT_EQ(converter->GetResult(result, resultLimits), 1);
  EXPECT_EQ(result, input);
  EXPECT_EQ(resultLimits, &limits);
  double deformation = 0;
  converter->GetMaxDeformation(deformation);
  EXPECT_EQ(deformation, -1);
}

TEST_F(CnToC2Test, ADeformationAboveTheToleranceGivesNoResultAndLeavesNothing) {
  // The jump of curvature is bridged within 7.5e-6 of the curve; before the reduction was made
  // again within what it was given, its refit kept within a tenth of the resolution, 1e-4, and the
  // conversion within 1e-5 passed it.
  QelNurbsCurve* input = BrokenCubic();
  const QelCrvLimits limits = input->GetLimits();
  struct Case {
    double tolerance;
    short level;
    int code;
  };
  const short before = QelVyrVersionLevel_CleanCurve_ReducesAgainWithinWhatRemains - 1;
  const short newest = GetKqfVyrLevel();
  for (const Case& c : {Case{1e-3, newest, 0}, Case{1e-5, newest, 0}, Case{1e-7, newest, 0},
                        Case{1e-5, before, 5}}) {
    SCOPED_TRACE(testing::Message() << c.tolerance << " at " << c.level);
    const ObjectCountCheck nothingLeft(factory);
    std::unique_ptr<QelCnToC2> converter(
        QelCreateCnToC2(GetVyrSoftwareConfiguration(c.level), factory, input, &limits));
    converter->SetTolerance(c.tolerance);
    converter->SetGlobalOptimization(0);
    ASSERT_EQ(converter->Run(), c.code);
    double deformation = 0;
    converter->GetMaxDeformation(deformation);
    EXPECT_EQ(deformation > c.tolerance, c.code == 5);
    QelCurve* result = nullptr;
    QelCrvLimits* resultLimits = nullptr;
    const int answer = converter->GetResult(result, resultLimits);
    EXPECT_EQ(answer, c.code == 0 ? 0 : 1);
    if (answer == 0) {
      EXPECT_LE(std::max(ClimbedDeviation(*input, *result, limits, *resultLimits),
                         ClimbedDeviation(*result, *input, *resultLimits, limits)),
                c.tolerance);
      delete resultLimits;
      QelRemoveGeometry(result);
    } else {
      EXPECT_EQ(result, input);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// A space cubic of length about 30, only C1 at its double knots 1 and 2, converted within two
// tolerances, near and far from the origin, either way: the reported deformation is at or above
// the largest distance that 20001 samples of the input find to the result.
TEST_F(CnToC2Test, TheReportedDeformationCoversTheDenseMeasure) {
  const double knots[] = {0, 1, 2, 3};
  const int multiplicities[] = {4, 2, 2, 4};
  const QelKnotVector vector(3, 0, 4, knots, multiplicities);
  struct Case {
    QelMathVector offset;
    bool reversed;
    double tolerance;
  };
  for (const Case& c : {Case{{0, 0, 0}, false, 0.05}, Case{{200, -80, 50}, true, 0.05},
                        Case{{0, 0, 0}, false, 1e-3}, Case{{200, -80, 50}, true, 1e-3}}) {
    SCOPED_TRACE(testing::Message() << c.tolerance << (c.reversed ? " reversed" : ""));
    std::vector<QelMathPoint> poles = {{-10, 3.2, 0.2}, {-6.7, 1.7, 0},  {-3.3, 0, 0.4},
                                       {3.3, 0, 0},     {6.7, 1.8, 0.5}, {10.5, 3.4, -0.1},
                                       {14, 2, 1},      {18, 4, 0.3}};
    for (QelMathPoint& pole : poles) pole = pole + c.offset;
    if (c.reversed) std::reverse(poles.begin(), poles.end());
    QelNurbsCurve* input = factory->CreateNurbsCurve(vector, false, poles);
    const QelCrvLimits limits = input->GetLimits();
    std::unique_ptr<QelCnToC2> converter(QelCreateCnToC2(config, factory, input, &limits));
    converter->SetTolerance(c.tolerance);
    ASSERT_EQ(converter->Run(), 0);
    double reported = -1;
    converter->GetMaxDeformation(reported);
    QelCurve* result = nullptr;
    QelCrvLimits* resultLimits = nullptr;
    ASSERT_EQ(converter->GetResult(result, resultLimits), 0);
    const std::unique_ptr<QelCrvLimits> owned(resultLimits);
    std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory, config, QelMathPoint(), result));
    distance->SetLimits(*resultLimits);
    double dense = 0;
    for (int s = 0; s <= 20000; ++s) {
      distance->SetPoint(input->EvalPoint(QelCrvParam(s / 20000.0, limits)));
      distance->Run();
      dense = std::max(dense, distance->GetDistance());
    }
    EXPECT_GT(dense, 0.1 * c.tolerance);  // a real deformation, which the report must see
    EXPECT_GE(reported, dense);
    EXPECT_LE(reported, c.tolerance);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Rows made only C1 at an inner knot, converted within 1e-4 of the model scale (a tenth of its
// resolution), which the level just before each mend answered 5 and no curve:
// - a rational sextic 1e5 out in a turned frame at scale 1e-3, which the improvement allowed the
//   whole tolerance deformed by 1.25 of it; run again on a quarter, 0.74;
// - a quartic 1e4 out, 0.40 tolerances off after the cleaning and 0.82 more after the reducing
//   fit, which kept within a tenth of the resolution, at the same place: 1.22 however little it
//   was allowed; reduced again within what it was given, 0.75.
struct FamilyConversion {
  const char* row;
  short before;  // the level just below the mend
};

TEST(CnToC2Family, ConversionsThatPassedTheirToleranceAnswerWithinIt) {
  const FamilyConversion cases[] = {
      {"sextic rational 1e5 turned scale 1e-3",
       short(QelVyrVersionLevel_CnToC2_RetriesWithinAShareOfItsTolerance - 1)},
      {"quartic far", short(QelVyrVersionLevel_CleanCurve_ReducesAgainWithinWhatRemains - 1)},
  };
  std::vector<CurveFamily> rows = CurveFamilies();
  for (const CurveFamily& row : FarTurnedCurveFamilies()) rows.push_back(row);
  for (const FamilyConversion& conversion : cases) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const CurveFamily& row) {
      return row.name == conversion.row;
    });
    ASSERT_NE(found, rows.end()) << conversion.row;
    CurveFamily family = *found;
    family.joint = true;
    const double tolerance = 1e-4 * family.scale;
    for (const short level : {GetKqfVyrLevel(), conversion.before}) {
      SCOPED_TRACE(testing::Message() << conversion.row << " at " << level);
      QelGeoFactory* factory = MakeFamilyFactory(family);
      const QelNurbsCurve* input = MakeFamilyCurve(factory, family);
      const QelCrvLimits limits = input->GetLimits();
      std::unique_ptr<QelCnToC2> converter(
          QelCreateCnToC2(GetVyrSoftwareConfiguration(level), factory, input, &limits));
      converter->SetTolerance(tolerance);
      const int code = converter->Run();
      QelCurve* result = nullptr;
      QelCrvLimits* resultLimits = nullptr;
      if (level == conversion.before) {
        EXPECT_EQ(code, 5);
        EXPECT_EQ(converter->GetResult(result, resultLimits), 1);
      } else {
        ASSERT_EQ(code, 0);
        ASSERT_EQ(converter->GetResult(result, resultLimits), 0);
        const std::unique_ptr<QelCrvLimits> owned(resultLimits);
        const double deviation = std::max(ClimbedDeviation(*input, *result, limits, *resultLimits),
                                          ClimbedDeviation(*result, *input, *resultLimits, limits));
        EXPECT_LE(deviation, tolerance);
        double reported = -1;
        converter->GetMaxDeformation(reported);
        EXPECT_GE(reported, 0.99 * deviation);
      }
      converter.reset();
      QelCloseVyrContainer(factory);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// A quintic on a bumpy bicubic patch, only C1 at its first inner knot, with a span of 1e-4 after
// it, converted with its support in the hybrid mode within 1.02e-5: the improvement passes the
// tolerance 3.9 times, and on half of it raises. That retry answered the first run's figure,
// while nothing it measured was answered; from its level each run starts its figure anew.
TEST_F(CnToC2Test, ARetryThatRaisesAnswersNoFigureOfTheRunBeforeIt) {
  QelMathGridOfPoints grid(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      grid.SetPoint({10.0 * i / 3, 10.0 * j / 3, 3 * std::sin(i + 2 * j)}, i, j);
  }
  QelSurface* patch = factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, grid);
  const double knots[] = {0, 0.34213557518362492, 0.34223557518362491, 0.75809485445958003};
  const int multiplicities[] = {6, 4, 1, 6};
  const std::vector<double> uv = {
      0.10991005593006473, 0.82149534992675555, 0.17590404579669455, 0.85845319850744517,
      0.2522775477011226,  0.15061449809295779, 0.34333198452732261, 0.40217645559787407,
      0.41261423045264489, 0.4043807827526954,  0.523357375650504,   0.62634540440554842,
      0.54606154874113444, 0.88769051742279126, 0.67251400813710049, 0.45587868554185829,
      0.70600891491082041, 0.79531165264465586, 0.80114750639917109, 0.6397454220996498,
      0.88277672050569911, 0.21448407369516231};
  QelPNurbs* input = factory->CreatePNurbs(QelKnotVector(5, 0, 4, knots, multiplicities), false,
                                           uv.data(), nullptr, patch);
  const QelCrvLimits limits = input->GetLimits();
  const double tolerance = 1.0183643048893848e-05;
  // The retry raised "VectorNotInTangentPlane", which the cleaner no longer raises there from the
  // level at which it reads the support's curvature in its tangent plane.
  const short raising = QelVyrVersionLevel_CleanCurve_SupportCurvatureInTangentPlane - 1;
  for (const short level : {raising, short(QelVyrVersionLevel_CnToC2_FigureOfTheLastRun - 1)}) {
    SCOPED_TRACE(level);
    std::unique_ptr<QelCnToC2> converter(
        QelCreateCnToC2(GetVyrSoftwareConfiguration(level), factory, input, &limits));
    converter->SetTolerance(tolerance);
    converter->SetGlobalOptimization(1);
    converter->SetForceLocalOpti3Level(2);
    converter->SetSupportFromPCurve();
    converter->ForceConversion();
    converter->SetHybridMode();
    EXPECT_EQ(converter->Run(), 4);
    double deformation = 0;
    converter->GetMaxDeformation(deformation);
    if (level == raising) {
      EXPECT_EQ(deformation, -1);
    } else {
      EXPECT_GT(deformation, tolerance);
    }
    QelListPtrQelCurve curves;
    QelListPtrQelCrvLimits curveLimits;
    converter->GetResultList(curves, curveLimits);
    EXPECT_TRUE(curves.IsEmpty());
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Cubics drawn across the (u, v) square of a bumpy bicubic patch, each only C1 at its second inner
// knot, converted with their support in the hybrid mode. The cleaner turned its targets in space
// into second derivatives on the support along their tangents as they stood, out of the tangent
// plane by what the curve in space strays from the surface (up to 3.3e-4 radians), and the normal
// curvature refused them "VectorNotInTangentPlane"; from its level it reads the curvature along
// their part in the plane, and each answers within its tolerance.
struct DrawnPCurve {
  const char* name;
  double offset;  // of the patch, along (1, 0.6, 0.3)
  double tolerance;
  bool forced;
  double knots[5];
  double uv[16];
  double weights[8];  // all 0: not rational
};

TEST(CnToC2OnSupport, DrawnPCurvesOnABumpyPatchAreConvertedWithinTheirTolerance) {
  const DrawnPCurve cases[] = {
      {"plain at the origin",
       0,
       0.01,
       false,
       {0.29999999999999999, 0.64253240585651361, 1.1345639030421999, 1.531113930402489,
        2.1000000000000001},
       {0.18469851597940617, 0.67636255300661452, 0.22406036367550142, 0.63877104135511797,
        0.31996363204528788, 0.53841041011377999, 0.41586690041507435, 0.43597414237285076,
        0.51797756217066393, 0.33915830890809889, 0.6289199079430059, 0.2637007325545826,
        0.73986225371534808, 0.23041989648195149, 0.80523535840579186, 0.23233631566557333},
       {}},
      {"rational 1e4 out",
       1e4,
       1e-3,
       true,
       {0.29999999999999999, 0.55712437945404214, 1.1803373647621069, 1.5582845155545408,
        2.1000000000000001},
       {0.17338503757699464, 0.24913858119886279, 0.20239519102144565, 0.24912921463615847,
        0.30171958059842507, 0.26383794949484785, 0.40104397017540461, 0.30177810967635921,
        0.51400023372541204, 0.3708291689202442, 0.61776151152422965, 0.45313377188690568,
        0.72152278932304736, 0.54580490632544276, 0.78264203970438584, 0.60167761410661258},
       {0.64273633747277548, 1.118015919288061, 1.0445889543054698, 1.0594992071214815,
        0.64467566057928394, 1.0084710703873099, 1.6858746623706986, 1.6863310766996207}},
      {"rational reversed 1e4 out",
       1e4,
       1e-4,
       true,
       {0.29999999999999999, 0.78764725038463845, 1.2877532505499301, 1.8122388311069464,
        2.1000000000000001},
       {0.83360471222382337, 0.54144579961395023, 0.77357487821540571, 0.50633438892201599,
        0.65198152641240092, 0.44209266182934487, 0.53038817460939613, 0.39361156600915542,
        0.40425998980230726, 0.365466809529015, 0.30427165293604763, 0.36016007038341896,
        0.20428331606978789, 0.36837229834824103, 0.16885964621603, 0.37395810523658074},
       {0.81917089651479047, 1.1383675653245211, 1.098307134974609, 0.59248513444047923,
        1.453808146761294, 0.86142475390232942, 0.85539616671291174, 0.74726694739950306}},
  };
  const int multiplicities[] = {4, 1, 2, 1, 4};
  for (const DrawnPCurve& c : cases) {
    QelGeoFactoryPtr factory(VyrCreateRootContainer());
    QelMathGridOfPoints grid(4, 4);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        grid.SetPoint({10.0 * i / 3 + c.offset, 10.0 * j / 3 + 0.6 * c.offset,
                       3 * std::sin(i + 2 * j) + 0.3 * c.offset},
                      i, j);
      }
    }
    QelSurface* patch =
        factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, grid);
    const bool rational = c.weights[0] != 0;
    QelPNurbs* input = factory->CreatePNurbs(QelKnotVector(3, 0, 5, c.knots, multiplicities),
                                             rational, c.uv, rational ? c.weights : nullptr, patch);
    const QelCrvLimits limits = input->GetLimits();
    for (const short level :
         {GetKqfVyrLevel(),
          short(QelVyrVersionLevel_CleanCurve_SupportCurvatureInTangentPlane - 1)}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << level);
      std::unique_ptr<QelCnToC2> converter(
          QelCreateCnToC2(GetVyrSoftwareConfiguration(level), factory.get(), input, &limits));
      converter->SetTolerance(c.tolerance);
      converter->SetSupportFromPCurve();
      converter->SetHybridMode();
      if (c.forced) converter->ForceConversion();
      const int code = converter->Run();
      if (level != GetKqfVyrLevel()) {
        EXPECT_EQ(code, 4);
        continue;
      }
      ASSERT_EQ(code, 0);
      QelCurve* result = nullptr;
      QelCrvLimits* resultLimits = nullptr;
      ASSERT_EQ(converter->GetResult(result, resultLimits), 0);
      const std::unique_ptr<QelCrvLimits> owned(resultLimits);
      const double deviation = std::max(ClimbedDeviation(*input, *result, limits, *resultLimits),
                                        ClimbedDeviation(*result, *input, *resultLimits, limits));
      EXPECT_LE(deviation, c.tolerance);
      double reported = -1;
      converter->GetMaxDeformation(reported);
      EXPECT_GE(reported, 0.99 * deviation);
      QelRemoveGeometry(result);
    }
  }
}

}  // namespace
}  // namespace galvorn
