// Geometric blends along chains with a kink: two curves on one support that meet at an angle of a
// thousandth to a tenth of a radian. A quintic march rounds such a corner, so a success must show
// a border that stays on the chain within the resolution, measured from the geometry: densely along
// the border by the platform's nearest points, and from the corner itself to the border, where the
// rounding is deepest. A blend that cannot follow the corner refuses; cut at the corner, it
// follows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blend_cases.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using joint_measures::Joint;
using joint_measures::MeasureJoint;
using joint_measures::Sheet;
using namespace blend_cases;

/// A kinked chain on the first sheet of a facing case and the straight border of the second.
struct KinkedSides {
  const QelNurbsSurface* p = nullptr;
  const QelNurbsSurface* q = nullptr;
  std::vector<const QelPLine*> chain;  ///< in chain order
  const QelPLine* onQ = nullptr;
  QelMathPoint corner;
  double angle = 0;  ///< the turn at the corner, measured, in radians
};

/// On P, the line of constant u from v = 0 to the corner at `at`, then one that turns by about
/// `kink` radians (towards the gap when negative); `reversed` runs the chain from the far end.
KinkedSides MakeKinked(const QelGeoFactory& factory, const BlendCase& row, double kink, double at,
                       bool reversed) {
  KinkedSides sides;
  sides.p = Sheet(factory, row.first.sheet);
  sides.q = Sheet(factory, row.second.sheet);
  const double u0 = row.first.atLastU ? 0.9 : 0.1;
  // The sheet's u runs about 3 units a parameter, its v about 2: this turns the line by `kink`.
  const double du = (row.first.atLastU ? -1 : 1) * kink * 2 * (1 - at) / 3;
  const QelSurParam start(u0, 0), corner(u0, at), end(u0 + du, 1);
  if (reversed) {
    sides.chain = {factory.CreatePLine(end, corner, sides.p),
                   factory.CreatePLine(corner, start, sides.p)};
  } else {
    sides.chain = {factory.CreatePLine(start, corner, sides.p),
                   factory.CreatePLine(corner, end, sides.p)};
  }
  sides.onQ = Border(factory, sides.q, row.second);
  const QelPLine& a = *sides.chain[0];
  const QelPLine& b = *sides.chain[1];
  sides.corner = a.EvalPoint(a.GetLimits().GetHigh());
  const QelMathVector ta = a.EvalFirstDeriv(a.GetLimits().GetHigh());
  const QelMathVector tb = b.EvalFirstDeriv(b.GetLimits().GetLow());
  sides.angle = std::atan2(ta.Cross(tb).Norm(), ta.Dot(tb));
  return sides;
}

QelChainRef ChainOf(const std::vector<const QelPLine*>& lines, QelSoftwareConfiguration* config) {
  std::vector<QelCurve*> curves;
  for (const QelPLine* line : lines) curves.push_back(const_cast<QelPLine*>(line));
  return sample_chains::Of(curves, config);
}

/// The distance from `point` to the border of `surface` (iso 0: u = value), by the platform's
/// nearest point on the border's iso curve.
double DistanceToBorder(const QelGeoFactory* factory, const QelNurbsSurface& surface,
                        const joint_measures::Border& border, const QelMathPoint& point) {
  const QelSurLimits& l = surface.GetLimits();
  const QelTemporary<QelCurve> line(
      border.iso == 0
          ? surface.CreateIsoCurve(QelIsoParameterU, surface.CreateParam(border.value, l.GetVLow()),
                                   factory)
          : surface.CreateIsoCurve(QelIsoParameterV, surface.CreateParam(l.GetULow(), border.value),
                                   factory));
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(factory, nullptr, point, line.Get()));
  distance->Run();
  return distance->GetDistance();
}

/// What the border of `surface` on the kinked chain reaches: the gap (sampled, and from the
/// corner), the normals against the support and, at G2, the curvature across.
Joint MeasureOnChain(const QelGeoFactory* factory, const QelNurbsSurface& surface,
                     const KinkedSides& sides, int continuity) {
  const auto foot = joint_measures::NearestOnLines(factory, sides.chain);
  const joint_measures::Border border = joint_measures::NearestBorder(surface, foot);
  Joint joint = MeasureJoint(surface, border.iso, border.value, *sides.p, foot, continuity,
                             10 * factory->GetResolution(2));
  joint.gap = std::max(joint.gap, DistanceToBorder(factory, surface, border, sides.corner));
  return joint;
}

struct KinkRow {
  std::string name;
  BlendCase blend;
  double scale;  ///< the model scale of the factory
  double kink, at;
  bool reversed;
};

std::vector<KinkRow> KinkRows() {
  struct Place {
    double size;
    QelMathVector origin;
    double scale;
  };
  const QelMathVector here(0, 0, 0), far(1e4, -7e3, 3e3);
  const Place places[] = {
      {1, here, 1}, {1, far, 1}, {100, here, 1}, {1e3, 1e3 * far, 1e3}, {1e-3, here, 1e-3}};
  std::vector<KinkRow> rows;
  int index = 0;
  for (const Place& place : places) {
    for (int c : {0, 1, 2}) {
      for (bool turned : {false, true}) {
        for (double kink : {0.001, 0.004, -0.02, 0.02, 0.05, -0.1, 0.1}) {
          BlendCase blend = FacingCase(Where(place.size, place.origin) + ", scale " +
                                           std::to_string(place.scale) + ", G" + std::to_string(c),
                                       place.size, place.origin, c, 2);
          if (turned) blend = Turned(blend);
          const bool reversed = index % 3 == 1;
          const double at = index % 2 ? 0.3 : 0.45;
          ++index;
          rows.push_back({blend.name + ", kink " + std::to_string(kink) + " at " +
                              std::to_string(at) + (reversed ? ", chain reversed" : ""),
                          blend, place.scale, kink, at, reversed});
        }
      }
    }
  }
  return rows;
}

/// What one blend along a kinked chain gave: made, or refused with the continuity error, and the
/// worst gap of its border on the chain.
struct Outcome {
  bool made = false;
  double gap = 0;
};

Outcome BlendAlong(QelGeoFactory* model, const KinkRow& row) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const KinkedSides sides = MakeKinked(*model, row.blend, row.kink, row.at, row.reversed);
  QelChainRef first = ChainOf(sides.chain, config);
  QelChainRef second = ChainOf({sides.onQ}, config);
  const std::unique_ptr<QelGeometricBlendSurface> blend(
      CreateGeometricBlendSurface(model, config, first.Get(), second.Get(), QelSkillAdvanced));
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  const int c = row.blend.continuity;
  blend->SetContinuity(1, c);
  blend->SetContinuity(2, c);
  try {
    blend->Run();
  } catch (const QelError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
    EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
    return {};
  }
  Outcome outcome{true, 0};
  int count = 0;
  for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
    const QelNurbsSurface& surface = *blend->GetSurface();
    const Joint onChain = MeasureOnChain(model, surface, sides, c);
    EXPECT_LT(onChain.gap, model->GetResolution()) << "corner turned " << sides.angle;
    EXPECT_LE(onChain.angle, model->GetResolution(1));
    if (c == 2) {
      EXPECT_LE(onChain.curvature, 0.1);
    }
    outcome.gap = std::max(outcome.gap, onChain.gap);
    const joint_measures::Border atQ = joint_measures::NearestBorder(model, surface, *sides.onQ);
    const Joint onQ = MeasureJoint(surface, atQ.iso, atQ.value, *sides.q,
                                   joint_measures::NearestOnLine(model, *sides.onQ), c,
                                   10 * model->GetResolution(2));
    EXPECT_LT(onQ.gap, model->GetResolution());
    EXPECT_LE(onQ.angle, model->GetResolution(1));
  }
  EXPECT_EQ(count, 1);
  return outcome;
}

class KinkedChainBlendTest : public GeometryTest {};

// Along a kinked chain the blend either keeps its borders on both curves within the resolution,
// with the normals and curvature of the supports, or refuses with the continuity error. Before
// borders were measured for their distance too, a corner turned by 0.004 to 0.1 rad was rounded
// up to 1.3 resolutions off the chain and answered success.
TEST_F(KinkedChainBlendTest, BlendFollowsTheCornerOrRefuses) {
  int made = 0, refused = 0;
  double worstGap = 0;
  for (const KinkRow& row : KinkRows()) {
    SCOPED_TRACE(row.name);
    QelGeoFactory* model =
        row.scale == 1 ? factory
                       : VyrCreateRootContainer(
                             "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.scale));
    const Outcome outcome = BlendAlong(model, row);
    made += outcome.made;
    refused += !outcome.made;
    worstGap = std::max(worstGap, outcome.gap / model->GetResolution());
    if (model != factory) QelCloseVyrContainer(model);
  }
  // Marched closer, most of these corners are followed within the resolution: a blend that
  // refused them all would pass the rows above.
  EXPECT_GT(made, 3 * refused);
  RecordProperty("made", made);
  RecordProperty("refused", refused);
  RecordProperty("worst gap in resolutions", std::to_string(worstGap));
}

// Cut at its corner, as the caller cuts it, the blend makes one surface a piece, each on its own
// curve: the corner is kept exactly, even where one march through it could not follow it.
TEST_F(KinkedChainBlendTest, BlendCutAtTheCornerKeepsIt) {
  for (int c : {0, 1, 2}) {
    for (double kink : {0.05, -0.1}) {
      BlendCase row = Turned(FacingCase("G" + std::to_string(c), 1, QelMathVector(0, 0, 0), c, 2));
      SCOPED_TRACE(row.name + ", kink " + std::to_string(kink));
      const KinkedSides sides = MakeKinked(*factory, row, kink, 0.45, kink < 0);
      QelChainRef first = ChainOf(sides.chain, config);
      QelChainRef second = ChainOf({sides.onQ}, config);
      QelFrFCompositeCurve* chains[2] = {first.Get(), second.Get()};
      const QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
      QelFrFCoupling* coupling =
          CreateImposedPointsCoupling(factory, 0, 2, chains, nullptr, nullptr);
      const std::unique_ptr<QelGeometricBlendSurface> blend(
          CreateGeometricBlextSurface(factory, config, 2, curves, coupling));
      int o1 = 0, o2 = 0, s2 = 0, status = -1;
      blend->SetDefaultConfiguration(o1, o2, s2, status);
      blend->SetContinuity(1, c);
      blend->SetContinuity(2, c);
      double w = 0;
      ASSERT_TRUE(coupling->GetCouplingParam(0, 0, sides.chain[0]->GetLimits().GetHigh(), w));
      const double* range = coupling->GetParamRange();
      QelMathInterval domains[2] = {QelMathInterval(range[0], w), QelMathInterval(w, range[1])};
      int starts[4] = {0, 1, 0, 0};
      int ends[4] = {0, 1, 0, 0};
      blend->SetDomains(2, domains, starts, ends);
      blend->Run();
      int count = 0;
      for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
        const Joint onChain = MeasureOnChain(factory, *blend->GetSurface(), sides, c);
        EXPECT_LT(onChain.gap, factory->GetResolution());
        EXPECT_LE(onChain.angle, factory->GetResolution(1));
        if (c == 2) {
          EXPECT_LE(onChain.curvature, 0.1);
        }
      }
      EXPECT_EQ(count, 2);
      Remove(coupling);
    }
  }
}

// A fillet between polylines, one turning by 0.14 rad at a vertex, in position only: one march
// rounds the corner 4 resolutions off it however close it goes, and was answered success.
TEST_F(KinkedChainBlendTest, FilletThatRoundsACornerRefuses) {
  QelChainRef first =
      sample_chains::Polyline(factory, config, {{5, 0, 0}, {60, 0, 0}, {105, 0, 0}});
  QelChainRef second =
      sample_chains::Polyline(factory, config, {{5, 30, 10}, {35, 32, 12}, {105, 40, 25}});
  const std::unique_ptr<QelGeometricBlendSurface> fillet(CreateGeometricFilletBlendSurface(
      factory, config, first.Get(), second.Get(), QelSkillAdvanced));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { fillet->Run(); }));
  fillet->BeginningSurface();
  EXPECT_FALSE(fillet->NextSurface());
}

}  // namespace
}  // namespace galvorn
