#include <algorithm>
#include <memory>

#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

enum class DegreeMode { kImposed, kWithinTolerance };

/// A degree of 0 makes a curve of steps, no curve at all: its arcs are points that do not meet.
constexpr int kLeastDegree = 1;

/// The degree handed over, refused below 1 with its value and the bound.
int RequireDegree(int degree, const char* what) {
  QelRequireAtLeast(degree, kLeastDegree, what, QelInputErrorClass::kOperator);
  return degree;
}

/// Changes the degree of a NURBS curve or a p-NURBS in place, to a degree or as low as a deviation
/// from the curve as it was given allows.
class QelCrvDegreeModificationCx2 : public QelCrvDegreeModification {
 public:
  QelCrvDegreeModificationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              QelCurve* curve, int degree, DegreeMode mode, double maxDeviation)
      : _Factory(factory),
        _Configuration(configuration),
        _Curve(curve),
        _IsPNurbs(QelCast<QelPNurbs>(curve) != nullptr),
        _Current(degree),
        _Target(degree),
        _MaxDeviation(mode == DegreeMode::kImposed ? -1.0 : maxDeviation),
        _Limits(curve->GetLimits()),
        _Mode(mode) {
    if (mode == DegreeMode::kWithinTolerance) {
      QelCloneManager clone(factory, 1);
      clone.Add(curve);
      clone.Run();
      _Reference = clone.ReadImage(static_cast<const QelCurve*>(curve));
      if (!_Reference) QelVyrRaiseNull();
    }
  }
  ~QelCrvDegreeModificationCx2() override {
    if (_Reference) _Factory->Remove(_Reference);
  }

  void Run() override;
  void SetDegree(const int& degree) override {
    _Current = _Target = RequireDegree(degree, "degree");
  }
  double GetMaxDeviation() const override;
  int GetDegree() const override;
  void SetMaxDeviation(double deviation) override {
    QelRequireFinite(deviation, "deviation", QelInputErrorClass::kOperator);
    _MaxDeviation = deviation;
  }
  void SetContinuity(int start, int end) override {
    if (start >= 0 && start <= 2) _StartContinuity = start;
    if (end >= 0 && end <= 2) _EndContinuity = end;
  }

 private:
  /// What a run reads its multiforms with.
  struct Working {
    QelSoftwareConfiguration* configuration;
    const QelTolerance* tolerance;
    QelCrvLimits whole;
  };

  void WriteBack(const QelFrFNurbsMultiForm& multiform) const;
  void LowerStepByStep(QelFrFNurbsMultiForm& multiform);
  void WriteFromReference(const Working& working) const;
  void RaiseUntilWithinDeviation(const Working& working, int initial);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  QelCurve* _Curve;
  QelCurve* _Reference = nullptr;  // the curve as it was given, in the factory
  bool _IsPNurbs;
  int _Current;
  int _Target;
  double _MaxDeviation;
  QelCrvLimits _Limits;
  DegreeMode _Mode;
  int _StartContinuity = 0;
  int _EndContinuity = 0;
};

int QelCrvDegreeModificationCx2::GetDegree() const {
  if (!_Curve) {
    QelVyrnull();
    return 0;
  }
  if (const auto* nurbs = QelCast<QelNurbsCurve>(_Curve))
    return nurbs->GetKnotVector()->GetDegree();
  return QelCast<QelPNurbs>(_Curve)->GetKnotVector()->GetDegree();
}

void QelCrvDegreeModificationCx2::WriteBack(const QelFrFNurbsMultiForm& multiform) const {
  if (_IsPNurbs) {
    multiform.SetGlobalPNurbs(QelCast<QelPNurbs>(_Curve), 1);
  } else {
    multiform.SetGlobalNurbsCurve(QelCast<QelNurbsCurve>(_Curve), 1);
  }
}

/// The largest distance between the curve as it was given and the curve now, read both ways: the
/// corners of a lowered curve can stand further off the given curve than any of its points lies
/// from the lowered one. Below the level only from the given curve. A distance at samples would
/// pass under the peaks between them: the largest one is searched.
double QelCrvDegreeModificationCx2::GetMaxDeviation() const {
  if (!_Reference) return 0.0;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  double deviation = QelLargestDistance(_Factory, configuration, *_Reference, _Limits, *_Curve);
  if (GetVyrLevel(configuration, "") >= QelVyrVersionLevel_CurveOperators_ToleranceHeld) {
    deviation = std::max(
        deviation, QelLargestDistance(_Factory, configuration, *_Curve, _Limits, *_Reference));
  }
  // Below the level a deviation under the factory's noise length read as none. In a factory far
  // larger than its model that is every deviation: the lowering then went on to the least degree
  // whatever it cost, and reported 0 (for 1.75e-5 on a curve of size 0.04 at factory scale 1e6).
  if (GetVyrLevel(configuration, "") < QelVyrVersionLevel_CurveDegree_DeviationAsMeasured &&
      deviation < _Factory->GetTolerance()->GetNoiseLength()) {
    return 0.0;
  }
  return deviation;
}

void QelCrvDegreeModificationCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Curve) QelVyrRaiseNull();
  const bool scaled = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                      QelVyrVersionLevel_Sweep_XScaleStep22;
  const Working working{scaled ? _Configuration.GetSoftwareConfiguration() : nullptr,
                        scaled && _Factory ? _Factory->GetTolerance() : &QelGetDefaultTolerance(),
                        _Curve->GetMaxLimits()};
  QelFrFNurbsMultiForm multiform(working.configuration, _Curve, &working.whole, working.tolerance);
  const int initial = multiform.GetDegree();

  if (_Mode == DegreeMode::kImposed) {
    if (initial != _Current) multiform.SetDegree(_Current, _StartContinuity, _EndContinuity);
    WriteBack(multiform);
  } else {
    _Current = initial;
    if (_MaxDeviation > 0) {
      LowerStepByStep(multiform);
      WriteFromReference(working);
      if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
          QelVyrVersionLevel_CurveOperators_ToleranceHeld) {
        RaiseUntilWithinDeviation(working, initial);
      }
    }
  }
  _Curve->SetLimits(_Limits);
}

/// Lowers one degree at a time while the curve stays within the deviation, and leaves the lowest
/// degree that did in `_Current`.
void QelCrvDegreeModificationCx2::LowerStepByStep(QelFrFNurbsMultiForm& multiform) {
  double deviation = 0.0;
  int degree = _Current;
  do {
    if (degree < _Target) break;
    _Current = degree;
    if (degree > _Target) {
      multiform.SetDegree(degree - 1, _StartContinuity, _EndContinuity);
      WriteBack(multiform);
      deviation = GetMaxDeviation();
    }
    --degree;
  } while (_MaxDeviation > deviation);
}

/// The accepted degree, made in one step from the curve as it was given.
void QelCrvDegreeModificationCx2::WriteFromReference(const Working& working) const {
  QelFrFNurbsMultiForm original(working.configuration, _Reference, &working.whole,
                                working.tolerance);
  original.SetDegree(_Current, _StartContinuity, _EndContinuity);
  WriteBack(original);
}

/// The curve lowered in one step is not the one measured step by step, and a rational one can
/// leave the deviation far behind (16.6 for 1 on wide weights): it is measured again, and raised
/// one degree at a time until it is within. At the degree it was given it is exact.
void QelCrvDegreeModificationCx2::RaiseUntilWithinDeviation(const Working& working, int initial) {
  while (_Current < initial && !(GetMaxDeviation() < _MaxDeviation)) {
    ++_Current;
    WriteFromReference(working);
  }
}

QelCrvDegreeModification* Create(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 QelCurve* curve, int degree, DegreeMode mode, double deviation,
                                 QelSkillValue skill) {
  if (!factory || !curve || (!QelCast<QelNurbsCurve>(curve) && !QelCast<QelPNurbs>(curve))) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput);
  }
  RequireDegree(degree, mode == DegreeMode::kImposed ? "degree" : "lowestDegree");
  auto op = std::make_unique<QelCrvDegreeModificationCx2>(factory, configuration, curve, degree,
                                                          mode, deviation);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

}  // namespace

QelCrvDegreeModification* QelCreateCrvDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelCurve* curve, const int& degree,
                                                         QelSkillValue skill) {
  return Create(factory, configuration, curve, degree, DegreeMode::kImposed, -1.0, skill);
}

QelCrvDegreeModification* QelCreateCrvDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelCurve* curve, int lowestDegree,
                                                         double maxDeviation, QelSkillValue skill) {
  QelRequireFinite(maxDeviation, "maxDeviation", QelInputErrorClass::kOperator);
  return Create(factory, configuration, curve, lowestDegree, DegreeMode::kWithinTolerance,
                std::max(maxDeviation, 0.0), skill);
}

QelCrvDegreeModification* CreateCrvDegreeModification(QelGeoFactory* factory, QelCurve* curve,
                                                      const int& degree, QelSkillValue skill) {
  return QelCreateCrvDegreeModification(factory, nullptr, curve, degree, skill);
}

QelCrvDegreeModification* CreateCrvDegreeModification(QelGeoFactory* factory, QelCurve* curve,
                                                      int lowestDegree, double maxDeviation,
                                                      QelSkillValue skill) {
  return QelCreateCrvDegreeModification(factory, nullptr, curve, lowestDegree, maxDeviation, skill);
}

}  // namespace galvorn
