// Geometric blends and extrapolations from borders of generated supports whose speed varies along
// them: rational or not, on uneven knots, jointed, reversed, far out in a turned frame, at sizes
// 1e-3 to 1e3. The coupling of the curves maps each one by its arc length; where that mapping
// strayed from the arc length, sound supports were refused. Every success is measured from its
// geometry: its borders against the curves by nearest points, and its normals against the
// supports' there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blend_cases.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "joint_measures.h"
#include "section_measures.h"
#include "support/chains.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using blend_cases::FacingSupports;
using blend_cases::Supports;
using test::FamilyRow;

/// What a run answered: refused with an error, or surfaces whose worst border lies `gap` off its
/// curve, `angle` off its support's normal and, at curvature continuity, `curvature` off the
/// support's normal curvature across, relative to it or to ten curvature resolutions.
struct Outcome {
  bool refused = false;
  std::string error;
  int surfaces = 0;
  double gap = 0, angle = 0, curvature = 0;
  /// The widest gap between two surfaces that follow each other, along the section they share.
  double seam = 0;
};

/// The gap between two surfaces of a blend that follow each other: of the sections across their
/// ends (the isos of the parameter other than `iso`, the one of the borders on the curves), the
/// pair that lie nearest, at 33 shares of them, either way.
double SeamGap(const QelNurbsSurface& a, const QelNurbsSurface& b, int iso) {
  const auto section = [iso](const QelNurbsSurface& surface, bool last, double share) {
    const QelSurLimits& l = surface.GetLimits();
    if (iso == 0) {
      const double u = l.GetULow() + share * (l.GetUHigh() - l.GetULow());
      return surface.EvalPoint(surface.CreateParam(u, last ? l.GetVHigh() : l.GetVLow()));
    }
    const double v = l.GetVLow() + share * (l.GetVHigh() - l.GetVLow());
    return surface.EvalPoint(surface.CreateParam(last ? l.GetUHigh() : l.GetULow(), v));
  };
  double best = HUGE_VAL;
  for (const bool lastOfA : {false, true}) {
    for (const bool lastOfB : {false, true}) {
      for (const bool crossed : {false, true}) {
        double widest = 0;
        for (int k = 0; k <= 32; ++k) {
          const double share = k / 32.0;
          widest =
              std::max(widest, section(a, lastOfA, share)
                                   .DistanceTo(section(b, lastOfB, crossed ? 1 - share : share)));
        }
        best = std::min(best, widest);
      }
    }
  }
  return best;
}

/// A blend between the two curves, or the extrapolation of the first sheet beyond its curve, at
/// continuity G1 or G2 with the supports, at the given level.
Outcome RunBlend(QelGeoFactory* model, const Supports& supports, bool extrapolation, int continuity,
                 short level) {
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
  QelChainRef first = sample_chains::Of({supports.onFirst}, configuration);
  QelChainRef second = sample_chains::Of({supports.onSecond}, configuration);
  const std::unique_ptr<QelGeometricBlendSurface> blend = blend_cases::GeometricBlendOf(
      model, configuration, first.Get(), extrapolation ? nullptr : second.Get(), continuity);
  Outcome outcome;
  outcome.refused = !blend_cases::Runs(*blend, outcome.error);
  if (outcome.refused) return outcome;
  const QelNurbsSurface* previous = nullptr;
  for (blend->BeginningSurface(); blend->NextSurface(); ++outcome.surfaces) {
    const QelNurbsSurface& surface = *blend->GetSurface();
    for (int side = 0; side < (extrapolation ? 1 : 2); ++side) {
      const QelPLine& line = side ? *supports.onSecond : *supports.onFirst;
      const QelNurbsSurface& support = side ? *supports.second : *supports.first;
      const joint_measures::FootFunction foot = joint_measures::NearestOnLine(model, line);
      const joint_measures::Border border = joint_measures::NearestBorder(surface, foot);
      // Just inside the ends: a surface that ends at a knot where the support's curvature jumps
      // follows the patch on its own side, and the support at the knot answers one side alone.
      const joint_measures::Joint joint =
          joint_measures::MeasureJoint(surface, border.iso, border.value, support, foot, continuity,
                                       10 * model->GetResolution(2), {1e-7, 1 - 1e-7});
      outcome.gap = std::max(outcome.gap, joint.gap);
      outcome.angle = std::max(outcome.angle, joint.angle);
      outcome.curvature = std::max(outcome.curvature, joint.curvature);
      if (side == 0 && previous) {
        outcome.seam = std::max(outcome.seam, SeamGap(*previous, surface, border.iso));
      }
    }
    previous = &surface;
  }
  return outcome;
}

/// That an answer keeps its word along its borders: on its curves, its pieces meeting one another,
/// along its supports' normals and, at curvature continuity, their normal curvature across.
void ExpectWithinAlongTheBorders(const Outcome& now, const QelGeoFactory& model, int continuity) {
  EXPECT_LT(now.gap, model.GetResolution());
  EXPECT_LT(now.seam, model.GetResolution());
  EXPECT_LE(now.angle, model.GetResolution(1));
  if (continuity == 2) {
    EXPECT_LE(now.curvature, 0.1);
  }
}

/// That the answer of a row at the newest level lies within its tolerance of the marching's exact
/// sections between the marched ones.
void ExpectWithinBetweenSections(const section_measures::SectionRow& row) {
  std::unique_ptr<QelError> error;
  const double miss = section_measures::MissOf(row, GetKqfVyrLevel(), error);
  EXPECT_FALSE(error) << (error ? error->what() : "");
  EXPECT_GE(miss, 0.0);
  EXPECT_LT(miss, 1.0);
}

/// The knots of `support` along the border that `line` follows (an iso u along u): their values.
std::vector<double> KnotsAlongBorder(const QelNurbsSurface& support, bool alongU,
                                     int mostContinuity) {
  const QelKnotVector& knots = alongU ? *support.GetKnotVectorV() : *support.GetKnotVectorU();
  std::vector<double> found;
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    if (knots.GetDegree() - knots.GetKnotMultiplicity(rank) <= mostContinuity) {
      found.push_back(knots.GetKnotValue(rank));
    }
  }
  return found;
}

/// How much of the tolerance the curvature across must miss at the worst knot of `support` along
/// its border: with k- and k+ the normal curvatures across on either side of it and f the floor,
/// |k+ - k-| / (max(|k-|, f) + max(|k+|, f)). A border whose curvature across is continuous along
/// it meets both sides within a tenth of the support's own only when that share is at most 0.1.
double CurvatureJumpShare(const QelNurbsSurface& support, const QelPLine& line, bool alongU,
                          double floor) {
  const QelSurParam iso = line.GetIsoValue();
  const QelSurLimits& limits = support.GetLimits();
  const double width =
      alongU ? limits.GetVHigh() - limits.GetVLow() : limits.GetUHigh() - limits.GetULow();
  double worst = 0;
  for (const double knot : KnotsAlongBorder(support, alongU, 1)) {
    double curvature[2];
    for (const int side : {0, 1}) {
      const double t = knot + (side ? 1e-9 : -1e-9) * width;
      const QelSurParam at = alongU ? QelSurParam(iso.GetU(), t) : QelSurParam(t, iso.GetV());
      QelMathVector su, sv;
      support.EvalFirstDeriv(at, su, sv);
      const QelMathVector normal = su.Cross(sv);
      QelMathVector across = normal.Cross(alongU ? sv : su);
      across = across * (1 / across.Norm());
      curvature[side] = joint_measures::NormalCurvature(support, at, across, normal);
    }
    worst = std::max(
        worst, std::fabs(curvature[1] - curvature[0]) / (std::max(std::fabs(curvature[0]), floor) +
                                                         std::max(std::fabs(curvature[1]), floor)));
  }
  return worst;
}

/// The rows whose first border is refused below the level: the rational quartics of weights from
/// 0.32 to 3.2 with a joint, along u, where the border's speed varies 3.1 times and one quintic
/// strayed a quarter of the curve's length from its arc length.
bool FormerlyRefused(const FamilyRow& row, bool alongU) {
  return alongU && row.wideWeights && row.degree == 4;
}

/// The curvature-continuous blends that the speed-following mapping refused while its pieces kept
/// their arc length within half the fine length, and the former and the precise mappings answer:
/// the rational cubic along v at size 1e-3, and reversed at 1e3 1e6 out, whose closer marches,
/// held to a millionth of the resolution, missed the curvature by 1.02 and 2.09 times.
bool RefusedWithinHalfTheFineLength(const FamilyRow& row, bool alongU, bool extrapolation) {
  return !alongU && !extrapolation && row.degree == 3 && row.rational && !row.jointed &&
         !row.wideWeights && (row.size == 1e-3 || (row.size == 1e3 && row.reversed));
}

/// The rows of every family, each along u and along v, blended and extrapolated: one slice of
/// them a test, so that they run side by side.
constexpr int kSlices = 4;
class RationalBorderBlendTest : public GeometryTest, public testing::WithParamInterface<int> {};

// At tangency every blend and extrapolation answers, its borders within the resolution of their
// curves and the angle resolution of their supports' normals; at curvature continuity the same and
// the curvature across within a tenth of the support's, the surfaces of a blend cut at a knot
// meeting each other, or a refusal that says so where the support's curvature across jumps at a
// knot more than a section square to the border there can meet, which the former mapping gave as
// well. A blend answered across such a jump is cut there. Below the level
// the tangent blends whose border's speed varies most along u are refused as twisted, as they were,
// and the others answer; with the pieces held to half the fine length, two curvature blends are
// refused, as they were.
TEST_P(RationalBorderBlendTest, BlendsAndExtrapolationsAnswerWithinTheirTolerance) {
  const short former = QelVyrVersionLevel_GeometricBlend_SpeedFollowingMapping - 1;
  const short halfFine = QelVyrVersionLevel_GeometricBlend_MappingWithinPreciseLength - 1;
  const short uncutLevel = QelVyrVersionLevel_GeometricBlend_CutAtSupportKnots - 1;
  int rowIndex = 0;
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    ++rowIndex;
    for (const bool alongU : {true, false}) {
      if ((rowIndex + alongU) % kSlices != GetParam()) continue;
      QelGeoFactory* model =
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
      const Supports supports = FacingSupports(*model, row, alongU);
      for (const bool extrapolation : {false, true}) {
        for (const int continuity : {1, 2}) {
          SCOPED_TRACE(row.Name() + (alongU ? ", along u" : ", along v") +
                       (extrapolation ? ", extrapolation" : ", blend") + ", G" +
                       std::to_string(continuity));
          const Outcome now =
              RunBlend(model, supports, extrapolation, continuity, GetKqfVyrLevel());
          if (continuity == 2 && RefusedWithinHalfTheFineLength(row, alongU, extrapolation)) {
            EXPECT_TRUE(RunBlend(model, supports, false, 2, halfFine).refused)
                << "the pieces held to half the fine length are kept below the level";
          }
          const double floor = 10 * model->GetResolution(2);
          const double jump =
              continuity < 2
                  ? 0.0
                  : std::max(CurvatureJumpShare(*supports.first, *supports.onFirst, alongU, floor),
                             extrapolation ? 0.0
                                           : CurvatureJumpShare(*supports.second,
                                                                *supports.onSecond, alongU, floor));
          if (now.refused) {
            // Only a border whose support's curvature across jumps at a knot along it by more
            // than a section that meets both sides within a tenth can bridge is refused: at a
            // joint, or on a sheet of degree 2 along the border. A blend cut there meets each side
            // within half the jump; a jump below a tenth is blended. The refusal is that
            // curvature miss, also where the sections twist through the knot, which below the
            // level was refused as a twist. The former mapping refused those too.
            EXPECT_EQ(continuity, 2) << now.error;
            EXPECT_GT(jump, 0.1) << "refused across a jump of " << jump << ": " << now.error;
            EXPECT_NE(now.error.find("GeoBlendContinuity"), std::string::npos) << now.error;
            // The cut's own level against the one before it: a later level of the marching
            // brings a march that missed its tangency before to the knot.
            if (now.error.find("at a knot of a support") != std::string::npos &&
                RunBlend(model, supports, extrapolation, 2, uncutLevel + 1)
                        .error.find("at a knot of a support") != std::string::npos) {
              const Outcome uncut = RunBlend(model, supports, extrapolation, 2, uncutLevel);
              EXPECT_NE(uncut.error.find("TopOpInBlendTwist_ERR_7084"), std::string::npos)
                  << uncut.error;
            }
            if (continuity == 2) {
              EXPECT_TRUE(RunBlend(model, supports, extrapolation, 2, former).refused)
                  << "the former mapping answered";
            }
            continue;
          }
          // Where the curvature across jumps more than a section square to the border can meet
          // within a tenth on both sides, only a blend cut there, its sections leaving along the
          // support's iso line through the knot, keeps its word.
          if (jump > 0.1) {
            EXPECT_GT(now.surfaces, 1) << "answered across a jump of " << jump << " uncut";
          }
          EXPECT_GT(now.surfaces, 0);
          ExpectWithinAlongTheBorders(now, *model, continuity);
        }
        if (extrapolation) continue;
        SCOPED_TRACE(row.Name() + (alongU ? ", along u" : ", along v") + ", blend G1, former");
        const Outcome before = RunBlend(model, supports, false, 1, former);
        if (FormerlyRefused(row, alongU)) {
          EXPECT_TRUE(before.refused);
          EXPECT_NE(before.error.find("TopOpInBlendTwist_ERR_7084"), std::string::npos)
              << before.error;
        } else {
          EXPECT_FALSE(before.refused) << before.error;
        }
      }
      QelCloseVyrContainer(model);
    }
  }
}

/// The figure of a continuity refusal: "missed by 9.2985 times what the result holds".
double MissedBy(const std::string& error) {
  const std::size_t at = error.find("missed by ");
  return at == std::string::npos ? 0.0 : std::stod(error.substr(at + 10));
}

class RationalBorderMarchTest : public GeometryTest {};

// The curvature blend of a rational quintic sheet to its copy across its border along u: the
// sheets are of degree 2 along that border, and where the curves cross their supports' knots the
// border's own curvature jumps, so that a section leaving it obliquely cannot meet both patches.
// Below the level that cuts it there it is refused: its first closer march misses more than the
// first march (62 times what is allowed after 9.3), and the next one is refused as twisted; the
// refusal reports the march that missed least, and below that level the last that was made. From
// the level on it is cut at both crossings, its sections turned square to the border there, and
// answered in three surfaces within its tolerance.
TEST_F(RationalBorderMarchTest, CutWhereTheBordersCrossTheirKnots) {
  FamilyRow row;
  row.degree = 5;
  row.rational = true;
  QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
  const Supports supports = FacingSupports(*model, row, true);
  const Outcome uncut =
      RunBlend(model, supports, false, 2, QelVyrVersionLevel_GeometricBlend_CutAtSupportKnots - 1);
  const Outcome last =
      RunBlend(model, supports, false, 2, QelVyrVersionLevel_Blend_BestCloserMarch - 1);
  ASSERT_TRUE(uncut.refused);
  ASSERT_TRUE(last.refused);
  EXPECT_NE(uncut.error.find("curvature"), std::string::npos) << uncut.error;
  EXPECT_GT(MissedBy(uncut.error), 1.0) << uncut.error;
  EXPECT_LT(MissedBy(uncut.error), 0.5 * MissedBy(last.error)) << uncut.error << "\n" << last.error;

  const Outcome now = RunBlend(model, supports, false, 2, GetKqfVyrLevel());
  ASSERT_FALSE(now.refused) << now.error;
  EXPECT_EQ(now.surfaces, 3);
  ExpectWithinAlongTheBorders(now, *model, 2);
  QelCloseVyrContainer(model);
}

// Curvature blends of sheets whose curvature across their borders jumps where the curves cross a
// knot: a quartic with a joint (a knot of multiplicity 3 each way), rational with weights far
// from 1, and a quadratic sheet along v. Below the level the march through the knot reads as
// twisted, and cut there with its sections square to the border, it meets each patch only within
// half the jump: refused "at a knot of a support" (missed by 19.6 and 5.3 times). The two patches
// share their normal curvature along the iso line through the knot: from the level the sections
// at each cut leave along it, and the blend answers in pieces within every tolerance, between its
// marched sections too.
TEST_F(RationalBorderMarchTest, CutAlongTheIsoLinesThroughTheKnots) {
  const short former = QelVyrVersionLevel_GeometricBlend_KnotCutAlongSupportIsoLine - 1;
  for (const char* name : {"degree 4 rational size 1.000000 offset 0.000000 wide weights jointed "
                           "reversed",
                           "degree 2 size 1.000000 offset 0.000000"}) {
    SCOPED_TRACE(name);
    const std::vector<FamilyRow> rows = test::EveryFamilyRow();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const FamilyRow& r) { return r.Name() == name; });
    ASSERT_NE(row, rows.end());
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(*row));
    const Supports supports = FacingSupports(*model, *row, false);
    const Outcome before = RunBlend(model, supports, false, 2, former);
    EXPECT_TRUE(before.refused);
    EXPECT_NE(before.error.find("at a knot of a support"), std::string::npos) << before.error;
    EXPECT_GT(MissedBy(before.error), 5.0) << before.error;

    const Outcome now = RunBlend(model, supports, false, 2, GetKqfVyrLevel());
    ASSERT_FALSE(now.refused) << now.error;
    EXPECT_GT(now.surfaces, 1);
    ExpectWithinAlongTheBorders(now, *model, 2);
    QelCloseVyrContainer(model);
    ExpectWithinBetweenSections({name, false, false, 2});
  }
}

// Curvature extrapolations and blends of jointed rational quartics across a knot of their
// supports, each refused below its level: an extrapolation was never cut (its curvature missed by
// 2.9 and 3.0 times what is allowed), and the blend's crossings, sought to the noise length of a
// model of size 1000, stood 1e-7 off the knot, so that the domain beyond read the other patch's
// curvature at its end (its cut marches missed, the tangency by 1.1 at best). From the levels each
// answers in pieces within every tolerance, between its marched sections too.
TEST_F(RationalBorderMarchTest, CutAtTheKnotsTheBordersCross) {
  struct Row {
    const char* family;
    bool alongU, extrapolation;
    short level;
  };
  const char* const quartic =
      "degree 4 rational size 1.000000 offset 0.000000 wide weights jointed "
      "reversed";
  const char* const large =
      "degree 4 rational size 1000.000000 offset 0.000000 wide weights "
      "jointed";
  const Row rows[] = {
      {quartic, true, true, QelVyrVersionLevel_GeometricExtrapolation_CutAtSupportKnots},
      {large, true, true, QelVyrVersionLevel_GeometricExtrapolation_CutAtSupportKnots},
      {large, false, false, QelVyrVersionLevel_GeometricBlend_KnotCutOnTheKnots},
  };
  const std::vector<FamilyRow> families = test::EveryFamilyRow();
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.family) + (r.alongU ? ", along u" : ", along v") +
                 (r.extrapolation ? ", extrapolation" : ", blend"));
    const auto row = std::find_if(families.begin(), families.end(),
                                  [&](const FamilyRow& f) { return f.Name() == r.family; });
    ASSERT_NE(row, families.end());
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(*row));
    const Supports supports = FacingSupports(*model, *row, r.alongU);
    const Outcome before = RunBlend(model, supports, r.extrapolation, 2, r.level - 1);
    EXPECT_TRUE(before.refused);
    EXPECT_GT(MissedBy(before.error), 1.0) << before.error;

    const Outcome now = RunBlend(model, supports, r.extrapolation, 2, GetKqfVyrLevel());
    ASSERT_FALSE(now.refused) << now.error;
    EXPECT_GT(now.surfaces, 1);
    ExpectWithinAlongTheBorders(now, *model, 2);
    QelCloseVyrContainer(model);
    ExpectWithinBetweenSections({r.family, r.alongU, r.extrapolation, 2});
  }
}

// Where the marches cut at the knots are refused too, the refusal gives what failed. A blend
// whose cut march missed its curvature by 1.5 gives that figure (it gave half the jump square to
// the border, 19.6, which no cut march met); one whose cut marches all read as twisted gives that
// half jump as the figure of sections square to the border, and says that the cuts twisted.
TEST_F(RationalBorderMarchTest, RefusalAfterTheCutsGivesWhatFailed) {
  const std::vector<FamilyRow> families = test::EveryFamilyRow();
  const auto run = [&](const char* family, bool alongU) {
    const auto row = std::find_if(families.begin(), families.end(),
                                  [&](const FamilyRow& f) { return f.Name() == family; });
    EXPECT_NE(row, families.end());
    if (row == families.end()) return Outcome{};
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(*row));
    const Supports supports = FacingSupports(*model, *row, alongU);
    const Outcome outcome = RunBlend(model, supports, false, 2, GetKqfVyrLevel());
    QelCloseVyrContainer(model);
    return outcome;
  };
  const Outcome missed =
      run("degree 4 rational size 1.000000 offset 100000.000000 turned 0.700000 "
          "wide weights jointed reversed",
          false);
  ASSERT_TRUE(missed.refused);
  EXPECT_NE(missed.error.find("GeoBlendContinuity"), std::string::npos) << missed.error;
  EXPECT_GT(MissedBy(missed.error), 1.0) << missed.error;
  EXPECT_LT(MissedBy(missed.error), 5.0) << missed.error;

  const Outcome twisted =
      run("degree 3 rational size 1.000000 offset 0.000000 wide weights jointed", true);
  ASSERT_TRUE(twisted.refused);
  EXPECT_NE(twisted.error.find("square to the border"), std::string::npos) << twisted.error;
  EXPECT_NE(twisted.error.find("read as twisted"), std::string::npos) << twisted.error;
  EXPECT_GT(MissedBy(twisted.error), 1.0) << twisted.error;
}

INSTANTIATE_TEST_SUITE_P(Slices, RationalBorderBlendTest, testing::Range(0, kSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kSlices);
                         });

}  // namespace
}  // namespace galvorn
