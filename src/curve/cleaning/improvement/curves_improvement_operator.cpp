/*
 * Prepares a chain of curves for cleaning and reports on the outcome. Both constructors set the
 * tolerance and the defaults, then build `_InputCCV`; a rejected input leaves it null, so the code
 * after construction tests for it. The setters check their options against that chain, which must
 * therefore exist first. The result getters read `_ResultCCV` and `_CurveHistory`, and measure the
 * deformation only on demand. Lengths are held at the factory's scale and G1 angles in degrees.
 * Option lists are held by pointer, and the destructor deletes them only for a replayed operator.
 */
#include "curve/cleaning/improvement/curves_improvement_operator.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "curve/cleaning/improvement/cleaning_step.h"
#include "curve/cleaning/improvement/curves_improvement_recorder.h"
#include "galvorn/curve/cleaning/improvement/chain_deformation.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr const char* kCallerTag = "QelCurvesImprovementCx2";

/// Read once, at the first construction of an operator.
int gTraceLevel = -1;
// The flag makes one thread read the environment while others constructing an operator wait. A
// later change of the variable has no effect in the same process.
std::once_flag gTraceLevelRead;

void ReadTraceLevel() {
  // The sign and the size of the value are used apart: "-4" gives level 4 and also prints 16
  // digits, "4" gives level 4 at the current precision. Text that is not a number gives 0, and an
  // unset variable gives -1, below every trace test.
  const std::optional<std::string> value = QelGetEnvValue("QelDBGCurvesImprovement");
  if (!value) {
    gTraceLevel = -1;
    return;
  }
  const int level = std::atoi(value->c_str());
  if (level < 0) QelVyrOutput::GetOut().SetPrecision(16);
  gTraceLevel = std::abs(level);
}

}  // namespace

int QelCurvesImprovementCx2::TraceLevel() { return gTraceLevel; }

// ---- Construction ----

QelCurvesImprovementCx2::QelCurvesImprovementCx2(QelSoftwareConfiguration* configuration,
                                                 QelGeoFactory* factory,
                                                 const QelListPtrQelCurve* curves,
                                                 const QelListPtrQelCrvLimits* limits,
                                                 const QelRawCollint* orientations)
    : _Configuration(configuration), _Factory(factory) {
  SetDefaults();
  BuildInputCCV(curves, limits, orientations);
  std::call_once(gTraceLevelRead, ReadTraceLevel);
}

namespace {

// Turns a chain into the parallel lists that `BuildInputCCV` takes. `limits` holds bare pointers
// into `owned`; since each limit is a separate allocation, those pointers stay valid while the
// vector grows, and they die with this object. A null chain gives empty lists.
struct ChainLists {
  QelListPtrQelCurve curves;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations;
  std::vector<std::unique_ptr<QelCrvLimits>> owned;

  explicit ChainLists(const QelFrFCompositeCurve* chain) {
    const int n = chain ? chain->GetNumberOfCurves() : 0;
    for (int i = 0; i < n; ++i) {
      curves.Append(chain->GetCurve(i));
      owned.push_back(std::make_unique<QelCrvLimits>(chain->GetCurveLimits(i)));
      limits.Append(owned.back().get());
      orientations.Append(chain->GetOrientation(i));
    }
  }
  // Lists count from 1, so `curves[1]` is the first curve, while the chain's own accessors count
  // from 0.
  QelGeoFactory* Factory() const {
    return curves.IsEmpty() || !curves[1] ? nullptr : curves[1]->GetFactory();
  }
};

}  // namespace

QelCurvesImprovementCx2::QelCurvesImprovementCx2(QelSoftwareConfiguration* configuration,
                                                 const QelFrFCompositeCurve* chain)
    : _Configuration(configuration) {
  // The lists are needed only during construction: `BuildInputCCV` copies the limits and builds a
  // separate chain, so the operator keeps no pointer to `chain` and the loader may release it
  // afterwards.
  const ChainLists lists(chain);
  // The factory has to be known before `SetDefaults`, which takes the tolerance, and from it every
  // default length, from the factory.
  _Factory = lists.Factory();
  SetDefaults();
  BuildInputCCV(&lists.curves, &lists.limits, &lists.orientations);
  std::call_once(gTraceLevelRead, ReadTraceLevel);
}

void QelCurvesImprovementCx2::SetDefaults() {
  // Falls back to the default tolerance without a factory, so `_Tolerance` is never null and
  // `Scale()` can use it unchecked. The pointer is borrowed, not owned.
  _Tolerance =
      _Factory && _Factory->GetTolerance() ? _Factory->GetTolerance() : &QelGetDefaultTolerance();
  _Level = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), kCallerTag);
  // The level comes from the software configuration. Below this one the four options keep the
  // values they already had, so an older configuration does not get degree 7 and both
  // optimizations by default.
  if (_Level >= QelVyrVersionLevel_CleanCurve_OptimLocGlob) {
    _MaxDegree = 7;
    _LocalOptimization = 1;
    _GlobalOptimization = 1;
    _Priority = 0;
  }
  const double resolution = _Tolerance->GetResolution();
  _MaxDeformation = resolution;
  // A negative value means "not measured yet"; `GetMaxDeformation` tests the sign to decide
  // whether to compute.
  _MeasuredDeformation = -_Tolerance->GetScale();
  _LengthThreshold = 10 * resolution;
  _SmallLength = 10 * resolution;
  _G0Threshold = resolution;
  // The tolerance gives radians and the threshold is kept in degrees: 0.01 rad becomes about
  // 0.573. `ContinuityErrors` converts it back for the analysis.
  _G1Threshold = _Tolerance->GetAngleResolution() * 180 / QelPI;
}

void QelCurvesImprovementCx2::BuildInputCCV(const QelListPtrQelCurve* curves,
                                            const QelListPtrQelCrvLimits* limits,
                                            const QelRawCollint* orientations) {
  // Each early return from here on leaves `_InputCCV` null and `_CurveHistory` unfilled. The
  // constructor still succeeds, so a caller has to look at the input chain to learn that the input
  // was refused.
  if (!curves) {
    QelVyrnull();
    return;
  }
  const int n = curves->Size();
  if (n == 0) return;
  // The optional lists run parallel to the curves: when given, they need exactly one entry per
  // curve. Without orientations, every curve gets 1.
  if ((limits && limits->Size() != n) || (orientations && orientations->Size() != n)) return;
  std::vector<QelCurve*> chainCurves(n);
  std::vector<QelCrvLimits> chainLimits(n);
  std::vector<int> chainOrientations(n, 1);
  std::vector<int> sides(n, 1);
  for (int i = 1; i <= n; ++i) {
    QelCurve* curve = (*curves)[i];
    if (!curve) {
      QelVyrnull();
      return;
    }
    chainCurves[i - 1] = curve;
    // A null entry in the limits list is accepted and means the curve's own current limits, which
    // need no check.
    if (limits && (*limits)[i]) {
      chainLimits[i - 1] = *(*limits)[i];
      // Adds up the return codes rather than counting curves: codes 0, 2 and 1 on three curves add
      // 3. Limits pulled back within the resolution return 0 and leave no mark here. A non-zero
      // code does not stop the chain from being built.
      _ResizedLimits =
          static_cast<short>(_ResizedLimits + CheckAndResizeLimits(curve, chainLimits[i - 1]));
    } else {
      chainLimits[i - 1] = curve->GetLimits();
    }
    if (orientations) chainOrientations[i - 1] = (*orientations)[i];
  }
  _InputCCV = CreateCompositeCurve(n, chainCurves.data(), chainLimits.data(),
                                   chainOrientations.data(), sides.data());
  _InputCCV->SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  // One entry per input curve, in input order. `GetResult` relies on this size to give back one
  // index for each input curve.
  _CurveHistory.assign(n, 0);
}

// Returns 0 when the limits fit or were pulled in, 1 when there is no curve or factory to check
// against, and 2 when an end lies too far outside. The low end is treated first, so it may already
// have been adjusted when the high end returns 2.
int QelCurvesImprovementCx2::CheckAndResizeLimits(const QelCurve* curve, QelCrvLimits& limits) {
  if (!curve || !curve->GetFactory()) return 1;
  const QelCrvLimits maximal = curve->GetMaxLimits();
  const double r = curve->GetFactory()->GetResolution(0);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const double low = limits.GetLowValue();
  const double high = limits.GetHighValue();
  if (maximal.GetLowValue() > low) {
    // Only an overshoot within the resolution is corrected. With a lowest limit of 0 and a
    // resolution of 0.001, a low value of -0.0005 is moved to 0, while -0.01 is reported and left
    // as it is.
    if (maximal.GetLowValue() - low > r) {
      out << "QelCurvesImprovementCx2:ERROR:CheckAndResizeLimits:Bad Limits Detected !\n";
      out << "CheckAndResizeLimits : CurveTag : " << curve->GetPersistentTag()
          << "Curve Lowest Limits : " << maximal.GetLowValue()
          << "Is GREATER than inputs low limits : " << low << "\n";
      return 2;
    }
    limits.SetLow(maximal.GetLow());
  }
  if (high > maximal.GetHighValue()) {
    if (high - maximal.GetHighValue() > r) {
      out << "QelCurvesImprovementCx2:ERROR:CheckAndResizeLimits:Bad Limits Detected !\n";
      out << "CheckAndResizeLimits : CurveTag : " << curve->GetPersistentTag()
          << "Curve Highest Limits : " << maximal.GetHighValue()
          << "Is SMALLER than inputs low limits : " << high << "\n";
      return 2;
    }
    limits.SetHigh(maximal.GetHigh());
  }
  return 0;
}

QelCurvesImprovementCx2::~QelCurvesImprovementCx2() {
  if (_InputCCV) {
    QelCurvesImprovementUtilities::RemoveCleanCurveAttributes(_InputCCV);
    // The result may be the input chain itself. Forgetting it here keeps the block below from
    // touching and removing the same chain a second time.
    if (_ResultCCV == _InputCCV) _ResultCCV = nullptr;
    Remove(_InputCCV);
  }
  _DeformationPoints.reset();
  if (_ResultCCV) {
    // `GetResult` strips these attributes and clears the flag, so they remain to be removed only
    // when it was not called after they were set.
    if (_AttributesPending) QelCurvesImprovementUtilities::RemoveCleanCurveAttributes(_ResultCCV);
    Remove(_ResultCCV);
  }
  for (QelDistanceMinPtCrv*& distance : _DistanceOperators) Remove(distance);
  // A replayed operator got its lists from the loader, which gave them up when the setters
  // accepted them. At replay level 0 the lists belong to whoever set them and must not be deleted
  // here.
  if (_ReplayLevel != 0) DeleteReplayedOptions();
  for (QelMathPoint* point : _InputDeformationPoints) delete point;
  for (QelMathPoint* point : _ResultDeformationPoints) delete point;
  _DeformationMeasurer.reset();
  // A replayed operator also ends the scaling that the replay attached to its owner.
  if (_ReplayLevel != 0 && _OwnerRecorder) {
    QelGeoZmtScaleManager::SetScaleManager(_OwnerRecorder, nullptr);
  }
}

void QelCurvesImprovementCx2::DeleteReplayedOptions() {
  // Only the list goes: its curves were taken from the input chain. The fixed points, planes and
  // tangents below were allocated one by one for the replay, so these are deleted along with their
  // lists.
  delete _FixedCurves;
  _FixedCurves = nullptr;
  if (_FixedPoints) {
    for (QelCrvParam* point : *_FixedPoints) delete point;
    delete _FixedPoints;
    _FixedPoints = nullptr;
  }
  delete _Localizer;
  _Localizer = nullptr;
  delete _TangentRatios;
  _TangentRatios = nullptr;
  // The target geometries stay in the factory; only the list goes.
  delete _G0Targets;
  _G0Targets = nullptr;
  if (_G1PlaneTargets) {
    for (QelMathPlane* plane : *_G1PlaneTargets) delete plane;
    delete _G1PlaneTargets;
    _G1PlaneTargets = nullptr;
  }
  if (_G1TangentTargets) {
    for (QelMathVector* tangent : *_G1TangentTargets) delete tangent;
    delete _G1TangentTargets;
    _G1TangentTargets = nullptr;
  }
}

QelCurvesImprovement* QelPrivCreateCurvesImprovement(QelSoftwareConfiguration* configuration,
                                                     QelGeoFactory* factory,
                                                     const QelListPtrQelCurve* curves,
                                                     const QelListPtrQelCrvLimits* limits,
                                                     const QelRawCollint* orientations) {
  // Only a missing factory or list gives null here. Lists of unequal size or a null curve still
  // give an operator, but one without an input chain.
  if (!factory || !curves) return nullptr;
  return new QelCurvesImprovementCx2(configuration, factory, curves, limits, orientations);
}

QelCurvesImprovement* QelPrivCreateCurvesImprovement(QelGeoFactory* factory,
                                                     const QelListPtrQelCurve* curves,
                                                     const QelListPtrQelCrvLimits* limits,
                                                     const QelRawCollint* orientations) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const std::string line(60, '=');
  out << line << "\n";
  out << "QelCurvesImprovement :: Obsolete creator please use the creator"
      << "with QelSoftwareConfiguration instead !\n";
  out << line << "\n";
  // The null configuration goes through to `GetVyrLevel`, so the defaults depend on the level it
  // returns for no configuration.
  return QelPrivCreateCurvesImprovement(nullptr, factory, curves, limits, orientations);
}

double QelCurvesImprovementCx2::Scale() const { return _Tolerance->GetScale(); }

// ---- Setters with rules ----

void QelCurvesImprovementCx2::SetHybridMode2D3D(int mode) {
  _HybridMode = mode;
  // A non-zero hybrid mode overwrites the local optimization, so the order of the setters matters:
  // local 1 then hybrid 2 ends with local 2, and a later hybrid 0 leaves it at 2. The loader
  // applies the hybrid mode last of the two, so a recorded non-zero mode prevails.
  if (mode != 0) _LocalOptimization = mode;
}

double QelCurvesImprovementCx2::Finite(double value, const char* what) {
  QelRequireFinite(value, what, QelInputErrorClass::kOperator);
  return value;
}

void QelCurvesImprovementCx2::SetG2Threshold(double ratio) {
  // The tolerance's zero ratio is the floor, so a ratio of 0 or below is raised to it.
  _G2Threshold = std::max(Finite(ratio, "ratio"), _Tolerance->GetZeroRatio());
}

void QelCurvesImprovementCx2::SetSmallLength(double length, bool absolute) {
  // `_SmallLength` keeps the number as given, for `GetSmallLength`, while `_LengthThreshold` holds
  // the length derived from it.
  _SmallLength = Finite(length, "length");
  _AbsoluteSmallLength = absolute ? 1 : 0;
  if (absolute) {
    _LengthThreshold = length;
    return;
  }
  if (!_InputCCV) {
    // Without a chain there is no length to scale by: the threshold stays.
    QelVyrnull();
    return;
  }
  // Here the number is a fraction of the whole chain: 0.01 on a chain of length 500 gives a
  // threshold of 5. It is worked out once, at this call.
  _LengthThreshold = length * _InputCCV->GetLength();
}

double QelCurvesImprovementCx2::GetSmallLength(bool& absolute) const {
  absolute = _AbsoluteSmallLength != 0;
  return _SmallLength;
}

int QelCurvesImprovementCx2::SetTangentRatios(QelRawColldouble* ratios) {
  if (!_InputCCV) return 2;
  const int size = ratios ? ratios->Size() : 0;
  // One ratio per vertex, both ends of the chain included: 3 curves need 4 ratios. A null list
  // counts as size 0 and is refused, so this setter cannot clear earlier ratios. On a non-zero
  // return the list stays the caller's, as the loader assumes when it deletes it.
  if (size != _InputCCV->GetNumberOfCurves() + 1) return 1;
  _TangentRatios = ratios;
  return 0;
}

int QelCurvesImprovementCx2::SetG0Target(QelListPtrQelGeometry* targets) {
  if (!_InputCCV) return 2;
  const int size = targets ? targets->Size() : 0;
  // Same rule as for the tangent ratios: one entry per vertex, and nothing is stored on a refusal.
  if (size != _InputCCV->GetNumberOfCurves() + 1) return 1;
  _G0Targets = targets;
  return 0;
}

int QelCurvesImprovementCx2::SetG1Target(QelListPtrQelGeometry* g0Targets,
                                         QelListPtrQelMathPlane* planes,
                                         QelListPtrQelMathVector* tangents) {
  QelListPtrQelGeometry* g0 = g0Targets;
  // G0 targets already set stay in force: a null list here means keeping them, and a different
  // list is refused. Passing the same list again is accepted.
  if (_G0Targets) {
    if (!g0Targets) {
      g0 = _G0Targets;
    } else if (g0Targets != _G0Targets) {
      return 2;
    }
  }
  if (!_InputCCV || _InputCCV->GetNumberOfCurves() == 0) return 1;
  const int vertices = _InputCCV->GetNumberOfCurves() + 1;
  if (g0 && g0->Size() != vertices) return 1;
  if (planes && planes->Size() != vertices) return 2;
  if (tangents && tangents->Size() != vertices) return 3;
  // Stored only once every check has passed, so a refusal leaves the earlier targets untouched and
  // all three lists with the caller. A null `planes` or `tangents` is stored too and replaces the
  // earlier pointer.
  _G0Targets = g0;
  _G1PlaneTargets = planes;
  _G1TangentTargets = tangents;
  return 0;
}

// ---- Results ----

void QelCurvesImprovementCx2::GetResult(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                                        QelRawCollint& orientations, QelRawCollint& curveIndexes,
                                        QelRawCollint& sharedIndexes) {
  // The outputs are emptied first, so without a result the caller gets empty lists rather than old
  // content.
  curves = {};
  limits = {};
  orientations = {};
  curveIndexes = {};
  sharedIndexes = {};
  if (!_ResultCCV) return;
  _ResultCurveCount = _ResultCCV->GetNumberOfCurves();
  for (int i = 0; i < _ResultCurveCount; ++i) {
    curves.Append(_ResultCCV->GetCurve(i));
    // Each limit is a new object to which the operator keeps no pointer, so deleting it falls to
    // the receiver.
    limits.Append(new QelCrvLimits(_ResultCCV->GetCurveLimits(i)));
    orientations.Append(_ResultCCV->GetOrientation(i));
  }
  // The result curve that carries input curve j is the count of entries h >= 0 up to j.
  const int n = static_cast<int>(_CurveHistory.size());
  std::vector<int> uses(_ResultCurveCount + 2, 0);
  int counter = 0;
  for (int j = 0; j < n; ++j) {
    const int h = _CurveHistory[j];
    if (h >= 0) ++counter;
    // History 0, 3, -2, -1 gives indexes 0, 2, 2, -1. The 0 moves the counter to 1 but is passed
    // on as 0, the 3 moves it to 2, the -2 joins that same result curve, and the -1 is passed on
    // unchanged.
    const int index = (h == -2 || h > 0) ? counter : h;
    curveIndexes.Append(index);
    if (index > 0 && index < static_cast<int>(uses.size())) ++uses[index];
  }
  // Needs the complete `uses` counts, hence a second pass. In the example above, result curve 2 is
  // used twice, so the shared indexes are 0, 2, 2, 0. `curveIndexes` counts from 1, unlike the
  // history.
  for (int j = 1; j <= n; ++j) {
    const int index = curveIndexes[j];
    const bool shared = index > 0 && index < static_cast<int>(uses.size()) && uses[index] >= 2;
    sharedIndexes.Append(shared ? index : 0);
  }
  QelCurvesImprovementUtilities::RemoveCleanCurveAttributes(_ResultCCV);
  _AttributesPending = 0;
}

void QelCurvesImprovementCx2::ContinuityErrors(const QelFrFCompositeCurve* chain, double& g0,
                                               double& g1, double& g2) {
  // Negative values tell the caller that nothing was measured; they stand when there is no chain
  // or no analysis could be created.
  g0 = -Scale();
  g1 = -1;
  g2 = -1;
  if (!chain) return;
  const std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(_Factory, chain, _Configuration.GetSoftwareConfiguration()));
  if (!analysis) return;
  analysis->SetG0Threshold(_G0Threshold);
  // The analysis works in radians: a threshold of 0.5 degree is passed as about 0.0087.
  analysis->SetG1Threshold(_G1Threshold * QelPI / 180);
  analysis->SetG2Threshold(_G2Threshold);
  if (_Closed) analysis->SetClosed();
  const int code = analysis->Run();
  g0 = analysis->GetGlobalG0Error();
  g1 = analysis->GetGlobalG1Error();
  // Back to degrees, for positive errors only, so that a negative value reaches the caller
  // unscaled.
  if (g1 > 0) g1 *= 180 / QelPI;
  g2 = analysis->GetGlobalG2Error();
  if (TraceLevel() >= 4 && code == 0) {
    QelRawColldouble gaps;
    QelRawColldouble angles;
    QelRawColldouble ratios;
    analysis->GetG0Error(gaps);
    analysis->GetG1Error(angles);
    analysis->GetG2Error(ratios);
    QelVyrOutput& out = QelVyrOutput::GetOut();
    for (int i = 1; i <= gaps.Size(); ++i) {
      out << "Connexion : " << i << " G0 : " << gaps[i] / Scale()
          << " G1 : " << (i <= angles.Size() ? angles[i] : 0.0)
          << " G2 : " << (i <= ratios.Size() ? ratios[i] : 0.0) << "\n";
    }
  }
}

void QelCurvesImprovementCx2::GetInputContinuityErrors(double& g0, double& g1, double& g2) {
  ContinuityErrors(_InputCCV, g0, g1, g2);
}

void QelCurvesImprovementCx2::GetResultContinuityErrors(double& g0, double& g1, double& g2) {
  ContinuityErrors(_ResultCCV, g0, g1, g2);
}

double QelCurvesImprovementCx2::GetMaxDeformation() {
  // Measured at the first call and then reused; `ComputeDeformation` also receives the holder of
  // the points where the maximum lies.
  if (_MeasuredDeformation < 0) _MeasuredDeformation = ComputeDeformation(_DeformationPoints);
  if (TraceLevel() >= 1) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    if (_DeformationPoints && _DeformationPoints->GetNumberOfElements() >= 2) {
      out << "MaxDeformation Location on Input  CCV : " << _DeformationPoints->GetPoint(0) / Scale()
          << "\n";
      out << "MaxDeformation Location on Output CCV : " << _DeformationPoints->GetPoint(1) / Scale()
          << "\n";
    }
    out << "MaxDeformation : " << _MeasuredDeformation / Scale() << "\n";
  }
  return _MeasuredDeformation;
}

void QelCurvesImprovementCx2::GetMaxDeformationPoints(QelMathSetOfPoints& points) {
  // Tests the points, not the cached value, so a deformation known without its points is measured
  // again. If there are still none, the caller's set is left as it was.
  if (!_DeformationPoints) {
    _MeasuredDeformation = ComputeDeformation(_DeformationPoints);
    if (!_DeformationPoints) return;
  }
  const int count = _DeformationPoints->GetNumberOfElements();
  points = QelMathSetOfPoints();
  for (int i = 0; i < count; ++i) points.AddPoint(_DeformationPoints->GetPoint(i));
}

// ---- Dump ----

void QelCurvesImprovementCx2::Dump(QelVyrOutput& out) const {
  const char* dashes = " --------------------------------------------";
  const double s = Scale();
  out << "\n"
      << dashes << "\n"
      << " QelCurvesImprovementCx2::Dump\n"
      << dashes << "\n";
  out << " Replay unstreamed level: " << _ReplayLevel << "\n";
  // Without an input chain the dump ends here, before the options, since the lines further down
  // read the chain.
  if (!_InputCCV) return;
  _InputCCV->Dump("input ccv", &out);
  out << "CurvesImprovement Options ..............\n";
  out << "CurvesImprovement Level : " << _Level << "------\n";
  out << "Factory Flaguee C1 : " << (QelVyrC1ModelerIsActive(_Factory) ? 1 : 0) << "\n";
  out << "Factory Scale : " << s << "\n";
  out << "---- from now on CurvesImprovement traces will not depend on Factory Scale ----\n";
  out << "Max degree         : " << _MaxDegree << "\n";
  // The older yes/no view of `_Priority`: 1 when the priority is 0, otherwise 0.
  out << "Priority Deformation : " << (_Priority == 0 ? 1 : 0) << "\n";
  out << "Priority : " << _Priority << "\n";
  out << "Level ContinuityToImprove : " << _LevelContinuityToImprove << "\n";
  out << "Start Constraint : " << _StartConstraint << " End : " << _EndConstraint << "\n";
  out << "LocalOpti : " << _LocalOptimization << " GlobalOpti : " << _GlobalOptimization << "\n";
  // G0 is a length and is divided by the factory scale, so that dumps at different scales compare;
  // G1 is an angle and G2 a ratio, so both print as they are.
  out << "G0 : " << _G0Threshold / s << " G1 : " << _G1Threshold << " G2 : " << _G2Threshold
      << "\n";
  out << "C3 Threshold     : " << _C3Threshold << "\n";
  out << "Length Threshold : " << _LengthThreshold / s << "\n";
  out << "G0Min : " << _G0MinThreshold / s << " G1Min : " << _G1MinThreshold
      << " G2Max : " << _G2MaxThreshold << "\n";
  out << "SmallLength : " << _SmallLength / s << "\n";
  out << "Absolute measure   : " << _AbsoluteSmallLength << "\n";
  out << "SmallCurvesManagement : " << _SmallCurvesManagement << "\n";
  out << "ForceSuppressSmall2D : " << _ForceSuppressSmall2D << "\n";
  out << "DataReduction : " << _DataReduction << " Mapping of Vertices : " << _ModeReportVertices
      << "\n";
  out << "Closed : " << _Closed << "\n";
  out << "Mode 2D : " << (_Localizer ? 1 : 0) << "Mode Hybride : " << _HybridMode << "\n";
  out << "ModeReportVertices : " << _ModeReportVertices << "\n";
  out << "Max Deformation : " << _MaxDeformation / s << "\n";
  out << "C3Cutting : " << _C3Cutting << "ForceCleanOneCurve : " << _ForceCleanOneCurve << "\n";
  out << "\n";
  if (_FixedPoints) {
    out << "Fixed Points : " << _FixedPoints->Size();
  } else {
    out << "Fixed Points : NO";
  }
  if (_FixedCurves) {
    out << " Fixed Curves : " << _FixedCurves->Size() << "\n";
  } else {
    out << " Fixed Curves : NO\n";
  }
  out << "Fixed Lines : " << _FixedLines << " Fixed Canonics : " << _FixedCanonics << "\n";
  out << "Fixed Transitions : " << _FixedTransitions << "\n";
  out << "G0Target : " << (_G0Targets ? 1 : 0) << " G1TargetPlane : " << (_G1PlaneTargets ? 1 : 0)
      << " G1Target : " << (_G1TangentTargets ? 1 : 0) << "\n";
  out << "C1ToC2Management : " << _C1ToC2Management << "\n";
  if (_TangentRatios) {
    out << " Tgt Ratios : " << _TangentRatios->Size() << "\n";
  } else {
    out << " Tgt Ratios : NO\n";
  }
  out << "NbCrv : " << _InputCCV->GetNumberOfCurves() << "\n";
  out << "ForceLocalOpti3Level : " << _ForceLocalOpti3Level << "\n";
  out << dashes << "\n\n";
}

}  // namespace galvorn
