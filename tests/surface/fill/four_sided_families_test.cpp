#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A four-sided hole on a doubly curved bicubic sheet of uneven knots, 180 by 100, in a turned
/// frame `origin` from the origin. Each side is a cubic p-NURBS on uneven knots bulging off its
/// chord in the sheet's (u, v).
struct FourSidedHole {
  const char* name;
  double origin = 0;
  /// Weights on the sheet between 0.6 and 1.4.
  bool rationalSheet = false;
  /// Weights on the sides' inner poles.
  bool rationalSides = false;
  /// Every other side runs from its end corner to its start.
  bool reversedSides = false;
  /// The loop runs the other way round.
  bool clockwise = false;
  /// Asked on every side: 0 position, 1 tangency with the sheet.
  int continuity = 1;
  /// Corner 1 drawn in past the chord from corner 0 to corner 2, by this share of it.
  double drawnIn = 0;
};

void PrintTo(const FourSidedHole& hole, std::ostream* out) { *out << hole.name; }

/// What a dense measure of the patch finds, from the patch and the sheet alone.
struct Measured {
  /// The farthest of 201 points of each side from the patch.
  double distance = 0;
  /// Degrees between the patch's normal and the sheet's along the sides.
  double angle = 0;
  /// Neighbouring samples of a 65 x 65 grid between which the patch's Su x Sv turns over.
  int folds = 0;
  /// The least cosine between the patch's normal and the sheet's at the nearest point, in the
  /// sense the most samples share.
  double inside = 1;
};

class FourSidedFamiliesTest : public testing::TestWithParam<FourSidedHole> {
 protected:
  FourSidedFamiliesTest() {
    const double uKnots[] = {-1.3, -0.4, 0.1, 1.5, 2.9};
    const double vKnots[] = {0.4, 1.1, 2.0};
    constexpr int kU = 7, kV = 5;
    QelMathGridOfPoints poles(kU, kV);
    std::vector<double> weights;
    for (int i = 0; i < kU; ++i) {
      for (int j = 0; j < kV; ++j) {
        const QelMathVector local(30.0 * i + 2 * std::sin(j), 25.0 * j + 3 * std::cos(1.3 * i),
                                  8 * std::sin(0.9 * i + 0.3) * std::cos(0.7 * j) + 0.6 * i * j);
        poles.SetPoint(Place(local), i, j);
        weights.push_back(GetParam().rationalSheet ? 1 + 0.4 * std::sin(i + 2.0 * j) : 1.0);
      }
    }
    _Sheet = factory->CreateNurbsSurface(QelKnotVector::CreateClamped(3, uKnots, 1),
                                         QelKnotVector::CreateClamped(3, vKnots, 1),
                                         GetParam().rationalSheet, poles, weights.data());
  }
  ~FourSidedFamiliesTest() override { QelCloseVyrContainer(factory); }

  /// The local point turned about (1, 2, 3) by 0.7 rad and moved `origin` out.
  QelMathPoint Place(const QelMathVector& local) const {
    const QelMathVector axis = QelMathVector(1, 2, 3).Normalized();
    const double c = std::cos(0.7), s = std::sin(0.7);
    const QelMathVector turned =
        local * c + axis.Cross(local) * s + axis * (axis.Dot(local) * (1 - c));
    const QelMathVector out = QelMathVector(0.6, -0.48, 0.64) * GetParam().origin;
    return QelMathPoint(out[0] + turned[0], out[1] + turned[1], out[2] + turned[2]);
  }

  /// Side k from corner a to corner b of the sheet's (u, v), five poles on knots -1.3, 0.1, 2.7.
  const QelPCurve* Side(QelMathVector2D a, QelMathVector2D b, int k) const {
    const FourSidedHole& hole = GetParam();
    const bool backwards = hole.reversedSides && k % 2 == 1;
    if (backwards) std::swap(a, b);
    const QelMathVector2D chord = b - a;
    const QelMathVector2D normal(chord.GetY(), -chord.GetX());
    const double bulge = (hole.clockwise != backwards ? -1 : 1) * (0.05 + 0.02 * k);
    const double along[5] = {0, 0.2, 0.55, 0.8, 1};
    const double off[5] = {0, 0.7, 1.0, 0.5, 0};
    std::vector<double> poles;
    for (int i = 0; i < 5; ++i) {
      const QelMathVector2D p = a + chord * along[i] + normal * (bulge * off[i]);
      poles.push_back(p.GetX());
      poles.push_back(p.GetY());
    }
    const double weights[5] = {1, hole.rationalSides ? 1.6 : 1, hole.rationalSides ? 0.7 : 1,
                               hole.rationalSides ? 1.3 : 1, 1};
    const double knots[] = {-1.3, 0.1, 2.7};
    return factory->CreatePNurbs(QelKnotVector::CreateClamped(3, knots, 1), hole.rationalSides,
                                 poles.data(), weights, _Sheet);
  }

  Measured Measure(const std::vector<const QelPCurve*>& sides, const QelSurface& patch) const {
    Measured m;
    const std::unique_ptr<QelDistanceMinPtSur> toPatch(
        QelCreateDistanceMin(factory, nullptr, QelMathPoint(), &patch));
    const std::unique_ptr<QelDistanceMinPtSur> toSheet(
        QelCreateDistanceMin(factory, nullptr, QelMathPoint(), _Sheet));
    for (const QelPCurve* side : sides) {
      const QelCrvLimits limits = side->GetLimits();
      for (int s = 0; s <= 200; ++s) {
        const QelCrvParam t(s / 200.0, limits);
        const QelMathPoint p = side->EvalPoint(t);
        toPatch->SetPoint(p);
        toPatch->Run();
        m.distance = std::max(m.distance, patch.EvalPoint(toPatch->GetSurParam()).DistanceTo(p));
        QelMathVector fill, sheet;
        patch.EvalNormal(toPatch->GetSurParam(), fill);
        _Sheet->EvalNormal(side->EvalSurParam(t), sheet);
        const double angle = fill.GetAngleTo(sheet);
        m.angle = std::max(m.angle, std::min(angle, QelPI - angle) * 180 / QelPI);
      }
    }
    constexpr int kSteps = 64;
    const QelSurLimits limits = patch.GetLimits();
    std::vector<QelMathVector> normals;
    std::vector<double> cosines;
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const QelSurParam at(double(a) / kSteps, double(b) / kSteps, limits);
        QelMathVector su, sv, sheet;
        patch.EvalFirstDeriv(at, su, sv);
        normals.push_back(su.Cross(sv));
        toSheet->SetPoint(patch.EvalPoint(at));
        toSheet->Run();
        _Sheet->EvalNormal(toSheet->GetSurParam(), sheet);
        cosines.push_back(normals.back().Normalized().Dot(sheet));
      }
    }
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const QelMathVector& n = normals[a * (kSteps + 1) + b];
        if (a < kSteps && n.Dot(normals[(a + 1) * (kSteps + 1) + b]) < 0) ++m.folds;
        if (b < kSteps && n.Dot(normals[a * (kSteps + 1) + b + 1]) < 0) ++m.folds;
      }
    }
    const int positive = static_cast<int>(
        std::count_if(cosines.begin(), cosines.end(), [](double c) { return c > 0; }));
    const double sense = 2 * positive >= static_cast<int>(cosines.size()) ? 1 : -1;
    for (const double c : cosines) m.inside = std::min(m.inside, sense * c);
    return m;
  }

  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelNurbsSurface* _Sheet = nullptr;
};

// Four-sided holes on the doubly curved sheet, rational or not, in a turned frame up to 1e5 from
// the origin; sides of uneven knots, rational or not, every other one reversed, the loop either way
// round, position or tangency asked, one corner drawn in past the chord of its neighbours. One
// patch either answers within what was asked, measured from the patch and the sheet alone (each
// side within the distance tolerance, the normal along each side within the angular one where
// tangency was asked, no fold inside, the patch on the sheet's side), or is refused with 0x20017.
// A corner drawn in, even by 0.5 % of the chord, is refused: the Coons patch takes the corner's
// side tangents as its first derivatives there, which cross the other way than at the three
// others, so it turns over at that corner whatever the side combs.
TEST_P(FourSidedFamiliesTest, APatchMeetsItsSidesAndDoesNotTurnOver) {
  const FourSidedHole& hole = GetParam();
  std::vector<QelMathVector2D> corners = {{-0.9, 0.6}, {2.4, 0.5}, {2.6, 1.8}, {-1.0, 1.7}};
  if (hole.drawnIn > 0) {
    const QelMathVector2D chord = corners[2] - corners[0];
    corners[1] =
        corners[0] + chord * 0.5 + QelMathVector2D(chord.GetY(), -chord.GetX()) * -hole.drawnIn;
  }
  if (hole.clockwise) std::reverse(corners.begin(), corners.end());
  std::vector<const QelPCurve*> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < 4; ++k) {
    sides.push_back(Side(corners[k], corners[(k + 1) % 4], k));
    curves.push_back(sides.back());
    limits.push_back(sides.back()->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory, 4, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  for (int k = 1; k <= 4; ++k) fill->SetContinuity(k, hole.continuity);
  double g0 = 0, g1 = 0;
  fill->GetTolerance(0, g0);
  fill->GetTolerance(1, g1);
  try {
    fill->Run();
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20017u) << error.what();
    RecordProperty("refused", error.what());
    return;
  }
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  ASSERT_EQ(fill->GetNumberOfSurfaces(), 1);
  const Measured m = Measure(sides, *fill->GetSurface()[0]);
  RecordProperty("distance, in tolerances", std::to_string(m.distance / g0));
  RecordProperty("angle, degrees", std::to_string(m.angle));
  EXPECT_LE(m.distance, g0);
  if (hole.continuity == 1) {
    EXPECT_LE(m.angle, g1);
  }
  EXPECT_EQ(m.folds, 0);
  EXPECT_GT(m.inside, 0.0);
}

const FourSidedHole kHoles[] = {
    {.name = "Tangent"},
    {.name = "TangentDrawnIn", .drawnIn = 0.04},
    {.name = "PositionDrawnInSlightly", .continuity = 0, .drawnIn = 0.005},
    {.name = "TangentDrawnInFarClockwise", .origin = 1e4, .clockwise = true, .drawnIn = 0.04},
    {.name = "Position", .continuity = 0},
    {.name = "TangentReversedClockwise", .reversedSides = true, .clockwise = true},
    {.name = "TangentRationalSides", .rationalSides = true},
    {.name = "TangentRationalSheet", .rationalSheet = true},
    {.name = "TangentFar1e4", .origin = 1e4, .reversedSides = true},
    {.name = "TangentFar1e5Rational", .origin = 1e5, .rationalSheet = true, .rationalSides = true},
    {.name = "PositionFar1e5Clockwise", .origin = 1e5, .clockwise = true, .continuity = 0},
    {.name = "TangentRationalSheetFar1e4Reversed",
     .origin = 1e4,
     .rationalSheet = true,
     .reversedSides = true},
};

std::string RowName(const testing::TestParamInfo<FourSidedHole>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Family, FourSidedFamiliesTest, testing::ValuesIn(kHoles), RowName);

}  // namespace
}  // namespace galvorn
