/*
 * Gives the one-value calls of a mapping on top of its array forms, and creates and removes
 * mappings. In the orders argument, 1 stands for the value and 2, 4 and 8 for the first, second
 * and third derivative. A precise mapping is cached on its chain and shared, with one chain
 * reference per creation call, while each speed-following or deprecated mapping is a new object.
 * ProtectedRemove tells the two apart by comparing the pointer with the one the chain has cached.
 */
#include "galvorn/curve/composite/mapping.h"

#include "curve/composite/mapping/precise_mapping.h"
#include "curve/composite/mapping/unprecise_mapping.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

// ---- One value at a time, over the forms that take arrays ----

QelMathPoint QelFrFCompositeCurveMapping::EvalPoint(double w) const {
  QelMathPoint point;
  // The result of Eval is not looked at: when it returns false without writing, the caller gets
  // the point as it was default-constructed.
  Eval(w, 1, &point);
  return point;
}

QelMathVector QelFrFCompositeCurveMapping::EvalFirstDeriv(double w) const {
  QelMathVector first;
  Eval(w, 2, nullptr, &first);
  return first;
}

QelMathVector QelFrFCompositeCurveMapping::EvalSecondDeriv(double w) const {
  QelMathVector second;
  Eval(w, 4, nullptr, nullptr, &second);
  return second;
}

QelMathVector QelFrFCompositeCurveMapping::EvalThirdDeriv(double w) const {
  QelMathVector third;
  Eval(w, 8, nullptr, nullptr, nullptr, &third);
  return third;
}

void QelFrFCompositeCurveMapping::GetCurveParam(double w, int& curve, double& param) const {
  // Locate chooses the curve and writes its index. One order for one parameter yields one double,
  // so a single variable is room enough.
  Locate(1, 1, &w, &curve, &param);
}

void QelFrFCompositeCurveMapping::EvalCurveParamFirstDeriv(double w, int& curve,
                                                           double& value) const {
  Locate(2, 1, &w, &curve, &value);
}

void QelFrFCompositeCurveMapping::EvalCurveParamSecondDeriv(double w, int& curve,
                                                            double& value) const {
  Locate(4, 1, &w, &curve, &value);
}

void QelFrFCompositeCurveMapping::EvalCurveParamThirdDeriv(double w, int& curve,
                                                           double& value) const {
  Locate(8, 1, &w, &curve, &value);
}

void QelFrFCompositeCurveMapping::GetCurveParamOnCurve(double w, int curve, double& param) const {
  // Here the caller chooses the curve and LocateOnCurves only reads the index. This matters at a
  // joint, where two curves meet at the same w.
  LocateOnCurves(1, 1, &w, &curve, &param);
}

void QelFrFCompositeCurveMapping::EvalCurveParamFirstDerivOnCurve(double w, int curve,
                                                                  double& value) const {
  LocateOnCurves(2, 1, &w, &curve, &value);
}

void QelFrFCompositeCurveMapping::EvalCurveParamSecondDerivOnCurve(double w, int curve,
                                                                   double& value) const {
  LocateOnCurves(4, 1, &w, &curve, &value);
}

void QelFrFCompositeCurveMapping::EvalCurveParamThirdDerivOnCurve(double w, int curve,
                                                                  double& value) const {
  LocateOnCurves(8, 1, &w, &curve, &value);
}

double QelFrFCompositeCurveMapping::GetGlobalParam(int curve, double param) const {
  // Whatever the search stores in found is dropped; a caller who needs it uses the form with the
  // pointer.
  int found = 0;
  return GetGlobalParam(curve, param, &found);
}

double QelFrFCompositeCurveMapping::GetGlobalParam(const QelFrFCCvParam& position) const {
  return GetGlobalParam(position.GetCurveIndex(), position.GetCrvParam().GetParam());
}

double QelFrFCompositeCurveMapping::GetGlobalParam(int curve, const QelCrvParam* param,
                                                   int* found) const {
  const QelFrFCompositeCurve* chain = GetCompositeCurve();
  // On a null parameter, a missing chain or an index out of range, the result is 0.0 and found is
  // left as it was.
  if (!param || curve < 0 || !chain || curve >= chain->GetNumberOfCurves()) {
    QelVyrnull();
    return 0.0;
  }
  // Gives the search a place to write when the caller passed no pointer.
  int own = 0;
  return GetGlobalParam(curve, param->GetParam(), found ? found : &own);
}

// ---- Creation and removal ----

QelFrFCompositeCurveMapping* CreatePreciseCompositeCurveMapping(const QelFrFCompositeCurve* chain) {
  if (!chain) return nullptr;
  auto* held = const_cast<QelFrFCompositeCurve*>(chain);
  // A mapping already cached is returned again, so two calls for one chain give the same pointer.
  QelFrFCompositeCurveMapping* mapping = held->GetMapping(0);
  if (!mapping) {
    // The factory comes from the first curve; an empty chain gives a null factory.
    QelGeoFactory* factory = chain->GetNumberOfCurves() > 0 && chain->GetCurve(0)
                                 ? chain->GetCurve(0)->GetFactory()
                                 : nullptr;
    auto made = std::make_unique<QelFrFCompositeCurveMappingCx7>(factory,
                                                                 chain->GetSoftwareConfiguration());
    made->SetCompositeCurve(held);  // an error deletes the new mapping; nothing is cached
    mapping = made.release();
    held->SetMapping(mapping, 1);
  }
  static_cast<QelFrFCompositeCurveMappingCx2*>(mapping)->MarkUsed();
  // One reference for each call, whether the mapping is new or cached. ProtectedRemove gives it
  // back, so two creations need two removals.
  chain->AddRef();
  return mapping;
}

namespace {

QelFrFCompositeCurveMapping* CreateUnpreciseMapping(const QelFrFCompositeCurve* chain,
                                                    bool followSpeed, double lengthShare,
                                                    bool withinLengthAccuracy,
                                                    bool onOneLengthTable) {
  // Nothing is cached on the chain here, so each call computes a new mapping, which the caller has
  // to remove.
  if (!chain) return nullptr;
  QelGeoFactory* factory = chain->GetNumberOfCurves() > 0 && chain->GetCurve(0)
                               ? chain->GetCurve(0)->GetFactory()
                               : nullptr;
  auto made = std::make_unique<QelFrFUnpreciseCompositeCurveMapping>(
      factory, chain->GetSoftwareConfiguration(), followSpeed, lengthShare, withinLengthAccuracy,
      onOneLengthTable);
  made->SetCompositeCurve(const_cast<QelFrFCompositeCurve*>(chain));
  return made.release();
}

}  // namespace

QelFrFCompositeCurveMapping* CreateDeprecatedUnpreciseCompositeCurveMapping(
    const QelFrFCompositeCurve* chain) {
  return CreateUnpreciseMapping(chain, false, kSpeedFollowingHalfFineLength, false, false);
}

QelFrFCompositeCurveMapping* CreateSpeedFollowingCompositeCurveMapping(
    const QelFrFCompositeCurve* chain, double lengthShare, bool withinLengthAccuracy,
    bool onOneLengthTable) {
  // The share is checked before the chain, so a bad value is refused even when the chain is null.
  QelRequireFinite(lengthShare, "lengthShare", QelInputErrorClass::kOperator);
  QelRequireAbove(lengthShare, 0, "lengthShare", QelInputErrorClass::kOperator);
  return CreateUnpreciseMapping(chain, true, lengthShare, withinLengthAccuracy, onOneLengthTable);
}

void ProtectedRemove(QelFrFCompositeCurveMapping*& mapping) {
  // The caller's pointer is cleared first and is null on each way out.
  QelFrFCompositeCurveMapping* given = std::exchange(mapping, nullptr);
  if (!given) return;
  QelFrFCompositeCurve* chain = given->GetCompositeCurve();
  // A mapping without a chain compares with null and is therefore handled as one of its own, not
  // as cached.
  const QelFrFCompositeCurveMapping* cached = chain ? chain->GetMapping(0) : nullptr;
  if (given == cached) {
    chain->Release();  // the reference of the creation call; the mapping stays cached
    return;
  }
  if (static_cast<QelFrFCompositeCurveMappingCx2*>(given)->IsInUse()) {
    QelVyrOutput::GetOut()
        << "asked Remove(QelFrFCompositeCurveMapping) mapping still used, check deletion sequence"
        << "\n";
    QelVyrnull();
    return;
  }
  // Reached only by a mapping that is neither cached nor in use. Its destructor gives back the
  // curves and the chain.
  delete given;
}

void PrivRemove(QelFrFCompositeCurveMapping*& mapping) {
  if (!mapping) return;
  // The mark has to go first, since ProtectedRemove does not delete a mapping that is in use.
  static_cast<QelFrFCompositeCurveMappingCx2*>(mapping)->MarkUnused();
  ProtectedRemove(mapping);
}

}  // namespace galvorn
