/*
 * Drives CreateFillSurface through refused arguments, ignored settings, iterator misuse and
 * awkward boundaries, and measures the fills that succeed by sampling. A test takes a closed loop
 * of sides from CircleLoop or builds its own, then creates the operator, gives it a configuration
 * and calls Run. The result is read by Beginning, Next and GetSurface in that order, since
 * GetSurface raises 0x20001 while the iterator stands on no result. Sides count from 1 in the
 * setters and in error texts, but from 0 in the input arrays and in the answers of
 * GetAdjacentSide. DistanceToFill then checks that points of the boundary lie on the patches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "border_strips.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Takes the distinct knot values; the ends are repeated to clamp them. Clamped(3, {0, 1}) is thus
// a single cubic arc with four poles, the first and last of which the curve passes through.
QelKnotVector Clamped(int degree, std::vector<double> knots) {
  return QelKnotVector::CreateClamped(degree, knots, 1);
}

// A loop of n cubic sides on a circle of radius 10, lifted in turn; `kink` gives side 0 a corner
// a quarter along it (a triple inner knot), so its patch is not one C2 surface.
struct Loop {
  // Entry k of both vectors describes side k, so they must grow together. The curves come from the
  // factory and the tests never delete them.
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
};

// Side k runs from at(k) to at(k + 1), and the next side starts from that same value, so
// neighbours share their corner. The last side ends at at(n), a full turn from at(0), which closes
// the loop to within rounding.
Loop CircleLoop(const QelGeoFactory& factory, int n, bool kink = false) {
  Loop loop;
  for (int k = 0; k < n; ++k) {
    auto at = [&](double s) {
      const double a = 2 * QelPI * s / n;
      return QelMathPoint(10 * std::cos(a), 10 * std::sin(a), std::sin(3 * a));
    };
    // The two inner poles are pushed 2 up and 1 down, so a side is not planar, while the end poles
    // stay untouched to keep the corners shared.
    std::vector<QelMathPoint> poles = {at(k), at(k + 0.3) + QelMathVector(0, 0, 2),
                                       at(k + 0.7) - QelMathVector(0, 0, 1), at(k + 1)};
    QelKnotVector knots = Clamped(3, {0, 1});
    if (kink && k == 0) {
      // Multiplicities 4, 3 and 4 give 11 knots, and 11 - 3 - 1 = 7 poles, as listed. The triple
      // knot makes the curve pass through the fourth pole at 0.25, and the lift of 3 on that pole
      // alone turns its tangent there.
      poles = {at(k),       at(k + 0.1), at(k + 0.2), at(k + 0.25) + QelMathVector(0, 0, 3),
               at(k + 0.5), at(k + 0.8), at(k + 1)};
      const double values[] = {0, 0.25, 1};
      const int multiplicities[] = {4, 3, 4};
      std::unique_ptr<QelError> error;
      knots = QelKnotVector(nullptr, error, 3, 0, 3, values, multiplicities);
    }
    loop.curves.push_back(factory.CreateNurbsCurve(knots, false, poles));
    loop.limits.emplace_back(0.0, 1.0);
  }
  return loop;
}

class FillErrorsTest : public GeometryTest {};

TEST_F(FillErrorsTest, FactoriesRefuseMissingArgumentsAndShortLoops) {
  Loop loop = CircleLoop(*factory, 5);
  // These pointers alias the vectors: writing loop.curves[3] further down changes what the calls
  // pass, and growing either vector would leave them dangling.
  const QelCurve** curves = loop.curves.data();
  QelCrvLimits* limits = loop.limits.data();
  // One default form can stand in all five slots because no call that receives it is expected to
  // yield an operator.
  const QelFrFNurbsMultiForm form;
  const QelFrFNurbsMultiForm* forms[5] = {&form, &form, &form, &form, &form};
  int continuities[5] = {};
  struct Row {
    const char* type;
    std::function<void()> call;
  };
  const Row rows[] = {
      {"QelGeoFactory", [&] { CreateFillSurface(nullptr, 5, curves, limits, QelSkillAdvanced); }},
      {"QelCurve", [&] { CreateFillSurface(factory, 5, nullptr, limits, QelSkillAdvanced); }},
      {"QelCrvLimits", [&] { CreateFillSurface(factory, 5, curves, nullptr, QelSkillAdvanced); }},
      // The first missing one in argument order.
      {"QelCrvLimits",
       [&] { CreateFillSurface(factory, 5, curves, nullptr, 5, nullptr, continuities, {}); }},
      {"QelFrFNurbsMultiForm",
       [&] { CreateFillSurface(factory, 5, curves, limits, 5, nullptr, continuities, {}); }},
      {"Transition Continuity",
       [&] { CreateFillSurface(factory, 5, curves, limits, 5, forms, nullptr, {}); }},
  };
  for (const Row& row : rows) {
    // An error of another type is not caught here and fails the whole test, so each row checks the
    // class of the error as well as its id and parameters.
    try {
      row.call();
      ADD_FAILURE() << row.type << ": nothing raised";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20003u);
      EXPECT_STREQ(error.GetParameter(1), "QelFillSurface");
      EXPECT_STREQ(error.GetParameter(2), row.type);
    }
  }
  // Fewer than three sides, before anything is made.
  const int before = factory->GetNumberOfObjects();
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { CreateFillSurface(factory, 2, curves, limits, QelSkillBasic); }));
  // With multiforms it is their number that must reach three: two forms are refused although five
  // curves are given.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    CreateFillSurface(factory, 5, curves, limits, 2, forms, continuities, QelSkillBasic);
  }));
  // A negative curve count is refused even beside five forms. A count of 3 with five forms is
  // accepted in the multiform test below, so the two counts need not agree.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    CreateFillSurface(factory, -1, curves, limits, 5, forms, continuities, QelSkillBasic);
  }));
  // Curvature along a form: the fills build tangency at most, and say which side asked more.
  continuities[3] = 2;
  try {
    const std::unique_ptr<QelFillSurface> taken(
        CreateFillSurface(factory, 5, curves, limits, 5, forms, continuities, QelSkillAdvanced));
    ADD_FAILURE() << "curvature along side 4 taken";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    // Index 3 of the array is named side 4, because the message counts from 1.
    EXPECT_STREQ(error.GetParameter(1), "Side 4 continuity");
  }
  // Back to position, so that the later call with a null form is not also above the tangency
  // limit.
  continuities[3] = 0;
  // The count was taken after the table of missing arguments, so this covers the short loops and
  // the refused curvature: none of them may leave an object in the factory.
  EXPECT_EQ(factory->GetNumberOfObjects(), before);

  // A null entry is reported and gives no operator.
  loop.curves[3] = nullptr;
  // Must exist before the two calls below, whose reports it counts.
  QelReportCounter reports;
  EXPECT_EQ(CreateFillSurface(factory, 5, curves, limits, QelSkillAdvanced), nullptr);
  forms[2] = nullptr;
  // Repairs the curve array, so that the null form is the only missing entry in the next call.
  loop.curves[3] = loop.curves[2];
  EXPECT_EQ(CreateFillSurface(factory, 5, curves, limits, 5, forms, continuities, {}), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
}

TEST_F(FillErrorsTest, SettersOutsideTheirRangeChangeNothing) {
  Loop loop = CircleLoop(*factory, 5);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  fill->Run();
  // Copies one coordinate out instead of keeping the surface: a second run of a fill made from
  // curves may reshape the same surface, and a kept pointer would then compare the new shape with
  // itself.
  const std::vector<double> reference = [&] {
    fill->Beginning();
    fill->Next();
    QelSurface* surface = fill->GetSurface()[2];
    return std::vector<double>{surface->EvalPoint(surface->CreateParam(0.3, 0.6)).GetX()};
  }();
  double tolerance = 0;
  // Index 3 is out of range, and the value at index 0 must still be 1e-3 afterwards.
  fill->SetTolerance(3, 7.0);
  fill->GetTolerance(0, tolerance);
  EXPECT_DOUBLE_EQ(tolerance, 1e-3);
  // A negative value is not refused: its magnitude is stored, so -2.0 reads back as 2.0. The
  // comparison at the end also shows that this does not move the sampled point.
  fill->SetTolerance(1, -2.0);
  fill->GetTolerance(1, tolerance);
  EXPECT_DOUBLE_EQ(tolerance, 2.0);
  // With five sides numbered from 1 to 5, these are the numbers just outside either end and a
  // negative one.
  for (int side : {0, 6, -1}) {
    fill->SetContinuity(side, 1);
    fill->SetTension(side, 0.1);
  }
  fill->SetCornerCombMode(2);
  fill->Run();
  fill->Beginning();
  fill->Next();
  QelSurface* surface = fill->GetSurface()[2];
  // Exact equality is intended: with its effective settings unchanged, the second run must repeat
  // the same arithmetic.
  EXPECT_EQ(surface->EvalPoint(surface->CreateParam(0.3, 0.6)).GetX(), reference[0]);
}

TEST_F(FillErrorsTest, ResultIteratorAndForeignSurfaces) {
  Loop loop = CircleLoop(*factory, 5);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  EXPECT_FALSE(fill->Next());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { fill->GetSurface(); }));
  // Starts as a non-null value that is never dereferenced, so that the check proves
  // GetCentralPoint wrote null before any run.
  double* centre = reinterpret_cast<double*>(1);
  fill->GetCentralPoint(centre);
  EXPECT_EQ(centre, nullptr);
  fill->Run();
  // The whole array of patches counts as one result, so Next succeeds once and then fails. That
  // failure also rewinds the iterator, which is why a further Next succeeds without Beginning.
  EXPECT_TRUE(fill->Next());
  EXPECT_FALSE(fill->Next());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { fill->GetSurface(); }));
  EXPECT_TRUE(fill->Next());
  QelSurface** surfaces = fill->GetSurface();
  // Patch k lies at corner k, between side k along its edge 0 and side k - 1 along its edge 3. For
  // patch 0 edge 3 gives side 4, for patch 2 edge 0 gives side 2, and the inner edges 1 and 2 give
  // -1.
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[0], 3), 4);
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[2], 0), 2);
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[2], 1), -1);
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[2], 2), -1);
  try {
    // A valid surface of the same factory, but not a patch of this fill, so it must raise instead
    // of answering -1 as an inner edge does.
    fill->GetAdjacentSide(factory->CreatePlane(QelMathPlane()), 0);
    ADD_FAILURE() << "nothing raised";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20001u);
    EXPECT_STREQ(error.GetParameter(1), "Surface");
    EXPECT_STREQ(error.GetParameter(2), "GetAdjacentSide");
  }
}

// A side with a kink at a knot, where only its position holds: no form C2 there keeps it.
TEST_F(FillErrorsTest, APatchThatIsNotOneC2SurfaceLeavesNothing) {
  Loop loop = CircleLoop(*factory, 5, true);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  {
    // The enclosing block limits the object count to the failing run, so the patches made before
    // the refusal must be gone when it ends.
    ObjectCountCheck nothingLeft(factory);
    try {
      fill->Run();
      ADD_FAILURE() << "nothing raised";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_STREQ(error.GetParameter(1), "Surface");
      EXPECT_STREQ(error.GetParameter(2), "C2");
    }
  }
  // After a failed run the operator must look as if it had produced nothing, with no result to
  // iterate.
  EXPECT_EQ(fill->IsSurfaceCreated(), 0);
  EXPECT_FALSE(fill->Next());
}

// Takes the smallest distance over the patches, because one side is shared between two of them and
// a point may lie on either. With a count of 0 it returns 1e300, which fails any bound used here.
double DistanceToFill(const QelGeoFactory* factory, const QelMathPoint& point,
                      QelSurface* const* surfaces, int count) {
  double nearest = 1e300;
  for (int i = 0; i < count; ++i) {
    const std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, nullptr, point, surfaces[i]));
    nearest = std::min(nearest, distance->GetDistance());
  }
  return nearest;
}

// The given multiforms outnumber the curves: the per-side data follow the forms.
TEST_F(FillErrorsTest, NSidedMultiformFillReplacesItsResultOnEveryRun) {
  Loop loop = CircleLoop(*factory, 5);
  std::unique_ptr<QelFillSurface> fromCurves(
      CreateFillSurface(factory, 5, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fromCurves->SetSoftwareConfiguration(config);
  // The caller owns both the array and its combs. The unique pointers adopt the combs, after which
  // delete[] frees the array alone.
  QelFrFNurbsMultiForm** combs = fromCurves->ComputeCombs();
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> owned(combs, combs + 5);
  delete[] combs;
  std::vector<const QelFrFNurbsMultiForm*> forms;
  for (const auto& comb : owned) forms.push_back(comb.get());
  int continuities[5] = {0, 1, 0, 0, 1};
  // Three curves but five forms: the expected patch count of at least five shows which number the
  // fill follows.
  std::unique_ptr<QelFillSurface> fill(CreateFillSurface(factory, 3, loop.curves.data(),
                                                         loop.limits.data(), 5, forms.data(),
                                                         continuities, QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  // Side 5 exists only by the count of the forms; a fill that counted its three curves would have
  // to ignore this call.
  fill->SetTension(5, 0.8);
  fill->Run();
  const int count = fill->GetNumberOfSurfaces();
  EXPECT_GE(count, 5);
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  QelSurface** surfaces = fill->GetSurface();
  for (const auto& comb : owned) {
    for (int s = 0; s <= 20; ++s) {
      const QelMathPoint p = comb->EvalPoint(s / 20.0);
      // The given combs carry the boundary themselves, so the bound is 1e-9 and not the 1e-3 used
      // where sides are fitted.
      EXPECT_LT(DistanceToFill(factory, p, surfaces, count), 1e-9);
    }
  }
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[0], 3), 4);
  EXPECT_EQ(fill->GetAdjacentSide(surfaces[0], 0), 0);

  // A second run: the former surfaces leave the factory, the iterator is cleared.
  const int objects = factory->GetNumberOfObjects();
  fill->SetTension(2, 0.5);
  // The patches of the first run leave the factory here, so the earlier surfaces array must not be
  // read after this line.
  fill->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  EXPECT_EQ(fill->GetNumberOfSurfaces(), count);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { fill->GetSurface(); }));
  ASSERT_TRUE(fill->Next());
  EXPECT_EQ(fill->GetAdjacentSide(fill->GetSurface()[0], 0), 0);
}

TEST_F(FillErrorsTest, FourSidedMultiformFillWithNullEndVectorsStaysFinite) {
  auto strips = BorderStrips(BezierPatch());
  // A free side whose cross vectors vanish at both ends: its matching factor has no denominator.
  QelFrFNurbsMultiForm& free = *strips[0];
  const int last = free.GetNumberOfCPsByForm();
  // Poles and forms count from 1: form 1 holds the boundary and form 2 the row beside it. Making
  // them equal at the first and last pole gives null cross vectors there.
  free.SetOneControlPoint(1, 2, free.GetOneControlPoint(1, 1));
  free.SetOneControlPoint(last, 2, free.GetOneControlPoint(last, 1));
  // And a tangency side that the first patch misses, so that the combs are matched.
  QelFrFNurbsMultiForm& bent = *strips[1];
  bent.SetOneControlPoint(2, 2, bent.GetOneControlPoint(2, 2) + QelMathVector(0, 0, 3));
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<const QelFrFNurbsMultiForm*> forms;
  // Curve, limits and form are pushed together so that index k means the same side in all three
  // arrays; the curve is made from the strip, which keeps them consistent.
  for (const auto& strip : strips) {
    curves.push_back(strip->ConvertToNurbsCurve(factory));
    limits.push_back(curves.back()->GetLimits());
    forms.push_back(strip.get());
  }
  int continuities[4] = {0, 1, 1, 1};
  std::unique_ptr<QelFillSurface> fill(CreateFillSurface(
      factory, 4, curves.data(), limits.data(), 4, forms.data(), continuities, QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  fill->Run();
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  for (int i = 0; i < fill->GetNumberOfSurfaces(); ++i) {
    const QelFrFNurbsBipar result(nullptr, dynamic_cast<QelNurbsSurface*>(fill->GetSurface()[i]),
                                  nullptr);
    for (int k = 0; k < result.GetNumberOfCPsU() * result.GetNumberOfCPsV(); ++k) {
      const QelMathPoint& p = result.GetControlPoints()[k];
      // One test covers three coordinates, since a NaN or an infinity in any of them makes the sum
      // non-finite.
      EXPECT_TRUE(std::isfinite(p.GetX() + p.GetY() + p.GetZ())) << k;
    }
  }
  // A later run replaces the result and clears the iterator.
  const int objects = factory->GetNumberOfObjects();
  fill->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { fill->GetSurface(); }));
}

// Free one-arc NURBS sides: the extraction may answer the side itself, which must stay.
TEST_F(FillErrorsTest, FourSidedFillKeepsItsOneArcSides) {
  Loop loop = CircleLoop(*factory, 4);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 4, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  // Allows the run to add exactly one object, the patch. Temporary curves left behind, or a side
  // removed from the factory, would change that balance.
  ObjectCountCheck oneSurface(factory, 1);
  fill->Run();
  ASSERT_EQ(fill->GetNumberOfSurfaces(), 1);
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  for (int k = 0; k < 4; ++k) {
    for (int s = 0; s <= 20; ++s) {
      // Evaluating the sides after the run also relies on their still existing. The parameter is a
      // share of the limits, so s = 10 is the middle of the side.
      const QelMathPoint p = loop.curves[k]->EvalPoint(QelCrvParam(s / 20.0, loop.limits[k]));
      EXPECT_LT(DistanceToFill(factory, p, fill->GetSurface(), 1), 1e-3) << k;
    }
  }
}

// Side 0's neighbours leave its corners in opposite directions: from the level that stabilises
// such combs its corner vectors are kept and turned along the side through three samples, and
// the fill meets its sides without turning over; below it the fill turns over and is refused.
class OppositeCorners : public FillErrorsTest, public testing::WithParamInterface<bool> {};

TEST_P(OppositeCorners, FourSidedFillStillMeetsItsSides) {
  const QelMathPoint a(0, 0, 0), b(10, 0, 0), c(10, 10, -5), d(0, -10, 5);
  const QelKnotVector cubic = Clamped(3, {0, 1});
  // The inner poles stand at the thirds of the chord, both moved by the same bump; a zero bump
  // gives a straight side run at constant speed.
  auto side = [&](const QelMathPoint& p, const QelMathPoint& q, const QelMathVector& bump) {
    const std::vector<QelMathPoint> poles = {p, p + (q - p) / 3.0 + bump,
                                             p + (q - p) * (2.0 / 3.0) + bump, q};
    return factory->CreateNurbsCurve(cubic, false, poles);
  };
  Loop loop;
  // The first leg of side 1 from b is (1, 10/3, -5/3), and the leg of side 3 back from a is (-1,
  // -10/3, 5/3): exactly opposite, as the case needs. Changing a corner or a bump would lose this.
  loop.curves = {side(a, b, {0, 0, 0}), side(b, c, {1, 0, 0}), side(c, d, {0, 0, 9}),
                 side(d, a, {-1, 0, 0})};
  loop.limits.assign(4, QelCrvLimits(0.0, 1.0));
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 4, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  const short level = QelVyrVersionLevel_Fill_Stabilize3DComb - (GetParam() ? 0 : 1);
  // The true case runs at the level of GetKqfVyrLevel(), the false case one below the stabilising
  // level.
  fill->SetSoftwareConfiguration(
      GetVyrSoftwareConfiguration(GetParam() ? GetKqfVyrLevel() : level));
  if (!GetParam()) {
    // Below that level the corner vectors go to the barycentre, and the patch turns over.
    try {
      fill->Run();
      ADD_FAILURE() << "a folded fill was answered";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u);
      // The refusal of a patch that is not C2 has the same id, so this parameter is what tells a
      // fold from it.
      EXPECT_STREQ(error.GetParameter(2), "Fold");
    }
    return;
  }
  fill->Run();
  ASSERT_EQ(fill->GetNumberOfSurfaces(), 1);
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  for (int k = 0; k < 4; ++k) {
    for (int s = 0; s <= 20; ++s) {
      const QelMathPoint p = loop.curves[k]->EvalPoint(QelCrvParam(s / 20.0, loop.limits[k]));
      EXPECT_LT(DistanceToFill(factory, p, fill->GetSurface(), 1), 1e-3) << k;
    }
  }
  // Su x Sv keeps its sense from each sample to the next along v.
  const QelSurface& patch = *fill->GetSurface()[0];
  // Walks 49 lines of 49 samples. A positive product means that successive normals are less than
  // 90 degrees apart, and a vanishing normal fails as well. The previous normal starts afresh on
  // each line, so lines are not compared with one another.
  for (int i = 0; i <= 48; ++i) {
    QelMathVector before;
    for (int j = 0; j <= 48; ++j) {
      QelMathVector du, dv;
      patch.EvalFirstDeriv(QelSurParam(i / 48.0, j / 48.0, patch.GetLimits()), du, dv);
      const QelMathVector normal = du.Cross(dv);
      if (j > 0) {
        EXPECT_GT(normal.Dot(before), 0.0) << i << " " << j;
      }
      before = normal;
    }
  }
}

// Bool gives false and true, so both the refused and the stabilised fill are run.
INSTANTIATE_TEST_SUITE_P(Level, OppositeCorners, testing::Bool());

// A rational side is fitted: the patches cannot hold its weights.
TEST_F(FillErrorsTest, RationalSideIsFittedWithinTheTolerance) {
  Loop loop = CircleLoop(*factory, 5);
  // Both ends are read before side 1 is replaced, so that the new curve meets its neighbours and
  // the loop stays closed.
  const QelMathPoint a = loop.curves[1]->EvalPoint(QelCrvParam(0.0, loop.limits[1]));
  const QelMathPoint b = loop.curves[1]->EvalPoint(QelCrvParam(1.0, loop.limits[1]));
  const std::vector<QelMathPoint> poles = {a, (a + b) / 2.0 + QelMathVector(0, 0, 8), b};
  // At the middle the weighted shares are 0.25, 0.125 and 0.25, so the curve rises 8 * 0.125 /
  // 0.625 = 1.6 above its chord; with equal weights it would rise 4. A fill that dropped the
  // weights would miss the bound by far.
  const double weights[] = {1.0, 0.25, 1.0};
  loop.curves[1] = factory->CreateNurbsCurve(Clamped(2, {0, 1}), true, poles, weights);
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 5, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(config);
  fill->Run();
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  for (int s = 0; s <= 50; ++s) {
    const QelMathPoint p = loop.curves[1]->EvalPoint(QelCrvParam(s / 50.0, loop.limits[1]));
    // Measured against the rational side itself, not its fitted form, over all five patches.
    EXPECT_LT(DistanceToFill(factory, p, fill->GetSurface(), 5), 1e-3) << s;
  }
}

}  // namespace
}  // namespace galvorn
