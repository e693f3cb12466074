#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fill_measures.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"

// Four-sided holes asked tangency whose corner compatibility shares a twist that one side's comb
// cannot take: that side is a conic of a large or a small middle weight, whose speed changes
// several times over the side, so that the comb's length law, which the twist gives a slope at the
// corner, must fall steeply from there. The fill either meets its sides, measured from the sides
// and the support alone, or is refused; before the comb kept its vectors on their side, the
// length law fell through zero and the patch folded back over the side, half a turn off.

namespace galvorn {
namespace {

using fill_test::Degrees;
using fill_test::InsideCosine;
using fill_test::NearestPatches;

struct ConicSide {
  double bowDegrees;    // between the chord and the tangents at the ends, outwards
  double middleWeight;  // of the conic's middle pole: 1 a parabola
  int degree;           // raised from 2
  int arcs;             // knots inserted evenly
  bool reversed;        // runs from the next corner to this one
};

enum class Shape { kPlane, kTorus, kCylinder };

struct TwistHole {
  const char* name;
  Shape shape;
  bool clockwise;
  // Whether the former comb turned over, half a turn off, or only came short, a few degrees off.
  bool turnedOver;
  QelMathVector2D corners[4];
  ConicSide sides[4];
};

void PrintTo(const TwistHole& hole, std::ostream* out) { *out << hole.name; }

// The support, in a frame turned and moved 2e3 out, and the place of the hole's centre in its
// (u, v).
struct TurnedSupport {
  const QelSurface* surface;
  double u0, v0;
};

TurnedSupport MakeTurnedSupport(const QelGeoFactory& factory, Shape shape) {
  const QelMathVector axis(2.0 / 7, -3.0 / 7, 6.0 / 7);
  const auto turned = [&](const QelMathVector& v) {
    const double c = std::cos(0.7), s = std::sin(0.7);
    return v * c + axis.Cross(v) * s + axis * (axis.Dot(v) * (1 - c));
  };
  const QelMathAxis frame(QelMathPoint(1150, 1150, 1150), turned(QelMathVector(1, 0, 0)),
                          turned(QelMathVector(0, 1, 0)), turned(QelMathVector(0, 0, 1)));
  if (shape == Shape::kTorus) {
    return {factory.CreateTorus(frame, 25, 0, 2 * QelPI, 8, -QelPI, QelPI), 22.5, 1.6};
  }
  if (shape == Shape::kCylinder) {
    return {factory.CreateCylinder(frame, 12, -30, 30, 0, 2 * QelPI), 15.6, 3};
  }
  return {factory.CreatePlane(QelMathPlane(frame.GetOrigin(), frame.GetFirstDirection(),
                                           frame.GetSecondDirection())),
          3, -2};
}

// ConicSide k of the loop as a p-curve: the conic from corner k to corner k + 1 of the counter-
// clockwise loop, held at the degree and on the arcs asked, either way.
const QelPCurve* MakeConicSide(const QelGeoFactory& factory, const TurnedSupport& support,
                               const TwistHole& hole, int k) {
  const ConicSide& side = hole.sides[k];
  QelMathVector2D a = hole.corners[k], b = hole.corners[(k + 1) % 4];
  const QelMathVector2D chord = b - a;
  const QelMathVector2D outwards(chord.GetY(), -chord.GetX());
  const QelMathVector2D middle =
      a + chord * 0.5 + outwards * (0.5 * std::tan(side.bowDegrees * QelPI / 180));
  if (hole.clockwise) std::swap(a, b);
  const QelMathVector2D poles[3] = {a, middle, b};
  double uv[6];
  for (int i = 0; i < 3; ++i) {
    uv[2 * i] = support.u0 + poles[i].GetX();
    uv[2 * i + 1] = support.v0 + poles[i].GetY();
  }
  const double weights[3] = {1, side.middleWeight, 1};
  const double range[] = {0, 1};
  const QelPCurve* conic =
      factory.CreatePNurbs(QelKnotVector::CreateClamped(2, range, 1), side.middleWeight != 1, uv,
                           weights, support.surface);
  QelMathNurbsMultiForm form(nullptr, conic, nullptr);
  form.IncreaseDegree(side.degree - 2);
  std::vector<double> knots;
  for (int i = 1; i < side.arcs; ++i) knots.push_back(static_cast<double>(i) / side.arcs);
  const std::vector<int> ones(knots.size(), 1);
  if (!knots.empty()) form.MultipleKnotInsertion(knots.data(), ones.data(), int(knots.size()));
  if (side.reversed) form.Invert();
  const QelKnotVector& kv = *form.GetKnotVector();
  std::vector<double> held;
  for (int i = 1; i <= kv.GetNumberOfControlPoints(); ++i) {
    held.push_back(form.GetOneControlPoint(i).GetX());
    held.push_back(form.GetOneControlPoint(i).GetY());
  }
  return factory.CreatePNurbs(kv, form.IsRational(), held.data(), form.GetWeights(),
                              support.surface);
}

class FourSidedCornerTwistTest : public testing::TestWithParam<TwistHole> {
 protected:
  ~FourSidedCornerTwistTest() override { QelCloseVyrContainer(factory); }
  QelGeoFactory* const factory = VyrCreateRootContainer();
};

TEST_P(FourSidedCornerTwistTest, TheCombKeepsItsSideAndThePatchMeetsTheSupport) {
  const TwistHole& hole = GetParam();
  const TurnedSupport support = MakeTurnedSupport(*factory, hole.shape);
  std::vector<const QelPCurve*> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int i = 0; i < 4; ++i) {
    // Clockwise, side i of the loop is side 3 - i of the counter-clockwise one.
    sides.push_back(MakeConicSide(*factory, support, hole, hole.clockwise ? 3 - i : i));
    curves.push_back(sides.back());
    limits.push_back(sides.back()->GetLimits());
  }
  for (const short level :
       {short(QelVyrVersionLevel_Comb_CornerTwistKeepsCombVectorsOn - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory, 4, curves.data(), limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    for (int k = 1; k <= 4; ++k) fill->SetContinuity(k, 1);
    double g0 = 0, g1 = 0;
    fill->GetTolerance(0, g0);
    fill->GetTolerance(1, g1);
    if (level < QelVyrVersionLevel_Comb_CornerTwistKeepsCombVectorsOn) {
      // The comb turned over: the patch folds back over the side and stands half a turn off; or
      // the comb came short to a thousandth of its length and the patch turned along the side.
      try {
        fill->Run();
        ADD_FAILURE() << "the turned comb was answered";
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20017u);
        EXPECT_STREQ(error.GetParameter(2), "G1") << error.what();
        if (hole.turnedOver) {
          EXPECT_NE(std::string(error.what()).find("1.80e+02 degrees"), std::string::npos)
              << error.what();
        }
      }
      continue;
    }
    ASSERT_NO_THROW(fill->Run());
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    ASSERT_EQ(fill->GetNumberOfSurfaces(), 1);
    QelSurface* patch = fill->GetSurface()[0];
    NearestPatches nearest(factory, {patch});
    double distance = 0, angle = 0;
    for (const QelPCurve* side : sides) {
      for (int s = 0; s <= 400; ++s) {
        const QelCrvParam t(s / 400.0, side->GetLimits());
        QelMathVector fillNormal, supportNormal;
        distance = std::max(distance, nearest.Nearest(side->EvalPoint(t), nullptr, fillNormal));
        support.surface->EvalNormal(side->EvalSurParam(t), supportNormal);
        angle = std::max(angle, Degrees(fillNormal, supportNormal));
      }
    }
    EXPECT_LE(distance, g0);
    EXPECT_LE(angle, g1);
    EXPECT_GT(InsideCosine(factory, {patch}, {support.surface}), 0.0);
  }
}

const TwistHole kHoles[] = {
    {.name = "PlaneBesideAHeavyConic",
     .shape = Shape::kPlane,
     .clockwise = false,
     .turnedOver = true,
     .corners = {{-6.91169, -6.98938}, {8.63243, -5.65087}, {3.9779, 9.19434}, {-7.86991, 5.9384}},
     .sides = {{19.8771, 1, 4, 5, true},
               {-22.4334, 1, 5, 12, true},
               {18.5408, 0.301862, 4, 6, false},
               {-2.52287, 3.22712, 5, 5, false}}},
    {.name = "TorusClockwiseBesideAHeavyConic",
     .shape = Shape::kTorus,
     .clockwise = true,
     .turnedOver = true,
     .corners =
         {{0.176441, -5.92026}, {6.39034, 1.42553}, {-2.32509, 5.44408}, {-6.15066, -1.35783}},
     .sides = {{-15.3996, 2.86954, 3, 8, false},
               {22.2782, 0.353098, 3, 9, false},
               {-11.2848, 1.95041, 5, 8, false},
               {-5.68663, 2.98247, 3, 11, false}}},
    {.name = "CylinderClockwiseBesideAHeavyConic",
     .shape = Shape::kCylinder,
     .clockwise = true,
     .turnedOver = false,
     .corners =
         {{-3.21038, 7.14844}, {-6.76165, -2.53681}, {4.07818, -6.34232}, {6.40159, 2.08973}},
     .sides = {{9.14613, 0.315207, 3, 3, true},
               {-6.67442, 1, 2, 4, true},
               {24.8246, 1, 2, 6, false},
               {-15.6728, 3.31204, 5, 6, true}}},
};

std::string TwistRowName(const testing::TestParamInfo<TwistHole>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Holes, FourSidedCornerTwistTest, testing::ValuesIn(kHoles), TwistRowName);

}  // namespace
}  // namespace galvorn
