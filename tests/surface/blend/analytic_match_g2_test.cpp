// The analytic match at G2 on surfaces of several spans across, measured from evaluated points
// only: the normal curvature across the matched border is taken from finite differences of the
// result and of the target's support, never from the operator's own figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "joint_measures.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using joint_measures::Greville;

/// Owns a match for one test.
struct MatchHolder {
  QelAnalyticMatchSurface* match = nullptr;
  ~MatchHolder() { Remove(match); }
  QelAnalyticMatchSurface* operator->() const { return match; }
};

// ---- Derivatives from evaluated points ----

/// First and second derivatives of a function of one parameter by fourth-order differences of
/// step h: forward at the low end of the range, backward at the high end, central elsewhere.
template <class F>
std::array<QelMathVector, 2> Differences(const F& f, double x, double low, double high, double h) {
  const auto at = [&](double step) { return QelMathVector(f(x + step)); };
  if (x - 2 * h < low || x + 2 * h > high) {
    const double s = x - 2 * h < low ? h : -h;  // towards the inside
    QelMathVector p[6];
    for (int k = 0; k < 6; ++k) p[k] = at(k * s);
    const QelMathVector first =
        (-25 * p[0] + 48 * p[1] - 36 * p[2] + 16 * p[3] - 3 * p[4]) * (1 / (12 * s));
    const QelMathVector second =
        (45 * p[0] - 154 * p[1] + 214 * p[2] - 156 * p[3] + 61 * p[4] - 10 * p[5]) *
        (1 / (12 * h * h));
    return {first, second};
  }
  const QelMathVector m2 = at(-2 * h), m1 = at(-h), p0 = at(0), p1 = at(h), p2 = at(2 * h);
  return {(m2 - 8 * m1 + 8 * p1 - p2) * (1 / (12 * h)),
          (-1 * m2 + 16 * m1 - 30 * p0 + 16 * p1 - p2) * (1 / (12 * h * h))};
}

/// The first and second partial derivatives of a surface at (u, v), from its points alone.
struct Jet {
  QelMathVector su, sv, suu, suv, svv;
};

/// `aboveU`: the differences in u read the surface above u only, as at a knot, where the third
/// derivative jumps and central differences would straddle it.
Jet JetOf(const QelSurface& surface, double u, double v, bool aboveU = false) {
  const QelSurLimits& limits = surface.GetLimits();
  const double uLow = aboveU ? u : limits.GetULow();
  const double hu = 7e-4 * (limits.GetUHigh() - limits.GetULow());
  const double hv = 7e-4 * (limits.GetVHigh() - limits.GetVLow());
  const auto point = [&](double a, double b) {
    return surface.EvalPoint(surface.CreateParam(a, b));
  };
  Jet jet;
  const auto alongU =
      Differences([&](double a) { return point(a, v); }, u, uLow, limits.GetUHigh(), hu);
  const auto alongV = Differences([&](double b) { return point(u, b); }, v, limits.GetVLow(),
                                  limits.GetVHigh(), hv);
  jet.su = alongU[0];
  jet.suu = alongU[1];
  jet.sv = alongV[0];
  jet.svv = alongV[1];
  // d/du of d/dv, each by its own differences.
  const auto dv = [&](double a) {
    return QelMathPoint() + Differences([&](double b) { return point(a, b); }, v, limits.GetVLow(),
                                        limits.GetVHigh(), hv)[0];
  };
  jet.suv = Differences(dv, u, uLow, limits.GetUHigh(), hu)[0];
  return jet;
}

QelMathVector Unit(const QelMathVector& v) { return v * (1 / v.Norm()); }

/// The normal curvature of the surface in the direction of `tangent` (which must lie in its
/// tangent plane), the normal turned towards `side`.
double NormalCurvature(const Jet& jet, const QelMathVector& tangent, const QelMathVector& side) {
  QelMathVector normal = Unit(jet.su.Cross(jet.sv));
  if (normal.Dot(side) < 0) normal = -normal;
  // tangent = a su + b sv, by the normal equations.
  const double e = jet.su.Dot(jet.su), f = jet.su.Dot(jet.sv), g = jet.sv.Dot(jet.sv);
  const double pu = tangent.Dot(jet.su), pv = tangent.Dot(jet.sv);
  const double det = e * g - f * f;
  const double a = (g * pu - f * pv) / det, b = (e * pv - f * pu) / det;
  const QelMathVector d = a * jet.su + b * jet.sv;
  const QelMathVector second = a * a * jet.suu + 2 * a * b * jet.suv + b * b * jet.svv;
  return second.Dot(normal) / d.Dot(d);
}

double LineAngle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), std::fabs(a.Dot(b)));
}

// ---- Fixtures ----

/// A clamped knot vector on [0, 1] with simple inner knots.
QelKnotVector Knots(int degree, const std::vector<double>& inner) {
  std::vector<double> knots = {0.0};
  knots.insert(knots.end(), inner.begin(), inner.end());
  knots.push_back(1.0);
  return QelKnotVector::CreateClamped(degree, knots, 1);
}

std::vector<double> Mirrored(const std::vector<double>& knots) {
  std::vector<double> mirrored;
  for (auto it = knots.rbegin(); it != knots.rend(); ++it) mirrored.push_back(1 - *it);
  return mirrored;
}

/// A side of a patch on [0, 1]^2: 0 v = 0, 1 u = 0, 2 v = 1, 3 u = 1.
QelSurParam SideAt(int side, double along, double across) {
  switch (side) {
    case 0:
      return {along, across};
    case 1:
      return {across, along};
    case 2:
      return {along, 1 - across};
    default:
      return {1 - across, along};
  }
}

constexpr int kDegreeAlong = 3;
const std::vector<double> kKnotsAlong = {0.35};

/// One row of the table: the surface to match, seen from its matched side, and the target's
/// support, whose border u = 0 is the target.
struct G2Case {
  const char* name;
  int side;                         ///< the matched side of the surface
  int degreeAcross;                 ///< of the surface
  std::vector<double> knotsAcross;  ///< inner knots across, as distances from the border
  int targetDegree;                 ///< across the target's support
  std::vector<double> targetKnots;  ///< inner knots across the target's support, from its border
  bool reversedTarget;              ///< the target runs against the surface's border
  bool rational;                    ///< the surface has weights
  bool reversedBoundary;            ///< the boundary runs against its surface's parameter
  double targetAt;                  ///< u of the target on its support: 0 is its border
};

/// The surface beyond x = 0.3, its border row along y at the matched side.
QelNurbsSurface* Matched(const QelGeoFactory& factory, const G2Case& c) {
  const std::vector<double> along = Greville(kDegreeAlong, kKnotsAlong);
  const std::vector<double> across = Greville(c.degreeAcross, c.knotsAcross);
  const int nAlong = int(along.size()), nAcross = int(across.size());
  const bool acrossIsU = c.side == 1 || c.side == 3;
  const bool fromEnd = c.side >= 2;
  QelMathGridOfPoints poles(acrossIsU ? nAcross : nAlong, acrossIsU ? nAlong : nAcross);
  std::vector<double> weights(size_t(nAlong) * nAcross);
  for (int i = 0; i < nAlong; ++i) {
    for (int k = 0; k < nAcross; ++k) {
      const double g = along[i], a = across[k];
      const QelMathPoint pole(0.3 + 4 * a + 0.2 * std::sin(2 * g), 6 * g + 0.3 * a * a,
                              0.5 * std::sin(1.3 * a + 2 * g) + 0.4 * a);
      const int kk = fromEnd ? nAcross - 1 - k : k;
      const int iU = acrossIsU ? kk : i, iV = acrossIsU ? i : kk;
      poles.SetPoint(pole, iU, iV);
      weights[size_t(iU) * poles.GetNumberOfColumns() + iV] =
          c.rational ? 1 + 0.25 * std::sin(1.7 * i + 2.3 * k) : 1.0;
    }
  }
  const std::vector<double> knotsAcross = fromEnd ? Mirrored(c.knotsAcross) : c.knotsAcross;
  const QelKnotVector a = Knots(c.degreeAcross, knotsAcross);
  const QelKnotVector b = Knots(kDegreeAlong, kKnotsAlong);
  return factory.CreateNurbsSurface(acrossIsU ? a : b, acrossIsU ? b : a, c.rational, poles,
                                    c.rational ? weights.data() : nullptr);
}

/// The target's support: u across from its border u = 0 at x = 0 towards -x, v along y.
QelNurbsSurface* TargetSupport(const QelGeoFactory& factory, const G2Case& c) {
  const std::vector<double> across = Greville(c.targetDegree, c.targetKnots);
  const std::vector<double> along = Greville(kDegreeAlong, kKnotsAlong);
  QelMathGridOfPoints poles(int(across.size()), int(along.size()));
  for (size_t k = 0; k < across.size(); ++k) {
    for (size_t j = 0; j < along.size(); ++j) {
      const double a = across[k], g = along[j];
      poles.SetPoint(QelMathPoint(-5 * a + 0.1 * std::sin(3 * g), 6 * g + 0.2 * a * a,
                                  0.3 * std::cos(2 * a - g) + 0.6 * a * a + 0.2 * g),
                     int(k), int(j));
    }
  }
  return factory.CreateNurbsSurface(Knots(c.targetDegree, c.targetKnots),
                                    Knots(kDegreeAlong, kKnotsAlong), false, poles);
}

/// What the border reaches, measured at 25 points: distance, normal angle (radians) and the
/// normal curvature across, relative to the largest one of the target along the border.
struct Reached {
  double distance = 0, angle = 0, curvature = 0;
};

/// `onTarget(t)` is the target support's parameter at the point of the border at t.
Reached Measure(const QelSurface& matched, int side, const QelSurface& support,
                const std::function<QelSurParam(double)>& onTarget) {
  Reached reached;
  std::vector<double> surfaceCurvature, targetCurvature;
  for (int k = 0; k <= 24; ++k) {
    const double t = k / 24.0;
    const QelSurParam at = SideAt(side, t, 0);
    const QelSurParam there = onTarget(t);
    const Jet s = JetOf(matched, at.GetU(), at.GetV());
    const Jet q = JetOf(support, there.GetU(), there.GetV(), true);
    const QelMathVector normal = q.su.Cross(q.sv);
    reached.distance = std::max(reached.distance,
                                (matched.EvalPoint(matched.CreateParam(at.GetU(), at.GetV())) -
                                 support.EvalPoint(support.CreateParam(there.GetU(), there.GetV())))
                                    .Norm());
    reached.angle = std::max(reached.angle, LineAngle(s.su.Cross(s.sv), normal));
    const bool acrossIsU = side == 1 || side == 3;
    const QelMathVector across = acrossIsU ? s.su : s.sv;
    surfaceCurvature.push_back(NormalCurvature(s, across, normal));
    targetCurvature.push_back(NormalCurvature(q, across, normal));
  }
  double largest = 0;
  for (double k : targetCurvature) largest = std::max(largest, std::fabs(k));
  for (size_t k = 0; k < targetCurvature.size(); ++k) {
    reached.curvature =
        std::max(reached.curvature, std::fabs(surfaceCurvature[k] - targetCurvature[k]) / largest);
  }
  return reached;
}

class AnalyticMatchG2Test : public GeometryTest {};

// Every row keeps position, normal and the normal curvature across: the second and third rows
// follow the knot spacing across on both sides, whichever side is matched and however the target
// runs.
TEST_F(AnalyticMatchG2Test, KeepsTheCurvatureAcrossOnEveryKnotVector) {
  const std::vector<G2Case> cases = {
      {"one span on both sides", 0, 3, {}, 3, {}, false, false, false, 0},
      {"knots at 0.4 and 0.6 across", 0, 3, {0.4, 0.6}, 3, {}, false, false, false, 0},
      {"one knot at 0.45", 1, 3, {0.45}, 3, {}, false, false, false, 0},
      {"one knot at 0.6, last V row", 2, 3, {0.6}, 3, {}, false, false, false, 0},
      {"three knots, last U row", 3, 4, {0.15, 0.5, 0.8}, 3, {}, false, false, false, 0},
      {"quintic across, uneven target", 0, 5, {0.3, 0.7}, 4, {0.25, 0.6}, false, false, false, 0},
      {"quartic on a quintic target", 2, 4, {0.2}, 5, {0.4}, false, false, false, 0},
      {"cubic on a quartic target, reversed", 1, 3, {0.4, 0.6}, 4, {0.3}, true, false, false, 0},
      {"reversed target, last U row", 3, 5, {0.55}, 3, {0.5}, true, false, false, 0},
      {"rational surface", 0, 3, {0.4, 0.6}, 3, {0.3}, false, true, false, 0},
      {"rational surface, last V row, reversed", 2, 4, {0.3, 0.65}, 5, {}, true, true, false, 0},
      {"reversed boundary", 1, 4, {0.35}, 3, {0.3}, false, false, true, 0},
      {"reversed boundary and target, last V row", 2, 3, {0.4, 0.6}, 4, {}, true, false, true, 0},
      {"a target inside its support", 0, 3, {0.4, 0.6}, 3, {0.3}, false, false, false, 0.35},
      {"rational, onto an inner knot, reversed", 3, 4, {0.25}, 3, {0.3}, true, true, false, 0.3},
  };
  for (const G2Case& c : cases) {
    SCOPED_TRACE(c.name);
    QelNurbsSurface* matched = Matched(*factory, c);
    const QelNurbsSurface* support = TargetSupport(*factory, c);
    const double first = c.reversedBoundary ? 1 : 0;
    const QelPLine* boundary =
        factory->CreatePLine(SideAt(c.side, first, 0), SideAt(c.side, 1 - first, 0), matched);
    const double u = c.targetAt;
    const QelPLine* target =
        c.reversedTarget ? factory->CreatePLine(QelSurParam(u, 1), QelSurParam(u, 0), support)
                         : factory->CreatePLine(QelSurParam(u, 0), QelSurParam(u, 1), support);
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, boundary, target,
                                                    target->GetLimits(), QelSkillAdvanced)};
    match->SetContinuity(2);
    ASSERT_EQ(match->GetContinuity(), 2);
    match->Run();
    const Reached reached =
        Measure(*matched, c.side, *support, [u](double t) { return QelSurParam(u, t); });
    EXPECT_LT(reached.distance, 1e-9);
    EXPECT_LT(reached.angle, 1e-8);
    EXPECT_LT(reached.curvature, 1e-6);
  }
}

// A sphere's comb is a fitted tangent field, not rows of poles: G2 asked there gives tangency,
// which holds.
TEST_F(AnalyticMatchG2Test, OnASphereCurvatureFallsBackToTangency) {
  const QelMathPoint centre(-5, 3, 0);
  const double radius = 5;
  // The meridian of longitude 0 lies in the plane z = 0 and runs along -y near x = 0.
  const QelSphere* sphere = factory->CreateSphere(
      QelMathAxis(centre, QelMathVector(1, 0, 0), QelMathVector(0, 0, 1), QelMathVector(0, -1, 0)),
      radius, -1.2, 0, -0.6, 0.6);
  const QelSurLimits& limits = sphere->GetLimits();
  const QelPLine* meridian =
      factory->CreatePLine(sphere->CreateParam(limits.GetUHigh(), limits.GetVLow()),
                           sphere->CreateParam(limits.GetUHigh(), limits.GetVHigh()), sphere);
  const G2Case c{"", 0, 3, {0.4, 0.6}, 3, {}, false, false, false, 0};
  QelNurbsSurface* matched = Matched(*factory, c);
  const QelPLine* boundary = factory->CreatePLine(SideAt(0, 0, 0), SideAt(0, 1, 0), matched);
  MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, boundary, meridian,
                                                  meridian->GetLimits(), QelSkillAdvanced)};
  // The fitted comb has more knots along than the surface: with the surface's own, the border
  // would only approximate the meridian.
  match->SetFreeKnots(1);
  match->SetContinuity(2);
  EXPECT_EQ(match->GetContinuity(), 1);
  match->Run();
  double gap = 0, angle = 0;
  for (int k = 0; k <= 24; ++k) {
    const QelSurParam at = SideAt(0, k / 24.0, 0);
    const QelMathPoint point = matched->EvalPoint(matched->CreateParam(at.GetU(), at.GetV()));
    const Jet s = JetOf(*matched, at.GetU(), at.GetV());
    gap = std::max({gap, std::fabs((point - centre).Norm() - radius), std::fabs(point.GetZ())});
    angle = std::max(angle, LineAngle(s.su.Cross(s.sv), point - centre));
  }
  EXPECT_LT(gap, factory->GetResolution(0));
  EXPECT_LT(angle, factory->GetResolution(1));
}

// Every support whose comb is not its own rows of poles gives tangency when curvature is asked:
// the analytic surfaces and a NURBS surface with weights.
TEST_F(AnalyticMatchG2Test, CurvatureFallsBackToTangencyOnEverySupportWithoutItsOwnRows) {
  const QelMathAxis axis(QelMathPoint(-5, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 0, 1),
                         QelMathVector(0, 1, 0));
  const G2Case c{"", 0, 3, {0.4, 0.6}, 3, {0.3}, false, false, false, 0};
  QelNurbsSurface* weighted = TargetSupport(*factory, c);
  std::vector<double> weights;
  for (int i = 0; i < weighted->GetNumberOfControlPointsU(); ++i) {
    for (int j = 0; j < weighted->GetNumberOfControlPointsV(); ++j)
      weights.push_back(1 + 0.2 * std::sin(1.3 * i + 0.7 * j));
  }
  const QelSurface* rational =
      factory->CreateNurbsSurface(*weighted->GetKnotVectorU(), *weighted->GetKnotVectorV(), true,
                                  weighted->GetControlPoints(), weights.data());
  const struct {
    const char* name;
    const QelSurface* support;
  } supports[] = {
      {"cylinder", factory->CreateCylinder(axis, 5, 0, 6, -0.3, 0.3)},
      {"cone", factory->CreateCone(axis, 5, 1.2, -0.3, 0.3, 0, 6)},
      {"torus", factory->CreateTorus(axis, 8, -0.3, 0.3, 3, -0.5, 0.5)},
      {"rational NURBS surface", rational},
  };
  for (const auto& s : supports) {
    SCOPED_TRACE(s.name);
    QelNurbsSurface* matched = Matched(*factory, c);
    const QelPLine* boundary = factory->CreatePLine(SideAt(0, 0, 0), SideAt(0, 1, 0), matched);
    const QelSurLimits& limits = s.support->GetLimits();
    const QelPLine* target = factory->CreatePLine(
        s.support->CreateParam(limits.GetULow(), limits.GetVLow()),
        s.support->CreateParam(limits.GetULow(), limits.GetVHigh()), s.support);
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, boundary, target,
                                                    target->GetLimits(), QelSkillAdvanced)};
    match->SetContinuity(2);
    EXPECT_EQ(match->GetContinuity(), 1);
  }
}

// Three poles across cannot carry G2 and keep the opposite border: the degree across is raised for
// the rows and lowered again afterwards, so the rows are only approximated. `Run` does not say so;
// the report does, as the points do. With five poles on two spans both hold.
TEST_F(AnalyticMatchG2Test, TheReportTellsWhereTheRowsCouldNotBeKept) {
  for (const int degree : {2, 3}) {
    SCOPED_TRACE(degree);
    const std::vector<double> knots =
        degree == 2 ? std::vector<double>{} : std::vector<double>{0.5};
    const G2Case c{"", 0, degree, knots, 3, {0.3}, false, false, false, 0};
    QelNurbsSurface* matched = Matched(*factory, c);
    const QelNurbsSurface* support = TargetSupport(*factory, c);
    const QelPLine* boundary = factory->CreatePLine(SideAt(0, 0, 0), SideAt(0, 1, 0), matched);
    const QelPLine* target = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), support);
    MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, boundary, target,
                                                    target->GetLimits(), QelSkillAdvanced)};
    match->SetOppositeContinuity(0);
    match->SetContinuity(2);
    match->Run();
    const Reached reached =
        Measure(*matched, 0, *support, [](double t) { return QelSurParam(0, t); });
    QelTransitionDeviationResult report;
    match->GetMaxDeviation(1 + 2 + 8, &report);
    constexpr double kDegreesPerRadian = 180 / 3.14159265358979323846;
    EXPECT_LT(reached.distance, 1e-9);
    EXPECT_NEAR(report.normalAngle, reached.angle * kDegreesPerRadian,
                0.02 * reached.angle * kDegreesPerRadian + 1e-6);
    if (degree == 2) {
      EXPECT_GT(reached.curvature, 0.1);
      EXPECT_GT(report.curvature, 0.1);
    } else {
      EXPECT_LT(reached.curvature, 1e-6);
      EXPECT_LT(report.curvature, 1e-6);
    }
  }
}

// A surface of degree 1 across has no second derivative across to carry the curvature row. With
// poles enough for the rows it keeps that degree, so G2 is refused by name and the surface is left
// as it was; asked for degree 3 across, it is matched with curvature.
TEST_F(AnalyticMatchG2Test, ASurfaceOfDegreeOneAcrossNeedsAHigherDegree) {
  const G2Case c{"", 0, 1, {0.3, 0.6}, 3, {0.3}, false, false, false, 0};
  QelNurbsSurface* matched = Matched(*factory, c);
  const QelNurbsSurface* support = TargetSupport(*factory, c);
  const QelPLine* boundary = factory->CreatePLine(SideAt(0, 0, 0), SideAt(0, 1, 0), matched);
  const QelPLine* target = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), support);
  MatchHolder match{QelCreateAnalyticMatchSurface(factory, config, boundary, target,
                                                  target->GetLimits(), QelSkillAdvanced)};
  match->SetContinuity(2);
  const QelMathGridOfPoints before = matched->GetControlPoints();
  try {
    match->Run();
    ADD_FAILURE() << "G2 on degree 1 across answered success";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    EXPECT_STREQ(error.GetParameter(1), "GeoMatchContinuity");
  }
  ASSERT_EQ(matched->GetNumberOfControlPointsU(), before.GetNumberOfRows());
  ASSERT_EQ(matched->GetNumberOfControlPointsV(), before.GetNumberOfColumns());
  for (int i = 0; i < before.GetNumberOfRows(); ++i) {
    for (int j = 0; j < before.GetNumberOfColumns(); ++j) {
      EXPECT_EQ(matched->GetControlPoints().GetPoint(i, j).DistanceTo(before.GetPoint(i, j)), 0.0);
    }
  }
  match->SetTransversalDegree(3);
  match->Run();
  const Reached reached =
      Measure(*matched, 0, *support, [](double t) { return QelSurParam(0, t); });
  EXPECT_LT(reached.distance, 1e-9);
  EXPECT_LT(reached.angle, 1e-8);
  EXPECT_LT(reached.curvature, 1e-6);
}

}  // namespace
}  // namespace galvorn
