/*
 * Builds lofts of profiles along guides and checks the sections they give against positions worked
 * out by hand. The fixture holds the guides, base curves, frame, coupling and shape as raw
 * pointers: Build makes the inputs, Create makes the shape from them, and its destructor removes
 * them all. Wherever a test evaluates points, it first calls InitiateAbstractProfile on the shape.
 * The later tests install an area law or a section solver on the shape and read back poles, raised
 * errors or step measures. Geometry is chosen so that each expected value follows from simple
 * scaling, rotation or shifting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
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

/// Break records of the vertices of a profile, on the guide of each rank, or off the guides for
/// rank 0; a new array, which the set of base curves takes.
QelPGMBreakInfo** VertexRecords(const std::vector<int>& ranks) {
  // One entry per vertex, both ends included, so a profile of four segments needs five ranks even
  // when it is closed. Ranks count from 1: {0, 1, 2, 0} puts the two middle vertices on the first
  // and second guide and leaves the ends off the guides.
  auto** records = new QelPGMBreakInfo*[ranks.size()];
  for (std::size_t k = 0; k < ranks.size(); ++k) {
    auto* info = new QelBreakInfo(GetKqfVyrLevel());
    info->SetIsOnGuide(ranks[k] != 0);
    info->SetGuideRank(ranks[k]);
    records[k] = info;
  }
  return records;
}

/// A loft through profiles along guides, built as the front-end builds it: the profiles carry
/// their sweep parameters, pole tags and break informations, and the shape is initiated by hand.
class CrvCrvShapeTest : public GeometryTest {
 protected:
  // The shape goes first because it was made from the four objects removed after it. Coupling is
  // still null here when a test built without one, so Remove is also called on null. The body runs
  // before the members are destroyed, so `chains` and `tags` outlive the objects that use them.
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
    // The degree is one less than the number of poles, on a single arc over [0, 1]: four poles
    // give a cubic. At least two poles are needed for a curve of degree one.
    const QelKnotVector knots =
        QelKnotVector::CreateOneArc(static_cast<int>(poles.size()) - 1, 0.0, 1.0);
    QelCurve* curve = factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
    return Of({curve}, config);
  }

  /// The guides as second guides; profiles at their parameters, every pole tagged `tag`, a
  /// break information per vertex, on guide ranks `ranks` (0 none).
  void Build(std::vector<QelFrFCompositeCurve*> guideChains,
             std::vector<QelFrFCompositeCurve*> profileChains, std::vector<double> parameters,
             std::vector<int> poleTags, std::vector<int> ranks, bool withCoupling, int closed = 0) {
    const int g = static_cast<int>(guideChains.size());
    guides = CreateSetOfGuides(owner, g, g, 0, guideChains.data(), guideChains.data(), nullptr);
    std::vector<int> orientations(profileChains.size(), 1);
    baseCurves = CreateSetOfBaseCurves(owner, static_cast<int>(profileChains.size()),
                                       profileChains.data(), orientations.data(), 0, 0, nullptr,
                                       nullptr, nullptr, nullptr, 0, closed, 0, 0.0, 0);
    // The frame runs on the first guide, so guideChains must not be empty and its order matters:
    // guide 0 acts as the spine in the tests that use Build.
    frame = CreateOrthoMovingFrame(owner, guideChains[0], 1);
    // The coupling takes in all the guides, the spine included. Without it the member keeps its
    // null value and Create passes that null on.
    if (withCoupling) {
      QelList<QelFrFCompositeCurve*> list;
      for (QelFrFCompositeCurve* chain : guideChains) list.Append(chain);
      coupling = CreateIntersectCoupling(owner, &list, frame, 1);
    }
    QelFrFProfile* first = baseCurves->GetProfile(0);
    // Each profile k takes parameters[k], so there must be at least as many parameters as
    // profiles.
    for (int k = 0; k < baseCurves->GetNumberOfProfiles(); ++k) {
      QelFrFProfile* profile = baseCurves->GetProfile(k);
      profile->SetAttachedValue(parameters[k]);
      // One tag for every pole, or one per pole.
      std::vector<int>& own = tags.emplace_back(poleTags);
      // A single tag is spread over the profile's poles: {1} on a cubic becomes {1, 1, 1, 1}. A
      // longer list is used as given and must already have one entry per pole.
      if (own.size() == 1)
        own.assign(static_cast<std::size_t>(profile->GetNumberOfControlPoints()), poleTags[0]);
      // The profile reads the tags through this raw pointer, so the vector has to stay in the
      // fixture's list, unresized, for as long as the profile is used.
      profile->SetControlPointTags(own.data());
    }
    // The first profile takes the records and their array; no ranks, no records.
    if (ranks.empty()) return;
    baseCurves->SetVertexRecords(VertexRecords(ranks), static_cast<int>(ranks.size()));
    (void)first;
  }

  QelFrFSweepShape* Create(QelSoftwareConfiguration* configuration = nullptr) {
    // Without an argument the fixture's own configuration applies; the step test passes one of
    // another level to get the behaviour of that level. No shape constraints are given here, hence
    // the null and the count 0.
    shape = CreateCrvCrvShape(factory, configuration ? configuration : config, guides, baseCurves,
                              frame, coupling, nullptr, 0, nullptr);
    return shape;
  }

  /// The closed 10 x 10 square about (5, 0) in the plane z, as four segments.
  QelChainRef Square(double z) {
    const QelMathPoint corners[4] = {QelMathPoint(0, -5, z), QelMathPoint(10, -5, z),
                                     QelMathPoint(10, 5, z), QelMathPoint(0, 5, z)};
    std::vector<QelCurve*> sides;
    // The modulo brings the last side back to corner 0, so the chain closes exactly. Each square
    // has an area of 100, which the area tests take as their starting value.
    for (int k = 0; k < 4; ++k)
      sides.push_back(factory->CreateLine(corners[k], corners[(k + 1) % 4]));
    return Of(sides, config);
  }

  /// Proof 1's loft: a cubic between two guides, doubled at the far end.
  void BuildSimilarLoft() {
    const std::vector<QelMathPoint> poles = {QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0),
                                             QelMathPoint(8, -2, 0), QelMathPoint(10, 0, 0)};
    std::vector<QelMathPoint> doubled;
    // Doubling x and y matches the second guide, which runs from x = 10 to x = 20 while the first
    // stays at the origin, so both profiles begin and end on the guides.
    for (const QelMathPoint& p : poles) doubled.push_back(QelMathPoint(2 * p[0], 2 * p[1], 100));
    // Build receives bare pointers, so the chains are kept in a member: as locals, these
    // references would be gone when this method returns, before the test creates its shape.
    chains = {Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100)),
              Segment(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 100)), Bezier(poles),
              Bezier(doubled)};
    Build({chains[0].Get(), chains[1].Get()}, {chains[2].Get(), chains[3].Get()}, {0.0, 1.0}, {1},
          {1, 2}, true);
  }
  std::vector<QelChainRef> chains;

  // Evaluates the section at w and groups the flat x, y, z output into points. The buffer is sized
  // from GetNbOfPoints at the time of the call, so anything that changes the point count must be
  // set before.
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
  std::list<std::vector<int>> tags;
};

// Both profiles and the distance between the guides grow by the same factor, so the section at t
// must be the first profile scaled by 1 + t and lifted to 100 t. At t = 0.3 the pole (3, 4, 0) is
// expected at (3.9, 5.2, 30).
TEST_F(CrvCrvShapeTest, SimilarProfilesGiveSimilarSections) {
  const std::vector<QelMathPoint> poles = {QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0),
                                           QelMathPoint(8, -2, 0), QelMathPoint(10, 0, 0)};
  std::vector<QelMathPoint> doubled;
  for (const QelMathPoint& p : poles) doubled.push_back(QelMathPoint(2 * p[0], 2 * p[1], 100));
  QelChainRef spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  QelChainRef rail = Segment(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 100));
  QelChainRef first = Bezier(poles);
  QelChainRef last = Bezier(doubled);
  Build({spine.Get(), rail.Get()}, {first.Get(), last.Get()}, {0.0, 1.0}, {1}, {1, 2}, true);
  // The cast gives access to the segment queries, which are called on the concrete class; the
  // ASSERT stops the test before a null result is used.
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

TEST_F(CrvCrvShapeTest, MultiShapeTakesItsDomainsReferenceGuideAndSpineFlag) {
  BuildSimilarLoft();
  for (int guide : {0, 1}) {
    QelFrFSweepShape* multi = CreateCrvCrvMultiShape(factory, config, guides, baseCurves, frame,
                                                     coupling, guide, 0, nullptr, 0, nullptr);
    EXPECT_GE(multi->GetNbDomains(), 1);
    EXPECT_EQ(multi->GetIntOptionA(), guide);
    // The frame runs on guide 0.
    EXPECT_EQ(multi->GetSectionFlag(), guide != 0);
    Remove(multi);
  }
}

// The constraint sits on guide 0, which is also the frame's spine, so the cross product that would
// give the first axis has no length. The test asks for a unit axis square to the third direction
// all the same. The origin at 0.4 is 40 along the spine of length 100.
TEST_F(CrvCrvShapeTest, TangencyAxisStaysDefinedWhenTheGuideCrossesTheFramesSquarely) {
  BuildSimilarLoft();
  const double parameters[2] = {0.0, 1.0};
  const double values[2] = {0.0, 0.0};
  QelTemporary<QelLaw> law(factory->CreateSplineLaw(2, parameters, values));
  QelFrFShapeConstraint* constraint =
      CreateShapeConstraint(chains[0]->GetCurve(0), law.Get(), law.Get(), law.Get(), FrFG1, 1, 1);
  constraint->SetType(QelFrFShapeConstraint_Tangency);
  shape = CreateCrvCrvShape(factory, config, guides, baseCurves, frame, coupling, &constraint, 1,
                            nullptr);
  // The spine guide runs along the frame's normal: D x W vanishes.
  QelMathAxis axis;
  shape->GetAxisSystem(0.4, axis);
  const QelMathVector x = axis.GetFirstDirection();
  EXPECT_NEAR(x.Norm(), 1.0, 1e-12);
  EXPECT_NEAR(x.Dot(axis.GetThirdDirection()), 0.0, 1e-12);
  EXPECT_LT(axis.GetOrigin().DistanceTo(QelMathPoint(0, 0, 40)), 1e-9);
  // The shape was created with this constraint, so it is removed first. The law is released later
  // still, when its temporary leaves the scope.
  Remove(shape);
  Remove(constraint);
}

TEST_F(CrvCrvShapeTest, SegmentCountsFollowGuidesFixedPointsAndClosure) {
  QelChainRef spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  QelChainRef rail = Segment(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 100));
  QelChainRef profile = Bezier({QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0),
                                QelMathPoint(8, -2, 0), QelMathPoint(10, 0, 0)});
  // One guide on open profiles, no fixed point, no coupling: one transformation.
  Build({spine.Get()}, {profile.Get()}, {0.0}, {0}, {1, 0}, false);
  auto* single = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->IsSingleTransfo());
  EXPECT_EQ(single->GetNbSegments(), 0);

  // A set without guides is refused before anything is made.
  QelFrFCompositeCurve* first[1] = {spine.Get()};
  // One first guide but no second guide: the null coupling and the valid base curves passed below
  // leave the missing second guides as the input that differs, and code 0x20008 is expected. Null
  // base curves give 0x20003 instead.
  QelFrFSetOfGuides* none = CreateSetOfGuides(owner, 1, 0, 0, first, first, nullptr);
  ASSERT_EQ(none->GetNbSecondGuides(), 0);
  {
    // The inner braces end the count check before `none` is removed, so that removal does not fall
    // within the counted span.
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

/// Gives each profile of the set its parameter and tags its poles by arc: arc j lies in segment
/// j, whatever the poles the set gives each arc. The tags live in `tags`, which the profiles read.
void TagArcsBySegment(QelFrFSetOfBaseCurves& baseCurves, const std::vector<double>& parameters,
                      std::list<std::vector<int>>& tags) {
  for (int k = 0; k < static_cast<int>(parameters.size()); ++k) {
    QelFrFProfile* profile = baseCurves.GetProfile(k);
    profile->SetAttachedValue(parameters[k]);
    std::vector<int>& own = tags.emplace_back();
    // Each arc adds its index once per control point it has now. Three arcs of two poles would
    // give 0 0 1 1 2 2. If the pole counts change afterwards the tags no longer line up, so this
    // has to run after the vertex records are set.
    for (int j = 0; j < profile->GetNumberOfForms(); ++j)
      own.insert(own.end(), profile->GetMultiForm(j)->GetNumberOfCPs(), j);
    profile->SetControlPointTags(own.data());
  }
}

// The spine is a quarter circle about the z axis, and the guides are quarter circles about the
// same axis at other radii and heights. A section turned by an angle about z is therefore the
// exact answer, and the tests compares poles with the first triangle turned that far.
TEST_F(CrvCrvShapeTest, ClosedProfilesThroughAFixedPointTurnWithTheFrame) {
  const double pi = std::numbers::pi;
  const QelMathPlane horizontal(QelMathPoint(0, 0, 3), QelMathVector(1, 0, 0),
                                QelMathVector(0, 1, 0));
  QelChainRef spine = Of({factory->CreateCircle(20, horizontal, 0, pi / 2)}, config);
  QelChainRef inner = Of(
      {factory->CreateCircle(
          10, QelMathPlane(QelMathPoint(0, 0, 8), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)),
          0, pi / 2)},
      config);
  QelChainRef outer = Of(
      {factory->CreateCircle(
          15, QelMathPlane(QelMathPoint(0, 0, -2), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)),
          0, pi / 2)},
      config);
  // The fixed point lies on the z axis, so `turned` leaves it where it is and all three profiles
  // pass through it. Points a and b are the starts of the inner and outer guide, and their turned
  // images stay on those guides.
  const QelMathPoint fixed(0, 0, 3), a(10, 0, 8), b(15, 0, -2);
  const auto turned = [](const QelMathPoint& p, double angle) {
    return QelMathPoint(p[0] * std::cos(angle) - p[1] * std::sin(angle),
                        p[0] * std::sin(angle) + p[1] * std::cos(angle), p[2]);
  };
  std::vector<QelChainRef> profiles;
  for (double angle : {0.0, pi / 4, pi / 2}) {
    const QelMathPoint ta = turned(a, angle), tb = turned(b, angle);
    profiles.push_back(Of({factory->CreateLine(fixed, ta), factory->CreateLine(ta, tb),
                           factory->CreateLine(tb, fixed)},
                          config));
  }
  // The set-up is written out here instead of calling Build, because Build tags the poles before
  // it sets the vertex records. Here the records come first and the tags are counted from the arcs
  // afterwards.
  guides = nullptr;
  std::vector<QelFrFCompositeCurve*> guideChains = {inner.Get(), outer.Get()};
  const int g = 2;
  guides = CreateSetOfGuides(owner, g, g, 0, guideChains.data(), guideChains.data(), nullptr);
  std::vector<QelFrFCompositeCurve*> profileChains = {profiles[0].Get(), profiles[1].Get(),
                                                      profiles[2].Get()};
  std::vector<int> orientations(3, 1);
  baseCurves = CreateSetOfBaseCurves(owner, 3, profileChains.data(), orientations.data(), 0, 0,
                                     nullptr, nullptr, nullptr, nullptr, 0, 1, 0, 0.0, 0);
  frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelList<QelFrFCompositeCurve*> list;
  for (QelFrFCompositeCurve* chain : guideChains) list.Append(chain);
  coupling = CreateIntersectCoupling(owner, &list, frame, 1);
  // The four vertices are the fixed point, a on guide rank 1, b on guide rank 2, and the fixed
  // point again where the triangle closes.
  baseCurves->SetVertexRecords(VertexRecords({0, 1, 2, 0}), 4);
  // The records raise the arcs' poles; the tags follow the arcs as they are now.
  TagArcsBySegment(*baseCurves, {0.0, 0.5, 1.0}, tags);
  auto* crvCrv = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(crvCrv);
  // One segment per cut: fixed point to guide 0, guide 0 to guide 1, guide 1 back.
  EXPECT_EQ(crvCrv->GetSegmentMode(), 2);
  EXPECT_EQ(crvCrv->GetNbSegments(), 3);
  shape->InitiateAbstractProfile();
  for (double w : {0.0, 0.2, 0.5, 0.7, 1.0}) {
    // The profiles sit at parameters 0, 0.5 and 1 and at 0, 45 and 90 degrees, so parameter and
    // angle are proportional: w = 0.2 means 18 degrees.
    const double angle = w * pi / 2;
    const std::vector<QelMathPoint> poles = Poles(shape, w);
    // Arcs repeat their shared vertex, so the last pole of arc 0 is at perArc - 1 and the last of
    // arc 1 at 2 * perArc - 1. The assertion below catches a total that does not divide by three.
    const int perArc = static_cast<int>(poles.size()) / 3;
    ASSERT_EQ(poles.size(), 3u * perArc);
    EXPECT_LT(poles.front().DistanceTo(fixed), 1e-12) << w;
    EXPECT_LT(poles.back().DistanceTo(fixed), 1e-12) << w;
    EXPECT_LT(poles[perArc - 1].DistanceTo(turned(a, angle)), 1e-12) << w;
    EXPECT_LT(poles[2 * perArc - 1].DistanceTo(turned(b, angle)), 1e-12) << w;
    // The first profile turned: its arcs are lines, with their poles evenly along them.
    const QelMathPoint vertices[4] = {fixed, a, b, fixed};
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < perArc; ++k) {
        // Pole k lies at the fraction k / (perArc - 1) of its side: with four poles per arc these
        // are 0, 1/3, 2/3 and 1. The point is found on the unturned triangle and turned
        // afterwards.
        const QelMathPoint onLine =
            vertices[j] + (vertices[j + 1] - vertices[j]) * (static_cast<double>(k) / (perArc - 1));
        EXPECT_LT(poles[j * perArc + k].DistanceTo(turned(onLine, angle)), 1e-9)
            << w << " arc " << j << " pole " << k;
      }
    }
  }
}

TEST_F(CrvCrvShapeTest, InitCstPtsMakesTheControlIndexesSymmetric) {
  struct Case {
    int n, symmetric, first, second;
  };
  // Symmetric indexes mirror each other about the middle of 0 to n - 1: for n = 10 they are 3 and
  // 6, summing to 9. For n = 6 the flag changes the result from 2 and 4, whose sum is 6, to 1 and
  // 4, whose sum is 5.
  for (const Case& c : {Case{10, 1, 3, 6}, Case{6, 1, 1, 4}, Case{6, 0, 2, 4}, Case{9, 1, 2, 6}}) {
    // Starting from -1, which no case expects, makes an output that was left unwritten fail the
    // comparison.
    int first = -1, second = -1;
    QelFrFSweepCrvCrvCx2::InitCstPts(c.n, c.symmetric, first, second);
    EXPECT_EQ(first, c.first) << c.n;
    EXPECT_EQ(second, c.second) << c.n;
    if (c.symmetric) {
      EXPECT_EQ(first + second, c.n - 1) << c.n;
    }
  }
}

/// Shoelace area of a polygon in a plane z = constant.
double ShoelaceArea(const std::vector<QelMathPoint>& corners) {
  // Only x and y are summed, and the absolute value at the end makes the direction of travel
  // irrelevant. The 10 x 10 square gives terms 50, 100, 50 and 0, so twice the area is 200 and the
  // result 100.
  double twice = 0;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const QelMathPoint& a = corners[k];
    const QelMathPoint& b = corners[(k + 1) % corners.size()];
    twice += a[0] * b[1] - b[0] * a[1];
  }
  return std::abs(twice) / 2;
}

// Both profiles are the same square, so a change in size comes from the law alone. It runs
// linearly from 100 to 400, and lengths grow with the square root of the area ratio: at t = 1 the
// ratio is 4, the factor 2, and corner (0, -5) moves to (-5, -10).
TEST_F(CrvCrvShapeTest, AreaLawScalesSquaresAboutTheirCentroid) {
  QelChainRef spine = Segment(QelMathPoint(5, 0, 0), QelMathPoint(5, 0, 100));
  QelChainRef near = Square(0);
  QelChainRef far = Square(100);
  Build({spine.Get()}, {near.Get(), far.Get()}, {0.0, 1.0}, {0}, {0, 0, 0, 0, 0}, false);
  auto* crvCrv = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(crvCrv && crvCrv->IsSingleTransfo());
  const double parameters[2] = {0.0, 1.0};
  const double values[2] = {100.0, 400.0};
  QelTemporary<QelLaw> law(factory->CreateSplineLaw(2, parameters, values));
  // The law is installed after creation and before the profile is initiated; the other area test
  // with a law keeps the same order.
  crvCrv->SetAreaOption(law.Get());
  shape->InitiateAbstractProfile();
  for (double t : {0.25, 0.5, 1.0}) {
    const std::vector<QelMathPoint> poles = Poles(shape, t);
    ASSERT_EQ(poles.size(), 8u);
    // Each of the four sides has two poles, and its end pole repeats the start of the next side.
    // The even indexes therefore give each corner once.
    const std::vector<QelMathPoint> corners = {poles[0], poles[2], poles[4], poles[6]};
    const double target = 100 + 300 * t;
    EXPECT_NEAR(ShoelaceArea(corners), target, 1e-9 * target) << t;
    const double r = std::sqrt(target / 100);
    const QelMathPoint centroid(5, 0, 100 * t);
    const QelMathPoint square[4] = {QelMathPoint(0, -5, 0), QelMathPoint(10, -5, 0),
                                    QelMathPoint(10, 5, 0), QelMathPoint(0, 5, 0)};
    for (int k = 0; k < 4; ++k) {
      const QelMathPoint expected = centroid + (square[k] - QelMathPoint(5, 0, 0)) * r;
      EXPECT_LT(corners[k].DistanceTo(expected), 1e-9) << t << " corner " << k;
    }
    double area = 0, targetRead = 0;
    // These reads refer to the evaluation just made by Poles at this t, so another evaluation in
    // between would change what they return. Key 2 returns the target area taken from the law.
    shape->DataFromLastEval(1, nullptr, &area);
    shape->DataFromLastEval(2, nullptr, &targetRead);
    EXPECT_NEAR(targetRead, target, 1e-9 * target);
  }
}

TEST_F(CrvCrvShapeTest, ProfilesOfSeveralCurvesWithoutBreakRecordsAreRefused) {
  // The deformation engine has a break between every two curves to write into: without the
  // first profile's records the set-up is the null fault, not a read past the records.
  QelChainRef spine = Segment(QelMathPoint(5, 0, 0), QelMathPoint(5, 0, 100));
  QelChainRef near = Square(0);
  QelChainRef far = Square(100);
  Build({spine.Get()}, {near.Get(), far.Get()}, {0.0, 1.0}, {0}, {}, false);
  // Creation succeeds without the records; the fault is expected later, from the initiation.
  ASSERT_TRUE(Create());
  EXPECT_THROW(shape->InitiateAbstractProfile(), QelVyrNullError);
}

TEST_F(CrvCrvShapeTest, AreaLawThatIsNotPositiveLeavesTheSectionUnscaled) {
  QelChainRef spine = Segment(QelMathPoint(5, 0, 0), QelMathPoint(5, 0, 100));
  QelChainRef near = Square(0);
  QelChainRef far = Square(100);
  Build({spine.Get()}, {near.Get(), far.Get()}, {0.0, 1.0}, {0}, {0, 0, 0, 0, 0}, false);
  auto* crvCrv = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(crvCrv);
  const double parameters[2] = {0.0, 1.0};
  // The law is negative along its whole length, -250 at the parameter evaluated here. The section
  // must keep its area of 100 and its corner (0, -5), merely carried to z = 50.
  const double values[2] = {-100.0, -400.0};
  QelTemporary<QelLaw> law(factory->CreateSplineLaw(2, parameters, values));
  crvCrv->SetAreaOption(law.Get());
  shape->InitiateAbstractProfile();
  const std::vector<QelMathPoint> poles = Poles(shape, 0.5);
  EXPECT_NEAR(ShoelaceArea({poles[0], poles[2], poles[4], poles[6]}), 100.0, 1e-9);
  EXPECT_LT(poles[0].DistanceTo(QelMathPoint(0, -5, 50)), 1e-9);
}

TEST_F(CrvCrvShapeTest, AreaOptionRefusesThreeGuides) {
  QelChainRef a = Segment(QelMathPoint(0, -5, 0), QelMathPoint(0, -5, 100));
  QelChainRef b = Segment(QelMathPoint(10, -5, 0), QelMathPoint(10, -5, 100));
  QelChainRef c = Segment(QelMathPoint(10, 5, 0), QelMathPoint(10, 5, 100));
  QelChainRef near = Square(0);
  // The first three corners lie on the three guides. The fourth is off them, and the fifth vertex,
  // which closes the square on the first corner, is recorded with rank 0.
  Build({a.Get(), b.Get(), c.Get()}, {near.Get()}, {0.0}, {0}, {1, 2, 3, 0, 0}, true, 1);
  auto* crvCrv = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(crvCrv);
  EXPECT_EQ(crvCrv->GetSegmentMode(), 2);
  EXPECT_EQ(crvCrv->GetNbSegments(), 3);
  // The call passes a null law, so the refusal depends on the guides and not on a law's values.
  // Catching by hand lets the test compare the message id as well as the type.
  try {
    crvCrv->SetAreaOption(nullptr);
    ADD_FAILURE() << "raised nothing";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftInvalidNbOfGuideForAreaOption_ERR_3035");
  }
}

/// A section solver that answers every arc moved by (0, 0, 1).
class ShiftingSolver : public QelSectionSolverEngine {
 public:
  void InitializeSections(int, const double*, int, QelFrFNurbsMultiForm***,
                          unsigned char) override {}
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  void SetTangents(const QelMathVector*, const QelMathVector*) override {}
  // Answers with new forms copied from the input arcs, leaving the input as it was. The solver
  // keeps no pointer to what it puts in `out`, and it writes exactly `arcs` entries, so that count
  // must match the profile.
  void EvalSection(double, const QelMathPlane&, QelFrFNurbsMultiForm** in,
                   QelFrFNurbsMultiForm** out) override {
    for (int i = 0; i < arcs; ++i) {
      out[i] = new QelFrFNurbsMultiForm(*in[i]);
      out[i]->ApplyTransformation(QelMathTransformation(QelMathVector(0, 0, 1)));
    }
  }
  int arcs = 1;
};

// ShiftingSolver does not force an evaluation mode, so its EvalSection is the call that answers.
// The same section is read before and after installing it, and each pole must differ by exactly
// the solver's shift. The loft has one curve per profile, which fits the default of one arc.
TEST_F(CrvCrvShapeTest, ModeZeroSolverAnswerReplacesTheSection) {
  BuildSimilarLoft();
  Create();
  shape->InitiateAbstractProfile();
  const std::vector<QelMathPoint> before = Poles(shape, 0.4);
  ShiftingSolver solver;
  shape->SetSectionSolverEngine(&solver);
  const std::vector<QelMathPoint> after = Poles(shape, 0.4);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < after.size(); ++k)
    EXPECT_LT(after[k].DistanceTo(before[k] + QelMathVector(0, 0, 1)), 1e-12) << k;
}

/// A section solver that answers with a chain in sketch segments of the given counts.
class ChainSolver : public QelSectionSolverEngine {
 public:
  ChainSolver(QelFrFCompositeCurve* chain, std::vector<int> counts)
      : _Chain(chain), _Counts(std::move(counts)) {
    // Mode 1 sends the evaluation to EvalSectionData, which is why EvalSection can stay empty. The
    // chain is kept as a bare pointer and must outlive the solver.
    ForceEvalMode(1);
  }
  void InitializeSections(int, const double*, int, QelFrFNurbsMultiForm***,
                          unsigned char) override {}
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  void SetTangents(const QelMathVector*, const QelMathVector*) override {}
  void EvalSection(double, const QelMathPlane&, QelFrFNurbsMultiForm**,
                   QelFrFNurbsMultiForm**) override {}
  void EvalSectionData(double, const QelMathPlane&, QelSectionSolverData* data) override {
    // Zero marks the answer as a chain instead of forms. The counts say how many curves of the
    // chain belong to each sketch segment: {1, 2, 1} describes four curves in three segments.
    data->AnswerIsForms = 0;
    data->NbSketchSegments = static_cast<int>(_Counts.size());
    for (int count : _Counts) data->CurveCounts.Append(count);
    data->ResultCurve = _Chain;
  }

 private:
  QelFrFCompositeCurve* _Chain;
  std::vector<int> _Counts;
};

// An answer is accepted when its counts add up to the curves of the chain and these match the
// profile's four arcs. The first case announces four curves but has three, the second has four but
// announces two, and the third agrees on four.
TEST_F(CrvCrvShapeTest, ChainAnswerIsRefittedOnTheProfileKnotsOrRefused) {
  QelChainRef spine = Segment(QelMathPoint(5, 0, 0), QelMathPoint(5, 0, 100));
  QelChainRef near = Square(0);
  QelChainRef far = Square(100);
  Build({spine.Get()}, {near.Get(), far.Get()}, {0.0, 1.0}, {0}, {0, 0, 0, 0, 0}, false, 1);
  auto* crvCrv = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
  ASSERT_TRUE(crvCrv);
  shape->InitiateAbstractProfile();
  const double t = 0.3;
  const std::vector<QelMathPoint> before = Poles(shape, t);
  // The answer: the section's square, turned a little and lifted.
  const QelMathPoint corners[4] = {QelMathPoint(0, -5, 32), QelMathPoint(10, -4, 32),
                                   QelMathPoint(10, 6, 31), QelMathPoint(0, 5, 31)};
  std::vector<QelCurve*> sides;
  for (int k = 0; k < 4; ++k)
    sides.push_back(factory->CreateLine(corners[k], corners[(k + 1) % 4]));
  QelChainRef answer = Of(sides, config);
  std::vector<QelCurve*> three(sides.begin(), sides.end() - 1);
  QelChainRef shortAnswer = Of(three, config);

  struct Case {
    QelFrFCompositeCurve* chain;
    std::vector<int> counts;
    bool fits;
  };
  for (const Case& c : {Case{shortAnswer.Get(), {1, 2, 1}, false},
                        Case{answer.Get(), {1, 1}, false}, Case{answer.Get(), {1, 2, 1}, true}}) {
    // A fresh shape for each engine, which is meant to be installed once.
    Remove(shape);
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
    Build({spine.Get()}, {near.Get(), far.Get()}, {0.0, 1.0}, {0}, {0, 0, 0, 0, 0}, false, 1);
    // The earlier pointer refers to the shape just removed, so it has to be fetched again from the
    // new one.
    crvCrv = dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create());
    shape->InitiateAbstractProfile();
    ChainSolver solver(c.chain, c.counts);
    shape->SetSectionSolverEngine(&solver);
    std::vector<double> xyz(3 * static_cast<std::size_t>(shape->GetNbOfPoints()));
    if (!c.fits) {
      try {
        shape->EvalPoints(t, xyz.data());
        ADD_FAILURE() << "raised nothing";
      } catch (const QelTopOpInError& error) {
        EXPECT_STREQ(error.GetMsgId(), "TopOpInSweepProfilesHomogenization_ERR_7062");
      }
      // The arcs still hold the section as it was.
      for (int arc = 0; arc < 4; ++arc) {
        // The evaluation raised before a result could be relied on in `xyz`, so the arcs' own
        // forms are read instead. With two poles per arc, pole k of an arc is entry 2 * arc + k of
        // the section saved earlier.
        for (int k = 0; k < 2; ++k)
          EXPECT_LT(crvCrv->_ArcForms[arc]->GetControlPoints()[k].DistanceTo(before[2 * arc + k]),
                    1e-12);
      }
      continue;
    }
    shape->EvalPoints(t, xyz.data());
    QelFrFProfile* first = baseCurves->GetProfile(0);
    for (int arc = 0; arc < 4; ++arc) {
      // The knot vectors are compared by value, through the pointers: the refitted arc must carry
      // the first profile's knots.
      EXPECT_TRUE(*crvCrv->_ArcForms[arc]->GetKnotVector() ==
                  *first->GetMultiForm(arc)->GetKnotVector())
          << arc;
      // Two poles of three coordinates make six doubles per arc, so arc 2 starts at 12 and ends
      // with the pole at 15. The ends are compared within the factory's resolution, a looser
      // demand than the 1e-12 used for the unchanged arcs.
      EXPECT_LT(QelMathPoint(&xyz[6 * arc]).DistanceTo(corners[arc]), factory->GetResolution());
      EXPECT_LT(QelMathPoint(&xyz[6 * arc + 3]).DistanceTo(corners[(arc + 1) % 4]),
                factory->GetResolution());
    }
  }
}

// Moves one point by a known number of tolerances and checks the measure EvalStep returns. A
// vertex counts in full at both levels. A pole beside it counts a tenth at the old level and a
// half at the new one, an inner pole a tenth and a third: two tolerances give 0.2, then 1 or 2/3.
// A function-guide point counts a tenth at both.
TEST_F(CrvCrvShapeTest, EvalStepWeighsDeviationsByPoleKind) {
  struct Case {
    int pole;            // -1 a function-guide point
    double offset;       // in length tolerances
    double expected[2];  // before the balanced samples, and at the newest level
  };
  const short levels[2] = {static_cast<short>(QelVyrVersionLevel_Sweep_Well_Balanced_Samples - 1),
                           GetKqfVyrLevel()};
  for (int l = 0; l < 2; ++l) {
    BuildSimilarLoft();
    auto* crvCrv =
        dynamic_cast<QelFrFSweepCrvCrvCx2*>(Create(GetVyrSoftwareConfiguration(levels[l])));
    ASSERT_TRUE(crvCrv);
    shape->InitiateAbstractProfile();
    shape->SetFunctionGuide(coupling);
    // Pole 0 a vertex, 1 beside it, 2 an inner pole, 3 the last pole.
    crvCrv->_PoleSamplingFlags = {1, 2, 0, 0};
    const double tol = crvCrv->GetLengthTolerance();
    const int n = shape->GetNbOfPoints();
    for (const Case& c : {Case{0, 0, {0, 0}}, Case{2, 2, {0.2, 2.0 / 3}}, Case{0, 2, {2, 2}},
                          Case{1, 2, {0.2, 1}}, Case{-1, 10, {1, 1}}}) {
      std::vector<double> points(3 * static_cast<std::size_t>(n));
      // The points are evaluated afresh for each case, so one case's displacement does not carry
      // into the next. The zero offset confirms that an undisturbed section measures 0.
      shape->EvalPoints(0.4, points.data());
      // A pole of -1 selects the last point evaluated, which belongs to the function guide set
      // above; that guide must therefore be in place before n is read.
      const int index = c.pole >= 0 ? c.pole : n - 1;
      points[3 * index + 2] += c.offset * tol;
      EXPECT_NEAR(shape->EvalStep(0.4, 0, points.data()), c.expected[l], 1e-9)
          << "level " << levels[l] << " pole " << c.pole;
    }
    // Build overwrites the fixture's pointers without removing what they held, so the objects of
    // this level are removed before the next round. The order is the destructor's.
    Remove(shape);
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
  }
}

}  // namespace
}  // namespace galvorn
