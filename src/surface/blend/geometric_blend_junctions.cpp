/*
 * Settles how neighbouring shapes of a group agree where one ends and the next begins, and repairs
 * the two outer ends of the group where they shrink to a point. The junction methods loop over the
 * same junctions, evaluate the two facing ends into plain copies, derive a common direction or
 * length per side, and write it back into both shapes. What passes between the steps is the state
 * of the shapes themselves, so each step evaluates its junctions afresh. Harmonising the lengths
 * runs the second pass itself, then smooths the imposed directions.
 */
#include <cmath>

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "surface/blend/geometric_blend_cx6.h"

namespace galvorn {

namespace {

/// Below this angle, in degrees, two tangent planes of a junction count as one.
constexpr double kSamePlaneAngle = 0.5;

/// One end of a shape, evaluated: its section points and side vectors (the tangents of sides 0
/// and 1, then their support normals).
struct ShapeEnd {
  QelMathSetOfPoints points;
  // Twelve doubles in four triples: the tangents start at 0 and 3, the normals at 6 and 9.
  double sides[12] = {};
  double parameter = 0.0;

  QelMathVector Tangent(int side) const { return QelMathVector(sides + 3 * side); }
  QelMathVector Normal(int side) const { return QelMathVector(sides + 6 + 3 * side); }
  /// The section point on the side's curve.
  const QelMathPoint& EndPoint(int side) const {
    // Side 0 reads the section from its front and side 1 from its back: of six points, side 1
    // takes index 5 here and 4 in SecondPoint, so a section needs at least two points.
    return points.GetPoint(side == 0 ? 0 : points.GetNumberOfElements() - 1);
  }
  /// The section point next to it.
  const QelMathPoint& SecondPoint(int side) const {
    return points.GetPoint(side == 0 ? 1 : points.GetNumberOfElements() - 2);
  }
  /// From the side's end point to its neighbour.
  QelMathVector Span(int side) const { return SecondPoint(side) - EndPoint(side); }
};

/// Evaluates the shape at the start (0) or the end (1) of its domains with an evaluation mode.
ShapeEnd EvaluateEnd(QelFrFGeneralBlextShape* shape, int end, int mode) {
  ShapeEnd result;
  const int domain = end == 0 ? 0 : shape->GetNbDomains() - 1;
  const QelMathInterval* interval = shape->GetDomain(domain);
  if (!interval) QelVyrRaiseNull();
  result.parameter = end == 0 ? interval->GetStart() : interval->GetEnd();
  // The domain is chosen before the point count is asked and the section evaluated.
  // DataFromLastEval must directly follow EvalPointSet, since it reads back that evaluation.
  shape->SetCurrentDomain(domain);
  shape->SetFastEval(mode);
  result.points.SetNumberOfElements(shape->GetNbOfPoints());
  shape->EvalPointSet(result.parameter, &result.points);
  shape->DataFromLastEval(1, nullptr, result.sides);
  // The mode is put back to 0, but the shape stays on the domain chosen here.
  shape->SetFastEval(0);
  return result;
}

double AngleInDegrees(const QelMathVector& a, const QelMathVector& b) {
  return a.GetAngleTo(b) * QelRadianToDegree;
}

/// Whether the switch "PamirelBlend1" is set, read once.
bool IsPeakFlatnessWidened() {
  // The static is set on the first call, so a later change of the environment has no effect in the
  // same run.
  static const bool set = QelGetEnv("PamirelBlend1") != nullptr;
  return set;
}

}  // namespace

/// The two shapes on either side of a junction: the earlier at the end of its last domain, the
/// later at the start of its first.
struct QelGeometricBlendSurfaceCx6::Junction {
  QelFrFGeneralBlextShape* earlier = nullptr;
  QelFrFGeneralBlextShape* later = nullptr;
  ShapeEnd atEarlier;
  ShapeEnd atLater;
};

int QelGeometricBlendSurfaceCx6::JunctionCount() const {
  // Three shapes in a row have two junctions, and three in a ring have three. A single closed
  // shape has one, with itself.
  const int count = static_cast<int>(_GroupShapes.size());
  return _BothClosed ? count : count - 1;
}

QelGeometricBlendSurfaceCx6::Junction QelGeometricBlendSurfaceCx6::EvaluateJunction(
    int junction, int mode) const {
  Junction result;
  result.earlier = _GroupShapes[junction];
  // The modulo joins the last shape to the first. For a single closed shape both pointers are
  // equal, and its end is copied out before its start is evaluated.
  result.later = _GroupShapes[(junction + 1) % _GroupShapes.size()];
  result.atEarlier = EvaluateEnd(result.earlier, 1, mode);
  result.atLater = EvaluateEnd(result.later, 0, mode);
  return result;
}

void QelGeometricBlendSurfaceCx6::RepairPointedEnds() {
  // Without this guard, front() and back() could be called on an empty list.
  if (!HasGroups()) return;
  RepairPointedEnd(_GroupShapes.front(), 0);
  RepairPointedEnd(_GroupShapes.back(), 1);
}

void QelGeometricBlendSurfaceCx6::RepairPointedEnd(QelFrFGeneralBlextShape* shape, int end) {
  const ShapeEnd at = EvaluateEnd(shape, end, 1);
  const double resolution = _CurveFactory->GetResolution(0);
  if (at.EndPoint(0).DistanceTo(at.EndPoint(1)) >= resolution) return;
  QelMathVector a = at.Tangent(0).Normalized();
  QelMathVector b = at.Tangent(1).Normalized();
  // Opposed tangents count as parallel, so only the line they run along matters.
  if (a.Dot(b) < 0.0) b = -b;
  const QelMathVector c = a.Cross(b);
  const bool widened =
      GetVyrLevel() >= QelVyrVersionLevel_Blend_NoFlatnessAtPeak || IsPeakFlatnessWidened();
  // The limit is one degree or half a degree in radians. It is compared with the sine of the
  // angle, which is practically equal to the angle at this size.
  const double limit = (widened ? 1.0 : 0.5) / QelRadianToDegree;
  if (c.Norm() <= limit) {
    // The two sides meet flat at the peak: the end runs along the mean of the support normals.
    const QelMathVector n1 = at.Normal(0).Normalized();
    QelMathVector n2 = at.Normal(1).Normalized();
    // Normals that face apart would cancel in the sum, so the second is turned to the side of the
    // first.
    if (n1.Dot(n2) <= 0.0) n2 = -n2;
    shape->ImposeEndDirection(end, n1 + n2);
  } else if (!widened) {
    shape->ImposeEndDirection(end, c);
  }
  HandSmoothedData(shape, false);
}

void QelGeometricBlendSurfaceCx6::HarmoniseJunctionsFirstPass() {
  // A single shape closed on itself gets no direction where its two tangent planes differ; the
  // test below skips that side.
  const bool keepApart =
      _BothClosed && _GroupShapes.size() == 1 && GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth;
  for (int j = 0; j < JunctionCount(); ++j) {
    const Junction at = EvaluateJunction(j, 3);
    for (int side = 0; side < 2; ++side) {
      if (SideContinuityMode(side) <= FrFC1) continue;
      const QelMathVector a = at.atEarlier.Normal(side), b = at.atLater.Normal(side);
      const double angle = AngleInDegrees(a, b);
      QelMathVector direction;
      const bool earlierPointed = at.earlier->IsReferenceSide(side);
      if (earlierPointed || at.later->IsReferenceSide(side)) {
        QelVyrOutput::GetOut() << "####_#### BlendSurfaceCx6 : IsPointed oublié " << '\n';
        const QelMathVector span = earlierPointed ? at.atEarlier.Span(side) : at.atLater.Span(side);
        const QelMathVector other = (earlierPointed ? b : a).Normalized();
        // Takes the span's part along the other normal away, leaving it in that tangent plane:
        // span (1, 0, 2) with normal (0, 0, 1) gives (1, 0, 0).
        direction = span - other * span.Dot(other);
      } else if (angle < kSamePlaneAngle) {
        direction = at.atEarlier.Span(side) + at.atLater.Span(side);
      } else {
        // The cross product of the normals runs along the line common to both tangent planes, the
        // one direction that suits both shapes.
        direction = a.Cross(b).Normalized();
      }
      if (keepApart && angle >= kSamePlaneAngle) continue;
      const QelRawColldouble vector{direction.GetX(), direction.GetY(), direction.GetZ()};
      const QelRawCollint flag{0};
      // Both shapes receive the same vector, each at its own end parameter.
      at.earlier->AddImposedDirections(side, QelRawColldouble{at.atEarlier.parameter}, vector,
                                       flag);
      at.later->AddImposedDirections(side, QelRawColldouble{at.atLater.parameter}, vector, flag);
    }
  }
}

void QelGeometricBlendSurfaceCx6::HarmoniseJunctionsSecondPass() {
  for (int j = 0; j < JunctionCount(); ++j) {
    const Junction at = EvaluateJunction(j, 0);
    for (int side = 0; side < 2; ++side) {
      if (SideContinuityMode(side) < FrFG2) continue;
      const QelMathVector a = at.atEarlier.Normal(side).Normalized();
      const QelMathVector b = at.atLater.Normal(side).Normalized();
      // Nearly parallel planes have no well-defined common line, so such a side keeps its values.
      if (AngleInDegrees(a, b) < kSamePlaneAngle) continue;
      const QelMathVector d = a.Cross(b).Normalized();
      // The two tangent planes through the second-row points meet along a line: the curvature
      // sides put the second rows' spans on it.
      const QelMathPlane first(at.atEarlier.SecondPoint(side), a);
      const QelMathPlane second(at.atLater.SecondPoint(side), b);
      QelMathLine line;
      if (first.Intersect(second, line) != QelMathPlane::kOneLine) continue;
      // Any point of the line serves, because wa and wb are perpendicular to d and the part along
      // the line drops out. With a = (0, 0, 1) and b = (0, 1, 0), an offset of (5, 2, 3) gives -2
      // for the earlier shape and 3 for the later.
      const QelMathVector offset = line.EvalPoint(0.0) - at.atEarlier.EndPoint(side);
      const QelMathVector wa = a.Cross(d).Normalized();
      const QelMathVector wb = b.Cross(d).Normalized();
      // Side and end both count from one here: the earlier shape sets 2 and the later 1, where
      // ScaleTensionValue takes 1 and 0.
      at.earlier->SetSideValue(side + 1, 2, offset.Dot(wa));
      at.later->SetSideValue(side + 1, 1, offset.Dot(wb));
    }
  }
}

void QelGeometricBlendSurfaceCx6::DistributeSideDirections() {
  const double t = QelToleranceOf(_CurveFactory).GetNoiseRatio();
  const bool closedAlone =
      GetVyrLevel() >= QelVyrVersionLevel_Blend_Smooth && _GroupShapes.size() == 1 && _BothClosed;
  for (QelFrFGeneralBlextShape* shape : _GroupShapes) {
    const double t0 = shape->GetDomain(0)->GetStart();
    const double t1 = shape->GetDomain(shape->GetNbDomains() - 1)->GetEnd();
    for (int side = 0; side < 2; ++side) {
      QelRawColldouble parameters, vectors;
      QelRawCollint flags;
      for (std::size_t i = 0; i < _DirectionParameters[side].size(); ++i) {
        const double p = _DirectionParameters[side][i];
        // The noise ratio widens the range a little, so a direction on a shared end parameter is
        // not lost to rounding and can reach both shapes.
        if (p < t0 - t || p > t1 + t) continue;
        const int flag = _DirectionFlags[side][i];
        const double fromEnd = std::min(std::abs(p - t0), std::abs(p - t1));
        // A direction with a nonzero flag is dropped near an end: on a range of 0 to 10, one at
        // 0.005 goes and one at 0.02 stays. A zero flag, or a single closed shape, keeps it.
        if (flag != 0 && fromEnd <= 0.001 * (t1 - t0) && !closedAlone) continue;
        parameters.Append(p);
        flags.Append(flag);
        for (int c = 0; c < 3; ++c) vectors.Append(_DirectionVectors[side][3 * i + c]);
      }
      if (parameters.Size() > 0) shape->AddImposedDirections(side, parameters, vectors, flags);
    }
    // Called even when this loop added nothing to the shape.
    shape->ApplyImposedDirections();
  }
}

void QelGeometricBlendSurfaceCx6::HarmoniseJunctionLengths() {
  const double zero = QelToleranceOf(_CurveFactory).GetZeroLength();
  for (int j = 0; j < JunctionCount(); ++j) {
    const Junction at = EvaluateJunction(j, 0);
    for (int side = 0; side < 2; ++side) {
      const double l1 = at.atEarlier.Span(side).Norm();
      const double l2 = at.atLater.Span(side).Norm();
      // A pointed junction has no span to even out.
      const bool pointed = l1 < zero || l2 < zero;
      // The geometric mean is the common target: lengths 4 and 9 give 6, hence factors 1.5 and
      // 0.667. A factor of 1 leaves a pointed side alone and avoids a division by zero.
      const double g = pointed ? 0.0 : std::sqrt(l1 * l2);
      at.earlier->ScaleTensionValue(side, 1, pointed ? 1.0 : g / l1);
      at.later->ScaleTensionValue(side, 0, pointed ? 1.0 : g / l2);
    }
  }
  // Runs after the scaling because it evaluates the second points again, and these must be the
  // ones the new tensions give.
  HarmoniseJunctionsSecondPass();
  for (QelFrFGeneralBlextShape* shape : _GroupShapes) shape->SmoothImposedDirections();
}

}  // namespace galvorn
