/*
 * Runs the smoothing of a spine and hands the resulting curves to the moving frame.
 * RunSpineSmoothing fills an Inputs from the frame's fields, builds the operator on the stack,
 * runs it and moves results, status and type back. RunOperator scans for breaks first; these, the
 * curve objects of the spine and the level decide between no work, SmoothByCombs and
 * SmoothByFunctions. Both ways leave their outcome in the operator's members, so TakeResults must
 * come after the run and before the operator is destroyed, whose destructor releases curves not
 * taken.
 */
#include "sweep/frame/spine_smoothing.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/spine_function.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/smooth_spine_loaders.h"
#include "sweep/frame/moving_frame_common.h"
#include "sweep/frame/moving_frame_curves_function.h"

namespace galvorn {

const QelString* GetQelFrFSmoothSpineDefaultOperatorId() {
  static const QelString identifier("QelFrFSmoothSpine");
  return &identifier;
}

const QelString* GetQelTopSmoothSpineDefaultOperatorId() {
  static const QelString identifier("QelTopSmoothSpine");
  return &identifier;
}

// The two arrays are copied, and the run and the record read the copies. The other inputs stay
// pointers that must outlive the operator, unless OwnInputs is called.
QelFrFSmoothSpine::QelFrFSmoothSpine(QelGeoFactory* factory, const QelTopData& data,
                                     const Inputs& inputs)
    : QelTopOperator(factory, data, kFreezeOn), _Factory(factory), _Inputs(inputs) {
  _Configuration = data.GetSoftwareConfiguration();
  if (_Configuration) _Configuration->AddRef();
  _Level = GetVyrLevel(_Configuration);
  const int n = std::max(inputs.domainCount, 0);
  if (inputs.indexLow) _IndexLow.assign(inputs.indexLow, inputs.indexLow + n);
  if (inputs.domains) _Domains.assign(inputs.domains, inputs.domains + n);
  // The outcome starts as the caller's values, so a run that stops for lack of an input hands them
  // back unchanged.
  _SmoothingStatus = inputs.smoothingStatus;
  _SmoothingType = inputs.smoothingType;
}

QelFrFSmoothSpine::~QelFrFSmoothSpine() {
  if (_Configuration) _Configuration->Release();
  if (_SmoothedSpine) ReleaseCompositeCurve(_SmoothedSpine);
  if (_SmoothedTangent) ReleaseCompositeCurve(_SmoothedTangent);
  // Only an operator made by Load owns its spine and mapping. The mapping goes first, as it was
  // created from the spine.
  if (_OwnsInputs) {
    if (_Inputs.mapping) PrivRemove(_Inputs.mapping);
    if (_Inputs.spine) ReleaseCompositeCurve(_Inputs.spine);
  }
}

const QelString* QelFrFSmoothSpine::GetOperatorId() const {
  return GetQelTopSmoothSpineDefaultOperatorId();
}

void QelFrFSmoothSpine::TakeResults(QelFrFCompositeCurve*& spine, QelFrFCompositeCurve*& tangent,
                                    QelRawCollint& curveIndices, QelRawColldouble& offsets) {
  // The exchange leaves null behind, so the destructor does not release what the caller now holds.
  spine = std::exchange(_SmoothedSpine, nullptr);
  tangent = std::exchange(_SmoothedTangent, nullptr);
  curveIndices = _SmoothedCurveIndices;
  offsets = _SmoothedOffsets;
}

int QelFrFSmoothSpine::RunOperator() {
  // An error caught when WriteInput ran the operator early is thrown here, once: the move empties
  // the member, and a further call finds _RunDone set and returns 0.
  if (_HeldError) {
    std::unique_ptr<QelError> held = std::move(_HeldError);
    held->Throw();
  }
  if (_Inputs.smoothingMode == 0 || !_Factory || _RunDone || !_Inputs.spine || !_Inputs.mapping) {
    return 0;
  }
  // Set before the work, so a run that throws is not repeated on the same operator.
  _RunDone = 1;
  QelRawCollint breakCurves;
  QelRawColldouble breaks;
  // The two lists run in parallel, counted from 1: entry k gives a curve index from 0 and the
  // global parameter of a break on that curve.
  ScanSpineDiscontinuities(_Factory, _Configuration, _Inputs.spine, _Inputs.dominantGuide,
                           _Inputs.coupling, _Inputs.mapping, breakCurves, breaks);
  const QelFrFCompositeCurve& spine = *_Inputs.spine;
  const int n = spine.GetNumberOfCurves();
  if (breaks.IsEmpty()) {
    // Without breaks a single curve needs no smoothing. From the level tested here the same holds
    // when the spine repeats one curve object; the comparison is by pointer, so equal copies still
    // get smoothed.
    bool oneCurveObject = n == 1;
    if (!oneCurveObject && _Level >= QelVyrVersionLevel_Sweep_SmoothAngleCanonicDetection1) {
      oneCurveObject = true;
      for (int i = 1; i < n && oneCurveObject; ++i) {
        oneCurveObject = spine.GetCurve(i) == spine.GetCurve(0);
      }
    }
    if (oneCurveObject) {
      _SmoothingStatus = QelFrFMovingFrameCx2::kNotNecessary;
      return 0;
    }
  }
  if (!breaks.IsEmpty() || _Level >= QelVyrVersionLevel_Sweep_CombCleaner2) {
    _SmoothingType = QelFrFMovingFrameCx2::kTangentCombs;
    SmoothByCombs(breakCurves, breaks);
  } else {
    _SmoothingType = QelFrFMovingFrameCx2::kSpineAndTangentCurve;
    SmoothByFunctions();
  }
  if (_MakeResultBodies) MakeResultBodies("SmoothedSpine_Result", "SmoothedTangent_Result");
  return 0;
}

// The combs of the spine tangents, one per piece of a spine curve cut at its breaks.
struct QelFrFSmoothSpine::SpineCombs {
  // Declared before the combs and so destroyed after them: each comb is built on one of these
  // objects.
  std::vector<std::unique_ptr<QelFrFObject>> owners;
  std::vector<std::unique_ptr<QelFrFGeneralComb>> combs;
  QelListPtrQelFrFGeneralComb list;
  /// The index in the list, from 0, of every piece after a curve's first.
  QelRawCollint cuts;
  /// Per spine curve: the index of its first piece and the number of its pieces.
  std::vector<int> firstPiece;
  std::vector<int> pieceCount;
};

// The tangents, cut at the breaks, as combs smoothed together into one chain of tangent vectors.
void QelFrFSmoothSpine::SmoothByCombs(const QelRawCollint& breakCurves,
                                      const QelRawColldouble& breaks) {
  SpineCombs combs;
  MakeSpineCombs(breakCurves, breaks, combs);
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(_Factory, combs.list, _Level, QelSkillAdvanced));
  if (!improvement) {
    QelVyrnull();
    return;
  }
  // A value of zero or less falls back on the factory's resolution.
  const double angle =
      _Inputs.smoothingValue > 0 ? _Inputs.smoothingValue : _Factory->GetResolution(1);
  // In this order: the cut list replaces the marks of the extrapolated vertices.
  if (_Inputs.smoothingMode == 2) improvement->SetKeepVectors(1);
  if (_Inputs.extrapolatedVertices)
    improvement->SetConnectionsToKeep(*_Inputs.extrapolatedVertices);
  improvement->SetConnectionsToForce(combs.cuts);
  const double degrees = angle * QelRadianToDegree;
  improvement->SetAngularTolerance(degrees);
  improvement->SetDerivativeRatio(QelToleranceOf(_Factory).GetNoiseRatio());
  // The deviation stays a tenth of a degree below the angular tolerance, but at least a tenth: 0.5
  // degrees gives 0.4, and 0.15 gives 0.1 rather than 0.05.
  improvement->SetMaxDeviation(std::max(degrees - 0.1, 0.1), 0);
  if (_Inputs.spine->IsClosed()) improvement->SetClosed(1);

  improvement->Run();
  improvement->GetResult(_SmoothedSpine, _SmoothedCurveIndices, _SmoothedOffsets);
  const int failure = improvement->GetDiagnostic();
  // The improvement was given raw pointers to the combs, so it is destroyed before they are.
  improvement.reset();
  combs.combs.clear();
  if (failure != 0) {
    throw QelGeoOpInError("GeoOpInSweepSmoothData_ERR_3024", "QelGeometricOperators");
  }
  _SmoothingStatus = QelFrFMovingFrameCx2::kDone;
  KeepOneEntryPerCurve(combs);
}

// Each cut moves the extrapolated-vertex numbers above it up by one.
void QelFrFSmoothSpine::MakeSpineCombs(const QelRawCollint& breakCurves,
                                       const QelRawColldouble& breaks, SpineCombs& combs) {
  QelFrFCompositeCurve* spine = _Inputs.spine;
  QelFrFCompositeCurveMapping* mapping = _Inputs.mapping;
  const int n = spine->GetNumberOfCurves();
  combs.firstPiece.assign(n, 0);
  combs.pieceCount.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    const QelCrvLimits limits = spine->GetCurveLimits(i);
    // The global parameter may fall along a curve, so min and max below put the two ends in
    // increasing order.
    const double a = mapping->GetGlobalParam(i, limits.GetLowValue());
    const double b = mapping->GetGlobalParam(i, limits.GetHighValue());
    // A curve from 0 to 10 with breaks at 3 and 7 gets the bounds 0, 3, 7, 10 and so three pieces.
    // Breaks are taken as listed, so those of one curve must come in increasing order.
    std::vector<double> bounds = {std::min(a, b)};
    for (int k = 1; k <= breakCurves.Size(); ++k) {
      if (breakCurves[k] == i) bounds.push_back(breaks[k]);
    }
    bounds.push_back(std::max(a, b));
    combs.firstPiece[i] = combs.list.Size();
    combs.pieceCount[i] = static_cast<int>(bounds.size()) - 1;
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
      const double interval[2] = {bounds[piece], bounds[piece + 1]};
      combs.owners.push_back(std::make_unique<QelFrFObject>(_Factory, nullptr));
      auto comb = std::make_unique<QelNewSpineFunction>(combs.owners.back().get(), 0, spine,
                                                        mapping, i, interval);
      if (_Level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
        comb->SetSoftwareConfiguration(_Configuration);
      }
      if (_Inputs.viewingDirection) comb->SetProjectionDirection(*_Inputs.viewingDirection);
      if (piece > 0) {
        // p is this piece's index from 0, while vertices count from 1. With two curves and a cut
        // in the first, p is 1: joint 2 becomes 3 and end 3 becomes 4, which leaves number 2 to
        // the cut. The list is changed in place, where the inputs point.
        const int p = combs.list.Size();
        combs.cuts.Append(p);
        if (_Inputs.extrapolatedVertices) {
          for (int& vertex : *_Inputs.extrapolatedVertices) {
            if (vertex > p) ++vertex;
          }
        }
      }
      combs.list.Append(comb.get());
      combs.combs.push_back(std::move(comb));
    }
  }
}

// One entry per spine curve: the pieces of a cut curve keep the first one's.
void QelFrFSmoothSpine::KeepOneEntryPerCurve(const SpineCombs& combs) {
  QelRawCollint indices;
  QelRawColldouble offsets;
  for (std::size_t i = 0; i < combs.firstPiece.size(); ++i) {
    // The result lists count from 1. With two pieces on the first curve and one on the second,
    // firstPiece is {0, 2}, so entries 1 and 3 are kept.
    const int first = combs.firstPiece[i] + 1;
    if (first > _SmoothedCurveIndices.Size()) break;
    for (int k = 1; k < combs.pieceCount[i] && first + k <= _SmoothedCurveIndices.Size(); ++k) {
      if (_SmoothedCurveIndices[first + k] != _SmoothedCurveIndices[first]) {
        QelVyrOutput::GetOut() << " QelFrFMovingFrameCx2 C1Mode:: Probleme de lissage de la spine "
                               << '\n';
      }
    }
    indices.Append(_SmoothedCurveIndices[first]);
    offsets.Append(_SmoothedOffsets[first]);
  }
  _SmoothedCurveIndices = indices;
  _SmoothedOffsets = offsets;
}

// Each spine curve and its tangent-shifted copy, smoothed together.
void QelFrFSmoothSpine::SmoothByFunctions() {
  QelFrFCompositeCurve* spine = _Inputs.spine;
  QelFrFCompositeCurveMapping* mapping = _Inputs.mapping;
  const int n = spine->GetNumberOfCurves();
  std::vector<std::unique_ptr<QelMovingFrameCurvesFunction>> functions;
  std::vector<QelMultiCurveFunction*> pointers;
  for (int i = 0; i < n; ++i) {
    functions.push_back(
        std::make_unique<QelMovingFrameCurvesFunction>(_Factory, spine, mapping, i));
    pointers.push_back(functions.back().get());
  }
  // The limits of the curves that lie in a domain: its interval in lengths. The index of its
  // domain comes from the caller, so it is checked.
  if (!_Domains.empty()) {
    const double length = mapping->GetLength();
    const int domainCount = static_cast<int>(_Domains.size());
    for (int i = 0; i < n && i < static_cast<int>(_IndexLow.size()); ++i) {
      const int d = _IndexLow[i];
      // A curve whose index names no domain keeps the limits its function came with.
      if (d < 0 || d >= domainCount) continue;
      QelRawColldouble& limits = *functions[i]->GetListOfLimits();
      // Domain bounds are fractions of the mapping's length: 0.25 to 0.5 on a length of 200 gives
      // {50, 100, 50, 100}.
      const double low = _Domains[d].GetStart() * length, high = _Domains[d].GetEnd() * length;
      limits = QelRawColldouble{low, high, low, high};
    }
  }
  for (auto& function : functions) {
    if (function->Run() != 0) {
      QelVyrnull();
      _SmoothingStatus = QelFrFMovingFrameCx2::kImpossible;
      return;
    }
  }
  QelMultiFunctionImprovement improvement(_Factory, n, pointers.data(), QelRawCollint{0});
  improvement.SetClosure(spine->IsClosed() != 0);
  // A negative value, the default of Inputs, leaves the improvement's own resolution; zero is
  // passed on, unlike in SmoothByCombs.
  if (_Inputs.smoothingValue >= 0) {
    improvement.SetResolution(_Factory->GetResolution(0), _Inputs.smoothingValue);
  }
  improvement.SetVyrLevel(_Level);
  if (_Inputs.extrapolatedVertices) improvement.SetVerticesToBeFixed(*_Inputs.extrapolatedVertices);
  // Impossible until it succeeds: an error of the smoothing leaves that status too.
  _SmoothingStatus = QelFrFMovingFrameCx2::kImpossible;
  if (_Inputs.smoothingMode == 2 &&
      _Level >= QelVyrVersionLevel_Sweep_SmoothAngleCanonicDetection1) {
    improvement.SetFixAllExtremities(true);
  }
  improvement.Run();
  QelFrFCompositeCurve** results = nullptr;
  int count = 0;
  improvement.GetCcv(results, count);
  // The array is deleted here, while the curves in it are kept or released one by one.
  std::unique_ptr<QelFrFCompositeCurve*[]> held(results);
  // Both a spine and a tangent curve are needed; with fewer, what came is released and the status
  // stays impossible.
  if (!results || count < 2) {
    for (int i = 0; results && i < count; ++i) ReleaseCompositeCurve(results[i]);
    return;
  }
  _SmoothedSpine = results[0];
  _SmoothedTangent = results[1];
  for (int i = 2; i < count; ++i) ReleaseCompositeCurve(results[i]);
  _SmoothingStatus = QelFrFMovingFrameCx2::kDone;
}

// ---- The frame's side ----

void QelFrFMovingFrameCx2::RunSpineSmoothing() {
  // The analysis of the pseudo-orthogonal frame reads the unsmoothed spine.
  QelMathVector direction;
  const QelMathVector* viewing = nullptr;
  if (IsOfType(3)) {
    // The status reads done for this one call and is then restored, so the operator receives the
    // frame's own. The direction is copied to a local, which keeps the pointer valid during the
    // run.
    const int status = _SmoothingStatus;
    _SmoothingStatus = kDone;
    const QelMathDirection* d = GetViewingDirection();
    _SmoothingStatus = status;
    if (d) {
      direction = *d;
      viewing = &direction;
    }
  }
  QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  QelFrFCoupling* coupling = nullptr;
  if (_UseCoupling) {
    coupling = _Coupling;
    if (!coupling) QelVyrnull();
  }
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  QelRef<QelSoftwareConfiguration> temporary;
  if (!configuration) {
    temporary = QelRef<QelSoftwareConfiguration>::Adopt(QelCreateSoftwareConfiguration());
    configuration = temporary.Get();
    if (::galvorn::GetVyrLevel(configuration) != 0) QelVyrnull();
  }
  const QelTopData data(configuration);
  QelFrFSmoothSpine::Inputs inputs;
  inputs.callBacks = GetFrFTopologyCallBacks();
  inputs.frameType = _Type;
  inputs.viewingDirection = viewing;
  inputs.spine = _Spine;
  inputs.coupling = coupling;
  inputs.dominantGuide = _DominantGuide;
  inputs.mapping = mapping;
  inputs.domainCount = _NbDomains;
  inputs.indexLow = _CrvIndexLow.empty() ? nullptr : _CrvIndexLow.data();
  inputs.domains = _Domains.empty() ? nullptr : _Domains.data();
  inputs.smoothingMode = _SmoothingMode;
  inputs.smoothingValue = _SmoothingValue;
  inputs.smoothingStatus = _SmoothingStatus;
  inputs.smoothingType = _SmoothingType;
  inputs.extrapolatedVertices = _ExtrapolatedVertices.get();
  // An error leaves the status to do, so that the next evaluation tries again.
  QelFrFSmoothSpine smoothing(_Factory, data, inputs);
  smoothing.Run();
  // Taken before the operator goes out of scope. After a run that did nothing, the curves are null
  // and the lists empty.
  smoothing.TakeResults(_SmoothedSpine, _SmoothedTangent, _SmoothedCurveIndices, _SmoothedOffsets);
  _SmoothingStatus = smoothing.GetSmoothingStatus();
  _SmoothingType = smoothing.GetSmoothingType();
  _OwnsSmoothedCurves = true;
}

}  // namespace galvorn
