/*
 * Models a comb whose support curve has shrunk to one point, with directions given at a set of
 * parameters. The curve evaluator therefore answers the same point for any t, with zero
 * derivatives. A line is still created in the factory, because the limits need a curve to make
 * their parameters from. The local frame comes from the general evaluation, with its third axis
 * replaced by the normal to the first and last directions.
 */
#include "galvorn/comb/point_comb.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"

namespace galvorn {

QelFrFPointComb::QelFrFPointComb(QelGeoFactory* factory, const QelMathPoint& point,
                                 const QelMathSetOfPointsND* params,
                                 const QelMathSetOfPointsND* directions)
    : QelFrF3DComb(factory, nullptr, params, directions), _Point(point) {
  if (!factory || !params || !directions) QelVyrRaiseNull();
  QelRequireFinite(point, "point", QelInputErrorClass::kOperator);
  const double scale = GetTolerance()->GetScale();
  // The line's direction along x does not affect evaluation, as EvalCrv never reads the line; its
  // length follows the model scale.
  _SupportLine = factory->CreateLine(point, point + QelMathVector(scale, 0.0, 0.0));
  // The limits run from the first to the last entry of params, so 0, 0.5, 1 gives 0 and 1.
  _Limits = QelCrvLimits(_SupportLine->CreateParam(params->GetPoint(0)[0]),
                         _SupportLine->CreateParam(params->GetLastPoint()[0]));
}

QelFrFPointComb::~QelFrFPointComb() {
  // The constructor created this line for the comb alone, so it is removed along with it.
  if (_SupportLine && _Factory) _Factory->Remove(_SupportLine);
}

bool QelFrFPointComb::IsATypeOf(const QelTypeOfComb& type) const { return type == QelPointComb; }

void QelFrFPointComb::GetPoint(double* point) const {
  if (!point) return;
  point[0] = _Point.GetX();
  point[1] = _Point.GetY();
  point[2] = _Point.GetZ();
}

// The mask selects outputs by bit: 1 for the point, 2 for the first derivative, 4 for the second.
// A mask of 5 writes the point and a zero second derivative and leaves first untouched; null
// outputs are skipped.
void QelFrFPointComb::EvalCrv(double /*t*/, int mask, double* point, double* first,
                              double* second) const {
  if ((mask & 1) && point) GetPoint(point);
  for (double* zero : {(mask & 2) ? first : nullptr, (mask & 4) ? second : nullptr}) {
    if (zero) zero[0] = zero[1] = zero[2] = 0.0;
  }
}

void QelFrFPointComb::EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1,
                                           double* tangent, double* f3, double* df1,
                                           double* dTangent, double* df3) const {
  error.reset();
  EvalFrame(t, false, f1, tangent, f3, df1, dTangent, df3);
  const int count = GetNumberOfDirections();
  // One direction spans no plane, so f3 stays as EvalFrame computed it. With two or more, f3 must
  // not be null.
  if (count < 2) return;
  QelMathVector normal = GetDirection(0).Cross(GetDirection(count - 1));
  const double squared = normal.SquareNorm();
  // Directions (1, 0, 0) and (0, 1, 0) give (0, 0, 1). Parallel or opposite ones have a cross
  // product near zero, and the default vector is used instead of dividing by its norm.
  normal = squared <= SquaredLengthEpsilon() ? QelMathVector() : normal * (1.0 / normal.Norm());
  f3[0] = normal.GetX();
  f3[1] = normal.GetY();
  f3[2] = normal.GetZ();
}

void QelFrFPointComb::Dump() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const char* stars = "*******************************************";
  const double t0 = _Limits.GetLow().GetParam();
  const double t1 = _Limits.GetHigh().GetParam();
  out << stars << "\n";
  out << "     Dump  d'un QelFrFPointComb."
      << "\n";
  out << "  Dont le point est : ( " << _Point.GetX() << " , " << _Point.GetY() << " , "
      << _Point.GetZ() << " )"
      << "\n";
  out << "  Il est defini avec comme limites : (" << t0 << " , " << t1 << ")"
      << "\n";
  DumpLawsAndOrientations(out, 1.0);
  out << "  Est-il normalise : " << IsDirectionNormalized() << "\n";
  out << "  Il est defini par : " << GetNumberOfDirections() << " directions."
      << "\n";
  out << stars << "\n";
}

}  // namespace galvorn
