#include "galvorn/platform/analysis/surface_to_canonic.h"

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

constexpr double kTolerance = 1e-3;

/// A meridian in the half-plane of an axis: a rational quadratic in (rho, z).
struct Meridian {
  QelMathVector2D poles[3];
  double middleWeight = 1;
};

Meridian MeridianSegment(double r0, double z0, double r1, double z1) {
  return {{{r0, z0}, {(r0 + r1) / 2, (z0 + z1) / 2}, {r1, z1}}, 1};
}

/// The arc of the circle of centre (rho, z) = (centre, 0) from one angle to another.
Meridian MeridianArc(double centre, double radius, double from, double to) {
  const double half = (to - from) / 2, middle = (from + to) / 2;
  return {{{centre + radius * std::cos(from), radius * std::sin(from)},
           {centre + radius * std::cos(middle) / std::cos(half),
            radius * std::sin(middle) / std::cos(half)},
           {centre + radius * std::cos(to), radius * std::sin(to)}},
          std::cos(half)};
}

/// One coordinate of a point function.
class FrameCoordinate : public QelMathFunctionXY {
 public:
  FrameCoordinate(std::function<QelMathPoint(double, double)> point, int coordinate)
      : _Point(std::move(point)), _Coordinate(coordinate) {}
  using QelMathFunctionXY::Eval;
  double Eval(double u, double v) const override { return _Point(u, v)[_Coordinate]; }

 private:
  std::function<QelMathPoint(double, double)> _Point;
  int _Coordinate;
};

class SurfaceToCanonic : public MeasuringTest {
 protected:
  /// A right-handed frame aligned with nothing, away from the origin.
  const QelMathAxis frame{QelMathPoint(30, -20, 15), tilted.GetFirstDirection(),
                          tilted.GetSecondDirection(), tilted.GetNormal()};

  QelMathPoint InFrame(double x, double y, double z) const {
    return frame.GetOrigin() + frame.GetFirstDirection() * x + frame.GetSecondDirection() * y +
           frame.GetThirdDirection() * z;
  }

  /// The meridian turned about the frame's third direction from angle 0.4 to 2.3, as a rational
  /// biquadratic on uneven ranges: the angle runs along u, or along v when `exchanged`. Poles move
  /// by up to `noise` in each coordinate.
  QelNurbsSurface* Revolution(const Meridian& meridian, bool exchanged = false, double noise = 0) {
    const double from = 0.4, to = 2.3, half = (to - from) / 2;
    const double angles[3] = {from, (from + to) / 2, to};
    const double angleWeights[3] = {1, std::cos(half), 1};
    const double meridianWeights[3] = {1, meridian.middleWeight, 1};
    QelMathGridOfPoints poles(3, 3);
    std::vector<double> weights;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const int a = exchanged ? j : i, m = exchanged ? i : j;
        const double scale = a == 1 ? 1 / std::cos(half) : 1;
        const QelMathVector2D& rz = meridian.poles[m];
        QelMathPoint pole = InFrame(rz.GetX() * scale * std::cos(angles[a]),
                                    rz.GetX() * scale * std::sin(angles[a]), rz.GetY());
        if (noise > 0)
          pole +=
              QelMathVector(Random(-noise, noise), Random(-noise, noise), Random(-noise, noise));
        poles.SetPoint(pole, i, j);
        weights.push_back(angleWeights[a] * meridianWeights[m]);
      }
    }
    return factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 1, 3.5),
                                       QelKnotVector::CreateOneArc(2, -2, 0.7), true, poles,
                                       weights.data());
  }

  /// A plane patch of 4 x 3 poles on a regular grid of the frame, so that (u, v) is affine.
  QelNurbsSurface* FlatPatch(double noise = 0) {
    QelMathGridOfPoints poles(4, 3);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) {
        QelMathPoint pole = InFrame(7 * i, 5 * j, 0);
        if (noise > 0)
          pole +=
              QelMathVector(Random(-noise, noise), Random(-noise, noise), Random(-noise, noise));
        poles.SetPoint(pole, i, j);
      }
    }
    return factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(3, 1, 4),
                                       QelKnotVector::CreateOneArc(2, 0, 2.5), false, poles);
  }

  /// The cylinder of radius 9 with a bump of that height in its middle.
  QelNurbsSurface* Bumped(double height) {
    QelNurbsSurface* bumped = Revolution(MeridianSegment(9, -4, 9, 11));
    const QelSurParam middle(0.5, 0.5, bumped->GetLimits());
    const QelMathPoint before = bumped->EvalPoint(middle);
    const QelMathVector outwards =
        (before - frame.GetOrigin()).OrthogonalPart(frame.GetThirdDirection()).Normalized();
    const QelMathPoint pole = bumped->GetOneControlPoint(2, 2);
    bumped->SetOneControlPoint(2, 2, pole + outwards);
    const double perUnit = bumped->EvalPoint(middle).DistanceTo(before);
    bumped->SetOneControlPoint(2, 2, pole + outwards * (height / perUnit));
    EXPECT_NEAR(bumped->EvalPoint(middle).DistanceTo(before), height, 1e-9);
    return bumped;
  }

  /// The largest distance from samples of the input to the feet on the result.
  static double LargestGap(const QelSurface& input, const QelSurface& result) {
    const QelSurLimits& limits = input.GetLimits();
    double largest = 0;
    for (int i = 0; i <= 30; ++i) {
      for (int j = 0; j <= 30; ++j) {
        const QelMathPoint p = input.EvalPoint(QelSurParam(i / 30.0, j / 30.0, limits));
        QelSurParam foot;
        result.GetParam(p, foot);
        largest = std::max(largest, result.EvalPoint(foot).DistanceTo(p));
      }
    }
    return largest;
  }
};

TEST_F(SurfaceToCanonic, FindsEachKindThroughNoise) {
  struct Case {
    const char* name;
    std::function<QelNurbsSurface*()> make;
    void (QelSurfaceToCanonic::*request)();
    const char* kind;
  };
  const double noise = kTolerance / 4 / std::sqrt(3.0);
  const std::vector<Case> cases = {
      {"plane", [&] { return FlatPatch(noise); }, &QelSurfaceToCanonic::SearchIsoPlane, "QelPlane"},
      {"cylinder", [&] { return Revolution(MeridianSegment(9, -4, 9, 11), false, noise); },
       &QelSurfaceToCanonic::SearchIsoCylinder, "QelCylinder"},
      {"exchanged cylinder", [&] { return Revolution(MeridianSegment(9, -4, 9, 11), true, noise); },
       &QelSurfaceToCanonic::SearchIsoCylinder, "QelCylinder"},
      {"cone", [&] { return Revolution(MeridianSegment(4, -3, 12, 9), false, noise); },
       &QelSurfaceToCanonic::SearchIsoCone, "QelCone"},
      {"torus", [&] { return Revolution(MeridianArc(20, 6, -0.8, 1.1), true, noise); },
       &QelSurfaceToCanonic::SearchTorus, "QelTorus"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const QelNurbsSurface* input = test.make();
    const auto recognition =
        Own(QelCreateSurfaceToCanonic(factory, nullptr, input, kTolerance, QelSkillAdvanced));
    (recognition.get()->*test.request)();
    ASSERT_EQ(recognition->Run(), 0);
    const QelSurface* result = recognition->GetSurface();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->IsA(), test.kind);
    EXPECT_LE(LargestGap(*input, *result), kTolerance);
    // Each call makes a new surface.
    const QelSurface* again = recognition->GetSurface();
    EXPECT_NE(again, result);
    EXPECT_STREQ(again->IsA(), test.kind);
  }
}

TEST_F(SurfaceToCanonic, TheSimplestKindThatFitsWins) {
  const QelNurbsSurface* cylinder = Revolution(MeridianSegment(9, -4, 9, 11));
  const auto recognition =
      Own(QelCreateSurfaceToCanonic(factory, cylinder, kTolerance, QelSkillAdvanced));
  recognition->SearchNoIsoTore();
  recognition->SearchIsoCone();
  recognition->SearchCylinder();
  recognition->SearchPlane();
  recognition->Run();
  const QelCylinder* result = dynamic_cast<QelCylinder*>(recognition->GetSurface());
  ASSERT_NE(result, nullptr);
  EXPECT_NEAR(result->GetRadius(), 9, 1e-9);
  EXPECT_NEAR(std::abs(result->GetAxis().GetThirdDirection().Dot(frame.GetThirdDirection())), 1,
              1e-12);
  // Its four corners are those of the input.
  const QelSurLimits& in = cylinder->GetLimits();
  const QelSurLimits& out = result->GetLimits();
  for (const double a : {0.0, 1.0}) {
    double nearest = QelMathInfinite;
    const QelMathPoint corner = cylinder->EvalPoint(QelSurParam(a, a, in));
    for (const double b : {0.0, 1.0}) {
      for (const double c : {0.0, 1.0}) {
        nearest = std::min(nearest, result->EvalPoint(QelSurParam(b, c, out)).DistanceTo(corner));
      }
    }
    EXPECT_LE(nearest, 1e-9);
  }
}

TEST_F(SurfaceToCanonic, RefusesWhatIsNoCanonicalSurface) {
  QelNurbsSurface* bumped = Bumped(3 * kTolerance);

  // A hyperboloid of one sheet: segments between two circles turned by 1 radian.
  QelMathGridOfPoints rulings(3, 2);
  std::vector<double> weights;
  const double half = 0.9;
  for (int i = 0; i < 3; ++i) {
    const double angle = 0.2 + half * i, scale = i == 1 ? 1 / std::cos(half) : 1;
    for (int j = 0; j < 2; ++j) {
      const double turned = angle + j;
      rulings.SetPoint(
          InFrame(10 * scale * std::cos(turned), 10 * scale * std::sin(turned), j == 0 ? -8 : 8), i,
          j);
      weights.push_back(i == 1 ? std::cos(half) : 1);
    }
  }
  const QelNurbsSurface* hyperboloid = factory->CreateNurbsSurface(
      QelKnotVector::CreateOneArc(2, 0, 1), QelKnotVector::CreateOneArc(1, 3, 5), true, rulings,
      weights.data());
  for (const QelSurface* input : std::vector<const QelSurface*>{bumped, hyperboloid}) {
    const auto recognition =
        Own(QelCreateSurfaceToCanonic(factory, input, kTolerance, QelSkillAdvanced));
    recognition->SearchPlane();
    recognition->SearchCylinder();
    recognition->SearchIsoCone();
    recognition->SearchNoIsoTore();
    recognition->SearchRuleDirection(2);
    EXPECT_EQ(recognition->Run(), 0);
    EXPECT_EQ(recognition->GetSurface(), nullptr);
    QelMathTransformation2D map;
    EXPECT_FALSE(recognition->GetBilinearMapping(map));
    // The bump bends one ruling of the cylinder; the circles are not straight.
    EXPECT_EQ(recognition->GetRuleDirection(), input == hyperboloid ? 1 : 0);
  }
}

TEST_F(SurfaceToCanonic, SeesABumpWithinAFewSpansOfALargeNet) {
  // A cubic cylinder of radius 7 on 40 x 40 spans, fitted through functions of the frame.
  const auto point = [&](double u, double v) {
    return InFrame(7 * std::cos(u), 7 * std::sin(u), v);
  };
  const FrameCoordinate x(point, 0), y(point, 1), z(point, 2);
  QelRawColldouble knotsU, knotsV;
  for (int k = 1; k < 40; ++k) {
    knotsU.Append(0.3 + 2.2 * k / 40);
    knotsV.Append(8.0 * k / 40);
  }
  const auto fit = Own(QelCreateFrFApproxSurface(factory, nullptr, &x, &y, &z, {0.3, 2.5}, {0, 8},
                                                 1e-7, QelSkillAdvanced));
  fit->SetMaxDegrees(3, 3);
  fit->SetImposedKnots(knotsU, knotsV);
  fit->Run();
  QelNurbsSurface* net = fit->GetSurface();
  ASSERT_EQ(net->GetKnotVectorU()->GetNumberOfArcs(), 40);

  // One pole pushed outwards by three tolerances of the surface: its bump spans four spans each
  // way, between the samples of an even grid of the whole.
  const int i = 23, j = 17;
  const QelMathPoint pole = net->GetOneControlPoint(i, j);
  const QelMathVector outwards =
      (pole - frame.GetOrigin()).OrthogonalPart(frame.GetThirdDirection()).Normalized();
  const QelSurParam peak =
      net->CreateParam(net->GetKnotVectorU()->ParameterAssociatedToVertexRank(i),
                       net->GetKnotVectorV()->ParameterAssociatedToVertexRank(j));
  const QelMathPoint before = net->EvalPoint(peak);
  for (const bool bumped : {false, true}) {
    SCOPED_TRACE(bumped);
    if (bumped) {
      net->SetOneControlPoint(i, j, pole + outwards);
      const double perUnit = net->EvalPoint(peak).DistanceTo(before);
      net->SetOneControlPoint(i, j, pole + outwards * (3 * kTolerance / perUnit));
    }
    const auto recognition =
        Own(QelCreateSurfaceToCanonic(factory, net, kTolerance, QelSkillAdvanced));
    recognition->SearchCylinder();
    recognition->SearchRuleDirection(2);
    recognition->Run();
    const QelSurface* result = recognition->GetSurface();
    EXPECT_EQ(result == nullptr, bumped);
    // The lines of constant u are the rulings, but one bends through the bump.
    EXPECT_EQ(recognition->GetRuleDirection(), bumped ? 0 : 1);
    if (result) {
      EXPECT_LE(LargestGap(*net, *result), kTolerance);
    }
  }
}

TEST_F(SurfaceToCanonic, BilinearMappingHoldsBetweenTheGridPoints) {
  // A cylinder whose angle runs along u, once evenly and once with a ripple of a milliradian
  // that vanishes at 17 even values of u: the same surface, but the second map is not affine.
  for (const double ripple : {0.0, 1e-3}) {
    SCOPED_TRACE(ripple);
    const auto point = [&](double u, double v) {
      const double angle = u + ripple * std::sin(16 * QelPI * (u - 0.3) / 2.2);
      return InFrame(7 * std::cos(angle), 7 * std::sin(angle), v);
    };
    const FrameCoordinate x(point, 0), y(point, 1), z(point, 2);
    const auto fit = Own(QelCreateFrFApproxSurface(factory, nullptr, &x, &y, &z, {0.3, 2.5}, {0, 8},
                                                   1e-7, QelSkillAdvanced));
    fit->Run();
    QelNurbsSurface* input = fit->GetSurface();
    const auto recognition =
        Own(QelCreateSurfaceToCanonic(factory, input, kTolerance, QelSkillAdvanced));
    recognition->SearchCylinder();
    recognition->Run();
    const QelSurface* result = recognition->GetSurface();
    ASSERT_NE(result, nullptr);
    EXPECT_LE(LargestGap(*input, *result), kTolerance);
    QelMathTransformation2D map;
    EXPECT_EQ(recognition->GetBilinearMapping(map), ripple == 0);
  }
}

TEST_F(SurfaceToCanonic, LeastMaximumAbsorbsWhatLeastSquaresLeave) {
  // A pole near a corner lifted by 2.5 tolerances: least squares leave the corner more than the
  // tolerance off, while the plane of the least maximum tilts to share the lift with the rest.
  QelNurbsSurface* patch = FlatPatch();
  patch->SetOneControlPoint(
      1, 1, patch->GetOneControlPoint(1, 1) + frame.GetThirdDirection() * (2.5 * kTolerance));
  const auto recognition =
      Own(QelCreateSurfaceToCanonic(factory, patch, kTolerance, QelSkillAdvanced));
  recognition->SearchPlane();
  recognition->Run();
  const QelSurface* result = recognition->GetSurface();
  ASSERT_NE(result, nullptr);
  EXPECT_LE(LargestGap(*patch, *result), kTolerance);
}

TEST_F(SurfaceToCanonic, RuleDirectionFollowsTheStraightLines) {
  struct Case {
    QelNurbsSurface* surface;
    int direction;
  };
  // Without exchange the angle runs along u, so the lines of constant u are the rulings.
  const std::vector<Case> cases = {{Revolution(MeridianSegment(9, -4, 9, 11)), 1},
                                   {Revolution(MeridianSegment(9, -4, 9, 11), true), 2},
                                   {Revolution(MeridianArc(20, 6, -0.8, 1.1)), 0}};
  for (const Case& test : cases) {
    const auto recognition =
        Own(QelCreateSurfaceToCanonic(factory, test.surface, kTolerance, QelSkillAdvanced));
    EXPECT_EQ(recognition->GetRuleDirection(), 0);  // not asked
    recognition->SearchRuleDirection(2);
    recognition->Run();
    EXPECT_EQ(recognition->GetRuleDirection(), test.direction);
  }
}

TEST_F(SurfaceToCanonic, BilinearMappingHasExactZeros) {
  // A cylinder of the factory, whose u is an arc length, and an affine flat patch.
  const QelCylinder* cylinder = factory->CreateCylinder(frame, 9, -4, 11, 0.4, 2.3);
  const QelNurbsSurface* patch = FlatPatch();
  for (const QelSurface* input : std::vector<const QelSurface*>{cylinder, patch}) {
    const auto recognition =
        Own(QelCreateSurfaceToCanonic(factory, input, kTolerance, QelSkillAdvanced));
    recognition->SearchPlane();
    recognition->SearchCylinder();
    recognition->Run();
    QelMathTransformation2D map;
    ASSERT_TRUE(recognition->GetBilinearMapping(map));
    double m11, m12, m21, m22, t1, t2;
    map.GetCoef(m11, m12, m21, m22, t1, t2);
    EXPECT_EQ(m12, 0.0);
    EXPECT_EQ(m21, 0.0);
    const QelSurface* result = recognition->GetSurface();
    for (int k = 0; k <= 10; ++k) {
      const QelSurParam p(k / 10.0, 1 - k / 13.0, input->GetLimits());
      const QelMathPoint2D image = map * QelMathPoint2D(p.GetU(), p.GetV());
      EXPECT_THAT(result->EvalPoint(QelSurParam(image.GetX(), image.GetY())),
                  IsNear(input->EvalPoint(p), 1e-9));
    }
  }
  // A rational parametrisation of the angle is not affine.
  const auto recognition = Own(QelCreateSurfaceToCanonic(
      factory, Revolution(MeridianSegment(9, -4, 9, 11)), kTolerance, QelSkillAdvanced));
  recognition->SearchIsoCylinder();
  recognition->Run();
  QelMathTransformation2D map;
  EXPECT_NE(recognition->GetSurface(), nullptr);
  EXPECT_FALSE(recognition->GetBilinearMapping(map));
}

TEST_F(SurfaceToCanonic, OutlivesItsInput) {
  const QelNurbsSurface* torus = Revolution(MeridianArc(20, 6, -0.8, 1.1));
  QelSurfaceToCanonic* recognition =
      QelCreateSurfaceToCanonic(nullptr, torus, kTolerance, QelSkillAdvanced);
  recognition->SearchNoIsoTore();
  recognition->Run();
  factory->Remove(torus);
  std::ostringstream text;
  QelVyrOutput output(&text);
  recognition->DumpOutput(output);
  EXPECT_NE(text.str().find("canonical kind : torus"), std::string::npos) << text.str();
  const QelTorus* result = dynamic_cast<QelTorus*>(recognition->GetSurface());
  ASSERT_NE(result, nullptr);
  EXPECT_NEAR(result->GetMajorRadius(), 20, 1e-9);
  EXPECT_NEAR(result->GetMinorRadius(), 6, 1e-9);
  delete recognition;
}

TEST_F(SurfaceToCanonic, RefusesBadInput) {
  const auto recognition =
      Own(QelCreateSurfaceToCanonic(factory, nullptr, kTolerance, QelSkillAdvanced));
  EXPECT_EQ(RaisedCode([&] { recognition->Run(); }), kNullInput);
  const auto negative = Own(QelCreateSurfaceToCanonic(factory, FlatPatch(), -1, QelSkillAdvanced));
  EXPECT_EQ(RaisedCode([&] { negative->Run(); }), kBadValue);
  EXPECT_EQ(negative->GetSurface(), nullptr);
}

}  // namespace
}  // namespace galvorn
