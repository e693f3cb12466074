#include "surface/net/trim/net_mf_extrapolation.h"

#include <cmath>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "surface/net/homogenization/dominant_curves.h"

namespace galvorn {

namespace {

const QelTolerance* ToleranceOf(const QelGeoFactory* factory) {
  return factory ? factory->GetTolerance() : &QelGetDefaultTolerance();
}

/// The unit vector of v, or (1, 0, 0) when v is null.
QelMathVector UnitOrX(const QelMathVector& v) {
  QelMathVector unit = v;
  if (unit.NormalizeOrZero() == 0.0) return QelMathVector(1.0, 0.0, 0.0);
  return unit;
}

}  // namespace

/// The derivatives at the extended end (outwards) and at the other end of the end arc.
struct QelFrFNetMFExtrapolation::EndData {
  double h = 0.0;
  QelMathVector d1;
  QelMathVector d2;
  QelMathVector innerD1;
  QelMathVector innerD2;
};

QelFrFNetMFExtrapolation::QelFrFNetMFExtrapolation(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   QelFrFNurbsMultiForm* source, int side)
    : _Factory(factory), _Configuration(configuration), _Side(side) {
  _Dimension = source->GetDimension();
  if (source->IsRational()) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetMFExtrapolation",
                           "non rational form expected");
  }
  if (source->GetNumberOfForms() > 1) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetMFExtrapolation",
                           "one form expected");
  }
  _Degree = source->GetKnotVector()->GetDegree();
  if (_Degree < 3) {
    _Raised = std::make_unique<QelFrFNurbsMultiForm>(*source);
    _Raised->IncreaseDegree(3 - _Degree);
    _Work = _Raised.get();
    _WorkDegree = 3;
  } else {
    _Work = source;
    _WorkDegree = _Degree;
  }
  const QelKnotVector& knots = *_Work->GetKnotVector();
  const int m = knots.GetNumberOfControlPoints();
  _KnotCount = knots.GetNumberOfKnots();
  for (int k = 0; k < 3; ++k) {
    _EndPoles[k] = _Work->GetOneControlPoint(_Side == 1 ? m - k : 1 + k, 1);
  }
}

QelFrFNetMFExtrapolation::~QelFrFNetMFExtrapolation() = default;

double QelFrFNetMFExtrapolation::ComputeCurvature(const QelMathVector& d1,
                                                  const QelMathVector& d2) const {
  const double speed = d1.Norm();
  if (speed < ToleranceOf(_Factory)->GetZeroRatio()) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "LoftExtrapolation",
                           "null first derivative");
  }
  return d1.Cross(d2).Norm() / (speed * speed * speed);
}

void QelFrFNetMFExtrapolation::Run() {
  if (_Result) return;
  const QelTolerance* tolerance = ToleranceOf(_Factory);
  const QelKnotVector& knots = *_Work->GetKnotVector();
  const int n = _KnotCount;
  EndData end;
  end.h = _Side == 0 ? knots.GetKnotValue(2) - knots.GetKnotValue(1)
                     : knots.GetKnotValue(n) - knots.GetKnotValue(n - 1);
  const QelKnotVector pieceKnots = BuildKnotVector(tolerance, 3, 0, {0.0, end.h}, {4, 4});

  // The derivatives of the end arc at both of its ends, outwards at the extended one.
  const int arc = _Side == 0 ? 1 : n - 1;
  QelMathPoint point;
  _Work->Eval(arc, _Side == 0 ? 0.0 : end.h, QelCrvEvalCommand::EvalUpToSecondDerivative, &point,
              &end.d1, &end.d2);
  _Work->Eval(arc, _Side == 0 ? end.h : 0.0, QelCrvEvalCommand::EvalUpToSecondDerivative, &point,
              &end.innerD1, &end.innerD2);
  if (_Dimension == 2) {
    for (QelMathVector* v : {&end.d1, &end.d2, &end.innerD1, &end.innerD2}) (*v)[2] = 0.0;
  }
  if (_Side == 0) end.d1 = -end.d1;

  // A cubic on [0, h] from Q0 has C'(0) = 3 (Q1 - Q0) / h and C''(0) = 6 (Q2 - 2 Q1 + Q0) / h^2.
  _NewPoles[0] = _EndPoles[0];
  _NewPoles[1] = _NewPoles[0] + (end.h / 3.0) * end.d1;
  _NewPoles[2] = _NewPoles[1] + (_NewPoles[1] - _NewPoles[0]) + (end.h * end.h / 6.0) * end.d2;
  ComputeLastPole(end);

  QelMathSetOfPoints poles(4);
  for (int k = 0; k < 4; ++k) poles[k] = _NewPoles[k];
  QelFrFNurbsMultiForm piece(_Configuration, poles, 0, pieceKnots, _Dimension == 2 ? 2 : 3, 1,
                             nullptr, tolerance);
  if (!_Factory) return;
  const double resolution = _Factory->GetResolution(0);
  const double first = knots.GetFirstKnot();
  const double last = knots.GetLastKnot();
  std::unique_ptr<QelFrFNurbsMultiForm> joined;
  if (_Side == 0) {
    piece.Invert();
    const QelFrFNurbsMultiForm* pieces[2] = {&piece, _Work};
    joined =
        std::make_unique<QelFrFNurbsMultiForm>(_Configuration, pieces, 2, resolution, tolerance);
    // The join starts at the first knot of the piece: shift it back so that the source keeps
    // its parameter values and the piece lies on [first - h, first].
    joined->ChangeParametricSpace(first - end.h, last);
  } else {
    const QelFrFNurbsMultiForm* pieces[2] = {_Work, &piece};
    joined =
        std::make_unique<QelFrFNurbsMultiForm>(_Configuration, pieces, 2, resolution, tolerance);
  }
  const QelKnotVector& joinedKnots = *joined->GetKnotVector();
  const int junction = _Side == 0 ? 2 : joinedKnots.GetNumberOfKnots() - 1;
  const double value = joinedKnots.GetKnotValue(junction);
  const int removal = joinedKnots.GetKnotMultiplicity(junction) + 2 - joinedKnots.GetDegree();
  joined->NaturalKnotRemoval(value, removal);
  _Result = std::move(joined);
}

/// Q3 ends the piece with the extrapolated curvature k3 = 3 a |d| / (2 L^2), where the last leg of
/// length L leaves Q2 at the angle whose sine is a off the chord d = Q2 - Q1, in the osculating
/// plane of the end. A straight or degenerate end goes on along d.
void QelFrFNetMFExtrapolation::ComputeLastPole(const EndData& end) {
  const double nu = ToleranceOf(_Factory)->GetZeroRatio();
  const double epsilon = ToleranceOf(_Factory)->GetScale() * nu;
  const QelMathVector d = _NewPoles[2] - _NewPoles[1];
  const QelMathVector e = _NewPoles[1] - _NewPoles[0];
  const double chord = d.Norm();
  double length = 0.5 * (e.Norm() + chord);
  const QelMathVector tangent = UnitOrX(d);
  const double k1 = ComputeCurvature(end.innerD1, end.innerD2);
  const double k0 = ComputeCurvature(end.d1, end.d2);
  QelMathPoint last;
  if (k1 >= nu && k0 >= nu && chord >= epsilon) {
    const double k3 = k0 <= k1 ? 1.0 / (2.0 / k0 - 1.0 / k1) : 2.0 * k0 - k1;
    double a = 3.0 * k3 * length * length / (2.0 * chord);
    if (a > 1.0) {
      length = std::sqrt(2.0 * chord / (3.0 * k3));
      a = 1.0;
    }
    const double b = std::sqrt(1.0 - a * a);
    const QelMathVector w = UnitOrX(e.Cross(d));
    const QelMathVector mu = UnitOrX(w.Cross(tangent));
    last = _NewPoles[2] + length * (b * tangent + a * mu);
  } else {
    last = _NewPoles[2] + length * tangent;
  }
  if (_Dimension == 2) last[2] = 0.0;
  _NewPoles[3] = last;
}

}  // namespace galvorn
