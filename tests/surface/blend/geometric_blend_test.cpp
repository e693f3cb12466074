#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/query/default_topology_call_backs.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Polyline;

/// Two straight curves from x = 5 to 105, one on the ground and one rising, coupled at their ends;
/// the coupling is removed with them.
struct CoupledLines {
  CoupledLines(QelGeoFactory* factory, QelSoftwareConfiguration* config)
      : first(Polyline(factory, config, {{5, 0, 0}, {105, 0, 0}})),
        second(Polyline(factory, config, {{5, 30, 10}, {105, 40, 25}})),
        owner(factory, config) {
    QelFrFCompositeCurve* chains[2] = {first.Get(), second.Get()};
    coupling = CreateImposedPointsCoupling(owner, 0, 2, chains, nullptr, nullptr);
  }
  CoupledLines(const CoupledLines&) = delete;
  CoupledLines& operator=(const CoupledLines&) = delete;
  ~CoupledLines() { Remove(coupling); }

  QelChainRef first, second;
  QelFrFObject owner;
  QelFrFCoupling* coupling = nullptr;
  const QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
};

/// Corner `corner` of the surface's range: bit 0 picks the high u, bit 1 the high v.
QelMathPoint Corner(const QelSurface& surface, int corner) {
  const QelSurLimits& limits = surface.GetLimits();
  return surface.EvalPoint(
      QelSurParam(corner & 1 ? limits.GetHigh().GetU() : limits.GetLow().GetU(),
                  corner & 2 ? limits.GetHigh().GetV() : limits.GetLow().GetV()));
}

/// The distance from the point to the nearest corner of the surface.
double DistanceToNearestCorner(const QelSurface& surface, const QelMathPoint& point) {
  double nearest = 1e30;
  for (int corner = 0; corner < 4; ++corner) {
    nearest = std::min(nearest, Corner(surface, corner).DistanceTo(point));
  }
  return nearest;
}

/// Each of the points is a corner of the surface, within 1e-3.
void ExpectCornersAt(const QelSurface& surface, std::initializer_list<QelMathPoint> points) {
  for (const QelMathPoint& point : points) {
    EXPECT_LT(DistanceToNearestCorner(surface, point), 1e-3)
        << point.GetX() << " " << point.GetY() << " " << point.GetZ();
  }
}

class GeometricBlendTest : public GeometryTest {
 protected:
  QelChainRef Segment(const QelMathPoint& start, const QelMathPoint& end) {
    return Polyline(factory, config, {start, end});
  }
};

TEST_F(GeometricBlendTest, FactoriesNameTheMissingInput) {
  QelChainRef first = Segment({5, 0, 0}, {105, 0, 0});
  QelChainRef second = Segment({5, 30, 10}, {105, 30, 10});
  struct Case {
    const char* what;
    std::function<void()> create;
    const char* missing;
  };
  const Case cases[] = {
      {"blend without factory",
       [&] {
         CreateGeometricBlendSurface(nullptr, config, first.Get(), second.Get(), QelSkillAdvanced);
       },
       "QelGeoFactory"},
      {"blend without second curve",
       [&] {
         CreateGeometricBlendSurface(factory, config, first.Get(), nullptr, QelSkillAdvanced);
       },
       "QelCompCurve"},
      {"extrapolation without curve",
       [&] {
         CreateGeometricExtrapolSurface(factory, config, nullptr, nullptr, nullptr,
                                        QelSkillAdvanced);
       },
       "QelCompCurve"},
      {"blext without curves",
       [&] { CreateGeometricBlextSurface(factory, config, 2, nullptr, nullptr); }, "QelCompCurve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectCountCheck unchanged(factory);
    try {
      c.create();
      ADD_FAILURE() << "no error";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20003u);
      EXPECT_STREQ(error.GetParameter(1), "QelGeometricBlendSurface");
      EXPECT_STREQ(error.GetParameter(2), c.missing);
    }
  }
}

TEST_F(GeometricBlendTest, TangencyNeedsCurvesOnSurfaces) {
  QelChainRef first = Segment({5, 0, 0}, {105, 0, 0});
  QelChainRef second = Segment({5, 30, 10}, {105, 30, 10});
  {
    // An extrapolation starts tangent to its support: a free curve fails at creation and leaves
    // nothing behind.
    ObjectCountCheck unchanged(factory);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      CreateGeometricExtrapolSurface(factory, config, first.Get(), nullptr, nullptr,
                                     QelSkillAdvanced);
    }));
  }
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { blend->SetContinuity(2, 1); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetSurface(); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20001, [&] { blend->GetMultiForm(); }));
  // Indices outside the curves change nothing and raise nothing.
  blend->SetContinuity(3, 1);
  blend->SetCurveOrientation(0, -1);
  blend->SetAngularLawPhi(2, nullptr);
  blend->SetTensionLawDsDu(-1, nullptr);
  Remove(blend);
  EXPECT_EQ(blend, nullptr);
}

TEST_F(GeometricBlendTest, CurvesCrossingInsideTheRangeAreRefused) {
  QelChainRef first = Segment({0, 0, 0}, {100, 40, 0});
  QelChainRef second = Segment({0, 40, 0}, {100, 0, 0});
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  EXPECT_EQ(status, 0);
  {
    ObjectCountCheck unchanged(factory);
    try {
      blend->Run();
      ADD_FAILURE() << "no error";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInBlendIntersectingCurves_ERR_3100");
    }
  }
  Remove(blend);
}

TEST_F(GeometricBlendTest, PointedBlendRunsAndARerunRefillsTheSameSurface) {
  // The curves meet at their starts only: the blend is pointed there.
  QelChainRef first = Segment({0, 0, 0}, {100, 0, 0});
  QelChainRef second = Segment({0, 0, 0}, {100, 30, 20});
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  EXPECT_EQ(o1, 1);
  EXPECT_EQ(o2, 1);
  blend->Run();
  EXPECT_NE(blend->GetQualityStatus(), 0);
  ASSERT_EQ(blend->GetNumberOfSurfaces(), 1);
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  QelNurbsSurface* surface = blend->GetSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_FALSE(blend->NextSurface());

  // The far border of the surface, whichever it is, is the segment between the far ends.
  const QelSurLimits& limits = surface->GetLimits();
  const QelMathPoint farFirst(100, 0, 0);
  const QelMathPoint farSecond(100, 30, 20);
  double best = 1e30;
  for (double u : {limits.GetLow().GetU(), limits.GetHigh().GetU()}) {
    for (double v : {limits.GetLow().GetV(), limits.GetHigh().GetV()}) {
      const QelMathPoint corner = surface->EvalPoint(QelSurParam(u, v));
      best = std::min(best, std::min(corner.DistanceTo(farFirst), corner.DistanceTo(farSecond)));
    }
  }
  EXPECT_LT(best, 1e-3);

  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  EXPECT_EQ(blend->GetSurface(), surface);
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(GeometricBlendTest, NewDomainsAfterARunGiveOneSurfaceEach) {
  CoupledLines lines(factory, config);
  QelGeometricBlendSurface* blend =
      CreateGeometricBlextSurface(factory, config, 2, lines.curves, lines.coupling);
  blend->Run();
  ASSERT_EQ(blend->GetNumberOfSurfaces(), 1);

  // Two domains, cut at a third of the coupling's range; every domain covers curve 0 of both.
  const double* range = lines.coupling->GetParamRange();
  const double cut = range[0] + (range[1] - range[0]) / 3;
  QelMathInterval domains[2] = {QelMathInterval(range[0], cut), QelMathInterval(cut, range[1])};
  int starts[4] = {0, 0, 0, 0};
  int ends[4] = {0, 0, 0, 0};
  blend->SetDomains(2, domains, starts, ends);
  blend->Run();
  std::vector<QelNurbsSurface*> surfaces;
  blend->BeginningSurface();
  while (blend->NextSurface()) surfaces.push_back(blend->GetSurface());
  ASSERT_EQ(surfaces.size(), 2u);

  // The two meet: the nearest corners of the second lie on the border of the first.
  double gap = 0;
  for (int corner = 0; corner < 4; ++corner) {
    const QelMathPoint p = Corner(*surfaces[1], corner);
    if (p.GetX() < 60) gap = std::max(gap, DistanceToNearestCorner(*surfaces[0], p));  // at the cut
  }
  EXPECT_LT(gap, 1e-3);
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(GeometricBlendTest, FilletBlendCouplesTheCurvesByParameter) {
  // Piece for piece, cut at different places: coupled by parameter, the blend runs from end to
  // end of both.
  QelChainRef first = Polyline(factory, config, {{5, 0, 0}, {60, 0, 0}, {105, 0, 0}});
  QelChainRef second = Polyline(factory, config, {{5, 30, 10}, {35, 33, 14.5}, {105, 40, 25}});
  QelGeometricBlendSurface* fillet = CreateGeometricFilletBlendSurface(
      factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  fillet->Run();
  EXPECT_NE(fillet->GetQualityStatus(), 0);
  fillet->BeginningSurface();
  ASSERT_TRUE(fillet->NextSurface());
  const QelNurbsSurface* surface = fillet->GetSurface();
  ExpectCornersAt(*surface, {{5, 0, 0}, {105, 0, 0}, {5, 30, 10}, {105, 40, 25}});
  Remove(fillet);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(GeometricBlendTest, PolesVisualisationShowsEveryDomain) {
  // The poles and legs of each domain stand in the factory until the visualisation is turned off.
  CoupledLines lines(factory, config);
  QelGeometricBlendSurface* blend =
      CreateGeometricBlextSurface(factory, config, 2, lines.curves, lines.coupling);
  const auto shown = [&] {
    const int before = factory->GetNumberOfObjects();
    blend->SetPolesVisualisation(1);
    blend->Run();
    const int made = factory->GetNumberOfObjects() - before;
    blend->SetPolesVisualisation(0);
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
    return made;
  };
  const int whole = shown();
  const double* range = lines.coupling->GetParamRange();
  const double cut = range[0] + (range[1] - range[0]) / 3;
  QelMathInterval domains[2] = {QelMathInterval(range[0], cut), QelMathInterval(cut, range[1])};
  int starts[4] = {0, 0, 0, 0};
  int ends[4] = {0, 0, 0, 0};
  blend->SetDomains(2, domains, starts, ends);
  // Between straight curves each domain marches into the same bilinear net: both are shown.
  const int cutInTwo = shown();
  EXPECT_GT(whole, 0);
  EXPECT_EQ(cutInTwo, 2 * whole);
  // A visualising run makes no surface and leaves the next run a first run.
  blend->BeginningSurface();
  EXPECT_FALSE(blend->NextSurface());
  blend->Run();
  int count = 0;
  blend->BeginningSurface();
  while (blend->NextSurface()) ++count;
  EXPECT_EQ(count, 2);
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(GeometricBlendTest, MultiFormOutputMergesTheDomains) {
  CoupledLines lines(factory, config);
  QelGeometricBlendSurface* blend =
      CreateGeometricBlextMultiForm(factory, config, 2, lines.curves, lines.coupling);
  const double* range = lines.coupling->GetParamRange();
  const double cut = range[0] + (range[1] - range[0]) / 3;
  QelMathInterval domains[2] = {QelMathInterval(range[0], cut), QelMathInterval(cut, range[1])};
  int starts[4] = {0, 0, 0, 0};
  int ends[4] = {0, 0, 0, 0};
  blend->SetDomains(2, domains, starts, ends);
  blend->Run();
  blend->BeginningSurface();
  EXPECT_FALSE(blend->NextSurface());
  const QelFrFNurbsMultiForm* merged = blend->GetMultiForm();
  ASSERT_NE(merged, nullptr);
  // One form a curve, running along it over both domains, which join at an inner knot.
  ASSERT_EQ(merged->GetNumberOfForms(), 2);
  const QelKnotVector* knots = merged->GetKnotVector();
  ASSERT_EQ(knots->GetNumberOfKnots(), 3);
  const double start = knots->GetKnots()[0], end = knots->GetKnots()[2];
  const QelMathPoint expected[2][2] = {{{5, 0, 0}, {105, 0, 0}}, {{5, 30, 10}, {105, 40, 25}}};
  for (int form = 1; form <= 2; ++form) {
    SCOPED_TRACE(form);
    const QelMathPoint& a = expected[form - 1][0];
    const QelMathPoint& b = expected[form - 1][1];
    EXPECT_LT(merged->EvalPoint(start, form).DistanceTo(a), 1e-3);
    EXPECT_LT(merged->EvalPoint(end, form).DistanceTo(b), 1e-3);
    const QelMathVector along = (b - a).Normalized();
    for (int k = 1; k < 10; ++k) {
      const QelMathVector offset = merged->EvalPoint(start + k * (end - start) / 10, form) - a;
      EXPECT_LT((offset - along * offset.Dot(along)).Norm(), 1e-3);
    }
  }
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(GeometricBlendTest, SetCurveCouplesTheNewCurve) {
  QelChainRef first = Segment({5, 0, 0}, {105, 0, 0});
  QelChainRef second = Segment({5, 30, 10}, {105, 40, 25});
  QelChainRef other = Segment({0, -35, 15}, {110, -30, 5});
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  blend->SetCurve(3, other.Get());  // no curve 3: nothing changes
  blend->SetCurve(2, other.Get());
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* surface = blend->GetSurface();
  ExpectCornersAt(*surface, {{5, 0, 0}, {105, 0, 0}, {0, -35, 15}, {110, -30, 5}});
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// The poles of the first surface of a blend run now.
std::vector<QelMathPoint> RunPoles(QelGeometricBlendSurface& blend) {
  blend.Run();
  blend.BeginningSurface();
  std::vector<QelMathPoint> poles;
  if (!blend.NextSurface()) return poles;
  const QelMathGridOfPoints& grid = blend.GetSurface()->GetControlPoints();
  for (int i = 0; i < grid.GetNumberOfRows(); ++i) {
    for (int j = 0; j < grid.GetNumberOfColumns(); ++j) poles.push_back(grid.GetPoint(i, j));
  }
  return poles;
}

bool SamePoles(const std::vector<QelMathPoint>& a, const std::vector<QelMathPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].DistanceTo(b[k]) != 0.0) return false;
  }
  return true;
}

// A blend given its second curve again is coupled as its factory coupled it: through the precise
// mappings, the caller's mappings, or by parameter for the fillet blend, and within the limits it
// was made with, so that it answers the same surface to the last bit. Below the level it got the
// older imposed-points coupling, and below the next one the whole curves, and another surface. The
// curves' speeds vary, and their pieces are cut at other places, so that every coupling pairs them
// otherwise.
TEST_F(GeometricBlendTest, SetCurveKeepsTheCouplingOfTheFactory) {
  QelChainRef first = QelChainRef::Adopt(sample_chains::RefinedBezier(
      factory, config, {{5, 0, 0}, {6, 2, 0}, {9, 4, 1}, {105, 0, 0}}, -0.4, 1.7, {0.3}));
  QelChainRef second = Polyline(factory, config, {{5, 30, 10}, {35, 33, 14.5}, {105, 40, 25}});
  QelFrFCompositeCurveMapping* mappings[2] = {
      CreateDeprecatedUnpreciseCompositeCurveMapping(first.Get()),
      CreateDeprecatedUnpreciseCompositeCurveMapping(second.Get())};
  const QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
  // From a tenth to seven tenths of the first curve of each chain.
  const auto within = [](const QelFrFCompositeCurve& chain) {
    const QelCrvLimits whole = chain.GetCurveLimits(0);
    const double a = whole.GetLow().GetParam(), b = whole.GetHigh().GetParam();
    return QelFrFCCvLimits(QelFrFCCvParam(0, chain.GetCurve(0)->CreateParam(a + 0.1 * (b - a))),
                           QelFrFCCvParam(0, chain.GetCurve(0)->CreateParam(a + 0.7 * (b - a))));
  };
  const QelFrFCCvLimits limits[2] = {within(*first), within(*second)};
  const QelFrFCompositeCurveMapping* const noMappings[2] = {nullptr, nullptr};
  using Maker = std::function<QelGeometricBlendSurface*(QelSoftwareConfiguration*)>;
  struct Kind {
    const char* name;
    Maker make;
    short former;  // the level below the one that keeps the factory's coupling
  };
  const short coupling = QelVyrVersionLevel_GeometricBlend_SetCurveKeepsCoupling - 1;
  const short withinLimits = QelVyrVersionLevel_GeometricBlend_SetCurveKeepsLimits - 1;
  const Kind kinds[] = {{"precise mappings",
                         [&](QelSoftwareConfiguration* c) {
                           return CreateGeometricBlendSurface(factory, c, 1, first.Get(),
                                                              second.Get(), QelSkillAdvanced);
                         },
                         coupling},
                        {"the caller's mappings",
                         [&](QelSoftwareConfiguration* c) {
                           return CreateGeometricBlendSurface(factory, c, curves, nullptr, mappings,
                                                              QelSkillAdvanced);
                         },
                         coupling},
                        {"fillet blend",
                         [&](QelSoftwareConfiguration* c) {
                           return CreateGeometricFilletBlendSurface(factory, c, first.Get(),
                                                                    second.Get(), QelSkillAdvanced);
                         },
                         coupling},
                        {"limits",
                         [&](QelSoftwareConfiguration* c) {
                           return CreateGeometricBlendSurface(factory, c, curves, limits,
                                                              noMappings, QelSkillAdvanced);
                         },
                         withinLimits},
                        {"limits and the caller's mappings",
                         [&](QelSoftwareConfiguration* c) {
                           return CreateGeometricBlendSurface(factory, c, curves, limits, mappings,
                                                              QelSkillAdvanced);
                         },
                         withinLimits}};
  for (const auto& [name, make, former] : kinds) {
    for (const short level : {GetKqfVyrLevel(), former}) {
      SCOPED_TRACE(std::string(name) + " at level " + std::to_string(level));
      const std::unique_ptr<QelGeometricBlendSurface> blend(
          make(GetVyrSoftwareConfiguration(level)));
      const std::vector<QelMathPoint> before = RunPoles(*blend);
      ASSERT_FALSE(before.empty());
      blend->SetCurve(2, second.Get());
      EXPECT_EQ(SamePoles(RunPoles(*blend), before), level == GetKqfVyrLevel());
      // A missing curve is refused at every level: there is no coupling to make of it.
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { blend->SetCurve(2, nullptr); }));
    }
  }
  for (QelFrFCompositeCurveMapping*& mapping : mappings) Remove(mapping);
}

// With the caller's mappings a curve put in the place of one keeps the caller's mapping of the
// other, and gets the precise mapping. A missing curve is refused, and the blend stays as it was.
TEST_F(GeometricBlendTest, SetCurveMapsANewCurveByItsArcLength) {
  QelChainRef first = QelChainRef::Adopt(sample_chains::RefinedBezier(
      factory, config, {{5, 0, 0}, {6, 2, 0}, {9, 4, 1}, {105, 0, 0}}, -0.4, 1.7, {0.3}));
  QelChainRef second = Polyline(factory, config, {{5, 30, 10}, {105, 40, 25}});
  QelChainRef other = Polyline(factory, config, {{5, 30, 10}, {35, 33, 14.5}, {105, 40, 25}});
  QelFrFCompositeCurveMapping* given[2] = {
      CreateDeprecatedUnpreciseCompositeCurveMapping(first.Get()),
      CreateDeprecatedUnpreciseCompositeCurveMapping(second.Get())};
  QelFrFCompositeCurveMapping* expected[2] = {given[0],
                                              CreatePreciseCompositeCurveMapping(other.Get())};
  const QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
  const QelFrFCompositeCurve* otherCurves[2] = {first.Get(), other.Get()};
  {
    const std::unique_ptr<QelGeometricBlendSurface> blend(
        CreateGeometricBlendSurface(factory, config, curves, nullptr, given, QelSkillAdvanced));
    const std::unique_ptr<QelGeometricBlendSurface> reference(CreateGeometricBlendSurface(
        factory, config, otherCurves, nullptr, expected, QelSkillAdvanced));
    const std::vector<QelMathPoint> before = RunPoles(*blend);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { blend->SetCurve(2, nullptr); }));
    EXPECT_TRUE(SamePoles(RunPoles(*blend), before));
    blend->SetCurve(2, other.Get());
    EXPECT_TRUE(SamePoles(RunPoles(*blend), RunPoles(*reference)));
  }
  for (QelFrFCompositeCurveMapping*& mapping : given) Remove(mapping);
  Remove(expected[1]);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(GeometricBlendTest, TwistedBlendIsRefusedAndKeepsTheEarlierResult) {
  // Two parallel segments of one plane: coupled end to end the other way, the rulings cross.
  QelChainRef first = Segment({5, 0, 0}, {105, 0, 0});
  QelChainRef second = Segment({5, 30, 0}, {105, 30, 0});
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  QelNurbsSurface* earlier = blend->GetSurface();
  blend->InvertCurveOrientation(2);
  {
    ObjectCountCheck unchanged(factory);
    try {
      blend->Run();
      ADD_FAILURE() << "no error";
    } catch (const QelTopOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "TopOpInBlendTwist_ERR_7084");
      EXPECT_STREQ(error.GetMsgCatalog(), "QelTopologicalOperators");
      EXPECT_TRUE(error.GetDiagnosisList().empty());  // no call-backs, no bodies
    }
  }
  EXPECT_EQ(blend->GetQualityStatus(), 0);
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  EXPECT_EQ(blend->GetSurface(), earlier);
  // With call-backs the twisted domain is shown: its surface and the detector's.
  // The surfaces belong to the bodies: removing the bodies leaves the factory as it was.
  QelDefaultTopologyCallBacks callBacks;
  blend->SetFrFTopologyCallBacks(&callBacks);
  const int before = factory->GetNumberOfObjects();
  try {
    blend->Run();
    ADD_FAILURE() << "no error";
  } catch (const QelTopOpInError& error) {
    ASSERT_EQ(error.GetDiagnosisList().size(), 1u);
    const QelVyrDiagnosis& diagnosis = error.GetDiagnosisList().front();
    EXPECT_STREQ(diagnosis.GetMsgId(), "TopOpInBlendTwist_ERR_7084");
    ASSERT_EQ(diagnosis.GetFirstLocation().Size(), 1);
    ASSERT_EQ(diagnosis.GetSecondLocation().Size(), 1);
    factory->Remove(diagnosis.GetFirstLocation()[1], 1);
    factory->Remove(diagnosis.GetSecondLocation()[1], 1);
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
  blend->SetFrFTopologyCallBacks(nullptr);
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(GeometricBlendTest, LimitsRestrictTheBlendedRange) {
  QelChainRef first = Segment({5, 0, 0}, {105, 0, 0});
  QelChainRef second = Segment({5, 30, 10}, {105, 40, 25});
  // A fifth in from each end of both curves.
  const auto within = [](const QelFrFCompositeCurve& chain) {
    const QelCrvLimits whole = chain.GetCurveLimits(0);
    const double a = whole.GetLow().GetParam(), b = whole.GetHigh().GetParam();
    return QelFrFCCvLimits(QelFrFCCvParam(0, chain.GetCurve(0)->CreateParam(a + 0.2 * (b - a))),
                           QelFrFCCvParam(0, chain.GetCurve(0)->CreateParam(b - 0.2 * (b - a))));
  };
  const QelFrFCCvLimits limits[2] = {within(*first), within(*second)};
  const QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
  const QelFrFCompositeCurveMapping* mappings[2] = {nullptr, nullptr};
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, curves, limits, mappings, QelSkillAdvanced);
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface* surface = blend->GetSurface();
  ExpectCornersAt(*surface, {{25, 0, 0}, {85, 0, 0}, {25, 32, 13}, {85, 38, 22}});
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// The distance from a point to a helix between two parameters: the nearest of 1000 samples, then
/// a ternary search beside it, where the distance has one minimum.
double DistanceToHelix(const QelHelix& helix, double start, double end, const QelMathPoint& point) {
  constexpr int kSamples = 1000;
  const auto at = [&](double t) { return helix.EvalPoint(QelCrvParam(t)).DistanceTo(point); };
  int nearest = 0;
  for (int k = 1; k <= kSamples; ++k) {
    if (at(start + (end - start) * k / kSamples) < at(start + (end - start) * nearest / kSamples))
      nearest = k;
  }
  double low = start + (end - start) * std::max(nearest - 1, 0) / kSamples;
  double high = start + (end - start) * std::min(nearest + 1, kSamples) / kSamples;
  for (int step = 0; step < 100; ++step) {
    const double a = low + (high - low) / 3, b = high - (high - low) / 3;
    (at(a) < at(b) ? high : low) = at(a) < at(b) ? b : a;
  }
  return at(0.5 * (low + high));
}

TEST_F(GeometricBlendTest, BlendsBetweenHelixChainsLieOnTheirHelicesAtBothLevelsOfTheirDistances) {
  // Coaxial helices of radii 10 and 14, the outer 3 higher, in one or two pieces, the outer chain
  // reversed or not, near the origin or 1e4 from it. The joints' distances run at the blend's level
  // from the level that gives them the configuration, at level 0 below it: the surfaces are the
  // same.
  struct Row {
    int turns, pieces;
    bool reversed;
    double far, pitch;
  };
  const Row rows[] = {{1, 1, false, 0, 4}, {1, 2, true, 1e4, 25}, {3, 2, false, 1e4, 4},
                      {3, 1, true, 0, 25}, {12, 2, true, 0, 4},   {12, 1, false, 1e4, 25}};
  const short levels[] = {QelVyrVersionLevel_Blend_JointDistancesAtTheCallersLevel - 1,
                          GetKqfVyrLevel()};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.turns << " turns, " << row.pieces << " pieces, far " << row.far
                 << ", pitch " << row.pitch << (row.reversed ? ", reversed" : ""));
    const QelMathPoint origin(row.far, -0.3 * row.far, 0.1 * row.far);
    const double end = 2 * QelPI * row.turns;
    std::vector<double> poles[2];
    for (int l = 0; l < 2; ++l) {
      const short level = levels[l];
      QelSoftwareConfiguration* configured = GetVyrSoftwareConfiguration(level);
      std::vector<QelCurve*> pieces[2];
      std::vector<const QelHelix*> helices[2];
      for (int side = 0; side < 2; ++side) {
        QelHelixDefinition definition;
        definition.origin = origin + QelMathVector(0, 0, 3.0 * side);
        definition.radiusFactor = side == 0 ? 10 : 14;
        definition.heightFactor = row.pitch / (2 * QelPI);
        for (int k = 0; k < row.pieces; ++k) {
          QelHelix* helix =
              factory->CreateHelix(definition, end * k / row.pieces, end * (k + 1) / row.pieces);
          pieces[side].push_back(helix);
          helices[side].push_back(helix);
        }
      }
      if (row.reversed) std::reverse(pieces[1].begin(), pieces[1].end());
      QelChainRef inner = sample_chains::Of(pieces[0], configured);
      QelChainRef outer = sample_chains::Of(pieces[1], configured);
      QelGeometricBlendSurface* blend = CreateGeometricBlendSurface(
          factory, configured, inner.Get(), outer.Get(), QelSkillAdvanced);
      int o1 = 0, o2 = 0, s2 = 0, status = -1;
      blend->SetDefaultConfiguration(o1, o2, s2, status);
      blend->Run();
      blend->BeginningSurface();
      ASSERT_TRUE(blend->NextSurface()) << "level " << level;
      const QelNurbsSurface& surface = *blend->GetSurface();
      // At the newest level each helix has a border of the surface on it within the tolerance of
      // the march, 1e-3: the border whose middle lies nearest, at 41 points along it.
      const QelSurLimits& limits = surface.GetLimits();
      const auto borderPoint = [&](int border, double s) {
        return surface.EvalPoint(
            border < 2 ? QelSurParam(border == 0 ? limits.GetULow() : limits.GetUHigh(),
                                     std::lerp(limits.GetVLow(), limits.GetVHigh(), s))
                       : QelSurParam(std::lerp(limits.GetULow(), limits.GetUHigh(), s),
                                     border == 2 ? limits.GetVLow() : limits.GetVHigh()));
      };
      for (int side = 0; side < 2 && l == 1; ++side) {
        const auto toChain = [&](const QelMathPoint& point) {
          double nearest = HUGE_VAL;
          for (int k = 0; k < row.pieces; ++k) {
            nearest = std::min(nearest, DistanceToHelix(*helices[side][k], end * k / row.pieces,
                                                        end * (k + 1) / row.pieces, point));
          }
          return nearest;
        };
        int onHelix = 0;
        for (int border = 1; border < 4; ++border) {
          if (toChain(borderPoint(border, 0.5)) < toChain(borderPoint(onHelix, 0.5)))
            onHelix = border;
        }
        double farthest = 0;
        for (int k = 0; k <= 40; ++k) {
          farthest =
              std::max(farthest, toChain(borderPoint(onHelix, (k + 0.37 * (k % 40 > 0)) / 40)));
        }
        EXPECT_LT(farthest, 1e-3 * (1 + 1e-6)) << "helix " << side;
      }
      const QelMathGridOfPoints& grid = surface.GetControlPoints();
      poles[l].assign(grid.GetCoords(),
                      grid.GetCoords() + 3 * grid.GetNumberOfRows() * grid.GetNumberOfColumns());
      Remove(blend);
    }
    EXPECT_EQ(poles[0], poles[1]);
  }
}

}  // namespace
}  // namespace galvorn
