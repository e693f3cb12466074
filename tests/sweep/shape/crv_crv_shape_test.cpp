#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/shape/crv_crv_shape.h"

namespace galvorn {
namespace {

using sample_chains::Of;

/// A loft through profiles along guides, built as the front-end builds it: the profiles carry
/// their sweep parameters, pole tags and break informations, and the shape is initiated by hand.
class CrvCrvShapeTest : public GeometryTest {
 protected:
  ~CrvCrvShapeTest() override {
    Remove(shape);
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
  }

  QelChainRef Segment(const QelMathPoint& a, const QelMathPoint& b) {
    return Of({factory->CreateLine(a, b)}, config);
  }
  QelChainRef Bezier(const std::vector<QelMathPoint>& poles) {
    const QelKnotVector knots =
        QelKnotVector::CreateOneArc(static_cast<int>(poles.size()) - 1, 0.0, 1.0);
    QelCurve* curve = factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
    return Of({curve}, config);
  }

  /// The guides as second guides; profiles at their parameters, every pole tagged `tag`, a
  /// break information per vertex, on guide ranks `ranks` (0 none).
  void Build(std::vector<QelFrFCompositeCurve*> guideChains,
             std::vector<QelFrFCompositeCurve*> profileChains, std::vector<double> parameters,
             int tag, std::vector<int> ranks, bool withCoupling) {
    const int g = static_cast<int>(guideChains.size());
    guides = CreateSetOfGuides(owner, g, g, 0, guideChains.data(), guideChains.data(), nullptr);
    baseCurves = CreateSetOfBaseCurves(owner, static_cast<int>(profileChains.size()),
                                       profileChains.data(), 0);
    frame = CreateOrthoMovingFrame(owner, guideChains[0], 1);
    if (withCoupling) {
      QelList<QelFrFCompositeCurve*> list;
      for (QelFrFCompositeCurve* chain : guideChains) list.Append(chain);
      coupling = CreateIntersectCoupling(owner, &list, frame, 1);
    }
    QelFrFProfile* first = baseCurves->GetProfile(0);
    for (int k = 0; k < baseCurves->GetNumberOfProfiles(); ++k) {
      QelFrFProfile* profile = baseCurves->GetProfile(k);
      profile->SetAttachedValue(parameters[k]);
      tags.assign(static_cast<std::size_t>(profile->GetNumberOfControlPoints()), tag);
      profile->SetControlPointTags(tags.data());
    }
    // The first profile takes the records and their array.
    auto** records = new QelPGMBreakInfo*[ranks.size()];
    for (std::size_t k = 0; k < ranks.size(); ++k) {
      auto* info = new QelBreakInfo(GetKqfVyrLevel());
      info->SetIsOnGuide(ranks[k] != 0);
      info->SetGuideRank(ranks[k]);
      records[k] = info;
    }
    baseCurves->SetVertexRecords(records, static_cast<int>(ranks.size()));
    (void)first;
  }

  QelFrFSweepShape* Create() {
    shape = CreateCrvCrvShape(factory, config, guides, baseCurves, frame, coupling, nullptr, 0,
                              nullptr);
    return shape;
  }

  static std::vector<QelMathPoint> Poles(QelFrFSweepShape* s, double w) {
    std::vector<double> xyz(3 * static_cast<std::size_t>(s->GetNbOfPoints()));
    s->EvalPoints(w, xyz.data());
    std::vector<QelMathPoint> points;
    for (std::size_t k = 0; k < xyz.size(); k += 3) points.emplace_back(&xyz[k]);
    return points;
  }

  QelFrFObject owner{factory, config};
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFSetOfBaseCurves* baseCurves = nullptr;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
  QelFrFSweepShape* shape = nullptr;
  std::vector<int> tags;
};

TEST_F(CrvCrvShapeTest, SimilarProfilesGiveSimilarSections) {
  const std::vector<QelMathPoint> poles = {QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0),
                                           QelMathPoint(8, -2, 0), QelMathPoint(10, 0, 0)};
  std::vector<QelMathPoint> doubled;
  for (const QelMathPoint& p : poles) doubled.push_back(QelMathPoint(2 * p[0], 2 * p[1], 100));
  QelChainRef spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  QelChainRef rail = Segment(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 100));
  QelChainRef first = Bezier(poles);
  QelChainRef last = Bezier(doubled);
  Build({spine.Get(), rail.Get()}, {first.Get(), last.Get()}, {0.0, 1.0}, 1, {1, 2}, true);
  auto* crvCrv = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(crvCrv);
  EXPECT_EQ(crvCrv->GetSegmentMode(), 3);
  EXPECT_EQ(crvCrv->GetNbSegments(), 3);
  shape->InitiateAbstractProfile();
  for (double t : {0.0, 0.3, 0.75, 1.0}) {
    const std::vector<QelMathPoint> section = Poles(shape, t);
    ASSERT_EQ(section.size(), poles.size());
    for (std::size_t k = 0; k < poles.size(); ++k) {
      const QelMathPoint expected(poles[k][0] * (1 + t), poles[k][1] * (1 + t), 100 * t);
      EXPECT_LT(section[k].DistanceTo(expected), 1e-9) << "t " << t << " pole " << k;
    }
  }
}

TEST_F(CrvCrvShapeTest, SegmentCountsFollowGuidesFixedPointsAndClosure) {
  QelChainRef spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  QelChainRef rail = Segment(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 100));
  QelChainRef profile = Bezier({QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0),
                                QelMathPoint(8, -2, 0), QelMathPoint(10, 0, 0)});
  // One guide on open profiles, no fixed point, no coupling: one transformation.
  Build({spine.Get()}, {profile.Get()}, {0.0}, 0, {1, 0}, false);
  auto* single = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->IsSingleTransfo());
  EXPECT_EQ(single->GetNbSegments(), 0);

  // A set without guides is refused before anything is made.
  QelFrFCompositeCurve* chains[1] = {spine.Get()};
  QelFrFSetOfGuides* none = CreateSetOfGuides(owner, 1, 0, 0, chains, chains, nullptr);
  ASSERT_EQ(none->GetNbSecondGuides(), 0);
  {
    ObjectCountCheck nothingMade(factory);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      CreateCrvCrvShape(factory, config, none, baseCurves, frame, nullptr, nullptr, 0, nullptr);
    }));
  }
  Remove(none);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateCrvCrvShape(factory, config, guides, nullptr, frame, nullptr, nullptr, 0, nullptr);
  }));
}

TEST_F(CrvCrvShapeTest, InitCstPtsMakesTheControlIndexesSymmetric) {
  struct Case {
    int n, symmetric, first, second;
  };
  for (const Case& c : {Case{10, 1, 3, 6}, Case{6, 1, 1, 4}, Case{6, 0, 2, 4}, Case{9, 1, 2, 6}}) {
    int first = -1, second = -1;
    QelFrFSweepCrvCrvCx2::InitCstPts(c.n, c.symmetric, first, second);
    EXPECT_EQ(first, c.first) << c.n;
    EXPECT_EQ(second, c.second) << c.n;
    if (c.symmetric) {
      EXPECT_EQ(first + second, c.n - 1) << c.n;
    }
  }
}

}  // namespace
}  // namespace galvorn
