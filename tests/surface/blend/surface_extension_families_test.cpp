// The NURBS surface extension on generated families: uneven weights and knots, degrees 2 to 5,
// reversed directions, every side, far from the origin, models of size 1e-3 to 1e3. The length
// reached, the continuity across the old border and the part kept are measured from the result's
// geometry alone, never from the operator's own figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"
#include "joint_measures.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using joint_measures::NormalCurvature;

/// Rational weights from about 0.4 to 2.5: a product of a weight along u and one along v, as
/// surfaces of conic sections have, or uneven across both at once.
enum class Weights { kNone, kProduct, kUneven };

/// One generated sheet. Its poles lie on a doubly curved map of [0, 1]^2 at the Greville
/// abscissae.
struct ExtensionRow {
  int degreeU, degreeV;
  std::vector<double> innerU, innerV;
  bool reversedU;  ///< the poles and knots along u run the other way
  double size;     ///< model scale: the sheet is about 3 by 2 of it
  double far;      ///< distance of the origin, in model sizes
  int side;
  double lengthShare;  ///< the length asked, in sizes
  Weights weights;
};

QelNurbsSurface* SheetOf(const QelGeoFactory& factory, const ExtensionRow& row) {
  const std::vector<double> gu = joint_measures::Greville(row.degreeU, row.innerU);
  const std::vector<double> gv = joint_measures::Greville(row.degreeV, row.innerV);
  const int nu = static_cast<int>(gu.size()), nv = static_cast<int>(gv.size());
  const QelMathVector origin = row.far * row.size * QelMathVector(0.6, -0.48, 0.64);
  QelMathGridOfPoints poles(nu, nv);
  std::vector<double> weights(static_cast<std::size_t>(nu) * nv);
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      const int k = row.reversedU ? nu - 1 - i : i;
      const double a = row.reversedU ? 1 - gu[k] : gu[k], b = gv[j];
      const QelMathVector local(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                                0.3 * std::sin(1.3 * a + 2 * b) + 0.2 * a * b);
      poles.SetPoint(QelMathPoint() + origin + row.size * local, i, j);
      weights[static_cast<std::size_t>(i) * nv + j] =
          row.weights == Weights::kProduct
              ? std::exp(0.45 * (std::sin(1.7 * k + 0.4) + std::sin(2.3 * j + 1.1)))
              : std::exp(0.9 * std::sin(1.7 * k + 2.3 * j + 0.4));
    }
  }
  std::vector<double> innerU = row.innerU;
  if (row.reversedU) {
    for (double& x : innerU) x = 1 - x;
    std::sort(innerU.begin(), innerU.end());
  }
  const bool rational = row.weights != Weights::kNone;
  return factory.CreateNurbsSurface(joint_measures::Knots(row.degreeU, -0.5, 2.0, innerU),
                                    joint_measures::Knots(row.degreeV, 1.0, 1.7, row.innerV),
                                    rational, poles, rational ? weights.data() : nullptr);
}

/// What the extension reached, from the result's geometry.
struct Reached {
  double length;   ///< arc length of the iso from the old border to the new one
  double kept;     ///< largest distance of the input's points to the result
  double angle;    ///< largest angle between the normals across the old border
  double bending;  ///< largest difference of normal curvature across it, over the input's
};

Reached Measure(const QelGeoFactory* factory, const QelNurbsSurface& input,
                const QelNurbsSurface& result, int side, double through) {
  const bool alongU = side <= 2;
  const QelSurLimits& l = input.GetLimits();
  const QelSurLimits& r = result.GetLimits();
  const double oldBorder = side == 1   ? l.GetULow()
                           : side == 2 ? l.GetUHigh()
                           : side == 3 ? l.GetVLow()
                                       : l.GetVHigh();
  const double newBorder = side == 1   ? r.GetULow()
                           : side == 2 ? r.GetUHigh()
                           : side == 3 ? r.GetVLow()
                                       : r.GetVHigh();
  const double outward = side % 2 == 1 ? -1 : 1;
  const double low = alongU ? l.GetVLow() : l.GetULow();
  const double high = alongU ? l.GetVHigh() : l.GetUHigh();
  const auto at = [&](const QelSurface& s, double across, double along) {
    return alongU ? s.CreateParam(across, along) : s.CreateParam(along, across);
  };
  const joint_measures::FootFunction onResult = joint_measures::NearestOnSurface(factory, result);
  Reached reached{0, 0, 0, 0};
  // The length is measured on the iso through the caller's point; the continuity on four more.
  for (int k = 0; k <= 4; ++k) {
    const double along = k == 0 ? through : low + (high - low) * (0.05 + 0.9 * k / 4);
    // The old border point, found on the result, then the iso of the result outwards from it.
    const QelMathPoint border = input.EvalPoint(at(input, oldBorder, along));
    const joint_measures::Foot foot = onResult(border);
    const double from = alongU ? foot.at.GetU() : foot.at.GetV();
    const double line = alongU ? foot.at.GetV() : foot.at.GetU();
    double arc = 0;
    QelMathPoint previous = result.EvalPoint(foot.at);
    constexpr int kSteps = 4000;
    for (int step = 1; step <= kSteps; ++step) {
      const QelMathPoint point =
          result.EvalPoint(at(result, from + (newBorder - from) * step / kSteps, line));
      arc += (point - previous).Norm();
      previous = point;
    }
    if (k == 0) reached.length = arc;
    // Just outside the old border on the result against the input at its border.
    const double nudge = 1e-7 * std::fabs(newBorder - oldBorder);
    const QelSurParam outside = at(result, from + outward * nudge, line);
    const QelSurParam inside = at(input, oldBorder, along);
    QelMathVector su, sv, tu, tv;
    result.EvalFirstDeriv(outside, su, sv);
    input.EvalFirstDeriv(inside, tu, tv);
    const QelMathVector mine = su.Cross(sv), theirs = tu.Cross(tv);
    reached.angle = std::max(reached.angle, joint_measures::LineAngle(mine, theirs));
    const QelMathVector across = alongU ? tu : tv;
    const double kMine = NormalCurvature(result, outside, across, theirs);
    const double kTheirs = NormalCurvature(input, inside, across, theirs);
    reached.bending = std::max(reached.bending, std::fabs(kMine - kTheirs));
  }
  for (int a = 0; a <= 6; ++a) {
    for (int b = 0; b <= 6; ++b) {
      const QelSurParam q = input.CreateParam(l.GetULow() + a / 6.0 * (l.GetUHigh() - l.GetULow()),
                                              l.GetVLow() + b / 6.0 * (l.GetVHigh() - l.GetVLow()));
      reached.kept = std::max(reached.kept, onResult(input.EvalPoint(q)).distance);
    }
  }
  return reached;
}

std::vector<ExtensionRow> Rows() {
  std::vector<ExtensionRow> rows;
  int n = 0;
  for (double size : {1e-3, 1.0, 1e3}) {
    for (int side = 1; side <= 4; ++side) {
      for (Weights weights : {Weights::kNone, Weights::kProduct, Weights::kUneven}) {
        ExtensionRow row;
        row.degreeU = 2 + n % 4;
        row.degreeV = 5 - n % 3;
        row.innerU = n % 2 ? std::vector<double>{0.15, 0.6} : std::vector<double>{0.7};
        row.innerV = {0.3, 0.38};
        row.weights = weights;
        row.reversedU = n % 3 == 1;
        row.size = size;
        row.far = n % 4 == 3 ? 1e5 : 0;
        row.side = side;
        row.lengthShare = n % 5 < 2 ? 1.5 : 0.4;
        rows.push_back(row);
      }
      ++n;
    }
  }
  return rows;
}

bool SamePoles(const QelNurbsSurface& a, const QelNurbsSurface& b) {
  if (a.GetNumberOfControlPointsU() != b.GetNumberOfControlPointsU() ||
      a.GetNumberOfControlPointsV() != b.GetNumberOfControlPointsV()) {
    return false;
  }
  for (int i = 1; i <= a.GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= a.GetNumberOfControlPointsV(); ++j) {
      if ((a.GetOneControlPoint(i, j) - b.GetOneControlPoint(i, j)).Norm() != 0) return false;
    }
  }
  return true;
}

class SurfaceExtensionFamiliesTest : public GeometryTest {};

// A side grows by the length asked, measured along the iso line through the caller's point, and
// the surface goes on across its old border with the same normal and normal curvature; or, where
// the extension cannot reach that far, `Run` refuses and the surface stays as it was. On the
// uneven rational rows the side grew by 0.04 to 0.6 of the length, answered as success.
TEST_F(SurfaceExtensionFamiliesTest, ReachesTheLengthOrRefuses) {
  int extended[3] = {0, 0, 0}, refused[3] = {0, 0, 0};
  for (const ExtensionRow& row : Rows()) {
    SCOPED_TRACE(testing::Message() << "size " << row.size << " side " << row.side << " weights "
                                    << static_cast<int>(row.weights) << " degrees " << row.degreeU
                                    << "," << row.degreeV << " reversed " << row.reversedU
                                    << " far " << row.far << " length " << row.lengthShare);
    QelGeoFactory* model = VyrCreateRootContainer(
        "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.size));
    QelNurbsSurface* input = SheetOf(*model, row);
    QelNurbsSurface* target = SheetOf(*model, row);
    const QelSurLimits l = input->GetLimits();
    const double s = row.side <= 2 ? (row.side == 1 ? l.GetULow() : l.GetUHigh())
                                   : l.GetULow() + 0.37 * (l.GetUHigh() - l.GetULow());
    const double t = row.side >= 3 ? (row.side == 3 ? l.GetVLow() : l.GetVHigh())
                                   : l.GetVLow() + 0.61 * (l.GetVHigh() - l.GetVLow());
    const QelSurParam point(s, t);
    const double length = row.lengthShare * row.size;
    const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(
        CreateFrFExtrapolNurbsSurCx6(model, config, target, &point, row.side, length));
    const int kind = static_cast<int>(row.weights);
    try {
      extension->Run();
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
      EXPECT_TRUE(SamePoles(*input, *target));
      ++refused[kind];
      QelCloseVyrContainer(model);
      continue;
    }
    ASSERT_EQ(extension->GetResult(), target);
    ++extended[kind];
    const Reached reached = Measure(model, *input, *target, row.side, row.side <= 2 ? t : s);
    EXPECT_NEAR(reached.length, length, model->GetResolution());
    EXPECT_LT(reached.kept, 1e-9 * row.size * (1 + row.far));
    EXPECT_LT(reached.angle, 1e-6);
    EXPECT_LT(reached.bending * row.size, 1e-5);
    QelCloseVyrContainer(model);
  }
  // Polynomial sheets and sheets of product weights extend; uneven weights are refused here.
  EXPECT_EQ(refused[0], 0);
  EXPECT_GE(extended[1], 10) << refused[1] << " refused";
  EXPECT_GT(refused[2], 0) << extended[2] << " extended";
}

/// The arc length of the iso line `line` of the surface between two parameters across it, along u
/// when `alongU`, by a dense polygon.
double ArcAlong(const QelSurface& surface, bool alongU, double line, double from, double to) {
  constexpr int kSteps = 4000;
  const auto at = [&](double x) {
    return surface.EvalPoint(alongU ? surface.CreateParam(x, line) : surface.CreateParam(line, x));
  };
  double arc = 0;
  QelMathPoint previous = at(from);
  for (int step = 1; step <= kSteps; ++step) {
    const QelMathPoint point = at(from + (to - from) * step / kSteps);
    arc += (point - previous).Norm();
    previous = point;
  }
  return arc;
}

/// One extension that the side alone reaches, and how it is asked.
struct SoundCase {
  const char* what;
  ExtensionRow row;
  bool follows;          ///< the opposite side moves inwards by the same length
  double createdLength;  ///< the length given at creation, in sizes; the row's is set before `Run`
};

// Sheets whose side reaches the length asked are extended, at every size, where all nine rows were
// refused: the growth of the clone along the other direction, whose corners stopped the side
// short (2.997 of the 3 asked on a polynomial sheet), a far side that moves inwards and never uses
// the growth beyond it (0.055 of 1.5 there, which the former level cuts the length to), and a
// length set after creation, longer than the one the clone first grew by. Measured from
// the result's geometry: the length along the iso through the caller's point, the width along it
// kept when the far side follows, the input kept and the normals across the old border.
TEST_F(SurfaceExtensionFamiliesTest, ExtendsWhatTheSideReaches) {
  const std::vector<SoundCase> cases = {
      {"corners of the other direction",
       {2, 4, {0.7}, {0.3, 0.38}, true, 1.0, 0, 4, 3.0, Weights::kNone},
       false,
       3.0},
      {"far side follows",
       {5, 5, {0.15, 0.6}, {0.3, 0.38}, false, 1.0, 1e5, 1, 1.5, Weights::kProduct},
       true,
       1.5},
      {"length set after creation",
       {3, 4, {0.15, 0.6}, {0.3, 0.38}, false, 1.0, 0, 2, 1.5, Weights::kNone},
       false,
       0.4},
  };
  for (const SoundCase& sound : cases) {
    for (double size : {1e-3, 1.0, 1e3}) {
      ExtensionRow row = sound.row;
      row.size = size;
      SCOPED_TRACE(testing::Message() << sound.what << ", size " << size);
      QelGeoFactory* model = VyrCreateRootContainer(
          "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.size));
      QelNurbsSurface* input = SheetOf(*model, row);
      QelNurbsSurface* target = SheetOf(*model, row);
      const QelSurLimits l = input->GetLimits();
      const bool alongU = row.side <= 2;
      const double s = alongU ? (row.side == 1 ? l.GetULow() : l.GetUHigh())
                              : l.GetULow() + 0.37 * (l.GetUHigh() - l.GetULow());
      const double t = !alongU ? (row.side == 3 ? l.GetVLow() : l.GetVHigh())
                               : l.GetVLow() + 0.61 * (l.GetVHigh() - l.GetVLow());
      const QelSurParam point(s, t);
      const double length = row.lengthShare * size;
      const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(CreateFrFExtrapolNurbsSurCx6(
          model, config, target, &point, row.side, sound.createdLength * size));
      extension->SetExtrapolationLength(length);
      if (sound.follows) extension->SetOppositeSideFollows();
      try {
        extension->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        QelCloseVyrContainer(model);
        continue;
      }
      const double line = alongU ? t : s;
      const Reached reached = Measure(model, *input, *target, row.side, line);
      EXPECT_NEAR(reached.length, length, model->GetResolution());
      EXPECT_LT(reached.angle, 1e-6);
      if (sound.follows) {
        const QelSurLimits r = target->GetLimits();
        const double width = alongU ? ArcAlong(*input, true, line, l.GetULow(), l.GetUHigh())
                                    : ArcAlong(*input, false, line, l.GetVLow(), l.GetVHigh());
        const double kept = alongU ? ArcAlong(*target, true, line, r.GetULow(), r.GetUHigh())
                                   : ArcAlong(*target, false, line, r.GetVLow(), r.GetVHigh());
        EXPECT_NEAR(kept, width, 2 * model->GetResolution());
      } else {
        EXPECT_LT(reached.kept, 1e-9 * size * (1 + row.far));
      }
      QelCloseVyrContainer(model);
    }
  }
}

// Below the level the length is cut to what the clone's extension reached, also beyond a far side
// that follows, as records made then replay it.
// The length is measured from the side along the iso line through the caller's point, wherever
// that point lies: through a point inside the patch, every sheet that is not refused grows by the
// length asked and keeps itself, as through a point on the side. Below the level the length ran
// from the point itself: the new side fell inside the patch, which lost that much of itself, or
// beyond the old side by less than the length asked.
TEST_F(SurfaceExtensionFamiliesTest, ThroughAPointInsideThePatchTheSideGrows) {
  int extended = 0;
  for (const ExtensionRow& row : Rows()) {
    if (row.weights == Weights::kUneven) continue;
    SCOPED_TRACE(testing::Message() << "size " << row.size << " side " << row.side << " weights "
                                    << static_cast<int>(row.weights) << " degrees " << row.degreeU
                                    << "," << row.degreeV << " reversed " << row.reversedU
                                    << " far " << row.far << " length " << row.lengthShare);
    for (const short level :
         {GetKqfVyrLevel(), short(QelVyrVersionLevel_SurfaceExtension_MeasuredFromTheSide - 1)}) {
      QelGeoFactory* model = VyrCreateRootContainer(
          "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.size));
      QelNurbsSurface* input = SheetOf(*model, row);
      QelNurbsSurface* target = SheetOf(*model, row);
      const QelSurLimits l = input->GetLimits();
      const double s = l.GetULow() + 0.45 * (l.GetUHigh() - l.GetULow());
      const double t = l.GetVLow() + 0.55 * (l.GetVHigh() - l.GetVLow());
      const QelSurParam point(s, t);
      const double length = row.lengthShare * row.size;
      const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(CreateFrFExtrapolNurbsSurCx6(
          model, GetVyrSoftwareConfiguration(level), target, &point, row.side, length));
      try {
        extension->Run();
      } catch (const QelError& error) {
        EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
        EXPECT_TRUE(SamePoles(*input, *target));
        QelCloseVyrContainer(model);
        continue;
      }
      const Reached reached = Measure(model, *input, *target, row.side, row.side <= 2 ? t : s);
      if (level == GetKqfVyrLevel()) {
        ++extended;
        EXPECT_NEAR(reached.length, length, model->GetResolution());
        EXPECT_LT(reached.kept, 1e-9 * row.size * (1 + row.far));
        EXPECT_LT(reached.angle, 1e-6);
      } else {
        // Short of the side the patch is cut; past it the side grows by less than asked.
        EXPECT_TRUE(reached.kept > 0.1 * row.size ||
                    std::abs(reached.length - length) > 0.1 * row.size)
            << "kept within " << reached.kept << ", grown by " << reached.length;
      }
      QelCloseVyrContainer(model);
    }
  }
  EXPECT_GE(extended, 10);
}

TEST_F(SurfaceExtensionFamiliesTest, FormerLevelCutsTheLength) {
  struct FormerCase {
    ExtensionRow row;
    bool follows;
  };
  const FormerCase cases[] = {
      {{4, 4, {0.15, 0.6}, {0.3, 0.38}, true, 1.0, 0, 2, 0.4, Weights::kUneven}, false},
      {{5, 5, {0.15, 0.6}, {0.3, 0.38}, false, 1.0, 1e5, 1, 1.5, Weights::kProduct}, true},
  };
  for (const FormerCase& former : cases) {
    const ExtensionRow& row = former.row;
    SCOPED_TRACE(testing::Message() << "side " << row.side << " follows " << former.follows);
    QelNurbsSurface* input = SheetOf(*factory, row);
    QelNurbsSurface* target = SheetOf(*factory, row);
    const QelSurLimits l = input->GetLimits();
    const QelSurParam point(row.side == 1 ? l.GetULow() : l.GetUHigh(),
                            l.GetVLow() + 0.61 * (l.GetVHigh() - l.GetVLow()));
    const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(CreateFrFExtrapolNurbsSurCx6(
        factory,
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_SurfaceExtension_RefuseShortLength - 1),
        target, &point, row.side, row.lengthShare));
    if (former.follows) extension->SetOppositeSideFollows();
    extension->Run();
    const Reached reached = Measure(factory, *input, *target, row.side, point.GetV());
    EXPECT_GT(reached.length, 0.01);
    EXPECT_LT(reached.length, row.lengthShare - 0.01);
    if (!former.follows) {
      EXPECT_LT(reached.kept, 1e-9);
    }
  }
}

}  // namespace
}  // namespace galvorn
