#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain_distances.h"
#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// Nets of iso curves of the family sheets: rational of wide weights, only C1 at an inner knot
/// each way, far out in a turned frame, at sizes 1e-3 to 1e3, every other curve reversed; and the
/// plain rows, of degrees 2 to 5 on uneven knots. The curves run across the whole sheet, so the
/// mesh trims them to the net.
class NetJointedFamiliesTest : public testing::TestWithParam<test::FamilyRow> {
 protected:
  NetJointedFamiliesTest()
      : factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(GetParam()))),
        config(GetVyrSoftwareConfiguration(GetKqfVyrLevel())),
        sheet(test::FamilySurface(*factory, GetParam())) {}
  ~NetJointedFamiliesTest() override {
    for (QelFrFCompositeCurve* chain : chains) Remove(chain);
    QelCloseVyrContainer(factory);
  }

  static constexpr double kGuideLines[4] = {-1.7, -0.9, 0.1, 0.8};
  static constexpr double kProfileLines[5] = {0.7, 1.2, 1.75, 2.3, 2.8};

  /// The sheet's curve at `fixed` along u (a guide) or along v (a profile) from `from` to the
  /// end of its range, reversed as asked.
  QelFrFCompositeCurve* Iso(bool alongU, double fixed, bool reversed, double from = -1e300) {
    const QelSurLimits limits = sheet->GetLimits();
    const QelSurParam at = alongU ? QelSurParam(limits.GetLow().GetU(), fixed)
                                  : QelSurParam(fixed, limits.GetLow().GetV());
    QelCurve* curve =
        sheet->CreateIsoCurve(alongU ? QelIsoParameterV : QelIsoParameterU, at, factory);
    QelCrvLimits range = curve->GetLimits();
    if (from > range.GetLowValue()) range = QelCrvLimits(from, range.GetHighValue());
    const int orientation = reversed ? -1 : 1;
    const int side = 1;
    chains.push_back(QelInternalCreateCompositeCurve(1, &curve, &range, &orientation, &side));
    chains.back()->SetSoftwareConfiguration(config);
    return chains.back();
  }

  void MakeNet(double guideStart = -1e300) {
    for (int i = 0; i < 4; ++i) guides.push_back(Iso(true, kGuideLines[i], i % 2 == 1, guideStart));
    for (int j = 0; j < 5; ++j) profiles.push_back(Iso(false, kProfileLines[j], j % 2 == 0));
  }

  /// The largest distance from the chain to the patches: 201 points a curve, peaks climbed.
  double ToPatches(QelFrFNetFill& fill, const QelFrFCompositeCurve& chain) {
    const net_measures::NearestPatches patches(factory, config,
                                               net_measures::NearestPatches::PatchesOf(fill));
    const auto distance = [&](const QelMathPoint& p) { return patches.Distance(p, true); };
    double worst = 0;
    for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
      const QelCrvLimits limits = chain.GetCurveLimits(c);
      for (int s = 0; s <= 200; ++s)
        worst =
            std::max(worst, distance(chain.GetCurve(c)->EvalPoint(QelCrvParam(s / 200.0, limits))));
    }
    return worst;
  }

  /// The largest angle between the normals of neighbouring patches along every border they
  /// share, at 201 points a border, from each patch's own normal; infinite where one has none.
  static double LargestNormalJump(QelFrFNetFill& fill) {
    const int nu = fill.GetNumberOfPatchesU(), nv = fill.GetNumberOfPatchesV();
    double worst = 0;
    for (int i = 0; i < nu; ++i) {
      for (int j = 0; j < nv; ++j) {
        for (const bool alongU : {true, false}) {
          if (alongU ? i + 1 >= nu : j + 1 >= nv) continue;
          const QelNurbsSurface* a = fill.GetSurface(i, j);
          const QelNurbsSurface* b = fill.GetSurface(alongU ? i + 1 : i, alongU ? j : j + 1);
          const QelSurLimits la = a->GetLimits(), lb = b->GetLimits();
          for (int s = 0; s <= 200; ++s) {
            const double t = s / 200.0;
            // Across U the border is a v line of both, across V a u line.
            const QelSurParam pa =
                alongU ? QelSurParam(
                             la.GetHigh().GetU(),
                             la.GetLow().GetV() + t * (la.GetHigh().GetV() - la.GetLow().GetV()))
                       : QelSurParam(
                             la.GetLow().GetU() + t * (la.GetHigh().GetU() - la.GetLow().GetU()),
                             la.GetHigh().GetV());
            const QelSurParam pb = alongU ? QelSurParam(lb.GetLow().GetU(), pa.GetV())
                                          : QelSurParam(pa.GetU(), lb.GetLow().GetV());
            QelMathVector na, nb;
            if (!a->EvalNormal(pa, na) || !b->EvalNormal(pb, nb)) return HUGE_VAL;
            worst = std::max(worst, std::acos(std::clamp(na.Dot(nb), -1.0, 1.0)));
          }
        }
      }
    }
    return worst;
  }

  /// Pairs of neighbouring samples of a 257 x 257 grid of each patch between which the normal
  /// Su x Sv turns over.
  static int TurnedOverPairs(QelFrFNetFill& fill) {
    constexpr int kSteps = 256;
    int pairs = 0;
    for (int i = 0; i < fill.GetNumberOfPatchesU(); ++i) {
      for (int j = 0; j < fill.GetNumberOfPatchesV(); ++j) {
        const QelNurbsSurface* patch = fill.GetSurface(i, j);
        const QelSurLimits limits = patch->GetLimits();
        std::vector<QelMathVector> normals;
        for (int a = 0; a <= kSteps; ++a) {
          for (int b = 0; b <= kSteps; ++b) {
            QelMathVector su, sv;
            patch->EvalFirstDeriv(QelSurParam(double(a) / kSteps, double(b) / kSteps, limits), su,
                                  sv);
            normals.push_back(su.Cross(sv));
          }
        }
        const auto at = [&](int a, int b) { return normals[a * (kSteps + 1) + b]; };
        for (int a = 0; a <= kSteps; ++a) {
          for (int b = 0; b <= kSteps; ++b) {
            if (a < kSteps && at(a, b).Dot(at(a + 1, b)) < 0) ++pairs;
            if (b < kSteps && at(a, b).Dot(at(a, b + 1)) < 0) ++pairs;
          }
        }
      }
    }
    return pairs;
  }

  QelGeoFactory* const factory;
  QelSoftwareConfiguration* const config;
  QelNurbsSurface* const sheet;
  std::vector<QelFrFCompositeCurve*> chains, guides, profiles;
};

enum class MeshKind { kTrimmed, kKeptWhole, kMonoGuide, kMonoBase };

/// The mesh of the net, run.
std::unique_ptr<QelFrFNetMesh> RunMesh(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                                       MeshKind kind, std::vector<QelFrFCompositeCurve*>& guides,
                                       std::vector<QelFrFCompositeCurve*>& profiles) {
  std::unique_ptr<QelFrFNetMesh> mesh;
  switch (kind) {
    case MeshKind::kTrimmed:
    case MeshKind::kKeptWhole:
      mesh.reset(QelFrFCreateNetMesh(factory, config, 4, guides.data(), 2, 5, profiles.data(), 3, 3,
                                     QelSkillAdvanced));
      if (kind == MeshKind::kKeptWhole) mesh->SetTrimModes(2, 2);
      break;
    case MeshKind::kMonoGuide:
      mesh.reset(QelFrFCreateNetMonoGuideMesh(factory, config, guides[1], 5, profiles.data(), 2, 3,
                                              QelSkillAdvanced));
      break;
    case MeshKind::kMonoBase:
      mesh.reset(QelFrFCreateNetMonoBaseMesh(factory, config, 4, guides.data(), 2, profiles[0], 3,
                                             QelSkillAdvanced));
      break;
  }
  mesh->Run();
  return mesh;
}

// Each of the four meshes of the net reports at least what a dense measure finds it moved its
// curves, from each result to the nearest input (400 points a chain); the fill of the mesh, with
// either correction, passes within the resolution of every profile and outer guide (201 nearest
// points a curve), of every guide with the local correction, and its patches meet with one normal
// (201 points a border), or refuses with 0x20002. The 3D conversion fits a joint only C1 onto C2
// knots: on the cubic sheet at size 1e-3 that moved the trimmed guides by 356 resolutions where the
// mesh reported 7.4, the profiles kept whole by 136 where it reported 127. On the quintic sheet at
// size 1e3 the profiles kept whole hold a knot 2.2e-6 before the first guide's crossing, and the
// fill corrected and lowered that knot in place of the guide's, which it left a crease: three
// patches whose normals parted by up to 1.48 rad where they met.
TEST_P(NetJointedFamiliesTest, TheMeshReportsWhatItMovedAndTheFillPassesThroughIt) {
  const double r = factory->GetResolution(0);
  for (const MeshKind kind :
       {MeshKind::kTrimmed, MeshKind::kKeptWhole, MeshKind::kMonoGuide, MeshKind::kMonoBase}) {
    SCOPED_TRACE(testing::Message() << "mesh " << int(kind));
    for (QelFrFCompositeCurve* chain : chains) Remove(chain);
    chains.clear(), guides.clear(), profiles.clear();
    MakeNet(kind == MeshKind::kMonoBase ? kProfileLines[0] : -1e300);
    std::unique_ptr<QelFrFNetMesh> mesh = RunMesh(factory, config, kind, guides, profiles);
    double reportedGuides = 0, reportedProfiles = 0;
    mesh->GetMaxDeviations(reportedGuides, reportedProfiles);
    double movedGuides = 0, movedProfiles = 0;
    for (int i = 0; i < mesh->GetNumberOfGuides(); ++i) {
      movedGuides = std::max(movedGuides, net_measures::LargestDistanceToNearest(
                                              factory, config, *mesh->GetGuide(i), guides, 400));
    }
    for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) {
      movedProfiles =
          std::max(movedProfiles, net_measures::LargestDistanceToNearest(
                                      factory, config, *mesh->GetProfile(j), profiles, 400));
    }
    EXPECT_LE(movedGuides, reportedGuides + 0.01 * r);
    EXPECT_LE(movedProfiles, reportedProfiles + 0.01 * r);
    for (const int correction : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "correction " << correction);
      std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
          mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
      fill->SetC2CorrectionMode(correction);
      if (kind != MeshKind::kTrimmed) fill->SetTrimModes(2, 2);
      try {
        fill->Run();
      } catch (const QelFrFInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20002u) << error.what();
        EXPECT_EQ(fill->GetNumberOfPatchesU(), 0);
        continue;
      }
      const int nG = mesh->GetNumberOfGuides();
      for (int i = 0; i < nG; ++i) {
        if (correction == 1 || i == 0 || i == nG - 1) {
          EXPECT_LE(ToPatches(*fill, *mesh->GetGuide(i)), r) << "guide " << i;
        }
      }
      for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) {
        EXPECT_LE(ToPatches(*fill, *mesh->GetProfile(j)), r) << "profile " << j;
      }
      EXPECT_LE(LargestNormalJump(*fill), factory->GetResolution(1));
    }
  }
}

// At fill mode 1 the rows are the profiles' sections placed in the frame of the reference guide and
// moved by the first guide alone: the surface passes through every profile (201 nearest points a
// curve) but not through the guides, a few thousand resolutions off them. A success does not turn
// over between neighbouring samples of its patches (257 x 257 a patch); otherwise the fill refuses
// with 0x20002. Before the fold measure stopped reading the surface's curves at the guides'
// parameters as guides, a fold across a whole column of the base net's surface, beside its first
// profile, was read as a turn of those curves and answered success: the rational rows of wide
// weights at size 1 about the origin and at size 1e3 1e6 out in a turned frame turned over at 489
// and 497 pairs of samples, the plain rational quadratic reversed at 159. The other plain rows, the
// rows at size 1e-3 and the far turned rows answer success at both levels.
TEST_P(NetJointedFamiliesTest, AtFillModeOneASuccessDoesNotFoldAwayFromItsGuides) {
  const double r = factory->GetResolution(0);
  int formerFolds = 0;
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_NetFill_FoldReadWithoutUnheldGuides - 1)}) {
    SCOPED_TRACE(level);
    for (QelFrFCompositeCurve* chain : chains) Remove(chain);
    chains.clear(), guides.clear(), profiles.clear();
    MakeNet(kProfileLines[0]);
    std::unique_ptr<QelFrFNetMesh> mesh =
        RunMesh(factory, config, MeshKind::kMonoBase, guides, profiles);
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        factory, GetVyrSoftwareConfiguration(level), mesh->GetNumberOfGuides(), mesh->GetGuides(),
        mesh->GetDominantGuideIndex(), mesh->GetNumberOfProfiles(), mesh->GetProfiles(),
        mesh->GetDominantProfileIndex(), mesh->GetProfileParameters(), mesh->GetGuideParameters(),
        QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetFillMode(1);
    fill->SetTrimModes(2, 2);
    std::string refusal;
    try {
      fill->Run();
    } catch (const QelFrFInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20002u);
      EXPECT_EQ(fill->GetNumberOfPatchesU(), 0);
      refusal = error.what();
    }
    if (level == kQelCurrentLevel) {
      if (!refusal.empty()) {
        RecordProperty("refused", refusal);
        // What the former level answered is read below where the fold measure refused.
        if (refusal.find("folded") == std::string::npos) break;
        continue;
      }
      for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) {
        EXPECT_LE(ToPatches(*fill, *mesh->GetProfile(j)), r) << "profile " << j;
      }
      EXPECT_EQ(TurnedOverPairs(*fill), 0);
      break;
    }
    // Refused as folded at the current level: the former answer, where there is one, is folded.
    if (refusal.empty()) {
      formerFolds = TurnedOverPairs(*fill);
      EXPECT_GT(formerFolds, 0);
    }
  }
  RecordProperty("folded pairs at the former level", std::to_string(formerFolds));
}

// The homogenisation of a family curve cut into three and of a plane family curve reversed, on
// either as the dominant one: each result lies from its input, and the input from it, within what
// the operator reports (600 nearest points each way). Inputs only C1 somewhere (a joint, or a
// quadratic's knots) are refused with 0x20007.
TEST_P(NetJointedFamiliesTest, TheHomogenisationReportsHowFarEachResultLies) {
  const double r = factory->GetResolution(0);
  QelNurbsCurve* curve = test::FamilyCurve(*factory, GetParam());
  const double a = curve->GetLimits().GetLowValue(), b = curve->GetLimits().GetHighValue();
  QelCurve* pieces[3] = {curve, curve, curve};
  const QelCrvLimits ranges[3] = {QelCrvLimits(a, a + 0.27 * (b - a)),
                                  QelCrvLimits(a + 0.27 * (b - a), a + 0.61 * (b - a)),
                                  QelCrvLimits(a + 0.61 * (b - a), b)};
  const int forward[3] = {1, 1, 1};
  const int sides[3] = {1, 1, 1};
  chains.push_back(QelInternalCreateCompositeCurve(3, pieces, ranges, forward, sides));
  QelCurve* plane = test::FamilyPlaneCurve(*factory, GetParam());
  const QelCrvLimits planeRange = plane->GetLimits();
  const int backward = -1;
  chains.push_back(QelInternalCreateCompositeCurve(1, &plane, &planeRange, &backward, sides));
  for (QelFrFCompositeCurve* chain : chains) chain->SetSoftwareConfiguration(config);
  // The operator keeps the array of inputs, not a copy: the curves measured one by one go to
  // another list.
  std::vector<QelFrFCompositeCurve*> inputs = chains;
  const bool onlyC1 = GetParam().jointed || GetParam().degree == 2;
  for (const int dominant : {1, 2}) {
    std::unique_ptr<QelFrFCCVHomogenization> operation(QelFrFCreateNetHomogenization(
        factory, config, 2, inputs.data(), dominant, 0, nullptr, QelSkillAdvanced));
    if (onlyC1) {
      EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20007, [&] { operation->Run(); }));
      continue;
    }
    operation->Run();
    for (int i = 0; i < 2; ++i) {
      const QelFrFCompositeCurve* result = operation->GetCCV(i);
      ASSERT_NE(result, nullptr);
      std::vector<QelFrFCompositeCurve*> resultCurves, inputCurves;
      for (const auto& [chain, out] :
           {std::pair{result, &resultCurves},
            std::pair{static_cast<const QelFrFCompositeCurve*>(inputs[i]), &inputCurves}}) {
        for (int c = 0; c < chain->GetNumberOfCurves(); ++c) {
          QelCurve* piece = chain->GetCurve(c);
          const QelCrvLimits range = chain->GetCurveLimits(c);
          chains.push_back(QelInternalCreateCompositeCurve(1, &piece, &range, forward, sides));
          out->push_back(chains.back());
        }
      }
      const double there =
          net_measures::LargestDistanceToNearest(factory, config, *result, inputCurves, 600);
      const double back =
          net_measures::LargestDistanceToNearest(factory, config, *inputs[i], resultCurves, 600);
      EXPECT_LE(std::max(there, back), operation->GetMaxDeviation(i) + 0.01 * r) << i;
    }
  }
}

std::string RowName(const testing::TestParamInfo<test::FamilyRow>& row) {
  std::string name = std::to_string(row.index) + "_";
  for (const char c : row.param.Name())
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Jointed, NetJointedFamiliesTest,
                         testing::ValuesIn(test::JointedFamilyRows()), RowName);
INSTANTIATE_TEST_SUITE_P(FarTurned, NetJointedFamiliesTest,
                         testing::ValuesIn(test::FarTurnedFamilyRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Plain, NetJointedFamiliesTest, testing::ValuesIn(test::FamilyRows()),
                         RowName);

}  // namespace
}  // namespace galvorn
