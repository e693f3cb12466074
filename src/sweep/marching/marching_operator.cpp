/*
 * Sets up the operator that marches over generating shapes: its tolerances, one flat list of their
 * domains and the derivative steps on them. The constructor checks that the shapes match, creates
 * the evaluator and then calls InitDomains, which needs it. SetSoftwareConfiguration changes the
 * divisor that SetTolerances uses, so the configuration should come first. The base steps follow
 * the level and the sampling option only when InitDomains runs again. The sampling attribute is
 * either the caller's or one built here, and ReleaseSamplingAttribute keeps the two apart.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/core/results.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/shape_evaluator.h"
#include "marching_operator_cx2.h"

namespace galvorn {

// The environment is read once, at the first call, so later changes to it have no effect. Without
// debug support the defaults stand.
const QelMarchingSwitches& GetMarchingSwitches() {
  static const QelMarchingSwitches switches = [] {
    QelMarchingSwitches read;
    if (!QelVyrDebugAvailable()) return read;
    read.postFittingTolerance = QelMathDebug::_doubleGetEnv("VyrSweepPostFitting");
    (void)QelMathDebug::_integerGetEnv("VyrSweepNoSampling");  // read, without effect
    read.g1DiscontinuityMode = QelMathDebug::_integerGetEnv("VyrSweepG1Discontinuity");
    read.evalErrorControl = QelMathDebug::_integerGetEnv("VyrSweepEvalError") == 456 ? 0 : 1;
    read.saveEval = QelMathDebug::_integerGetEnv("Vyr_SweepMarching_SaveEval") == 123;
    read.stepEvalRule = QelMathDebug::_integerGetEnv("Vyr_SweepMarching_StepEvalRule");
    read.postFittingRule = QelMathDebug::_integerGetEnv("Vyr_SweepMarching_PostFitting");
    return read;
  }();
  return switches;
}

// A null factory is refused with an exception before anything is created. The object is made with
// new and passes to the caller.
QelMarchingOperator* CreateMarchingOperator(QelGeoFactory* factory, int nbShapes,
                                            QelFrFGeneratingShape** shapes) {
  if (!factory) throw QelFrFOpeInputError(0x20003, "QelMarchingOperator", "QelGeoFactory");
  return new QelMarchingOperatorCx2(factory, nbShapes, shapes);
}

QelMarchingOperatorCx2::QelMarchingOperatorCx2(QelGeoFactory* factory, int nbShapes,
                                               QelFrFGeneratingShape** shapes)
    : _Factory(factory), _NbShapes(nbShapes), _Shapes(shapes) {
  SetFactory(factory);
  if (!factory) QelVyrnull();
  if (nbShapes < 1 || !shapes) QelVyrRaiseNull();
  for (int i = 0; i < nbShapes; ++i) {
    if (!shapes[i]) QelVyrRaiseNull();
  }
  // Every shape must lay its samples out as the first one does.
  const int poles = shapes[0]->GetNbOfPoints();
  const bool weighted = shapes[0]->QuerySectionDataE();
  for (int i = 1; i < nbShapes; ++i) {
    if (shapes[i]->GetNbOfPoints() != poles || shapes[i]->QuerySectionDataE() != weighted) {
      throw QelFrFOpeInputError(0x20002, "QelMarchingOperator");
    }
  }
  const double r = factory ? factory->GetResolution(0) : QelGetDefaultTolerance().GetResolution();
  QelSoftwareConfiguration* configuration = shapes[0]->GetSoftwareConfiguration();
  if (::galvorn::GetVyrLevel(configuration, "Dummy") <
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV7) {
    configuration = nullptr;
  }
  _Evaluator = std::make_unique<QelFrFShapeEvaluator>(factory, configuration, nbShapes, shapes);
  // Just under half the resolution. For r = 0.001 the interpolation tolerance is about 0.0005 *
  // 1.002 / 5 = 0.0001002 and the repartition bound about 0.03.
  const double t = r * 0.49999999;
  _Tol3D = _InitialTol3D = t;
  _TolDivisor = 5.0;
  _InterpolTolerance = t * 1.002 / 5.0;
  _RepartitionBound = t * 60.0;
  _AngleTolerance = QelDegreeToRadian * 0.1;
  _PoleStride = weighted ? 4 : 3;
  _Dimension = _Evaluator->GetNumberOfFunctions();
  InitDomains();
  _SamplingOn = 1;
  // These starting values stand for a shape that leaves them alone: no variable section and no
  // border shift.
  int kind = 1, count = -1, hint = 0;
  shapes[0]->GetFastEvalInfo(kind, count, hint);
  _VariableSection = kind == 2;
  _EvaluatorModeHint = hint > 0;
  if (_EvaluatorModeHint) _Evaluator->SetBorderShift(true);
  _PostFittingTol = r * 0.5;
  const QelMarchingSwitches& switches = GetMarchingSwitches();
  if (switches.evalErrorControl == 0) _EvalErrorControl = false;
  // A positive value both turns post-fitting on and replaces its tolerance of half the resolution.
  if (switches.postFittingTolerance > 0.0) {
    _PostFitting = true;
    _PostFittingTol = switches.postFittingTolerance;
  }
  _G1DiscontinuityMode = switches.g1DiscontinuityMode;
  _CurrentSavedEval = &_SavedEval;
}

QelMarchingOperatorCx2::~QelMarchingOperatorCx2() {
  if (_ProgressBar) {
    _ProgressBar->Complete();
    _ProgressBar->Release();
  }
  // With the switch on, each list is saved if a dump of its name exists, and its objects are
  // removed from the factory in either case.
  if (GetMarchingSwitches().saveEval && _Factory) {
    const char* names[2] = {"VyrSweepSaveEval", "VyrSweepSaveEval_VARIA"};
    QelListPtrQelGeometry* lists[2] = {&_SavedEval, &_SavedEvalVaria};
    for (int i = 0; i < 2; ++i) {
      if (const QelCX_NVyr* dump = QelCX_NVyr::GetDebug(names[i])) dump->Save(*lists[i], "");
      for (QelGeometry* object : *lists[i]) _Factory->Remove(object);
    }
  }
  ReleaseSamplingAttribute();
}

// Lays the domains of all shapes end to end under one global index g. The current domain, the
// stored sample parameters and the steps are reset as well, so the method can run again after a
// setting changes.
void QelMarchingOperatorCx2::InitDomains() {
  const double r = _Factory ? _Factory->GetResolution(0) : QelGetDefaultTolerance().GetResolution();
  _DomainParams.clear();
  _Capabilities = 1;
  bool first = true, second = true;
  for (int i = 0; i < _NbShapes; ++i) {
    if (first) first = _Shapes[i]->QuerySectionDataC();
    if (second) second = _Shapes[i]->QuerySectionDataD();
  }
  // Bit 1 is always set, bits 2 and 4 only when every shape answers yes; with both the value is 7.
  if (first) _Capabilities |= 2;
  if (second) _Capabilities |= 4;
  _Dimension = _Evaluator->GetNumberOfFunctions();
  _CurrentDomain = 0;
  // The scale of the first shape is applied to the domains of all shapes.
  _ParamScale = _Shapes[0]->GetParameterScale();
  _NbDomains = 0;
  for (int i = 0; i < _NbShapes; ++i) _NbDomains += _Shapes[i]->GetNbDomains();
  // The first half holds the owning shape, the second the index within it: shapes with 2 and 1
  // domains give 0, 0, 1 and then 0, 1, 0.
  _DomainTable.assign(2 * _NbDomains, 0);
  _DomainStart.assign(_NbDomains, 0.0);
  _DomainEnd.assign(_NbDomains, 0.0);
  _DomainStep1.assign(_NbDomains, 0.0);
  _DomainStep2.assign(_NbDomains, 0.0);
  double widest = 0.0;
  for (int i = 0, g = 0; i < _NbShapes; ++i) {
    for (int local = 0; local < _Shapes[i]->GetNbDomains(); ++local, ++g) {
      _DomainTable[g] = i;
      _DomainTable[_NbDomains + g] = local;
      const QelMathInterval* domain = _Shapes[i]->GetDomain(local);
      if (!domain) QelVyrRaiseNull();
      _DomainStart[g] = domain->GetStart() * _ParamScale;
      _DomainEnd[g] = domain->GetEnd() * _ParamScale;
      widest = std::max(widest, _DomainEnd[g] - _DomainStart[g]);
    }
  }
  _Evaluator->ResetCache();
  _BaseStep1 = _ParamScale * QelMathh1;
  _BaseStep2 = QelMathh2 * _ParamScale;
  // From this level on, a small parameter scale can no longer push the steps far below the
  // resolution.
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_Marching_SmallMargin) {
    _BaseStep1 = std::max(r / 10.0, _BaseStep1);
    _BaseStep2 = std::max(r, _BaseStep2);
  }
  _MinGap = std::max(2.0 * _BaseStep1, r);
  // The gap is a thousandth of the widest domain: a width of 50 with r = 0.001 gives a gap of 0.05
  // and steps of 0.0005 and 0.0025.
  if (_WidthRelativeSteps) {
    _MinGap = std::max(widest * 0.001, r);
    _BaseStep1 = _MinGap / 100.0;
    _BaseStep2 = _BaseStep1 * 5.0;
  }
  _Step1 = _BaseStep1;
  _Step2 = _BaseStep2;
  _PerDomainSteps = GetVyrLevel() >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth;
  if (_PerDomainSteps) {
    for (int g = 0; g < _NbDomains; ++g) {
      // The default base steps already contain the scale, so the width is brought back to the
      // shape's own parameter to avoid applying it twice.
      const double width = (_DomainEnd[g] - _DomainStart[g]) / _ParamScale;
      _DomainStep1[g] = std::max(width * _BaseStep1, r / 10.0);
      _DomainStep2[g] = std::max(width * _BaseStep2, r);
    }
    if (_NbDomains > 0) {
      // Only status 0 is accepted, so starting from 1 leaves the steps alone if the shape reports
      // nothing. A reported step can raise them but not lower them.
      int status = 1;
      double step = 0.0;
      ShapeOf(0)->GetDiscernment(status, step);
      if (status == 0) {
        for (int g = 0; g < _NbDomains; ++g) {
          _DomainStep1[g] = std::max(_DomainStep1[g], step);
          _DomainStep2[g] = std::max(_DomainStep2[g], step);
        }
      }
    }
  }
  _PatchMinReached = false;
  _LeastStepPastTolerance = false;
}

// Makes the steps of domain k current. With steps per domain the gap follows the second step;
// otherwise the gap from InitDomains stays.
void QelMarchingOperatorCx2::TakeDomainSteps(int k) {
  const double r = _Factory->GetResolution(0);
  _Step1 = _BaseStep1;
  _Step2 = _BaseStep2;
  if (_PerDomainSteps) {
    _Step1 = _DomainStep1[k];
    _Step2 = _DomainStep2[k];
    _MinGap = std::max(2.0 * _Step2, r);
  }
}

void QelMarchingOperatorCx2::GetDomainOwner(int domain, int& shape, int& local) const {
  shape = _DomainTable[domain];
  local = _DomainTable[_NbDomains + domain];
}

void QelMarchingOperatorCx2::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  QelFrFObject::SetSoftwareConfiguration(configuration);
  const int level = GetVyrLevel();
  _Evaluator->SetLevel(level);
  // Both tolerance tests can apply, and the second then wins. A 3D tolerance of 0.0005 gives
  // 0.0003006 with the divisor 5 / 3 and about 0.000476 with 1.05.
  if (level >= QelVyrVersionLevel_Sweep_Marching_SmallMargin) {
    _TolDivisor = 5.0 / 3.0;
    _InterpolTolerance = _Tol3D * 1.002 / _TolDivisor;
  }
  if (level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
    _TolDivisor = 1.05;
    _InterpolTolerance = _Tol3D / 1.05;
  }
  if (level >= QelVyrVersionLevel_Sweep_NoSampling &&
      level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
    _SamplingOn = 0;
  }
}

void QelMarchingOperatorCx2::SetProgressBar(QelVyrProgressBar* bar) {
  // Setting the same bar again must not release it, as that could drop its last reference before
  // AddRef.
  if (bar == _ProgressBar) return;
  if (_ProgressBar) _ProgressBar->Release();
  _ProgressBar = bar;
  if (_ProgressBar) _ProgressBar->AddRef();
}

// Both values are checked before any field changes. A tolerance no larger than the initial one is
// passed over unless the blend mode applies at a sufficient level, whereas the angle is always
// taken.
void QelMarchingOperatorCx2::SetTolerances(double tol3D, double angle) {
  QelRequireFinite(tol3D, "tol3D", QelInputErrorClass::kOperator);
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  const int level = GetVyrLevel();
  if (tol3D > _InitialTol3D ||
      (level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples && _BlendMode)) {
    _Tol3D = tol3D;
    _InterpolTolerance = tol3D / _TolDivisor;
    _RepartitionBound = tol3D * 60.0;
  }
  _AngleTolerance = angle;
  // Fitting and post-fitting share the tolerance: 0.001 leaves 0.0009 for the first and 0.0001 for
  // the second, so their sum stays within it. The repartition bound is not reduced.
  if (_VariableSection && level >= QelVyrVersionLevel_SweepVaria_PointInterpolation &&
      GetMarchingSwitches().postFittingRule != 2) {
    _PostFitting = true;
    _PostFittingTol = 0.1 * _Tol3D;
    _Tol3D = 0.9 * _Tol3D;
    _InterpolTolerance = _Tol3D / _TolDivisor;
  }
}

void QelMarchingOperatorCx2::SetMaxNbSegments(int n) {
  _MaxSegmentsSet = true;
  _MaxNbOfSegments = n;
}

void QelMarchingOperatorCx2::SetSamplingOption(int n) {
  _SamplingOption = n;
  // A later call with 0 does not clear the flag, so the width-relative steps stay on.
  if (n > 0) _WidthRelativeSteps = true;
}

void QelMarchingOperatorCx2::GetComputedDomains(QelRawCollint& flags, int& c1CutFound) {
  flags = _DomainsToCompute;
  c1CutFound = _C1CutFound;
}

// Every bit of the mask has to be present: capabilities of 3 do not satisfy a mask of 6. A mask of
// 0 is always satisfied.
bool QelMarchingOperatorCx2::HasShapeCapability(int mask) { return (_Capabilities & mask) == mask; }

// InitDomains empties the list this pointer comes from, so it should not be kept across that call.
QelMathSetOfPointsND* QelMarchingOperatorCx2::GetSampleParameters() {
  return _DomainParams.empty() ? nullptr : _DomainParams.front().get();
}

// The active pointer is cleared only if it refers to the object built here; a caller's attribute
// stays active. The attribute goes before the points it refers to.
void QelMarchingOperatorCx2::ReleaseSamplingAttribute() {
  if (_OwnedAttribute && _SamplingAttribute == _OwnedAttribute.get()) _SamplingAttribute = nullptr;
  _OwnedAttribute.reset();
  _OwnedStopParams.reset();
}

void QelMarchingOperatorCx2::SetSamplingAttribute(QelMathAttribute* attribute) {
  if (!attribute) {
    QelVyrnull();
    return;
  }
  // Attributes of other names are used as given and not owned, so they must live as long as they
  // are active.
  if (!attribute->HasName(AttrStopParam)) {
    ReleaseSamplingAttribute();
    _SamplingAttribute = attribute;
    return;
  }
  const auto* stop = dynamic_cast<const QelMathAttrPointerValue*>(attribute);
  const auto* given = stop ? static_cast<const QelMathSetOfPointsND*>(stop->GetPointer()) : nullptr;
  // Without a set of points the attribute already in place remains.
  if (!given) return;
  // Stop parameters in shape parameter, moved into the marching parameter of the current domain.
  auto params = std::make_unique<QelMathSetOfPointsND>(1, given->GetNumberOfPoints());
  // The shift uses the domain that is current at the time of the call. With a scale of 10 and a
  // domain start of 20, the stop parameter 2.5 becomes 5.
  const double start = _DomainStart.empty() ? 0.0 : _DomainStart[_CurrentDomain];
  for (int i = 0; i < given->GetNumberOfPoints(); ++i) {
    params->AddPoint(given->GetPoint(i)[0] * _ParamScale - start);
  }
  // The new attribute is complete before the old one is released, because the given points may
  // belong to the old one.
  auto built = std::make_unique<QelMathAttrPointerValue>(AttrStopParam, params.get());
  ReleaseSamplingAttribute();
  _OwnedStopParams = std::move(params);
  _OwnedAttribute = std::move(built);
  _SamplingAttribute = _OwnedAttribute.get();
}

}  // namespace galvorn
