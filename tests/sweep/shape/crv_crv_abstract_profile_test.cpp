/*
 * Exercises a sweep shape that lofts a section through several profiles along guides, and checks
 * its poles, derivatives, solver handling and debug records against values worked out by hand. The
 * fixture's Build makes guides, base curves, frame and optional coupling, then Create makes the
 * shape over those raw pointers. Most tests go on to call InitiateAbstractProfile and read
 * sections at a sweep parameter through Poles. Two small solver classes and a call-back recorder
 * replace the engines a caller would plug in. The order matters: inputs before shape, pole tags
 * before InitiateAbstractProfile, and the shape deleted before its inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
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
#include "sweep/interfaces/recording_call_backs.h"
#include "sweep/shape/crv_crv_abstract_work.h"
#include "sweep/shape/crv_crv_shape.h"

namespace galvorn {
namespace {

using sample_chains::Of;

// The end poles sit at x = 0 and x = 10, where the spine and the rail of SimilarLoft start, so
// both ends of the curve lie on guides.
const std::vector<QelMathPoint> kBezier = {QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0),
                                           QelMathPoint(8, -2, 0), QelMathPoint(10, 0, 0)};

/// Whether the action raises an operator error of that message.
template <class Action>
testing::AssertionResult RaisesMessage(const char* id, Action action) {
  // Only a QelError is examined; another exception type passes through to the test framework. An
  // error with a null or different message id is a failure that prints its text.
  try {
    action();
  } catch (const QelError& error) {
    if (error.GetMsgId() && std::string(error.GetMsgId()) == id) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "raised " << error.what();
  }
  return testing::AssertionFailure() << "raised nothing";
}

/// The bezier scaled by s about the z axis and lifted to z.
std::vector<QelMathPoint> Scaled(double s, double z) {
  // z replaces the pole's own height and is not scaled. Scaled(1.6, 60) turns (3, 4, 0) into (4.8,
  // 6.4, 60).
  std::vector<QelMathPoint> poles;
  for (const QelMathPoint& p : kBezier) poles.emplace_back(s * p[0], s * p[1], z);
  return poles;
}

/// A loft built as the front-end builds it: profiles with their sweep parameters, pole tags and
/// break informations, the shape made with its abstract profile left for later.
class CrvCrvAbstractProfileTest : public GeometryTest {
 protected:
  // Releasing here, in the derived destructor, happens while owner and the chains still exist,
  // since members are destroyed after this body.
  ~CrvCrvAbstractProfileTest() override { Reset(); }

  /// Releases the shape and its inputs, for the next case of a table.
  void Reset() {
    // The shape was constructed over the raw pointers removed below, so it goes first.
    delete shape;
    // Table tests call Reset after each case and the destructor calls it again; the null pointer
    // makes that second delete do nothing.
    shape = nullptr;
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
    // SimilarLoft appends to chains, so profiles left from one case would be lofted again in the
    // next. The spine and rail need no clearing, as the next case assigns them anew.
    chains.clear();
  }

  QelChainRef Segment(const QelMathPoint& a, const QelMathPoint& b) {
    return Of({factory->CreateLine(a, b)}, config);
  }
  // The degree follows from the pole count: four poles give one cubic arc on [0, 1], two would
  // give a straight one.
  QelChainRef Bezier(const std::vector<QelMathPoint>& poles) {
    const QelKnotVector knots =
        QelKnotVector::CreateOneArc(static_cast<int>(poles.size()) - 1, 0.0, 1.0);
    return Of({factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles))},
              config);
  }

  /// `ranks` gives one break information per vertex (0 off any guide), `continuities` their
  /// reference continuity (none: 0).
  void Build(std::vector<QelFrFCompositeCurve*> guideChains,
             std::vector<QelFrFCompositeCurve*> profiles, std::vector<double> parameters, int tag,
             std::vector<int> ranks, bool withCoupling, std::vector<int> continuities = {},
             int closed = 0) {
    // The same chains fill both guide arrays. Guide ranks count from 1 in this order, so rank 2 is
    // guideChains[1].
    const int g = static_cast<int>(guideChains.size());
    guides = CreateSetOfGuides(owner, g, guideChains.data(), g, guideChains.data(), 0, nullptr);
    // Every profile keeps its own direction, with orientation 1, so pole k of one profile
    // corresponds to pole k of the next.
    std::vector<int> orientations(profiles.size(), 1);
    baseCurves = CreateSetOfBaseCurves(owner, static_cast<int>(profiles.size()), profiles.data(),
                                       orientations.data(), 0, 0, nullptr, nullptr, nullptr,
                                       nullptr, 0, closed, 0, 0.0, 0);
    // The frame follows the first chain, so guideChains must not be empty and the spine has to
    // come first.
    frame = CreateOrthoMovingFrame(owner, guideChains[0], 1);
    // Without coupling the member stays null, and Create hands that null to the shape. Tests that
    // want a coupling on other guides pass false and make it themselves.
    if (withCoupling) {
      QelList<QelFrFCompositeCurve*> list;
      for (QelFrFCompositeCurve* chain : guideChains) list.Append(chain);
      coupling = CreateIntersectCoupling(owner, &list, frame, 1);
    }
    // parameters is indexed by profile and needs at least as many entries as there are profiles.
    for (int k = 0; k < baseCurves->GetNumberOfProfiles(); ++k) {
      QelFrFProfile* profile = baseCurves->GetProfile(k);
      // The attached value is the sweep parameter at which the loft has to pass through this
      // profile.
      profile->SetAttachedValue(parameters[k]);
      if (tag < 0) continue;  // left untagged
      // tags is a fixture member rather than a local, so its content outlives Build; the
      // end-tangent test hands the same buffer over again. It is refilled for each profile and
      // ends up with the pole count of the last one.
      tags.assign(static_cast<std::size_t>(profile->GetNumberOfControlPoints()), tag);
      profile->SetControlPointTags(tags.data());
    }
    // Tests that need no vertex information, or that set their own records later, pass an empty
    // list.
    if (ranks.empty()) return;
    // The array and its records are allocated with new and handed to the base curves below; the
    // fixture does not touch them afterwards.
    auto** records = new QelPGMBreakInfo*[ranks.size()];
    for (std::size_t k = 0; k < ranks.size(); ++k) {
      auto* info = new QelBreakInfo(GetKqfVyrLevel());
      info->SetIsOnGuide(ranks[k] != 0);
      info->SetGuideRank(ranks[k]);
      // continuities may be shorter than ranks, or empty; the vertices beyond its end keep the
      // value the record was constructed with.
      if (k < continuities.size()) info->SetReferenceContinuity(continuities[k]);
      records[k] = info;
    }
    // Setting the records can raise the degree of arcs next to guide vertices and so change pole
    // counts. A test that tags arc by arc therefore counts the poles after this call.
    baseCurves->SetVertexRecords(records, static_cast<int>(ranks.size()));
  }

  // Build has to run first, as the shape takes the fixture's current pointers. A test that
  // replaces guides or coupling must do so before this call.
  QelFrFSweepCrvCrvCx2* Create() {
    shape = new QelFrFSweepCrvCrvCx2(&owner, guides, baseCurves, frame, coupling, nullptr, 0,
                                     nullptr, 1);
    shape->SetFactory(factory);
    shape->SetSoftwareConfiguration(config);
    return shape;
  }

  // EvalPoints writes a flat array, x, y, z for each pole, hence three doubles a point and the
  // stride of 3. The tests build the abstract profile before asking for poles.
  std::vector<QelMathPoint> Poles(double w) {
    std::vector<double> xyz(3 * static_cast<std::size_t>(shape->GetNbOfPoints()));
    shape->EvalPoints(w, xyz.data());
    std::vector<QelMathPoint> points;
    for (std::size_t k = 0; k < xyz.size(); k += 3) points.emplace_back(&xyz[k]);
    return points;
  }

  /// The loft of the bezier along the spine x = 0 and the rail from (10, 0, 0) to (20, 0, 100),
  /// profiles at the given heights (sweep parameter z / 100) scaled by 1 + z / 100.
  void SimilarLoft(std::vector<double> heights, std::vector<double> parameters) {
    // At height z the rail is at x = 10 + z / 10, which is where Scaled(1 + z / 100, z) puts its
    // last pole: at z = 60 both give 16. Each profile thus touches both guides exactly.
    spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
    rail = Segment(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 100));
    for (double z : heights) chains.push_back(Bezier(Scaled(1 + z / 100, z)));
    std::vector<QelFrFCompositeCurve*> profiles;
    // The raw pointers are collected once all chains are stored; chains keeps the curves alive for
    // as long as the base curves use them.
    for (QelChainRef& chain : chains) profiles.push_back(chain.Get());
    // Tag 1 puts every pole in segment 1, the one between the two guides, and ranks {1, 2} place
    // the two end vertices on spine and rail.
    Build({spine.Get(), rail.Get()}, profiles, parameters, 1, {1, 2}, true);
    Create();
  }

  // The guides, base curves, frame and coupling are all created with this object as their owner,
  // and the shape gets its address.
  QelFrFObject owner{factory, config};
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFSetOfBaseCurves* baseCurves = nullptr;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
  QelFrFSweepCrvCrvCx2* shape = nullptr;
  std::vector<int> tags;
  QelChainRef spine, rail;
  std::vector<QelChainRef> chains;
};

// The profiles differ only by the scale the guides impose, so in the guide segment's frame they
// are one and the same curve. Any section then has a closed form: at t = 0.3 it is the bezier
// scaled by 1.3 at z = 30.
TEST_F(CrvCrvAbstractProfileTest, SimilarProfilesGiveTheSectionsOfAConstantAbstractProfile) {
  SimilarLoft({0, 100}, {0, 1});
  // Mode 3 has three segments here, one outside each end guide and one between the guides. That is
  // why three frames are computed below and why index 1 is the guide segment.
  ASSERT_EQ(shape->GetSegmentMode(), 3);
  shape->InitiateAbstractProfile();
  for (double t : {0.0, 0.3, 0.75, 1.0}) {
    const std::vector<QelMathPoint> section = Poles(t);
    const std::vector<QelMathPoint> expected = Scaled(1 + t, 100 * t);
    ASSERT_EQ(section.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_LT(section[k].DistanceTo(expected[k]), 1e-9) << "t " << t << " pole " << k;
  }
  // The guide segment's frame maps the abstract x axis onto the two guide points.
  std::vector<QelMathTransformation> frames(3);
  // One curve parameter for each of the two guides.
  std::vector<QelFrFCCvParam> params(2);
  ASSERT_TRUE(shape->ComputeSegmentTransfos(0.4, frames.data(), params.data(), nullptr, nullptr));
  // At 0.4 the guide points are (0, 0, 40) on the spine and (14, 0, 40) on the rail; abstract x =
  // 0 and x = 1 must land on them.
  EXPECT_LT((frames[1] * QelMathPoint(0, 0, 0)).DistanceTo(QelMathPoint(0, 0, 40)), 1e-9);
  EXPECT_LT((frames[1] * QelMathPoint(1, 0, 0)).DistanceTo(QelMathPoint(14, 0, 40)), 1e-9);
}

// The front-end's order: the shape is made, then the poles are tagged. Two arcs between three
// guides, each arc similar from profile to profile in its own guide segment.
TEST_F(CrvCrvAbstractProfileTest, PoleTagsGivenAfterTheShapeIsMadeAreTheOnesUsed) {
  spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  QelChainRef middle = Segment(QelMathPoint(10, 0, 0), QelMathPoint(20, 0, 100));
  rail = Segment(QelMathPoint(20, 0, 0), QelMathPoint(25, 0, 100));
  const std::vector<QelMathPoint> a = {QelMathPoint(0, 0, 0), QelMathPoint(3, 2, 0),
                                       QelMathPoint(7, 2, 0), QelMathPoint(10, 0, 0)};
  const std::vector<QelMathPoint> b = {QelMathPoint(10, 0, 0), QelMathPoint(13, -2, 0),
                                       QelMathPoint(17, -2, 0), QelMathPoint(20, 0, 0)};
  // At t the arcs run between the guide points 0, 10 + 10 t and 20 + 5 t.
  const auto section = [&](double t) {
    // g1 is the middle guide's x and ratio the width of the second arc over its initial 10. At t =
    // 0.5, g1 = 15 and ratio = (22.5 - 15) / 10 = 0.75, so the pole (13, -2) goes to (17.25,
    // -1.5).
    const double g1 = 10 + 10 * t, ratio = (20 + 5 * t - g1) / 10;
    std::vector<QelMathPoint> poles;
    for (const QelMathPoint& p : a) poles.emplace_back(p[0] * g1 / 10, p[1] * g1 / 10, 100 * t);
    for (const QelMathPoint& p : b)
      poles.emplace_back(g1 + ratio * (p[0] - 10), ratio * p[1], 100 * t);
    return poles;
  };
  // The eight poles are two arcs of four. The joint on the middle guide appears twice, as pole 3
  // and as pole 4.
  const auto chain = [&](const std::vector<QelMathPoint>& poles) {
    const QelKnotVector knots = QelKnotVector::CreateOneArc(3, 0.0, 1.0);
    const std::vector<QelMathPoint> first(poles.begin(), poles.begin() + 4);
    const std::vector<QelMathPoint> second(poles.begin() + 4, poles.end());
    return Of({factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(first)),
               factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(second))},
              config);
  };
  chains = {chain(section(0)), chain(section(1))};
  // Tag -1 makes Build leave the poles untagged, so the shape is created before any tag exists.
  Build({spine.Get(), middle.Get(), rail.Get()}, {chains[0].Get(), chains[1].Get()}, {0, 1}, -1,
        {1, 2, 3}, true);
  Create();
  // Segment 1 lies between the first two guides and segment 2 between the last two, so each arc
  // gets the segment it spans.
  const std::vector<int> poleTags = {1, 1, 1, 1, 2, 2, 2, 2};
  for (int k = 0; k < 2; ++k) baseCurves->GetProfile(k)->SetControlPointTags(poleTags.data());
  shape->InitiateAbstractProfile();
  // 0 and 1 are the profiles themselves; 0.5 lies between them, where a pole tagged to the wrong
  // segment would be scaled by the wrong guides.
  for (double t : {0.0, 0.5, 1.0}) {
    const std::vector<QelMathPoint> poles = Poles(t), expected = section(t);
    ASSERT_EQ(poles.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_LT(poles[k].DistanceTo(expected[k]), 1e-9) << "t " << t << " pole " << k;
  }
}

// Two equal parameters would ask for two profiles at one place of the sweep. Increasing and
// decreasing sequences are both accepted, and the repeat is tried in each direction.
TEST_F(CrvCrvAbstractProfileTest, ProfileParametersMustBeStrictlyMonotonic) {
  struct Case {
    std::vector<double> parameters;
    bool raises;
  };
  for (const Case& c : {Case{{0, 0.5, 0.5}, true}, Case{{1, 0.5, 0.5}, true},
                        Case{{1, 0.5, 0}, false}, Case{{0, 0.5, 1}, false}}) {
    std::vector<double> heights;
    // The height follows the parameter, so each profile still sits on the guides at its own
    // parameter. The decreasing case {1, 0.5, 0} gives heights 100, 50, 0.
    for (double w : c.parameters) heights.push_back(100 * w);
    SimilarLoft(heights, c.parameters);
    if (c.raises) {
      EXPECT_TRUE(RaisesMessage("GeoOpIntLoftInvalidError_ERR_3502",
                                [&] { shape->InitiateAbstractProfile(); }))
          << c.parameters[0] << " " << c.parameters[1] << " " << c.parameters[2];
    } else {
      shape->InitiateAbstractProfile();
      // 0.6 falls between the profiles at 0.5 and 1, so the section is interpolated rather than
      // read back from a profile.
      const std::vector<QelMathPoint> first = Poles(0.6);
      // Again: the same abstract profile, bit for bit, and the first one released.
      shape->InitiateAbstractProfile();
      const std::vector<QelMathPoint> again = Poles(0.6);
      const std::vector<QelMathPoint> expected = Scaled(1.6, 60);
      for (std::size_t k = 0; k < first.size(); ++k) {
        // Equality is exact here: a rebuild that started from the result of the first one, instead
        // of from the inputs, could drift by rounding.
        EXPECT_EQ(first[k].DistanceTo(again[k]), 0.0) << k;
        EXPECT_LT(first[k].DistanceTo(expected[k]), 1e-9) << k;
      }
    }
    Reset();
  }
}

// Both profiles are the same curve 100 apart, so without end conditions each pole would move along
// (0, 0, 100). The imposed tangent adds 30 in y, which has to show in the derivative at the start.
TEST_F(CrvCrvAbstractProfileTest, EndTangentsBecomeTheDerivativeOfTheSections) {
  // One guide, the spine, without coupling or fixed point: a single transformation.
  spine = Segment(QelMathPoint(5, 0, 0), QelMathPoint(5, 0, 100));
  const std::vector<QelMathPoint> low = {QelMathPoint(5, 0, 0), QelMathPoint(7, 3, 0),
                                         QelMathPoint(11, -2, 0), QelMathPoint(14, 1, 0)};
  std::vector<QelMathPoint> high;
  for (const QelMathPoint& p : low) high.emplace_back(p[0], p[1], 100);
  chains = {Bezier(low), Bezier(high)};
  Build({spine.Get()}, {chains[0].Get(), chains[1].Get()}, {0, 1}, 0, {}, false);
  const QelMathVector tangent(0, 30, 100);
  // One tangent is given, for the first end; the same vector is expected at every pole.
  baseCurves->SetEndConditions(1, 0, &tangent, nullptr, nullptr, nullptr, 0);
  // Parameters and tags are given again after the end conditions. Both profiles have four poles,
  // so the buffer Build filled serves for both.
  for (int k = 0; k < 2; ++k) {
    baseCurves->GetProfile(k)->SetAttachedValue(k);
    baseCurves->GetProfile(k)->SetControlPointTags(tags.data());
  }
  Create();
  ASSERT_TRUE(shape->IsSingleTransfo());
  shape->InitiateAbstractProfile();
  EXPECT_EQ(shape->_EndContinuities[0], 1);
  // A forward difference is off by about h times half the second derivative. The tolerance is a
  // thousandth of the tangent's length of about 104, which leaves ample room for that.
  const double h = 1e-6;
  const std::vector<QelMathPoint> at = Poles(0.0), ahead = Poles(h);
  for (std::size_t k = 0; k < at.size(); ++k) {
    EXPECT_LT(at[k].DistanceTo(low[k]), 1e-9) << k;
    const QelMathVector derivative = (ahead[k] - at[k]) / h;
    EXPECT_LT((derivative - tangent).Norm(), 1e-3 * tangent.Norm()) << "pole " << k;
  }
}

// Single transformation: the frames only translate along the spine, so the differences give the
// tangent and curvature vectors themselves; a closed profile gets one curvature at its joint.
TEST_F(CrvCrvAbstractProfileTest, EndCurvaturesBecomeTheSecondDerivativesOfTheAbstractPoles) {
  // The profile closes on itself at (5, 0, 0), so its first and last poles are the same point but
  // keep separate entries in the pole arrays.
  spine = Segment(QelMathPoint(5, 0, 0), QelMathPoint(5, 0, 100));
  const std::vector<QelMathPoint> low = {QelMathPoint(5, 0, 0), QelMathPoint(9, 6, 0),
                                         QelMathPoint(13, -4, 0), QelMathPoint(5, 0, 0)};
  std::vector<QelMathPoint> high;
  for (const QelMathPoint& p : low) high.emplace_back(p[0], p[1], 100);
  chains = {Bezier(low), Bezier(high)};
  Build({spine.Get()}, {chains[0].Get(), chains[1].Get()}, {0, 1}, 0, {}, false, {}, 1);
  Create();
  ASSERT_TRUE(shape->IsSingleTransfo());
  const int n = shape->GetNbOfPoints();
  ASSERT_EQ(n, 4);
  const std::vector<QelMathVector> tangents = {
      {0, 30, 100}, {1, 2, 100}, {0, -3, 90}, {0, 30, 100}};
  // The first and last entries differ on purpose although they belong to one point. The expected
  // common value is their mean, (15, 1, 0).
  const std::vector<QelMathVector> curvatures = {{20, 0, 0}, {0, 5, 0}, {-4, 4, 0}, {10, 2, 0}};
  QelFrFSweepCrvCrvEndWork end;
  end.continuity = 2;
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) {
      // The work data holds end points and not vectors: each tangent or curvature is added to its
      // pole. Pole 1, (9, 6, 0) with tangent (1, 2, 100), is stored as (10, 8, 100).
      end.poles.push_back(low[k][c]);
      end.tangentEnds.push_back(low[k][c] + tangents[k][c]);
      end.curvatureEnds.push_back(low[k][c] + curvatures[k][c]);
    }
  }
  // The frame turns nothing and moves by (0, 0, 100) a unit of w: the vectors relative to it,
  // in its axes.
  std::vector<QelMathTransformation> frames(1);
  ASSERT_TRUE(shape->ComputeGuideFrames(0.0, frames.data(), nullptr, nullptr));
  // Subtracting the image of the origin removes the frame's translation, so a vector is only
  // turned into the frame's axes and not moved.
  const auto inFrame = [&](const QelMathVector& v) {
    return frames[0] * (QelMathPoint() + v) - frames[0] * QelMathPoint();
  };
  // The frame itself advances by 100 in z, so a pole's derivative within it is the tangent less
  // this motion: (0, 30, 0) for pole 0 and (0, -3, -10) for pole 2.
  const QelMathVector motion(0, 0, 100);
  double border = 0.0;
  shape->ComputeEndDerivatives(end, 1e-5, border);
  // The n first derivatives come first, followed by the n second derivatives, which is why the
  // curvature check reads at n + k.
  ASSERT_EQ(end.derivatives.size(), 2u * n);
  const QelMathVector joint = 0.5 * (curvatures[0] + curvatures[3]);
  for (int k = 0; k < n; ++k) {
    EXPECT_LT((end.derivatives[k] - inFrame(tangents[k] - motion)).Norm(), 1e-6) << "pole " << k;
    const QelMathVector expected = k == 0 || k == n - 1 ? joint : curvatures[k];
    // The tolerance is looser than for the tangents, since a second derivative divides by the
    // squared step, 1e-10, and so magnifies rounding far more than a first one.
    EXPECT_LT((end.derivatives[n + k] - inFrame(expected)).Norm(), 1e-3) << "pole " << k;
  }
  // At the last end the step goes backwards and still gives the derivatives.
  border = 1.0;
  end.continuity = 1;
  shape->ComputeEndDerivatives(end, 1e-5, border);
  for (int k = 0; k < n; ++k)
    EXPECT_LT((end.derivatives[k] - inFrame(tangents[k] - motion)).Norm(), 1e-6) << k;
}

// Stand-ins of a caller's solvers: the sweep solver answers `code`, and is valid by its
// evaluation mode or by its information item 0.
class StandInSweepSolver : public QelSweepSolverEngine {
 public:
  void SetContext(QelSoftwareConfiguration*, QelGeoFactory*) override {}
  void SetFrame(QelFrFMovingFrame*, QelFrFCoupling*, int index) override { spineIndex = index; }
  void SetReferenceNormal(QelFrFSmoothedComb*, int) override {}
  void SetSections(int count, const double* parameters, QelFrFNurbsMultiForm*** arcs, int,
                   int) override {
    // The pointers are kept as they come, without copying the arrays, so a later Solve reads
    // whatever the shape still holds behind them.
    sections = count;
    keptParameters = parameters;
    keptArcs = arcs;
  }
  bool GetInfo(int item, double*& values, int& count) override {
    // Every request counts, whichever item it names, so tests can tell an engine that was asked
    // from one accepted without a question. Item 3 gives the discernment, and items other than 0
    // and 3 are answered false.
    ++queries;
    values = item == 3 ? &discernment : &valid;
    count = 1;
    return item == 0 || item == 3;
  }
  void SetValue(QelRawColldouble&) override {}
  // An engine reads the sections it was handed when it solves.
  void Solve(int& answer) override {
    // The answer code does not stop the sections from being read. Each entry is the section's
    // parameter plus the pole count of its first arc, so one number depends on both arrays.
    answer = code;
    solvedWith.clear();
    for (int k = 0; k < sections; ++k)
      solvedWith.push_back(keptParameters[k] + keptArcs[k][0]->GetNumberOfCPs());
  }
  QelFrFCompositeCurve* SolveAt(double) override { return nullptr; }
  QelRawCollint GetSamplingFlags() override { return flags; }

  int code = 0;
  double valid = 1.0;
  double discernment = 0.25;
  int queries = 0;
  int sections = 0;
  // An index no test passes, so a SetFrame call that did not happen cannot be taken for index 0.
  int spineIndex = -7;
  QelRawCollint flags;
  const double* keptParameters = nullptr;
  QelFrFNurbsMultiForm*** keptArcs = nullptr;
  std::vector<double> solvedWith;
};

// Carries the sweep solver to the shape, and its evaluation mode decides how that solver is
// validated: with 600 it is accepted without a query, with 0 its information item 0 is asked. The
// evaluation methods do nothing, as the tests look at the set-up and not at a solved section.
class StandInSectionSolver : public QelSectionSolverEngine {
 public:
  void InitializeSections(int count, const double*, int, QelFrFNurbsMultiForm***,
                          unsigned char) override {
    // Keeps the number of sections, so a test can see that set-up ran and with how many profiles.
    initialised = count;
  }
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  void SetTangents(const QelMathVector*, const QelMathVector*) override {}
  void EvalSection(double, const QelMathPlane&, QelFrFNurbsMultiForm**,
                   QelFrFNurbsMultiForm**) override {}
  int GetEvalMode() const override { return mode; }

  int mode = 0;
  int initialised = 0;
};

// Expected among the diagnoses when an engine is refused; the solve failure of the same family is
// raised as an error instead.
constexpr const char* kUnusedSolver = "GeoOpInAdaptiveSweepInvalidCDS_Solver_ERR_3701";

/// Call-backs that keep the message of every diagnosis.
class DiagnosisCallBacks : public RecordingCallBacks {
 public:
  // The id is copied into a string, so the list stays valid after the diagnosis is gone. A null
  // diagnosis is ignored.
  void AddDiagnosis(const QelVyrDiagnosis* diagnosis) override {
    if (diagnosis) ids.push_back(diagnosis->GetMsgId());
  }
  std::vector<std::string> ids;
};

TEST_F(CrvCrvAbstractProfileTest, SweepSolverIsValidatedSolvedAndKept) {
  struct Case {
    int mode;
    double valid;
    int code;
    bool kept;
    bool raises;
    int queries;
  };
  // In order: mode 600 accepts an engine whose item 0 would say 0.0, with no query; mode 0 asks
  // once and accepts 1.0; mode 0 asks once and refuses 0.0; mode 600 accepts the engine, but its
  // solve answers 3, which raises and leaves no engine kept.
  for (const Case& c : {Case{600, 0.0, 0, true, false, 0}, Case{0, 1.0, 0, true, false, 1},
                        Case{0, 0.0, 0, false, false, 1}, Case{600, 1.0, 3, false, true, 0}}) {
    SimilarLoft({0, 100}, {0, 1});
    StandInSweepSolver sweep;
    sweep.valid = c.valid;
    sweep.code = c.code;
    StandInSectionSolver section;
    section.mode = c.mode;
    section.SetSweepSolverEngine(&sweep);
    DiagnosisCallBacks callBacks;
    shape->SetFrFTopologyCallBacks(&callBacks);
    // Handing over the section solver already passes the two profiles to both engines, before the
    // sweep solver is validated, as the two counts below show.
    shape->SetSectionSolverEngine(&section);
    EXPECT_EQ(section.initialised, 2);
    EXPECT_EQ(sweep.sections, 2);
    if (c.raises) {
      EXPECT_TRUE(RaisesMessage("GeoOpInAdaptiveSweepInvalidCDS_Solver_ERR_3700",
                                [&] { shape->InitSweepSolverEngine(); }));
    } else {
      shape->InitSweepSolverEngine();
    }
    // After a refusal or a failed solve the shape must hold no sweep solver, so later evaluations
    // do not go to it.
    EXPECT_EQ(shape->_SweepSolverEngine == &sweep, c.kept) << c.mode << " " << c.valid;
    EXPECT_EQ(sweep.queries, c.queries) << c.mode;
    // An engine left unused is a diagnosis, not an error.
    const bool diagnosed = !c.kept && !c.raises;
    EXPECT_EQ(callBacks.ids,
              diagnosed ? std::vector<std::string>{kUnusedSolver} : std::vector<std::string>{});
    // The reference guide in spine-guide mode 0.
    if (c.kept) {
      EXPECT_EQ(sweep.spineIndex, 0);
    }
    // The sections handed over at set-up are still there for the solve: profiles at 0 and 1 of
    // four poles.
    if (sweep.code == 0 && !(c.mode != 600 && c.valid != 1.0)) {
      EXPECT_EQ(sweep.solvedWith, (std::vector<double>{4.0, 5.0}));
    }
    // Only the engine kept gives the discernment; one refused is detected again and stays out.
    if (!c.raises) {
      // Both outputs start at -1, a value neither check expects, so an output left unwritten would
      // be noticed.
      int none = -1;
      double value = -1.0;
      const int before = sweep.queries;
      shape->GetDiscernment(none, value);
      EXPECT_EQ(none, c.kept ? 0 : 1) << c.mode << " " << c.valid;
      EXPECT_EQ(value, c.kept ? 0.25 : 0.0);
      // A kept engine is asked once, for the discernment itself. For the refused one the single
      // query is the validity question, asked again.
      EXPECT_EQ(sweep.queries - before, c.kept ? 1 : c.queries);
    }
    // The shape points to the solvers and call-backs of this case, which are locals, so it is
    // deleted while they still exist.
    Reset();
  }
}

// The switches are read once a process: the backup runs in a child of its own.
TEST_F(CrvCrvAbstractProfileTest, BackupSwitchKeepsTheAbstractProfileWhenTheSolveFails) {
  // In this style the child process starts the test binary afresh, so no earlier test can have
  // read the switches before the variables below are set.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto run = [&] {
    // Both variables are set before the first Get, which reads them; set later they would have no
    // effect.
    setenv("QelVyrDebugAvailable", "1", 1);
    setenv("Vyr_ADAPTIVESWEEP_BackupIfRunSolverKO", "1", 1);
    // A child process cannot report its expectations to the parent, so each check has its own exit
    // code: 2 switch not read, 3 error still raised, 4 solver kept, 5 wrong section.
    if (QelFrFAdaptiveSweepSwitches::Get().BackupIfRunSolverKO != 1) std::exit(2);
    SimilarLoft({0, 100}, {0, 1});
    StandInSweepSolver sweep;
    // The engine passes validation, with mode 0 and item 0 at 1.0, and then fails in the solve.
    // Without the switch this answer raises an error.
    sweep.code = 3;
    StandInSectionSolver section;
    section.SetSweepSolverEngine(&sweep);
    shape->SetSectionSolverEngine(&section);
    try {
      shape->InitiateAbstractProfile();
    } catch (const QelError&) {
      std::exit(3);
    }
    // The failed engine has to be dropped; the sections below then come from the abstract profile
    // alone.
    if (shape->_SweepSolverEngine) std::exit(4);
    const std::vector<QelMathPoint> section0 = Poles(0.5);
    const std::vector<QelMathPoint> expected = Scaled(1.5, 50);
    for (std::size_t k = 0; k < expected.size(); ++k)
      if (section0[k].DistanceTo(expected[k]) > 1e-9) std::exit(5);
    // Leaves before the lambda returns; exit code 0 is what the parent takes as success.
    std::exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// GetDiscernment is called without InitSweepSolverEngine before it, so the request itself has to
// find and validate the engine.
TEST_F(CrvCrvAbstractProfileTest, DiscernmentDetectsTheSweepSolverFirst) {
  SimilarLoft({0, 100}, {0, 1});
  StandInSweepSolver sweep;
  StandInSectionSolver section;
  section.SetSweepSolverEngine(&sweep);
  shape->SetSectionSolverEngine(&section);
  // Setting the section solver alone must not install the sweep solver, otherwise the call below
  // would prove nothing.
  ASSERT_EQ(shape->_SweepSolverEngine, nullptr);
  int none = -1;
  double value = -1.0;
  shape->GetDiscernment(none, value);
  EXPECT_EQ(shape->_SweepSolverEngine, &sweep);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(value, 0.25);
  // An engine that cannot be validated gives no discernment, though it could answer one.
  Reset();
  SimilarLoft({0, 100}, {0, 1});
  StandInSweepSolver refused;
  // The discernment of this engine is still 0.25, so the expected 0.0 shows that its value was not
  // taken.
  refused.valid = 0.0;
  StandInSectionSolver other;
  other.SetSweepSolverEngine(&refused);
  shape->SetSectionSolverEngine(&other);
  // The outputs still hold 0 and 0.25 from the first engine, so the 1 and 0.0 expected below must
  // have been written by this call.
  shape->GetDiscernment(none, value);
  EXPECT_EQ(shape->_SweepSolverEngine, nullptr);
  EXPECT_EQ(none, 1);
  EXPECT_EQ(value, 0.0);
}

// The three guides are parallel to z and both profiles are alike, so the flags depend on the
// vertex records and not on the geometry changing along the sweep.
TEST_F(CrvCrvAbstractProfileTest, SamplingFlagsMarkGuideVerticesAndTheirTangentNeighbours) {
  // Two arcs of four poles: the vertex between them on guide 2 asks for tangency.
  spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  rail = Segment(QelMathPoint(20, 0, 0), QelMathPoint(20, 0, 100));
  QelChainRef middle = Segment(QelMathPoint(10, 0, 0), QelMathPoint(10, 0, 100));
  auto profile = [&](double z) {
    const QelKnotVector knots = QelKnotVector::CreateOneArc(3, 0.0, 1.0);
    const std::vector<QelMathPoint> a = {QelMathPoint(0, 0, z), QelMathPoint(3, 2, z),
                                         QelMathPoint(7, 2, z), QelMathPoint(10, 0, z)};
    const std::vector<QelMathPoint> b = {QelMathPoint(10, 0, z), QelMathPoint(13, -2, z),
                                         QelMathPoint(17, -2, z), QelMathPoint(20, 0, z)};
    return Of({factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(a)),
               factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(b))},
              config);
  };
  chains = {profile(0), profile(100)};
  // The ranks put all three vertices on guides; the continuity 1 belongs to the middle vertex
  // alone.
  Build({spine.Get(), middle.Get(), rail.Get()}, {chains[0].Get(), chains[1].Get()}, {0, 1}, 1,
        {1, 2, 3}, true, {0, 1, 0});
  Create();
  shape->ComputeGuidePoles();
  // Poles 0, 3 and 7 are the vertices on the guides and get 1. Pole 4 repeats the joint already
  // marked as pole 3 and gets 0. Poles 2 and 5, the neighbours of that joint, get 2 for its
  // tangency; no other inner pole is marked.
  const std::vector<int> expected = {1, 0, 2, 1, 0, 2, 0, 1};
  ASSERT_EQ(shape->_PoleSamplingFlags.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(shape->_PoleSamplingFlags[k], expected[k]) << "pole " << k;
  EXPECT_TRUE(shape->IsSectionOptionSet());  // no section solver
}

TEST_F(CrvCrvAbstractProfileTest, OptionSetters) {
  SimilarLoft({0, 100}, {0, 1});
  // The mode is switched on even though the option itself is null.
  shape->SetAreaOption(nullptr);
  EXPECT_EQ(shape->_AreaMode, 1);
  // The second value is taken when the first is 1. With {2, 7} the stored value stays 0; with {1,
  // 7} it becomes 7.
  int data[2] = {2, 7};
  shape->SetEvalData(data);
  EXPECT_EQ(shape->_EvalData[1], 0);
  data[0] = 1;
  shape->SetEvalData(data);
  EXPECT_EQ(shape->_EvalData[1], 7);
  // The flag selects between modes: true gives mode 2 with the guide index, while false, as in the
  // section axis test, gives mode 1.
  shape->SetSpineGuide(1, true);
  EXPECT_EQ(shape->_SpineGuideMode, 2);
  EXPECT_EQ(shape->_SpineGuideIndex, 1);

  // Domains computed elsewhere and no function guide: nothing changes.
  const int domains = shape->GetNbDomains();
  const QelMathInterval interval(0, 1);
  const int table[4] = {0, 0, 0, 0};
  shape->SetDomains(0, &interval, table, table);
  EXPECT_EQ(shape->GetNbDomains(), domains);
  EXPECT_EQ(shape->_FunctionGuideDomainsSet, 0);

  // Three guides refuse the area option.
  QelChainRef third = Segment(QelMathPoint(-10, 0, 0), QelMathPoint(-20, 0, 100));
  QelFrFCompositeCurve* three[3] = {spine.Get(), rail.Get(), third.Get()};
  // A separate set leaves the fixture's own guides to its shape; base curves and frame are shared
  // by the two shapes.
  QelFrFSetOfGuides* more = CreateSetOfGuides(owner, 3, three, 3, three, 0, nullptr);
  QelFrFSweepCrvCrvCx2 wide(&owner, more, baseCurves, frame, nullptr, nullptr, 0, nullptr, 1);
  EXPECT_TRUE(RaisesMessage("GeoOpInLoftInvalidNbOfGuideForAreaOption_ERR_3035",
                            [&] { wide.SetAreaOption(nullptr); }));
  // The refusal comes before the mode is written, so the shape is left as it was.
  EXPECT_EQ(wide._AreaMode, 0);
  Remove(more);
}

TEST_F(CrvCrvAbstractProfileTest, SolverResultIsRecordedAsANamedDebugBody) {
  SimilarLoft({0, 100}, {0, 1});
  // No call-backs of the caller's: the debug body and its name do without them.
  QelChainRef answer = Segment(QelMathPoint(0, 0, 50), QelMathPoint(10, 0, 50));
  QelFrFSweepCrvCrvRecorder& recorder = *shape->_EvalRecorder;
  // A null curve, as a solver gives when it has no answer, must add neither a geometry nor a
  // parameter.
  shape->RecordSolverResult(recorder, nullptr, 0.5, 3, 0, 0);
  EXPECT_EQ(recorder.Geometries.Size(), 0);
  shape->RecordSolverResult(recorder, answer.Get(), 0.5, 3, 0, 0);
  ASSERT_EQ(recorder.Geometries.Size(), 1);
  ASSERT_EQ(recorder.Parameters.Size(), 1);
  // QelList counts from 1. Geometries and parameters are parallel lists: entry i of one belongs to
  // entry i of the other.
  EXPECT_EQ(recorder.Parameters[1], 0.5);
  const auto* body = dynamic_cast<const QelBody*>(recorder.Geometries[1]);
  ASSERT_NE(body, nullptr);
  // The name joins the index 3 and the sweep parameter 0.5 that were passed in, so a saved body
  // can be traced to its evaluation.
  EXPECT_EQ(std::string(QelBodyGetName(body).c_str()), "CDSEval_3_0.5");
}

TEST_F(CrvCrvAbstractProfileTest, CurveSavesWriteTheRecordedTheUnscaledAndTheSortedLists) {
  SimilarLoft({0, 100}, {0, 1});
  std::vector<std::string> written;
  std::vector<int> sizes;
  for (const char* name : {"Vyr_ADAPTIVESWEEP_SaveCCV", "Vyr_ADAPTIVESWEEP_SaveCCV_UnScaled",
                           "Vyr_ADAPTIVESWEEP_SaveCCVByParam_UnScaled"}) {
    const std::string kept = name;
    // The call-back outlives this pass of the loop, so kept is captured by value; written and
    // sizes are captured by reference and collect the calls in order.
    QelCX_NVyr::Activate(name, [&, kept](const QelList<QelGeometry*>& objects, const char*) {
      written.push_back(kept);
      sizes.push_back(objects.Size());
    });
  }
  QelFrFSweepCrvCrvRecorder& recorder = *shape->_EvalRecorder;
  // The two lines differ in y and get their parameters in descending order, 0.7 for y = 0 and 0.2
  // for y = 1, so sorting by parameter must swap them.
  recorder.Geometries.Append(factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 0, 0)));
  recorder.Geometries.Append(factory->CreateLine(QelMathPoint(0, 1, 0), QelMathPoint(1, 1, 0)));
  recorder.Parameters.Append(0.7);
  shape->FlushCurveSaves();  // fewer parameters than curves: no sorted list
  EXPECT_EQ(written, std::vector<std::string>{"Vyr_ADAPTIVESWEEP_SaveCCV"});
  recorder.Parameters.Append(0.2);
  written.clear();
  shape->FlushCurveSaves();
  // The recorder still has its initial scale here, and the unscaled list in recording order is
  // left out; the sorted list is written as soon as each curve has a parameter.
  EXPECT_EQ(written, (std::vector<std::string>{"Vyr_ADAPTIVESWEEP_SaveCCV",
                                               "Vyr_ADAPTIVESWEEP_SaveCCVByParam_UnScaled"}));
  EXPECT_EQ(sizes.back(), 2);

  // A model of scale 10: both unscaled lists are copies brought back to scale 1, in order of
  // recording and in order of parameter.
  recorder.Scale = 10.0;
  std::vector<QelMathPoint> origins;
  // Replaces the hook set above for this name. The origins are read inside the call, while the
  // scaled copies exist, and not from pointers kept for later.
  QelCX_NVyr::Activate("Vyr_ADAPTIVESWEEP_SaveCCVByParam_UnScaled",
                       [&](const QelList<QelGeometry*>& objects, const char*) {
                         written.push_back("sorted");
                         for (int i = 1; i <= objects.Size(); ++i)
                           origins.push_back(dynamic_cast<const QelLine*>(objects[i])->GetOrigin());
                       });
  written.clear();
  // Taken before the flush, so copies made in the model's own factory would show as a higher
  // count.
  const int before = factory->GetNumberOfObjects();
  shape->FlushCurveSaves();
  EXPECT_EQ(written, (std::vector<std::string>{"Vyr_ADAPTIVESWEEP_SaveCCV",
                                               "Vyr_ADAPTIVESWEEP_SaveCCV_UnScaled", "sorted"}));
  ASSERT_EQ(origins.size(), 2u);
  EXPECT_LT(origins[0].DistanceTo(QelMathPoint(0, 0.1, 0)), 1e-12);  // parameter 0.2 first
  EXPECT_LT(origins[1].DistanceTo(QelMathPoint(0, 0, 0)), 1e-12);
  EXPECT_EQ(factory->GetNumberOfObjects(), before) << "the copies live in their own container";
  // The hooks are registered by name outside the fixture and refer to locals of this test, so they
  // are removed before it returns.
  for (const char* name : {"Vyr_ADAPTIVESWEEP_SaveCCV", "Vyr_ADAPTIVESWEEP_SaveCCV_UnScaled",
                           "Vyr_ADAPTIVESWEEP_SaveCCVByParam_UnScaled"})
    QelCX_NVyr::Activate(name, nullptr);
  recorder.Geometries.RemoveAll();
  recorder.Parameters.RemoveAll();
}

// The frame turns about the z axis as it follows the arc, so each section must be the first
// profile rotated by the frame's angle, with the common point unmoved.
TEST_F(CrvCrvAbstractProfileTest, ClosedProfilesThroughAFixedPointTurnWithTheFrame) {
  // The spine: a quarter circle of radius 20 about the z axis, in z = 3. Every frame plane holds
  // the axis, so the profiles' common point F stays fixed.
  const QelMathPoint fixed(0, 0, 3);
  const double quarter = std::numbers::pi / 2;
  auto arc = [&](double radius, double z) {
    return Of({factory->CreateCircle(
                  radius, QelMathPlane(QelMathPoint(0, 0, z), QelMathI, QelMathJ), 0, quarter)},
              config);
  };
  spine = arc(20, 3);
  // Radii and heights match the two outer corners of the triangle below, (10, 0, 8) and (15, 0,
  // -2), so each turned profile has its corners on the rails.
  QelChainRef high = arc(10, 8), low = arc(15, -2);
  const std::vector<QelMathPoint> first = {fixed, QelMathPoint(10, 0, 8), QelMathPoint(15, 0, -2)};
  auto turned = [&](double angle) {
    const QelMathTransformation turn(angle, QelMathLine(QelMathPoint(0, 0, 0), QelMathK));
    std::vector<QelMathPoint> points;
    for (const QelMathPoint& p : first) points.push_back(turn * p);
    return sample_chains::Polyline(factory, config, points, true);
  };
  // The turns of 0, 45 and 90 degrees go with the parameters 0, 0.5 and 1 given to Build.
  chains = {turned(0), turned(quarter / 2), turned(quarter)};
  QelFrFCompositeCurve* railChains[2] = {high.Get(), low.Get()};
  // The frame follows the spine; the coupling puts the two rails in its planes.
  Build({spine.Get(), high.Get(), low.Get()}, {chains[0].Get(), chains[1].Get(), chains[2].Get()},
        {0, 0.5, 1}, 0, {}, true, {}, 1);
  // Build needed the spine as first chain for its frame, but the spine is no guide of the
  // profiles. Guides and coupling are therefore made again from the two rails, before the shape
  // sees them.
  Remove(guides);
  Remove(coupling);
  guides = CreateSetOfGuides(owner, 2, railChains, 2, railChains, 0, nullptr);
  QelList<QelFrFCompositeCurve*> list;
  for (QelFrFCompositeCurve* chain : railChains) list.Append(chain);
  coupling = CreateIntersectCoupling(owner, &list, frame, 1);
  // A triangle has three arcs but four records: the first and the last are both the closing point
  // F, which is on no guide.
  auto** records = new QelPGMBreakInfo*[4];
  for (int k = 0; k < 4; ++k) {
    auto* info = new QelBreakInfo(GetKqfVyrLevel());
    const int rank = k == 1 ? 1 : (k == 2 ? 2 : 0);
    info->SetIsOnGuide(rank != 0);
    info->SetGuideRank(rank);
    records[k] = info;
  }
  baseCurves->SetVertexRecords(records, 4);
  // The records raise the arcs beside guide vertices: tag the poles once they are final, arc j
  // lying in segment j.
  std::vector<int> poleTags;
  // The pole counts are read arc by arc instead of being assumed, and the tags of arcs 0, 1 and 2
  // are laid out in the order of the poles.
  QelFrFProfile* firstProfile = baseCurves->GetProfile(0);
  for (int j = 0; j < firstProfile->GetNumberOfForms(); ++j)
    poleTags.insert(poleTags.end(), firstProfile->GetMultiForm(j)->GetNumberOfCPs(), j);
  for (int k = 0; k < 3; ++k) baseCurves->GetProfile(k)->SetControlPointTags(poleTags.data());
  Create();
  ASSERT_EQ(shape->GetSegmentMode(), 2);
  ASSERT_EQ(shape->GetNbSegments(), 3);  // one segment per cut: F and the two guides
  shape->InitiateAbstractProfile();

  std::vector<double> xyz(3 * poleTags.size());
  firstProfile->GetControlPoints(xyz.data());
  std::vector<QelMathPoint> poles;
  for (std::size_t k = 0; k < xyz.size(); k += 3) poles.emplace_back(&xyz[k]);
  for (double w : {0.0, 0.2, 0.5, 0.9}) {
    // The angle is taken from where the frame's spine point is, so the check does not assume that
    // it grows evenly with w.
    const QelMathPoint carrier = frame->GetSpinePoint(w);
    const double angle = std::atan2(carrier[1], carrier[0]);
    const QelMathTransformation turn(angle, QelMathLine(QelMathPoint(0, 0, 0), QelMathK));
    const std::vector<QelMathPoint> section = Poles(w);
    ASSERT_EQ(section.size(), poles.size());
    // F lies on the rotation axis, so its tolerance is tighter than that of the turned poles
    // below. As the profile is closed, F is both the first and the last pole.
    EXPECT_LT(section[0].DistanceTo(fixed), 1e-12) << w;
    EXPECT_LT(section.back().DistanceTo(fixed), 1e-12) << w;
    for (std::size_t k = 0; k < poles.size(); ++k)
      EXPECT_LT(section[k].DistanceTo(turn * poles[k]), 1e-9) << "w " << w << " pole " << k;
  }
}

TEST_F(CrvCrvAbstractProfileTest, ClosedProfilesWithTwoGuidesMeetingOnOneProfileAreRefused) {
  // Both guides leave (10, 0, 0) at the first profile, whose arc between them has no length.
  spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  QelChainRef left = Segment(QelMathPoint(10, 0, 0), QelMathPoint(10, 5, 100));
  QelChainRef right = Segment(QelMathPoint(10, 0, 0), QelMathPoint(10, -5, 100));
  // half is the distance in y of the two guide corners from the x axis. With 0 both are at (10, 0)
  // and the arc between them has no length; with 5 they match the guides at z = 100.
  auto closedProfile = [&](double z, double half) {
    const QelKnotVector knots = QelKnotVector::CreateOneArc(1, 0.0, 1.0);
    const std::vector<QelMathPoint> corners = {QelMathPoint(0, 0, z), QelMathPoint(10, half, z),
                                               QelMathPoint(10, -half, z), QelMathPoint(0, 8, z)};
    std::vector<QelCurve*> arcs;
    for (std::size_t k = 0; k < corners.size(); ++k) {
      // The modulo joins the last corner back to the first, so the four arcs form a closed loop.
      const std::vector<QelMathPoint> ends = {corners[k], corners[(k + 1) % corners.size()]};
      arcs.push_back(factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(ends)));
    }
    QelChainRef chain = Of(arcs, config);
    chain->SetClosed(1);
    return chain;
  };
  chains = {closedProfile(0, 0), closedProfile(100, 5)};
  // Four arcs have five vertex records, the closing point being counted at both ends; ranks 1 and
  // 2 are on the second and third corners.
  Build({spine.Get(), left.Get(), right.Get()}, {chains[0].Get(), chains[1].Get()}, {0, 1}, 0,
        {0, 1, 2, 0, 0}, false, {}, 1);
  Remove(guides);
  QelFrFCompositeCurve* rails[2] = {left.Get(), right.Get()};
  guides = CreateSetOfGuides(owner, 2, rails, 2, rails, 0, nullptr);
  QelList<QelFrFCompositeCurve*> list;
  for (QelFrFCompositeCurve* chain : rails) list.Append(chain);
  coupling = CreateIntersectCoupling(owner, &list, frame, 1);
  Create();
  ASSERT_EQ(shape->GetNbSegments(), 1);
  EXPECT_TRUE(RaisesMessage("GeoOpInLoftClosedProfile_ERR_3012",
                            [&] { shape->InitiateAbstractProfile(); }));
  // Only the one segment is marked, on the first profile only.
  ASSERT_EQ(shape->_CollapsedSegments.size(), 3u);
  EXPECT_EQ(shape->_CollapsedSegments[0], 1);
  EXPECT_EQ(shape->_CollapsedSegments[1], 1);
  EXPECT_EQ(shape->_CollapsedSegments[2], 0);
}

// An open profile has a guide segment of its own to repair: where one profile gives it no width,
// its shape is taken from a profile that does.
TEST_F(CrvCrvAbstractProfileTest, ASegmentCollapsedOnTheFirstProfileTakesTheNextProfilesShape) {
  // Both guides leave (10, 0, 0) at the first profile, whose middle arc has no length there, and
  // part to x = 5 and x = 15 at the last one.
  spine = Segment(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 100));
  QelChainRef left = Segment(QelMathPoint(10, 0, 0), QelMathPoint(5, 0, 100));
  QelChainRef right = Segment(QelMathPoint(10, 0, 0), QelMathPoint(15, 0, 100));
  auto openProfile = [&](double z, double a, double b) {
    const QelKnotVector knots = QelKnotVector::CreateOneArc(1, 0.0, 1.0);
    // The corners run along the x axis. With a = b = 10 the middle arc goes from (10, 0) to
    // itself; with 5 and 15 it is 10 long.
    const std::vector<double> xs = {0, a, b, 20};
    std::vector<QelCurve*> arcs;
    for (int k = 0; k < 3; ++k) {
      const std::vector<QelMathPoint> ends = {QelMathPoint(xs[k], 0, z),
                                              QelMathPoint(xs[k + 1], 0, z)};
      arcs.push_back(factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(ends)));
    }
    return Of(arcs, config);
  };
  chains = {openProfile(0, 10, 10), openProfile(100, 5, 15)};
  // No coupling is asked for, as the spine is about to leave the set of guides and the coupling is
  // then made for the two rails.
  Build({spine.Get(), left.Get(), right.Get()}, {chains[0].Get(), chains[1].Get()}, {0, 1}, 0,
        {0, 1, 2, 0}, false);
  Remove(guides);
  QelFrFCompositeCurve* rails[2] = {left.Get(), right.Get()};
  guides = CreateSetOfGuides(owner, 2, rails, 2, rails, 0, nullptr);
  QelList<QelFrFCompositeCurve*> list;
  for (QelFrFCompositeCurve* chain : rails) list.Append(chain);
  coupling = CreateIntersectCoupling(owner, &list, frame, 1);
  // Arc j lies in segment j: an outer segment, the guide segment, an outer segment.
  std::vector<int> poleTags;
  QelFrFProfile* firstProfile = baseCurves->GetProfile(0);
  for (int j = 0; j < firstProfile->GetNumberOfForms(); ++j)
    poleTags.insert(poleTags.end(), firstProfile->GetMultiForm(j)->GetNumberOfCPs(), j);
  for (int k = 0; k < 2; ++k) baseCurves->GetProfile(k)->SetControlPointTags(poleTags.data());
  Create();
  ASSERT_EQ(shape->GetSegmentMode(), 3);
  shape->InitiateAbstractProfile();
  // Three rows of three segments: first the overall marks, then one row for each profile. Segment
  // s on profile k is at 3 * (k + 1) + s.
  ASSERT_EQ(shape->_CollapsedSegments.size(), 9u);
  EXPECT_EQ(shape->_CollapsedSegments[1], 1);      // somewhere
  EXPECT_EQ(shape->_CollapsedSegments[3 + 1], 1);  // on the first profile
  EXPECT_EQ(shape->_CollapsedSegments[6 + 1], 0);  // not on the last

  // The sections pass through both profiles.
  for (int k = 0; k < 2; ++k) {
    // Both profiles are read with the pole count of the first one, which their common tags also
    // assume.
    std::vector<double> xyz(3 * poleTags.size());
    baseCurves->GetProfile(k)->GetControlPoints(xyz.data());
    const std::vector<QelMathPoint> section = Poles(k);
    for (std::size_t p = 0; p < poleTags.size(); ++p)
      EXPECT_LT(section[p].DistanceTo(QelMathPoint(&xyz[3 * p])), 1e-9) << k << " pole " << p;
  }
  // Between them the middle arc keeps the last profile's evenly spaced poles between the guides.
  const double w = 0.5;
  // Halfway, the left guide is at (10 + 5) / 2 = 7.5 and the right one at (10 + 15) / 2 = 12.5.
  const QelMathPoint a(7.5, 0, 50), b(12.5, 0, 50);
  const std::vector<QelMathPoint> section = Poles(w);
  std::vector<int> middle;
  for (std::size_t p = 0; p < poleTags.size(); ++p)
    if (poleTags[p] == 1) middle.push_back(static_cast<int>(p));
  // The spacing below divides by the number of middle poles less one, so there must be at least
  // two.
  ASSERT_GE(middle.size(), 2u);
  for (std::size_t r = 0; r < middle.size(); ++r) {
    const double t = static_cast<double>(r) / (middle.size() - 1);
    EXPECT_LT(section[middle[r]].DistanceTo(a + t * (b - a)), 1e-9) << "pole " << middle[r];
  }
}

TEST_F(CrvCrvAbstractProfileTest, TaylorStepsAndTheBorderParameterWithoutCoupling) {
  spine = Segment(QelMathPoint(5, 0, 0), QelMathPoint(5, 0, 100));
  chains = {Bezier(Scaled(1, 0)), Bezier(Scaled(1, 100))};
  Build({spine.Get()}, {chains[0].Get(), chains[1].Get()}, {0, 1}, 0, {}, false);
  Create();
  // Without coupling the guides do not move the profile's parameter.
  EXPECT_EQ(shape->InitiateAbstractProfile_ComputeBorderParam(0.37), 0.37);

  const double p[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  double a[12], b[12], out[12];
  // a and b are end points like those of the end conditions: the first-order vector is a - p = 2
  // and the second-order one b - p = -4 on every coordinate.
  for (int i = 0; i < 12; ++i) a[i] = p[i] + 2.0, b[i] = p[i] - 4.0;
  struct Case {
    double t;
    bool second;
    double expected;  // the offset of every coordinate from p
  };
  // The step is t times the first vector plus half t squared times the second. For t = 0.5 without
  // the second it is 0.5 * 2 = 1; for t = -0.25 with it, -0.5 + 0.03125 * -4 = -0.625. Unless it
  // were taken as zero, the step 1e-9 would move the poles by 2e-9, well above the tolerance.
  for (const Case& c : {Case{0.5, false, 1.0}, Case{-0.25, true, -0.5 - 0.125},
                        Case{1e-9, true, 0.0}}) {  // a step within the parametric tolerance is 0
    // A null second array leaves the quadratic term out.
    shape->TaylorStepPoles(c.t, p, a, c.second ? b : nullptr, out);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(out[i] - p[i], c.expected, 1e-15) << c.t;
  }
}

TEST_F(CrvCrvAbstractProfileTest, TheSectionAxisMovesOntoTheSpineGuideOnlyForASectionSolver) {
  struct Case {
    bool solver;
    QelMathPoint origin;
  };
  // Spine-guide mode 1 on the rail, whose point at w = 0.4 is (14, 0, 40); the frame's own origin
  // is the spine point (0, 0, 40).
  for (const Case& c : {Case{false, QelMathPoint(0, 0, 40)}, Case{true, QelMathPoint(14, 0, 40)}}) {
    SimilarLoft({0, 100}, {0, 1});
    StandInSectionSolver section;
    // The solver is all that differs between the two cases; the guide choice below is the same for
    // both.
    if (c.solver) shape->SetSectionSolverEngine(&section);
    shape->SetSpineGuide(1, false);
    std::vector<QelMathTransformation> frames(3);
    std::vector<QelFrFCCvParam> params(2);
    ASSERT_TRUE(shape->ComputeSegmentTransfos(0.4, frames.data(), params.data(), nullptr, nullptr));
    // The section plane is brought up to date by ComputeSegmentTransfos, so it is read after that
    // call.
    EXPECT_LT(shape->_SectionPlane->GetOrigin().DistanceTo(c.origin), 1e-9) << c.solver;
    // The guide segment's frame does not depend on it.
    EXPECT_LT((frames[1] * QelMathPoint(1, 0, 0)).DistanceTo(QelMathPoint(14, 0, 40)), 1e-9);
    Reset();
  }
}

}  // namespace
}  // namespace galvorn
