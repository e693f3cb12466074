/*
 * Supplies the normals of a reference surface, with their derivative and the normal curvature, at
 * positions along a composite curve. One kind of element wraps a surface and gets its chain later
 * through SetCcv; the other starts from a chain that already lies on surfaces. Both leave most
 * evaluation to the chain, but a plane answers from a stored normal and a chain of several curves
 * from a normal multi-comb. The two creation functions check their input first, as the elements
 * rely on those checks, and return an object that the caller owns. Some calculations depend on the
 * version level of the software configuration.
 */
#include "galvorn/sweep/input/reference_element.h"

#include <cmath>
#include <memory>
#include <optional>

#include "galvorn/comb/extract_comb_on_ccv.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// Whether a curve is C1 within its limits, by the continuity analysis of order 2.
bool IsCurveC1(const QelSoftwareConfiguration* configuration, const QelCurve* curve,
               const QelCrvLimits& limits) {
  // A missing curve or a failed creation of the analysis counts as not C1, so a caller never
  // assumes smoothness that was not established.
  if (!curve) return false;
  std::unique_ptr<QelCrvContAnalysis> analysis(
      QelCreateCrvContAnalysis(configuration, curve, limits));
  if (!analysis) return false;
  analysis->SetOrder(2);
  analysis->Run();
  return analysis->GetNumberOfDiscontinuities() == 0;
}

/// The reference element of a surface. Its normals along a chain come from the chain handed to
/// it; a plane answers its own normal everywhere.
class QelFrFGeomRefElement : public QelFrFRefElement {
 public:
  QelFrFGeomRefElement(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelGeometry* geometry)
      : _Factory(factory), _Geometry(geometry), _Configuration(configuration) {
    // The reference is taken in the name of this object and given back under the same name in the
    // destructor. That pairing is one reason why copying is disabled.
    QelSoftwareConfigurationAddRef(_Configuration, this);
    // The plane's normal is copied once, and its presence then serves as the test for a plane in
    // the other methods. They need neither a chain nor a projection in that case.
    if (geometry->IsATypeOf(QelPlaneType))
      _FixedNormal = static_cast<const QelPlane*>(geometry)->GetNormal();
  }
  QelFrFGeomRefElement(const QelFrFGeomRefElement&) = delete;
  QelFrFGeomRefElement& operator=(const QelFrFGeomRefElement&) = delete;
  ~QelFrFGeomRefElement() override {
    // The point lives in the factory and not in this object, so the factory must outlive the
    // element.
    if (_Point) _Factory->Remove(_Point);
    QelSoftwareConfigurationRelease(_Configuration, this);
  }

  unsigned char EvalNormal(const QelFrFCCvParam& position, QelMathDirection& normal) override {
    if (_FixedNormal) {
      normal = *_FixedNormal;
      return 1;
    }
    // The result 0 tells the caller that nothing was evaluated and that the output was left as it
    // came in. This is the state of a non-planar element until SetCcv has been called.
    if (!_Chain) return 0;
    QelMathVector value(1, 0, 0);
    _Chain->EvalNormal(position, value);
    normal = QelMathDirection::FromRaw(value);
    return 1;
  }

  void EvalNormalAtPoint(const QelMathPoint& point, QelMathDirection& normal) override;

  unsigned char EvalNormalCurvature(const QelFrFCCvParam& position,
                                    const QelMathDirection& direction, double& curvature) override {
    if (_FixedNormal) {
      // A plane has no normal curvature in any direction, so the direction is not looked at.
      curvature = 0.0;
      return 1;
    }
    if (!_Chain) return 0;
    QelMathDirection projected = direction;  // the chain projects the direction it is given
    _Chain->EvalNormalCurvature(position, &projected, curvature);
    return 1;
  }

  unsigned char EvalNormalDerivative(const QelFrFCCvParam& position, QelMathDirection& normal,
                                     QelMathVector& derivative) override {
    if (_FixedNormal) {
      normal = *_FixedNormal;
      // The normal is the same everywhere, so its derivative is the zero vector.
      derivative = QelMathVector(0, 0, 0);
      return 1;
    }
    if (!_Chain) return 0;
    QelMathVector value(1, 0, 0);
    _Chain->EvalNormalAndDeriv(position, value, derivative);
    normal = QelMathDirection::FromRaw(value);
    return 1;
  }

  const QelGeometry* GetGeometry() const override { return _Geometry; }
  QelFrFCompositeCurve* GetCcv() const override { return _Chain; }
  // The chain is not copied or deleted here; it has to stay alive while the element evaluates on
  // it.
  void SetCcv(QelFrFCompositeCurve* chain) override { _Chain = chain; }
  void SetIndexList(QelRawCollint) override {}

  unsigned char IsC1ContinuousOnDomain() override {
    if (_FixedNormal) return 1;
    // Chains of two or more curves are answered with 0 without examining the joints. So is an
    // element that has no chain yet.
    if (!_Chain || _Chain->GetNumberOfCurves() >= 2) return 0;
    // Without the C1 modeler the single curve is accepted as it is; the analysis runs only when
    // the modeler is active.
    if (!QelVyrC1ModelerIsActive(_Factory)) return 1;
    return IsCurveC1(_Chain->GetSoftwareConfiguration(), _Chain->GetCurve(0),
                     _Chain->GetCurveLimits(0))
               ? 1
               : 0;
  }

 private:
  /// Creates the distance operator, on the surface's limits widened below the third security
  /// fix, where the configuration is not handed over either.
  void CreateDistanceOperator(const QelSurface& surface, short level);

  QelGeoFactory* _Factory;
  const QelGeometry* _Geometry;
  QelFrFCompositeCurve* _Chain = nullptr;    // borrowed
  QelSoftwareConfiguration* _Configuration;  // one reference held
  std::unique_ptr<QelDistanceMinPtSur> _Distance;
  QelCartesianPoint* _Point = nullptr;  // in the factory, moved to each queried position
  QelSurParam _LastFoot;                // start of the next projection
  std::optional<QelMathDirection> _FixedNormal;
};

void QelFrFGeomRefElement::CreateDistanceOperator(const QelSurface& surface, short level) {
  const bool secured = level >= QelVyrVersionLevel_Sweep_SecurityStep3;
  // The operator receives _Point at creation, so the point must exist before this call. That is
  // why EvalNormalAtPoint creates it first.
  _Distance.reset(QelCreateDistanceMin(_Factory, secured ? _Configuration : nullptr, _Point,
                                       &surface, 1, QelSkillValue(1)));
  if (secured) return;
  const QelTolerance& tolerance =
      _Factory->GetTolerance() ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  // The margin scales with the model tolerance and is added on all four sides: a u range from 0 to
  // 1 becomes -widening to 1 + widening. A projection near the border thus keeps some room.
  const double widening = 10.0 * tolerance.GetScale() * QelMathh2;
  double uLow, vLow, uHigh, vHigh;
  surface.GetLimits().GetExtremities(uLow, vLow, uHigh, vHigh);
  QelSurLimits widened = surface.GetLimits();
  widened.SetExtremities(uLow - widening, vLow - widening, uHigh + widening, vHigh + widening);
  _Distance->SetLimits(widened);
}

// Finds the foot of the point on the surface and evaluates the normal there. The point, the
// distance operator and the last foot are kept between calls, so a row of neighbouring points can
// start each projection from the previous result.
void QelFrFGeomRefElement::EvalNormalAtPoint(const QelMathPoint& point, QelMathDirection& normal) {
  if (_FixedNormal) {
    normal = *_FixedNormal;
    return;
  }
  if (!_Geometry || !_Factory) {
    QelVyrnull();
    return;
  }
  // The cast is unchecked; it holds because CreateGeomRefElement refuses any geometry that is not
  // a surface.
  const auto& surface = static_cast<const QelSurface&>(*_Geometry);
  normal = QelMathDirection();
  // The first call creates the point at the queried position, so the branch that creates the
  // operator does not set the coordinates. Later calls move the same point.
  if (!_Point) _Point = _Factory->CreateCartesianPoint(point);
  const short level = GetVyrLevel(_Configuration, "QelFrFGeomRefElement");
  // Mode 1 projects from the last foot; from the second normal on surfaces a failed projection is
  // retried in mode 3, from no start.
  const int attempts = level >= QelVyrVersionLevel_Sweep_GeomRef_NormalOnSurfaceV2 ? 2 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (!_Distance) {
      CreateDistanceOperator(surface, level);
    } else {
      _Point->SetCoord(point);
      // A foot without a reference has never been set by a projection and cannot serve as a start.
      // The second attempt ignores the last foot as well, since that start has just led to a
      // failure.
      if (attempt == 1 || _LastFoot.GetReference() == nullptr)
        _Distance->SetPoint(_Point);
      else
        _Distance->SetPoint(_Point, _LastFoot);
    }
    _Distance->Run();
    // Stored after each run, successful or not, because both the next projection and the normal
    // below read it.
    _LastFoot = _Distance->GetSurParam();
    // The point is expected to lie on the surface: the projection succeeds only if the distance is
    // below the factory's resolution. Otherwise an error is reported, and after the last attempt
    // the normal is taken at the foot that was found.
    if (_Distance->GetDistance() < _Factory->GetResolution(0)) break;
    qelvyrerror();
  }
  QelMathVector value(1, 0, 0);
  surface.EvalNormal(_LastFoot, value);
  normal = QelMathDirection::FromRaw(value);
}

/// The reference element of a chain lying on surfaces. Its normals come from a normal multi-comb
/// when it has one, else from the chain.
class QelFrFCcvRefElement : public QelFrFRefElement {
 public:
  QelFrFCcvRefElement(QelGeoFactory* factory, QelFrFCompositeCurve* chain)
      : _Factory(factory), _Chain(chain) {
    const QelSoftwareConfiguration* configuration = chain->GetSoftwareConfiguration();
    // Without a configuration both flags stay false, and the comb's derivative is passed on
    // unscaled.
    if (!configuration) return;
    const short level = GetVyrLevel(configuration, "QelFrFCcvRefElement");
    _ChainRuleDerivative = level >= QelVyrVersionLevel_Sweep_NormalDerivativeV2;
    // Has an effect only together with _ChainRuleDerivative, since EvalNormalDerivative reads it
    // when it applies the rate.
    _AbsoluteChainRule = level >= QelVyrVersionLevel_Sweep_NormalDerivativeV5;
  }
  QelFrFCcvRefElement(const QelFrFCcvRefElement&) = delete;
  QelFrFCcvRefElement& operator=(const QelFrFCcvRefElement&) = delete;
  ~QelFrFCcvRefElement() override {
    // A comb supplied by the caller is only borrowed and stays alive.
    if (_CombOwned) delete _Comb;
  }

  /// The element deletes an owned multi-comb.
  void SetNormalComb(QelFrFNormalMultiComb* comb, bool owned) {
    // CreateCcvRefElement calls this at most once per element; a comb already held would not be
    // deleted here.
    _Comb = comb;
    _CombOwned = owned;
  }

  unsigned char EvalNormal(const QelFrFCCvParam& position, QelMathDirection& normal) override {
    if (!_Chain) {
      QelVyrnull();
      return 0;
    }
    if (!_Comb) {
      QelMathVector value(1, 0, 0);
      _Chain->EvalNormal(position, value);
      normal = QelMathDirection::FromRaw(value);
      return 1;
    }
    normal = QelMathDirection();
    QelCrvParam onSupport;
    // The position is given by the parameter of the chain's curve, while the comb works with the
    // parameter of the curve on the support, so it is converted first.
    _Chain->GetPCurveParam(position.GetCurveIndex(), position.GetCrvParam(), onSupport);
    // The chain counts its curves from 0 and the comb from 1, so curve 0 of the chain is comb
    // entry 1.
    _Comb->EvalNormal(position.GetCurveIndex() + 1, onSupport, normal);
    return 1;
  }

  // There is no single surface to project on, so a query by point is refused and the normal is
  // left unchanged.
  void EvalNormalAtPoint(const QelMathPoint&, QelMathDirection&) override { QelVyrnull(); }

  unsigned char EvalNormalCurvature(const QelFrFCCvParam& position,
                                    const QelMathDirection& direction, double& curvature) override {
    if (!_Chain) {
      QelVyrnull();
      return 0;
    }
    // The chain writes to the direction it is given, so it gets a copy and the caller's stays as
    // it was. Curvature comes from the chain even when there is a comb.
    QelMathDirection projected = direction;
    _Chain->EvalNormalCurvature(position, &projected, curvature);
    return 1;
  }

  unsigned char EvalNormalDerivative(const QelFrFCCvParam& position, QelMathDirection& normal,
                                     QelMathVector& derivative) override;

  // Null, since the curves of the chain may lie on different surfaces; callers have to use GetCcv
  // instead.
  const QelGeometry* GetGeometry() const override { return nullptr; }
  QelFrFCompositeCurve* GetCcv() const override { return _Chain; }
  void SetCcv(QelFrFCompositeCurve* chain) override { _Chain = chain; }
  void SetIndexList(QelRawCollint) override {}

  unsigned char IsC1ContinuousOnDomain() override {
    if (!_Chain || _Chain->GetNumberOfCurves() >= 2) return 0;
    if (!QelVyrC1ModelerIsActive(_Factory)) return 1;
    QelCrvLimits limits;
    // The analysis looks at the curve on the support surface, where the other element looks at the
    // chain's own curve. The call also fills in the limits for the analysis.
    const QelCurve* onSupport = _Chain->GetPCurveWithLimits(0, nullptr, &limits);
    return IsCurveC1(_Chain->GetSoftwareConfiguration(), onSupport, limits) ? 1 : 0;
  }

 private:
  QelGeoFactory* _Factory;
  QelFrFCompositeCurve* _Chain;  // borrowed
  QelFrFNormalMultiComb* _Comb = nullptr;
  bool _CombOwned = false;
  bool _ChainRuleDerivative = false;  // the derivative is by the chain's curve parameter
  bool _AbsoluteChainRule = false;    // ... with the rate's absolute value
};

unsigned char QelFrFCcvRefElement::EvalNormalDerivative(const QelFrFCCvParam& position,
                                                        QelMathDirection& normal,
                                                        QelMathVector& derivative) {
  if (!_Chain) {
    QelVyrnull();
    return 0;
  }
  if (!_Comb) {
    QelMathVector value(1, 0, 0);
    _Chain->EvalNormalAndDeriv(position, value, derivative);
    normal = QelMathDirection::FromRaw(value);
    return 1;
  }
  normal = QelMathDirection();
  QelCrvParam onSupport;
  double rate = 1.0;  // d(support parameter) / d(curve parameter)
  _Chain->GetPCurveParam(position.GetCurveIndex(), position.GetCrvParam(), onSupport, &rate);
  _Comb->EvalNormalDerivative(position.GetCurveIndex() + 1, onSupport, normal, derivative);
  // The comb differentiates by the support parameter, and multiplying by the rate turns that into
  // a derivative by the curve parameter. With a rate of -2, a derivative of (0, 0, 3) becomes (0,
  // 0, -6), or (0, 0, 6) with the absolute value. Without the chain rule it stays (0, 0, 3).
  if (_ChainRuleDerivative) derivative *= _AbsoluteChainRule ? std::fabs(rate) : rate;
  return 1;
}

/// The normal multi-comb of a chain of several curves, extracted with the caller's options. An
/// error of the extraction reaches the caller with nothing left behind.
QelFrFNormalMultiComb* ExtractNormalComb(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                         int smoothOption, double smoothAngleThreshold, int level,
                                         int c0Angle, int globalLaw) {
  QelFrFExtractCombOnCcv extraction(factory, chain);
  // The angle threshold counts only when smoothing is on, and a negative one keeps the setting of
  // the extraction itself. All options must be set before Run.
  if (smoothOption != 0) {
    extraction.SetSmoothOption(smoothOption);
    if (smoothAngleThreshold >= 0.0) extraction.SetSmoothAngleThreshold(smoothAngleThreshold);
  }
  if (c0Angle != 0) extraction.SetC0AngleThreshold(2.0 * factory->GetResolution(1));
  // A level of 0 or less leaves the extraction at its own level.
  if (level > 0) extraction.SetVyrLevel(level);
  extraction.SetGlobalLaw(globalLaw);
  extraction.Run();
  // The comb outlives the local extraction object, and the caller becomes responsible for deleting
  // it.
  return extraction.GetNormalMultiComb();
}

}  // namespace

QelFrFRefElement* CreateGeomRefElement(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       const QelGeometry* geometry) {
  if (!factory)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, " QelFrFGeomRefElement",
                              "QelGeoFactory");
  if (!geometry)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelFrFGeomRefElement",
                              "QelGeometry");
  // Tested after the null checks, because it already calls the geometry. EvalNormalAtPoint depends
  // on this test for its cast.
  if (!geometry->IsATypeOf(QelSurfaceType))
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "Reference Element have to be a Surface");
  return new QelFrFGeomRefElement(factory, configuration, geometry);
}

QelFrFRefElement* CreateCcvRefElement(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                      QelFrFNormalMultiComb* comb, int smoothOption,
                                      double smoothAngleThreshold, int level, int c0Angle,
                                      int globalLaw) {
  if (!factory || !chain)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelFrFCcvRefElement",
                              factory ? "QelFrFCompositeCurve" : "QelGeoFactory");
  QelRequireFinite(smoothAngleThreshold, "smoothAngleThreshold", QelInputErrorClass::kOperator);
  // All curves need a curve on a support surface, because the parameter conversion and the C1 test
  // both work on it. One curve without it refuses the whole chain.
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i)
    if (!chain->GetPCurveWithLimits(i))
      throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                                "Ccv have to be lyied on surfaces");
  // Held by a smart pointer until the end, so that an exception from the comb extraction also
  // deletes the element.
  auto element = std::make_unique<QelFrFCcvRefElement>(factory, chain);
  if (comb) {
    // The caller's comb is used as it is and must outlive the element; the smoothing options then
    // have no effect.
    element->SetNormalComb(comb, false);
  } else if (chain->GetNumberOfCurves() > 1) {
    // Several curves without a given comb get one extracted, and the element owns it. A single
    // curve gets none and takes its normals straight from the chain.
    element->SetNormalComb(ExtractNormalComb(factory, chain, smoothOption, smoothAngleThreshold,
                                             level, c0Angle, globalLaw),
                           true);
  }
  return element.release();
}

}  // namespace galvorn
