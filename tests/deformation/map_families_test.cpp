#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/spatial_transformation.h"
#include "galvorn/deformation/wrap_curve_frame.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// The surface and wrap-curve maps tried on generated families: uneven knots, rational, reversed,
// far from the origin, at model sizes 1e-3 and 1e3. Each is measured against what the map is
// defined to do, from the geometry alone: a target that is a rigid motion of the reference gives
// that motion, and a point at height w over the reference surface lands at height w over the
// target surface at the same normalised parameters.

namespace galvorn {
namespace {

using test::FamilyRow;

// A rotation (its rows) and a translation of ten model sizes.
struct RigidMotion {
  QelMathVector rows[3] = {QelMathVector(0, 0.6, 0.8), QelMathVector(1, 0, 0),
                           QelMathVector(0, 0.8, -0.6)};
  QelMathVector shift;
  QelMathVector Turn(const QelMathVector& v) const {
    return QelMathVector(rows[0].Dot(v), rows[1].Dot(v), rows[2].Dot(v));
  }
  // About `centre`, so that a shape far out stays far out.
  QelMathPoint centre;
  QelMathPoint operator()(const QelMathPoint& x) const { return centre + Turn(x - centre) + shift; }
};

RigidMotion MotionFor(const FamilyRow& row) {
  RigidMotion motion;
  motion.centre = row.Origin();
  motion.shift = QelMathVector(10, -4, 7) * row.size;
  return motion;
}

// Rounding at the row's distance from the origin.
double Rounding(const FamilyRow& row) { return 1e-15 * (row.offset + 30 * row.size); }

void MovePoles(QelNurbsSurface& surface, const RigidMotion& motion) {
  for (int i = 1; i <= surface.GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= surface.GetNumberOfControlPointsV(); ++j) {
      surface.SetOneControlPoint(i, j, motion(surface.GetOneControlPoint(i, j)));
    }
  }
}

void MovePoles(QelNurbsCurve& curve, const RigidMotion& motion) {
  for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i) {
    curve.SetOneControlPoint(i, motion(curve.GetOneControlPoint(i)));
  }
}

// The row's surface with its poles bent by up to about a model size: a target on the same
// parameters as the reference but of another shape.
QelTemporary<QelNurbsSurface> BentTarget(const QelGeoFactory& factory, const FamilyRow& row) {
  QelTemporary<QelNurbsSurface> target(test::FamilySurface(factory, row));
  for (int i = 1; i <= target->GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= target->GetNumberOfControlPointsV(); ++j) {
      const QelMathVector bend(0.3 * std::cos(0.7 * i), 0.2 * j, 0.9 * std::sin(1.1 * i + j));
      target->SetOneControlPoint(i, j, target->GetOneControlPoint(i, j) + bend * row.size);
    }
  }
  return target;
}

// The surface map from the whole of `reference` onto the whole of `target`.
QelRef<QelWrapSurfaceGeoMap> WholeSurfaceMap(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* config,
                                             const QelSurface& reference,
                                             const QelSurface& target) {
  QelSurLimits* noLimits = nullptr;
  return QelRef<QelWrapSurfaceGeoMap>::Adopt(
      new QelWrapSurfaceGeoMap(factory, config, &reference, noLimits, &target, noLimits));
}

struct SurfacePoint {
  QelMathPoint point;
  QelMathVector normal;
};

// The point and unit normal at the normalised parameters (a, b) of the surface's limits.
SurfacePoint At(const QelSurface& surface, double a, double b,
                const QelSurLimits* limits = nullptr) {
  const QelSurParam param(a, b, limits ? *limits : surface.GetLimits());
  QelSurEvalLocal local;
  surface.Eval(surface.CreateParam(param.GetU(), param.GetV()), 1, local);
  return {local.GetPoint(), local.GetDu().Cross(local.GetDv()).Normalized()};
}

// The largest distance between the map's image of a point and the expected one, over an uneven
// grid of points at heights w over the reference surface, inside its limits.
template <class Expected>
double LargestMiss(QelMapFunctionXYZ& map, const QelSurface& reference, double height,
                   const Expected& expected, const QelSurLimits* limits = nullptr) {
  double miss = 0;
  for (const double a : {0.11, 0.37, 0.52, 0.8, 0.93}) {
    for (const double b : {0.07, 0.29, 0.64, 0.88}) {
      for (const double w : {-height, 0.0, 0.6 * height}) {
        const SurfacePoint s = At(reference, a, b, limits);
        const QelMathPoint x = s.point + s.normal * w;
        QelMathPoint d;
        if (map.Eval(x, d) != 0) return 1e300;
        miss = std::max(miss, (x + QelMathVector(d)).DistanceTo(expected(a, b, w, x)));
      }
    }
  }
  return miss;
}

// The largest difference between the map's first derivatives at x and central differences of
// its displacement, step h.
double DerivativeMiss(QelMapFunctionXYZ& map, const QelMathPoint& x, double h) {
  QelMathVector columns[3];
  if (map.EvalFirstDeriv(x, columns[0], columns[1], columns[2]) != 0) return 1e300;
  const QelMathVector units[] = {QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                 QelMathVector(0, 0, 1)};
  double miss = 0;
  for (int k = 0; k < 3; ++k) {
    QelMathPoint before, after;
    if (map.Eval(x - units[k] * h, before) != 0 || map.Eval(x + units[k] * h, after) != 0)
      return 1e300;
    miss = std::max(miss, (QelMathVector(after - before) / (2 * h) - columns[k]).Norm());
  }
  return miss;
}

// A target that is the reference moved rigidly: the map is that motion, and its derivatives are
// the rotation less the identity, at points on the reference surface and off it (where they
// depend on the derivatives of the normal).
TEST(MapFamiliesTest, SurfaceMapOntoAMovedCopyIsTheRigidMotion) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsSurface> reference(test::FamilySurface(*factory, row));
    QelTemporary<QelNurbsSurface> target(test::FamilySurface(*factory, row));
    const RigidMotion motion = MotionFor(row);
    MovePoles(*target, motion);
    auto map = WholeSurfaceMap(factory.get(), config, *reference, *target);
    const double height = 0.15 * row.size;
    EXPECT_LT(LargestMiss(*map, *reference, height,
                          [&](double, double, double, const QelMathPoint& x) { return motion(x); }),
              1e4 * Rounding(row));

    const QelMathVector units[] = {QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                   QelMathVector(0, 0, 1)};
    double worst = 0;
    for (const double w : {0.0, height}) {
      const SurfacePoint s = At(*reference, 0.43, 0.58);
      const QelMathPoint x = s.point + s.normal * w;
      QelMathVector columns[3];
      ASSERT_EQ(map->EvalFirstDeriv(x, columns[0], columns[1], columns[2]), 0);
      for (int k = 0; k < 3; ++k) {
        worst = std::max(worst, (columns[k] + units[k] - motion.Turn(units[k])).Norm());
      }
    }
    EXPECT_LT(worst, 1e-9);
  }
}

// A bent target on the same parameters: a point at height w over the reference lands at height w
// over the target, along the target's normal, at the same normalised parameters of the limits of
// each (the surfaces' own, or parts of them that differ); or along the reference's normal there
// when the command keeps the analysis normal.
TEST(MapFamiliesTest, SurfaceMapKeepsTheHeightOverTheTarget) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const std::pair<bool, bool>& mode :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
      const bool keepNormal = mode.first;
      const bool onParts = mode.second;
      SCOPED_TRACE(row.Name() + (keepNormal ? " analysis normal" : "") + (onParts ? " parts" : ""));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelTemporary<QelNurbsSurface> reference(test::FamilySurface(*factory, row));
      const QelTemporary<QelNurbsSurface> target = BentTarget(*factory, row);
      // Parts in normalised parameters of the surfaces' own limits.
      const auto part = [](const QelSurface& surface, double a0, double b0, double a1, double b1) {
        const QelSurParam low(a0, b0, surface.GetLimits()), high(a1, b1, surface.GetLimits());
        return QelSurLimits(std::min(low.GetU(), high.GetU()), std::min(low.GetV(), high.GetV()),
                            std::max(low.GetU(), high.GetU()), std::max(low.GetV(), high.GetV()));
      };
      QelSurLimits referencePart = part(*reference, 0.1, 0.2, 0.8, 0.9);
      QelSurLimits targetPart = part(*target, 0.15, 0.05, 0.95, 0.7);
      QelSurLimits* referenceLimits = onParts ? &referencePart : nullptr;
      QelSurLimits* targetLimits = onParts ? &targetPart : nullptr;
      QelGlobdefCommand command;
      if (keepNormal) command.SetKeepAnalysisNormalForSynth();
      auto map = QelRef<QelWrapSurfaceGeoMap>::Adopt(
          new QelWrapSurfaceGeoMap(factory.get(), config, reference.Get(), referenceLimits,
                                   target.Get(), targetLimits, command));
      const double miss = LargestMiss(
          *map, *reference, 0.15 * row.size,
          [&](double a, double b, double w, const QelMathPoint&) {
            const SurfacePoint t = At(*target, a, b, targetLimits);
            return t.point +
                   (keepNormal ? At(*reference, a, b, referenceLimits).normal : t.normal) * w;
          },
          referenceLimits);
      // The foot of a point on the reference is found by a projection that stops at a fraction
      // of the resolution.
      EXPECT_LT(miss, 1e-6 * row.size + 1e4 * Rounding(row));
      const SurfacePoint inside = At(*reference, 0.43, 0.58);
      const double derivativeMiss =
          DerivativeMiss(*map, inside.point + inside.normal * (0.1 * row.size), 1e-3 * row.size);
      // Measured 3.5e-7: the differences divide what the projection leaves by their step.
      EXPECT_LT(derivativeMiss, 1e-5);
    }
  }
}

// Central differences, step h, of the map's first derivatives at x: the second derivatives
// xx, yy, zz, xy, xz, yz. False when the map refuses a point.
bool CentralSecondDerivatives(QelMapFunctionXYZ& map, const QelMathPoint& x, double h,
                              QelMathVector (&second)[6]) {
  const QelMathVector units[] = {QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                 QelMathVector(0, 0, 1)};
  QelMathVector differences[3][3];  // [k][c]: the derivative along axis k of column c
  for (int k = 0; k < 3; ++k) {
    QelMathVector before[3], after[3];
    if (map.EvalFirstDeriv(x - units[k] * h, before[0], before[1], before[2]) != 0 ||
        map.EvalFirstDeriv(x + units[k] * h, after[0], after[1], after[2]) != 0)
      return false;
    for (int c = 0; c < 3; ++c) differences[k][c] = (after[c] - before[c]) / (2 * h);
  }
  second[0] = differences[0][0];
  second[1] = differences[1][1];
  second[2] = differences[2][2];
  second[3] = (differences[1][0] + differences[0][1]) / 2;
  second[4] = (differences[2][0] + differences[0][2]) / 2;
  second[5] = (differences[2][1] + differences[1][2]) / 2;
  return true;
}

// The largest difference between two sets of second derivatives over the largest of the
// expected ones (or `floor`).
double RelativeMiss(const QelMathVector (&second)[6], const QelMathVector (&expected)[6],
                    double floor) {
  double miss = 0, largest = floor;
  for (int k = 0; k < 6; ++k) {
    miss = std::max(miss, (second[k] - expected[k]).Norm());
    largest = std::max(largest, expected[k].Norm());
  }
  return miss / largest;
}

// The surface map onto a bent target, off the reference: its second derivatives against central
// differences of its first derivatives, relative to their size, at every model size and place.
TEST(MapFamiliesTest, SurfaceMapSecondDerivativesFollowTheFirst) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsSurface> reference(test::FamilySurface(*factory, row));
    const QelTemporary<QelNurbsSurface> target = BentTarget(*factory, row);
    auto map = WholeSurfaceMap(factory.get(), config, *reference, *target);
    double miss = 0;
    for (const auto& [a, b] : {std::pair{0.43, 0.58}, std::pair{0.27, 0.71}}) {
      const SurfacePoint inside = At(*reference, a, b);
      const QelMathPoint x = inside.point + inside.normal * (0.1 * row.size);
      QelMathVector expected[6], second[6];
      ASSERT_TRUE(CentralSecondDerivatives(*map, x, 1e-3 * row.size, expected));
      ASSERT_EQ(
          map->EvalSecondDeriv(x, second[0], second[1], second[2], second[3], second[4], second[5]),
          0);
      miss = std::max(miss, RelativeMiss(second, expected, 1e-2 / row.size));
    }
    // The stencil's step is a fixed part of the model scale, so that the miss is the same at
    // every size: measured below 4e-6 of the second derivatives' size (a step fixed in model
    // units left 1.8e-3 at model size 1e-3 and 4.8e-5 at 1e3, a million out). What is left is
    // the rounding of the first derivatives divided by the map's own step, 2.5e-6 of the scale:
    // the coordinates carry 1e-16 of their distance from the origin, which is `offset / size`
    // times the shape, so the miss grows with that ratio (2.5e-5 at 1e5, where the differences of
    // this test give the same figure at steps of 3e-4 to 3e-3 of the size).
    EXPECT_LT(miss, 1e-5 + 5e-10 * row.offset / row.size);
  }
}

// A spine, a direction curve above it and `count` curves beside it, all of the row's kind.
struct CurveFamilySet {
  std::vector<QelTemporary<QelNurbsCurve>> curves;  // spine, direction, then the family
  QelNurbsCurve* Spine() const { return curves[0].Get(); }
  QelNurbsCurve* Direction() const { return curves[1].Get(); }
  std::vector<QelNurbsCurve*> Family() const {
    std::vector<QelNurbsCurve*> family;
    for (size_t i = 2; i < curves.size(); ++i) family.push_back(curves[i].Get());
    return family;
  }
};

QelNurbsCurve* SideCurve(const QelGeoFactory& factory, const FamilyRow& row, double side,
                         double height) {
  const int count = row.degree + 4;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const QelMathVector local(2.5 * i, 0.6 * std::sin(0.9 * i) + side + 0.1 * side * std::cos(i),
                              0.4 * std::cos(0.6 * i) + height);
    poles.push_back(row.Place(local));
    weights.push_back(row.rational ? 1.0 + 0.5 * std::sin(1.3 * i + side) : 1.0);
  }
  std::vector<double> knots{-0.7};
  for (int i = 1; i < count - row.degree; ++i) {
    knots.push_back(-0.7 + 3.0 * (i + 0.3 * std::sin(2.0 * i)) / (count - row.degree));
  }
  knots.push_back(2.3);
  if (row.reversed) {
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
    std::vector<double> mirrored;
    for (auto it = knots.rbegin(); it != knots.rend(); ++it) mirrored.push_back(1.6 - *it);
    knots = mirrored;
  }
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(row.degree, knots, 1), row.rational,
                                  poles, weights.data());
}

/// `mixed` runs the second and fourth curves of the family against the spine.
CurveFamilySet MakeCurveSet(const QelGeoFactory& factory, const FamilyRow& row, int count,
                            bool mixed = false) {
  CurveFamilySet set;
  set.curves.emplace_back(SideCurve(factory, row, 0, 0));
  set.curves.emplace_back(SideCurve(factory, row, 0, 3));
  static constexpr double kSides[] = {-2.2, 0.9, 2.6, 4.1};
  for (int i = 0; i < count; ++i) {
    FamilyRow own = row;
    own.reversed = mixed && i % 2 == 1 ? !row.reversed : row.reversed;
    set.curves.emplace_back(SideCurve(factory, own, kSides[i], 0.5));
  }
  return set;
}

// The wrap-curve map, in its first mode, from the first `count` curves of `reference` onto those
// of `target`.
QelRef<QelWrapCurveGeoMap> WrapCurveMap(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                                        const CurveFamilySet& reference,
                                        const CurveFamilySet& target, int count) {
  std::vector<QelNurbsCurve*> referenceFamily = reference.Family(), targetFamily = target.Family();
  return QelRef<QelWrapCurveGeoMap>::Adopt(new QelWrapCurveGeoMap(
      factory, config, reference.Spine(), 1, reference.Direction(), referenceFamily.data(),
      target.Spine(), target.Direction(), targetFamily.data(), count));
}

// Every curve of the target moved by one rigid motion: the gaps keep their widths, so the map is
// the motion, with the rotation less the identity as its derivatives; also with curves that run
// against the spine. At model size 1e3 the
// curves, 2e4 long, run over a parameter range of 3: they are no short curves.
TEST(MapFamiliesTest, WrapCurveMapOntoMovedCurvesIsTheRigidMotion) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const auto& [count, mixed] :
         {std::pair{1, false}, std::pair{2, false}, std::pair{4, false}, std::pair{2, true},
          std::pair{4, true}}) {
      SCOPED_TRACE(row.Name() + " curves " + std::to_string(count) + (mixed ? " mixed" : ""));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const CurveFamilySet reference = MakeCurveSet(*factory, row, count, mixed);
      const CurveFamilySet target = MakeCurveSet(*factory, row, count, mixed);
      const RigidMotion motion = MotionFor(row);
      for (const auto& curve : target.curves) MovePoles(*curve, motion);
      auto map = WrapCurveMap(factory.get(), config, reference, target, count);
      double miss = 0, derivative = 0;
      const QelMathVector units[] = {QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                                     QelMathVector(0, 0, 1)};
      int evaluated = 0;
      for (const double s : {0.13, 0.4, 0.66, 0.9}) {
        const QelNurbsCurve& spine = *reference.Spine();
        const double t = spine.GetLimits().GetLowValue() +
                         s * (spine.GetLimits().GetHighValue() - spine.GetLimits().GetLowValue());
        for (const QelMathVector across : {QelMathVector(0, -1.1, 0.7), QelMathVector(0, 1.7, 0.2),
                                           QelMathVector(0, 3.3, -0.4)}) {
          const QelMathPoint x =
              spine.EvalPoint(spine.CreateParam(t)) + row.Turn(across) * row.size;
          QelMathPoint d;
          if (map->Eval(x, d) != 0) {
            ADD_FAILURE() << "refused at " << s << " across " << across.GetY();
            continue;
          }
          miss = std::max(miss, (x + QelMathVector(d)).DistanceTo(motion(x)));
          QelMathVector columns[3];
          EXPECT_EQ(map->EvalFirstDeriv(x, columns[0], columns[1], columns[2]), 0);
          for (int k = 0; k < 3; ++k) {
            derivative =
                std::max(derivative, (columns[k] + units[k] - motion.Turn(units[k])).Norm());
          }
          ++evaluated;
        }
      }
      EXPECT_EQ(evaluated, 12);
      // The point is carried in the normal plane of its foot on the spine, which the platform's
      // projection finds to its fine length: 1e-11 of the size mostly, 7e-7 once, where a foot
      // lies at a knot of a rational quadratic spine and the knot is answered for it.
      EXPECT_LT(miss, 2e-6 * row.size + 1e4 * Rounding(row));
      EXPECT_LT(derivative, 1e-8);
    }
  }
}

// The crossing of a curve with the normal plane of a spine at t, by Newton's method from the same
// parameter (the curves of a set run alongside their spine on the same range).
QelMathPoint Crossing(const QelNurbsCurve& curve, const QelNurbsCurve& spine, double t) {
  const QelMathPoint s = spine.EvalPoint(spine.CreateParam(t));
  const QelMathVector tangent = spine.EvalFirstDeriv(spine.CreateParam(t));
  double p = t;
  for (int i = 0; i < 60; ++i) {
    const QelCrvParam at = curve.CreateParam(p);
    const double f = (curve.EvalPoint(at) - s).Dot(tangent);
    const double step = f / curve.EvalFirstDeriv(at).Dot(tangent);
    p -= step;
    if (std::fabs(step) < 1e-15) break;
  }
  return curve.EvalPoint(curve.CreateParam(p));
}

// The frame at spine parameter t, from its definition: the crossing P of curve `index`, W towards
// the crossing of the direction curve, V = W x S' normalised; with two curves or more, both turn
// over when V does not run from the first curve to the second.
struct OneCurveFrame {
  QelMathPoint p;
  QelMathVector v, w;
};

OneCurveFrame FrameAt(const CurveFamilySet& set, double t, int index = 0) {
  const QelNurbsCurve& spine = *set.Spine();
  const QelMathPoint s = spine.EvalPoint(spine.CreateParam(t));
  const QelMathVector tangent = spine.EvalFirstDeriv(spine.CreateParam(t));
  const std::vector<QelNurbsCurve*> family = set.Family();
  OneCurveFrame frame;
  frame.p = Crossing(*family[index], spine, t);
  frame.w = (Crossing(*set.Direction(), spine, t) - s).Normalized();
  frame.v = frame.w.Cross(tangent).Normalized();
  if (family.size() >= 2 &&
      (Crossing(*family[1], spine, t) - Crossing(*family[0], spine, t)).Dot(frame.v) < 0) {
    frame.v = -frame.v;
    frame.w = -frame.w;
  }
  return frame;
}

// The length of a curve from its start to t: five-point Gauss on 40 slices of every knot span,
// so that no slice straddles a knot.
double LengthTo(const QelNurbsCurve& curve, double t) {
  static constexpr double kNodes[] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                      0.5384693101056831, 0.9061798459386640};
  static constexpr double kWeights[] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                        0.4786286704993665, 0.2369268850561891};
  const QelKnotVector& knots = *curve.GetKnotVector();
  double length = 0;
  for (int k = 0; k + 1 < knots.GetNumberOfKnots(); ++k) {
    const double a = knots.GetKnots()[k], b = std::min(knots.GetKnots()[k + 1], t);
    for (int slice = 0; slice < 40 && b > a; ++slice) {
      const double from = a + (b - a) * slice / 40, to = a + (b - a) * (slice + 1) / 40;
      for (int g = 0; g < 5; ++g) {
        const double x = 0.5 * (from + to) + 0.5 * (to - from) * kNodes[g];
        length +=
            0.5 * (to - from) * kWeights[g] * curve.EvalFirstDeriv(curve.CreateParam(x)).Norm();
      }
    }
  }
  return length;
}

// The parameter at a fraction of the curve's length, by bisection.
double AtLengthFraction(const QelNurbsCurve& curve, double fraction) {
  double low = curve.GetLimits().GetLowValue(), high = curve.GetLimits().GetHighValue();
  const double wanted = fraction * LengthTo(curve, high);
  for (int i = 0; i < 55; ++i) {
    const double middle = 0.5 * (low + high);
    (LengthTo(curve, middle) < wanted ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

// A bent target for one curve: every pole moved by its own smooth field, so the curve's distance
// to the spine and the direction curve's both change along the spine.
void Bend(CurveFamilySet& set, double size) {
  for (size_t k = 0; k < set.curves.size(); ++k) {
    QelNurbsCurve& curve = *set.curves[k];
    for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i) {
      const QelMathVector field(0.1 * std::sin(0.4 * i + k), 0.5 * std::sin(0.7 * i) + 0.3 * k,
                                0.4 * std::cos(0.5 * i + 0.2 * k));
      curve.SetOneControlPoint(i, curve.GetOneControlPoint(i) + field * size);
    }
  }
}

// One curve beside a spine, onto a bent target: a point keeps its spine parameter (or, with the
// length parametrisation, its fraction of the spine's length), its distance across along V from
// the curve and its height along W, measured in frames rebuilt from their definition on the
// geometry.
TEST(MapFamiliesTest, WrapCurveMapOfOneCurveKeepsItsCoordinates) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const bool byLength : {false, true}) {
      SCOPED_TRACE(row.Name() + (byLength ? " by length" : " by parameter"));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const CurveFamilySet reference = MakeCurveSet(*factory, row, 1);
      CurveFamilySet target = MakeCurveSet(*factory, row, 1);
      Bend(target, row.size);
      auto map = WrapCurveMap(factory.get(), config, reference, target, 1);
      if (byLength) {
        QelTkvBase* analysis = nullptr;
        QelTkvBase* synthesis = nullptr;
        map->GetAnaSynth(analysis, &synthesis);
        static_cast<QelTkvCrvWrap*>(analysis)->UseLengthParam(1);
      }
      const QelNurbsCurve& spine = *reference.Spine();
      const double low = spine.GetLimits().GetLowValue(), high = spine.GetLimits().GetHighValue();
      double miss = 0;
      for (const double s : {0.07, 0.35, 0.61, 0.94}) {
        const double t = low + s * (high - low);
        const double tTarget =
            byLength ? AtLengthFraction(*target.Spine(), LengthTo(spine, t) / LengthTo(spine, high))
                     : t;
        const OneCurveFrame from = FrameAt(reference, t), to = FrameAt(target, tTarget);
        for (const double across : {-1.3, 0.4, 2.1}) {
          for (const double height : {-0.6, 0.0, 0.9}) {
            // The point at (v, w) in the reference frame, in its spine's normal plane.
            const QelMathPoint x =
                from.p + from.v * (across * row.size) + from.w * (height * row.size);
            QelMathPoint d;
            if (map->Eval(x, d) != 0) {
              ADD_FAILURE() << "refused at " << s;
              continue;
            }
            const QelMathPoint expected =
                to.p + to.v * (across * row.size) + to.w * (height * row.size);
            miss = std::max(miss, (x + QelMathVector(d)).DistanceTo(expected));
          }
        }
      }
      const OneCurveFrame middle = FrameAt(reference, low + 0.5 * (high - low));
      const double derivativeMiss = DerivativeMiss(
          *map, middle.p + (middle.v * 0.7 + middle.w * 0.3) * row.size, 1e-3 * row.size);
      EXPECT_LT(derivativeMiss, 1e-6);  // measured 6e-8
      // Built in the normal plane at a given spine parameter, the points meet the projection's
      // tolerance by construction: measured below 4e-12 of the size by parameter. By length, the
      // spine's lengths are asked to a thousandth of the resolution (measured 3e-10 of the size).
      EXPECT_LT(miss, (byLength ? 1e-6 : 1e-9) * row.size + 1e4 * Rounding(row));
    }
  }
}

// A curve of the row's kind beside a spine, with poles from the fraction `first` to `last` of
// its parameter range; a fraction past 1 goes on along the spine's end tangent, as far beyond
// its end plane as that part of the range would take it along the spine's chord.
QelNurbsCurve* CurveBesideSpine(const QelGeoFactory& factory, const FamilyRow& row,
                                const QelNurbsCurve& spine, double first, double last) {
  const int count = row.degree + 4;
  const double low = spine.GetLimits().GetLowValue(), high = spine.GetLimits().GetHighValue();
  const QelMathPoint start = spine.EvalPoint(spine.CreateParam(low));
  const QelMathPoint end = spine.EvalPoint(spine.CreateParam(high));
  const QelMathVector tangent =
      QelMathVector(end - spine.EvalPoint(spine.CreateParam(high - 1e-4 * (high - low))))
          .Normalized();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const double fraction = first + (last - first) * i / (count - 1);
    const QelMathVector across(0.1 * std::sin(i), 0.4 + 0.2 * std::cos(1.3 * i), 0.3);
    const QelMathPoint onSpine =
        fraction <= 1 ? spine.EvalPoint(spine.CreateParam(low + (high - low) * fraction))
                      : end + tangent * ((fraction - 1) * start.DistanceTo(end));
    poles.push_back(onSpine + across * row.size);
    weights.push_back(row.rational ? 1.0 + 0.4 * std::sin(0.8 * i) : 1.0);
  }
  std::vector<double> knots{0};
  for (int i = 1; i < count - row.degree; ++i) knots.push_back(i + 0.35 * std::sin(1.7 * i));
  knots.push_back(count - row.degree);
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(row.degree, knots, 1), row.rational,
                                  poles, weights.data());
}

// A curve of the row's kind beside the middle of a spine, inside its end planes.
QelNurbsCurve* InnerCurve(const QelGeoFactory& factory, const FamilyRow& row,
                          const QelNurbsCurve& spine) {
  return CurveBesideSpine(factory, row, spine, 0.15, 0.85);
}

// The largest distance between `curve` and the image of `before` by `motion`, over 201 samples.
double MissFromMoved(const QelNurbsCurve& curve, const QelNurbsCurve& before,
                     const RigidMotion& motion) {
  const double low = before.GetLimits().GetLowValue(), high = before.GetLimits().GetHighValue();
  double miss = 0;
  for (int k = 0; k <= 200; ++k) {
    const double t = low + (high - low) * k / 200.0;
    miss = std::max(miss, curve.EvalPoint(curve.CreateParam(t))
                              .DistanceTo(motion(before.EvalPoint(before.CreateParam(t)))));
  }
  return miss;
}

// The wrap-curve deformation operator on the same families: a curve beside the spine and inside
// its end planes, deformed from curves onto a rigidly moved copy of them, is the moved curve, to
// what the map and the refit leave.
TEST(MapFamiliesTest, WrapCurveOperatorOntoMovedCurvesMovesTheCurveRigidly) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const CurveFamilySet reference = MakeCurveSet(*factory, row, 2);
    const CurveFamilySet target = MakeCurveSet(*factory, row, 2);
    const RigidMotion motion = MotionFor(row);
    for (const auto& curve : target.curves) MovePoles(*curve, motion);
    std::vector<QelNurbsCurve*> referenceFamily = reference.Family(),
                                targetFamily = target.Family();
    QelTemporary<QelNurbsCurve> curve(InnerCurve(*factory, row, *reference.Spine()));
    const QelTemporary<QelNurbsCurve> before(InnerCurve(*factory, row, *reference.Spine()));
    QelGeometry* geometries[] = {curve.Get()};
    std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
        factory.get(), reference.Spine(), reference.Direction(), 2, referenceFamily.data(),
        target.Spine(), target.Direction(), targetFamily.data(), 1, geometries, QelSkillAdvanced));
    deformation->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    deformation->Run();
    ASSERT_EQ(deformation->GetResult(), 1);
    EXPECT_EQ(deformation->GetUndeformedSampleCount(), 0);
    EXPECT_LT(MissFromMoved(*curve, *before, motion), 2e-6 * row.size + 1e4 * Rounding(row));
  }
}

// The same with a second curve whose far end runs past the spine's last end plane: no frame
// carries the samples out there, so they stay put and the refit bends that curve far off the
// moved one. The operator still answers that every geometry was deformed, as curves carried in
// part count as deformed, and tells how many samples it left behind: none of the inner curve's.
TEST(MapFamiliesTest, WrapCurveOperatorCountsTheSamplesBeyondTheEndPlanes) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const CurveFamilySet reference = MakeCurveSet(*factory, row, 2);
    const CurveFamilySet target = MakeCurveSet(*factory, row, 2);
    const RigidMotion motion = MotionFor(row);
    for (const auto& curve : target.curves) MovePoles(*curve, motion);
    std::vector<QelNurbsCurve*> referenceFamily = reference.Family(),
                                targetFamily = target.Family();
    const QelNurbsCurve& spine = *reference.Spine();
    QelTemporary<QelNurbsCurve> inner(InnerCurve(*factory, row, spine));
    QelTemporary<QelNurbsCurve> innerAgain(InnerCurve(*factory, row, spine));
    QelTemporary<QelNurbsCurve> outer(CurveBesideSpine(*factory, row, spine, 0.5, 1.6));
    const QelTemporary<QelNurbsCurve> outerBefore(CurveBesideSpine(*factory, row, spine, 0.5, 1.6));
    const auto deform = [&](std::vector<QelGeometry*> geometries) {
      std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
          factory.get(), reference.Spine(), reference.Direction(), 2, referenceFamily.data(),
          target.Spine(), target.Direction(), targetFamily.data(), int(geometries.size()),
          geometries.data(), QelSkillAdvanced));
      deformation->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
      deformation->Run();
      return deformation;
    };
    const std::unique_ptr<QelGlobalDeformation> alone = deform({inner.Get()});
    EXPECT_EQ(alone->GetUndeformedSampleCount(), 0);
    const std::unique_ptr<QelGlobalDeformation> both = deform({innerAgain.Get(), outer.Get()});
    EXPECT_EQ(both->GetResult(), 1);
    // The outer curve's last sample lies 0.6 of the spine's chord beyond the end plane, its first
    // in the middle of the spine: some of its degree + 4 samples are left behind, not all.
    const int undeformed = both->GetUndeformedSampleCount();
    EXPECT_GT(undeformed, 0);
    EXPECT_LT(undeformed, row.degree + 4);
    EXPECT_GT(MissFromMoved(*outer, *outerBefore, motion), 0.1 * row.size);
  }
}

// The spatial transformation of a surface map onto a bent target, at points over the reference:
// its point is the map's image, a transformed derivative is the derivative of the image along it,
// and a transformed normal is normal to the transformed tangent plane.
TEST(MapFamiliesTest, SpatialTransformationOfASurfaceMap) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsSurface> reference(test::FamilySurface(*factory, row));
    const QelTemporary<QelNurbsSurface> target = BentTarget(*factory, row);
    auto map = WholeSurfaceMap(factory.get(), config, *reference, *target);
    const std::unique_ptr<QelSpatialTransfo> transformation(QelCreateSpatialTransfo(map.Get()));
    double point = 0, derivative = 0, normal = 0;
    for (const double a : {0.3, 0.62}) {
      for (const double w : {0.0, 0.1}) {
        const QelSurParam param(a, 0.45, reference->GetLimits());
        QelSurEvalLocal local;
        reference->Eval(reference->CreateParam(param.GetU(), param.GetV()), 1, local);
        const QelMathVector n = local.GetDu().Cross(local.GetDv()).Normalized();
        const QelMathPoint x = local.GetPoint() + n * (w * row.size);
        ASSERT_EQ(transformation->Run(x), 0);
        QelMathPoint image, d;
        ASSERT_EQ(transformation->GetPoint(image), 0);
        ASSERT_EQ(map->Eval(x, d), 0);
        point = std::max(point, image.DistanceTo(x + QelMathVector(d)));
        // Along each tangent of the reference, against central differences of the image.
        QelMathVector transformed[2];
        const QelMathVector tangents[2] = {local.GetDu().Normalized(), local.GetDv().Normalized()};
        for (int k = 0; k < 2; ++k) {
          transformation->TransformDeriv(tangents[k], transformed[k]);
          const double h = 1e-3 * row.size;
          QelMathPoint before, after;
          map->Eval(x - tangents[k] * h, before);
          map->Eval(x + tangents[k] * h, after);
          const QelMathVector differences = tangents[k] + QelMathVector(after - before) / (2 * h);
          derivative = std::max(derivative, (differences - transformed[k]).Norm());
        }
        QelMathVector transformedNormal;
        transformation->TransformNormal(QelMathDirection(n), transformedNormal);
        const QelMathVector unit = transformedNormal.Normalized();
        normal = std::max(normal, std::max(std::fabs(unit.Dot(transformed[0].Normalized())),
                                           std::fabs(unit.Dot(transformed[1].Normalized()))));
      }
    }
    EXPECT_LT(point, 1e4 * Rounding(row));
    EXPECT_LT(derivative, 1e-5);  // as the map's own derivatives
    EXPECT_LT(normal, 1e-9);
  }
}

// Two curves onto bent ones, with straight continuations before the first curve (second order)
// and beyond the last (first order): a point out there keeps its distance along V from the
// nearer outer curve and its height along W.
TEST(MapFamiliesTest, WrapCurveMapContinuesBeyondTheOuterCurves) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const CurveFamilySet reference = MakeCurveSet(*factory, row, 2);
    CurveFamilySet target = MakeCurveSet(*factory, row, 2);
    Bend(target, row.size);
    auto map = WrapCurveMap(factory.get(), config, reference, target, 2);
    QelTkvBase* analysis = nullptr;
    QelTkvBase* synthesis = nullptr;
    map->GetAnaSynth(analysis, &synthesis);
    static_cast<QelTkvCrvWrap*>(analysis)->SetContAtFirstRef(2);
    static_cast<QelTkvCrvWrap*>(analysis)->SetContAtLastRef(1);
    const QelNurbsCurve& spine = *reference.Spine();
    const double low = spine.GetLimits().GetLowValue(), high = spine.GetLimits().GetHighValue();
    double miss = 0;
    for (const double s : {0.12, 0.48, 0.83}) {
      const double t = low + s * (high - low);
      for (const auto& [index, across] :
           {std::pair{0, -0.6}, std::pair{0, -1.5}, std::pair{1, 0.8}, std::pair{1, 1.9}}) {
        const OneCurveFrame from = FrameAt(reference, t, index), to = FrameAt(target, t, index);
        for (const double height : {-0.4, 0.7}) {
          const QelMathPoint x =
              from.p + from.v * (across * row.size) + from.w * (height * row.size);
          QelMathPoint d;
          if (map->Eval(x, d) != 0) {
            ADD_FAILURE() << "refused at " << s << " across " << across;
            continue;
          }
          const QelMathPoint expected =
              to.p + to.v * (across * row.size) + to.w * (height * row.size);
          miss = std::max(miss, (x + QelMathVector(d)).DistanceTo(expected));
        }
      }
    }
    EXPECT_LT(miss, 1e-9 * row.size + 1e4 * Rounding(row));
  }
}

// Two curves onto bent ones, without continuity at either: the traversal curve is the segment
// between the crossings and the modulation the identity, so a point at a fraction of that segment
// and a height over it lands at the same fraction of the target's segment and the same height.
TEST(MapFamiliesTest, WrapCurveMapKeepsTheFractionAcrossAStraightGap) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const CurveFamilySet reference = MakeCurveSet(*factory, row, 2);
    CurveFamilySet target = MakeCurveSet(*factory, row, 2);
    Bend(target, row.size);
    auto map = WrapCurveMap(factory.get(), config, reference, target, 2);
    const QelNurbsCurve& spine = *reference.Spine();
    const double low = spine.GetLimits().GetLowValue(), high = spine.GetLimits().GetHighValue();
    double miss = 0;
    for (const double s : {0.12, 0.48, 0.83}) {
      const double t = low + s * (high - low);
      const OneCurveFrame from = FrameAt(reference, t), to = FrameAt(target, t);
      const QelMathPoint fromEnd = FrameAt(reference, t, 1).p, toEnd = FrameAt(target, t, 1).p;
      for (const double r : {0.0, 0.2, 0.55, 0.9}) {
        for (const double height : {-0.4, 0.7}) {
          const QelMathPoint x =
              from.p + QelMathVector(fromEnd - from.p) * r + from.w * (height * row.size);
          QelMathPoint d;
          if (map->Eval(x, d) != 0) {
            ADD_FAILURE() << "refused at " << s << " fraction " << r;
            continue;
          }
          const QelMathPoint expected =
              to.p + QelMathVector(toEnd - to.p) * r + to.w * (height * row.size);
          miss = std::max(miss, (x + QelMathVector(d)).DistanceTo(expected));
        }
      }
    }
    EXPECT_LT(miss, 1e-9 * row.size + 1e4 * Rounding(row));
  }
}

}  // namespace
}  // namespace galvorn
