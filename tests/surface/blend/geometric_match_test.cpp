/*
 * Checks a surface match that bends one border of a spline patch onto a target curve and, at
 * higher continuity, aligns the surface there with the plane carrying that curve. The fixture
 * supplies the patch, the target line and two sampling measures; a test wraps the target in a
 * chain, creates the match from a border line and the chain, sets options, calls Run and then
 * reads the patch itself, because Run rewrites that surface in place. Poles copied before and
 * after a run show which rows moved. The expected values come from the fixture's own line and
 * plane, not from the match. Tests delete the match themselves, while the chain it was given stays
 * in a local that outlives it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// A bicubic patch over x from 0 to 100 and y from 0 to 50, slightly bumped in z, with knots 0,
// 0.3, 1 along u and six pole rows across v. Its border v = 0 is matched onto the line y = -1,
// z = 2 + 0.1 x of the plane through (0, -1, 2) spanned by (1, 0, 0.1) and (0, 1, 0.3).
class GeometricMatchTest : public GeometryTest {
 protected:
  // These counts must agree with the multiplicities in Patch: their sum less degree + 1 gives the
  // poles, so 4 + 1 + 4 - 4 = 5 along u and 4 + 1 + 1 + 4 - 4 = 6 along v. Changing a knot there
  // means changing the count here.
  static constexpr int kPolesU = 5;
  static constexpr int kPolesV = 6;

  GeometricMatchTest() {
    plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, -1, 2), QelMathVector(1, 0, 0.1), QelMathVector(0, 1, 0.3)));
    lineStart = QelMathPoint(0, -1, 2);
    // The end is the start plus 100 times the plane's first direction: (0, -1, 2) + 100 (1, 0,
    // 0.1) = (100, -1, 12).
    lineEnd = QelMathPoint(100, -1, 12);
    // The cross product is (-0.1, -0.3, 1), of length about 1.05. It is normalized because
    // NormalError reads the length of a cross product with it as a sine.
    planeNormal = QelMathVector(1, 0, 0.1).Cross(QelMathVector(0, 1, 0.3)).Normalized();
  }

  // Builds a fresh patch on each call, so a run on one patch leaves the next one unaffected. With
  // rational set, the same poles get uneven weights, which lets a test see which weights a match
  // replaces.
  QelNurbsSurface* Patch(bool rational = false) {
    const double knotsU[3] = {0, 0.3, 1};
    const int multU[3] = {4, 1, 4};
    const double knotsV[4] = {0, 0.4, 0.7, 1};
    const int multV[4] = {4, 1, 1, 4};
    const QelKnotVector u(3, 0, 3, knotsU, multU);
    const QelKnotVector v(3, 0, 4, knotsV, multV);
    QelMathSetOfPoints poles(kPolesU * kPolesV);
    std::vector<double> weights(kPolesU * kPolesV, 1.0);
    const double xs[kPolesU] = {0, 12, 40, 75, 100};
    for (int i = 0; i < kPolesU; ++i) {
      for (int j = 0; j < kPolesV; ++j) {
        // Each step in j shifts x by 1.5, so the rows are skewed: the border u = 0 runs from (0,
        // 0) to (7.5, 50) in x and y rather than straight along y. The sine keeps neighbouring
        // rows from having the same shape.
        const QelMathPoint p(xs[i] + 1.5 * j, 10.0 * j, 0.5 * std::sin(1.3 * i + j) + 0.2 * j);
        // Poles are stored with v running fastest and both indices from 0. GetOneControlPoint
        // counts from 1, so entry i * 6 + j here is read back as pole (i + 1, j + 1).
        poles.SetPoint(p, i * kPolesV + j);
        // The remainder runs from 0 to 6, so the weights stay between 0.7 and 1.4. For i = 1, j =
        // 0 it is 3, which gives 0.7 + 0.35 = 1.05.
        if (rational) weights[i * kPolesV + j] = 0.7 + 0.7 * ((i * 3 + j * 5) % 7) / 6.0;
      }
    }
    // The rational flag and the weight pointer switch together: 1 with the array, or 0 with null.
    const QelMathNurbsBipar bipar(config, poles, rational ? 1 : 0, u, v, kPolesU, kPolesV,
                                  rational ? weights.data() : nullptr);
    return bipar.ConvertToNurbsSurface(factory);
  }

  /// The border v = 0 of the patch.
  QelPLine* Border(QelNurbsSurface* surface) {
    const QelSurLimits& limits = surface->GetLimits();
    // Runs from low u to high u at the lowest v, the same sense as the target line with growing x.
    // That makes a forward target report orientation 1 and a reversed one -1.
    return factory->CreatePLine(
        limits.GetLow(), QelSurParam(limits.GetHigh().GetU(), limits.GetLow().GetV()), surface);
  }

  /// The target line on the plane between two fractions of its length, as one curve.
  QelCurve* TargetPiece(double from, double to) {
    // Fractions are turned into lengths on the plane's first parameter, so 1 becomes |(100, 0,
    // 10)|, about 100.5, and not 100.
    const double length = QelMathVector(100, 0, 10).Norm();
    return factory->CreatePLine(QelSurParam(from * length, 0), QelSurParam(to * length, 0), plane);
  }

  /// The largest distance of the border v = 0 to the target line over 201 points.
  double BorderDistance(const QelNurbsSurface& surface) const {
    const QelSurLimits& limits = surface.GetLimits();
    QelMathVector along = lineEnd - lineStart;
    along.Normalize();
    double worst = 0;
    for (int k = 0; k <= 200; ++k) {
      const double u =
          limits.GetLow().GetU() + k / 200.0 * (limits.GetHigh().GetU() - limits.GetLow().GetU());
      const QelMathVector offset =
          surface.EvalPoint(QelSurParam(u, limits.GetLow().GetV())) - lineStart;
      // Subtracting the part along the unit direction leaves the perpendicular offset. An offset
      // lying 50 along the line and 0.001 beside it counts as 0.001. The line is taken as endless,
      // so this measure says nothing about where the border starts or stops.
      worst = std::max(worst, (offset - along * offset.Dot(along)).Norm());
    }
    return worst;
  }

  /// The largest angle, in radians, between the surface normal along the border and the plane's.
  double NormalError(const QelNurbsSurface& surface) const {
    const QelSurLimits& limits = surface.GetLimits();
    double worst = 0;
    for (int k = 0; k <= 200; ++k) {
      const double u =
          limits.GetLow().GetU() + k / 200.0 * (limits.GetHigh().GetU() - limits.GetLow().GetU());
      QelMathVector normal;
      surface.EvalNormal(QelSurParam(u, limits.GetLow().GetV()), normal);
      // For unit normals the length of the cross product is the sine of the angle between them. It
      // has no sign, so a normal pointing the opposite way also gives 0 and the orientation of the
      // patch does not matter.
      const double sine = normal.Cross(planeNormal).Norm();
      // Rounding can push the sine just above 1, where asin gives NaN. std::max would then keep
      // the old worst value and hide the sample, so the sine is capped first.
      worst = std::max(worst, std::asin(std::min(1.0, sine)));
    }
    return worst;
  }

  // Tests take this before Run and compare it with another taken afterwards, so they rely on the
  // result keeping its poles while the surface is rewritten.
  static QelMathNurbsBipar PolesOf(const QelNurbsSurface* surface) {
    return QelMathNurbsBipar(nullptr, surface, nullptr);
  }

  // The googletest framework builds a new fixture for each test, so the plane, the line and its
  // normal start out the same in every test here.
  QelPlane* plane = nullptr;
  QelMathPoint lineStart, lineEnd;
  QelMathVector planeNormal;
};

// Continuity n may move the first n + 1 rows from the border and must leave the others alone. At
// 1, rows 1 and 2 move while rows 3 to 6 are compared with the copy taken before the run.
TEST_F(GeometricMatchTest, BorderLiesOnTheTargetAndMeetsItsPlane) {
  for (int continuity = 0; continuity <= 2; ++continuity) {
    SCOPED_TRACE(continuity);
    QelNurbsSurface* surface = Patch();
    const QelMathNurbsBipar before = PolesOf(surface);
    QelChainRef target = sample_chains::Of({TargetPiece(0, 1)}, config);
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, Border(surface), target.Get(), QelSkillAdvanced);
    match->SetContinuity(continuity);
    match->Run();
    EXPECT_LT(BorderDistance(*surface), 1e-3);
    // At continuity 0 only the position is matched, so the normals are free to differ from the
    // plane's.
    if (continuity >= 1) {
      EXPECT_LT(NormalError(*surface), 1e-6);
    }
    // The rows beyond the moved ones and the range along stay.
    const QelMathNurbsBipar after = PolesOf(surface);
    // A changed pole count would make the index by index comparison below meaningless, so the test
    // stops here instead of carrying on.
    ASSERT_EQ(after.GetNumberOfCPsU(), kPolesU);
    ASSERT_EQ(after.GetNumberOfCPsV(), kPolesV);
    for (int i = 1; i <= kPolesU; ++i) {
      for (int j = continuity + 2; j <= kPolesV; ++j) {
        EXPECT_LT(after.GetOneControlPoint(i, j).DistanceTo(before.GetOneControlPoint(i, j)),
                  1e-12);
      }
    }
    EXPECT_NEAR(surface->GetLimits().GetLow().GetU(), 0.0, 1e-12);
    EXPECT_NEAR(surface->GetLimits().GetHigh().GetU(), 1.0, 1e-12);
    int along = 0, across = 0;
    match->GetResultDegrees(along, across);
    EXPECT_EQ(along, 3);
    EXPECT_EQ(across, 3);
    // A second run starts from the same working copy and writes the same poles again.
    match->Run();
    const QelMathNurbsBipar again = PolesOf(surface);
    for (int i = 1; i <= kPolesU; ++i) {
      for (int j = 1; j <= kPolesV; ++j) {
        // Compared with exact zero: a second run that started from the already matched poles would
        // show up as even a tiny drift.
        EXPECT_EQ(again.GetOneControlPoint(i, j).DistanceTo(after.GetOneControlPoint(i, j)), 0.0);
      }
    }
    delete match;
  }
}

TEST_F(GeometricMatchTest, MatchesEachBorderOfThePatch) {
  // Each border onto a line one unit outside it, on a plane tilted up from the patch: the border
  // goes onto the line, the surface takes the plane's normal there, and only the two rows next to
  // that border move.
  struct Side {
    const char* what;
    QelSurParam from, to;
    // Unit direction in the xy plane, square to the border and pointing away from the patch. For u
    // = 0 the border follows (7.5, 50), and (-50, 7.5) is perpendicular to it since -375 + 375 =
    // 0.
    QelMathVector outward;
    /// Whether pole (i, j), both from 1, is in the two rows next to the border.
    bool (*moves)(int i, int j);
  };
  const Side sides[] = {
      {"v = 0", QelSurParam(0, 0), QelSurParam(1, 0), QelMathVector(0, -1, 0),
       [](int, int j) { return j <= 2; }},
      {"u = 0", QelSurParam(0, 0), QelSurParam(0, 1), QelMathVector(-50, 7.5, 0).Normalized(),
       [](int i, int) { return i <= 2; }},
      {"v = 1", QelSurParam(0, 1), QelSurParam(1, 1), QelMathVector(0, 1, 0),
       [](int, int j) { return j >= kPolesV - 1; }},
      {"u = 1", QelSurParam(1, 0), QelSurParam(1, 1), QelMathVector(50, -7.5, 0).Normalized(),
       [](int i, int) { return i >= kPolesU - 1; }},
  };
  for (const Side& side : sides) {
    SCOPED_TRACE(side.what);
    QelNurbsSurface* surface = Patch();
    const QelMathNurbsBipar before = PolesOf(surface);
    // The target starts 2 above its border end and finishes 12 above the other, so it climbs
    // relative to the patch. For v = 0 the first corner is (0, 0, 0), which gives a = (0, -1, 2);
    // the other corner lies at z of about -0.44, which puts b at about (100, -1, 11.56).
    const QelMathPoint a = surface->EvalPoint(side.from) + side.outward + QelMathVector(0, 0, 2);
    const QelMathPoint b = surface->EvalPoint(side.to) + side.outward + QelMathVector(0, 0, 12);
    const QelMathVector along = (b - a).Normalized();
    const QelMathVector up = side.outward + QelMathVector(0, 0, 0.3);
    QelPlane* tilted = factory->CreatePlane(QelMathPlane(a, along, up));
    // up is neither of unit length nor exactly square to along, so the cross product must be
    // normalized before its sine is used below.
    const QelMathVector normal = along.Cross(up).Normalized();
    // The plane has its origin at a and its first direction towards b, so the parameters (0, 0)
    // and (|ab|, 0) are exactly the two ends of the target.
    QelChainRef target = sample_chains::Of(
        {factory->CreatePLine(QelSurParam(0, 0), QelSurParam(a.DistanceTo(b), 0), tilted)}, config);
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, factory->CreatePLine(side.from, side.to, surface), target.Get(),
        QelSkillAdvanced);
    match->SetContinuity(1);
    match->Run();
    double distance = 0, angle = 0;
    for (int k = 0; k <= 200; ++k) {
      const double s = k / 200.0;
      // Interpolating between the two corners walks along whichever border is under test, since
      // one parameter stays fixed. On u = 1 the middle sample, s = 0.5, is (1, 0.5).
      const QelSurParam at(side.from.GetU() + s * (side.to.GetU() - side.from.GetU()),
                           side.from.GetV() + s * (side.to.GetV() - side.from.GetV()));
      const QelMathVector offset = surface->EvalPoint(at) - a;
      distance = std::max(distance, (offset - along * offset.Dot(along)).Norm());
      QelMathVector n;
      surface->EvalNormal(at, n);
      angle = std::max(angle, std::asin(std::min(1.0, n.Cross(normal).Norm())));
    }
    EXPECT_LT(distance, 1e-3);
    EXPECT_LT(angle, 1e-6);
    const QelMathNurbsBipar after = PolesOf(surface);
    for (int i = 1; i <= kPolesU; ++i) {
      for (int j = 1; j <= kPolesV; ++j) {
        const double moved =
            after.GetOneControlPoint(i, j).DistanceTo(before.GetOneControlPoint(i, j));
        if (side.moves(i, j)) {
          // The lower bound matters as much as the upper one: it shows that the rows at this
          // border really moved, so a match acting on another border cannot pass.
          EXPECT_GT(moved, 1e-3) << i << " " << j;
        } else {
          EXPECT_LT(moved, 1e-12) << i << " " << j;
        }
      }
    }
    delete match;
  }
}

/// The largest distance between the poles of two surfaces.
double PoleDistance(const QelMathNurbsBipar& a, const QelMathNurbsBipar& b) {
  // Poles are paired by index and the counts come from a alone, so b needs at least the same grid.
  double worst = 0;
  for (int i = 1; i <= a.GetNumberOfCPsU(); ++i) {
    for (int j = 1; j <= a.GetNumberOfCPsV(); ++j) {
      worst = std::max(worst, a.GetOneControlPoint(i, j).DistanceTo(b.GetOneControlPoint(i, j)));
    }
  }
  return worst;
}

// A target's direction and its division into curves must not affect the result. One match on the
// forward, undivided line gives the reference poles, and each case repeats it on a fresh patch.
TEST_F(GeometricMatchTest, TargetOrientationAndPiecesGiveTheSameSurface) {
  const double length = QelMathVector(100, 0, 10).Norm();
  auto reversedLine = [&] {
    return factory->CreatePLine(QelSurParam(length, 0), QelSurParam(0, 0), plane);
  };
  QelNurbsSurface* reference = Patch();
  QelChainRef forward = sample_chains::Of({TargetPiece(0, 1)}, config);
  QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
      config, factory, Border(reference), forward.Get(), QelSkillAdvanced);
  match->SetContinuity(1);
  match->Run();
  delete match;
  const QelMathNurbsBipar expected = PolesOf(reference);

  struct Case {
    const char* what;
    std::function<QelChainRef()> target;
    // True when the match is created on the forward line and given the case's own target through
    // SetTarget before it runs.
    bool setLater;
  };
  const Case cases[] = {
      {"reversed", [&] { return sample_chains::Of({reversedLine()}, config); }, false},
      {"two pieces",
       [&] {
         // The pieces are uneven, about 33.5 and 67 long. Giving each an equal share of the border
         // would still put it on the line but would shift its poles, which the pole comparison
         // notices and a distance to the line would not.
         return sample_chains::Of({TargetPiece(0, 1.0 / 3), TargetPiece(1.0 / 3, 1)}, config);
       },
       false},
      {"reversed later", [&] { return sample_chains::Of({reversedLine()}, config); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelNurbsSurface* surface = Patch();
    QelChainRef target = c.target();
    QelGeometricMatchSurface* other =
        QelCreateGeometricMatchSurface(config, factory, Border(surface),
                                       c.setLater ? forward.Get() : target.Get(), QelSkillAdvanced);
    other->SetContinuity(1);
    if (c.setLater) other->SetTarget(target.Get());
    int boundary = 0, curve = 0, support = 0, targetSupport = 0;
    other->GetOrientations(boundary, curve, support, targetSupport);
    // The condition covers both reversed cases, which expect -1, and leaves 1 for the two pieces.
    // It is read before Run, so SetTarget must already have worked out the orientation of the new
    // curve.
    EXPECT_EQ(curve, c.setLater || std::string(c.what) == "reversed" ? -1 : 1);
    other->Run();
    EXPECT_LT(PoleDistance(PolesOf(surface), expected), 1e-6);
    delete other;
  }
}

TEST_F(GeometricMatchTest, RationalSurfaceTakesPolynomialRows) {
  // Along a straight target stale weights would only move the parameter along the line; the
  // fitted rows are polynomial and take weight 1, the others keep theirs.
  QelNurbsSurface* surface = Patch(true);
  const QelMathNurbsBipar before = PolesOf(surface);
  QelChainRef target = sample_chains::Of({TargetPiece(0, 1)}, config);
  QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(config, factory, Border(surface),
                                                                   target.Get(), QelSkillAdvanced);
  match->SetContinuity(1);
  match->Run();
  EXPECT_LT(BorderDistance(*surface), 1e-3);
  EXPECT_LT(NormalError(*surface), 1e-6);
  const QelMathNurbsBipar after = PolesOf(surface);
  for (int i = 1; i <= kPolesU; ++i) {
    for (int j = 1; j <= kPolesV; ++j) {
      // Pole (1, 1) starts with weight 0.7 and pole (1, 2) with about 1.28, and both end at 1.
      // Pole (1, 3) starts at 1.05 and must keep it.
      EXPECT_NEAR(after.GetOneWeight(i, j), j <= 2 ? 1.0 : before.GetOneWeight(i, j), 1e-12);
    }
  }
  delete match;
}

// The patch has degree 3 both ways, so 5 and 4 can only come from the requests. They are checked
// in the match's report and in the knot vectors of the surface, and the fit must stay as close as
// without them.
TEST_F(GeometricMatchTest, RequestedDegreesStayInTheResult) {
  QelNurbsSurface* surface = Patch();
  QelChainRef target = sample_chains::Of({TargetPiece(0, 1)}, config);
  QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(config, factory, Border(surface),
                                                                   target.Get(), QelSkillAdvanced);
  match->SetContinuity(1);
  match->SetBoundaryDegree(5);
  match->SetTransversalDegree(4);
  match->Run();
  int along = 0, across = 0;
  match->GetResultDegrees(along, across);
  EXPECT_EQ(along, 5);
  EXPECT_EQ(across, 4);
  EXPECT_EQ(surface->GetKnotVectorU()->GetDegree(), 5);
  EXPECT_EQ(surface->GetKnotVectorV()->GetDegree(), 4);
  EXPECT_LT(BorderDistance(*surface), 1e-3);
  EXPECT_LT(NormalError(*surface), 1e-6);
  delete match;
}

TEST_F(GeometricMatchTest, MaxDeviationAgreesWithDenseSampling) {
  QelNurbsSurface* surface = Patch();
  QelChainRef target = sample_chains::Of({TargetPiece(0, 1)}, config);
  QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(config, factory, Border(surface),
                                                                   target.Get(), QelSkillAdvanced);
  match->SetContinuity(1);
  match->Run();
  QelTransitionDeviationResult deviation;
  match->GetMaxDeviation(3, &deviation);
  // The match's own report is compared with the fixture's 201 samples. The tolerance is needed
  // because the two need not sample the same places.
  EXPECT_NEAR(deviation.distance, BorderDistance(*surface), 1e-4);
  // The report is in degrees while NormalError returns radians, hence the conversion.
  EXPECT_NEAR(deviation.normalAngle, NormalError(*surface) * QelRadianToDegree, 1e-4);
  // These two fields read exactly -1, which no size of an angle or deviation can be, so they
  // cannot be mistaken for a measured zero.
  EXPECT_EQ(deviation.crossTangencyAngle, -1.0);
  EXPECT_EQ(deviation.curvature, -1.0);
  delete match;
}

TEST_F(GeometricMatchTest, EndTransitionsLeaveTheTargetInItsPlane) {
  // At both ends the match leaves the line inside the plane, towards the patch; the angles are
  // measured from the plane's second parameter direction, the one across the line.
  QelNurbsSurface* surface = Patch();
  QelChainRef target = sample_chains::Of({TargetPiece(0, 1)}, config);
  QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(config, factory, Border(surface),
                                                                   target.Get(), QelSkillAdvanced);
  match->SetContinuity(2);
  QelMathDirection start, end;
  double angles[2] = {0, 0};
  // Asked before Run, so the directions come from the match's settings and the untouched patch,
  // not from a finished result.
  match->GetEndTransitions(start, end, angles);
  QelMathVector su, sv;
  plane->EvalFirstDeriv(QelSurParam(0, 0), su, sv);
  // The dot product below is the cosine of the angle only if this vector has unit length.
  sv.Normalize();
  const QelMathDirection* directions[2] = {&start, &end};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const QelMathDirection& d = *directions[k];
    EXPECT_NEAR(d.Norm(), 1.0, 1e-12);
    EXPECT_LT(std::abs(d.Dot(planeNormal)), 1e-6);
    // The target lies at y = -1 and the patch starts at y = 0, so a positive y component points
    // towards the patch.
    EXPECT_GT(d.GetY(), 0.0);
    // acos gives only the size of the angle, from 0 to 180 degrees, so the sign of the reported
    // angle is dropped before comparing.
    EXPECT_NEAR(std::abs(angles[k]), std::acos(d.Dot(sv)) * QelRadianToDegree, 1e-6);
  }
  // The query hands the shape its constraint again, still the match's own: a run after it is
  // the curvature match it was.
  match->Run();
  EXPECT_EQ(match->GetContinuity(), 2);
  EXPECT_LT(BorderDistance(*surface), 1e-3);
  EXPECT_LT(NormalError(*surface), 1e-6);
  delete match;
}

TEST_F(GeometricMatchTest, AngleModeAndTensionShapeTheCrossDirection) {
  QelChainRef target = sample_chains::Of({TargetPiece(0, 1)}, config);
  {
    // Keeping both measured angles turns the ends onto the plane's direction across the line.
    QelNurbsSurface* surface = Patch();
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, Border(surface), target.Get(), QelSkillAdvanced);
    match->SetContinuity(1);
    match->SetAngleMode(1, 1, nullptr);
    int keepStart = 0, keepEnd = 0;
    match->GetAngleMode(keepStart, keepEnd);
    EXPECT_EQ(keepStart, 1);
    EXPECT_EQ(keepEnd, 1);
    QelMathDirection start, end;
    double angles[2] = {0, 0};
    match->GetEndTransitions(start, end, angles);
    // The reported angle is still the one of the free match, although the mode is already set; the
    // returned directions below are the ones that follow the mode.
    EXPECT_GT(std::abs(angles[0]), 1.0);  // the free match leaves the line askew
    QelMathVector su, sv;
    plane->EvalFirstDeriv(QelSurParam(0, 0), su, sv);
    sv.Normalize();
    // A cosine within 1e-9 of 1 allows an angle of about 4.5e-5 radians, since the cosine falls
    // off as half the square of the angle.
    EXPECT_NEAR(start.Dot(sv), 1.0, 1e-9);
    EXPECT_NEAR(end.Dot(sv), 1.0, 1e-9);
    match->Run();
    EXPECT_LT(BorderDistance(*surface), 1e-3);
    EXPECT_LT(NormalError(*surface), 1e-6);
    delete match;
  }
  // The tension scales the legs, some 10 long, from the border row to the second row.
  std::vector<double> legs[2];
  for (int k = 0; k < 2; ++k) {
    // Each tension needs its own patch, because Run changes the poles the next match would start
    // from. The target is only read and can be shared.
    QelNurbsSurface* surface = Patch();
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, Border(surface), target.Get(), QelSkillAdvanced);
    match->SetContinuity(1);
    // Both tension settings get the same factor, 1 in the first pass and 2 in the second, so a
    // single ratio is expected for the legs at all five poles along the border.
    match->SetTension(1, 1.0 + k);
    match->SetTension(2, 1.0 + k);
    match->Run();
    const QelMathNurbsBipar after = PolesOf(surface);
    for (int i = 1; i <= kPolesU; ++i) {
      legs[k].push_back(after.GetOneControlPoint(i, 2).DistanceTo(after.GetOneControlPoint(i, 1)));
    }
    delete match;
  }
  // Each row is fitted within the resolution of its samples, whose legs double exactly.
  for (int i = 0; i < kPolesU; ++i) EXPECT_NEAR(legs[1][i], 2 * legs[0][i], 2e-3);
}

// With diffusion only the border row is fitted, and the rows behind it follow with a share of its
// movement that fades to nothing before the far border.
TEST_F(GeometricMatchTest, DiffusionSpreadsTheBorderDisplacementInwards) {
  for (const bool rational : {false, true}) {
    SCOPED_TRACE(rational ? "rational" : "polynomial");
    QelNurbsSurface* surface = Patch(rational);
    const QelMathNurbsBipar before = PolesOf(surface);
    QelChainRef target = sample_chains::Of({TargetPiece(0, 1)}, config);
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, Border(surface), target.Get(), QelSkillAdvanced);
    match->SetDiffusion(1);
    match->Run();
    EXPECT_LT(BorderDistance(*surface), 1e-3);
    const QelMathNurbsBipar after = PolesOf(surface);
    for (int i = 1; i <= kPolesU; ++i) {
      const QelMathVector moved = after.GetOneControlPoint(i, 1) - before.GetOneControlPoint(i, 1);
      // The border poles start at y = 0 and the target is at y = -1, so they move by about 1 or
      // more. Without this check, a match that moved nothing would satisfy the shares below.
      EXPECT_GT(moved.Norm(), 0.5);
      for (int j = 2; j <= kPolesV; ++j) {
        // The share falls in quarters: rows 2, 3 and 4 take 0.75, 0.5 and 0.25 of the border
        // pole's movement, rows 5 and 6 none. If the border pole moves by (0, -1, 2), the one in
        // row 3 moves by (0, -0.5, 1).
        const double share = j <= 5 ? (5 - j) / 4.0 : 0.0;
        const QelMathVector expected = moved * share;
        const QelMathVector actual =
            after.GetOneControlPoint(i, j) - before.GetOneControlPoint(i, j);
        EXPECT_LT((actual - expected).Norm(), 1e-12) << i << " " << j;
        // Only the fitted row is polynomial; the rows that diffusion moves keep their weights.
        if (rational) {
          EXPECT_EQ(after.GetOneWeight(i, j), before.GetOneWeight(i, j)) << i << " " << j;
        }
      }
    }
    delete match;
  }
}

TEST_F(GeometricMatchTest, FreeKnotsTakeTheFittedKnotsAndDegree) {
  // An arc of radius 300 on the plane over the line's chord, bulging 4.2 towards the patch: the
  // surface's own two cubic spans cannot follow it, the fit with free knots chooses more.
  const double length = QelMathVector(100, 0, 10).Norm();
  // Distance from the circle's centre to the chord: sqrt(90000 - 2525), about 295.76, which leaves
  // the bulge of 300 - 295.76 = 4.24.
  const double depth = std::sqrt(300.0 * 300.0 - 0.25 * length * length);
  // Half the opening angle, atan2(50.25, 295.76), is about 0.168 radians or 9.6 degrees. The arc
  // then runs from about 80.4 to 99.6 degrees and so starts at the far end of the chord, against
  // the direction of the border.
  const double half = std::atan2(0.5 * length, depth);
  QelChainRef arc = sample_chains::Of(
      {static_cast<QelCurve*>(factory->CreatePCircle(300, QelSurParam(0.5 * length, -depth),
                                                     QelPI / 2 - half, QelPI / 2 + half, plane))},
      config);
  for (int freeKnots = 0; freeKnots <= 1; ++freeKnots) {
    SCOPED_TRACE(freeKnots);
    QelNurbsSurface* surface = Patch();
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, Border(surface), arc.Get(), QelSkillAdvanced);
    match->SetContinuity(1);
    match->SetFreeKnots(freeKnots);
    match->Run();
    const QelKnotVector& along = *surface->GetKnotVectorU();
    // Starting from -1 makes the 0 expected for free knots visible as a value the query wrote, not
    // one left over here.
    int degreeAlong = -1, degreeAcross = -1;
    match->GetResultDegrees(degreeAlong, degreeAcross);
    EXPECT_EQ(degreeAcross, 3);
    if (freeKnots) {
      // The patch has the three distinct knots 0, 0.3 and 1 along u; any count above that shows
      // knots added by the fit.
      EXPECT_GT(along.GetNumberOfKnots(), 3);
      // The degree along is the fit's and is not reported: it keeps its former value.
      EXPECT_EQ(degreeAlong, 0);
    } else {
      EXPECT_EQ(along.GetNumberOfKnots(), 3);
      EXPECT_EQ(along.GetDegree(), 3);
      EXPECT_EQ(degreeAlong, 3);
    }
    // Either way the border runs from end to end of the arc and the range along stays.
    const QelSurLimits& limits = surface->GetLimits();
    EXPECT_NEAR(limits.GetLow().GetU(), 0.0, 1e-12);
    EXPECT_NEAR(limits.GetHigh().GetU(), 1.0, 1e-12);
    const QelMathPoint ends[2] = {surface->EvalPoint(limits.GetLow()),
                                  surface->EvalPoint(QelSurParam(1, limits.GetLow().GetV()))};
    const QelMathPoint arcEnds[2] = {
        arc->EvalPoint(QelFrFCCvParam(0, arc->GetCurveLimits(0).GetLow())),
        arc->EvalPoint(QelFrFCCvParam(0, arc->GetCurveLimits(0).GetHigh()))};
    // The arc runs against the border, so each border end is compared with whichever arc end is
    // nearer.
    EXPECT_LT(std::min(ends[0].DistanceTo(arcEnds[0]), ends[0].DistanceTo(arcEnds[1])), 1e-3);
    EXPECT_LT(std::min(ends[1].DistanceTo(arcEnds[0]), ends[1].DistanceTo(arcEnds[1])), 1e-3);
    delete match;
  }
}

// One patch and one border serve the whole test. Refused calls must leave the match as it was,
// which the later successful runs and the continuity read after each refusal bear out.
TEST_F(GeometricMatchTest, RefusedInputsChangeNothing) {
  QelNurbsSurface* surface = Patch();
  QelChainRef onPlane = sample_chains::Of({TargetPiece(0, 1)}, config);
  // The same line in space as onPlane but built as a polyline without a supporting surface, so it
  // offers no normal to match.
  QelChainRef free = sample_chains::Polyline(factory, config, {{0, -1, 2}, {100, -1, 12}});
  QelPLine* border = Border(surface);
  struct Missing {
    const QelPLine* boundary;
    const QelFrFCompositeCurve* target;
    QelGeoFactory* in;
    // The name expected in the error, which for the target is QelCompCurve and not the name of the
    // parameter's type.
    const char* name;
  };
  for (const Missing& c : {Missing{nullptr, onPlane.Get(), factory, "QelPLine"},
                           Missing{border, nullptr, factory, "QelCompCurve"},
                           Missing{border, onPlane.Get(), nullptr, "QelGeoFactory"}}) {
    SCOPED_TRACE(c.name);
    try {
      QelCreateGeometricMatchSurface(config, c.in, c.boundary, c.target, QelSkillAdvanced);
      // Reached only if creation did not throw. An exception of another type is not caught here
      // and fails the test by itself.
      ADD_FAILURE() << "no error";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20003u);
      EXPECT_STREQ(error.GetParameter(1), "QelGeometricMatchSurface");
      EXPECT_STREQ(error.GetParameter(2), c.name);
    }
  }
  {
    // A diagonal of the patch is no border; the object goes with the error.
    QelPLine* diagonal = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 1), surface);
    // Created after the diagonal, so that the diagonal is not counted as an object left behind by
    // the failed creation.
    ObjectCountCheck unchanged(factory);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] {
      QelCreateGeometricMatchSurface(config, factory, diagonal, onPlane.Get(), QelSkillAdvanced);
    }));
  }
  // A free target takes G0 only, and a target on surfaces cannot be swapped for it at G1.
  QelGeometricMatchSurface* match =
      QelCreateGeometricMatchSurface(config, factory, border, free.Get(), QelSkillAdvanced);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { match->SetContinuity(2); }));
  EXPECT_EQ(match->GetContinuity(), 0);
  match->Run();
  EXPECT_LT(BorderDistance(*surface), 1e-3);
  // The target has to be replaced before the continuity is raised, because the free target accepts
  // only 0.
  match->SetTarget(onPlane.Get());
  // The order is one more than the continuity, so order 3 reads back as 2.
  match->SetContinuityOrder(3);
  EXPECT_EQ(match->GetContinuity(), 2);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { match->SetTarget(free.Get()); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { match->SetContinuity(3); }));
  EXPECT_EQ(match->GetContinuity(), 2);
  match->Run();
  // The free target was refused, so this run still uses the one on the plane; aligned normals
  // confirm that both it and the continuity survived.
  EXPECT_LT(NormalError(*surface), 1e-6);
  delete match;
}

// The planar pass on the plane z = 5 + 0.1 x, target y = -1 on it.
TEST_F(GeometricMatchTest, PlanarPassPutsTheSecondRowInThePlane) {
  // A different plane from the fixture's: it does not rise along y and sits higher. BorderDistance
  // and NormalError refer to the fixture's line and plane, so this test measures with planeGap.
  QelPlane* steep = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, -1, 5), QelMathVector(1, 0, 0.1), QelMathVector(0, 1, 0)));
  const QelMathVector normal = QelMathVector(1, 0, 0.1).Cross(QelMathVector(0, 1, 0)).Normalized();
  const double length = QelMathVector(100, 0, 10).Norm();
  QelChainRef target = sample_chains::Of(
      {factory->CreatePLine(QelSurParam(0, 0), QelSurParam(length, 0), steep)}, config);
  auto planeGap = [&](const QelMathPoint& p) {
    // Distance from the plane through the unit normal, which is (-0.1, 0, 1) normalized. The point
    // (10, 7, 6.5) is 1.5 - 1 = 0.5 above the plane along z and so about 0.498 away from it.
    return std::abs((p - QelMathPoint(0, -1, 5)).Dot(normal));
  };
  {
    QelNurbsSurface* surface = Patch();
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, Border(surface), target.Get(), QelSkillAdvanced);
    match->SetContinuity(1);
    // This direction crosses the plane, so a second-row pole moved along z has a place where it
    // meets the plane.
    const double up[3] = {0, 0, 1};
    match->SetPlanarOption(2, up);
    match->Run();
    const QelMathNurbsBipar after = PolesOf(surface);
    for (int i = 1; i <= kPolesU; ++i) {
      EXPECT_LT(planeGap(after.GetOneControlPoint(i, 1)), 1e-6);
      EXPECT_LT(planeGap(after.GetOneControlPoint(i, 2)), 1e-6);
    }
    EXPECT_EQ(match->GetContinuity(), 1);
    delete match;
  }
  {
    // Along y every line lies parallel to the plane: the construction keeps the row, and the
    // minimisation slides it along y only.
    QelNurbsSurface* surface = Patch();
    const QelMathNurbsBipar before = PolesOf(surface);
    QelGeometricMatchSurface* match = QelCreateGeometricMatchSurface(
        config, factory, Border(surface), target.Get(), QelSkillAdvanced);
    match->SetContinuity(1);
    // The dot product of (0, 1, 0) with the plane's normal is 0, so moving along this direction
    // never brings a pole closer to the plane.
    const double across[3] = {0, 1, 0};
    match->SetPlanarOption(2, across);
    match->Run();
    const QelMathNurbsBipar after = PolesOf(surface);
    for (int i = 1; i <= kPolesU; ++i) {
      const QelMathPoint a = after.GetOneControlPoint(i, 2), b = before.GetOneControlPoint(i, 2);
      // Only x and z are held to their former values; y is left unchecked because the row may
      // slide along it.
      EXPECT_NEAR(a.GetX(), b.GetX(), 1e-12);
      EXPECT_NEAR(a.GetZ(), b.GetZ(), 1e-12);
    }
    delete match;
  }
}

}  // namespace
}  // namespace galvorn
