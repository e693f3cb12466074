#include "galvorn/platform/analysis/connect_checker.h"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/axis.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class ConnectCheckerTest : public MeasuringTest {
 protected:
  std::unique_ptr<QelConnectCheckerInterfaceOfSurfaces> Check(const QelPCurve* first,
                                                              const QelPCurve* second,
                                                              int bits) const {
    auto checker =
        Own(QelCreateConnectChecker(factory, nullptr, nullptr, first->GetSupport(),
                                    second->GetSupport(), nullptr, nullptr, first, second, -1, 1));
    checker->SetTypeOfEvaluation(bits);
    EXPECT_EQ(checker->Run(), 0);
    EXPECT_TRUE(checker->IsRunOK());
    return checker;
  }

  QelPLine* Segment(double u0, double v0, double u1, double v1, const QelSurface* support) const {
    return factory->CreatePLine(QelSurParam(u0, v0), QelSurParam(u1, v1), support);
  }
};

TEST_F(ConnectCheckerTest, PlanesAtAKnownGapAndAngle) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelMathVector e1 = frame.GetFirstDirection(), e2 = frame.GetSecondDirection();
  const QelMathVector normal = frame.GetThirdDirection();
  const double gap = 0.37, angle = 0.6;
  const QelMathPoint origin = frame.GetOrigin();
  const QelMathVector turned = e2 * std::cos(angle) + normal * std::sin(angle);
  QelPlane* first = factory->CreatePlane(QelMathPlane(origin, e1, e2));
  QelPlane* second = factory->CreatePlane(QelMathPlane(origin + normal * gap, e1, turned));
  QelPlane* reversed = factory->CreatePlane(QelMathPlane(origin + normal * gap, turned, e1));
  QelPLine* edge = Segment(0.5, 0, 7, 0, first);
  for (const bool isReversed : {false, true}) {
    QelPLine* other = isReversed ? Segment(0, -1, 0, 9, reversed) : Segment(-1, 0, 9, 0, second);
    const auto checker = Check(
        edge, other,
        QelConnectCheckerInterfaceOfSurfaces::kGap | QelConnectCheckerInterfaceOfSurfaces::kAngle);
    QelMathInterval measured;
    QelMathPoint atLeast[2], atLargest[2];
    checker->GetMinMaxGap(measured, atLeast, atLargest);
    EXPECT_NEAR(measured.GetStart(), gap, 1e-9);
    EXPECT_NEAR(measured.GetEnd(), gap, 1e-9);
    EXPECT_NEAR(atLargest[0].DistanceTo(atLargest[1]), measured.GetEnd(), 1e-12);
    QelMathPoint points[2];
    QelMathVector normals[2];
    checker->GetMinMaxAngle(measured, points, normals);
    const double expected = isReversed ? QelPI - angle : angle;
    EXPECT_NEAR(measured.GetStart(), expected, 1e-9);
    EXPECT_NEAR(measured.GetEnd(), expected, 1e-9);
    EXPECT_NEAR(std::abs(normals[1].Dot(normal)), 1, 1e-12);
  }
}

TEST_F(ConnectCheckerTest, AMissingPointStandsForItsEndOfTheFirstCurve) {
  // The second plane leans away from the first along the edge, so the gap grows from start to end.
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelMathVector e1 = frame.GetFirstDirection(), e2 = frame.GetSecondDirection();
  const QelMathVector normal = frame.GetThirdDirection();
  QelPlane* first = factory->CreatePlane(QelMathPlane(frame.GetOrigin(), e1, e2));
  QelPlane* second = factory->CreatePlane(
      QelMathPlane(frame.GetOrigin() + normal * 0.2, (e1 + normal * 0.05).Normalized(), e2));
  QelPLine* edge = Segment(0.5, 0, 7, 0, first);
  QelPLine* other = Segment(-1, 0, 9, 0, second);
  QelCartesianPoint* inner = factory->CreateCartesianPoint(first->EvalPoint(QelSurParam(3, 0)));
  struct Case {
    const QelPoint* start;
    const QelPoint* end;
    double least, largest;  ///< where the gap is least and largest along e1
  };
  for (const Case& c : {Case{inner, nullptr, 3, 7}, Case{nullptr, inner, 0.5, 3}}) {
    auto checker = Own(QelCreateConnectChecker(factory, nullptr, nullptr, first, second, c.start,
                                               c.end, edge, other, 1, 1));
    checker->SetTypeOfEvaluation(QelConnectCheckerInterfaceOfSurfaces::kGap);
    checker->Run();
    QelMathInterval gap;
    QelMathPoint atLeast[2], atLargest[2];
    checker->GetMinMaxGap(gap, atLeast, atLargest);
    EXPECT_THAT(atLeast[0], IsNear(first->EvalPoint(QelSurParam(c.least, 0)), 1e-9));
    EXPECT_THAT(atLargest[0], IsNear(first->EvalPoint(QelSurParam(c.largest, 0)), 1e-9));
  }
}

TEST_F(ConnectCheckerTest, CylindersTangentAlongARulingInsideAndOutside) {
  // Radius 10 about the z axis; radius 20 about a parallel axis, the two touching along x = 10.
  const auto cylinder = [&](double centerX, double radius) {
    const QelMathAxis axis({centerX, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    return factory->CreateCylinder(axis, radius, -2, 12, -1, 4);
  };
  QelCylinder* small = cylinder(0, 10);
  QelPLine* ruling = Segment(0, 0, 0, 10, small);
  struct Case {
    double centerX;
    double uOfRuling;  ///< u = radius times angle
    double deviation;  ///< percent
    double combAngle;
  };
  for (const Case& c : {Case{-10, 0, 50, 0}, Case{30, 20 * QelPI, 150, QelPI}}) {
    QelCylinder* large = cylinder(c.centerX, 20);
    if (c.uOfRuling > 0) large->SetLimits(QelSurLimits(50, -2, 70, 12));
    QelPLine* other = Segment(c.uOfRuling, -1, c.uOfRuling, 11, large);
    const auto checker = Check(ruling, other, 1 | 2 | 4 | 32);
    QelMathInterval measured;
    checker->GetMinMaxCurvature(measured, nullptr);
    EXPECT_NEAR(measured.GetStart(), c.deviation, 1e-7);
    EXPECT_NEAR(measured.GetEnd(), c.deviation, 1e-7);
    checker->GetMinMaxCurvatureCombAngles(measured, nullptr);
    EXPECT_NEAR(measured.GetEnd(), c.combAngle, 1e-7);
    checker->GetMinMaxGap(measured, nullptr, nullptr);
    EXPECT_NEAR(measured.GetEnd(), 0, 1e-9);
  }
}

/// The mean of the knots that pole `index` (from 0) spans: where a pole of a line sits.
double Greville(const QelKnotVector& knots, int index) {
  const std::span<const double> flat = knots.GetFlatKnots();
  const int degree = knots.GetDegree();
  double sum = 0;
  for (int k = 1; k <= degree; ++k) sum += flat[index + k];
  return sum / degree;
}

// Sheet 1 has one span on [0, 7] and ten on [7, 10] along its border v = 0, which runs along the
// frame's first axis with x = u. Across the border it is a parabola z(y) that leans down at 1/8 and
// bends up at 1/8. Sheet 2 lies beyond it, at y < 0, and meets it along its own border v = 4, at
// the same points. It raises a narrow peak near x = 3, inside the long span of sheet 1, and a lower
// plateau over its short spans: in the slope across the border, so that the normals and the
// curvature combs part; in the border itself, a gap; in its bend across the border, a curvature
// jump; or in a bend that turns over about the peak, where the combs face away. What makes the
// peak narrow:
// - the poles of a rational span of sheet 2, bunched near x = 3 and heavy, whose peak 0.8 wide
//   rises in one span of both sheets;
// - the knots of sheet 2, 0.1 apart about x = 3.2, of which one pole raises a bump four spans
//   wide there: sheet 2 is seen through a straight p-curve that is not a p-line, and only where
//   that p-curve crosses its knot lines can the bump be told from the long span.
class NarrowPeakTest : public ConnectCheckerTest {
 protected:
  enum class Hider { kHeavyPoles, kHiddenKnots };
  enum class Bumped { kSlope, kBorder, kBend, kFlip };
  /// What is compared with the truth.
  enum class Measure { kAngle, kGap, kCurvature, kCombAngle };

  /// Across a border, z = z0 + (z1 - z0) y / 2 + (z0 - 2 z1 + z2) y^2 / 16 from three rows 2 apart.
  static constexpr double kLean = -0.125;  ///< dz / dy at the border, on sheet 1
  static constexpr double kBend = 1;       ///< 8 d2z / dy2, on sheet 1

  QelNurbsSurface* UnevenSheet(const QelMathAxis& frame) const {
    std::vector<double> knots = {0, 7};
    for (int i = 1; i <= 10; ++i) knots.push_back(7 + 0.3 * i);
    const QelKnotVector uneven = QelKnotVector::CreateClamped(3, knots, 1);
    QelMathGridOfPoints poles(uneven.GetNumberOfControlPoints(), 3);
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      const double x = Greville(uneven, i);
      poles(i, 0) = frame.EvalPoint(x, 0, 0);
      poles(i, 1) = frame.EvalPoint(x, 2, 2 * kLean);
      poles(i, 2) = frame.EvalPoint(x, 4, 4 * kLean + kBend);
    }
    return factory->CreateNurbsSurface(uneven, kAcross, false, poles);
  }

  QelNurbsSurface* SheetBeyond(const QelMathAxis& frame, Hider hider, Bumped bumped) const {
    struct Pole {
      double x, rise, weight;
    };
    // The rational span: degree 4 on [0, 7], then three plain spans.
    const double spikeFlat[] = {0, 0, 0, 0, 0, 7, 7, 7, 7, 8, 9, 10, 10, 10, 10, 10};
    const QelKnotVector spiky = QelKnotVector::CreateFromFlatKnots(4, spikeFlat);
    const auto spikePole = [&](int i) {
      const Pole span[] = {{0, 0, 1}, {2.8, 0, 10}, {3, 2, 10}, {3.2, 0, 10}, {7, 0.5, 1}};
      return i < 5 ? span[i] : Pole{Greville(spiky, i), 0.5, 1};
    };
    // Knots 0.5 apart, and 0.1 on [2.5, 4].
    std::vector<double> fineKnots;
    for (int i = 0; i <= 5; ++i) fineKnots.push_back(0.5 * i);
    for (int i = 1; i <= 15; ++i) fineKnots.push_back(2.5 + 0.1 * i);
    for (int i = 9; i <= 20; ++i) fineKnots.push_back(0.5 * i);
    const QelKnotVector fine = QelKnotVector::CreateClamped(3, fineKnots, 1);
    const auto bumpPole = [&](int i) {
      const double x = Greville(fine, i);
      return Pole{x, std::abs(x - 3.2) < 0.01 ? 1.0 : x >= 7.5 && x <= 9.5 ? 0.5 : 0.0, 1};
    };
    constexpr double kScale = 0.02;  // of the rises
    constexpr double kFlipping = 80;

    const QelKnotVector& knots = hider == Hider::kHeavyPoles ? spiky : fine;
    const int count = knots.GetNumberOfControlPoints();
    QelMathGridOfPoints poles(count, 3);
    std::vector<double> weights;
    for (int i = 0; i < count; ++i) {
      const Pole pole = hider == Hider::kHeavyPoles ? spikePole(i) : bumpPole(i);
      const double z = kScale * pole.rise;
      // The rows at y = -4, -2 and 0. The slope across the border is z in the first case; the
      // curvature is that of sheet 1 but in the last two, where 8 d2z / dy2 is kBend + z, or
      // kBend - 80 z, which turns over where z > 1 / 80: about the peak, not on the plateau.
      std::array<double, 3> rows;
      switch (bumped) {
        case Bumped::kSlope:
          rows = {-4 * z + kBend, -2 * z, 0};
          break;
        case Bumped::kBorder:
          rows = {z + kBend, z, z};
          break;
        case Bumped::kBend:
          rows = {-4 * kLean + kBend + z, -2 * kLean, 0};
          break;
        case Bumped::kFlip:
          rows = {-4 * kLean + kBend - kFlipping * z, -2 * kLean, 0};
          break;
      }
      for (int j = 0; j < 3; ++j) poles(i, j) = frame.EvalPoint(pole.x, 2 * j - 4, rows[j]);
      weights.insert(weights.end(), {pole.weight, pole.weight, pole.weight});
    }
    return factory->CreateNurbsSurface(knots, kAcross, hider == Hider::kHeavyPoles, poles,
                                       weights.data());
  }

  /// The normal curvature vector k N of a surface at (u, v), k taken along the tangent a Su + b Sv
  /// nearest to `across`: k = II(a, b) / I(a, b), from the first and second fundamental forms.
  static QelMathVector CurvatureVector(const QelSurface* surface, double u, double v,
                                       const QelMathVector& across) {
    const QelSurParam at = surface->CreateParam(u, v);
    QelMathVector su, sv, suu, suv, svv;
    surface->EvalFirstDeriv(at, su, sv);
    surface->EvalSecondDeriv(at, suu, suv, svv);
    const QelMathVector normal = su.Cross(sv).Normalized();
    const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
    const double p = across.Dot(su), q = across.Dot(sv);
    // The least-squares (a, b), up to a factor that cancels in the ratio.
    const double a = g * p - f * q, b = e * q - f * p;
    const double first = a * a * e + 2 * a * b * f + b * b * g;
    const double second =
        a * a * suu.Dot(normal) + 2 * a * b * suv.Dot(normal) + b * b * svv.Dot(normal);
    return normal * (second / first);
  }

  /// The largest measure densely sampled on the long span of sheet 1, and on its short ones.
  /// Both sheets are read where their borders meet, found by bisection on x along sheet 2's
  /// border; a gap goes to the nearest point of that border.
  std::pair<double, double> TrueLargest(const QelMathAxis& frame, const QelSurface* sheet,
                                        const QelSurface* beyond, const QelPCurve* other,
                                        Measure measure) const {
    const auto meeting = [&](double x) {
      double low = 0, high = 10;
      for (int k = 0; k < 60; ++k) {
        const double middle = 0.5 * (low + high);
        const QelMathPoint at = beyond->EvalPoint(beyond->CreateParam(middle, 4));
        ((at - frame.GetOrigin()).Dot(frame.GetFirstDirection()) < x ? low : high) = middle;
      }
      return 0.5 * (low + high);
    };
    const auto toBorder = Own(QelCreateDistanceMin(factory, QelMathO, other, QelSkillAdvanced));
    const auto truth = [&](double u) {
      if (measure == Measure::kGap) {
        toBorder->SetPoint(sheet->EvalPoint(sheet->CreateParam(u, 0)), QelCrvParam());
        toBorder->Run();
        return toBorder->GetDistance();
      }
      const double w = meeting(u);
      QelMathVector n1, n2, tangent, unused;
      sheet->EvalNormal(sheet->CreateParam(u, 0), n1);
      beyond->EvalNormal(beyond->CreateParam(w, 4), n2);
      if (measure == Measure::kAngle) return std::atan2(n1.Cross(n2).Norm(), n1.Dot(n2));
      sheet->EvalFirstDeriv(sheet->CreateParam(u, 0), tangent, unused);
      const QelMathVector across = n1.Cross(tangent).Normalized();
      const QelMathVector k1 = CurvatureVector(sheet, u, 0, across);
      const QelMathVector k2 = CurvatureVector(beyond, w, 4, across);
      if (measure == Measure::kCombAngle) return std::atan2(k1.Cross(k2).Norm(), k1.Dot(k2));
      return 100 * (k1 - k2).Norm() / std::max(k1.Norm(), k2.Norm());
    };
    double largest = 0, plateau = 0;
    for (int k = 0; k <= 4000; ++k) {
      double& side = k < 2800 ? largest : plateau;
      side = std::max(side, truth(k / 400.0));
    }
    return {largest, plateau};
  }

  /// The measures that a bump raises.
  static std::vector<Measure> Raised(Bumped bumped) {
    switch (bumped) {
      case Bumped::kSlope:
        return {Measure::kAngle, Measure::kCombAngle};
      case Bumped::kBorder:
        return {Measure::kGap};
      case Bumped::kBend:
        return {Measure::kCurvature};
      case Bumped::kFlip:
        return {Measure::kCombAngle};
    }
    return {};
  }

  static double Largest(const QelConnectCheckerInterfaceOfSurfaces& checker, Measure measure) {
    QelMathInterval measured;
    switch (measure) {
      case Measure::kAngle:
        checker.GetMinMaxAngle(measured, nullptr, nullptr);
        break;
      case Measure::kGap:
        checker.GetMinMaxGap(measured, nullptr, nullptr);
        break;
      case Measure::kCurvature:
        checker.GetMinMaxCurvature(measured, nullptr);
        break;
      case Measure::kCombAngle:
        checker.GetMinMaxCurvatureCombAngles(measured, nullptr);
        break;
    }
    return measured.GetEnd();
  }

  static int BitOf(Measure measure) {
    using Checker = QelConnectCheckerInterfaceOfSurfaces;
    const int bits[] = {Checker::kAngle, Checker::kGap, Checker::kCurvature, Checker::kCombAngle};
    return bits[static_cast<int>(measure)];
  }

  static std::string Label(Hider hider, Measure measure, bool isReversed, bool isFar) {
    const char* names[] = {", angle", ", gap", ", curvature", ", comb angle"};
    return std::string(hider == Hider::kHeavyPoles ? "heavy poles" : "hidden knots") +
           names[static_cast<int>(measure)] + (isReversed ? ", reversed" : "") +
           (isFar ? ", far" : "");
  }

  const QelKnotVector kAcross = QelKnotVector::CreateOneArc(2, 0, 4);
};

TEST_F(NarrowPeakTest, InsideTheLongSpanOfAnUnevenBorderIsFound) {
  for (const double offset : {0.0, 9e4}) {  // near the origin, and far out
    const QelMathAxis near = sample_surfaces::Frame();
    const QelMathAxis frame(near.GetOrigin() + QelMathVector(offset, -0.7 * offset, 0.4 * offset),
                            near.GetFirstDirection(), near.GetSecondDirection(),
                            near.GetThirdDirection());
    QelNurbsSurface* sheet = UnevenSheet(frame);
    QelPLine* border = Segment(0, 0, 10, 0, sheet);
    for (const Hider hider : {Hider::kHeavyPoles, Hider::kHiddenKnots}) {
      for (const Bumped bumped : {Bumped::kSlope, Bumped::kBorder, Bumped::kBend, Bumped::kFlip}) {
        QelNurbsSurface* beyond = SheetBeyond(frame, hider, bumped);
        for (const bool isReversed : {false, true}) {
          const double from = isReversed ? 10.0 : 0.0, to = 10.0 - from;
          const double line[] = {from, 4, to, 4};
          QelPCurve* other = hider == Hider::kHeavyPoles
                                 ? static_cast<QelPCurve*>(Segment(from, 4, to, 4, beyond))
                                 : factory->CreatePNurbs(QelKnotVector::CreateOneArc(1, 0, 1),
                                                         false, line, nullptr, beyond);
          int bits = 0;
          for (const Measure measure : Raised(bumped)) bits |= BitOf(measure);
          const auto checker = Check(border, other, bits);
          for (const Measure measure : Raised(bumped)) {
            const auto [largest, plateau] = TrueLargest(frame, sheet, beyond, other, measure);
            const std::string label = Label(hider, measure, isReversed, offset > 0);
            ASSERT_GT(largest, plateau * 1.02) << label;  // the peak stands above the plateau
            EXPECT_NEAR(Largest(*checker, measure), largest, 1e-6 * largest) << label;
          }
        }
      }
    }
  }
}

TEST_F(ConnectCheckerTest, RefusesMissingGeometryAndOutlivesIt) {
  QelPlane* plane = factory->CreatePlane(tilted);
  QelPLine* edge = Segment(0, 0, 4, 0, plane);
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateConnectChecker(factory, nullptr, nullptr, plane, plane, nullptr, nullptr,
                                          edge, nullptr, 1, 1));
            }),
            kNullInput);
  QelPLine* other = Segment(0, 1, 4, 1, plane);
  auto checker = Own(QelCreateConnectChecker(factory, nullptr, nullptr, plane, plane, nullptr,
                                             nullptr, edge, other, 1, 1));
  checker->Run();
  factory->Remove(other);
  factory->Remove(edge);
  checker.reset();
}

}  // namespace
}  // namespace galvorn
