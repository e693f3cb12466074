#include "galvorn/surface/blend/connect_rows.h"

#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/numerics/connect_points.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

QelFrFConnectRows::QelFrFConnectRows(const QelGeoFactory* factory,
                                     const QelFrFNurbsMultiForm* source,
                                     const QelKnotVector* sourceKnotsAcross, int continuity,
                                     const QelKnotVector* patchKnotsAcross)
    : _Factory(factory),
      _Source(source),
      _SourceKnotsAcross(sourceKnotsAcross),
      _PatchKnotsAcross(patchKnotsAcross),
      _Continuity(continuity) {
  if (!_PatchKnotsAcross) {
    _MadePatchKnots = std::make_unique<QelKnotVector>(continuity);
    _PatchKnotsAcross = _MadePatchKnots.get();
  }
  if (!source) return;
  _Rational = source->IsRational() ? 1 : 0;
  _Rows = continuity + 1;
  _Dimension = source->GetDimension();
  _PolesPerRow = source->GetNumberOfCPsByForm();
  const int forms = source->GetNumberOfForms();
  if (forms < 2) return;
  // Without its knots across, the source is one Bezier arc across its forms.
  if (!_SourceKnotsAcross) {
    _MadeSourceKnots = std::make_unique<QelKnotVector>(forms - 1);
    _SourceKnotsAcross = _MadeSourceKnots.get();
  }
  const int degrees[2] = {_PatchKnotsAcross->GetDegree(), _SourceKnotsAcross->GetDegree()};
  _Connector = std::make_unique<QelFrFConnectPoints>(degrees);
  _Connector->SetBiPolesRatio(1.0);
  const QelKnotVector* const knots[2] = {_SourceKnotsAcross, _PatchKnotsAcross};
  const int sides[2] = {1, 1};
  _Connector->SetKnotVectors(knots, sides);
}

QelFrFConnectRows::~QelFrFConnectRows() { Clean(); }

void QelFrFConnectRows::SetTangentRatios(double start, double end) {
  QelRequireFinite(start, "start", QelInputErrorClass::kOperator);
  QelRequireFinite(end, "end", QelInputErrorClass::kOperator);
  _TangentRatios[0] = start;
  _TangentRatios[1] = end;
}

void QelFrFConnectRows::SetEndAngles(double start, double end) {
  QelRequireFinite(start, "start", QelInputErrorClass::kOperator);
  QelRequireFinite(end, "end", QelInputErrorClass::kOperator);
  _EndAngles[0] = start;
  _EndAngles[1] = end;
}

void QelFrFConnectRows::SetCurvatureRatios(const double ratios[2]) {
  QelRequireFinite(ratios[0], "ratios", QelInputErrorClass::kOperator);
  QelRequireFinite(ratios[1], "ratios", QelInputErrorClass::kOperator);
  _CurvatureRatios[0] = ratios[0];
  _CurvatureRatios[1] = ratios[1];
}

void QelFrFConnectRows::BuildRows() {
  _Result.reset();
  if (!_Source) QelVyrRaiseNull();

  // Placeholder poles of weight 1 on a copy of the source's knots along.
  const QelKnotVector along(*_Source->GetKnotVector(), 1.0, 0.0);
  const std::vector<QelMathPoint> poles(static_cast<std::size_t>(_Rows) * _PolesPerRow);
  const std::vector<double> weights(poles.size(), 1.0);
  auto result =
      std::make_unique<QelFrFNurbsMultiForm>(_Source->GetSoftwareConfiguration(), poles.data(),
                                             _Rational, along, _Dimension, _Rows, weights.data());
  for (int j = 1; j <= _PolesPerRow; ++j) {
    result->SetOneControlPoint(j, 1, _Source->GetOneControlPoint(j, 1));
    if (_Rational) result->SetOneWeight(j, 1, _Source->GetOneWeight(j, 1));
  }
  if (_Continuity == 1 || _Continuity == 2) {
    if (!_Connector) QelVyrRaiseNull();
    const double ratio = 0.5 * (_TangentRatios[0] + _TangentRatios[1]);
    _Connector->SetBiPolesRatio(ratio);
    BuildSecondRow(*result);
    if (_Continuity == 2) {
      // q grows with r^2: r sqrt(w) makes it q w, as the knot spacing asks (EndSpacingWeight).
      _Connector->SetBiPolesRatio(ratio * std::sqrt(EndSpacingWeight()));
      _Connector->SetTriPolesRatio(_CurvatureRatios);
      BuildThirdRow(*result);
    }
  }
  _Result = std::move(result);
}

/// The connector keeps its own formulas, which leave out the knot spacing; it comes in here, in
/// the ratio it is handed. At the clamped start of a B-spline of degree d with poles P0, P1, P2,
/// end arc h and two end arcs together H (h again when the knot between them is multiple),
///   C' = d (P1 - P0) / h,   C'' = d (d - 1) / h ((P2 - P1) / H - (P1 - P0) / h).
/// With P1 - P0 = r (B - A), the patch's C' is a multiple m of the neighbour's, and its C'' is m^2
/// times the neighbour's C'' plus a multiple of C' (which the tangent term of the formula sets)
/// only when the neighbour's C - B enters the patch's P2 - P1 with the connector's weight q times
/// w = (H / h of the patch) (h / H of the neighbour). The connector's formula is that of w = 1,
/// two Bezier arcs for instance; one arc on each side gives w = 1 exactly, and the same bits.
double QelFrFConnectRows::EndSpacingWeight() const {
  // The neighbour's end arc and two arcs first, then the patch's (knots {Kc, Kp}).
  const std::array<double, 4>& spacing = _Connector->GetKnotValues();
  return (spacing[3] / spacing[2]) * (spacing[0] / spacing[1]);
}

/// P(j, 2) = M(j, 1) + r (M(j, 2) - M(j, 1)), weighted when the source is rational.
void QelFrFConnectRows::BuildSecondRow(QelFrFNurbsMultiForm& result) const {
  for (int j = 1; j <= _PolesPerRow; ++j) {
    QelMathPoint points[3] = {
        {}, _Source->GetOneControlPoint(j, 1), _Source->GetOneControlPoint(j, 2)};
    double weights[3] = {1.0, _Source->GetOneWeight(j, 1), _Source->GetOneWeight(j, 2)};
    _Connector->RunC1(points, _Rational ? weights : nullptr);
    result.SetOneControlPoint(j, 2, points[0]);
    if (_Rational) result.SetOneWeight(j, 2, weights[0]);
  }
}

/// The C2 pole from the new second row and the source's first three rows.
void QelFrFConnectRows::BuildThirdRow(QelFrFNurbsMultiForm& result) const {
  if (_Source->GetNumberOfForms() < 3) QelVyrRaiseNull();
  for (int j = 1; j <= _PolesPerRow; ++j) {
    QelMathPoint points[5] = {{},
                              result.GetOneControlPoint(j, 2),
                              _Source->GetOneControlPoint(j, 1),
                              _Source->GetOneControlPoint(j, 2),
                              _Source->GetOneControlPoint(j, 3)};
    double weights[5] = {1.0, result.GetOneWeight(j, 2), _Source->GetOneWeight(j, 1),
                         _Source->GetOneWeight(j, 2), _Source->GetOneWeight(j, 3)};
    _Connector->RunC2(points, _Rational ? weights : nullptr);
    result.SetOneControlPoint(j, 3, points[0]);
    if (_Rational) result.SetOneWeight(j, 3, weights[0]);
  }
}

void QelFrFConnectRows::GetResult(QelFrFNurbsMultiForm*& result) const {
  result = _Result ? new QelFrFNurbsMultiForm(*_Result) : nullptr;
}

void QelFrFConnectRows::Clean() {
  _Result.reset();
  _MadeSourceKnots.reset();
  _MadePatchKnots.reset();
  _PatchKnotsAcross = nullptr;
  _Connector.reset();
  _Factory = nullptr;
  _Source = nullptr;
  _SourceKnotsAcross = nullptr;
}

}  // namespace galvorn
