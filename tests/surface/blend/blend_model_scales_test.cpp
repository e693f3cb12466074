// Geometric blends, fillet blends and extrapolations in factories of small model scale: what a
// factory of scale 1e-3 answers on a pair of sheets, one of scale 1e-6 answers on the same sheets
// shrunk a thousand times, and sheets millions of resolutions wide are blended within the
// tolerance. Every answer is measured from the geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blend_cases.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using namespace blend_cases;

enum class BlendKind { kBlend, kFillet, kExtrapolation };

struct ModelScaleCase {
  std::string name;
  double scale;  ///< the factory's
  double size;   ///< of the sheets, in model units of the factory
  bool turned;   ///< rational sheets of weights 0.2 to 5, the second border reversed
  BlendKind kind;
  int continuity;
  int formerLevel;       ///< the last level that refuses it
  double uRange = 1;     ///< of both sheets, across their borders
  double narrowing = 1;  ///< both sheets' width across their borders, divided by it
};

/// The sheet of `shape` narrowed across its border a = 0 by `factor`: a strip along it.
joint_measures::SheetShape Narrowed(joint_measures::SheetShape shape, double factor) {
  shape.map = [inner = shape.map, phase = shape.phase, factor](double a, double b) {
    const double c = a / factor;
    return inner ? inner(c, b)
                 : QelMathPoint(3 * c + 0.2 * b * b, 2 * b + 0.1 * c * c,
                                0.3 * std::sin(1.3 * c + 2 * b + phase) + 0.2 * c * b);
  };
  return shape;
}

/// The sheet of `shape`, a rational one of weights exp(1.6 sin(1.7 i + 2.3 j)) at pole (i, j),
/// from 0.2 to 5.
const QelNurbsSurface* WeightedSheet(const QelGeoFactory& model,
                                     const joint_measures::SheetShape& shape) {
  const QelNurbsSurface* sheet = joint_measures::Sheet(model, shape);
  if (!shape.rational) return sheet;
  const int countU = sheet->GetNumberOfControlPointsU(),
            countV = sheet->GetNumberOfControlPointsV();
  std::vector<double> weights(countU * countV);
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j)
      weights[i * countV + j] = std::exp(1.6 * std::sin(1.7 * i + 2.3 * j));
  }
  return model.CreateNurbsSurface(*sheet->GetKnotVectorU(), *sheet->GetKnotVectorV(), true,
                                  sheet->GetControlPoints(), weights.data());
}

/// The blend of `c` between the facing sheets' borders, at `level`: not yet run.
std::unique_ptr<QelGeometricBlendSurface> MakeScaleCaseBlend(
    QelGeoFactory* model, const ModelScaleCase& c, QelSoftwareConfiguration* configuration,
    QelFrFCompositeCurve* first, QelFrFCompositeCurve* second, const QelNurbsSurface& support,
    const QelPLine& border) {
  std::unique_ptr<QelGeometricBlendSurface> blend;
  switch (c.kind) {
    case BlendKind::kBlend:
      blend.reset(
          CreateGeometricBlendSurface(model, configuration, first, second, QelSkillAdvanced));
      break;
    case BlendKind::kFillet:
      blend.reset(
          CreateGeometricFilletBlendSurface(model, configuration, first, second, QelSkillAdvanced));
      break;
    case BlendKind::kExtrapolation:
      blend.reset(CreateGeometricExtrapolSurface(model, configuration, first, nullptr, nullptr,
                                                 QelSkillAdvanced));
      break;
  }
  if (c.kind != BlendKind::kExtrapolation) {
    int o1 = 0, o2 = 0, s2 = 0, status = -1;
    blend->SetDefaultConfiguration(o1, o2, s2, status);
    blend->SetContinuity(2, c.continuity);
  }
  blend->SetContinuity(1, c.continuity);
  if (c.kind == BlendKind::kExtrapolation) {
    // Turned away from the support's middle.
    const QelSurLimits& l = support.GetLimits();
    const QelCrvLimits& b = border.GetLimits();
    const QelMathPoint onCurve = border.EvalPoint(
        border.CreateParam(0.5 * (b.GetLow().GetParam() + b.GetHigh().GetParam())));
    const QelMathPoint middle = support.EvalPoint(support.CreateParam(
        0.5 * (l.GetULow() + l.GetUHigh()), 0.5 * (l.GetVLow() + l.GetVHigh())));
    const QelMathPoint target = onCurve + (middle - onCurve) * 0.01;
    const double point[3] = {onCurve.GetX(), onCurve.GetY(), onCurve.GetZ()};
    const double into[3] = {target.GetX(), target.GetY(), target.GetZ()};
    int sign = 0;
    blend->ComputeSideOrientation(point, into, sign);
    if (sign > 0) blend->SetSupportOrientation(1, -1);
  }
  return blend;
}

class BlendModelScalesTest : public GeometryTest {};

// At curvature continuity the blend shapes read the supports' normal curvature, which told a
// point without tangent plane by |Su x Sv| below 1e-9: sheets a few model units wide in a factory
// of scale 1e-5 or 1e-6 had none anywhere, and blends and fillets were refused "DegeneratedSurface"
// while extrapolations took the curvature for 0 and missed it. The scale-free tests then found no
// speed across sheets whose partials differ more than some 3.2e4 times in length, a u range of
// 1e5 or more across 300 units or a strip 1e5 times as long as it is wide, and refused their
// blends "FirstFundamentalFormNULL".
TEST_F(BlendModelScalesTest, AnswersAsAtScaleOneWithinItsPromise) {
  const int scaleFree = QelVyrVersionLevel_NormalCurvature_ScaleFreeTests;
  const int modelSpeed = QelVyrVersionLevel_NormalCurvature_SpeedAgainstModelScale;
  const ModelScaleCase cases[] = {
      {"G2 blend, scale 1e-6", 1e-6, 1, false, BlendKind::kBlend, 2, scaleFree - 1},
      {"G2 fillet blend, scale 1e-5", 1e-5, 1, false, BlendKind::kFillet, 2, scaleFree - 1},
      {"G2 extrapolation, scale 1e-6", 1e-6, 1, false, BlendKind::kExtrapolation, 2, scaleFree - 1},
      {"G2 blend, size 100, u range 1e5", 1, 100, false, BlendKind::kBlend, 2, modelSpeed - 1, 1e5},
      {"G2 blend, size 100, u range 1e6, scale 1e3", 1e3, 100, false, BlendKind::kBlend, 2,
       modelSpeed - 1, 1e6},
      {"G2 fillet blend, size 100, u range 1e5, scale 1e-6", 1e-6, 100, false, BlendKind::kFillet,
       2, modelSpeed - 1, 1e5},
      {"G2 fillet blend, a strip 1e5 times as long, scale 1e-3", 1e-3, 100, false,
       BlendKind::kFillet, 2, modelSpeed - 1, 1, 1e5},
  };
  for (const ModelScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(c.scale));
    {
      BlendCase row = FacingCase(c.name, c.size * c.scale, QelMathVector(0, 0, 0), c.continuity,
                                 c.turned ? 3 : 2);
      for (BlendSide* side : {&row.first, &row.second}) {
        if (c.narrowing != 1) side->sheet = Narrowed(side->sheet, c.narrowing);
        if (c.uRange != 1) {
          side->sheet.firstU = -0.3 * c.uRange;
          side->sheet.lastU = 0.7 * c.uRange;
        }
      }
      if (c.turned) {
        row = Turned(row);
        row.second.sheet.rational = true;
      }
      const QelNurbsSurface* p = WeightedSheet(*model, row.first.sheet);
      const QelNurbsSurface* q = WeightedSheet(*model, row.second.sheet);
      const QelPLine* onP = Border(*model, p, row.first);
      const QelPLine* onQ = Border(*model, q, row.second);
      for (const int level : {c.formerLevel, int(GetKqfVyrLevel())}) {
        SCOPED_TRACE(level);
        QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
        QelChainRef first = sample_chains::Of({const_cast<QelPLine*>(onP)}, configuration);
        QelChainRef second = sample_chains::Of({const_cast<QelPLine*>(onQ)}, configuration);
        const std::unique_ptr<QelGeometricBlendSurface> blend =
            MakeScaleCaseBlend(model, c, configuration, first.Get(), second.Get(), *p, *onP);
        std::string error;
        const bool ran = Runs(*blend, error);
        if (level == c.formerLevel) {
          EXPECT_FALSE(ran) << "answered at the former level";
          continue;
        }
        ASSERT_TRUE(ran) << error;
        int count = 0;
        for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
          const QelNurbsSurface& surface = *blend->GetSurface();
          for (const bool onFirst : {true, false}) {
            if (!onFirst && c.kind == BlendKind::kExtrapolation) continue;
            const joint_measures::FootFunction foot =
                joint_measures::NearestOnLine(model, onFirst ? *onP : *onQ);
            const joint_measures::Border border = joint_measures::NearestBorder(surface, foot);
            const joint_measures::Joint joint =
                joint_measures::MeasureJoint(surface, border.iso, border.value, onFirst ? *p : *q,
                                             foot, c.continuity, 10 * model->GetResolution(2));
            EXPECT_LT(joint.gap, model->GetResolution()) << "off the curve";
            EXPECT_LE(joint.angle, model->GetResolution(1)) << "off tangency";
            EXPECT_LE(joint.curvature, 0.1) << "off curvature";
          }
        }
        EXPECT_EQ(count, 1);
      }
    }
    QelCloseVyrContainer(model);
  }
}

// The geometric match of a sheet 3 model units wide onto its neighbour in a factory of scale 1e-6:
// the border transition checker and the planar pass read the normal curvature by |Su x Sv| and
// squared speeds against 1e-9, found no tangent plane, and refused the planar match at G2 and
// every report that asked for the curvature. The report now answers what the geometry shows.
TEST_F(BlendModelScalesTest, GeometricMatchReportsAtScaleOneMillionth) {
  const int former = QelVyrVersionLevel_NormalCurvature_SpeedAgainstModelScale - 1;
  QelGeoFactory* model =
      VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(1e-6));
  for (const int planar : {0, 1}) {
    for (const int level : {former, int(GetKqfVyrLevel())}) {
      SCOPED_TRACE(testing::Message() << "planar " << planar << ", level " << level);
      const BlendCase row = FacingCase("match", 3e-6, QelMathVector(0, 0, 0), 2, 2);
      QelNurbsSurface* m = joint_measures::Sheet(*model, row.first.sheet);
      const QelNurbsSurface* q = joint_measures::Sheet(*model, row.second.sheet);
      const QelPLine* onM = Border(*model, m, row.first);
      const QelPLine* onQ = Border(*model, q, row.second);
      QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
      QelChainRef target = sample_chains::Of({const_cast<QelPLine*>(onQ)}, configuration);
      const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
          configuration, model, onM, target.Get(), QelSkillAdvanced));
      match->SetContinuity(2);
      if (planar) match->SetPlanarOption(1, nullptr);
      QelTransitionDeviationResult report;
      const auto runAndReport = [&] {
        match->Run();
        match->GetMaxDeviation(31, &report);
      };
      if (level == former) {
        EXPECT_TRUE(RaisesCode(0x20010, runAndReport));
        continue;
      }
      ASSERT_NO_THROW(runAndReport());
      const QelSurLimits& l = m->GetLimits();
      const joint_measures::Joint joint = joint_measures::MeasureJoint(
          *m, 0, l.GetULow(), *q, joint_measures::NearestOnLine(model, *onQ), 1, 0);
      EXPECT_NEAR(report.distance, joint.gap, 1e-3 * joint.gap + 1e-19);
      EXPECT_NEAR(report.normalAngle, joint.angle * 180 / 3.141592653589793,
                  1e-3 * joint.angle * 180 / 3.141592653589793 + 1e-9);
      EXPECT_GE(report.curvature, 0);
      EXPECT_GE(report.curvatureRatio, 0);
    }
  }
  QelCloseVyrContainer(model);
}

}  // namespace
}  // namespace galvorn
