#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// Tangent strips extracted along curves on generated supports: uneven knots, rational, reversed,
// far from the origin in a turned frame, at model sizes 1e-3 and 1e3. Measured from the support
// alone: form 1 is the curve and form 2 the curve moved by the target, each within the fitting
// tolerance at the curve's own parameters, the target computed here from the support's
// derivatives and the length rule.

namespace galvorn {
namespace {

using test::FamilyRow;

enum class Target { kIso, kOneVector, kNormalToCurve };

struct Strip {
  const char* name;
  Target target;
  bool circle;      // a long arc of a circle in the support's parameters rather than a line
  int orientation;  // -1 reverses the strip
};

QelPCurve* MakeCurve(QelGeoFactory& factory, QelSurface* support, bool circle) {
  const QelSurLimits box = support->GetLimits();
  if (!circle) {
    return factory.CreatePLine(QelSurParam(0.12, 0.2, box), QelSurParam(0.9, 0.83, box), support);
  }
  const double radius =
      0.3 * std::min(box.GetUHigh() - box.GetULow(), box.GetVHigh() - box.GetVLow());
  return factory.CreatePCircle(radius, QelSurParam(0.45, 0.55, box), 0.4, 4.9, support);
}

const QelMathVector kSlanted(0.31, -0.52, 0.79);

// The unit target at a parameter of the curve, from the support's derivatives: the first partial;
// the slanted vector in the tangent plane; the curve's (du, dv) on the unit partials turned a
// right angle about the normal, on the side of `side`.
QelMathVector UnitTarget(Target target, const QelPCurve& curve, double w,
                         const QelMathVector& side) {
  const QelSurParam uv = curve.EvalSurParam(QelCrvParam(w));
  QelSurEvalLocal local;
  curve.GetSupport()->Eval(uv, 3, local);
  const QelMathVector su = local.GetDu();
  QelMathVector sv = local.GetDv();
  // Beside a pole at the low u, where the partial along v vanishes, it is only the rounding of
  // coordinates far out: its direction is read from its series about the pole instead, where it
  // is null, Sv(u) = u Suv(u) - u^2 / 2 Suuv(u) + O(u^3), u counted from the pole.
  const QelSurLimits box = curve.GetSupport()->GetLimits();
  const double spanU = box.GetUHigh() - box.GetULow(), spanV = box.GetVHigh() - box.GetVLow();
  if (sv.Norm() * spanV < 1e-3 * su.Norm() * spanU) {
    sv = local.GetDuv() - local.GetDuuv() * ((uv.GetU() - box.GetULow()) / 2);
  }
  const QelMathVector normal = su.Cross(sv).Normalized();
  if (target == Target::kIso) return su.Normalized();
  if (target == Target::kOneVector) return (kSlanted - normal * kSlanted.Dot(normal)).Normalized();
  const double h = 1e-5 * (curve.GetLimits().GetHighValue() - curve.GetLimits().GetLowValue());
  const QelSurParam before = curve.EvalSurParam(QelCrvParam(w - h));
  const QelSurParam after = curve.EvalSurParam(QelCrvParam(w + h));
  const QelMathVector along = su.Normalized() * ((after.GetU() - before.GetU()) / (2 * h)) +
                              sv.Normalized() * ((after.GetV() - before.GetV()) / (2 * h));
  const QelMathVector across = along.Cross(normal).Normalized();
  return across.Dot(side) < 0 ? -across : across;
}

struct Extracted {
  std::unique_ptr<QelFrFNurbsMultiForm> strip;
  unsigned refused = 0;  // the code of the error raised
  double curve = 0;      // form 1 from the curve at equal parameters
  double moved = 0;      // form 2 from the moved curve at equal parameters
};

// Extracts the strip at the level over the limits (the curve's own by default) and measures it
// at 2001 even fractions of them, read at the same fractions of the strip's range: a range that
// collapses into a point gives a strip whose two forms run over the point and its target.
Extracted Extract(short level, const QelPCurve& curve, const Strip& strip, double tolerance,
                  double scale, const QelCrvLimits* given = nullptr) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
  QelPCurve* pcurve = const_cast<QelPCurve*>(&curve);
  const QelCrvLimits limits = given ? *given : curve.GetLimits();
  const double w0 = limits.GetLowValue(), w1 = limits.GetHighValue();
  const QelMathVector side = UnitTarget(Target::kNormalToCurve, curve, 0.5 * (w0 + w1), {});
  const QelMathDirection direction(side);
  std::unique_ptr<QelFrFExtractTangentMultiForm> extraction;
  if (strip.target == Target::kIso) {
    extraction = std::make_unique<QelFrFExtractTangentMultiForm>(config, pcurve, &limits,
                                                                 strip.orientation, tolerance, 1);
  } else if (strip.target == Target::kOneVector) {
    extraction = std::make_unique<QelFrFExtractTangentMultiForm>(
        config, pcurve, &limits, strip.orientation, tolerance, &kSlanted, nullptr, nullptr);
  } else {
    extraction = std::make_unique<QelFrFExtractTangentMultiForm>(
        config, pcurve, &limits, strip.orientation, tolerance, &direction);
  }
  Extracted result;
  try {
    extraction->Run();
  } catch (const QelError& error) {
    result.refused = error.GetId();
    return result;
  }
  result.strip.reset(extraction->GetTangentMultiForm());
  if (!result.strip) return result;
  const double length = std::max(10 * scale, 2 * tolerance / 0.000872);
  const QelKnotVector& knots = *result.strip->GetKnotVector();
  const double r0 = knots.GetKnotValue(1), r1 = knots.GetKnotValue(knots.GetNumberOfKnots());
  for (int k = 0; k <= 2000; ++k) {
    const double w = w0 + (w1 - w0) * k / 2000.0;
    const double at = w1 > w0 ? (w - w0) / (w1 - w0) : k / 2000.0;
    const double r = strip.orientation > 0 ? r0 + (r1 - r0) * at : r1 - (r1 - r0) * at;
    const QelMathPoint onCurve = curve.EvalPoint(QelCrvParam(w));
    const QelMathPoint moved = onCurve + UnitTarget(strip.target, curve, w, side) * length;
    result.curve = std::max(result.curve, result.strip->EvalPoint(r, 1).DistanceTo(onCurve));
    result.moved = std::max(result.moved, result.strip->EvalPoint(r, 2).DistanceTo(moved));
  }
  return result;
}

constexpr short kMeasuredLevel = QelVyrVersionLevel_TangentExtraction_FitMeasuredBetweenSamples;

// Each strip is within the tolerance, at a tenth of the resolution, the resolution and ten times
// it. Below the level that measures between the samples the fit was trusted there: 54 of the 160
// strips at the resolution and ten times it strayed beyond the tolerance, form 2 by up to 890
// tolerances and form 1 by up to 160. Below the level that keeps the least step of the sampling
// a parameter, models at the scale 1e3 were sampled at twenty even steps, too few for a tenth of
// the resolution to be met within the rounds of refinement: one strip far out was refused.
TEST(TangentExtractionFamilies, StripsFollowTheCurveAndItsTarget) {
  const Strip strips[] = {
      {"iso line", Target::kIso, false, 1},
      {"one vector circle", Target::kOneVector, true, 1},
      {"normal to curve line", Target::kNormalToCurve, false, 1},
      {"one vector line reversed", Target::kOneVector, false, -1},
      {"iso circle reversed", Target::kIso, true, -1},
  };
  for (const FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    for (const Strip& strip : strips) {
      const QelTemporary<QelPCurve> curve(MakeCurve(*factory, support.Get(), strip.circle));
      for (const double relative : {1e-4, 1e-3, 1e-2}) {
        SCOPED_TRACE(row.Name() + ", " + strip.name + ", " + std::to_string(relative));
        const double tolerance = relative * row.size;
        const Extracted e = Extract(GetKqfVyrLevel(), *curve, strip, tolerance, row.size);
        ASSERT_EQ(e.refused, 0u);
        ASSERT_NE(e.strip, nullptr);
        EXPECT_LE(e.curve, tolerance);
        EXPECT_LE(e.moved, tolerance);
      }
    }
  }
}

// Along the long arc the target normal to the curve turns more than a half turn, so the side of
// the one direction given flips it over where it crosses: no strip follows such a field. Below
// the level the fit of its samples answered success, more than a hundred tolerances off.
TEST(TangentExtractionFamilies, ATargetThatTurnsOverIsRefused) {
  const Strip strip{"normal to curve circle", Target::kNormalToCurve, true, -1};
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    const QelTemporary<QelPCurve> curve(MakeCurve(*factory, support.Get(), true));
    const double tolerance = 1e-3 * row.size;
    EXPECT_EQ(Extract(GetKqfVyrLevel(), *curve, strip, tolerance, row.size).refused, 0x2000au);
    const Extracted former = Extract(kMeasuredLevel - 1, *curve, strip, tolerance, row.size);
    ASSERT_NE(former.strip, nullptr);
    EXPECT_GT(former.moved, 100 * tolerance);
  }
}

// A strip scaled to its reference width after the fit: form 1 is the curve and form 2 the curve
// moved by the target at that width, read here from the imposed vectors alone. With one vector and
// a minimal norm the width is that norm all along; with two vectors made unit and their norms
// interpolated, it runs from the first norm to the second, the shorter, at the end.
struct WidenedStrip {
  const char* name;
  double first, second;  // the norms of the imposed vectors in model sizes; second 0: one vector
  double minimal;        // the minimal norm in model sizes, with one vector
  int orientation;
};

QelMathVector InTangentPlane(const QelPCurve& curve, double w, const QelMathVector& v) {
  QelSurEvalLocal local;
  curve.GetSupport()->Eval(curve.EvalSurParam(QelCrvParam(w)), 1, local);
  const QelMathVector normal = local.GetDu().Cross(local.GetDv()).Normalized();
  return (v - normal * v.Dot(normal)).Normalized();
}

// The largest distance of either form from the curve and the curve moved by the target at its
// width, at 2001 even parameters; -1 when refused.
double WidenedDeviation(const QelPCurve& curve, const WidenedStrip& strip, double tolerance,
                        double size) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelPCurve* pcurve = const_cast<QelPCurve*>(&curve);
  const QelCrvLimits limits = curve.GetLimits();
  const double w0 = limits.GetLowValue(), w1 = limits.GetHighValue();
  const QelMathVector other(-0.6, 0.2, 0.7);
  const QelMathVector v1 = kSlanted.Normalized() * (strip.first * size);
  const QelMathVector v2 = other.Normalized() * (strip.second * size);
  QelFrFExtractTangentMultiForm extraction(config, pcurve, &limits, strip.orientation, tolerance,
                                           &v1, strip.second > 0 ? &v2 : nullptr, nullptr);
  if (strip.second > 0) {
    extraction.ComputeLawOfNorms(0);
    extraction.ImposeNormValues();
  } else {
    extraction.ImposeMinimalNorm(strip.minimal * size);
  }
  try {
    extraction.Run();
  } catch (const QelError&) {
    return -1;
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> result(extraction.GetTangentMultiForm());
  double worst = 0;
  for (int k = 0; k <= 2000; ++k) {
    const double s = k / 2000.0, w = w0 + (w1 - w0) * s;
    const double r = strip.orientation > 0 ? w : w0 + w1 - w;
    QelMathVector target = InTangentPlane(curve, w, kSlanted) * (strip.minimal * size);
    if (strip.second > 0) {
      const QelMathVector v = kSlanted.Normalized() * (1 - s) + other.Normalized() * s;
      target = InTangentPlane(curve, w, v) * (((1 - s) * strip.first + s * strip.second) * size);
    }
    const QelMathPoint onCurve = curve.EvalPoint(QelCrvParam(w));
    worst = std::max(worst, result->EvalPoint(r, 1).DistanceTo(onCurve));
    worst = std::max(worst, result->EvalPoint(r, 2).DistanceTo(onCurve + target));
  }
  return worst;
}

// The width is imposed after the fit, which scales the errors of the displaced row with it: a
// strip widened k times lay up to 2k - 1 times the tolerance off. Below the level the fit was held
// to the tolerance alone, and the strips widened four times (the minimal norm of 40 sizes against
// the ten of the length rule) strayed up to 3.7 tolerances, those widened twice up to 1.9.
TEST(TangentExtractionFamilies, StripsScaledToTheirWidthStayWithinTheTolerance) {
  const WidenedStrip strips[] = {
      {"widened four times", 1, 0, 40, 1},
      {"two norms widened about twice", 30, 21, 0, 1},
      {"two norms widened about twice reversed", 30, 21, 0, -1},
      {"narrowed", 1, 0, 2, 1},
  };
  for (const FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    const QelTemporary<QelPCurve> curve(MakeCurve(*factory, support.Get(), true));
    for (const WidenedStrip& strip : strips) {
      SCOPED_TRACE(row.Name() + ", " + strip.name);
      const double tolerance = 1e-3 * row.size;
      const double deviation = WidenedDeviation(*curve, strip, tolerance, row.size);
      EXPECT_GE(deviation, 0);
      EXPECT_LE(deviation, tolerance);
    }
  }
}

// A law of norms that falls to nothing at the end where the strip is measured leaves a field no
// wider than the tolerance there, which no fit can widen to the reference within it: refused.
// Below the level it answered the strip widened some 4e8 times there, and its errors with it.
TEST(TangentExtractionFamilies, AStripTooNarrowToWidenIsRefused) {
  const FamilyRow row = test::AllFamilyRows().front();
  QelGeoFactoryPtr factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
  const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
  const QelTemporary<QelPCurve> curve(MakeCurve(*factory, support.Get(), true));
  const QelTemporary<QelLaw> norms(factory->CreateLinearLaw(0, 1, 1, 1e-7));
  const QelMathVector first = kSlanted * 30, second = QelMathVector(-0.6, 0.2, 0.7) * 21;
  const QelCrvLimits limits = curve->GetLimits();
  QelFrFExtractTangentMultiForm extraction(GetVyrSoftwareConfiguration(GetKqfVyrLevel()),
                                           curve.Get(), &limits, 1, 1e-3, &first, &second, nullptr);
  extraction.ImposeLawOfNorms(norms.Get(), 0, 1);
  EXPECT_THROW(
      {
        try {
          extraction.Run();
        } catch (const QelError& error) {
          EXPECT_EQ(error.GetId(), 0x2000au);
          throw;
        }
      },
      QelError);
}

// Strips along lines of a support with a pole, measured against the support's own derivatives,
// the partial along v beside the pole read from its series about it: a line that ends at the
// pole, one that starts there and is reversed, and the border gathered into the pole, whose curve
// is a point and whose strip a fan. The target normal to the curve weights the unit partials by
// the curve's derivatives: below the level that takes a vanishing partial's limit, the one along
// v was weighted at the pole as the first axis and every such strip was refused (16). Below the
// level that counts a partial under the rounding of coordinates as null, on the row a hundred
// thousand sizes out the partial along v within a millionth of the range from the pole was no
// longer above that rounding, the support's normal there turned by 2.6e-3 rad and the three
// strips that read it were refused.
TEST(TangentExtractionFamilies, StripsAtAPoleFollowTheSupportsLimits) {
  struct PoleStrip {
    Strip strip;
    double u0, v0, u1, v1;  // the line's ends as fractions of the support's box
  };
  const PoleStrip strips[] = {
      {{"iso to the pole", Target::kIso, false, 1}, 0.85, 0.25, 0, 0.7},
      {{"one vector to the pole", Target::kOneVector, false, 1}, 0.85, 0.25, 0, 0.7},
      {{"normal to curve to the pole", Target::kNormalToCurve, false, 1}, 0.85, 0.25, 0, 0.7},
      {{"one vector from the pole reversed", Target::kOneVector, false, -1}, 0, 0.3, 0.8, 0.9},
      {{"iso along the pole", Target::kIso, false, 1}, 0, 0.15, 0, 0.85},
      {{"one vector along the pole", Target::kOneVector, false, 1}, 0, 0.15, 0, 0.85},
  };
  int roundingRefused = 0, formerRefused = 0;
  for (const FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelTemporary<QelNurbsSurface> support(test::FamilyPoleSurface(*factory, row));
    const QelSurLimits box = support->GetLimits();
    for (const PoleStrip& pole : strips) {
      SCOPED_TRACE(row.Name() + ", " + pole.strip.name);
      const QelTemporary<QelPCurve> curve(factory->CreatePLine(
          QelSurParam(pole.u0, pole.v0, box), QelSurParam(pole.u1, pole.v1, box), support.Get()));
      const double tolerance = 1e-3 * row.size;
      const Extracted e = Extract(GetKqfVyrLevel(), *curve, pole.strip, tolerance, row.size);
      if (pole.strip.target == Target::kNormalToCurve) {
        const short former = QelVyrVersionLevel_TangentExtraction_UnitPartialsAtPoles - 1;
        formerRefused +=
            Extract(former, *curve, pole.strip, tolerance, row.size).refused == 0x2000au;
      }
      if (pole.strip.target != Target::kIso) {
        const short former = QelVyrVersionLevel_TangentExtraction_PartialsAboveRounding - 1;
        roundingRefused +=
            Extract(former, *curve, pole.strip, tolerance, row.size).refused == 0x2000au;
      }
      ASSERT_EQ(e.refused, 0u);
      ASSERT_NE(e.strip, nullptr);
      EXPECT_LE(e.curve, tolerance);
      EXPECT_LE(e.moved, tolerance);
    }
  }
  EXPECT_EQ(roundingRefused, 3);
  EXPECT_EQ(formerRefused, 16);
}

// Strips over a stretch of a line that ends at a pole of the support, shrinking into the pole: a
// thousandth of the line, a millionth, about the noise of the parameter and below it, and none.
// Each is the point and its target, or a strip along the stretch, within the tolerance of the
// field measured here. Below the level that counts a partial under the rounding of coordinates
// as null, 25 of the 240 such strips 1e4 sizes out and farther were refused or strayed.
TEST(TangentExtractionFamilies, CollapsedRangesGiveTheStripOfTheirStretch) {
  const Strip strips[] = {
      {"iso", Target::kIso, false, 1},
      {"one vector reversed", Target::kOneVector, false, -1},
      {"normal to curve", Target::kNormalToCurve, false, 1},
  };
  for (const FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelTemporary<QelNurbsSurface> support(test::FamilyPoleSurface(*factory, row));
    const QelSurLimits box = support->GetLimits();
    const QelTemporary<QelPCurve> curve(factory->CreatePLine(
        QelSurParam(0.85, 0.25, box), QelSurParam(0, 0.7, box), support.Get()));
    const double w0 = curve->GetLimits().GetLowValue(), w1 = curve->GetLimits().GetHighValue();
    for (const double share : {1e-3, 1e-6, 1e-9, 1e-12, 0.0}) {
      const QelCrvLimits stretch(w1 - share * (w1 - w0), w1);
      for (const Strip& strip : strips) {
        SCOPED_TRACE(row.Name() + ", " + strip.name + ", " + std::to_string(share));
        const double tolerance = 1e-3 * row.size;
        const Extracted e = Extract(GetKqfVyrLevel(), *curve, strip, tolerance, row.size, &stretch);
        ASSERT_EQ(e.refused, 0u);
        ASSERT_NE(e.strip, nullptr);
        EXPECT_LE(e.curve, tolerance);
        EXPECT_LE(e.moved, tolerance);
      }
    }
  }
}

/// The p-curve of a curve that runs a twentieth of the model size above the support, projected
/// back onto it along its normal: a quintic in (u, v) of the projection's own making.
QelPCurve* ProjectedCurve(const QelGeoFactory& factory, QelSurface& support, double size) {
  const QelSurLimits box = support.GetLimits();
  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 8; ++k) {
    const double t = k / 8.0;
    const QelSurParam uv(0.15 + 0.7 * t, 0.2 + 0.55 * t + 0.1 * std::sin(5 * t), box);
    QelMathVector normal;
    support.EvalNormal(uv, normal);
    points.AddPoint(support.EvalPoint(uv) + normal * (0.05 * size));
  }
  const QelTemporary<QelNurbsCurve> above(factory.CreateInterpolatingCurve(points));
  const std::unique_ptr<QelProjectionCrvSur> projection(
      QelCreateProjection(&factory, nullptr, above.Get(), nullptr, &support, nullptr));
  projection->Run();
  if (projection->GetNumberOfCurves() != 1) return nullptr;
  projection->BeginCurves();
  projection->NextCurve();
  return projection->GetPCurve();
}

// Strips along curves projected onto the support, whose p-curves are fitted quintics on knots of
// their own rather than lines and arcs of the parameters.
TEST(TangentExtractionFamilies, StripsAlongProjectedCurvesFollowTheirTarget) {
  const Strip strips[] = {
      {"iso", Target::kIso, false, 1},
      {"one vector reversed", Target::kOneVector, false, -1},
      {"normal to curve", Target::kNormalToCurve, false, 1},
      {"normal to curve reversed", Target::kNormalToCurve, false, -1},
  };
  for (const FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    const QelTemporary<QelPCurve> curve(ProjectedCurve(*factory, *support, row.size));
    ASSERT_NE(curve.Get(), nullptr) << row.Name();
    for (const Strip& strip : strips) {
      for (const double relative : {1e-4, 1e-3}) {
        SCOPED_TRACE(row.Name() + ", " + strip.name + ", " + std::to_string(relative));
        const double tolerance = relative * row.size;
        const Extracted e = Extract(GetKqfVyrLevel(), *curve, strip, tolerance, row.size);
        ASSERT_EQ(e.refused, 0u);
        ASSERT_NE(e.strip, nullptr);
        EXPECT_LE(e.curve, tolerance);
        EXPECT_LE(e.moved, tolerance);
      }
    }
  }
}

// How far the strip's slope of form 2 at its two ends lies from the field's, relative to it: the
// field is the curve moved by the target at `length`, differenced here over a ten-thousandth of the
// curve's range, one-sided and of second order, and read against the strip at its own parameter.
double EndSlopeMiss(const QelPCurve& curve, const Strip& strip, const QelFrFNurbsMultiForm& result,
                    double length) {
  const double w0 = curve.GetLimits().GetLowValue(), w1 = curve.GetLimits().GetHighValue();
  const QelMathVector side = UnitTarget(Target::kNormalToCurve, curve, 0.5 * (w0 + w1), {});
  const QelMathPoint base = curve.EvalPoint(QelCrvParam(w0));
  const auto field = [&](double w) {
    return (curve.EvalPoint(QelCrvParam(w)) - base) +
           UnitTarget(strip.target, curve, w, side) * length;
  };
  const QelKnotVector& knots = *result.GetKnotVector();
  const double r0 = knots.GetKnotValue(1), r1 = knots.GetKnotValue(knots.GetNumberOfKnots());
  double worst = 0;
  for (const bool low : {true, false}) {
    const double w = low ? w0 : w1, h = (low ? 1e-4 : -1e-4) * (w1 - w0);
    const QelMathVector slope = (field(w + h) * 4.0 - field(w) * 3.0 - field(w + 2 * h)) / (2 * h);
    QelMathPoint point;
    QelMathVector derivative;
    result.EvalAtParameter(low == (strip.orientation > 0) ? r0 : r1,
                           QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &derivative, nullptr,
                           nullptr, 2);
    const QelMathVector strips = derivative * ((r1 - r0) / (w1 - w0) * strip.orientation);
    worst = std::max(worst, (strips - slope).Norm() / slope.Norm());
  }
  return worst;
}

/// The shorter of the strip's first and last knot spans, as a share of its range.
double ShortestEndSpan(const QelFrFNurbsMultiForm& result) {
  const QelKnotVector& knots = *result.GetKnotVector();
  const int n = knots.GetNumberOfKnots();
  const double r0 = knots.GetKnotValue(1), r1 = knots.GetKnotValue(n);
  return std::min(knots.GetKnotValue(2) - r0, r1 - knots.GetKnotValue(n - 1)) / (r1 - r0);
}

// Strips along the border of a pole sheet from its pole, as a fill takes its cross tangents along
// a side there, on the family rows at the sizes 1e-3 and 1e3, the sheet with a tangent plane at the
// pole or an apex. The sampling differentiates the field along the parameter, and its derivatives
// at the ends become the fit's end tangents: the strip's slope there is read against the field's
// own, differenced here, with its end knot spans. Below the level that takes the step from the
// range, the step was 1e-5 of the model scale: 1e-8 on this range of about 2 at the size 1e-3,
// where beside the pole the differences read the field's rounding. Strips followed their field
// within the tolerance, but their slope at the pole was up to 92 times the field's off, and their
// fit crowded its knots into the first 7.5e-7 of the range there; at the size 1e3 the step of 1e-2
// left their slope up to 5.6e-3 off. Now their slope is within 3.9e-4 of the field's about the
// origin, 9.2e-4 at 1e3 sizes out and 7.3e-3 at 1e4, and no end span is shorter than 6.4e-3 of the
// range. Farther out the field's own rounding at the pole leaves the slope up to 8e-2 off, as it
// does at the size 1: there only the tolerance is asked.
TEST(TangentExtractionFamilies, StripsFromAPoleTakeTheFieldsSlopeAtEverySize) {
  const Strip strips[] = {
      {"normal to curve", Target::kNormalToCurve, false, 1},
      {"iso", Target::kIso, false, 1},
      {"one vector reversed", Target::kOneVector, false, -1},
  };
  constexpr short kFormer = QelVyrVersionLevel_TangentExtraction_StepOfTheParameter - 1;
  int formerMissed = 0, measured = 0;
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    if (row.size == 1) continue;
    const double sizesOut = row.offset / row.size;
    // The rounding of the coordinates grows with the distance from the origin.
    const double slopeBound = 2e-3 * std::max(1.0, sizesOut / 1e3);
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    for (const bool tangentPlane : {true, false}) {
      const QelTemporary<QelNurbsSurface> support(
          test::FamilyPoleSurface(*factory, row, tangentPlane));
      const QelSurLimits box = support->GetLimits();
      const QelTemporary<QelPCurve> curve(
          factory->CreatePLine(QelSurParam(0, 0, box), QelSurParam(0.8, 0, box), support.Get()));
      const double tolerance = 1e-3 * row.size;
      const double length = std::max(10 * row.size, 2 * tolerance / 0.000872);
      for (const Strip& strip : strips) {
        SCOPED_TRACE(row.Name() + (tangentPlane ? ", tangent plane, " : ", apex, ") + strip.name);
        const Extracted e = Extract(GetKqfVyrLevel(), *curve, strip, tolerance, row.size);
        ASSERT_EQ(e.refused, 0u);
        ASSERT_NE(e.strip, nullptr);
        EXPECT_LE(e.curve, tolerance);
        EXPECT_LE(e.moved, tolerance);
        if (sizesOut > 1e4) continue;
        ++measured;
        EXPECT_LE(EndSlopeMiss(*curve, strip, *e.strip, length), slopeBound);
        EXPECT_GE(ShortestEndSpan(*e.strip), 1e-3);
        const Extracted former = Extract(kFormer, *curve, strip, tolerance, row.size);
        ASSERT_NE(former.strip, nullptr);
        formerMissed += EndSlopeMiss(*curve, strip, *former.strip, length) > slopeBound ||
                        ShortestEndSpan(*former.strip) < 1e-3;
      }
    }
  }
  // Below the level 44 of them missed the slope or crowded their end knots.
  EXPECT_EQ(measured, 66);
  EXPECT_GE(formerMissed, 40);
}

}  // namespace
}  // namespace galvorn
