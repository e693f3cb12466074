/*
 * Represents a straight line as origin plus parameter times unit direction, so that the parameter
 * is a length. Set stores both after checking them and drops the arc equations made from the old
 * values. The factory creators choose the limits: two points bound the line to their segment,
 * while an origin and a direction keep the range of the model size from the constructor.
 */
#include "galvorn/platform/geometry/line.h"

#include <algorithm>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "platform/geometry/curves/planar_similarity.h"

namespace galvorn {

using geometry_checks::RequireFinite;

QelLine::QelLine(const QelGeoFactory* factory, const QelMathPoint& origin,
                 const QelMathDirection& direction)
    : QelCurve(factory) {
  Set(origin, direction);
  const double size = factory->GetModelSize();
  ResetLimits(-size, size, -size, size);
}

void QelLine::Set(const QelMathPoint& origin, const QelMathDirection& direction) {
  RequireFinite({origin.Data(), 3}, "origin of line");
  RequireFinite({direction.Data(), 3}, "direction of line");
  _Origin = origin;
  _Direction = direction;
  DropArcEquations();
}

void QelLine::EvalDerivatives(const QelCrvParam& param, int, QelCrvDerivatives& values) const {
  values = {QelMathVector(_Origin + _Direction * param.GetParam()), _Direction};
}

QelMathCurve* QelLine::GetMathCurve() const { return new QelMathLine(_Origin, _Direction); }

QelCrvEquations QelLine::CreateArcEquations(int) const {
  QelCrvEquations equations;
  for (int i = 0; i < 3; ++i) {
    equations[i] = std::make_unique<QelMathLinearX>(_Origin[i], _Direction[i]);
  }
  return equations;
}

QelMathBox QelLine::ComputeBox(const QelCrvLimits& limits) const {
  QelMathBox box;
  // A segment lies in the box of its two ends, so no point between them is needed.
  box.AddInside(EvalPoint(limits.GetLow()));
  box.AddInside(EvalPoint(limits.GetHigh()));
  return box;
}

QelCrvParam QelLine::FindNearestParam(const QelMathPoint& point) const {
  // The dot product is the signed length from the origin to the foot of the point, and a foot
  // beyond the maximal limits moves to the nearer one.
  return GetMaxLimits().Clamp(CreateParam((point - _Origin).Dot(_Direction)));
}

QelPCurve* QelLine::ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const {
  const QelMathPoint2D origin = curves::InPlane(plane.GetPlane(), _Origin);
  QelMathVector2D direction = curves::InPlane(plane.GetPlane(), _Direction);
  const double speed = direction.NormalizeOrZero();
  // A line perpendicular to the plane projects to a single point, so there is no curve to return
  // and map is left untouched.
  if (speed <= GetTolerance()->GetNoiseRatio()) return nullptr;

  // Lengths shrink by speed, and the new parameter counts from the foot of the plane's origin.
  // Speed 0.6, origin (2, 1) and direction (1, 0) take parameter 10 to 0.6 * 10 + 2 = 8.
  map = {speed, QelMathVector2D(origin).Dot(direction)};
  return GetFactory()->CreatePLine(origin, direction, 0, 0, &plane);
}

QelGeometry* QelLine::CreateImage(QelCloneManager& manager) const {
  QelLine* image = manager.GetFactory()->Make<QelLine>(
      manager.Move(_Origin), QelMathDirection::FromRaw(manager.Turn(_Direction)));
  CopyLimitsTo(*image, manager.GetParameterMap(this));
  return image;
}

void QelLine::Dump(QelVyrOutput& output) const {
  QelCurve::Dump(output);
  output << "  origin " << _Origin << ", direction " << _Direction << "\n";
}

QelLine* QelGeoFactory::CreateLine(const QelMathPoint& start, const QelMathPoint& end) const {
  const double length = start.DistanceTo(end);
  // Comes before the comparison below, which a NaN length would pass.
  RequireFinite({length}, "ends of line");
  if (length < _Tolerance->GetFineLength()) return nullptr;

  QelLine* line = Make<QelLine>(start, end - start);
  // The maximal limits grow to hold the end: model size 1000 and length 1500 give -1000 to 1500.
  line->DefineLimits({0.0, length}, {-GetModelSize(), std::max(GetModelSize(), length)});
  return line;
}

QelLine* QelGeoFactory::CreateLine(const QelMathPoint& origin,
                                   const QelMathVector& direction) const {
  // The negated test refuses NaN as well as a null vector, and also one so short that its square
  // underflows to 0.
  if (!(direction.SquareNorm() > 0)) {
    geometry_checks::RaiseBadValueWithDetail(
        "direction of line", "(%s, %s, %s) has no length above 0",
        QelNumberText(direction.GetX()).c_str(), QelNumberText(direction.GetY()).c_str(),
        QelNumberText(direction.GetZ()).c_str());
  }
  return Make<QelLine>(origin, direction);
}

QelLine* QelGeoFactory::CreateLine(const QelLine* line) const {
  return QelCloneGeometry(geometry_checks::RequireOperand(line, "line"), this);
}

}  // namespace galvorn
