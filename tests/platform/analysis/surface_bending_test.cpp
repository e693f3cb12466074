#include "galvorn/platform/analysis/surface_bending.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

#include "galvorn/platform/analysis/check_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class SurfaceBendingTest : public MeasuringTest {
 protected:
  /// The rational biquadratic torus about the frame's third axis: u turns about the axis on
  /// [0, 4], v about the tube on [1, 5]. A major radius below the minor one makes the tube cross
  /// the axis.
  QelNurbsSurface* NurbsTorus(double major, double minor) const {
    const double diagonal = std::sqrt(0.5);
    const double square[9][3] = {{1, 0, 1},         {1, 1, diagonal},  {0, 1, 1},
                                 {-1, 1, diagonal}, {-1, 0, 1},        {-1, -1, diagonal},
                                 {0, -1, 1},        {1, -1, diagonal}, {1, 0, 1}};
    QelMathGridOfPoints poles(9, 9);
    std::vector<double> weights;
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) {
        const double radial = major + minor * square[j][0];
        poles.SetPoint(
            frame.EvalPoint(radial * square[i][0], radial * square[i][1], minor * square[j][1]), i,
            j);
        weights.push_back(square[i][2] * square[j][2]);
      }
    }
    const double knotsU[] = {0, 1, 2, 3, 4}, knotsV[] = {1, 2, 3, 4, 5};
    return factory->CreateNurbsSurface(QelKnotVector::CreateClamped(2, knotsU, 2),
                                       QelKnotVector::CreateClamped(2, knotsV, 2), true, poles,
                                       weights.data());
  }

  bool IsTwisted(const QelSurface* surface, double threshold = -1) const {
    QelTwistAnalysis analysis(factory, configuration, surface, {});
    if (threshold >= 0) analysis.SetCurvatureThreshold(threshold);
    EXPECT_EQ(analysis.Run(), 0);
    return analysis.IsTwisted();
  }

  const QelMathAxis frame = sample_surfaces::Frame();
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
};

TEST_F(SurfaceBendingTest, TubeThatCrossesItsAxisIsTwistedAndOneThatMissesItIsNot) {
  EXPECT_TRUE(IsTwisted(NurbsTorus(4.9, 5)));
  EXPECT_TRUE(IsTwisted(NurbsTorus(4.9, 5), 1000));

  // Around 5.1 the largest principal curvature is 1 / (5.1 - 5) = 10, at the inner equator.
  QelNurbsSurface* tube = NurbsTorus(5.1, 5);
  EXPECT_FALSE(IsTwisted(tube));
  EXPECT_FALSE(IsTwisted(tube, 1000));
  EXPECT_FALSE(IsTwisted(tube, 10.1));
  EXPECT_TRUE(IsTwisted(tube, 9.9));

  // The limits count: half the tube, away from the inner equator, bends at most 1 / 5.
  QelTwistAnalysis outer(factory, configuration, tube, QelSurLimits(0, 1, 4, 2));
  outer.SetCurvatureThreshold(0.21);
  outer.Run();
  EXPECT_FALSE(outer.IsTwisted());
}

TEST_F(SurfaceBendingTest, LoopClosedInOneBezierPieceIsNotTwisted) {
  // A smooth loop of one quintic piece, whose end poles coincide, extruded along the frame's third
  // axis: its normal turns all the way round, so only halving across the loop settles it.
  const double loop[6][2] = {{0, 0}, {3, 0}, {3, 3}, {-3, 3}, {-3, 0}, {0, 0}};
  struct Row {
    const char* name;
    double innerWeight;
  };
  for (const Row row : {Row{"polynomial", 1.0}, Row{"rational", 0.2}}) {
    QelMathGridOfPoints poles(2, 6);
    std::vector<double> weights;
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 6; ++j) {
        poles.SetPoint(frame.EvalPoint(loop[j][0], loop[j][1], 4.0 * i), i, j);
        weights.push_back(j == 0 || j == 5 ? 1.0 : row.innerWeight);
      }
    }
    const double knots[] = {0, 1};
    QelNurbsSurface* prism = factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(1, knots, 1), QelKnotVector::CreateClamped(5, knots, 1),
        row.innerWeight != 1.0, poles, row.innerWeight != 1.0 ? weights.data() : nullptr);
    EXPECT_FALSE(IsTwisted(prism)) << row.name;
  }
}

TEST_F(SurfaceBendingTest, FoldInOneSpanOfTwoHundredIsFound) {
  // A strip whose profile runs along x and, inside one span, doubles back: Su reverses, and so
  // does the normal. Away from the fold the strip is flat.
  const int poleCount = 203;
  QelMathGridOfPoints poles(poleCount, 2);
  for (const bool folded : {false, true}) {
    for (int i = 0; i < poleCount; ++i) {
      double x = 0.5 * i;
      if (folded && i == 101) x = 49.2;
      for (int j = 0; j < 2; ++j) poles.SetPoint(frame.EvalPoint(x, 0, 3.0 * j), i, j);
    }
    std::vector<double> knots;
    for (int k = 0; k <= 200; ++k) knots.push_back(0.1 * k);
    const double knotsV[] = {-1, 2};
    QelNurbsSurface* strip =
        factory->CreateNurbsSurface(QelKnotVector::CreateClamped(3, knots, 1),
                                    QelKnotVector::CreateClamped(1, knotsV, 1), false, poles);
    EXPECT_EQ(IsTwisted(strip, 1000), folded);
  }
}

TEST_F(SurfaceBendingTest, ConeWithItsApexInsideTheLimitsIsSound) {
  const double baseRadius = 8, angle = 1.1;
  QelCone* cone =
      factory->CreateCone(frame, baseRadius, angle, 0.2, 4, -baseRadius / std::cos(angle), 20);
  EXPECT_FALSE(IsTwisted(cone));

  // The same as a NURBS: a rational quadratic in u, ruled in v from the apex row to the circle.
  QelMathGridOfPoints poles(3, 2);
  const double weights[] = {1, 1, std::sqrt(0.5), std::sqrt(0.5), 1, 1};
  const QelMathPoint apex = frame.EvalPoint(0, 0, 6);
  const QelMathPoint base[] = {frame.EvalPoint(4, 0, 0), frame.EvalPoint(4, 4, 0),
                               frame.EvalPoint(0, 4, 0)};
  for (int i = 0; i < 3; ++i) {
    poles.SetPoint(apex, i, 0);
    poles.SetPoint(base[i], i, 1);
  }
  QelNurbsSurface* nurbsCone =
      factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 1),
                                  QelKnotVector::CreateOneArc(1, 0, 2), true, poles, weights);
  EXPECT_FALSE(IsTwisted(nurbsCone));
}

TEST_F(SurfaceBendingTest, TorusOffsetsStopAtItsTwoLeastRadii) {
  // Radii 10 and 2: the tube radius on the side of the tube's centre, and R - r = 8 at the inner
  // equator on the other side.
  for (QelSurface* torus :
       {static_cast<QelSurface*>(NurbsTorus(10, 2)),
        static_cast<QelSurface*>(factory->CreateTorus(frame, 10, 0.1, 6.2, 2, 0, Qel2PI))}) {
    QelMaxOffset offsets(factory, configuration, torus, {});
    EXPECT_EQ(offsets.Run(), 0);
    EXPECT_EQ(offsets.GetPositiveFlag(), QelMaxOffset::kFinite);
    EXPECT_EQ(offsets.GetNegativeFlag(), QelMaxOffset::kFinite);
    EXPECT_GT(offsets.GetPositiveThreshold(), 0);
    EXPECT_LT(offsets.GetNegativeThreshold(), 0);

    // Which side holds the tube's centre: that of the normal at an outer point or not.
    const QelSurLimits limits = torus->GetLimits();
    const QelSurParam param = torus->CreateParam(0.5 * (limits.GetULow() + limits.GetUHigh()),
                                                 0.5 * (limits.GetVLow() + limits.GetVHigh()));
    QelMathVector normal;
    ASSERT_TRUE(torus->EvalNormal(param, normal));
    const QelMathPoint point = torus->EvalPoint(param);
    const QelMathVector axis = frame.GetThirdDirection();
    const QelMathVector radial = (point - frame.GetOrigin()).OrthogonalPart(axis);
    const QelMathPoint centre = frame.GetOrigin() + radial.Normalized() * 10;
    const bool centreOnPositiveSide = (centre - point).Dot(normal) > 0;
    const double towardsCentre =
        centreOnPositiveSide ? offsets.GetPositiveThreshold() : -offsets.GetNegativeThreshold();
    const double awayFromCentre =
        centreOnPositiveSide ? -offsets.GetNegativeThreshold() : offsets.GetPositiveThreshold();
    EXPECT_NEAR(towardsCentre, 2, 0.02);
    EXPECT_NEAR(awayFromCentre, 8, 0.08);
  }
}

TEST_F(SurfaceBendingTest, PlaneHasNoOffsetLimitAndASingularTubeHasNoOffset) {
  QelPlane* plane = factory->CreatePlane(tilted);
  plane->SetLimits(QelSurLimits(-3, 5, 2, 9));
  QelMathGridOfPoints poles(2, 2);
  poles.SetPoint(frame.EvalPoint(0, 0, 0), 0, 0);
  poles.SetPoint(frame.EvalPoint(0, 5, 0), 0, 1);
  poles.SetPoint(frame.EvalPoint(4, 0, 0), 1, 0);
  poles.SetPoint(frame.EvalPoint(4, 5, 0), 1, 1);
  QelNurbsSurface* flat = factory->CreateNurbsSurface(
      QelKnotVector::CreateOneArc(1, 0, 1), QelKnotVector::CreateOneArc(1, 0, 1), false, poles);
  for (QelSurface* surface : {static_cast<QelSurface*>(plane), static_cast<QelSurface*>(flat)}) {
    QelMaxOffset offsets(factory, configuration, surface, {});
    offsets.Run();
    EXPECT_EQ(offsets.GetPositiveFlag(), QelMaxOffset::kUnbounded);
    EXPECT_EQ(offsets.GetNegativeFlag(), QelMaxOffset::kUnbounded);
    EXPECT_FALSE(IsTwisted(surface, 1000));
  }
  QelMaxOffset crossing(factory, configuration, NurbsTorus(4.9, 5), {});
  crossing.Run();
  EXPECT_EQ(crossing.GetPositiveFlag(), QelMaxOffset::kSingular);
  EXPECT_EQ(crossing.GetNegativeFlag(), QelMaxOffset::kSingular);
}

TEST_F(SurfaceBendingTest, RefusesANullSurfaceAndOutlivesItsInput) {
  EXPECT_EQ(RaisedCode([&] { QelTwistAnalysis(factory, configuration, nullptr, {}); }), kNullInput);
  EXPECT_EQ(RaisedCode([&] { QelMaxOffset(factory, configuration, nullptr, {}); }), kNullInput);
  QelTwistAnalysis analysis(factory, configuration, NurbsTorus(5.1, 5), {});
  EXPECT_EQ(RaisedCode([&] { analysis.SetCurvatureThreshold(-1); }), kBadValue);

  auto* tube = NurbsTorus(5.1, 5);
  auto kept = std::make_unique<QelMaxOffset>(factory, configuration, tube, QelSurLimits());
  kept->Run();
  factory->Remove(tube);
  kept.reset();
}

// ---- Generated sheets with one wide span ----

/// A sheet that runs, along its bend direction, one span 7 long beside ten of 0.3, and bends
/// sharply within a small share of a span. Across, it is quadratic on two spans.
struct WideSpanRow {
  enum Family {
    kTent,  ///< cubic pieces with tangent joints; the wide one rounds a corner and is
            ///< reparametrised by weights c^3, c^2, c, 1 so that the corner takes a small share
    kRamp,  ///< a cubic with simple knots, a lifted pole in the wide span and weights that rise
            ///< by a factor across it
  };
  Family family;
  unsigned seed;
  bool reversed;     ///< the bend direction runs the other way
  bool transposed;   ///< the bend runs along v
  double far;        ///< the distance of the sheet from the origin
  double scale = 1;  ///< of the whole sheet; curvatures grow by its inverse

  std::string Name() const {
    return std::string(family == kTent ? "tent" : "ramp") + " " + std::to_string(seed) +
           (reversed ? " reversed" : "") + (transposed ? " transposed" : "") +
           (far > 0 ? " far" : "") + (scale != 1 ? " scaled" : "");
  }
};

/// The largest bends of each side, as positive curvatures.
struct SideBends {
  double towards = 0;
  double away = 0;
};

class WideSpanTest : public MeasuringTest {
 protected:
  QelNurbsSurface* Sheet(const WideSpanRow& row) {
    std::mt19937 engine(row.seed);
    const auto random = [&](double low, double high) {
      return low + (high - low) * (engine() / 4294967296.0);
    };
    Profile profile = row.family == WideSpanRow::kTent ? Tent(random) : Ramp(random);
    if (row.reversed) {
      std::reverse(profile.poles.begin(), profile.poles.end());
      std::reverse(profile.weights.begin(), profile.weights.end());
      std::vector<double> mirrored;
      for (auto it = profile.knots.rbegin(); it != profile.knots.rend(); ++it) {
        mirrored.push_back(-*it);
      }
      profile.knots = mirrored;
    }
    const QelKnotVector along = QelKnotVector::CreateFromFlatKnots(3, profile.knots);
    const double acrossKnots[] = {-1, 0.6, 2.5};
    const QelKnotVector across = QelKnotVector::CreateClamped(2, acrossKnots, 1);
    const int countAlong = static_cast<int>(profile.poles.size());
    const int countAcross = across.GetNumberOfControlPoints();
    const QelMathPoint origin = QelMathPoint(0.6, -0.48, 0.64) * row.far;
    QelMathGridOfPoints poles(row.transposed ? countAcross : countAlong,
                              row.transposed ? countAlong : countAcross);
    std::vector<double> weights(static_cast<std::size_t>(countAlong) * countAcross);
    for (int i = 0; i < countAlong; ++i) {
      for (int j = 0; j < countAcross; ++j) {
        // Each row across is an affine image of the profile, which keeps its joints tangent.
        const double y = 1.5 * j;
        const double z = profile.poles[i][1] * (1 + 0.1 * j) + 0.2 * std::sin(1.1 * y);
        const QelMathPoint point =
            origin + (frame.EvalPoint(profile.poles[i][0], y, z) - QelMathO) * row.scale;
        const double weight = profile.weights[i] * (j == 1 ? 0.8 : 1);
        if (row.transposed) {
          poles.SetPoint(point, j, i);
          weights[j * countAlong + i] = weight;
        } else {
          poles.SetPoint(point, i, j);
          weights[i * countAcross + j] = weight;
        }
      }
    }
    return factory->CreateNurbsSurface(row.transposed ? across : along,
                                       row.transposed ? along : across, true, poles,
                                       weights.data());
  }

  /// The largest bends by dense evaluation: 2001 samples along the bend and 61 across, with each
  /// knot seen from both sides since curvatures jump there, then a compass climb from the best
  /// sample of each side.
  static SideBends Dense(const QelNurbsSurface& surface, bool bendAlongV) {
    const QelSurLimits limits = surface.GetLimits();
    const auto values = [](const QelKnotVector& knots, double low, double high, int count) {
      std::vector<double> out;
      for (int i = 0; i < count; ++i) out.push_back(low + (high - low) * i / (count - 1));
      for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
        const double knot = knots.GetKnotValue(k), side = 1e-9 * (high - low);
        if (knot - side > low) out.push_back(knot - side);
        if (knot + side < high) out.push_back(knot + side);
      }
      return out;
    };
    const std::vector<double> us = values(*surface.GetKnotVectorU(), limits.GetULow(),
                                          limits.GetUHigh(), bendAlongV ? 61 : 2001);
    const std::vector<double> vs = values(*surface.GetKnotVectorV(), limits.GetVLow(),
                                          limits.GetVHigh(), bendAlongV ? 2001 : 61);
    const auto bendsAt = [&](double u, double v) {
      const QelSurParam param =
          surface.CreateParam(std::clamp(u, limits.GetULow(), limits.GetUHigh()),
                              std::clamp(v, limits.GetVLow(), limits.GetVHigh()));
      QelMathVector su, sv, suu, suv, svv;
      surface.EvalFirstDeriv(param, su, sv);
      surface.EvalSecondDeriv(param, suu, suv, svv);
      double largest = 0, smallest = 0;
      PrincipalCurvatures(su, sv, suu, suv, svv, largest, smallest);
      return SideBends{std::max(largest, 0.0), std::max(-smallest, 0.0)};
    };
    struct Best {
      double value = -1, u = 0, v = 0;
    } towards, away;
    for (const double u : us) {
      for (const double v : vs) {
        const SideBends bends = bendsAt(u, v);
        if (bends.towards > towards.value) towards = {bends.towards, u, v};
        if (bends.away > away.value) away = {bends.away, u, v};
      }
    }
    const auto climb = [&](Best best, double SideBends::*side) {
      // Steps of a tenth of the grid's, so that a climb from beside a knot stays on its side.
      double du = 0.1 * (limits.GetUHigh() - limits.GetULow()) / us.size();
      double dv = 0.1 * (limits.GetVHigh() - limits.GetVLow()) / vs.size();
      for (int k = 0; k < 80; ++k) {
        bool rose = false;
        for (const auto& [a, b] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const double trial = bendsAt(best.u + a * du, best.v + b * dv).*side;
          if (trial > best.value) best = {trial, best.u + a * du, best.v + b * dv}, rose = true;
        }
        if (!rose) du /= 2, dv /= 2;
      }
      return best.value;
    };
    return {climb(towards, &SideBends::towards), climb(away, &SideBends::away)};
  }

  /// Whether an offset of a sheet folds: the least cosine between its normal Su x Sv and the
  /// sheet's, at equal parameters, on a grid of 2001 along the bend and 41 across, is negative.
  static bool Folds(const QelSurface& offset, const QelSurface& sheet, bool bendAlongV) {
    const QelSurLimits limits = sheet.GetLimits();
    const int countU = bendAlongV ? 41 : 2001, countV = bendAlongV ? 2001 : 41;
    for (int i = 0; i < countU; ++i) {
      for (int j = 0; j < countV; ++j) {
        const double u =
            limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / (countU - 1);
        const double v =
            limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / (countV - 1);
        QelMathVector su, sv, ou, ov;
        sheet.EvalFirstDeriv(sheet.CreateParam(u, v), su, sv);
        offset.EvalFirstDeriv(offset.CreateParam(u, v), ou, ov);
        if (ou.Cross(ov).Dot(su.Cross(sv)) < 0) return true;
      }
    }
    return false;
  }

  bool IsTwisted(const QelSurface* surface, double threshold = -1) const {
    QelTwistAnalysis analysis(factory, configuration, surface, {});
    if (threshold >= 0) analysis.SetCurvatureThreshold(threshold);
    analysis.Run();
    return analysis.IsTwisted();
  }

  const QelMathAxis frame = sample_surfaces::Frame();
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

 private:
  /// The poles (x, z) of the profile along the bend, their weights and the flat knots, from 2.
  struct Profile {
    std::vector<std::array<double, 2>> poles;
    std::vector<double> weights;
    std::vector<double> knots;
  };

  template <class Random>
  static Profile Tent(Random& random) {
    const auto wave = [](double x) { return 0.15 * std::sin(0.9 * x); };
    const auto slope = [](double x) { return 0.135 * std::cos(0.9 * x); };
    const double c = random(0, 1) < 0.5 ? random(2, 12) : 1 / random(2, 12);
    const double weight = random(3, 30);
    const std::array<double, 2> corner = {random(1.5, 5.5), random(0.2, 1.5)};
    const double bulge[3] = {random(-1, 1), random(-1, 1), random(-1, 1)};
    const std::array<double, 2> joint = {7, wave(7)};
    Profile profile;
    profile.poles = {
        {0, bulge[0]}, {corner[0], corner[1] + bulge[1]}, {corner[0], corner[1] + bulge[2]}, joint};
    profile.weights = {1 / (c * c * c), weight / (c * c), weight / c, 1};
    profile.knots = {2, 2, 2, 2};
    for (int k = 0; k < 10; ++k) {
      const double x0 = 7 + 0.3 * k, x1 = x0 + 0.3;
      // The first narrow piece leaves the joint along the wide piece's end tangent.
      const std::array<double, 2> from = profile.poles.back(), before = profile.poles.end()[-2];
      const double leave = k == 0 ? (from[1] - before[1]) / (from[0] - before[0]) : slope(x0);
      profile.poles.push_back({x0 + 0.1, wave(x0) + 0.1 * leave});
      profile.poles.push_back({x1 - 0.1, wave(x1) - 0.1 * slope(x1)});
      profile.poles.push_back({x1, wave(x1)});
      profile.weights.insert(profile.weights.end(), {1, 1, 1});
      profile.knots.insert(profile.knots.end(), {2 + x0, 2 + x0, 2 + x0});
    }
    profile.knots.insert(profile.knots.end(), 4, 2 + 10.0);
    return profile;
  }

  template <class Random>
  static Profile Ramp(Random& random) {
    std::vector<double> breaks = {2, 9};
    for (int s = 0; s < 10; ++s) breaks.push_back(breaks.back() + 0.3);
    Profile profile;
    profile.knots = {2, 2, 2, 2};
    for (int s = 1; s < 11; ++s) profile.knots.push_back(breaks[s]);
    profile.knots.insert(profile.knots.end(), 4, breaks.back());
    const int count = static_cast<int>(profile.knots.size()) - 4;
    const double place = 2 + random(0.25, 0.75) * 7, lift = random(0.2, 0.6), rise = random(4, 10);
    int bend = 0;
    for (int i = 0; i < count; ++i) {
      const double greville =
          (profile.knots[i + 1] + profile.knots[i + 2] + profile.knots[i + 3]) / 3;
      profile.poles.push_back({greville - 2, 0});
      profile.weights.push_back(i <= 3 ? std::pow(rise, i - 1) : random(0.8, 1.25));
      if (std::abs(greville - place) < std::abs(profile.poles[bend][0] + 2 - place)) bend = i;
    }
    for (int i = 0; i < count; ++i) {
      profile.poles[i][1] = 0.15 * std::sin(0.9 * profile.poles[i][0]) + (i == bend ? lift : 0);
    }
    return profile;
  }
};

// Rows that the fixed grids of the former level misread by 20 to 89 %: on a wide span they
// step over the peak, and their climbs start only from the best few samples.
constexpr WideSpanRow kWideSpanRows[] = {
    {WideSpanRow::kTent, 26, false, false, 0},   {WideSpanRow::kTent, 43, true, false, 0},
    {WideSpanRow::kTent, 31, false, true, 2e4},  {WideSpanRow::kTent, 19, true, true, 0},
    {WideSpanRow::kTent, 35, false, false, 2e4}, {WideSpanRow::kRamp, 8, false, false, 0},
    {WideSpanRow::kRamp, 24, true, true, 2e4},   {WideSpanRow::kRamp, 70, false, true, 0},
};

TEST_F(WideSpanTest, LargestOffsetsAndTwistsFollowTheDenseTruth) {
  for (const WideSpanRow& row : kWideSpanRows) {
    SCOPED_TRACE(row.Name());
    QelNurbsSurface* sheet = Sheet(row);
    const SideBends truth = Dense(*sheet, row.transposed);
    // Each side folds at the least radius of its centres of curvature, to 1 %.
    QelMaxOffset offsets(factory, configuration, sheet, {});
    offsets.Run();
    ASSERT_EQ(offsets.GetPositiveFlag(), QelMaxOffset::kFinite);
    ASSERT_EQ(offsets.GetNegativeFlag(), QelMaxOffset::kFinite);
    EXPECT_NEAR(offsets.GetPositiveThreshold() * truth.towards, 1, 0.01);
    EXPECT_NEAR(-offsets.GetNegativeThreshold() * truth.away, 1, 0.01);
    const double largest = std::max(truth.towards, truth.away);
    EXPECT_TRUE(IsTwisted(sheet, 0.98 * largest));
    EXPECT_FALSE(IsTwisted(sheet, 1.02 * largest));
  }
}

TEST_F(WideSpanTest, TheFormerLevelKeepsItsFixedGrids) {
  // Records made before the threshold replay what the grids of 5 x 5 read: the negative side of
  // this tent folds at 1 / 6.668, where they read 1 / 1.915.
  QelNurbsSurface* sheet = Sheet(kWideSpanRows[0]);
  QelMaxOffset former(factory,
                      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Bending_SamplesByShare - 1),
                      sheet, {});
  former.Run();
  EXPECT_NEAR(-1 / former.GetNegativeThreshold(), 1.915, 1e-3);
  EXPECT_NEAR(-1 / former.GetNegativeThreshold() / Dense(*sheet, false).away, 0.287, 1e-3);
}

TEST_F(WideSpanTest, SurfaceCheckFindsANarrowPeakAboveTheResolution) {
  // The first tent at a scale where its largest bend, 6.668 / scale, is 1.1 / resolution and its
  // other side 0.63 / resolution: twisted in the check's sense.
  WideSpanRow row = kWideSpanRows[0];
  row.scale = 6.668 / 1.1e3;
  QelNurbsSurface* sheet = Sheet(row);
  const SideBends truth = Dense(*sheet, row.transposed);
  ASSERT_GT(std::max(truth.towards, truth.away), 1e3);
  const auto faults = [&](short level) {
    const auto check =
        Own(QelCreateCheckSurface(factory, GetVyrSoftwareConfiguration(level), sheet));
    check->Run();
    return check->GetCheckResult().size();
  };
  EXPECT_EQ(faults(GetKqfVyrLevel()), 1u);
}

TEST_F(WideSpanTest, OffsetsFoldPastTheLeastRadiusOfTheirSide) {
  // An offset surface is judged by sampled normals, which the former level took 8 a span whatever
  // its length. Past the least radius of the side it moves to, the offset's normal turns back
  // within a small share of the wide span; at half that radius it only turns sharply.
  for (const int sheetRow : {0, 1, 3, 4}) {
    const WideSpanRow& row = kWideSpanRows[sheetRow];
    QelNurbsSurface* sheet = Sheet(row);
    const SideBends truth = Dense(*sheet, row.transposed);
    for (const double side : {1.0, -1.0}) {
      const double radius = 1 / (side > 0 ? truth.towards : truth.away);
      for (const double factor : {0.5, 1.5}) {
        SCOPED_TRACE(testing::Message() << row.Name() << ", offset " << side * factor << " radius");
        QelOffsetSurface* offset = factory->CreateOffsetSurface(sheet, side * factor * radius);
        const bool folds = Folds(*offset, *sheet, row.transposed);
        ASSERT_EQ(folds, factor > 1);
        EXPECT_EQ(IsTwisted(offset), folds);
        QelMaxOffset offsets(factory, configuration, offset, {});
        offsets.Run();
        EXPECT_EQ(offsets.GetPositiveFlag() == QelMaxOffset::kSingular, folds);
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
