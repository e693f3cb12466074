#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/bipar_match.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// Basic matches of the generated surfaces onto the combs of a neighbour that shares their knots
// along the side, measured from the geometry alone along the whole border: the gap, the angle of
// the normals and the normal curvature across the border, by both surfaces' own derivatives, on
// samples in every knot span and on both sides of every knot, climbed from the worst.

namespace galvorn {
namespace {

using test::FamilyRow;

/// A copy of the patch whose poles move by a smooth field of about a tenth of the model size and,
/// when rational (or asked to be), whose weights change by up to a fifth: the same knots, another
/// shape.
QelFrFNurbsBipar Neighbour(const QelFrFNurbsBipar& patch, double size, bool rational) {
  QelFrFNurbsBipar other = patch;
  for (int i = 1; i <= other.GetNumberOfCPsU(); ++i) {
    for (int j = 1; j <= other.GetNumberOfCPsV(); ++j) {
      const QelMathVector move(0.3 * std::sin(1.1 * i + 0.4 * j), 0.2 * std::cos(0.7 * j - 0.3 * i),
                               0.4 * std::sin(0.5 * i * j + 0.2));
      other.SetOneControlPoint(i, j, other.GetOneControlPoint(i, j) + move * size);
      if (rational) {
        other.SetOneWeight(i, j,
                           other.GetOneWeight(i, j) * (1 + 0.2 * std::sin(0.9 * i - 1.3 * j)));
      }
    }
  }
  return other;
}

/// A copy of the patch whose pole row `rowV` across V (from 1) moves by `distance` along the
/// normal of the pole net there.
QelFrFNurbsBipar RowMovedOffTheNet(const QelFrFNurbsBipar& patch, int rowV, double distance) {
  QelFrFNurbsBipar moved = patch;
  const int nU = patch.GetNumberOfCPsU(), nV = patch.GetNumberOfCPsV();
  for (int i = 1; i <= nU; ++i) {
    const auto pole = [&](int a, int b) {
      return patch.GetOneControlPoint(std::clamp(a, 1, nU), std::clamp(b, 1, nV));
    };
    const QelMathVector normal =
        (pole(i + 1, rowV) - pole(i - 1, rowV)).Cross(pole(i, rowV + 1) - pole(i, rowV - 1));
    moved.SetOneControlPoint(i, rowV, pole(i, rowV) + normal.Normalized() * distance);
  }
  return moved;
}

/// Every pole and weight of `patch` as in `original`.
void ExpectSamePoles(const QelFrFNurbsBipar& patch, const QelFrFNurbsBipar& original) {
  ASSERT_EQ(patch.GetNumberOfCPsU(), original.GetNumberOfCPsU());
  ASSERT_EQ(patch.GetNumberOfCPsV(), original.GetNumberOfCPsV());
  for (int i = 1; i <= original.GetNumberOfCPsU(); ++i) {
    for (int j = 1; j <= original.GetNumberOfCPsV(); ++j) {
      ASSERT_EQ(patch.GetOneControlPoint(i, j).DistanceTo(original.GetOneControlPoint(i, j)), 0.0);
      ASSERT_EQ(patch.GetOneWeight(i, j), original.GetOneWeight(i, j));
    }
  }
}

/// What one side of a patch shows at a point of its border: the point, the unit normal and the
/// normal curvature across the border (in the tangent plane, normal to the border's tangent).
struct BorderLocal {
  QelMathPoint point;
  QelMathVector normal;
  double curvature = 0;
};

BorderLocal BorderAt(const QelFrFNurbsBipar& patch, int side, double t) {
  const bool alongU = side == 0 || side == 2;
  const QelKnotVector& across = *(alongU ? patch.GetKnotVectorV() : patch.GetKnotVectorU());
  const double fixed = side < 2 ? across.GetFirstKnot() : across.GetLastKnot();
  QelBiparDerivatives d;
  patch.Eval(alongU ? t : fixed, alongU ? fixed : t, 2, d);
  const QelMathVector normal = d.du.Cross(d.dv).Normalized();
  const QelMathVector tangent = alongU ? d.du : d.dv;
  const QelMathVector cross = normal.Cross(tangent).Normalized();
  // cross = a du + b dv, solved in the tangent plane.
  const double e = d.du.Dot(d.du), f = d.du.Dot(d.dv), g = d.dv.Dot(d.dv);
  const double pu = cross.Dot(d.du), pv = cross.Dot(d.dv), det = e * g - f * f;
  const double a = (pu * g - pv * f) / det, b = (pv * e - pu * f) / det;
  const double second =
      a * a * d.duu.Dot(normal) + 2 * a * b * d.duv.Dot(normal) + b * b * d.dvv.Dot(normal);
  return {d.point, normal, second / (a * a * e + 2 * a * b * f + b * b * g)};
}

/// The misses of `matched` against `target` along a side, G0 to G2.
struct Misses {
  double gap = 0, angle = 0, curvature = 0;
};

/// The largest of f along the knots of the side: 24 samples a span and each knot approached
/// within 1e-9 of its span from both sides, then golden sections about the 8 worst.
double LargestAlong(const QelKnotVector& knots, const std::function<double(double)>& f) {
  std::vector<std::pair<double, double>> samples;  // value, parameter
  for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
    const double a = knots.GetKnotValue(k), b = knots.GetKnotValue(k + 1), h = b - a;
    for (int i = 0; i <= 24; ++i) {
      const double t = i == 0 ? a + 1e-9 * h : i == 24 ? b - 1e-9 * h : a + h * i / 24;
      samples.emplace_back(f(t), t);
    }
    samples.emplace_back(f(a), a);
  }
  samples.emplace_back(f(knots.GetLastKnot()), knots.GetLastKnot());
  const std::size_t kept = std::min<std::size_t>(8, samples.size());
  std::partial_sort(samples.begin(), samples.begin() + kept, samples.end(),
                    [](const auto& x, const auto& y) { return x.first > y.first; });
  const double step =
      (knots.GetLastKnot() - knots.GetFirstKnot()) / (24.0 * knots.GetNumberOfArcs());
  double worst = samples.front().first;
  for (std::size_t s = 0; s < kept; ++s) {
    double low = std::max(knots.GetFirstKnot(), samples[s].second - step);
    double high = std::min(knots.GetLastKnot(), samples[s].second + step);
    constexpr double kGolden = 0.6180339887498949;
    for (int i = 0; i < 50; ++i) {
      const double a = high - kGolden * (high - low), b = low + kGolden * (high - low);
      const double fa = f(a), fb = f(b);
      worst = std::max({worst, fa, fb});
      if (fa >= fb) {
        high = b;
      } else {
        low = a;
      }
    }
  }
  return worst;
}

Misses MissesAlong(const QelFrFNurbsBipar& matched, const QelFrFNurbsBipar& target, int side,
                   double size) {
  const bool alongU = side == 0 || side == 2;
  const QelKnotVector& along = *(alongU ? matched.GetKnotVectorU() : matched.GetKnotVectorV());
  Misses misses;
  misses.gap = LargestAlong(along, [&](double t) {
    return BorderAt(matched, side, t).point.DistanceTo(BorderAt(target, side, t).point);
  });
  misses.angle = LargestAlong(along, [&](double t) {
    return BorderAt(matched, side, t).normal.GetAngleTo(BorderAt(target, side, t).normal);
  });
  // Relative to the largest of a tenth over the size and the target's curvature there.
  misses.curvature = LargestAlong(along, [&](double t) {
    const double wanted = BorderAt(target, side, t).curvature;
    return std::abs(BorderAt(matched, side, t).curvature - wanted) /
           std::max(std::abs(wanted), 0.1 / size);
  });
  return misses;
}

class MatchFamilies : public testing::TestWithParam<FamilyRow> {
 protected:
  const FamilyRow& row = GetParam();
  QelGeoFactoryPtr factoryOwner{
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row))};
  QelGeoFactory* const factory = factoryOwner.get();
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  QelFrFNurbsBipar Patch() const {
    const QelTemporary<QelNurbsSurface> surface(test::FamilySurface(*factory, row));
    return QelFrFNurbsBipar(
        QelMathNurbsBipar(config, surface.Get(), nullptr, factory->GetTolerance()));
  }
  /// Matches the patch onto the combs of the four sources round it, sides 0 and 3 cut from
  /// reversed copies since their combs run against the patch; the optimisation is on by default.
  void MatchFourCombs(QelFrFNurbsBipar& patch, const QelFrFNurbsBipar* const sources[4],
                      const int continuities[4], int optimisation = 1,
                      int degreeModification = 0) const {
    QelFrFNurbsBipar reversedU = *sources[0], reversedV = *sources[3];
    reversedU.InvertU();
    reversedV.InvertV();
    QelFrFCombMF combs[4] = {QelFrFCombMF(&reversedU, 0), QelFrFCombMF(sources[1], 1),
                             QelFrFCombMF(sources[2], 2), QelFrFCombMF(&reversedV, 3)};
    QelFrFCombMF* given[4] = {&combs[0], &combs[1], &combs[2], &combs[3]};
    QelMatchFrFBipar match(factory, &patch, given, config);
    for (int side = 0; side < 4; ++side) match.SetTransitionContinuity(side, continuities[side]);
    match.SetOptimization(optimisation);
    match.SetDegreeModification(degreeModification);
    match.Run();
  }
  // The rounding of the row's coordinates, and of a ratio there.
  double Rounding() const { return 1e-10 * (row.offset + 30 * row.size); }
  double RatioRounding() const { return 1e-8 * (1 + row.offset / row.size); }
};

// One comb on each side in turn, G0 to G2, by the basic match; a polynomial patch also onto a
// rational comb.
TEST_P(MatchFamilies, BasicMatchMeetsTheCombToTheOrderAsked) {
  const QelFrFNurbsBipar original = Patch();
  std::vector<bool> rationalCombs = {row.rational};
  if (!row.rational) rationalCombs.push_back(true);
  for (const bool rational : rationalCombs) {
    const QelFrFNurbsBipar target = Neighbour(original, row.size, rational);
    for (int side = 0; side < 4; ++side) {
      for (int continuity = 0; continuity <= 2; ++continuity) {
        SCOPED_TRACE("side " + std::to_string(side) + " G" + std::to_string(continuity) +
                     (rational ? " rational comb" : ""));
        QelFrFNurbsBipar matched = original;
        QelFrFCombMF comb(&target, side);
        QelBasicMatchFrFBipar match(factory, &matched, &comb);
        match.SetMatchedSide(side);
        match.SetConnectionContinuity(continuity);
        match.Run();
        const Misses misses = MissesAlong(matched, target, side, row.size);
        EXPECT_LE(misses.gap, Rounding());
        if (continuity >= 1) {
          EXPECT_LE(misses.angle, RatioRounding());
        }
        if (continuity >= 2) {
          EXPECT_LE(misses.curvature, RatioRounding());
        }
      }
    }
  }
}

// The four combs of the neighbour round the patch, with a continuity per side, cut from it as it
// is or from a copy of a rational neighbour on other knots and ranges. Every side given a
// continuity meets its comb, weights included, G1 and G2, measured from both surfaces: to the
// rounding without the optimisation of the inner rows, within the model's resolutions with it (its
// moves follow the rounding of its cost, and may move the border of a side left unset).
TEST_P(MatchFamilies, BiparMatchMeetsFourCombsToTheOrderAsked) {
  const QelFrFNurbsBipar original = Patch();
  const QelFrFNurbsBipar target = Neighbour(original, row.size, row.rational);
  // A rational neighbour, for a polynomial patch too, and a copy of it on other knots and ranges.
  const QelFrFNurbsBipar rational = Neighbour(original, row.size, true);
  QelFrFNurbsBipar refined = rational;
  const auto inner = [](const QelKnotVector& knots, double share) {
    return knots.GetFirstKnot() + share * (knots.GetLastKnot() - knots.GetFirstKnot());
  };
  refined.KnotInsertionU(inner(*rational.GetKnotVectorU(), 0.29), 1);
  refined.KnotInsertionV(inner(*rational.GetKnotVectorV(), 0.61), 2);
  refined.ChangeParametricSpaceLimitsU(-3, 7);
  refined.ChangeParametricSpaceLimitsV(10, 10.5);
  const QelTolerance& tolerance = *factory->GetTolerance();
  const int patterns[][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {2, 0, 1, -1}};
  for (const auto& continuities : patterns) {
    for (const bool onOtherKnots : {false, true}) {
      for (const int optimisation : {0, 1}) {
        SCOPED_TRACE("G" + std::to_string(continuities[0]) + std::to_string(continuities[1]) +
                     std::to_string(continuities[2]) + std::to_string(continuities[3]) +
                     (onOtherKnots ? " on other knots" : "") + (optimisation ? " optimised" : ""));
        const QelFrFNurbsBipar* source = onOtherKnots ? &refined : &target;
        const QelFrFNurbsBipar& truth = onOtherKnots ? rational : target;
        const QelFrFNurbsBipar* const sources[4] = {source, source, source, source};
        QelFrFNurbsBipar matched = original;
        ASSERT_NO_THROW(MatchFourCombs(matched, sources, continuities, optimisation));
        for (int side = 0; side < 4; ++side) {
          if (continuities[side] < 0) continue;
          SCOPED_TRACE("side " + std::to_string(side));
          const Misses misses = MissesAlong(matched, truth, side, row.size);
          EXPECT_LE(misses.gap, optimisation ? tolerance.GetResolution() : Rounding());
          if (continuities[side] >= 1) {
            EXPECT_LE(misses.angle,
                      optimisation ? tolerance.GetAngleResolution() : RatioRounding());
          }
          if (continuities[side] >= 2) {
            // The curvature resolution plus the resolution ratio of the comb's curvature, over
            // the larger of that curvature and a tenth over the size.
            EXPECT_LE(misses.curvature, optimisation
                                            ? tolerance.GetUnitResolution() +
                                                  10 * row.size * tolerance.GetCurvatureResolution()
                                            : RatioRounding());
          }
        }
      }
    }
  }
}

// The degree modification on rational combs: 0 keeps the patch's degrees where the bands fit in
// them (G1 here), 1 gives the degrees of the Coons patch, at least 3 each way. Either result meets
// the combs to the rounding.
TEST_P(MatchFamilies, BiparMatchOnRationalCombsKeepsTheDegreesAsked) {
  const QelFrFNurbsBipar original = Patch();
  const QelFrFNurbsBipar target = Neighbour(original, row.size, true);
  const QelFrFNurbsBipar* const sources[4] = {&target, &target, &target, &target};
  const int continuities[4] = {1, 1, 1, 1};
  for (const int modification : {0, 1}) {
    SCOPED_TRACE("degree modification " + std::to_string(modification));
    QelFrFNurbsBipar matched = original;
    ASSERT_NO_THROW(MatchFourCombs(matched, sources, continuities, 0, modification));
    const int least = modification == 1 ? 3 : 0;
    EXPECT_EQ(matched.GetDegreeU(), std::max(least, original.GetDegreeU()));
    EXPECT_EQ(matched.GetDegreeV(), std::max(least, original.GetDegreeV()));
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE("side " + std::to_string(side));
      const Misses misses = MissesAlong(matched, target, side, row.size);
      EXPECT_LE(misses.gap, Rounding());
      EXPECT_LE(misses.angle, RatioRounding());
    }
  }
}

// Side 0's comb taken from a copy of the neighbour whose second or third pole row moves off the
// net: at its corners it shows another tangent plane (row 2) or another normal curvature across
// the neighbouring sides (row 3) than their combs, which no surface meets. Those corners are
// refused with 0x20008 "Comb", the patch untouched; a success, where the corners still agree to
// the order asked, meets every comb within the model's resolutions.
TEST_P(MatchFamilies, BiparMatchRefusesCombsThatDisagreeAtTheCorners) {
  const QelFrFNurbsBipar original = Patch();
  const QelFrFNurbsBipar target = Neighbour(original, row.size, row.rational);
  const QelTolerance& tolerance = *factory->GetTolerance();
  struct Case {
    int movedRow, continuity;
    bool refused;
  };
  const Case cases[] = {{2, 1, true}, {2, 2, true}, {3, 1, false}, {3, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.movedRow) + " moved, G" + std::to_string(c.continuity));
    const QelFrFNurbsBipar moved = RowMovedOffTheNet(target, c.movedRow, 0.3 * row.size);
    const QelFrFNurbsBipar* const sources[4] = {&moved, &target, &target, &target};
    const int continuities[4] = {c.continuity, c.continuity, c.continuity, c.continuity};
    QelFrFNurbsBipar matched = original;
    if (c.refused) {
      try {
        MatchFourCombs(matched, sources, continuities);
        ADD_FAILURE() << "answered success";
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20008u);
        EXPECT_STREQ(error.GetParameter(1), "Comb");
      }
      ExpectSamePoles(matched, original);
      continue;
    }
    ASSERT_NO_THROW(MatchFourCombs(matched, sources, continuities));
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE("side " + std::to_string(side));
      const Misses misses = MissesAlong(matched, *sources[side], side, row.size);
      EXPECT_LE(misses.gap, tolerance.GetResolution());
      EXPECT_LE(misses.angle, tolerance.GetAngleResolution());
    }
  }
}

/// The row's name, in the letters and digits a test name may hold.
std::string RowTestName(const testing::TestParamInfo<FamilyRow>& rowInfo) {
  std::string name = rowInfo.param.Name();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Generated, MatchFamilies, testing::ValuesIn(test::FamilyRows()),
                         RowTestName);

// Models of scale 1e-6 and 1e-5, about ten model units long: the combs' supports and the trial
// bipar have |Su x Sv| and squared speeds far below 1e-9, which the curvature across read as no
// tangent plane, so that every G2 match optimised on four combs was refused.
std::vector<FamilyRow> SmallModelRows() {
  return {{3, true, 1e-6, 0, false}, {4, false, 1e-5, 0, true}, {5, true, 1e-6, 1e-4, false}};
}

INSTANTIATE_TEST_SUITE_P(SmallModels, MatchFamilies, testing::ValuesIn(SmallModelRows()),
                         RowTestName);

}  // namespace
}  // namespace galvorn
