/*
 * Builds sets of base curves from chains and compares the resulting profiles with those chains. A
 * short creator takes the chains alone, while a long one also takes orientations, end conditions
 * and a choice between joint and separate conversion. The tests check the forms both produce, the
 * input they refuse, and what later calls do to a set: sorting, inserting, raising control points
 * and attaching end conditions. A profile is reached through its set and its forms by index, one
 * for each curve of the chain. The test removes the set itself, and the chains, held by
 * QelChainRef, outlive it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "support/chains.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Of;

class SetOfBaseCurvesTest : public GeometryTest {
 protected:
  // The shortest distance from the point to any place on the chain. A small value says that the
  // point lies on the curve, not that the parameters of form and chain agree.
  double DistanceToChain(const QelMathPoint& point, QelFrFCompositeCurve* chain) const {
    std::unique_ptr<QelFrFDistanceMinPtCcv> distance(
        CreateDistanceMin(factory, point, chain, QelSkillBasic));
    return distance->GetDistance();
  }

  /// The segment (0, 0, 0)-(6, 0, 0) and the half circle of radius 3 up to (12, 0, 0), stored
  /// against the chain, scaled by `scale` about (1, 1, 0).
  QelChainRef SegmentAndHalfCircle(double scale) const {
    // Scaling about a point off the chain moves all of it: with the scale 2 the segment runs from
    // (-1, -1, 0) to (11, -1, 0), and the circle has the centre (17, -1, 0) and radius 6, so the
    // two still meet at x = 11.
    const QelMathPoint centre(1, 1, 0);
    const auto scaled = [&](const QelMathPoint& p) { return centre + (p - centre) * scale; };
    const QelMathPlane plane(scaled(QelMathPoint(9, 0, 0)), QelMathI, QelMathJ);
    // The circle runs from angle 0, at (12, 0, 0), to pi, at (6, 0, 0), while the chain passes it
    // from the segment's end onwards. The second curve is therefore traversed backwards.
    return Of({factory->CreateLine(scaled(QelMathPoint(0, 0, 0)), scaled(QelMathPoint(6, 0, 0))),
               factory->CreateCircle(3 * scale, plane, 0, QelPI)},
              config);
  }

  // The factory and configuration as the one object the set creators expect first. A test further
  // down builds its own with a null factory.
  QelFrFObject model{factory, config};
};

TEST_F(SetOfBaseCurvesTest, SectionsGetOneDegreeAndOneKnotVectorExactly) {
  // All three sections start here, and their ends differ. GetFixedPoints must therefore give a
  // start point and a null end.
  const QelMathPoint start(5, 5, 0);
  QelChainRef segment = Of({factory->CreateLine(start, QelMathPoint(9, 6, 1))}, config);
  QelChainRef cubic =
      Of({MakeNurbs(factory, 3, {start, {6, 7, 0}, {8, 7, 1}, {9, 4, 2}, {11, 5, 1}, {12, 8, 0}})},
         config);
  QelChainRef quintic =
      Of({MakeNurbs(factory, 5, {start, {5, 7, 1}, {6, 9, 2}, {8, 9, 2}, {9, 7, 1}, {10, 6, 3}})},
         config);
  QelFrFCompositeCurve* chains[] = {segment.Get(), cubic.Get(), quintic.Get()};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 3, chains, -1);
  ASSERT_EQ(set->GetNumberOfProfiles(), 3);
  // The first profile serves as reference. The sections have the degrees 1, 3 and 5, and the
  // highest one, 5, is expected of all of them.
  const QelFrFNurbsMultiForm* reference = set->GetProfile(0)->GetMultiForm(0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QelFrFNurbsMultiForm* form = set->GetProfile(i)->GetMultiForm(0);
    EXPECT_EQ(form->GetDegree(), 5);
    // An assertion and not an expectation, because the loop below reads the reference's knots by
    // this count.
    ASSERT_EQ(form->GetKnotVector()->GetNumberOfKnots(),
              reference->GetKnotVector()->GetNumberOfKnots());
    // Knots are numbered from 1. They are compared exactly, since the sections are to share one
    // vector and not merely similar ones.
    for (int k = 1; k <= form->GetKnotVector()->GetNumberOfKnots(); ++k)
      EXPECT_EQ(form->GetKnotVector()->GetKnotValue(k),
                reference->GetKnotVector()->GetKnotValue(k));
    EXPECT_EQ(set->GetProfile(i)->GetNumberOfControlPoints(), form->GetNumberOfCPs());
    double low = 0, high = 0;
    form->GetLimits(low, high);
    // Dividing by 99 makes the 100 samples include both limits. Raising the degree and inserting
    // knots leave a curve's shape unchanged, which is why a bound of 1e-9 can be asked.
    for (int k = 0; k < 100; ++k)
      EXPECT_LT(DistanceToChain(form->EvalPoint(low + (high - low) * k / 99), chains[i]), 1e-9);
  }
  QelMathPoint* fixedStart = nullptr;
  QelMathPoint* fixedEnd = nullptr;
  set->GetFixedPoints(fixedStart, fixedEnd);
  ASSERT_NE(fixedStart, nullptr);
  EXPECT_THAT(*fixedStart, IsNear(start, 1e-12));
  EXPECT_EQ(fixedEnd, nullptr);
  // The returned point belongs to the caller. The end needs no delete, as it was checked to be
  // null.
  delete fixedStart;
  Remove(set);

  // Sections of different curve counts.
  QelChainRef two = Of({factory->CreateLine(start, QelMathPoint(6, 5, 0)),
                        factory->CreateLine(QelMathPoint(6, 5, 0), QelMathPoint(6, 9, 0))},
                       config);
  // One curve against two: sections pair their forms by index, so unequal counts cannot be matched
  // and are refused.
  QelFrFCompositeCurve* mixed[] = {segment.Get(), two.Get()};
  // Declared after the chains, so the lines made for them do not enter the count that the refused
  // creations must leave as it is.
  const ObjectCountCheck unchanged(factory);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008,
                                              [&] { CreateSetOfBaseCurves(model, 2, mixed, -1); }));
  // The creator with end conditions refuses them too, rather than read past the shorter list.
  int orientations[] = {1, 1};
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    CreateSetOfBaseCurves(model, 2, mixed, orientations, 0, 0, nullptr, nullptr, nullptr, nullptr,
                          -1, 0, 0, 0.0, 0);
  }));
}

TEST_F(SetOfBaseCurvesTest, CreatorsRefuseMissingInputs) {
  QelChainRef chain = SegmentAndHalfCircle(1);
  // The second entry is null on purpose. With a count of 1 the creator sees a complete list, with
  // a count of 2 it meets the null chain.
  QelFrFCompositeCurve* chains[] = {chain.Get(), nullptr};
  int orientations[] = {1, 1};
  QelFrFObject noFactory(nullptr, config);
  const ObjectCountCheck unchanged(factory);
  // Each row spoils one input and is otherwise complete, so the code 0x20003 can be put down to
  // that input. The calls are stored and run in the loop, one at a time under the name of their
  // row.
  const struct {
    const char* name;
    std::function<void()> create;
  } cases[] = {
      {"no chains", [&] { CreateSetOfBaseCurves(model, 1, nullptr, -1); }},
      {"no count", [&] { CreateSetOfBaseCurves(model, 0, chains, -1); }},
      {"no factory", [&] { CreateSetOfBaseCurves(noFactory, 1, chains, -1); }},
      {"null chain", [&] { CreateSetOfBaseCurves(model, 2, chains, -1); }},
      {"no orientations",
       [&] {
         CreateSetOfBaseCurves(model, 1, chains, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                               -1, 0, 0, 0.0, 0);
       }},
      {"null chain, one conversion each",
       [&] {
         CreateSetOfBaseCurves(model, 2, chains, orientations, 0, 0, nullptr, nullptr, nullptr,
                               nullptr, -1, 0, 0, 0.0, 0);
       }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, each.create));
  }
}

TEST_F(SetOfBaseCurvesTest, CreatorsRefuseAProfileThatReachesPastTheModel) {
  // A cubic with one pole past the infinite length 1e12 of the factory, after a segment.
  const std::vector<QelMathPoint> poles = {QelMathPoint(6, 0, 0), QelMathPoint(7, 1e13, 0),
                                           QelMathPoint(9, 2, 0), QelMathPoint(12, 0, 0)};
  // The segment ends at (6, 0, 0), where the cubic begins. A clamped cubic on the single span from
  // 0 to 1 takes 3 + 1 = 4 poles, and the second of them lies at y = 1e13.
  QelChainRef far =
      Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(6, 0, 0)),
          factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1),
                                    false, poles)},
         config);
  QelChainRef near = SegmentAndHalfCircle(1);
  // Both chains have two curves, so 0x20008, which also stands for unequal curve counts, can only
  // come from the distant pole here. The good chain is first, so the refusal comes after a profile
  // that could be converted.
  QelFrFCompositeCurve* chains[] = {near.Get(), far.Get()};
  int orientations[] = {1, 1};
  const ObjectCountCheck unchanged(factory);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { CreateSetOfBaseCurves(model, 2, chains, -1); }));
  // The long creator has two ways to convert, selected by this flag, and both have to refuse the
  // pole.
  for (const unsigned char jointly : {0, 1}) {
    SCOPED_TRACE(jointly ? "converted jointly" : "converted one by one");
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      CreateSetOfBaseCurves(model, 2, chains, orientations, 0, 0, nullptr, nullptr, nullptr,
                            nullptr, -1, 0, jointly, 0.0, 0);
    }));
  }
}

TEST_F(SetOfBaseCurvesTest, SortFollowsTheNamedProfileThroughAnyPermutation) {
  QelChainRef chain = SegmentAndHalfCircle(1);
  QelFrFCompositeCurve* chains[] = {chain.Get(), chain.Get(), chain.Get()};
  // The keys sort upwards. With {3, 1, 2} the old positions 1, 2, 0 follow each other, so the
  // profile named by index 0 ends at 2. In the last row two keys are equal: an error is reported
  // and the order stays as it was, although the smallest key is at the end.
  const struct {
    std::vector<double> keys;
    int index;
    std::vector<int> order;  // the old position that each new one takes
    int followed;
  } cases[] = {
      {{3, 1, 2}, 0, {1, 2, 0}, 2},
      {{2, 3, 1}, 2, {2, 0, 1}, 0},
      {{1, 1, 0}, 1, {0, 1, 2}, 1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.keys[0]);
    QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 3, chains, -1);
    // The middle orientation differs from its neighbours, which makes a move of the orientations
    // visible.
    const int orientations[] = {1, -1, 1};
    set->SetOrientations(orientations);
    int tags[3] = {10, 11, 12};
    // The companions are plain pointers that the sort carries along. The tags only give them
    // distinct addresses to compare.
    void* companions[] = {&tags[0], &tags[1], &tags[2]};
    // Keeps the profile pointers from before the sort. The check below expects the same objects in
    // new places and not copies of them.
    std::vector<QelFrFProfile*> before;
    for (int i = 0; i < 3; ++i) {
      set->GetProfile(i)->SetAttachedValue(each.keys[i]);
      before.push_back(set->GetProfile(i));
    }
    // A copy, because SortProfiles reads the index and writes the new position back into it.
    int index = each.index;
    QelReportCounter reports;
    set->SortProfiles(companions, nullptr, &index);
    // The first two keys agree in the last row and in no other, so this is where the one error is
    // expected.
    EXPECT_EQ(reports.GetCount(QelReportKind::kError), each.keys[0] == each.keys[1] ? 1 : 0);
    EXPECT_EQ(index, each.followed);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(set->GetProfile(k), before[each.order[k]]);
      EXPECT_EQ(set->GetOrientation(k), orientations[each.order[k]]);
      EXPECT_EQ(companions[k], &tags[each.order[k]]);
    }
    Remove(set);
  }
}

TEST_F(SetOfBaseCurvesTest, InsertionKeepsOneOrientationPerProfile) {
  QelChainRef chain = SegmentAndHalfCircle(1);
  QelFrFCompositeCurve* chains[] = {chain.Get(), chain.Get()};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, -1);
  const int orientations[] = {1, -1};
  set->SetOrientations(orientations);
  // Made separately from the set. The set stores its own copy on insertion, so the test has to
  // remove this one at the end.
  QelFrFProfile* extra = CreateProfile(factory, config, chain.Get(), 0.0, -1);
  set->InsertProfile(0, extra);
  ASSERT_EQ(set->GetNumberOfProfiles(), 3);
  EXPECT_NE(set->GetProfile(0), extra);  // an owning set stores a copy
  // The new profile gets the orientation 1 and the old pair (1, -1) moves up by one place. An
  // index past the last profile is answered with 0, which is no valid orientation.
  EXPECT_EQ(set->GetOrientation(0), 1);
  EXPECT_EQ(set->GetOrientation(1), 1);
  EXPECT_EQ(set->GetOrientation(2), -1);
  EXPECT_EQ(set->GetOrientation(3), 0);
  Remove(extra);
  Remove(set);
}

TEST_F(SetOfBaseCurvesTest, PlainCurveProfilesHaveNoFixedPoints) {
  QelChainRef chain = SegmentAndHalfCircle(1);
  QelFrFCompositeCurve* chains[] = {chain.Get()};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 1, chains, -1);
  // Starts at (0, 0, 0), as the chain does. The two sections thus share a start point, and yet
  // none is expected once one of them is a plain curve profile.
  QelCurve* curve = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 5, 0));
  QelFrFProfile* plain = CreateProfile(factory, config, 1, &curve, nullptr);
  set->AddProfile(plain);
  // A non-null marker that is never dereferenced. It shows that GetFixedPoints itself writes null
  // into both outputs.
  QelMathPoint* start = reinterpret_cast<QelMathPoint*>(1);
  QelMathPoint* end = reinterpret_cast<QelMathPoint*>(1);
  QelReportCounter reports;
  set->GetFixedPoints(start, end);
  EXPECT_EQ(start, nullptr);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 0);
  Remove(plain);
  Remove(set);
}

// The deviation buffers follow the control points through homogenisation, copies and raising.
TEST_F(SetOfBaseCurvesTest, OwnPolesDeviateByNothingAfterEveryChangeOfPoles) {
  // Four poles against nine. Bringing both sections to one knot vector makes the first one grow to
  // at least nine, and whatever is sized by the number of points has to grow with it.
  QelChainRef four =
      Of({MakeNurbs(factory, 3, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}})}, config);
  std::vector<QelMathPoint> nine;
  for (int k = 0; k < 9; ++k) nine.push_back({double(k), 5 + std::sin(k), 0.3 * k});
  QelChainRef wavy = Of({MakeNurbs(factory, 3, nine)}, config);
  QelFrFCompositeCurve* chains[] = {four.Get(), wavy.Get()};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, 1);
  const QelMathTransformation placement(QelMathVector(1, 2, 3));
  const double tolerances[3] = {0.01, 0.1, 0.1};
  // Sends a profile's own poles, moved by the placement, back to it as the previous section. Both
  // sides come from the same points, so the deviation must be exactly 0. Buffers left at an old
  // size or with old content would break that.
  const auto ownDeviation = [&](QelFrFProfile* profile) {
    profile->SetTolerances(tolerances);
    // The count is asked on each call, since it changes between them; every point takes three
    // doubles.
    std::vector<double> poles(3 * profile->GetNumberOfControlPoints());
    profile->GetTransformedControlPoints(&placement, poles.data());
    return profile->ComputePoleDeviation(0.2, &placement, 0, poles.data());
  };
  QelFrFProfile* section = set->GetProfile(0);
  EXPECT_GE(section->GetNumberOfControlPoints(), 9);
  EXPECT_EQ(ownDeviation(section), 0.0);
  QelFrFProfile* copy = CreateProfile(section);
  EXPECT_EQ(ownDeviation(copy), 0.0);
  const int before = section->GetNumberOfControlPoints();
  // Asks for three more points than there are now. The test requires growth and not an exact
  // number.
  set->RaiseFormControlPoints(before + 3, 0);
  EXPECT_GT(section->GetNumberOfControlPoints(), before);
  EXPECT_EQ(ownDeviation(section), 0.0);
  Remove(copy);
  Remove(set);
}

TEST_F(SetOfBaseCurvesTest, ReparametrisedProfilesMapChainParametersByProjection) {
  QelChainRef first = SegmentAndHalfCircle(1);
  QelChainRef second = SegmentAndHalfCircle(2);
  QelFrFCompositeCurve* chains[] = {first.Get(), second.Get()};
  int orientations[] = {1, 1};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, orientations, 0, 0, nullptr,
                                                     nullptr, nullptr, nullptr, 0, 0, 0, 0.0, 0);
  // The second chain is twice as large, so the same checks run on an arc of radius 3 and one of
  // radius 6.
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    QelFrFProfile* profile = set->GetProfile(p);
    for (int k = 0; k < 50; ++k) {
      // Alternates between the two curves: even k take the segment at ratios from 0 to 48/49, odd
      // k the half circle from 1/49 to 1.
      const int i = k % 2;
      const QelCrvLimits limits = chains[p]->GetCurveLimits(i);
      const double low = limits.GetLow().GetParam(), high = limits.GetHigh().GetParam();
      const QelFrFCCvParam in(i, QelCrvParam(low + (high - low) * k / 49.0));
      QelFrFCCvParam out;
      profile->ConvertParameter(in, out);
      // The curve index must survive the conversion; it is also the index of the form evaluated
      // next.
      ASSERT_EQ(out.GetCurveIndex(), i);
      // The forms are not rational, so the arc is fitted within the resolution: the mapped point
      // is the foot of the chain's point on the form.
      QelMathPoint foot;
      QelMathVector tangent;
      profile->GetMultiForm(i)->EvalAtParameter(out.GetCrvParam().GetParam(),
                                                QelCrvEvalCommand::EvalUpToFirstDerivative, &foot,
                                                &tangent);
      const QelMathVector gap = chains[p]->EvalPoint(in) - foot;
      EXPECT_LT(gap.Norm(), factory->GetResolution(0));
      // With a unit tangent the product is the part of the gap that runs along the form. It
      // vanishes at the foot of a perpendicular, while the gap across the form may reach the
      // resolution.
      EXPECT_LT(std::abs(gap.Dot(tangent.Normalized())), 1e-8);
    }
    // The end of the chain's curve 1, which runs against the curve, is the end of form 1.
    const QelFrFCCvParam end = chains[p]->GetCurveExtremityPosition(1, QelFrFCompositeCurve::kEnd);
    QelFrFCCvParam out;
    profile->ConvertParameter(end, out);
    double low = 0, high = 0;
    profile->GetMultiForm(1)->GetLimits(low, high);
    // Compared exactly: the end of the chain must map to the form's limit itself and not to a
    // value close to it.
    EXPECT_EQ(out.GetCrvParam().GetParam(), high);
  }
  EXPECT_EQ(set->GetOrientation(1), 1);
  Remove(set);
}

TEST_F(SetOfBaseCurvesTest, OneProfileTakesOneSetOfConditionFormsOnce) {
  QelChainRef chain = SegmentAndHalfCircle(1);
  QelFrFCompositeCurve* chains[] = {chain.Get()};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 1, chains, -1);
  QelFrFProfile* profile = set->GetProfile(0);
  const int forms = profile->GetNumberOfForms();
  // Direction forms of three rows: the profile's poles, and two offsets of them.
  const auto directions = [&](double offset) {
    std::vector<QelFrFNurbsMultiForm*> made;
    for (int f = 0; f < forms; ++f) {
      auto* multiform = new QelFrFNurbsMultiForm(*profile->GetMultiForm(f));
      for (int row = 1; row <= 2; ++row) {
        // A fresh copy for each row, so the shifts do not add up: row 2 is moved from the original
        // poles and not from row 1.
        QelFrFNurbsMultiForm moved(*profile->GetMultiForm(f));
        moved.ApplyTransformation(QelMathTransformation(QelMathVector(0, 0, offset * row)));
        multiform->AddForms(moved);
      }
      made.push_back(multiform);
    }
    return made;
  };
  std::vector<QelFrFNurbsMultiForm*> start = directions(1), end = directions(2);
  // The set takes over the multiforms of both lists. The vectors hold bare pointers, and the test
  // deletes none of them. With a single profile the start and the end fall on the same one.
  set->SetEndConditions(2, 2, nullptr, nullptr, start.data(), end.data(), -1);
  // The two extra rows give a first and a second direction for each control point.
  EXPECT_EQ(profile->GetNumberOfDirections(), profile->GetNumberOfControlPoints());
  EXPECT_EQ(profile->GetNumberOfSecondDirections(), profile->GetNumberOfControlPoints());
  std::vector<double> unit(3 * profile->GetNumberOfControlPoints());
  ASSERT_TRUE(profile->GetDirections(unit.data()));
  // The moved rows differ from the poles along z alone, so the direction at the first control
  // point is the unit z vector.
  EXPECT_THAT(QelMathVector(unit[0], unit[1], unit[2]), IsNear(QelMathK, 1e-12));
  Remove(set);  // the address sanitiser sees the end forms freed, the start forms once
}

TEST_F(SetOfBaseCurvesTest, JointConversionGivesCompatibleFormsNearTheChains) {
  QelChainRef first = SegmentAndHalfCircle(1);
  QelChainRef second = SegmentAndHalfCircle(2);
  QelFrFCompositeCurve* chains[] = {first.Get(), second.Get()};
  int orientations[] = {1, 1};
  QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, orientations, 0, 0, nullptr,
                                                     nullptr, nullptr, nullptr, 0, 0, 1, 0.0, 0);
  ASSERT_EQ(set->GetNumberOfProfiles(), 2);
  for (int f = 0; f < 2; ++f) {
    const QelFrFNurbsMultiForm* a = set->GetProfile(0)->GetMultiForm(f);
    const QelFrFNurbsMultiForm* b = set->GetProfile(1)->GetMultiForm(f);
    // Compatible means the same number of control points in matching forms. The points themselves
    // differ, since the second chain is twice as large.
    EXPECT_EQ(a->GetNumberOfCPs(), b->GetNumberOfCPs());
    for (int p = 0; p < 2; ++p) {
      const QelFrFNurbsMultiForm* form = set->GetProfile(p)->GetMultiForm(f);
      double low = 0, high = 0;
      form->GetLimits(low, high);
      // The bound is the factory's resolution and not 1e-9 as for the sections brought to one
      // degree, because a circle is only approximated by a form without weights.
      for (int k = 0; k < 20; ++k)
        EXPECT_LT(DistanceToChain(form->EvalPoint(low + (high - low) * k / 19), chains[p]),
                  factory->GetResolution(0));
    }
  }
  Remove(set);
}

TEST_F(SetOfBaseCurvesTest, EndConditionsGoToTheFirstAndTheLastProfile) {
  QelChainRef first = SegmentAndHalfCircle(1);
  QelChainRef second = SegmentAndHalfCircle(2);
  QelFrFCompositeCurve* chains[] = {first.Get(), second.Get()};
  int orientations[] = {1, 1};
  // The second direction has the length sqrt(2), so a change of length on the way would be
  // noticed.
  QelMathVector startDirection(0, 0, 1), endDirection(0, 1, 1);
  QelFrFSetOfBaseCurves* set =
      CreateSetOfBaseCurves(model, 2, chains, orientations, 1, 1, &startDirection, &endDirection,
                            nullptr, nullptr, -1, 0, 0, 0.0, 1);
  // Profile 0 is the first and profile 1 the last of this set, so they receive the start and the
  // end direction in that order.
  for (int p = 0; p < 2; ++p) {
    QelFrFProfile* profile = set->GetProfile(p);
    ASSERT_EQ(profile->GetNumberOfDirections(), profile->GetNumberOfControlPoints());
    std::vector<double> directions(3 * profile->GetNumberOfControlPoints());
    ASSERT_TRUE(profile->GetDirections(directions.data()));
    const QelMathVector expected = p == 0 ? startDirection : endDirection;
    // The tolerance 0 asks for the given vector itself, neither normalised nor rounded. The first
    // three values belong to the first control point.
    EXPECT_THAT(QelMathVector(directions[0], directions[1], directions[2]), IsNear(expected, 0.0));
  }
  Remove(set);
}

}  // namespace
}  // namespace galvorn
