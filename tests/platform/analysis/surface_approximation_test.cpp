#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "measuring_fixture.h"
#include "support/families.h"
#include "support/functions.h"
#include "support/sanitiser_allowance.h"
#include "surface_with_breaks.h"

namespace galvorn {
namespace {

using Point = std::array<double, 3>;
using SurfaceFormula = std::function<Point(double, double)>;

/// The three coordinates of a formula, evaluated at most once per point: x asks the formula, and y
/// and z read what it answered there.
class FormulaSurface {
 public:
  explicit FormulaSurface(SurfaceFormula formula) : _Formula(std::move(formula)) {}

  const QelMathFunctionXY* Coordinate(int c) const { return &_Coordinates[c]; }
  Point At(double u, double v) const { return _Formula(u, v); }
  /// The coordinates read, in order: (u, v, coordinate) for each call.
  const std::vector<std::array<double, 3>>& Calls() const { return _Calls; }

 private:
  class CoordinateFunction : public QelMathFunctionXY {
   public:
    CoordinateFunction(const FormulaSurface& owner, int c) : _Owner(owner), _C(c) {}
    using QelMathFunctionXY::Eval;
    double Eval(double u, double v) const override { return _Owner.Read(u, v, _C); }

   private:
    const FormulaSurface& _Owner;
    int _C;
  };

  double Read(double u, double v, int c) const {
    _Calls.push_back({u, v, static_cast<double>(c)});
    if (c == 0 || u != _LastU || v != _LastV) {
      _Last = _Formula(u, v);
      _LastU = u, _LastV = v;
    }
    return _Last[c];
  }

  SurfaceFormula _Formula;
  CoordinateFunction _Coordinates[3] = {{*this, 0}, {*this, 1}, {*this, 2}};
  mutable std::vector<std::array<double, 3>> _Calls;
  mutable Point _Last{};
  mutable double _LastU = NAN;
  mutable double _LastV = NAN;
};

double Distance(const QelMathPoint& p, const Point& q) {
  return std::hypot(p.GetX() - q[0], p.GetY() - q[1], p.GetZ() - q[2]);
}

/// The largest distance at equal parameters over an even grid of n x n points of the rectangle.
double MeasuredDeviation(const QelSurface& fit, const FormulaSurface& input,
                         const QelMathInterval& u, const QelMathInterval& v, int n = 200) {
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double s = u.GetStart() + u.GetLength() * i / (n - 1);
      const double t = v.GetStart() + v.GetLength() * j / (n - 1);
      largest = std::max(largest, Distance(fit.EvalPoint(fit.CreateParam(s, t)), input.At(s, t)));
    }
  }
  return largest;
}

Point SphereOctant(double u, double v) {
  const double r = 5;
  return {1 + r * std::cos(u) * std::cos(v), -2 + r * std::sin(u) * std::cos(v),
          3 + r * std::sin(v)};
}

Point TorusPoint(double u, double v) {
  const double radial = 10 + 2 * std::cos(v);
  return {4 + radial * std::cos(u), -3 + radial * std::sin(u), 7 + 2 * std::sin(v)};
}

/// A bicubic patch in power form, with uneven coefficients.
Point Bicubic(double u, double v) {
  const double x = 2 + u + 0.3 * u * v - 0.05 * u * u * u + 0.1 * v * v * u;
  const double y = -1 + v + 0.25 * u * u - 0.15 * v * v * v * u * u;
  const double z = 0.5 * u * u * v - 0.4 * v * v + 0.05 * u * u * u * v * v * v;
  return {x, y, z};
}

/// The unit normal of the bicubic, from its exact partials.
Point BicubicOffset(double u, double v) {
  const double xu = 1 + 0.3 * v - 0.15 * u * u + 0.1 * v * v;
  const double yu = 0.5 * u - 0.3 * v * v * v * u;
  const double zu = u * v + 0.15 * u * u * v * v * v;
  const double xv = 0.3 * u + 0.2 * v * u;
  const double yv = 1 - 0.45 * v * v * u * u;
  const double zv = 0.5 * u * u - 0.8 * v + 0.15 * u * u * u * v * v;
  const double n[3] = {yu * zv - zu * yv, zu * xv - xu * zv, xu * yv - yu * xv};
  const double norm = std::hypot(n[0], n[1], n[2]);
  const Point p = Bicubic(u, v);
  const double distance = 0.4;
  return {p[0] + distance * n[0] / norm, p[1] + distance * n[1] / norm,
          p[2] + distance * n[2] / norm};
}

class SurfaceApproximationTest : public MeasuringTest {
 protected:
  /// At the newest level unless a configuration is given.
  std::unique_ptr<QelFrFApproxSurface> Approximation(
      const FormulaSurface& input, const QelMathInterval& u, const QelMathInterval& v,
      double tolerance,
      const QelSoftwareConfiguration* configuration =
          GetVyrSoftwareConfiguration(GetKqfVyrLevel())) {
    return Own(QelCreateFrFApproxSurface(factory, configuration, input.Coordinate(0),
                                         input.Coordinate(1), input.Coordinate(2), u, v, tolerance,
                                         QelSkillAdvanced));
  }
};

TEST_F(SurfaceApproximationTest, ReportsATrueBoundWithinTheTolerance) {
  struct Case {
    const char* name;
    SurfaceFormula formula;
    QelMathInterval u, v;
    double tolerance;
  };
  const Case cases[] = {
      {"sphere octant", SphereOctant, {0, M_PI / 2}, {0, M_PI / 2}, 1e-4},
      {"torus", TorusPoint, {0.3, 2.0}, {-1, 2.5}, 1e-3},
      {"offset of a bicubic", BicubicOffset, {0.2, 1.7}, {-1, 0.5}, 1e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FormulaSurface input(c.formula);
    const auto approximation = Approximation(input, c.u, c.v, c.tolerance);
    ASSERT_EQ(approximation->Run(), 0);
    EXPECT_EQ(approximation->GetDiagnosis(), 0);
    const double reported = approximation->GetMaxDeviation();
    EXPECT_LE(reported, c.tolerance);
    QelNurbsSurface* fit = approximation->GetSurface();
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->GetLimits().GetULow(), c.u.GetStart());
    EXPECT_EQ(fit->GetLimits().GetUHigh(), c.u.GetEnd());
    EXPECT_EQ(fit->GetLimits().GetVLow(), c.v.GetStart());
    EXPECT_EQ(fit->GetLimits().GetVHigh(), c.v.GetEnd());
    const double measured = MeasuredDeviation(*fit, input, c.u, c.v);
    EXPECT_LE(measured, reported);
    EXPECT_GE(1.1 * measured, reported / 1.02 * 0.5) << "a bound far above the truth";
  }
}

TEST_F(SurfaceApproximationTest, FitsEveryKindOfSurfaceWithATrueBound) {
  for (const sample_surfaces::Sample& sample : sample_surfaces::OneOfEachKind(*factory)) {
    const QelSurface& surface = *sample.surface;
    const QelSurLimits& limits = surface.GetLimits();
    for (const int order : {0, 1}) {
      SCOPED_TRACE(testing::Message() << sample.name << " order " << order);
      const auto approximation = Own(
          QelCreateFrFApproxSurface(factory, nullptr, &surface, limits, 1e-3, QelSkillAdvanced));
      approximation->SetSideContinuity(order, order);
      ASSERT_EQ(approximation->Run(), 0);
      EXPECT_EQ(approximation->GetDiagnosis(), 0);
      EXPECT_LE(approximation->GetMaxDeviation(), 1e-3);
      QelNurbsSurface* fit = approximation->GetSurface();
      double measured = 0;
      for (int i = 0; i <= 60; ++i) {
        for (int j = 0; j <= 60; ++j) {
          const QelSurParam at(i / 60.0, j / 60.0, limits);
          measured = std::max(measured, fit->EvalPoint(at).DistanceTo(surface.EvalPoint(at)));
        }
      }
      EXPECT_LE(measured, approximation->GetMaxDeviation());
    }
  }
}

TEST_F(SurfaceApproximationTest, GivesSplinesBack) {
  // A bicubic as functions fits on one patch of degree 5.
  const FormulaSurface bicubic(Bicubic);
  const auto approximation = Approximation(bicubic, {0.2, 1.7}, {-1, 0.5}, 1e-6);
  approximation->Run();
  QelNurbsSurface* fit = approximation->GetSurface();
  EXPECT_EQ(fit->GetKnotVectorU()->GetNumberOfArcs(), 1);
  EXPECT_EQ(fit->GetKnotVectorV()->GetNumberOfArcs(), 1);
  EXPECT_LE(approximation->GetMaxDeviation(), 1e-11);
  EXPECT_LE(MeasuredDeviation(*fit, bicubic, {0.2, 1.7}, {-1, 0.5}), 1e-11);

  // A NURBS surface of 3 x 2 patches is cut at its own knots, and comes back whole.
  const QelNurbsSurface* sheet = sample_surfaces::Nurbs(*factory, false, 3, 3);
  const auto onSheet = Own(
      QelCreateFrFApproxSurface(factory, nullptr, sheet, sheet->GetLimits(), 1e-6, QelSkillBasic));
  QelNurbsSurface* copy = onSheet->GetSurface();
  EXPECT_LE(onSheet->GetMaxDeviation(), 1e-9);
  for (const double u : {13.0, 31.0}) EXPECT_GT(copy->GetKnotVectorU()->FindKnot(u), 0) << u;
  EXPECT_GT(copy->GetKnotVectorV()->FindKnot(4.0), 0);
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const QelSurParam at(i / 40.0, j / 40.0, sheet->GetLimits());
      EXPECT_LE(copy->EvalPoint(at).DistanceTo(sheet->EvalPoint(at)), 1e-9);
    }
  }
}

TEST_F(SurfaceApproximationTest, ReportsTheDeviationWhenTheArcsRunOut) {
  const FormulaSurface torus(TorusPoint);
  const auto approximation = Approximation(torus, {0.3, 2.0}, {-1, 2.5}, 1e-6);
  approximation->SetMaxNbArcs(1, 1);
  EXPECT_EQ(approximation->Run(), 0);
  EXPECT_EQ(approximation->GetDiagnosis(), 1);
  QelNurbsSurface* fit = approximation->GetSurface();
  EXPECT_EQ(fit->GetKnotVectorU()->GetNumberOfArcs(), 1);
  EXPECT_EQ(fit->GetKnotVectorV()->GetNumberOfArcs(), 1);
  const double measured = MeasuredDeviation(*fit, torus, {0.3, 2.0}, {-1, 2.5});
  EXPECT_GT(measured, 1e-6);
  EXPECT_LE(measured, approximation->GetMaxDeviation());
  EXPECT_LE(approximation->GetMaxDeviation(), 1.1 * measured);
}

// A tolerance far below the rounding of the coordinates stops the splits where rounding is
// reached, short of the 256 arcs a direction that it would take otherwise, and the deviation tells
// that it was missed.
TEST_F(SurfaceApproximationTest, StopsAtTheRoundingOfItsValues) {
  const FormulaSurface huge([](double u, double v) {
    const Point p = TorusPoint(u, v);
    return Point{1e40 * p[0], 1e40 * p[1], 1e40 * p[2]};
  });
  const auto approximation = Approximation(huge, {0.3, 2.0}, {-1, 2.5}, 1e-3);
  EXPECT_EQ(approximation->Run(), 0);
  EXPECT_EQ(approximation->GetDiagnosis(), 1);
  QelNurbsSurface* fit = approximation->GetSurface();
  EXPECT_LT(fit->GetKnotVectorU()->GetNumberOfArcs(), 256);
  EXPECT_LT(fit->GetKnotVectorV()->GetNumberOfArcs(), 256);
  const double measured = MeasuredDeviation(*fit, huge, {0.3, 2.0}, {-1, 2.5});
  EXPECT_GT(approximation->GetMaxDeviation(), 1e-3);
  EXPECT_GE(approximation->GetMaxDeviation(), measured);
}

TEST_F(SurfaceApproximationTest, KeepsTheImposedKnotsAndDegrees) {
  const FormulaSurface sphere(SphereOctant);
  const double knotU = 0.3 + M_PI * 1e-13;
  const double knotV = 1.1234567890123457;
  const auto approximation = Approximation(sphere, {0, M_PI / 2}, {0, M_PI / 2}, 1e-4);
  approximation->SetMaxDegrees(20, 4);
  approximation->SetInternalContinuity(1, 2);
  QelRawColldouble u, v;
  u.Append(knotU);
  u.Append(-3.0);  // outside: ignored
  v.Append(knotV);
  approximation->SetImposedKnots(u, v);
  approximation->Run();
  QelNurbsSurface* fit = approximation->GetSurface();
  const QelKnotVector& knotsU = *fit->GetKnotVectorU();
  const QelKnotVector& knotsV = *fit->GetKnotVectorV();
  EXPECT_EQ(knotsU.GetDegree(), 15);
  EXPECT_EQ(knotsV.GetDegree(), 4);
  const int rankU = knotsU.FindKnot(knotU);  // from 1
  const int rankV = knotsV.FindKnot(knotV);
  ASSERT_GT(rankU, 0);
  ASSERT_GT(rankV, 0);
  EXPECT_EQ(knotsU.GetKnotValue(rankU), knotU);
  EXPECT_EQ(knotsV.GetKnotValue(rankV), knotV);
  EXPECT_EQ(knotsU.GetKnotMultiplicity(rankU), 14);
  EXPECT_EQ(knotsV.GetKnotMultiplicity(rankV), 2);
  EXPECT_LE(MeasuredDeviation(*fit, sphere, {0, M_PI / 2}, {0, M_PI / 2}), 1e-4);
}

// A fit asked C3 of a bicubic, which is only C2 across its knots, follows it with knots of C2
// there, and at a degree no lower holds a polynomial one on its own patches. The level before
// tested the knots up to the second order only and called them C3, so it put simple knots there, C3
// at degree 4, and cut the cells about them: 11 x 4 arcs, 7e-4 off the same bicubic.
TEST_F(SurfaceApproximationTest, PutsAKnotOfItsOwnContinuityAtABreakOfTheThirdOrder) {
  const short newest = GetKqfVyrLevel();
  const short before = QelVyrVersionLevel_ApproxSurface_BreaksTestedToTheThirdOrder - 1;
  for (const short level : {newest, before}) {
    for (const bool rational : {false, true}) {
      SCOPED_TRACE(testing::Message() << level << (rational ? " rational" : ""));
      const QelNurbsSurface* bicubic = sample_surfaces::Nurbs(*factory, rational, 3, 3);
      const QelSurLimits limits = bicubic->GetLimits();
      const auto approximation = Own(QelCreateFrFApproxSurface(
          factory, GetVyrSoftwareConfiguration(level), bicubic, limits, 1e-3, QelSkillAdvanced));
      approximation->SetMaxDegrees(4, 5);
      approximation->SetInternalContinuity(3, 3);
      EXPECT_EQ(approximation->Run(), 0);
      QelNurbsSurface* fit = approximation->GetSurface();
      const QelKnotVector* knots[] = {fit->GetKnotVectorU(), fit->GetKnotVectorV()};
      const QelKnotVector* input[] = {bicubic->GetKnotVectorU(), bicubic->GetKnotVectorV()};
      for (int d = 0; d < 2; ++d) {
        for (int k = 2; k < input[d]->GetNumberOfKnots(); ++k) {
          const int rank = knots[d]->FindKnot(input[d]->GetKnotValue(k));
          ASSERT_GT(rank, 0) << d << " " << input[d]->GetKnotValue(k);
          const int c2 = knots[d]->GetDegree() - 2;
          if (level == newest) {
            EXPECT_EQ(knots[d]->GetKnotMultiplicity(rank), c2) << d;
          } else {
            EXPECT_LT(knots[d]->GetKnotMultiplicity(rank), c2) << d;
          }
        }
      }
      double measured = 0;
      for (int i = 0; i <= 60; ++i) {
        for (int j = 0; j <= 60; ++j) {
          const QelSurParam at(i / 60.0, j / 60.0, limits);
          measured = std::max(measured, fit->EvalPoint(at).DistanceTo(bicubic->EvalPoint(at)));
        }
      }
      EXPECT_LE(measured, approximation->GetMaxDeviation());
      EXPECT_LE(approximation->GetMaxDeviation(), 1e-3);
      if (level == newest && !rational) {
        EXPECT_EQ(knots[0]->GetNumberOfArcs(), 3);
        EXPECT_EQ(knots[1]->GetNumberOfArcs(), 2);
        EXPECT_LE(measured, 1e-9);
      }
    }
  }
}

// A fit asked C4 or more keeps its word at every knot that no rougher break of the input asks for:
// of degree q, a knot of multiplicity m is C(q - m), which must reach the continuity asked, or that
// of the input's break there, or q - 1. The input is generated with breaks of known continuity (C1
// to C6 across its degrees), rational and far out too, and each fit is measured on it. The level
// before tested breaks to the third order and put a C3 knot at its C4, C5 and C6 breaks.
TEST_F(SurfaceApproximationTest, KeepsTheContinuityAskedAtBreaksOfTheInputThatAllowIt) {
  const short newest = GetKqfVyrLevel();
  const short before = QelVyrVersionLevel_ApproxSurface_BreaksTestedToTheContinuityAsked - 1;
  int lessSmoothBefore = 0;
  for (const short level : {newest, before}) {
    for (const int degree : {3, 5, 7}) {
      for (const int asked : {2, 4, 1000}) {
        for (const bool rationalFar : {false, true}) {
          SCOPED_TRACE(testing::Message() << level << " degree " << degree << " C" << asked
                                          << (rationalFar ? " rational far" : ""));
          const std::vector<int> multiplicities = {degree - 1, 2, 1};
          const QelNurbsSurface* input = SurfaceWithBreaks(
              *factory, degree, multiplicities, rationalFar, rationalFar ? 3e4 : 0, degree + asked);
          const auto approximation =
              Own(QelCreateFrFApproxSurface(factory, GetVyrSoftwareConfiguration(level), input,
                                            input->GetLimits(), 1e-3, QelSkillAdvanced));
          approximation->SetMaxDegrees(7, 5);
          approximation->SetInternalContinuity(asked, asked);
          ASSERT_EQ(approximation->Run(), 0);
          const QelNurbsSurface* fit = approximation->GetSurface();
          ASSERT_NE(fit, nullptr);
          const double measured = test::DistanceAtEqualParameters(*fit, *input, input->GetLimits());
          EXPECT_LE(measured, 1e-3);

          const QelKnotVector& knots = *fit->GetKnotVectorU();
          const QelKnotVector& breaks = *input->GetKnotVectorU();
          const int q = knots.GetDegree();
          bool lessSmooth = false;
          for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
            const int atBreak = breaks.FindKnot(knots.GetKnotValue(rank));
            const int allowed = atBreak > 1 && atBreak < breaks.GetNumberOfKnots()
                                    ? degree - breaks.GetKnotMultiplicity(atBreak)
                                    : asked;
            const int reached = q - knots.GetKnotMultiplicity(rank);
            if (reached < std::min({asked, allowed, q - 1})) lessSmooth = true;
          }
          if (level == newest) {
            EXPECT_FALSE(lessSmooth) << "a knot less smooth than asked, degree " << q;
          } else {
            lessSmoothBefore += lessSmooth;
          }
        }
      }
    }
  }
  EXPECT_GT(lessSmoothBefore, 0);
}

TEST_F(SurfaceApproximationTest, NeverEvaluatesInABannedBand) {
  const double banned = 0.8;
  const FormulaSurface input([&](double u, double v) {
    if (std::abs(u - banned) < 1e-7 || v > 2.5 - 1e-4) throw std::out_of_range("banned");
    return TorusPoint(u, v);
  });
  const auto approximation = Approximation(input, {0.3, 2.0}, {-1, 2.5}, 1e-4);
  QelRawColldouble uValues, uTolerances, vValues, vTolerances;
  uValues.Append(banned);
  uTolerances.Append(1e-6);
  vValues.Append(2.5);  // a whole border: it is left free
  vTolerances.Append(1e-3);
  approximation->SetBannedParameters(uValues, uTolerances, vValues, vTolerances);
  ASSERT_EQ(approximation->Run(), 0);
  EXPECT_EQ(approximation->GetDiagnosis(), 0);
  QelNurbsSurface* fit = approximation->GetSurface();
  for (int rank = 0; rank < fit->GetKnotVectorU()->GetNumberOfKnots(); ++rank) {
    EXPECT_GT(std::abs(fit->GetKnotVectorU()->GetKnots()[rank] - banned), 1e-6);
  }
  const FormulaSurface torus(TorusPoint);
  EXPECT_LE(MeasuredDeviation(*fit, torus, {0.3, 2.0}, {-1, 2.5}), 1e-4);
}

// A surface cubic in u and quintic in v on knots smoother than the fit needs, limited to u in
// [0.3, 1], whose one arc of u there meets a wild arc just outside the limits, at 0.29, and a band
// banned about the border u = 0.3 that reaches beyond it to 0.25: the border's samples leave the
// band on its far side, outside the rectangle, and are dropped. From the level that takes only the
// samples inside a cell as lines along u of the measure on the input's knots along v, no such
// sample is read; before it they were, on the wild arc, and the fit said it missed by that arc's
// distance to its own extrapolation (9.6 tolerances where it lies 0.84 off).
TEST_F(SurfaceApproximationTest, MeasuresOnTheInputsKnotsNoSampleDroppedFromABand) {
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.29, 1}, 1);
  const QelKnotVector knotsV =
      QelKnotVector::CreateClamped(5, std::vector<double>{-1, -0.55, -0.2, 0.4, 1.3, 2}, 1);
  const int countU = knotsU.GetNumberOfControlPoints(), countV = knotsV.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(countU, countV);
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const double x = knotsU.ParameterAssociatedToVertexRank(i + 1);
      const double y = knotsV.ParameterAssociatedToVertexRank(j + 1);
      const double wild = i == 0 ? 10.0 : 0.0;  // its basis lives on [0, 0.29] alone
      poles.SetPoint({4e3 + 2 * x, -7 + y, 0.3 * std::sin(2 * y + x) + wild}, i, j);
    }
  }
  const QelNurbsSurface* input = factory->CreateNurbsSurface(knotsU, knotsV, false, poles);
  const QelSurLimits limits(0.3, -1, 1, 2);
  QelRawColldouble uValues, uTolerances, none;
  uValues.Append(0.305);
  uTolerances.Append(0.055);
  const double tolerance = 3e-3;
  double reported[2] = {};  // newest, former
  const short former = QelVyrVersionLevel_ApproxSurface_KnotLinesOnSamplesInsideCells - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    const auto approximation = Own(QelCreateFrFApproxSurface(
        factory, GetVyrSoftwareConfiguration(level), input, limits, tolerance, QelSkillAdvanced));
    approximation->SetBannedParameters(uValues, uTolerances, none, none);
    approximation->SetMaxNbArcs(1, 1);  // so that the cell along v holds the input's knots
    ASSERT_EQ(approximation->Run(), 0);
    reported[level == former] = approximation->GetMaxDeviation();
    if (level == former) continue;
    EXPECT_EQ(approximation->GetDiagnosis(), 0);
    QelNurbsSurface* fit = approximation->GetSurface();
    double measured = 0;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {  // beyond the band
        const double s = 0.36 + 0.64 * i / (n - 1), t = -1 + 3.0 * j / (n - 1);
        measured = std::max(measured, fit->EvalPoint(fit->CreateParam(s, t))
                                          .DistanceTo(input->EvalPoint(input->CreateParam(s, t))));
      }
    }
    factory->Remove(fit);
    EXPECT_LE(measured, reported[0]);
    EXPECT_LE(reported[0], tolerance);
  }
  EXPECT_GT(reported[1], 3 * tolerance) << "the former measure no longer reads the wild arc";
}

TEST_F(SurfaceApproximationTest, EvaluatesTheThreeFunctionsInTurnAtOnePoint) {
  const FormulaSurface torus(TorusPoint);
  const auto approximation = Approximation(torus, {0.3, 2.0}, {-1, 2.5}, 1e-3);
  approximation->Run();
  const auto& calls = torus.Calls();
  ASSERT_EQ(calls.size() % 3, 0u);
  for (std::size_t k = 0; k < calls.size(); k += 3) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(calls[k + c][2], c) << k;
      ASSERT_EQ(calls[k + c][0], calls[k][0]);
      ASSERT_EQ(calls[k + c][1], calls[k][1]);
    }
  }
}

TEST_F(SurfaceApproximationTest, HoldsTheCornersAndBorders) {
  const QelSurface* torus = sample_surfaces::Torus(*factory);
  const QelSurLimits& limits = torus->GetLimits();
  for (const bool differences : {false, true}) {
    for (const int order : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " differences " << differences);
      const auto approximation =
          Own(QelCreateFrFApproxSurface(factory, nullptr, torus, limits, 1e-3, QelSkillAdvanced));
      approximation->SetSideContinuity(order, order);
      if (differences) approximation->UseFiniteDifferences();
      approximation->Run();
      QelNurbsSurface* fit = approximation->GetSurface();
      for (const double a : {0.0, 1.0}) {
        for (const double b : {0.0, 1.0}) {
          const QelSurParam corner(a, b, limits);
          QelSurEvalLocal exact, fitted;
          torus->Eval(corner, 2, exact);
          fit->Eval(corner, 2, fitted);
          EXPECT_LE(fitted.GetPoint().DistanceTo(exact.GetPoint()), 1e-9);
          if (order == 0) continue;
          const double allowed = differences ? 1e-4 : 1e-9;
          EXPECT_LE((fitted.GetDu() - exact.GetDu()).Norm(), allowed * exact.GetDu().Norm());
          EXPECT_LE((fitted.GetDv() - exact.GetDv()).Norm(), allowed * exact.GetDv().Norm());
          if (order < 2) continue;
          const double second = differences ? 1e-2 : 1e-8;
          EXPECT_LE((fitted.GetDuu() - exact.GetDuu()).Norm(), second * exact.GetDuu().Norm());
          EXPECT_LE((fitted.GetDvv() - exact.GetDvv()).Norm(), second * exact.GetDvv().Norm());
          EXPECT_LE((fitted.GetDuv() - exact.GetDuv()).Norm(),
                    second * (exact.GetDuv().Norm() + exact.GetDu().Norm()));
        }
      }
      // The borders are curve fits of their own: within the tolerance all along.
      for (int k = 0; k <= 100; ++k) {
        for (const QelSurParam at :
             {QelSurParam(0, k / 100.0, limits), QelSurParam(k / 100.0, 1, limits)}) {
          EXPECT_LE(fit->EvalPoint(at).DistanceTo(torus->EvalPoint(at)), 1e-3);
        }
      }
    }
  }
}

TEST_F(SurfaceApproximationTest, MakesNoRowNarrowerThanTheLeastLength) {
  const FormulaSurface torus(TorusPoint);
  const double least = 4;
  const auto approximation = Approximation(torus, {0.3, 2.0}, {-1, 2.5}, 1e-7);
  approximation->SetMinArcLength(least);
  ASSERT_EQ(approximation->Run(), 0);
  QelNurbsSurface* fit = approximation->GetSurface();
  EXPECT_EQ(approximation->GetDiagnosis(), 1);
  // Across the tube the range is 7 long, which two rows of 4 cannot share; along it they can.
  EXPECT_GT(fit->GetKnotVectorU()->GetNumberOfArcs(), 1);
  EXPECT_EQ(fit->GetKnotVectorV()->GetNumberOfArcs(), 1);
  // Each row of patches, along the widest of a few iso lines across it.
  for (const int direction : {0, 1}) {
    const QelKnotVector& knots = direction == 0 ? *fit->GetKnotVectorU() : *fit->GetKnotVectorV();
    for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
      double widest = 0;
      for (int line = 0; line <= 10; ++line) {
        double length = 0;
        QelMathPoint before;
        for (int k = 0; k <= 200; ++k) {
          const double along = knots.GetKnots()[arc - 1] +
                               (knots.GetKnots()[arc] - knots.GetKnots()[arc - 1]) * k / 200;
          const double across = direction == 0 ? -1 + 3.5 * line / 10 : 0.3 + 1.7 * line / 10;
          const QelMathPoint here = direction == 0
                                        ? fit->EvalPoint(fit->CreateParam(along, across))
                                        : fit->EvalPoint(fit->CreateParam(across, along));
          if (k > 0) length += here.DistanceTo(before);
          before = here;
        }
        widest = std::max(widest, length);
      }
      EXPECT_GE(widest, least) << direction << " " << arc;
    }
  }
}

// A step whose span cannot be cut below the least length, and a wave that misses by less than
// half as much: the span too narrow to cut holds back no other, so the rows over the wave are cut
// as far as the least length allows (what they still miss is the ringing of the step).
TEST_F(SurfaceApproximationTest, ASpanTooNarrowToCutHoldsBackNoOther) {
  const FormulaSurface input([](double u, double v) -> Point {
    return {u, v, (u < 0.1 ? 0.0 : 0.01) + 0.002 * std::sin(6 * u)};
  });
  const auto approximation = Approximation(input, {0, 1}, {0, 1}, 1e-5);
  approximation->SetMinArcLength(0.05);
  approximation->SetMaxUsefulDeviation(1);  // refined on while a row can be cut
  ASSERT_EQ(approximation->Run(), 0);
  EXPECT_EQ(approximation->GetDiagnosis(), 1);
  const QelKnotVector& knots = *approximation->GetSurface()->GetKnotVectorU();
  for (int arc = knots.SearchArcFromParameter(0.6); arc <= knots.GetNumberOfArcs(); ++arc) {
    EXPECT_LE(knots.GetKnots()[arc] - knots.GetKnots()[arc - 1], 0.1) << arc;
  }
}

TEST_F(SurfaceApproximationTest, RefinesAStepOnToTheCap) {
  // A step that no knot meets: each round narrows the cells about it, as about a feature that
  // they do not resolve yet. Its overshoot does not fall with the cells, so without a useful
  // deviation the refinement stops once two rounds gain nothing, the cell about the step already
  // narrow; with one above the overshoot it goes on to the cap.
  const FormulaSurface step([](double u, double v) -> Point {
    return {u, v, u < 0.537 ? 0.0 : 0.01};
  });
  for (const double useful : {-1.0, 1.0}) {
    SCOPED_TRACE(useful);
    const auto approximation = Approximation(step, {0, 1}, {0, 1}, 1e-5);
    approximation->SetMaxNbArcs(40, 40);
    approximation->SetMaxUsefulDeviation(useful);
    ASSERT_EQ(approximation->Run(), 0);
    EXPECT_EQ(approximation->GetDiagnosis(), 1);
    const QelKnotVector& knots = *approximation->GetSurface()->GetKnotVectorU();
    if (useful > 0) {
      EXPECT_EQ(knots.GetNumberOfArcs(), 40);
    }
    const int arc = knots.SearchArcFromParameter(0.537);
    EXPECT_LT(knots.GetKnots()[arc] - knots.GetKnots()[arc - 1], 1e-4);
  }
}

// A direction out of arcs hands on to the other only the share that the other can lower: none for
// a step along u, which leaves v as it was, and the share of v for a wave along both, which v
// then brings down below the fit that stays one arc each way.
TEST_F(SurfaceApproximationTest, ADirectionOutOfArcsHandsOnTheShareOfTheOther) {
  const FormulaSurface step([](double u, double v) -> Point {
    return {u, v, u < 0.537 ? 0.0 : 0.01};
  });
  const auto onStep = Approximation(step, {0, 1}, {0, 1}, 1e-5);
  onStep->SetMaxNbArcs(40, 40);
  onStep->SetMaxUsefulDeviation(1);  // refined on to the cap of u
  ASSERT_EQ(onStep->Run(), 0);
  EXPECT_EQ(onStep->GetSurface()->GetKnotVectorU()->GetNumberOfArcs(), 40);
  EXPECT_LE(onStep->GetSurface()->GetKnotVectorV()->GetNumberOfArcs(), 2);

  const FormulaSurface wave([](double u, double v) -> Point {
    return {u, v, std::sin(7 * u) * std::cos(5 * v) + 0.3 * std::sin(11 * u * v)};
  });
  const QelMathInterval u(0.3, 2.0), v(-1, 2.5);
  double measured[2];
  for (const int arcsV : {1, 200}) {
    const auto approximation = Approximation(wave, u, v, 1e-5);
    approximation->SetMaxNbArcs(1, arcsV);
    ASSERT_EQ(approximation->Run(), 0);
    EXPECT_EQ(approximation->GetDiagnosis(), 1);
    const QelNurbsSurface* fit = approximation->GetSurface();
    measured[arcsV > 1] = MeasuredDeviation(*fit, wave, u, v);
    EXPECT_LE(measured[arcsV > 1], approximation->GetMaxDeviation());
  }
  EXPECT_LT(measured[1], 0.8 * measured[0]);
}

TEST_F(SurfaceApproximationTest, RefinesABumpThatNewSamplesFind) {
  // A bent net of 40 x 40 cubic spans with one pole lifted: the samples of the first rounds miss
  // its bump, and the rounds that find it look worse than the ones before, yet the fit reaches
  // the tolerance.
  std::vector<double> values;
  for (int k = 0; k <= 40; ++k) values.push_back(0.2 * k);
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 1);
  struct Case {
    int i, j;
    double tolerance;
  };
  for (const Case& c : {Case{30, 9, 1e-4}, Case{22, 16, 1e-5}}) {
    SCOPED_TRACE(c.tolerance);
    QelMathGridOfPoints poles(43, 43);
    for (int i = 0; i < 43; ++i) {
      for (int j = 0; j < 43; ++j) {
        const double x = knots.ParameterAssociatedToVertexRank(i + 1);
        const double y = knots.ParameterAssociatedToVertexRank(j + 1);
        const double lift = i == c.i && j == c.j ? 7e-3 : 0.0;
        poles.SetPoint({7 * std::cos(x / 8), y, 7 * std::sin(x / 8) + lift}, i, j);
      }
    }
    const QelNurbsSurface* net = factory->CreateNurbsSurface(knots, knots, false, poles);
    const auto approximation = Own(QelCreateFrFApproxSurface(
        factory, nullptr, net, net->GetLimits(), c.tolerance, QelSkillAdvanced));
    ASSERT_EQ(approximation->Run(), 0);
    EXPECT_EQ(approximation->GetDiagnosis(), 0);
    EXPECT_LE(approximation->GetMaxDeviation(), c.tolerance);
  }
}

TEST_F(SurfaceApproximationTest, RefinesAFeatureNarrowerThanItsCells) {
  // A diagonal ridge: until the cells are narrower than it, the fit rings about it and its
  // largest distance does not fall, yet it fits within the tolerance on enough arcs.
  const FormulaSurface ridge([](double u, double v) -> Point {
    return {3 + u + 0.1 * v, -2 + v - 0.05 * u * u, 0.02 * std::tanh((u - 0.7 * v - 0.13) / 0.01)};
  });
  const auto approximation = Approximation(ridge, {0, 1}, {0, 1}, 1e-3);
  ASSERT_EQ(approximation->Run(), 0);
  EXPECT_EQ(approximation->GetDiagnosis(), 0);
  EXPECT_LE(approximation->GetMaxDeviation(), 1e-3);
  EXPECT_LE(MeasuredDeviation(*approximation->GetSurface(), ridge, {0, 1}, {0, 1}, 500),
            approximation->GetMaxDeviation());
}

// From starting degrees the degrees rise together until the fit on the starting knots meets the
// tolerance: a bicubic in power form is met on one arc, exactly, once the lower reaches 3, from 1
// and 2 at degrees 3 x 4, whatever the highest; the degrees asked alone give the highest. Beside a
// ridge narrower than the cells the distance hardly falls with the degree: the arcs are cut at a
// degree below the highest, within the tolerance.
TEST_F(SurfaceApproximationTest, RaisesItsDegreesFromTheStartingOnesOnlyWhileTheyPay) {
  const QelMathInterval range(-0.3, 1.1);
  const FormulaSurface bicubic(Bicubic);
  for (const bool starting : {true, false}) {
    SCOPED_TRACE(starting);
    const auto approximation = Approximation(bicubic, range, range, 1e-9);
    approximation->SetMaxDegrees(9, 7);
    if (starting) approximation->SetStartingDegrees(1, 2);
    ASSERT_EQ(approximation->Run(), 0);
    const QelNurbsSurface* fit = approximation->GetSurface();
    EXPECT_EQ(fit->GetKnotVectorU()->GetDegree(), starting ? 3 : 9);
    EXPECT_EQ(fit->GetKnotVectorV()->GetDegree(), starting ? 4 : 7);
    EXPECT_EQ(fit->GetKnotVectorU()->GetNumberOfArcs(), 1);
    EXPECT_EQ(fit->GetKnotVectorV()->GetNumberOfArcs(), 1);
    EXPECT_LE(MeasuredDeviation(*fit, bicubic, range, range), 1e-12);
  }

  const FormulaSurface ridge([](double u, double v) -> Point {
    return {3 + u + 0.1 * v, -2 + v - 0.05 * u * u, 0.02 * std::tanh((u - 0.7 * v - 0.13) / 0.01)};
  });
  const auto approximation = Approximation(ridge, {0, 1}, {0, 1}, 1e-3);
  approximation->SetMaxDegrees(11, 11);
  approximation->SetStartingDegrees(3, 3);
  ASSERT_EQ(approximation->Run(), 0);
  const QelNurbsSurface* fit = approximation->GetSurface();
  EXPECT_LT(fit->GetKnotVectorU()->GetDegree(), 11);
  EXPECT_EQ(fit->GetKnotVectorV()->GetDegree(), fit->GetKnotVectorU()->GetDegree());
  EXPECT_EQ(approximation->GetDiagnosis(), 0);
  EXPECT_LE(MeasuredDeviation(*fit, ridge, {0, 1}, {0, 1}, 500), approximation->GetMaxDeviation());
  EXPECT_LE(approximation->GetMaxDeviation(), 1e-3);
}

// A crest slanting across the parameters and falling from the border v = 0, as an offset's beside
// a point where its border stands still: on one arc each way the fit misses it, and its distance
// peaks at the border on a crest that searches along u or v alone climb by a few percent a sweep.
// The figure is a bound of the distance found on an even grid fine across the crest, and within
// the 1.1 times it that the bound allows. At the level before, three sweeps stopped short of the
// top. (A crest narrower than the samples' spacing can still be missed between them.)
TEST_F(SurfaceApproximationTest, ClimbsACrestSlantingToABorderToItsTop) {
  struct Case {
    int degree;
    double width, slant;
  };
  const short former = QelVyrVersionLevel_ApproxSurface_PeaksClimbedToTheirTop - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    for (const Case& c : {Case{5, 0.05, 2.5}, Case{8, 0.02, -1.3}}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", degree " << c.degree << ", width "
                                      << c.width << ", slant " << c.slant);
      const FormulaSurface crest([c](double u, double v) -> Point {
        const double across = (u - 0.45 - c.slant * v) / c.width;
        return {1e3 + u + 0.2 * v, -7 + v, 0.3 * std::exp(-across * across - 6 * v)};
      });
      const QelMathInterval u(0, 1), v(0, 0.5);
      const auto approximation =
          Approximation(crest, u, v, 1e-6, GetVyrSoftwareConfiguration(level));
      approximation->SetMaxNbArcs(1, 1);
      approximation->SetMaxDegrees(c.degree, c.degree);
      ASSERT_EQ(approximation->Run(), 0);
      EXPECT_EQ(approximation->GetDiagnosis(), 1);
      const double reported = approximation->GetMaxDeviation();
      const double measured = MeasuredDeviation(*approximation->GetSurface(), crest, u, v, 800);
      if (level == former) {
        EXPECT_LT(reported, measured);
        continue;
      }
      EXPECT_LE(measured, reported);
      EXPECT_LE(reported, 1.1 * measured);
    }
  }
}

// A narrow crest slanting steeply across the parameters and rising along itself, 700 from the
// origin, within a tolerance it nearly reaches: its climbs along u and v run out of their sweeps on
// the crest before its top. At the level before, the height they had reached was taken as the
// peak, and the fit answered within its tolerance while a fine even grid finds it beyond (0.0113
// for 0.01 reported as 0.0070; 0.0106 reported as 0.0037). Now the climb goes on along the
// diagonals and a block whose peak still rises is cut again: the figure bounds the grid's
// distance, or the fit says that it misses its tolerance.
TEST_F(SurfaceApproximationTest, ACrestItsClimbsCannotFinishIsNotTakenAsMeasured) {
  const short former = QelVyrVersionLevel_ApproxSurface_UnfinishedClimbsGoOn - 1;
  const double tolerance = 1e-2;
  for (const double slant : {3.3, 5.0}) {
    const FormulaSurface crest([slant](double u, double v) -> Point {
      const double across = (u - 0.3 - 0.2 * slant * v) / 0.005;
      return {7e2 + u + 0.2 * v, -7 + v, 0.004 * (1 + u + v) * std::exp(-across * across)};
    });
    const QelMathInterval range(0, 1);
    for (const short level : {kQelCurrentLevel, former}) {
      SCOPED_TRACE(testing::Message() << "slant " << slant << ", level " << level);
      const auto approximation =
          Approximation(crest, range, range, tolerance, GetVyrSoftwareConfiguration(level));
      approximation->SetMaxDegrees(5, 5);
      ASSERT_EQ(approximation->Run(), 0);
      const double reported = approximation->GetMaxDeviation();
      const double measured =
          MeasuredDeviation(*approximation->GetSurface(), crest, range, range, 600);
      if (level == former) {
        EXPECT_EQ(approximation->GetDiagnosis(), 0);
        EXPECT_GT(measured, tolerance) << "the crest no longer shows the former climb's miss";
        continue;
      }
      EXPECT_TRUE(measured <= reported || approximation->GetDiagnosis() == 1)
          << "reported " << reported << ", measured " << measured;
    }
  }
}

// Steep narrow crests of a function, fitted on at most 2 or 4 arcs each way so that no round can
// cut where the climbs run out: they stop on the crest below its top, at a height under the
// tolerance, while a fine even grid finds the fit beyond it. At the level before, such a fit said
// it met its tolerance; from the next a fit left with a peak still rising says that it misses; now
// the climbs from dense lines across the crest reach its top, and the figure shows the miss.
TEST_F(SurfaceApproximationTest, AFitLeftWithARisingPeakSaysItMisses) {
  struct Row {
    double slant, width;  // the crest runs along u = 0.3 + 0.2 slant v, `width` across u
    int arcs;             // at most, each way
    double tolerance;
  };
  const Row rows[] = {{3.3, 0.005, 2, 1e-2}, {3.3, 0.003, 4, 6e-3}, {5.0, 0.005, 2, 1e-2}};
  const short former = QelVyrVersionLevel_ApproxSurface_PeaksBetweenSamplesFound - 1;
  const short beforeDenseLines = QelVyrVersionLevel_ApproxSurface_PeaksOfFunctionsFound - 1;
  const QelMathInterval range(0, 1);
  for (const Row& row : rows) {
    const FormulaSurface crest([row](double u, double v) -> Point {
      const double across = (u - 0.3 - 0.2 * row.slant * v) / row.width;
      return {7e2 + u + 0.2 * v, -7 + v, 0.004 * (1 + u + v) * std::exp(-across * across)};
    });
    for (const short level : {kQelCurrentLevel, beforeDenseLines, former}) {
      SCOPED_TRACE(testing::Message() << "slant " << row.slant << ", width " << row.width
                                      << ", arcs " << row.arcs << ", level " << level);
      const auto approximation =
          Approximation(crest, range, range, row.tolerance, GetVyrSoftwareConfiguration(level));
      approximation->SetMaxDegrees(5, 5);
      approximation->SetMaxNbArcs(row.arcs, row.arcs);
      ASSERT_EQ(approximation->Run(), 0);
      const double measured =
          MeasuredDeviation(*approximation->GetSurface(), crest, range, range, 600);
      ASSERT_GT(measured, row.tolerance) << "the fit no longer misses: the row tests nothing";
      EXPECT_EQ(approximation->GetDiagnosis(), level == former ? 0 : 1);
      if (level == kQelCurrentLevel) {
        EXPECT_GE(approximation->GetMaxDeviation(), measured);
      } else {
        EXPECT_LT(approximation->GetMaxDeviation(), row.tolerance)
            << "the figure alone shows the miss: the row no longer tests the rising peak";
      }
    }
  }
}

/// A narrow crest of a NURBS surface, slanting across its parameters and rising along itself.
struct CrestRow {
  double slant;      // the crest runs along u = 0.3 + 0.2 slant v, in fractions of the ranges
  double width;      // of the crest across u, as a fraction of the range
  double rise;       // the crest's height over the tolerance at the corner (0, 0)
  int degree;        // 3 to 5 both ways
  bool rational;     // weights between 0.7 and 1.4
  bool reversed;     // u runs the other way
  double offset;     // distance from the origin
  double tolerance;  // of the approximation
};

/// Poles at the Greville abscissae of uneven knots over u in [0.5, 3] and v in [-2, 1]: arcs about
/// as narrow as the crest where it runs, across u, and along v as the slant asks, and a tenth of
/// the range elsewhere, so that the input's own spans resolve the crest and no more.
QelNurbsSurface* CrestSurface(const QelGeoFactory& factory, const CrestRow& row,
                              std::mt19937& random) {
  std::uniform_real_distribution<double> jitter(0.7, 1.3);
  // Fractions of the range from 0 to 1 by steps of about `span` up to `end`, which they reach.
  const auto stepTo = [&](std::vector<double>& fractions, double end, double span) {
    while (fractions.back() + 1.3 * span < end)
      fractions.push_back(fractions.back() + span * jitter(random));
    fractions.push_back(end);
  };
  const double crestLow = std::max(0.05, 0.3 - 4 * row.width);
  const double crestHigh = std::min(0.95, 0.3 + 0.2 * row.slant + 4 * row.width);
  std::vector<double> alongU{0};
  stepTo(alongU, crestLow, 0.1);
  stepTo(alongU, crestHigh, row.width);
  stepTo(alongU, 1, 0.1);
  std::vector<double> alongV{0};
  stepTo(alongV, 1, std::min(0.1, row.width / (0.2 * row.slant)));
  std::vector<double> knots;
  for (const double t : alongU) knots.push_back(0.5 + 2.5 * (row.reversed ? 1 - t : t));
  std::sort(knots.begin(), knots.end());
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(row.degree, knots, 1);
  knots.clear();
  for (const double t : alongV) knots.push_back(-2 + 3 * t);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(row.degree, knots, 1);
  const int countU = knotsU.GetNumberOfControlPoints(), countV = knotsV.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(countU, countV);
  std::vector<double> weights;
  std::uniform_real_distribution<double> weight(0.7, 1.4);
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      double a = (knotsU.ParameterAssociatedToVertexRank(i + 1) - 0.5) / 2.5;
      const double b = (knotsV.ParameterAssociatedToVertexRank(j + 1) + 2) / 3;
      if (row.reversed) a = 1 - a;
      const double across = (a - 0.3 - 0.2 * row.slant * b) / row.width;
      poles.SetPoint({row.offset + 2.5 * a + 0.6 * b, 3 * b - 0.4 * row.offset,
                      row.rise * row.tolerance * (1 + a + b) * std::exp(-across * across)},
                     i, j);
      weights.push_back(row.rational ? weight(random) : 1);
    }
  }
  return factory.CreateNurbsSurface(knotsU, knotsV, row.rational, poles, weights.data());
}

/// The largest distance at equal parameters on an even grid of n x n points of the limits.
double GridDeviation(const QelSurface& a, const QelSurface& b, const QelSurLimits& limits, int n) {
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / (n - 1);
      const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / (n - 1);
      largest = std::max(
          largest, (a.EvalPoint(a.CreateParam(u, v)) - b.EvalPoint(b.CreateParam(u, v))).Norm());
    }
  }
  return largest;
}

// Narrow crests whose fits pass at their samples for some rounds while a peak on the input's knots
// between them fails: those rounds gain nothing at the samples, and the refinement would stop
// there and say that it misses. They cut on instead, and each fit ends within its tolerance, as a
// fine even grid bears out, with a figure that bounds the grid's.
TEST_F(SurfaceApproximationTest, RoundsThatFailOnlyBetweenTheSamplesCutOn) {
  struct Row {
    CrestRow crest;
    unsigned seed;  // of the knots' spacing
  };
  const Row rows[] = {
      {{2.6, 0.004, 0.7, 3, false, false, 1e4, 1e-3}, 115},
      {{5.0, 0.004, 0.7, 4, false, false, 700, 1e-2}, 119},
      {{0.3, 0.0015, 0.7, 5, false, true, 700, 1e-3}, 205},
      {{2.6, 0.004, 0.7, 3, false, false, 1e4, 1e-3}, 315},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "slant " << row.crest.slant << ", width " << row.crest.width
                                    << ", seed " << row.seed);
    std::mt19937 random(row.seed);
    QelNurbsSurface* input = CrestSurface(*factory, row.crest, random);
    const QelSurLimits& limits = input->GetLimits();
    const auto approximation =
        Own(QelCreateFrFApproxSurface(factory, GetVyrSoftwareConfiguration(kQelCurrentLevel), input,
                                      limits, row.crest.tolerance, QelSkillAdvanced));
    approximation->SetMaxDegrees(5, 5);
    ASSERT_EQ(approximation->Run(), 0);
    QelNurbsSurface* fit = approximation->GetSurface();
    const double measured = GridDeviation(*fit, *input, limits, 400);
    factory->Remove(fit);
    EXPECT_EQ(approximation->GetDiagnosis(), 0);
    EXPECT_LE(measured, approximation->GetMaxDeviation());
    EXPECT_LE(approximation->GetMaxDeviation(), row.crest.tolerance);
  }
}

// Narrow crests of NURBS surfaces slanting across their parameters, as narrow as the input's own
// arcs where they run (degrees 3 to 5, uneven knots, rational or not, reversed or not, 700 and 1e4
// from the origin), rising to 0.7 or 1.5 times the tolerance at the corner (0, 0) and twice to
// four times that at the far one. At the level before, the samples of a fit on few arcs passed
// between the crest's lines and its climbs never reached it: answers within their tolerance that a
// fine measure finds beyond it, and figures below it. Now the fit is also measured on the input's
// knots: each figure bounds what a fine measure finds, and so does each answer within tolerance.
TEST_F(SurfaceApproximationTest, FindsANarrowCrestOfItsInputBetweenItsSamples) {
  const short former = QelVyrVersionLevel_ApproxSurface_PeaksBetweenSamplesFound - 1;
  std::mt19937 random(2027);
  int rowIndex = 0, formerlyWithinBeyond = 0, formerlyBelow = 0, withinNow = 0;
  double seconds[2] = {};  // newest, former: processor time
  for (const double slant : {0.3, 1.1, 2.6, 5.0}) {
    for (const double width : {0.01, 0.004, 0.0015}) {
      // The narrowest slanted crests need inputs of some 500 x 700 arcs: too slow to measure here.
      if (width < 0.002 && slant > 2) continue;
      for (const double rise : {0.7, 1.5}) {
        ++rowIndex;
        const double tolerance = rowIndex % 5 < 3 ? 1e-3 : 1e-2;
        const CrestRow row{slant,
                           width,
                           rise,
                           3 + rowIndex % 3,
                           rowIndex % 2 == 0,
                           rowIndex % 4 < 2,
                           rowIndex % 3 == 0 ? 1e4 : 700,
                           tolerance};
        QelNurbsSurface* input = CrestSurface(*factory, row, random);
        const QelSurLimits& limits = input->GetLimits();
        for (const short level : {kQelCurrentLevel, former}) {
          SCOPED_TRACE(testing::Message()
                       << "slant " << slant << ", width " << width << ", rise " << rise
                       << ", degree " << row.degree << ", level " << level);
          const std::clock_t start = std::clock();
          const auto approximation =
              Own(QelCreateFrFApproxSurface(factory, GetVyrSoftwareConfiguration(level), input,
                                            limits, tolerance, QelSkillAdvanced));
          approximation->SetMaxDegrees(5, 5);
          ASSERT_EQ(approximation->Run(), 0);
          seconds[level == former] += double(std::clock() - start) / CLOCKS_PER_SEC;
          const double reported = approximation->GetMaxDeviation();
          QelNurbsSurface* fit = approximation->GetSurface();
          const double measured = std::max(GridDeviation(*fit, *input, limits, 400),
                                           test::DistanceAtEqualParameters(*fit, *input, limits));
          factory->Remove(fit);
          const bool within = approximation->GetDiagnosis() == 0;
          if (level == former) {
            formerlyWithinBeyond += within && measured > tolerance;
            formerlyBelow += reported < measured;
            continue;
          }
          withinNow += within;
          EXPECT_LE(measured, reported);
          if (within) {
            EXPECT_LE(measured, tolerance);
          }
        }
      }
    }
  }
  std::printf(
      "%d crests: %d within their tolerance; before, %d said within beyond it and %d "
      "figures were below the measure; %.2f s, %.2f s before\n",
      rowIndex, withinNow, formerlyWithinBeyond, formerlyBelow, seconds[0], seconds[1]);
  EXPECT_GT(formerlyWithinBeyond, 0) << "the crests no longer show the former measure's misses";
  EXPECT_LT(seconds[0], 2 * seconds[1] + kSanitiserAllowance);
}

/// Three coordinate functions of a narrow crest slanting across u in [0.5, 3] and v in [-2, 1],
/// rising along itself from 0.004 to 0.012 over a saddle 700 from the origin. Unlike
/// `FormulaSurface`, it keeps no record of its calls: a fit of it evaluates millions of points.
class CrestFunctions {
 public:
  CrestFunctions(double slant, double width) : _Slant(slant), _Width(width) {}

  const QelMathFunctionXY* Coordinate(int c) const { return &_Coordinates[c]; }
  /// With a = (u - 0.5) / 2.5 and b = (v + 2) / 3, the crest runs along a = 0.3 + 0.2 slant b,
  /// `width` across a.
  Point At(double u, double v) const {
    const double a = (u - 0.5) / 2.5, b = (v + 2) / 3;
    const double across = (a - 0.3 - 0.2 * _Slant * b) / _Width;
    return {700 + 2.5 * a + 0.6 * b, 3 * b - 280,
            0.004 * (1 + a + b) * std::exp(-across * across) + 0.05 * a * b};
  }

  /// The largest distance of `fit` from the crest's surface on 600 lines of constant v, each taken
  /// at 300 even points and at 200 more within eight widths of the crest's top, which an even grid
  /// as fine as the narrowest crest would need millions of points to see; then on ever finer grids
  /// about the largest, to a thousandth of the crest's width.
  double DistanceOf(const QelNurbsSurface& fit) const {
    double largest = 0, atU = 0.5, atV = -2;
    const auto probe = [&](double u, double v) {
      if (u < 0.5 || u > 3 || v < -2 || v > 1) return;
      const double distance = Distance(fit.EvalPoint(fit.CreateParam(u, v)), At(u, v));
      if (distance > largest) largest = distance, atU = u, atV = v;
    };
    const int lines = 600, even = 300, across = 200;
    const double reach = 8 * 2.5 * _Width;
    for (int j = 0; j < lines; ++j) {
      const double v = -2 + 3.0 * j / (lines - 1), b = (v + 2) / 3;
      const double top = 0.5 + 2.5 * (0.3 + 0.2 * _Slant * b);
      for (int i = 0; i < even; ++i) probe(0.5 + 2.5 * i / (even - 1), v);
      for (int i = 0; i < across; ++i) probe(top - reach + 2 * reach * i / (across - 1), v);
    }
    double halfU = 2 * reach / (across - 1), halfV = 3.0 / (lines - 1);
    for (int round = 0; round < 4; ++round, halfU /= 5, halfV /= 5) {
      const double centreU = atU, centreV = atV;
      for (int i = -10; i <= 10; ++i) {
        for (int j = -10; j <= 10; ++j) probe(centreU + halfU * i / 10, centreV + halfV * j / 10);
      }
    }
    return largest;
  }

 private:
  class CoordinateFunction : public QelMathFunctionXY {
   public:
    CoordinateFunction(const CrestFunctions& owner, int c) : _Owner(owner), _C(c) {}
    using QelMathFunctionXY::Eval;
    double Eval(double u, double v) const override { return _Owner.At(u, v)[_C]; }

   private:
    const CrestFunctions& _Owner;
    int _C;
  };

  double _Slant;
  double _Width;
  CoordinateFunction _Coordinates[3] = {{*this, 0}, {*this, 1}, {*this, 2}};
};

// Narrow crests of three functions, which have no knots to measure a fit on, slanting across the
// parameters: at the level before, a fit on few arcs passed at its samples, which lay on either
// side of the crest, and said it met its tolerance where a measure dense across the crest finds it
// beyond. Now each fit is also measured on dense lines through its samples, which cross the crest,
// and climbed from there along the whole line: each figure bounds what that measure finds, and so
// does each answer within tolerance.
TEST_F(SurfaceApproximationTest, FindsANarrowCrestOfFunctionsBetweenItsSamples) {
  struct Row {
    double slant, width, tolerance;
  };
  const Row rows[] = {{0.2, 0.005, 1e-3}, {0.2, 0.001, 1e-3}, {0.7, 0.02, 1e-2},
                      {0.7, 0.005, 1e-2}, {0.7, 0.001, 1e-3}, {1.9, 0.02, 1e-2},
                      {1.9, 0.005, 1e-3}, {1.9, 0.005, 1e-2}, {3.3, 0.001, 1e-3},
                      {3.3, 0.001, 1e-2}, {5.0, 0.001, 1e-3}};
  const short former = QelVyrVersionLevel_ApproxSurface_PeaksOfFunctionsFound - 1;
  const QelMathInterval u(0.5, 3), v(-2, 1);
  int formerlyWithinBeyond = 0;
  for (const Row& row : rows) {
    const CrestFunctions crest(row.slant, row.width);
    for (const short level : {kQelCurrentLevel, former}) {
      SCOPED_TRACE(testing::Message() << "slant " << row.slant << ", width " << row.width
                                      << ", tolerance " << row.tolerance << ", level " << level);
      const auto approximation = Own(QelCreateFrFApproxSurface(
          factory, GetVyrSoftwareConfiguration(level), crest.Coordinate(0), crest.Coordinate(1),
          crest.Coordinate(2), u, v, row.tolerance, QelSkillAdvanced));
      approximation->SetMaxDegrees(5, 5);
      // The cuts that close in on a crest 0.001 wide go on to any cap: 40 arcs keep this short.
      approximation->SetMaxNbArcs(40, 40);
      ASSERT_EQ(approximation->Run(), 0);
      QelNurbsSurface* fit = approximation->GetSurface();
      const double measured = crest.DistanceOf(*fit);
      factory->Remove(fit);
      const bool within = approximation->GetDiagnosis() == 0;
      if (level == former) {
        formerlyWithinBeyond += within && measured > row.tolerance;
        continue;
      }
      EXPECT_LE(measured, approximation->GetMaxDeviation());
      if (within) {
        EXPECT_LE(measured, row.tolerance);
      }
    }
  }
  EXPECT_GE(formerlyWithinBeyond, 8) << "the crests no longer show the former measure's misses";
}

// A crest of functions 0.001 of the range wide, refined across on to a cap of 48 arcs: the cells
// are too many for dense lines in each, and the crest crosses a wide cell left among narrow ones,
// whose samples lie far on either side of it. At the level before, past the cap each cell took as
// many dense points, too far apart there, and the fit said it missed by 10.8 tolerances where it
// lies 11.8 off; now the wide cells alone take dense lines, and the figure bounds the distance.
TEST_F(SurfaceApproximationTest, MeasuresAWideCellAmongManyNarrowOnesOnDenseLines) {
  const CrestFunctions crest(3.3, 0.001);
  const double tolerance = 1e-3;
  const short former = QelVyrVersionLevel_ApproxSurface_DenseLinesWhereSamplesLieApart - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const auto approximation = Own(
        QelCreateFrFApproxSurface(factory, GetVyrSoftwareConfiguration(level), crest.Coordinate(0),
                                  crest.Coordinate(1), crest.Coordinate(2), QelMathInterval(0.5, 3),
                                  QelMathInterval(-2, 1), tolerance, QelSkillAdvanced));
    approximation->SetMaxDegrees(5, 5);
    approximation->SetMaxNbArcs(48, 48);
    approximation->RefineAcrossNarrowFeatures();
    ASSERT_EQ(approximation->Run(), 0);
    QelNurbsSurface* fit = approximation->GetSurface();
    const double measured = crest.DistanceOf(*fit);
    factory->Remove(fit);
    EXPECT_EQ(approximation->GetDiagnosis(), 1);
    if (level == former) {
      EXPECT_GT(measured, approximation->GetMaxDeviation())
          << "the former measure no longer misses";
    } else {
      EXPECT_LE(measured, approximation->GetMaxDeviation());
    }
  }
}

// A crest of functions narrower than the cells about it: the fit rings there, and neither its
// largest distance nor its worst samples of the round before show a gain until the cells are about
// as narrow as the crest. At the level before, two such rounds stopped the cuts, the fit saying it
// missed by 8.5 tolerances on 5 x 1 arcs; now the cuts close in on what misses, while its area
// falls, until the fit meets its tolerance, or a cap on arcs binds and the fit says by how much it
// misses, a figure that bounds what a measure dense across the crest finds.
TEST_F(SurfaceApproximationTest, ClosesInOnACrestOfFunctionsNarrowerThanItsCells) {
  struct Row {
    double slant, width;
    int arcs;
    bool within;
  };
  const QelMathInterval u(0.5, 3), v(-2, 1);
  const double tolerance = 1e-3;
  const short former = QelVyrVersionLevel_ApproxSurface_FitsCloseInOnCrestsOfFunctions - 1;
  for (const Row& row : {Row{0.2, 0.005, 256, true}, Row{3.3, 0.001, 24, false}}) {
    const CrestFunctions crest(row.slant, row.width);
    for (const short level : {kQelCurrentLevel, former}) {
      SCOPED_TRACE(testing::Message() << "slant " << row.slant << ", level " << level);
      const auto approximation = Own(QelCreateFrFApproxSurface(
          factory, GetVyrSoftwareConfiguration(level), crest.Coordinate(0), crest.Coordinate(1),
          crest.Coordinate(2), u, v, tolerance, QelSkillAdvanced));
      approximation->SetMaxDegrees(5, 5);
      approximation->SetMaxNbArcs(row.arcs, row.arcs);
      ASSERT_EQ(approximation->Run(), 0);
      QelNurbsSurface* fit = approximation->GetSurface();
      const double measured = crest.DistanceOf(*fit);
      const int arcs = std::max(fit->GetKnotVectorU()->GetNumberOfArcs(),
                                fit->GetKnotVectorV()->GetNumberOfArcs());
      factory->Remove(fit);
      EXPECT_LE(measured, approximation->GetMaxDeviation());
      if (level == former) {
        EXPECT_EQ(approximation->GetDiagnosis(), 1);
        EXPECT_LT(arcs, row.arcs);
        continue;
      }
      EXPECT_EQ(approximation->GetDiagnosis(), row.within ? 0 : 1);
      if (row.within) {
        EXPECT_LE(measured, tolerance);
      } else {
        EXPECT_EQ(arcs, row.arcs) << "the cuts stopped before the cap";
      }
    }
  }
}

// A wavy surface of many slanted peaks, 300 from the origin: climbing from every sample that tops
// its neighbours along u or along v, to a millionth, costs little more than the three sweeps of the
// level before, whether the fit meets its tolerance on many arcs or misses it on few arcs of degree
// 15 (the most samples a cell); the figure bounds the distance on a fine even grid either way.
TEST_F(SurfaceApproximationTest, ClimbsTheManyPeaksOfAWavySurfaceInBoundedTime) {
  const FormulaSurface wavy([](double u, double v) -> Point {
    return {3e2 + u + 0.1 * v, -4 + v,
            0.05 * std::sin(37 * (u + 0.61 * v)) * std::cos(23 * (v - 0.3 * u))};
  });
  const QelMathInterval u(0, 1.3), v(0, 0.9);
  struct Row {
    int arcs, degree;
  };
  const short former = QelVyrVersionLevel_ApproxSurface_PeaksClimbedToTheirTop - 1;
  for (const Row row : {Row{256, 5}, Row{3, 15}, Row{1, 15}}) {
    double seconds[2] = {};  // newest, former: processor time
    for (const short level : {kQelCurrentLevel, former}) {
      SCOPED_TRACE(testing::Message()
                   << row.arcs << " arcs of degree " << row.degree << ", level " << level);
      const std::clock_t start = std::clock();
      const auto approximation =
          Approximation(wavy, u, v, 1e-7, GetVyrSoftwareConfiguration(level));
      approximation->SetMaxDegrees(row.degree, row.degree);
      approximation->SetMaxNbArcs(row.arcs, row.arcs);
      ASSERT_EQ(approximation->Run(), 0);
      seconds[level == former] = double(std::clock() - start) / CLOCKS_PER_SEC;
      const double measured = MeasuredDeviation(*approximation->GetSurface(), wavy, u, v, 600);
      EXPECT_LE(measured, approximation->GetMaxDeviation());
    }
    std::printf("%d arcs of degree %d: %.3f s, %.3f s at the level before\n", row.arcs, row.degree,
                seconds[0], seconds[1]);
    EXPECT_LT(seconds[0], 4 * seconds[1] + 0.5 * kSanitiserAllowance);
  }
}

TEST_F(SurfaceApproximationTest, RefusesBadInput) {
  const FormulaSurface torus(TorusPoint);
  const QelMathFunctionXY* x = torus.Coordinate(0);
  const QelMathFunctionXY* y = torus.Coordinate(1);
  const QelMathInterval range(0, 1);
  const FormulaSurface notFinite([](double, double) -> Point { return {1, NAN, 2}; });
  struct Case {
    const char* name;
    unsigned code;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"null surface", kNullInput,
       [&] { QelCreateFrFApproxSurface(factory, nullptr, nullptr, QelSurLimits(), 1e-3); }},
      {"null function", kNullInput,
       [&] { QelCreateFrFApproxSurface(factory, nullptr, x, y, nullptr, range, range, 1e-3); }},
      {"null factory", kNullInput,
       [&] {
         QelCreateFrFApproxSurface(nullptr, nullptr, x, y, torus.Coordinate(2), range, range, 1e-3);
       }},
      {"empty interval", kBadValue,
       [&] {
         QelCreateFrFApproxSurface(factory, nullptr, x, y, torus.Coordinate(2), {1, 1}, range,
                                   1e-3);
       }},
      {"tolerance", kBadValue, [&] { Approximation(torus, range, range, 0)->Run(); }},
      {"not finite", kBadValue, [&] { Approximation(notFinite, range, range, 1e-3)->Run(); }},
      {"degree", kBadValue, [&] { Approximation(torus, range, range, 1e-3)->SetMaxDegrees(0, 3); }},
      {"starting degree", kBadValue,
       [&] { Approximation(torus, range, range, 1e-3)->SetStartingDegrees(3, 0); }},
      {"arcs", kBadValue, [&] { Approximation(torus, range, range, 1e-3)->SetMaxNbArcs(3, 0); }},
      {"banned lists", kBadValue,
       [&] {
         QelRawColldouble values, none;
         values.Append(0.5);
         Approximation(torus, range, range, 1e-3)->SetBannedParameters(values, none, none, none);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedCode(c.action), c.code) << c.name;
}

TEST_F(SurfaceApproximationTest, OutlivesItsInput) {
  auto input = std::make_unique<FormulaSurface>(TorusPoint);
  const auto approximation = Approximation(*input, {0.3, 2.0}, {-1, 2.5}, 1e-3);
  approximation->Run();
  input.reset();
  QelNurbsSurface* fit = approximation->GetSurface();
  EXPECT_NE(fit, nullptr);
  EXPECT_NE(approximation->GetSurface(), fit) << "a new surface at each call";

  const QelSurface* torus = sample_surfaces::Torus(*factory);
  auto onSurface = Own(QelCreateFrFApproxSurface(factory, nullptr, torus, QelSurLimits(), 1e-3));
  factory->Remove(torus);
  EXPECT_NE(onSurface->GetSurface(), nullptr);
  onSurface.reset();
}

}  // namespace
}  // namespace galvorn
