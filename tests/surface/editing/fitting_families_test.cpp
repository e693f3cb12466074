#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

enum class Input { kOffset, kNurbsPolynomialWanted, kSubRectangle, kRevolution, kTabulated };

struct Fit {
  const char* name;
  Input input;
  int allowRational;
};

const Fit kFits[] = {
    {"offset", Input::kOffset, 0},
    {"nurbs without weights", Input::kNurbsPolynomialWanted, 0},
    {"sub-rectangle", Input::kSubRectangle, 1},
    {"revolution without weights", Input::kRevolution, 0},
    {"tabulated cylinder", Input::kTabulated, 0},
};

// The direction that the row's turn makes of a direction of its frame at size 1.
QelMathVector Turned(const FamilyRow& row, const QelMathVector& local) {
  return (row.Place(local) - row.Place(QelMathVector(0, 0, 0))) / row.size;
}

// The revolution of the row's plane curve about the y axis of its frame, in its plane, or its
// extrusion along a skew direction.
const QelSurface* SweptProfile(QelGeoFactory& factory, const FamilyRow& row, Input input) {
  const QelNurbsCurve* profile = test::FamilyPlaneCurve(factory, row);
  if (input == Input::kTabulated) {
    return factory.CreateTabulatedCylinder(profile, profile->GetLimits(),
                                           Turned(row, QelMathVector(0.3, -0.4, 1)), -2 * row.size,
                                           5 * row.size);
  }
  const QelMathAxis axis(row.Origin(), Turned(row, QelMathVector(0, 0, 1)),
                         Turned(row, QelMathVector(1, 0, 0)), Turned(row, QelMathVector(0, 1, 0)));
  return factory.CreateRevolutionSurface(profile, axis, 0.4, 4.1);
}

// Each fit, by the approximator on the surface (kind 4) or on its coordinates (5), or of a sampled
// grid (1), kept on the input's parameters, lies within the deviation asked wherever it is
// measured, but where the fit of a grid tells that it missed it between its samples (16 of its 80
// rows: 6 rational members fitted without weights, by up to 8.6 times, and 10 offsets, up to 29
// times); its report is not below what was measured, and a miss is told as measured. Revolutions
// and tabulated cylinders of the rows' plane curves are fitted through fits of their profiles and
// circles.
TEST(SurfaceFittingFamiliesTest, FitsStayWithinTheirDeviation) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const Fit& fit : kFits) {
      for (const int kind : {4, 1, 5}) {
        SCOPED_TRACE(row.Name() + " " + fit.name + " kind " + std::to_string(kind));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
        QelNurbsSurface* nurbs = test::FamilySurface(*factory, row);
        const QelSurface* input = nurbs;
        QelSurLimits limits = nurbs->GetLimits();
        if (fit.input == Input::kOffset) {
          input = factory->CreateOffsetSurface(nurbs, 0.4 * row.size);
        } else if (fit.input == Input::kRevolution || fit.input == Input::kTabulated) {
          input = SweptProfile(*factory, row, fit.input);
          limits = input->GetLimits();
        } else if (fit.input == Input::kSubRectangle) {
          const QelSurParam low(0.17, 0.31, limits), high(0.83, 0.9, limits);
          limits = QelSurLimits(low.GetU(), low.GetV(), high.GetU(), high.GetV());
        }
        const double deviation = 1e-3 * row.size;
        std::unique_ptr<QelSurFittingToNurbsSur> fitter(QelCreateSurFittingToNurbsSur(
            factory.get(), config, input, limits, deviation, fit.allowRational, QelSkillAdvanced));
        fitter->ImposeSameParametrization();
        fitter->SetKindOfFit(kind);
        fitter->Run();
        const QelNurbsSurface* result = fitter->GetNurbsSurface();
        ASSERT_NE(result, nullptr);
        const double measured = test::DistanceAtEqualParameters(*result, *input, limits);
        const double rounding = 1e-12 * (row.offset + 30 * row.size);
        // The fit of a sampled grid meets its deviation at the samples alone, and tells what it
        // reached between them.
        if (kind != 1 || fitter->GetMaxDeviation() <= deviation) {
          EXPECT_LE(measured, deviation + rounding);
        }
        EXPECT_GE(fitter->GetMaxDeviation(), measured - rounding) << measured;
        // A miss is told as it was measured.
        if (fitter->GetMaxDeviation() > deviation) {
          EXPECT_LE(fitter->GetMaxDeviation(), measured * (1 + 1e-3) + rounding);
        }
        if (!fit.allowRational) {
          EXPECT_FALSE(result->IsRational());
        }
      }
    }
  }
}

/// What a sampled fit is given: a member itself, which it samples on its knots, or the offset of
/// the revolution of its plane curve, which has no knots along its circles and is sampled on the
/// knots of curves fitted to its iso lines; and the level below which its samples did not follow
/// the model's scale.
struct SampledInput {
  const char* name;
  bool isoCurves;
  short level;
};

const SampledInput kSampledInputs[] = {
    {"member", false, QelVyrVersionLevel_SurfaceFitting_SpacingFromSpeed},
    {"offset revolution", true, QelVyrVersionLevel_SurfaceFitting_IsoKnotsMergedByLength},
};

const QelSurface* SampledSurface(QelGeoFactory& factory, const FamilyRow& row,
                                 const SampledInput& input) {
  if (!input.isoCurves) return test::FamilySurface(factory, row);
  return factory.CreateOffsetSurface(SweptProfile(factory, row, Input::kRevolution),
                                     0.4 * row.size);
}

// The fit of a sampled grid on each member of a model size other than 1 and on its twin of size 1:
// the same surface scaled, telling the same deviation in proportion. The samples were spaced by
// the internal minimum length (the maximum deviation by default) taken as a step of the
// parameters, so at size 1e3 a deviation of 1 left three samples a direction and the fit answered
// some 1.5e3 to 2.5e3 off, where its twin is within 28e-3; from the spacing level the step is the
// one over which the surface moves by that length. The knots of the curves fitted to iso lines
// were merged within that length taken as a parameter too, a third of a profile's range at size
// 1e3, and the offsets of revolutions answered 136 to 545 times their deviation off; from the merge
// level within the parameter step of that length. Each former level keeps the former samples.
TEST(SurfaceFittingFamiliesTest, SampledFitsFollowTheModelScale) {
  const auto fit = [](const FamilyRow& row, QelGeoFactory& factory, const SampledInput& input,
                      short level) {
    const QelSurface* surface = SampledSurface(factory, row, input);
    const std::unique_ptr<QelSurFittingToNurbsSur> fitter(
        QelCreateSurFittingToNurbsSur(&factory, GetVyrSoftwareConfiguration(level), surface,
                                      surface->GetLimits(), 1e-3 * row.size, 0, QelSkillAdvanced));
    fitter->ImposeSameParametrization();
    fitter->ForceFitting();
    fitter->SetKindOfFit(1);
    fitter->Run();
    return std::pair(fitter->GetNurbsSurface(), fitter->GetMaxDeviation());
  };
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const SampledInput& input : kSampledInputs) {
      if (row.size == 1) continue;
      SCOPED_TRACE(row.Name() + " " + input.name);
      const FamilyRow twin = test::UnitTwin(row);
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelGeoFactoryPtr unitFactory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(twin)));
      const auto [result, told] = fit(row, *factory, input, GetKqfVyrLevel());
      const auto [unit, unitTold] = fit(twin, *unitFactory, input, GetKqfVyrLevel());
      ASSERT_TRUE(result && unit);
      EXPECT_NEAR(told / row.size, unitTold, 1e-6 * unitTold);
      // At equal shares of their limits: the parameters along the circles are lengths, which
      // scale with the model.
      double apart = 0;
      for (int a = 0; a <= 20; ++a) {
        for (int b = 0; b <= 20; ++b) {
          const QelSurParam at(a / 20.0, b / 20.0, result->GetLimits());
          const QelSurParam unitAt(a / 20.0, b / 20.0, unit->GetLimits());
          const QelMathPoint scaled =
              QelMathPoint(0, 0, 0) + (unit->EvalPoint(unitAt) - QelMathPoint(0, 0, 0)) * row.size;
          apart = std::max(apart, (result->EvalPoint(at) - scaled).Norm());
        }
      }
      EXPECT_LT(apart, 1e-6 * row.size);
      if (row.size > 1) {
        const auto [former, formerTold] = fit(row, *factory, input, input.level - 1);
        ASSERT_TRUE(former);
        EXPECT_GT(formerTold / row.size, 100 * unitTold);
      }
    }
  }
}

/// The surface scaled by `factor` about the origin, on the same knots and weights.
QelNurbsSurface* ScaledCopy(const QelGeoFactory& factory, const QelNurbsSurface& surface,
                            double factor) {
  QelMathGridOfPoints poles = surface.GetControlPoints();
  for (int i = 0; i < surface.GetNumberOfControlPointsU(); ++i) {
    for (int j = 0; j < surface.GetNumberOfControlPointsV(); ++j) {
      poles(i, j) = QelMathPoint(0, 0, 0) + (poles(i, j) - QelMathPoint(0, 0, 0)) * factor;
    }
  }
  return factory.CreateNurbsSurface(*surface.GetKnotVectorU(), *surface.GetKnotVectorV(),
                                    surface.IsRational(), poles, surface.GetWeights());
}

// The fit of a sampled grid on each jointed member of a model size other than 1 and on its twin
// of size 1. Fitted without weights, a wide-weight member needs about fifty spans a direction from
// some sixty samples: the row fits put a knot at almost every sample, forty spans of fifty hold
// none inside, and only the fit's faint bending holds their poles. Such fits round the scaling
// differently, by some 1e10 times the rounding: at size 1e3 they lie 3.4e-7 and 4.2e-7 of the size
// from their twins scaled, and what they tell moves with them, by 1.0e-6 and 2.2e-6 of itself (not
// 1e-6 as for the members whose fits agree to their rounding). The told deviation follows its own
// fit: it differs from the twin's by no more than the two fits lie apart.
TEST(SurfaceFittingFamiliesTest, SampledFitsOfJointedMembersTellTheirOwnDeviation) {
  for (const FamilyRow& row : test::JointedFamilyRows()) {
    if (row.size == 1) continue;
    SCOPED_TRACE(row.Name());
    const FamilyRow twin = test::UnitTwin(row);
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelGeoFactoryPtr unitFactory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(twin)));
    const auto fit = [](const FamilyRow& member, QelGeoFactory& in) {
      const QelSurface* surface = test::FamilySurface(in, member);
      const std::unique_ptr<QelSurFittingToNurbsSur> fitter(QelCreateSurFittingToNurbsSur(
          &in, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), surface, surface->GetLimits(),
          1e-3 * member.size, 0, QelSkillAdvanced));
      fitter->ImposeSameParametrization();
      fitter->ForceFitting();
      fitter->SetKindOfFit(1);
      fitter->Run();
      return std::pair(fitter->GetNurbsSurface(), fitter->GetMaxDeviation());
    };
    const auto [result, told] = fit(row, *factory);
    const auto [unit, unitTold] = fit(twin, *unitFactory);
    ASSERT_TRUE(result && unit);
    const QelNurbsSurface* scaled = ScaledCopy(*factory, *unit, row.size);
    const double apart = test::DistanceAtEqualParameters(*result, *scaled, result->GetLimits());
    EXPECT_LT(apart, 1e-6 * row.size);
    EXPECT_LE(std::abs(told - unitTold * row.size), apart + 1e-9 * told);
  }
}

}  // namespace
}  // namespace galvorn
