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

// The four combs of the neighbour, round the patch, G1 or G2 on every side: a success meets them
// within the model's resolutions, measured from both surfaces; a refusal is 0x20008 "Comb" with
// the patch untouched. The Coons bands meet polynomial combs at G1 exactly.
TEST_P(MatchFamilies, BiparMatchMeetsFourCombsToTheOrderAskedOrRefuses) {
  const QelFrFNurbsBipar original = Patch();
  const QelFrFNurbsBipar target = Neighbour(original, row.size, row.rational);
  QelFrFNurbsBipar reversedU = target, reversedV = target;
  reversedU.InvertU();
  reversedV.InvertV();
  const QelTolerance& tolerance = *factory->GetTolerance();
  for (int continuity = 1; continuity <= 2; ++continuity) {
    SCOPED_TRACE("G" + std::to_string(continuity));
    QelFrFCombMF combs[4] = {QelFrFCombMF(&reversedU, 0), QelFrFCombMF(&target, 1),
                             QelFrFCombMF(&target, 2), QelFrFCombMF(&reversedV, 3)};
    QelFrFCombMF* given[4] = {&combs[0], &combs[1], &combs[2], &combs[3]};
    QelFrFNurbsBipar matched = original;
    QelMatchFrFBipar match(factory, &matched, given, config);
    for (int side = 0; side < 4; ++side) match.SetTransitionContinuity(side, continuity);
    try {
      match.Run();
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      EXPECT_STREQ(error.GetParameter(1), "Comb");
      EXPECT_FALSE(!row.rational && continuity == 1) << "the exact case refused";
      for (int i = 1; i <= original.GetNumberOfCPsU(); ++i) {
        for (int j = 1; j <= original.GetNumberOfCPsV(); ++j) {
          ASSERT_EQ(matched.GetOneControlPoint(i, j).DistanceTo(original.GetOneControlPoint(i, j)),
                    0.0);
        }
      }
      continue;
    }
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE("side " + std::to_string(side));
      const Misses misses = MissesAlong(matched, target, side, row.size);
      EXPECT_LE(misses.gap, tolerance.GetResolution());
      EXPECT_LE(misses.angle, tolerance.GetAngleResolution());
      if (continuity >= 2) {
        // The curvature resolution plus the resolution ratio of the comb's curvature, over the
        // larger of that curvature and a tenth over the size.
        EXPECT_LE(misses.curvature, tolerance.GetUnitResolution() +
                                        10 * row.size * tolerance.GetCurvatureResolution());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, MatchFamilies, testing::ValuesIn(test::FamilyRows()),
                         [](const auto& rowInfo) {
                           std::string name = rowInfo.param.Name();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace galvorn
