// Every setting of a comb that takes a number, a vector or a parameter refuses one that is no
// number (NaN, +inf, -inf) with the operators' input error 0x20008, before it stores anything.

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_3d.h"
#include "galvorn/comb/comb_cleaner.h"
#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/extract_comb_on_ccv.h"
#include "galvorn/comb/extruded_comb.h"
#include "galvorn/comb/mixed_comb_3d.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/multi_form_comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/comb/normal_surface_comb.h"
#include "galvorn/comb/point_comb.h"
#include "galvorn/comb/smooth_plane_directions.h"
#include "galvorn/comb/spine_function.h"
#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/comb/tangent_function_3d.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Both kinds of bad number are needed: every ordered comparison with NaN is false, so a check such
// as x < low || x > high catches an infinity but lets NaN through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// A curve on a tilted cylinder of radius 50, away from the origin, run over an uneven range.
class RefusedCombSetting : public GeometryTest {
 protected:
  RefusedCombSetting() {
    // The three directions are perpendicular and right-handed, though not of unit length: (1, 0,
    // 0.2) x (0, 1, 0) = (-0.2, 0, 1).
    const QelMathAxis axis(QelMathPoint(40, -25, 7), QelMathVector(1, 0, 0.2),
                           QelMathVector(0, 1, 0), QelMathVector(-0.2, 0, 1));
    cylinder = factory->CreateCylinder(axis, 50.0, -5.0, 30.0, 0.0, 2.0);
    // The first coordinate is the angle and stays within 0 to 2; the second lies along the axis,
    // within -5 to 30.
    arc = factory->CreatePLine(QelSurParam(0.3, 3.0), QelSurParam(1.1, 9.0), cylinder);
    limits = arc->GetLimits();
  }

  /// Two curves on planes at an angle, the second run against the chain.
  std::unique_ptr<QelFrFMultiComb> Chain() {
    // The first curve runs from (1, 2, 3) to the joint at (11, 2, 3). The second runs from (17, 2,
    // 3) back to the joint, so its high end is the one that meets the first, and its orientation
    // below is -1.
    const QelMathPoint start(1, 2, 3), joint(11, 2, 3);
    const QelMathVector x(1, 0, 0);
    QelPlane* first = factory->CreatePlane(QelMathPlane(start, x, QelMathVector(0, 1, 0)));
    QelPlane* second = factory->CreatePlane(QelMathPlane(joint, x, QelMathVector(0, 0.9, 0.3)));
    chainCurves[0] = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(10, 0), first);
    chainCurves[1] = factory->CreatePLine(QelSurParam(6, 0), QelSurParam(0, 0), second);
    for (int i = 0; i < 2; ++i) chainLimits[i] = chainCurves[i]->GetLimits();
    int onSupport[2] = {1, 1};
    const QelRawCollint orientations{1, -1};
    return std::make_unique<QelFrFMultiComb>(factory, config, chainCurves, chainLimits, onSupport,
                                             &orientations);
  }

  // Also fills line and range, which the tests read afterwards: range is empty of the line's
  // limits until this has run.
  std::unique_ptr<QelFrF3DComb> Comb3D() {
    line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(11, 2, 3));
    range = line->GetLimits();
    QelMathSetOfPointsND params(1);
    // The parameters are the two ends of the line's limits, so each of the two directions below
    // belongs to one end.
    params.AddPoint(range.GetLowValue());
    params.AddPoint(range.GetHighValue());
    QelMathSetOfPointsND directions(3);
    directions.AddPoint(QelMathPoint(0, 1, 0.5));
    directions.AddPoint(QelMathPoint(0, 0.3, 1));
    auto comb = std::make_unique<QelFrF3DComb>(factory, line, &params, &directions);
    comb->SetSoftwareConfiguration(config);
    return comb;
  }

  // Works on the arc of the fixture, whose limits the constructor has already taken, so it can be
  // called at any point of a test. The two values belong to the two ends of those limits.
  std::unique_ptr<QelFrF3DMixComb> MixedComb() {
    QelMathSetOfPointsND params(1);
    params.AddPoint(limits.GetLowValue());
    params.AddPoint(limits.GetHighValue());
    QelMathSetOfPointsND values(3);
    values.AddPoint(QelMathPoint(0, 0, 1));
    values.AddPoint(QelMathPoint(0.2, 0, 1));
    auto comb = std::make_unique<QelFrF3DMixComb>(factory, config, arc, nullptr, &params, &values);
    comb->SetSoftwareConfiguration(config);
    return comb;
  }

  QelCylinder* cylinder = nullptr;
  QelPLine* arc = nullptr;
  QelLine* line = nullptr;
  QelCrvLimits range;
  QelCrvLimits limits;
  // Null until Chain() has run; it sets these curves and the limits below as a side effect, and
  // they stay set after the comb it returns is gone.
  const QelCurve* chainCurves[2] = {};
  QelCrvLimits chainLimits[2];
};

/// Whether the call raised the operators' input error 0x20008.
::testing::AssertionResult Refused(const std::function<void()>& call) {
  return RaisesCode<QelFrFOpeInputError>(0x20008, call);
}

TEST_F(RefusedCombSetting, ANonFiniteSettingOfACombIsRefused) {
  const QelMathVector up(0, 0, 1);
  QelFrFComb comb(factory, arc, &limits);
  comb.SetSoftwareConfiguration(config);
  // A known good ratio, read back after each refusal to show that the bad one was not stored.
  comb.SetRatio(2.5);
  // Has to come before the loop, which reads range; the chain below is needed early in the same
  // way, for chainLimits.
  std::unique_ptr<QelFrF3DComb> comb3D = Comb3D();
  std::unique_ptr<QelFrF3DMixComb> mixed = MixedComb();
  QelLaw* norms = factory->CreateLinearLaw(limits.GetLowValue(), 2, limits.GetHighValue(), 3);
  std::unique_ptr<QelFrFMultiComb> chain = Chain();
  const QelMultiFormComb forms(factory, chain.get());
  // The setters run on this copy. It and forms are declared after chain and so are destroyed
  // before the chain they were made from.
  QelMultiFormComb multiForm(forms);

  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(bad);
    // Only the middle component is bad, so a check that looks at the first or last component alone
    // would miss it.
    const QelMathVector vector(0, bad, 1);
    EXPECT_TRUE(Refused([&] { comb.SetRatio(bad); }));
    EXPECT_EQ(comb.GetRatio(), 2.5);
    EXPECT_TRUE(Refused([&] { comb3D->SetCrossDerivative(range.GetLow(), vector); }));
    EXPECT_TRUE(Refused([&] { comb3D->SetCrossDerivative(QelCrvParam(bad), up); }));
    EXPECT_TRUE(Refused([&] {
      // The setter gets a fresh local in each call, so nothing it might write can reach the vector
      // used by the later checks.
      QelMathVector direction = vector;
      comb3D->SetExtrudeDir(direction);
    }));
    // Where a call takes two numbers, one is bad at a time and the other good, so each argument is
    // shown to be checked by itself.
    EXPECT_TRUE(Refused([&] { mixed->ImposeLawOfNorms(norms, nullptr, bad, 1); }));
    EXPECT_TRUE(Refused([&] { mixed->ImposeLawOfNorms(norms, nullptr, 0, bad); }));
    EXPECT_TRUE(Refused([&] {
      QelMathVector direction = vector;
      chain->Set3DCombCreationOption(1, &direction);
    }));
    EXPECT_TRUE(Refused([&] {
      // The value 0.0 is good here, so the refusal can only come from the vector.
      chain->SetG2Law(1, chainLimits[0].GetLow(), QelFrFMultiComb::G2LawVector, 0.0, vector);
    }));
    // The value of a G2 law is read by nothing: it passes.
    EXPECT_NO_THROW(
        chain->SetG2Law(1, chainLimits[0].GetLow(), QelFrFMultiComb::G2LawValue, bad, up));
    EXPECT_TRUE(Refused([&] { multiForm.SetRatio(bad); }));
    EXPECT_TRUE(Refused([&] { comb3D->SetDirection(range.GetLow(), vector); }));
    EXPECT_TRUE(Refused([&] { comb3D->SetDirection(QelCrvParam(bad), up); }));
    EXPECT_TRUE(Refused([&] { mixed->SetDirection(limits.GetLow(), vector); }));
    EXPECT_TRUE(Refused([&] { mixed->SetDirection(QelCrvParam(bad), up); }));
    EXPECT_TRUE(Refused([&] { multiForm.SetG0MaxDeviation(bad); }));
    EXPECT_TRUE(Refused([&] { multiForm.SetG1MaxDeviation(bad); }));
  }
}

TEST_F(RefusedCombSetting, ANonFiniteSettingOfAnExtractionOrACleaningIsRefused) {
  const QelMathVector up(0, 0, 1);
  QelLaw* norms = factory->CreateLinearLaw(limits.GetLowValue(), 2, limits.GetHighValue(), 3);
  QelCurve* arcs[] = {MakeArc(factory), MakeArc(factory)};
  QelCrvLimits arcLimits[2] = {arcs[0]->GetLimits(), arcs[1]->GetLimits()};
  const int orientations[] = {1, -1};
  auto spineChain = QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(2, arcs, arcLimits, orientations, nullptr));
  const QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(spineChain.Get()));
  QelFrFObject model(factory, nullptr);
  // The spine function is built on the chain and the mapping. Both are declared before it and so
  // outlive it.
  QelNewSpineFunction spine(&model, 0, spineChain.Get(), mapping.get(), 0);

  QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &up, nullptr, nullptr);
  // Over 0 to 1 the three laws go from (1, 0, 0.5) to (1, 1, 0); halfway they give (1, 0.5, 0.25).
  QelLaw* axisLaws[3] = {factory->CreateLinearLaw(0, 1, 1, 1), factory->CreateLinearLaw(0, 0, 1, 1),
                         factory->CreateLinearLaw(0, 0.5, 1, 0)};
  const QelMathFunctionXY *x, *y, *z;
  cylinder->GetEquations(x, y, z);
  // The normal is taken at the middle of the arc: (0.3 + 1.1) / 2 = 0.7 and (3 + 9) / 2 = 6.
  const QelMathNormal normal(x, y, z, 0.7, 6.0);
  Qel3DTangentFunction tangent(&model, 0, axisLaws, arc, &normal);
  QelFrFExtractCombOnCcv onChain(factory, spineChain.Get());
  std::unique_ptr<QelSmoothPlaneDirCurve> planeDirections(
      QelCreateSmoothPlaneDirCurve(factory, config));
  // The list holds the addresses of two locals. The cleaner and the improvement made from it are
  // declared later, so they are destroyed while tangent and spine still exist.
  QelListPtrQelFrFGeneralComb generals{&tangent, &spine};
  const std::unique_ptr<QelCombCleaner> cleaner(
      CreateQelCombCleaner(factory, generals, 0, QelSkillAdvanced));
  const std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(factory, generals, GetKqfVyrLevel(), QelSkillAdvanced));

  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(bad);
    const QelMathVector vector(0, bad, 1);
    EXPECT_TRUE(Refused([&] { spine.SetProjectionDirection(vector); }));
    EXPECT_TRUE(Refused([&] { extraction.ImposeLawOfNorms(norms, bad, 1); }));
    EXPECT_TRUE(Refused([&] { extraction.ImposeLaws(nullptr, nullptr, norms, 0, bad); }));
    EXPECT_TRUE(Refused([&] { extraction.ImposeMinimalNorm(bad); }));
    // The bad number is in the second place, after a good one, so the check has to cover both
    // entries of the mapping.
    const double map[2] = {1, bad};
    EXPECT_TRUE(Refused([&] { tangent.SetParameterMapping(map); }));
    EXPECT_TRUE(Refused([&] { onChain.SetSmoothAngleThreshold(bad); }));
    EXPECT_TRUE(Refused([&] { onChain.SetC0AngleThreshold(bad); }));
    EXPECT_TRUE(Refused([&] { planeDirections->SetTolerance(bad, 1e-3); }));
    EXPECT_TRUE(Refused([&] { planeDirections->SetTolerance(1e-3, bad); }));
    EXPECT_TRUE(Refused([&] { cleaner->SetAngularTolerance(bad); }));
    EXPECT_TRUE(Refused([&] { cleaner->SetDerivativeRatio(bad); }));
    EXPECT_TRUE(Refused([&] { improvement->SetAngularTolerance(bad); }));
    EXPECT_TRUE(Refused([&] { improvement->SetDerivativeRatio(bad); }));
  }
}

/// One comb made from settings that hold the bad number.
struct CreationRow {
  // The name only labels a failure. The create function must let its last refusal escape, because
  // the test counts a row as passed when the exception reaches it; earlier refusals in the same
  // row are checked inside the function.
  const char* name;
  std::function<void(double bad)> create;
};

/// What the combs are made from: the chain's curves, a spine of two arcs, parameters and
/// directions of a 3D comb.
class RefusedCombCreation : public RefusedCombSetting {
 protected:
  RefusedCombCreation() {
    // The comb is dropped at once, but chainCurves and chainLimits keep what Chain() put there,
    // and the chain rows read them.
    Chain().reset();  // makes the chain's curves
    params.AddPoint(-1.0);
    params.AddPoint(1.0);
    directions.AddPoint(QelMathPoint(0, 1, 0.5));
    directions.AddPoint(QelMathPoint(0, 0.3, 1));
  }

  // The low end stays good and the high end is bad, so checking the start of the limits alone
  // would not be enough.
  QelCrvLimits At(double bad) const { return QelCrvLimits(limits.GetLowValue(), bad); }
  /// The chain's limits with one end of its second curve bad.
  std::vector<QelCrvLimits> ChainAt(double bad) const {
    // The first curve's limits are good, so a check that stops at the first curve of a chain would
    // let this through.
    return {chainLimits[0], QelCrvLimits(QelCrvParam(bad), chainLimits[1].GetHigh())};
  }
  // The set is taken by value, so the fixture's own set stays good for the next row. Points and
  // coordinates count from 0: With(directions, 1, 1, bad) turns (0, 0.3, 1) into (0, bad, 1).
  static QelMathSetOfPointsND With(QelMathSetOfPointsND set, int point, int coordinate,
                                   double bad) {
    set.GetPoint(point)[coordinate] = bad;
    return set;
  }

  /// The single combs: plain, extruded, 3D, mixed and of a point.
  std::vector<CreationRow> CombRows() {
    // The lambdas reach the fixture's members through this, so the rows may be used only while the
    // fixture exists.
    return {
        {"comb limits",
         [&](double bad) {
           const QelCrvLimits badLimits = At(bad);
           QelFrFComb(factory, arc, &badLimits);
         }},
        {"comb limits set",
         [&](double bad) {
           // The comb is first made with good limits, so it is SetLimits that must refuse. The
           // unwinding then destroys the comb before the test counts the factory's objects again.
           QelFrFComb comb(factory, arc, &limits);
           comb.SetLimits(At(bad));
         }},
        {"extruded comb limits",
         [&](double bad) {
           const QelCrvLimits badLimits = At(bad);
           QelFrFExtrudedComb(factory, arc, &badLimits, 1);
         }},
        {"3D comb parameters",
         [&](double bad) {
           const QelMathSetOfPointsND badParams = With(params, 1, 0, bad);
           QelFrF3DComb(factory, nullptr, &badParams, &directions);
         }},
        {"3D comb directions",
         [&](double bad) {
           const QelMathSetOfPointsND badDirections = With(directions, 1, 1, bad);
           QelFrF3DComb(factory, nullptr, &params, &badDirections);
         }},
        {"mixed comb values",
         [&](double bad) {
           // The shared params run from -1 to 1 and not over the arc, so this row makes its own
           // pair from the arc's limits.
           QelMathSetOfPointsND ends(1);
           ends.AddPoint(limits.GetLowValue());
           ends.AddPoint(limits.GetHighValue());
           const QelMathSetOfPointsND values = With(directions, 0, 2, bad);
           // The bad parameters are tried first with good directions. This refusal is caught here,
           // so the second creation, with good parameters and bad values, still runs and gives the
           // row its own exception.
           EXPECT_TRUE(Refused([&] {
             const QelMathSetOfPointsND badEnds = With(ends, 1, 0, bad);
             QelFrF3DMixComb(factory, config, arc, nullptr, &badEnds, &directions);
           }));
           QelFrF3DMixComb(factory, config, arc, nullptr, &ends, &values);
         }},
        {"point comb point",
         [&](double bad) {
           QelFrFPointComb(factory, QelMathPoint(4, bad, 2), &params, &directions);
         }},
    };
  }

  /// The chains of combs and the normal-surface comb.
  std::vector<CreationRow> ChainRows() {
    return {
        {"chain limits",
         [&](double bad) {
           std::vector<QelCrvLimits> badLimits = ChainAt(bad);
           QelFrFMultiComb(factory, config, chainCurves, badLimits.data(), onSupport,
                           &orientations);
         }},
        {"chain norm values",
         [&](double bad) {
           // Only the last of the three values is bad, so the check has to go through the whole
           // array.
           double values[3] = {1, 2, bad};
           QelFrFMultiComb(factory, config, chainCurves, chainLimits, onSupport, &orientations, 1,
                           norms, values);
         }},
        {"normal chain limits",
         [&](double bad) {
           std::vector<QelCrvLimits> badLimits = ChainAt(bad);
           // The same bad limits are tried with the last argument at 0 and then at 1, so both
           // choices must refuse them.
           EXPECT_TRUE(Refused([&] {
             QelFrFNormalMultiComb(factory, config, chainCurves, badLimits.data(), onSupport,
                                   &orientations, 0);
           }));
           QelFrFNormalMultiComb(factory, config, chainCurves, badLimits.data(), onSupport,
                                 &orientations, 1);
         }},
        {"normal chain G2 value",
         [&](double bad) {
           QelFrFNormalMultiComb normals(factory, config, chainCurves, chainLimits, onSupport,
                                         &orientations, 1);
           // Here the value itself is refused, unlike the value given to
           // QelFrFMultiComb::SetG2Law, which passes. The chain is made from good data, so the
           // refusal comes from this call.
           normals.SetG2Law(1, chainLimits[0].GetLow(), bad, up);
         }},
        {"normal surface comb limits and interval",
         [&](double bad) {
           // First the interval is bad and the limits good, then the other way round; one creation
           // with both bad would not show which of them was checked.
           EXPECT_TRUE(Refused([&] {
             QelNormalSurfaceComb(&model, 0, arc, limits, 1, 1, QelMathInterval(0, bad));
           }));
           QelNormalSurfaceComb(&model, 0, arc, At(bad), 1, 1, QelMathInterval(0, 1));
         }},
    };
  }

  /// The spine function and the tangent extraction.
  std::vector<CreationRow> ExtractionRows() {
    return {
        {"spine function interval",
         [&](double bad) {
           // The bad number is the start of the interval; the normal-surface row puts it at the
           // end.
           const double interval[2] = {bad, 1};
           QelNewSpineFunction(&model, 0, spineChain.Get(), mapping.get(), 0, interval);
         }},
        {"tangent extraction limits",
         [&](double bad) {
           const QelCrvLimits badLimits = At(bad);
           QelFrFExtractTangentMultiForm(config, arc, &badLimits, 1, 1e-3, 1);
         }},
        {"tangent extraction tolerance",
         [&](double bad) { QelFrFExtractTangentMultiForm(config, arc, &limits, 1, bad, 1); }},
        {"tangent extraction target vectors",
         [&](double bad) {
           // The vector takes each of the three vector places in turn while the others are good or
           // null. The first two refusals are checked here and the third leaves the function.
           const QelMathVector vector(bad, 0, 1);
           EXPECT_TRUE(Refused([&] {
             QelFrFExtractTangentMultiForm(config, arc, &limits, 1, 1e-3, &up, &vector, nullptr);
           }));
           EXPECT_TRUE(Refused([&] {
             QelFrFExtractTangentMultiForm(config, arc, &limits, 1, 1e-3, &up, nullptr, &vector);
           }));
           QelFrFExtractTangentMultiForm(config, arc, &limits, 1, 1e-3, &vector, nullptr, nullptr);
         }},
        {"tangent extraction direction",
         [&](double bad) {
           const QelMathDirection direction = QelMathDirection::FromRaw(QelMathVector(0, bad, 1));
           QelFrFExtractTangentMultiForm(config, arc, &limits, 1, 1e-3, &direction);
         }},
    };
  }

  const QelMathVector up{0, 0, 1};
  // Members are initialized in the order they are declared, after the base fixture, so factory is
  // ready here. Further down, arcLimits reads arcs, spineChain reads both, and mapping reads
  // spineChain; moving one above what it reads would use it before it is set.
  QelFrFObject model{factory, nullptr};
  int onSupport[2] = {1, 1};
  const QelRawCollint orientations{1, -1};
  QelLaw* const norms = factory->CreateLinearLaw(0, 1, 1, 2);
  QelCurve* const arcs[2] = {MakeArc(factory), MakeArc(factory)};
  QelCrvLimits arcLimits[2] = {arcs[0]->GetLimits(), arcs[1]->GetLimits()};
  const int arcOrientations[2] = {1, -1};
  const QelChainRef spineChain = QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(2, arcs, arcLimits, arcOrientations, nullptr));
  const QelMappingPtr mapping{CreatePreciseCompositeCurveMapping(spineChain.Get())};
  QelMathSetOfPointsND params{1};
  QelMathSetOfPointsND directions{3};
};

// What a comb is made from (limits, parameters, directions, points, intervals, tolerances) is
// refused as its settings are, before the comb locks its curve or makes anything in the factory.
TEST_F(RefusedCombCreation, ANonFiniteNumberAtCreationIsRefusedAndLeavesNothing) {
  std::vector<CreationRow> rows = CombRows();
  // The three groups are joined into one list, so a new row needs only to be added to its group to
  // be tried with each bad number.
  for (std::vector<CreationRow> more : {ChainRows(), ExtractionRows()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  for (const CreationRow& row : rows) {
    for (const double bad : {kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(bad));
      // The fixture has already made objects, so the count is compared with the one just before
      // this creation and not with zero. Taking it anew each time ties a leftover object to the
      // row and number that left it.
      const int before = factory->GetNumberOfObjects();
      EXPECT_TRUE(Refused([&] { row.create(bad); }));
      EXPECT_EQ(factory->GetNumberOfObjects(), before) << "objects left after a refusal";
    }
  }
}

}  // namespace
}  // namespace galvorn
