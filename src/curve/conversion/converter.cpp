/*
 * Puts a NURBS extraction engine behind the public converter interface. Construction hands the
 * engine the curve's limits and sets defaults in the specs the engine owns; the setters then edit
 * those same specs, so they have to be called before the run they are meant to affect. A run first
 * asks whether the curve is convertible and only then converts, and the getters read the results
 * from the engine. Of the two creation functions, one can run the converter at once, while the
 * other leaves that to the caller.
 */
#include "galvorn/curve/conversion/converter.h"

#include <memory>

#include "curve/conversion/extraction/extraction_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

namespace {

/// The exact conversion behind the public converter. It approximates nothing, and turns every
/// failure into one input error.
class QelConvertCrvToNurbsCrvCx2 : public QelConvertCrvToNurbsCrv {
 public:
  // The curve is held by address here and in the engine, so it must outlive the converter.
  QelConvertCrvToNurbsCrvCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelCurve& curve)
      : _Configuration(configuration),
        _Curve(&curve),
        _Engine(
            std::make_unique<QelExtractNurbsCurveCx2>(factory, configuration, &curve, nullptr)) {
    // The domain is the current range of the curve, not its maximal one.
    _Engine->SetMaxLimits(curve.GetLimits());
    _Specs = _Engine->GetNurbsCrvSpecs();
    if (!_Specs) {
      QelVyrnull();
      return;
    }
    _Specs->SetSupportDimension(3);
    _Specs->SetMaxNbArcs(0);
    // 1 allows a periodic result; SetNonPeriodic puts it back to 0.
    _Specs->SetPeriodicityAbility(1);
    _Specs->SetParameterizationOption(static_cast<QelParameterizationOption>(1));
  }

  int Run() override;
  int RunWithSameParametrization() override;
  void SetOutputDimension(const int& dimension) override;
  QelPNurbs* GetPNurbs() override { return _Engine->GetPNurbs(); }
  QelListPtrQelCurve* GetPNurbsList() override { return ListOf<QelCurve>(GetPNurbs()); }
  QelNurbsCurve* GetNurbsCurve() override { return _Engine->GetNurbsCurve(); }
  QelListPtrQelCurve* GetNurbsCurveList() override { return ListOf<QelCurve>(GetNurbsCurve()); }
  QelFrFNurbsMultiForm* GetMultiForm() override { return _Engine->GetMultiForm(); }
  QelListPtrQelFrFNurbsMultiForm* GetMultiFormList() override {
    return ListOf<QelFrFNurbsMultiForm>(GetMultiForm());
  }
  QelCrvParam GetEquivalentParam(const QelCrvParam& param) override {
    QelCrvParam result;
    _Engine->GetEquivalentParam(param, result);
    return result;
  }
  void SetNonPeriodic() override { _Specs->SetPeriodicityAbility(0); }
  void SetQuinticCirclesAndEllipses() override;

 private:
  /// A new list of one element, or null for null.
  template <class T, class Element>
  static QelList<T*>* ListOf(Element* element) {
    // Each call that finds an element allocates a new list the converter does not keep, so the
    // list is the caller's to release. Null in place of an empty list tells the caller there is no
    // result.
    if (!element) return nullptr;
    auto* list = new QelList<T*>();
    list->Append(static_cast<T*>(element));
    return list;
  }

  QelFrFConfiguration _Configuration;  ///< holds a reference while the converter lives
  const QelCurve* _Curve;
  std::unique_ptr<QelExtractNurbsCurveCx2> _Engine;
  QelNurbsCrvSpecs* _Specs = nullptr;  ///< the engine's
};

// The conversion is tried only when the test has passed. A refusal, an error in the test and an
// error in the conversion are kept apart in the status, yet all end in the same input error, and
// the caught error's own details are dropped.
int QelConvertCrvToNurbsCrvCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  enum Status { kDone, kRefused, kTestFailed, kConversionFailed };
  Status status = kDone;
  try {
    if (!_Engine->IsConvertible(nullptr, nullptr, nullptr, nullptr)) status = kRefused;
  } catch (const QelError&) {
    status = kTestFailed;
  }
  if (status == kDone) {
    try {
      _Engine->Run();
    } catch (const QelError&) {
      status = kConversionFailed;
    }
  }
  // Thrown outside both try blocks, so the handlers above cannot catch it.
  if (status != kDone) throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType);
  return 0;
}

// Tries option 0 first and falls back to option 1 when the engine refuses it, then runs either
// way. The result is 1 when option 0 was accepted and 0 after the fallback. The option chosen
// stays in the specs for later runs.
int QelConvertCrvToNurbsCrvCx2::RunWithSameParametrization() {
  if (!_Specs) {
    QelVyrnull();
    return 0;
  }
  _Specs->SetParameterizationOption(static_cast<QelParameterizationOption>(0));
  const bool kept = _Engine->IsConvertible(nullptr, nullptr, nullptr, nullptr) != 0;
  if (!kept) _Specs->SetParameterizationOption(static_cast<QelParameterizationOption>(1));
  Run();
  return kept ? 1 : 0;
}

// The sign is checked but not kept: -2 is stored as 2 and 3 as 3, while 0 or 4 raises an invalid
// value error.
void QelConvertCrvToNurbsCrvCx2::SetOutputDimension(const int& dimension) {
  const int magnitude = dimension < 0 ? -dimension : dimension;
  if (magnitude != 2 && magnitude != 3) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Output Dimension",
                         QelDescribeValue("%d is not 2, 3, -2 or -3", dimension));
  }
  _Specs->SetSupportDimension(magnitude);
}

// The 0 beside the degree matters: BuildCircleArc forces degree 5 only when the specs hold exactly
// 5 and do not mark it as a maximum. Curves that are neither kind of conic leave the specs
// unchanged.
void QelConvertCrvToNurbsCrvCx2::SetQuinticCirclesAndEllipses() {
  if (!_Curve) {
    QelVyrnull();
    return;
  }
  if (QelCast<QelConic>(_Curve) || QelCast<QelClosedPConic>(_Curve)) _Specs->SetDegree(5, 0);
}

QelConvertCrvToNurbsCrv* NewConverter(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration,
                                      const QelCurve& curve) {
  return new QelConvertCrvToNurbsCrvCx2(factory, configuration, curve);
}

}  // namespace

QelConvertCrvToNurbsCrv* QelCreateConvertCrvToNurbsCrv(QelGeoFactory* factory,
                                                       const QelCurve& curve, QelSkillValue skill) {
  // Run can throw, so the converter stays in a smart pointer until it has succeeded and is
  // released to the caller only then.
  std::unique_ptr<QelConvertCrvToNurbsCrv> converter(NewConverter(factory, nullptr, curve));
  if (skill == QelSkillBasic) converter->Run();
  return converter.release();
}

QelConvertCrvToNurbsCrv* QelCreateConvertCrvToNurbsCrv(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelCurve& curve) {
  return NewConverter(factory, configuration, curve);
}

}  // namespace galvorn
