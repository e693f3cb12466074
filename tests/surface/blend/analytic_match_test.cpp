#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "analytic_fixtures.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using analytic_fixtures::LineAngle;
using analytic_fixtures::NormalCurvature;

/// Owns a match for one test.
struct MatchHolder {
  QelAnalyticMatchSurface* match = nullptr;
  ~MatchHolder() { Remove(match); }
  QelAnalyticMatchSurface* operator->() const { return match; }
};

/// Whether the action raises that code with that parameter naming the argument: the first of an
/// invalid value 0x20008, whose second says by what bound, else the last.
template <class Action>
testing::AssertionResult RaisesWith(unsigned code, const std::string& parameter, Action action) {
  try {
    action();
  } catch (const QelError& error) {
    const std::string last =
        error.GetParameter(error.GetId() == 0x20008 ? 1 : error.GetNbParameters());
    if (error.GetId() == code && last == parameter) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "raised " << error.what() << " with " << last;
  }
  return testing::AssertionFailure() << "raised nothing";
}

/// A side of a patch on [0, 1]^2: 0 v = 0, 1 u = 0, 2 v = 1, 3 u = 1.
struct Side {
  int side;
  QelSurParam At(double t) const {
    switch (side) {
      case 0:
        return {t, 0};
      case 1:
        return {0, t};
      case 2:
        return {t, 1};
      default:
        return {1, t};
    }
  }
  bool AcrossIsU() const { return side == 1 || side == 3; }
};

class AnalyticMatchTest : public GeometryTest {
 protected:
  QelPLine* Border(const QelNurbsSurface* surface, int side) const {
    const Side s{side};
    return factory->CreatePLine(s.At(0), s.At(1), surface);
  }
  /// The poles of a patch, u first.
  static std::vector<QelMathPoint> Poles(const QelNurbsSurface& surface) {
    std::vector<QelMathPoint> poles;
    for (int i = 1; i <= surface.GetNumberOfControlPointsU(); ++i) {
      for (int j = 1; j <= surface.GetNumberOfControlPointsV(); ++j) {
        poles.push_back(surface.GetOneControlPoint(i, j));
      }
    }
    return poles;
  }
};

// P matched onto the border u = 0 of Q from each of its four sides: the border lies on the target,
// the normals agree at G1 and the normal curvatures across at G2; the opposite border stays.
TEST_F(AnalyticMatchTest, MatchesAnIsoBorderOfAPatchFromEverySide) {
  for (int side = 0; side < 4; ++side) {
    for (int continuity : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "side " << side << " G" << continuity);
      QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
      const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
      const QelPLine* target = Border(q, 1);
      const QelPLine* boundary = Border(p, side);
      const Side s{side};
      const Side opposite{(side + 2) % 4};
      std::vector<QelMathPoint> before;
      for (int k = 0; k <= 20; ++k) before.push_back(p->EvalPoint(opposite.At(k / 20.0)));

      MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, boundary, target,
                                                      target->GetLimits(), QelSkillAdvanced)};
      match->SetOppositeContinuity(0);
      match->SetContinuity(continuity);
      ASSERT_EQ(match->GetContinuity(), continuity);
      match->Run();

      // The border follows the target one way or the other.
      double gap[2] = {0, 0}, angle[2] = {0, 0}, curvature[2] = {0, 0};
      for (int k = 0; k <= 20; ++k) {
        const double t = k / 20.0;
        QelMathVector pu, pv;
        p->EvalFirstDeriv(s.At(t), pu, pv);
        for (int way = 0; way < 2; ++way) {
          const double w = way == 0 ? t : 1 - t;
          QelMathVector qu, qv;
          q->EvalFirstDeriv(QelSurParam(0, w), qu, qv);
          const QelMathVector normal = qu.Cross(qv);
          gap[way] =
              std::max(gap[way], (p->EvalPoint(s.At(t)) - q->EvalPoint(QelSurParam(0, w))).Norm());
          angle[way] = std::max(angle[way], LineAngle(pu.Cross(pv), normal));
          const double kp = NormalCurvature(*p, s.At(t).GetU(), s.At(t).GetV(), pu, pv,
                                            s.AcrossIsU() ? 1 : 0, s.AcrossIsU() ? 0 : 1, normal);
          const double kq = NormalCurvature(*q, 0, w, qu, qv, 1, 0, normal);
          curvature[way] =
              std::max(curvature[way], std::fabs(kp - kq) / std::max(1e-3, std::fabs(kq)));
        }
      }
      const int way = gap[0] < gap[1] ? 0 : 1;
      EXPECT_LT(gap[way], 1e-9);
      EXPECT_LT(angle[way], 1e-8);
      if (continuity == 2) {
        EXPECT_LT(curvature[way], 1e-6);
      }
      double kept = 0;
      for (int k = 0; k <= 20; ++k) {
        kept = std::max(kept, (p->EvalPoint(opposite.At(k / 20.0)) - before[k]).Norm());
      }
      EXPECT_LT(kept, 1e-12);
      // The surface lies beyond the target's border: P's cross leg leaves Q.
      QelMathVector pu, pv, qu, qv;
      p->EvalFirstDeriv(s.At(0.5), pu, pv);
      q->EvalFirstDeriv(QelSurParam(0, 0.5), qu, qv);
      const QelMathVector into = p->EvalPoint(opposite.At(0.5)) - p->EvalPoint(s.At(0.5));
      EXPECT_LT(qu.Dot(into), 0);
    }
  }
}

// A plain curve target lowers any continuity to 0: the border takes the curve's poles and the
// other rows stay.
TEST_F(AnalyticMatchTest, PlainCurveTargetMovesTheBorderRowOnly) {
  QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const std::vector<QelMathPoint> curvePoles = {
      {-0.5, 0.1, 0.4}, {-0.3, 2.2, 0.2}, {0.4, 3.9, -0.3}, {1.5, 6.3, 0.1}};
  const QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector(3), false, std::span<const QelMathPoint>(curvePoles));
  const std::vector<QelMathPoint> before = Poles(*p);
  MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), curve,
                                                  curve->GetLimits(), QelSkillAdvanced)};
  match->SetContinuity(2);
  EXPECT_EQ(match->GetContinuity(), 0);
  match->Run();
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      const QelMathPoint expected = i == 1 ? curvePoles[j - 1] : before[(i - 1) * 4 + (j - 1)];
      EXPECT_LT((p->GetOneControlPoint(i, j) - expected).Norm(), 1e-12) << i << " " << j;
    }
  }
  // A second run from the same clone gives the same surface.
  const std::vector<QelMathPoint> first = Poles(*p);
  match->Run();
  const std::vector<QelMathPoint> second = Poles(*p);
  for (std::size_t k = 0; k < first.size(); ++k) EXPECT_EQ((first[k] - second[k]).Norm(), 0.0);
}

// Six poles across, continuity 0 onto a plain curve: the displacement of the border row spreads
// into rows 2 to 5 by falling shares, the opposite row staying; with a free edge all the rows move
// with it.
TEST_F(AnalyticMatchTest, DiffusionSpreadsTheBorderDisplacement) {
  QelMathGridOfPoints grid(6, 4);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 4; ++j) {
      grid.SetPoint(QelMathPoint(1.7 * i + 0.1 * j, 2 * j + 0.05 * i * i, 0.2 * std::sin(i - j)), i,
                    j);
    }
  }
  const std::vector<QelMathPoint> curvePoles = {
      {-0.4, 0.2, 0.5}, {-0.2, 2.1, 0.7}, {0.3, 4.2, 0.2}, {0.1, 5.8, -0.4}};
  const QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector(3), false, std::span<const QelMathPoint>(curvePoles));
  // The free edge needs a free opposite border from the level that journals the match, and the
  // switch, which the newest level sets whatever the environment says.
  struct Case {
    int opposite;
    short level;
    const char* freeEdge;        // the environment's switch, null for unset
    std::vector<double> shares;  // rows 2 to 6
  };
  const short newest = GetKqfVyrLevel();
  const short journal = QelVyrVersionLevel_SubdivMatchJournal;
  const std::vector<double> falling = {0.8, 0.6, 0.4, 0.2, 0.0};
  const std::vector<double> whole = {1, 1, 1, 1, 1};
  const Case cases[] = {
      {0, newest, nullptr, falling}, {-1, newest, nullptr, whole},
      {-1, journal, "1", whole},     {-1, journal, nullptr, falling},
      {-1, journal, "0", falling},   {-1, short(journal - 1), "1", falling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.opposite << " " << c.level << " " << (c.freeEdge ? c.freeEdge : "unset"));
    if (c.freeEdge) {
      setenv("Vornix_Orvo_MATCHING_FREE_EDGE", c.freeEdge, 1);
    } else {
      unsetenv("Vornix_Orvo_MATCHING_FREE_EDGE");
    }
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(c.level);
    QelNurbsSurface* p =
        factory->CreateNurbsSurface(QelKnotVector(5), QelKnotVector(3), false, grid);
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, configuration, Border(p, 1), curve,
                                                    curve->GetLimits(), QelSkillAdvanced)};
    match->SetOppositeContinuity(c.opposite);
    match->SetDiffusion(1);
    match->Run();
    for (int j = 1; j <= 4; ++j) {
      const QelMathVector delta = curvePoles[j - 1] - grid.GetPoint(0, j - 1);
      EXPECT_LT((p->GetOneControlPoint(1, j) - curvePoles[j - 1]).Norm(), 1e-12);
      for (int i = 2; i <= 6; ++i) {
        const QelMathPoint expected = grid.GetPoint(i - 1, j - 1) + c.shares[i - 2] * delta;
        EXPECT_LT((p->GetOneControlPoint(i, j) - expected).Norm(), 1e-12) << i << " " << j;
      }
    }
  }
  unsetenv("Vornix_Orvo_MATCHING_FREE_EDGE");
}

// The plane through (1, 2, 3) of normal (0.6, 0, 0.8) and a patch whose border u = 0 lies near
// it: after the mirror match at G1 the border lies in the plane and crosses it at right angles.
class MirrorMatchTest : public AnalyticMatchTest {
 protected:
  const QelMathPoint origin{1, 2, 3};
  const QelMathVector normal{0.6, 0, 0.8};
  const QelMathVector first{0.8, 0, -0.6};
  const QelMathVector second{0, 1, 0};

  QelNurbsSurface* NearPlane() const {
    QelMathGridOfPoints grid(4, 4);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        grid.SetPoint(origin + (0.3 * j * j - 0.5 + 0.4 * i) * first +
                          (2.0 * j + 0.1 * i) * second +
                          (0.05 * std::sin(j + 1.0) + 1.2 * i + 0.1 * i * j) * normal,
                      i, j);
      }
    }
    return factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, grid);
  }
  const QelPlane* Plane() const {
    return factory->CreatePlane(QelMathPlane(origin, first, second));
  }
  void ExpectSymmetric(const QelNurbsSurface& surface) const {
    double off = 0, angle = 0;
    for (int k = 0; k <= 20; ++k) {
      const QelSurParam at(0, k / 20.0);
      off = std::max(off, std::fabs((surface.EvalPoint(at) - origin).Dot(normal)));
      QelMathVector du, dv;
      surface.EvalFirstDeriv(at, du, dv);
      angle = std::max(angle, LineAngle(du, normal));
    }
    EXPECT_LT(off, 1e-8);
    EXPECT_LT(angle, 1e-8);
  }
};

TEST_F(MirrorMatchTest, BorderMeetsItsReflectionSmoothly) {
  QelNurbsSurface* p = NearPlane();
  const QelPlane* plane = Plane();
  const QelPLine* boundary = Border(p, 1);
  {
    MatchHolder match{
        CreateAnalyticMirrorMatch(factory, config, boundary, plane, nullptr, QelSkillAdvanced)};
    match->SetContinuity(1);
    ASSERT_EQ(match->GetContinuity(), 1);
    match->Run();
  }
  ExpectSymmetric(*p);

  // Once placed, the border and its next row stay.
  const std::vector<QelMathPoint> placed = Poles(*p);
  {
    MatchHolder again{
        CreateAnalyticMirrorMatch(factory, config, boundary, plane, nullptr, QelSkillAdvanced)};
    again->SetContinuity(1);
    again->Run();
  }
  const std::vector<QelMathPoint> after = Poles(*p);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_LT((after[k] - placed[k]).Norm(), 1e-9) << k;

  // The law is not used.
  QelNurbsSurface* other = NearPlane();
  const QelLaw* law = factory->CreateConstantLaw(0, 1, 3.0);
  {
    MatchHolder withLaw{
        CreateAnalyticMirrorMatch(factory, config, Border(other, 1), plane, law, QelSkillAdvanced)};
    withLaw->SetContinuity(1);
    withLaw->Run();
  }
  const std::vector<QelMathPoint> withLaw = Poles(*other);
  for (std::size_t k = 0; k < placed.size(); ++k) {
    EXPECT_EQ((withLaw[k] - placed[k]).Norm(), 0.0) << k;
  }
}

TEST_F(MirrorMatchTest, MirrorTargetLeavesTheFactoryWithTheOperator) {
  QelNurbsSurface* p = NearPlane();
  const QelPlane* plane = Plane();
  const QelPLine* boundary = Border(p, 3);
  ObjectCountCheck unchanged(factory);
  MatchHolder match{CreateAnalyticMirrorMatch(factory, boundary, plane, nullptr, QelSkillBasic)};
}

// The report of a G1 match against independent sampling of the border and the target.
TEST_F(AnalyticMatchTest, DeviationReportAgreesWithSampling) {
  QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* target = Border(q, 1);
  MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), target,
                                                  target->GetLimits(), QelSkillAdvanced)};
  // At G0 the border lies on the target with another normal, and the normals point apart; at G1
  // both agree.
  for (int continuity : {0, 1}) {
    SCOPED_TRACE(continuity);
    match->SetContinuity(continuity);
    match->Run();
    ObjectCountCheck unchanged(factory);
    QelTransitionDeviationResult report;
    match->GetMaxDeviation(3, &report);
    double gap = 0, angle = 0;
    for (int k = 0; k <= 200; ++k) {
      const double v = k / 200.0;
      QelMathVector pu, pv, qu, qv;
      p->EvalFirstDeriv(QelSurParam(0, v), pu, pv);
      q->EvalFirstDeriv(QelSurParam(0, v), qu, qv);
      gap =
          std::max(gap, (p->EvalPoint(QelSurParam(0, v)) - q->EvalPoint(QelSurParam(0, v))).Norm());
      angle = std::max(angle, LineAngle(pu.Cross(pv), qu.Cross(qv)) * 180 / 3.14159265358979323846);
    }
    EXPECT_NEAR(report.distance, gap, 1e-6);
    EXPECT_NEAR(report.normalAngle, angle, 1e-6);
    EXPECT_EQ(report.crossTangencyAngle, -1.0);
    EXPECT_EQ(report.curvature, -1.0);
  }

  const std::vector<QelMathPoint> curvePoles = {
      {-0.5, 0.1, 0.4}, {-0.3, 2.2, 0.2}, {0.4, 3.9, -0.3}, {1.5, 6.3, 0.1}};
  const QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector(3), false, std::span<const QelMathPoint>(curvePoles));
  match->SetTarget(curve);
  match->Run();
  QelTransitionDeviationResult plain;
  match->GetMaxDeviation(1, &plain);
  EXPECT_GE(plain.distance, 0);
  EXPECT_LT(plain.distance, 1e-6);
  EXPECT_EQ(plain.normalAngle, -1.0);
}

TEST_F(AnalyticMatchTest, RefusesBadInputAndSettersChangeNothing) {
  QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* boundary = Border(p, 1);
  const QelPLine* target = Border(q, 1);
  const QelPLine* diagonal = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 1), q);
  const QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 5), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelPLine* onPlane = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), plane);
  const QelCrvLimits limits = target->GetLimits();
  const auto create = [&](QelGeoFactory* f, const QelPLine* b, const QelCurve* t) {
    return [=, this] {
      QelAnalyticMatchSurface* made =
          QelCreateAnalyticMatchSurface(f, config, b, t, limits, QelSkillAdvanced);
      Remove(made);
    };
  };
  EXPECT_TRUE(RaisesWith(0x20003, "QelPLine", create(factory, nullptr, target)));
  EXPECT_TRUE(RaisesWith(0x20003, "QelCurve", create(factory, boundary, nullptr)));
  EXPECT_TRUE(RaisesWith(0x20003, "QelGeoFactory", create(nullptr, boundary, target)));
  EXPECT_TRUE(RaisesWith(0x20003, "QelPLine", create(factory, onPlane, target)));
  EXPECT_TRUE(RaisesWith(0x20003, "QelPLine", create(factory, diagonal, target)));
  EXPECT_TRUE(RaisesWith(0x20003, "CrvRef", create(factory, boundary, diagonal)));
  // A target of zero length: Q's border u = 0 collapsed to one point.
  QelMathGridOfPoints capPoles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      capPoles.SetPoint(i == 0 ? QelMathPoint(-2, 3, 0.5)
                               : QelMathPoint(-2 - 2.5 * i, 3 + i * std::cos(1.1 * j), 0.4 * i * j),
                        i, j);
    }
  }
  const QelNurbsSurface* capped =
      factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, capPoles);
  const QelPLine* point = Border(capped, 1);
  {
    ObjectCountCheck nothingLeft(factory);
    EXPECT_TRUE(RaisesWith(0x20008, "QelCurve", create(factory, boundary, point)));
  }
  EXPECT_TRUE(RaisesWith(0x20003, "QelPlane", [&] {
    CreateAnalyticMirrorMatch(factory, boundary, nullptr, nullptr, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesWith(0x20003, "QelNurbsSurface", [&] {
    CreateAnalyticMirrorMatch(factory, onPlane, plane, nullptr, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesWith(0x20003, "QelIsoParametric", [&] {
    CreateAnalyticMirrorMatch(factory, diagonal, plane, nullptr, QelSkillAdvanced);
  }));

  MatchHolder match{
      QelCreateAnalyticMatchSurface(factory, config, boundary, target, limits, QelSkillAdvanced)};
  match->SetContinuity(1);
  EXPECT_TRUE(RaisesWith(0x20008, "GeoMatchContinuity", [&] { match->SetContinuity(3); }));
  EXPECT_EQ(match->GetContinuity(), 1);
  EXPECT_TRUE(RaisesWith(0x20003, "CrvRef", [&] { match->SetTarget(diagonal); }));
  EXPECT_TRUE(RaisesWith(0x20003, "QelPLine", [&] { match->SetBoundary(diagonal); }));
  EXPECT_TRUE(RaisesWith(0x20003, "QelPLine", [&] { match->SetBoundary(onPlane); }));
  EXPECT_TRUE(RaisesWith(0x20008, "QelCurve", [&] { match->SetTarget(point); }));
  EXPECT_TRUE(
      RaisesWith(0x20008, "QelCurve", [&] { match->SetTargetLimits(QelCrvLimits(0.3, 0.3)); }));
  match->Run();
  EXPECT_LT((p->EvalPoint(QelSurParam(0, 0.3)) - q->EvalPoint(QelSurParam(0, 0.3))).Norm(), 1e-9);

  match->SetContinuityType(3);
  EXPECT_EQ(match->GetContinuity(), 1);
  match->SetContinuityType(4);
  EXPECT_EQ(match->GetContinuity(), 2);
  match->SetTangentRatioMode(3);
  EXPECT_EQ(match->GetTangentRatioMode(), 0);
}

/// P with its degree across u (the border u = 0) and the poles across set by `across`.
QelNurbsSurface* PatchAcross(const QelGeoFactory& factory, int polesAcross) {
  QelMathGridOfPoints grid(polesAcross, 4);
  for (int i = 0; i < polesAcross; ++i) {
    const double s = 3.0 * i * 3 / (polesAcross - 1);
    for (int j = 0; j < 4; ++j) {
      grid.SetPoint(QelMathPoint(s + 0.2 * j * j, 2 * j, 0.3 * std::sin(s / 3 + 2 * j)), i, j);
    }
  }
  return factory.CreateNurbsSurface(QelKnotVector(polesAcross - 1), QelKnotVector(3), false, grid);
}

double LargestNormalAngle(const QelSurface& p, const QelSurface& q) {
  double angle = 0;
  for (int k = 0; k <= 20; ++k) {
    QelMathVector pu, pv, qu, qv;
    p.EvalFirstDeriv(QelSurParam(0, k / 20.0), pu, pv);
    q.EvalFirstDeriv(QelSurParam(0, k / 20.0), qu, qv);
    angle = std::max(angle, LineAngle(pu.Cross(pv), qu.Cross(qv)));
  }
  return angle;
}

// The end transitions are the first cross legs of the matched side at both ends (here u = 0, so
// (2, 1) - (1, 1) and (2, 4) - (1, 4)), of a match at G1; the surface is then matched again at the
// continuity held.
TEST_F(AnalyticMatchTest, EndTransitionsAreTheCrossLegsOfTheMatchedSide) {
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* target = Border(q, 1);
  QelNurbsSurface* atG1 = analytic_fixtures::PatchP(*factory);
  {
    MatchHolder reference{QelCreateAnalyticMatchSurface(factory, config, Border(atG1, 1), target,
                                                        target->GetLimits(), QelSkillAdvanced)};
    reference->SetContinuity(1);
    reference->Run();
  }
  QelNurbsSurface* atG2 = analytic_fixtures::PatchP(*factory);
  {
    MatchHolder reference{QelCreateAnalyticMatchSurface(factory, config, Border(atG2, 1), target,
                                                        target->GetLimits(), QelSkillAdvanced)};
    reference->SetContinuity(2);
    reference->Run();
  }
  QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
  MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), target,
                                                  target->GetLimits(), QelSkillAdvanced)};
  match->SetContinuity(2);
  QelMathDirection start, end;
  double angles[2] = {99, 99};
  match->GetEndTransitions(start, end, angles);
  const QelMathDirection expectedStart(atG1->GetOneControlPoint(2, 1) -
                                       atG1->GetOneControlPoint(1, 1));
  const QelMathDirection expectedEnd(atG1->GetOneControlPoint(2, 4) -
                                     atG1->GetOneControlPoint(1, 4));
  EXPECT_LT((start - expectedStart).Norm(), 1e-12);
  EXPECT_LT((end - expectedEnd).Norm(), 1e-12);
  double startAngle = 0, endAngle = 0;
  match->GetEndAngles(startAngle, endAngle);
  EXPECT_EQ(angles[0], startAngle);
  EXPECT_EQ(angles[1], endAngle);
  EXPECT_EQ(match->GetContinuity(), 2);
  const std::vector<QelMathPoint> after = Poles(*p), expected = Poles(*atG2);
  for (std::size_t k = 0; k < after.size(); ++k) EXPECT_LT((after[k] - expected[k]).Norm(), 1e-12);
}

// The circle-like rule puts the tangent pole along the target's cross leg at d = L / (2 cos a)
// from the border, L and a the distance and angle of the third pole, d at most L. With two poles
// across it cannot be used and the rows builder gives the rows.
TEST_F(AnalyticMatchTest, CircleLikeTangentAndItsFallback) {
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* target = Border(q, 1);
  for (int polesAcross : {2, 3}) {
    SCOPED_TRACE(polesAcross);
    QelNurbsSurface* p = PatchAcross(*factory, polesAcross);
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), target,
                                                    target->GetLimits(), QelSkillAdvanced)};
    match->SetCircularTangent(1);
    match->SetContinuity(1);
    match->Run();
    // Each pole of the second row lies on its own cross leg of the target, at its own length:
    // the normals agree at the ends, and only near elsewhere.
    if (polesAcross < 3) {
      EXPECT_LT(LargestNormalAngle(*p, *q), 1e-8);
      continue;
    }
    EXPECT_LT(LargestNormalAngle(*p, *q), 0.05);
    for (int j = 1; j <= 4; ++j) {
      const QelMathPoint& c1 = q->GetOneControlPoint(1, j);
      const QelMathVector t = (c1 - q->GetOneControlPoint(2, j)).Normalized();
      const QelMathVector third = p->GetOneControlPoint(3, j) - c1;
      const double length = third.Norm();
      const double cosine = std::clamp(t.Dot(third) / length, 0.0, 1.0);
      const double d = std::min(length, length / (2 * cosine));
      EXPECT_LT((p->GetOneControlPoint(2, j) - (c1 + d * t)).Norm(), 1e-12) << j;
    }
  }
}

// Six poles across at G1 with the opposite border kept in tangency: rows 3 and 4 move by 3/4 and
// 2/4 of the displacement of row 2, row 5 slides along its cross leg and row 6 stays.
TEST_F(AnalyticMatchTest, OppositeTangencyIsKeptUnderDiffusion) {
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* target = Border(q, 1);
  QelNurbsSurface* p = PatchAcross(*factory, 6);
  const std::vector<QelMathPoint> before = Poles(*p);
  QelNurbsSurface* plain = PatchAcross(*factory, 6);
  {
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(plain, 1), target,
                                                    target->GetLimits(), QelSkillAdvanced)};
    match->SetContinuity(1);
    match->Run();
  }
  MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), target,
                                                  target->GetLimits(), QelSkillAdvanced)};
  match->SetOppositeContinuity(1);
  match->SetDiffusion(1);
  match->SetContinuity(1);
  match->Run();
  EXPECT_LT(LargestNormalAngle(*p, *q), 1e-8);
  const auto at = [](const std::vector<QelMathPoint>& poles, int i, int j) {
    return poles[(i - 1) * 4 + (j - 1)];
  };
  for (int j = 1; j <= 4; ++j) {
    const QelMathVector delta = plain->GetOneControlPoint(2, j) - at(before, 2, j);
    EXPECT_LT((p->GetOneControlPoint(3, j) - (at(before, 3, j) + 0.75 * delta)).Norm(), 1e-12);
    EXPECT_LT((p->GetOneControlPoint(4, j) - (at(before, 4, j) + 0.5 * delta)).Norm(), 1e-12);
    EXPECT_LT((p->GetOneControlPoint(6, j) - at(before, 6, j)).Norm(), 1e-12);
    const QelMathVector leg = at(before, 5, j) - at(before, 6, j);
    const QelMathVector moved = p->GetOneControlPoint(5, j) - at(before, 6, j);
    EXPECT_LT(LineAngle(leg, moved), 1e-9) << j;
  }
}

// Three poles across at G2 with the opposite border kept: the working patch is raised by one
// degree across, counted from the surface's own poles however often the working data are rebuilt,
// so that a second `SetContinuity` gives the same result and the opposite row stays.
TEST_F(AnalyticMatchTest, RebuiltWorkingDataRaiseTheDegreeFromTheSurface) {
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* target = Border(q, 1);
  QelNurbsSurface* p = PatchAcross(*factory, 3);
  const std::vector<QelMathPoint> before = Poles(*p);
  MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), target,
                                                  target->GetLimits(), QelSkillAdvanced)};
  match->SetOppositeContinuity(0);
  match->SetContinuity(2);
  match->Run();
  const std::vector<QelMathPoint> once = Poles(*p);
  match->SetContinuity(2);
  match->Run();
  const std::vector<QelMathPoint> twice = Poles(*p);
  ASSERT_EQ(once.size(), twice.size());
  for (std::size_t k = 0; k < once.size(); ++k) {
    EXPECT_LT((once[k] - twice[k]).Norm(), 1e-12) << k;
  }
  for (int j = 1; j <= 4; ++j) {
    EXPECT_LT((p->GetOneControlPoint(3, j) - before[8 + (j - 1)]).Norm(), 1e-12) << j;
  }
}

TEST_F(AnalyticMatchTest, RequestedDegreesAndRatioModes) {
  const QelNurbsSurface* q = analytic_fixtures::PatchQ(*factory);
  const QelPLine* target = Border(q, 1);
  {
    QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), target,
                                                    target->GetLimits(), QelSkillAdvanced)};
    match->SetBoundaryDegree(2);
    match->SetContinuity(1);
    match->Run();
    int along = 0, across = 0;
    match->GetResultDegrees(along, across);
    EXPECT_EQ(along, 2);
    EXPECT_EQ(across, 3);
    EXPECT_EQ(p->GetKnotVectorV()->GetDegree(), 2);
  }
  {
    // Mode 4 scales the target's cross leg to the surface's own at both ends.
    QelNurbsSurface* p = analytic_fixtures::PatchP(*factory);
    const double startLeg = (p->GetOneControlPoint(2, 1) - p->GetOneControlPoint(1, 1)).Norm();
    const double endLeg = (p->GetOneControlPoint(2, 4) - p->GetOneControlPoint(1, 4)).Norm();
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, Border(p, 1), target,
                                                    target->GetLimits(), QelSkillAdvanced)};
    match->SetContinuity(1);
    match->SetTangentRatioMode(4);
    EXPECT_EQ(match->GetTangentRatioMode(), 4);
    match->Run();
    // The scaled row is fitted within 0.001 of cross legs about 3 long.
    EXPECT_LT(LargestNormalAngle(*p, *q), 1e-3);
    EXPECT_NEAR((p->GetOneControlPoint(2, 1) - p->GetOneControlPoint(1, 1)).Norm(), startLeg, 1e-3);
    EXPECT_NEAR((p->GetOneControlPoint(2, 4) - p->GetOneControlPoint(1, 4)).Norm(), endLeg, 1e-3);
  }
}

}  // namespace
}  // namespace galvorn
