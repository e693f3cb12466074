/*
 * Checks how two packs of geometry are compared: the grade, which is 0 for equal, 1 for a
 * difference between the tolerances and 2 for a larger one, and the text of the report. The
 * fixture builds both packs anew for each comparison, while the report grows through a test.
 */
#include "galvorn/platform/replay/geometry_pack.h"

#include <gtest/gtest.h>

#include <sstream>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "sample_kinds.h"
#include "support/curves.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using Objects = std::vector<QelGeometry*>;

class GeometryPack : public testing::Test {
 protected:
  // Zero tolerances select the built-in limits: a distance of 0.0009 then passes and 0.0011 grades
  // 2.
  int Compare(const Objects& first, const Objects& second, double t1 = 0, double t2 = 0) {
    QelGeometryPack packs[2];
    for (QelGeometry* object : first) packs[0].AddGeometry(object);
    for (QelGeometry* object : second) packs[1].AddGeometry(object);
    QelVyrOutput output(&report);
    return packs[0].Compare(packs[1], output, t1, t2);
  }

  replay_samples::Factory factory = replay_samples::NewFactory();
  replay_samples::Factory other = replay_samples::NewFactory();
  std::ostringstream report;
};

TEST_F(GeometryPack, GradesADistanceByBothTolerances) {
  QelLine* line = factory->CreateLine({1, 2, 0}, QelMathPoint(9, 5, 0));
  // The whole line is moved along z, so its distance from the first is d everywhere.
  const auto shifted = [&](double d) {
    return other->CreateLine({1, 2, d}, QelMathPoint(9, 5, d));
  };
  EXPECT_EQ(Compare({line}, {shifted(0.005)}, 0.1, 0.01), 0);
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(Compare({line, line}, {line, shifted(0.05)}, 0.1, 0.01), 1);
  EXPECT_EQ(report.str(), "Object 2: distance 0.05\n");
  // The tolerances may come in either order, and the worst object decides: 0.5 exceeds both,
  // although the later 0.05 lies between them.
  EXPECT_EQ(Compare({line, line}, {shifted(0.5), shifted(0.05)}, 0.01, 0.1), 2);
  EXPECT_EQ(Compare({line}, {shifted(0.0009)}), 0);
  EXPECT_EQ(Compare({line}, {shifted(0.0011)}), 2);
}

TEST_F(GeometryPack, FindsALocalBump) {
  QelNurbsCurve* wave = MakeWave(other.get(), 203);
  EXPECT_EQ(Compare({MakeWave(factory.get(), 203)}, {wave}), 0);
  // One pole moves just a short stretch of the curve, and by no more than its own shift, so
  // samples set too far apart would miss it.
  wave->SetOneControlPoint(98, wave->GetOneControlPoint(98) + QelMathVector(0, 0, 0.002));
  EXPECT_EQ(Compare({MakeWave(factory.get(), 203)}, {wave}), 2);

  QelNurbsSurface* sheet = sample_surfaces::Nurbs(*other);
  EXPECT_EQ(Compare({sample_surfaces::Nurbs(*factory)}, {sheet}), 0);
  sheet->SetOneControlPoint(3, 4, sheet->GetOneControlPoint(3, 4) + QelMathVector(0, 0, 0.02));
  EXPECT_EQ(Compare({sample_surfaces::Nurbs(*factory)}, {sheet}), 2);
}

TEST_F(GeometryPack, ComparesUnboundedObjectsNearTheOrigin) {
  const auto tilted = [&](double slope) {
    return factory->CreateLine(QelMathO, QelMathVector(1, slope, 0));
  };
  // The slopes differ by 0.0009 and 0.0011 at 100 from the origin, on either side of the built-in
  // limit. Further out, any two slopes would drift apart without bound.
  EXPECT_EQ(Compare({tilted(0)}, {tilted(0.9e-5)}), 0);
  EXPECT_EQ(Compare({tilted(0)}, {tilted(1.1e-5)}), 2);
}

TEST_F(GeometryPack, OtherCountsKindsAndLostPointsDiffer) {
  QelGeometry* arc = MakeArc(factory.get());
  // A null object adds nothing to a pack, so it equals an empty one.
  EXPECT_EQ(Compare({}, {nullptr}), 0);
  EXPECT_EQ(Compare({arc}, {arc, arc}), 2);
  EXPECT_EQ(Compare({arc}, {sample_surfaces::Plane(*factory)}), 2);
  QelGeometry* lost = replay_samples::ForeignParabola(*factory, std::nan(""));
  // Even an object compared with itself differs here, because no comparison with NaN holds.
  EXPECT_EQ(Compare({lost}, {lost}), 2);
}

}  // namespace
}  // namespace galvorn
