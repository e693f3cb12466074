/*
 * Makes a curve of a data object that supplies its own evaluation, limits, knots and equations.
 * The curve owns the data and hands it parameters bound to its own reference, which the data
 * receives during construction. A placement is kept beside the data and applied to the evaluated
 * results, so the data stays in its own coordinates. Placements and clones that change the scale
 * are refused.
 */
#include "galvorn/platform/geometry/foreign_curve.h"

#include <algorithm>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "platform/geometry/curves/arcs.h"
#include "platform/geometry/curves/sampling.h"
#include "platform/geometry/similarity.h"

namespace galvorn {

using geometry_checks::Require;

// The static is initialised once, on the first call, and asks for the parent's identifier on the
// way, so parents are set up before children.
const QelVyrAttrId* QelForeignGeometryData::QelVyrAttrIdSecureInit() {
  static const QelVyrAttrId* const identifier =
      QelVyrAttrId::SecureInit("QelForeignGeometryData", "QelForeignGeometryData",
                               QelVyrAttribute::QelVyrAttrIdSecureInit(), 1, nullptr);
  return identifier;
}

// Nothing to do by default, as the curve keeps its placement outside the data.
void QelForeignGeometryData::Move3D(QelTransfoManager&) {}

void QelForeignGeometryData::Dump(QelVyrOutput& output) const { output << "  " << IsA() << "\n"; }

const QelVyrAttrId* QelForeignCurveData::QelVyrAttrIdSecureInit() {
  static const QelVyrAttrId* const identifier =
      QelVyrAttrId::SecureInit("QelForeignCurveData", "QelForeignCurveData",
                               QelForeignGeometryData::QelVyrAttrIdSecureInit(), 1, nullptr);
  return identifier;
}

// Evaluates `count` evenly spread parameters one by one through the Eval for a single parameter. A
// count of zero or less gives an empty result.
void QelForeignCurveData::Eval(const QelCrvLimits& limits, int count,
                               const QelCrvEvalCommand& command, QelCrvEvalResult& result) const {
  // The limits may refer to another curve's parameters, so a copy is bound to the data's own
  // reference.
  QelCrvLimits range = limits;
  range.SetReference(_Reference);
  result.SetSize(command, std::max(count, 0));
  for (int i = 0; i < count; ++i) {
    Eval(curves::EvenParam(range, i, count), command, result.GetLocal(i));
  }
}

// Without knots the curve is one arc and `arc` plays no part. With knots, arc 2 runs from the
// start of arc 2 to the start of arc 3.
void QelForeignCurveData::GetInternalMaxLimits(int arc, QelCrvLimits& limits) const {
  const QelKnotVector* knots = GetKnotVector();
  if (knots == nullptr) return GetMaxLimits(limits);
  limits = {curves::StartOfArc(*knots, arc), curves::StartOfArc(*knots, arc + 1), _Reference};
}

bool QelForeignCurveData::IsPeriodic() const {
  return GetKnotVector() != nullptr && GetKnotVector()->IsPeriodic();
}

// By default foreign data is not recognised as equal to other data.
bool QelForeignCurveData::IsConfused(const QelMathTransformation&,
                                     const QelForeignCurveData*) const {
  return false;
}

void QelForeignCurveData::CreateLocalEquation(int, const QelMathFunctionX*& x,
                                              const QelMathFunctionX*& y,
                                              const QelMathFunctionX*& z) const {
  // Three nulls tell CreateArcEquations to fall back on the equations of the base class.
  x = y = z = nullptr;
}

QelForeignCurve::QelForeignCurve(const QelGeoFactory* factory,
                                 std::unique_ptr<QelForeignCurveData> data)
    : QelCurve(factory), _Data(std::move(data)) {
  const QelKnotVector* knots =
      geometry_checks::RequireOperand(_Data.get(), "data")->GetKnotVector();
  if (knots != nullptr && knots->GetIndexOffset() != 0) {
    geometry_checks::RaiseBadValueWithDetail("index offset", "%d is not 0",
                                             knots->GetIndexOffset());
  }
  BindKnots(knots);
  // Has to precede the questions about limits below, because the data builds its limits with this
  // reference.
  _Data->_Reference = GetParamReference();

  QelCrvLimits current;
  QelCrvLimits maximal;
  _Data->GetLimits(current);
  _Data->GetMaxLimits(maximal);
  // The maximal limits serve as the current ones at first, and SetLimits then brings in those of
  // the data.
  DefineLimits(maximal, maximal);
  SetLimits(current);
}

QelForeignCurve::~QelForeignCurve() = default;

// Replaces the former placement and does not combine with it. The ratio must be exactly 1.
void QelForeignCurve::SetPlacement(const QelMathTransformation& placement) {
  const double ratio = QelSimilarityRatio(placement);
  if (ratio != 1) {
    geometry_checks::RaiseBadValueWithDetail(
        "scale of a foreign curve", "%.17g is not 1: a foreign curve is only moved", ratio);
  }
  _Placement = placement;
  // Remembered so that evaluation can skip the transformation for a curve that was not moved.
  _IsPlaced = placement != QelMathTransformation();
  // Equations made before describe the curve at its old place.
  DropArcEquations();
}

// Keeps the data's limits in step with those of the curve.
void QelForeignCurve::OnLimitsChanged() { _Data->SetLimits(GetLimits()); }

void QelForeignCurve::EvalDerivatives(const QelCrvParam& param, int order,
                                      QelCrvDerivatives& values) const {
  // A curve without knots has the single arc 1, and its parameter is used as it is.
  const curves::LocatedParam located = GetKnotVector() ? curves::Locate(*GetKnotVector(), param)
                                                       : curves::LocatedParam{1, param.GetParam()};
  QelCrvEvalLocal local;
  _Data->Eval(QelCrvParam::OnArc(located.t, located.arc, GetParamReference()),
              QelEvalUpToOrder(order), local);
  values = local.GetDerivatives();
  if (!_IsPlaced) return;
  // The linear part turns point and derivatives alike; the translation below belongs to the point
  // alone.
  for (int k = 0; k <= order; ++k) values[k] = _Placement * values[k];
  values[0] += _Placement.GetVector();
}

// 0 stands for a curve that is not periodic. Knots from 0 to 6 give the period 6.
double QelForeignCurve::GetPeriod() const {
  if (!_Data->IsPeriodic()) return 0;
  const QelKnotVector* knots = GetKnotVector();
  return knots ? knots->GetLastKnot() - knots->GetFirstKnot() : GetMaxLimits().GetLength();
}

QelCrvEquations QelForeignCurve::CreateArcEquations(int arc) const {
  const QelMathFunctionX* functions[3] = {};
  // The data's equations know nothing of the placement, so a moved curve does not ask for them.
  if (!_IsPlaced) _Data->CreateLocalEquation(arc, functions[0], functions[1], functions[2]);
  QelCrvEquations equations;
  // Takes ownership at once. If the data made fewer than three functions, those it made are freed
  // on the way to the base class.
  for (int i = 0; i < 3; ++i) equations[i].reset(const_cast<QelMathFunctionX*>(functions[i]));
  if (equations[0] && equations[1] && equations[2]) return equations;
  return QelCurve::CreateArcEquations(arc);
}

QelGeometry* QelForeignCurve::CreateImage(QelCloneManager& manager) const {
  if (manager.GetScaleRatio() != 1) {
    geometry_checks::RaiseBadValueWithDetail("scale of a foreign curve",
                                             "%.17g is not 1: a foreign curve is only moved",
                                             manager.GetScaleRatio());
  }
  // Held as the general type until the check has passed, so a clone of the wrong kind is freed
  // when Require raises.
  std::unique_ptr<QelForeignGeometryData> clone(_Data->Clone(manager));
  Require(dynamic_cast<QelForeignCurveData*>(clone.get()) != nullptr, "clone of foreign data",
          "the data's clone is not curve data, where a foreign curve's is");

  auto image = std::make_unique<QelForeignCurve>(
      manager.GetFactory(),
      std::unique_ptr<QelForeignCurveData>(static_cast<QelForeignCurveData*>(clone.release())));
  // The old placement applies first, then the transformation of the cloning.
  image->SetPlacement(manager.GetMathTransformation() * _Placement);
  // A move without scaling leaves the parameters alone, hence the empty map.
  CopyLimitsTo(*image, {});
  return manager.GetFactory()->Adopt(image.release());
}

void QelForeignCurve::Dump(QelVyrOutput& output) const {
  QelCurve::Dump(output);
  _Data->Dump(output);
}

// Takes ownership of `data`, which is freed even if construction raises.
QelForeignCurve* QelGeoFactory::CreateForeignCurve(QelForeignCurveData* data) const {
  return Make<QelForeignCurve>(std::unique_ptr<QelForeignCurveData>(data));
}

}  // namespace galvorn
