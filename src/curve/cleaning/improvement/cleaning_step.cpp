/*
 * Holds the options of a cleaning step and cuts its input chain into parts between fixed vertices
 * and fixed curves. `ComputeCCVParts` walks the curves once, gathering them in a `PartChain` that
 * `CutAtCurve` emits at each fixed place, and `GetCCVPart` then reads the parts with their codes.
 * The parts, start codes and end codes are parallel arrays indexed by part, so they have to grow
 * together. The rest passes the options to a cleaner and releases chains without touching the
 * input's curves.
 */
#include "curve/cleaning/improvement/cleaning_step.h"

#include <algorithm>
#include <limits>

#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// Leaves the start code that the walk set for the part.
constexpr int kKeepStart = std::numeric_limits<int>::min();

}  // namespace

QelCurvesImprovementOneStep::QelCurvesImprovementOneStep(QelGeoFactory* factory,
                                                         QelFrFCompositeCurve* input)
    : _Factory(factory), _Input(input) {
  // With a null argument the thresholds keep their default values and the history stays empty.
  if (!factory || !input) return;
  _StepDeformation = factory->GetResolution(0) / 2;
  _G0Threshold = factory->GetResolution(0);
  // The angular resolution is converted from radians, because this threshold is held in degrees:
  // 0.01 becomes about 0.573.
  _G1Threshold = factory->GetResolution(1) * 180 / QelPI;
  _History.assign(input->GetNumberOfCurves(), 0);
}

QelCurvesImprovementOneStep::~QelCurvesImprovementOneStep() = default;

QelFrFCompositeCurve* QelCurvesImprovementOneStep::DropEndCurve(QelFrFCompositeCurve*& chain,
                                                                int index) {
  if (!_InputCurves) {
    _InputCurves = std::make_unique<QelCurvesImprovementUtilities::QelProtectedCurves>(_Input);
  }
  return QelCurvesImprovementUtilities::DelOneCurveOfCCV(_Factory, Configuration(), chain, index,
                                                         *_InputCurves);
}

void QelCurvesImprovementOneStep::SetSoftwareConfiguration(
    QelSoftwareConfiguration* configuration) {
  if (!configuration) return;
  _Configuration.SetSoftwareConfiguration(configuration);
  // The level stays 0 until a configuration is given, so options that depend on it, such as the
  // one at the end of `ConfigureCleaner`, may stay off before this call.
  _Level = GetVyrLevel(configuration, "QelCurvesImprovementOneStep::SetSoftwareConfiguration()");
  if (_Result) _Result->SetSoftwareConfiguration(configuration);
}

void QelCurvesImprovementOneStep::SetStartConstraint(int constraint) {
  if (constraint >= 0 && constraint <= 2) _StartConstraint = constraint;
}

void QelCurvesImprovementOneStep::SetEndConstraint(int constraint) {
  if (constraint >= 0 && constraint <= 2) _EndConstraint = constraint;
}

QelCurvesImprovementOneStep::MarkerPoints::~MarkerPoints() {
  if (_Given) return;
  for (QelMathPoint* point : _Points) delete point;
}

int QelCurvesImprovementOneStep::MarkerPoints::HandOver(QelListPtrQelMathPoint& points) {
  // Once only, so that no point has two owners.
  if (!_Given) points.Append(_Points);
  _Given = true;
  return 0;
}

void QelCurvesImprovementOneStep::ConfigureCleaner(QelCCVCleanerV2& cleaner) const {
  cleaner.SetForceLocalOpti3Level(_ForceLocalOpti3Level);
  cleaner.SetC1ToC2Management(_C1ToC2Management);
  cleaner.SetLocalizer(_Localizer);
  cleaner.SetHybridMode2D3D(_HybridMode);
  cleaner.SetLevelContToImprove(_LevelContToImprove);
  cleaner.SetDistanceTol(_G0Threshold);
  cleaner.SetAngleTol(_G1Threshold);
  cleaner.SetRatioCourbure(_G2Threshold);
  cleaner.SetG0MinThreshold(_G0MinThreshold);
  cleaner.SetG1MinThreshold(_G1MinThreshold);
  cleaner.SetG2MaxThreshold(_G2MaxThreshold);
  // The fit and the deformation share one budget: a step deformation of 0.03 gives 0.01 here and
  // 0.02 to `SetTolDeform` below. Changing one share alone would change what the step may spend in
  // total.
  cleaner.SetTolApprox(_StepDeformation / 3);
  cleaner.SetMaxDegree(_MaxDegree);
  cleaner.SetTolDeform(2 * _StepDeformation / 3);
  cleaner.SetPriority(_Priority);
  cleaner.SetLocalOptimization(_LocalOptimization);
  if (_Level >= QelVyrVersionLevel_CleanCurve_MinimalTolForCCVCleaner) {
    cleaner.SetAllowByPassMaxDef(_AllowedDeformation);
  }
}

void QelCurvesImprovementOneStep::DiscardChains(std::vector<QelFrFCompositeCurve*>& chains) const {
  // The curves are listed before their chains are released, since they can no longer be read from
  // them afterwards. They are deleted last, against the list of the input's curves, because a
  // chain may hold curves of both origins.
  QelListPtrQelCurve made;
  for (const QelFrFCompositeCurve* chain : chains) {
    if (chain && chain != _Input) QelCurvesImprovementUtilities::ExtractCurvesOfCCV(chain, made);
  }
  QelListPtrQelCurve kept;
  QelCurvesImprovementUtilities::ExtractCurvesOfCCV(_Input, kept);
  for (QelFrFCompositeCurve*& chain : chains) {
    if (chain != _Input) Remove(chain);
  }
  chains.clear();
  QelCurvesImprovementUtilities::DelMCListCurV(_Factory, made, kept);
}

void QelCurvesImprovementOneStep::ReleasePartsFrom(int from) {
  for (int k = std::max(from, 1); k <= _PartCount; ++k) Remove(_Parts[k - 1]);
}

std::vector<int> QelCurvesImprovementOneStep::GetHistory() {
  _HistoryGiven = true;
  return std::move(_History);
}

/// The curves of a part being gathered, with what the chain says of each.
struct QelCurvesImprovementOneStep::PartChain {
  // Entry j of the four arrays describes the same curve. `EmitPart` passes only the size of this
  // one, so the others must have the same length.
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  std::vector<int> sides;

  bool IsEmpty() const { return curves.empty(); }
  void Append(const QelFrFCompositeCurve* chain, int i) {
    curves.push_back(chain->GetCurve(i));
    limits.push_back(chain->GetCurveLimits(i));
    orientations.push_back(chain->GetOrientation(i));
    sides.push_back(chain->GetSupportSide(i));
  }
  void Clear() { *this = PartChain(); }
};

bool QelCurvesImprovementOneStep::HasPartsInput() {
  if (!_FixedData && _Input) {
    // Made only when none was set, and owned here; `_FixedData` then points to it like to a
    // borrowed one.
    _OwnFixedData = std::make_unique<QelFixedData>(_Factory, _Input, Configuration());
    _FixedData = _OwnFixedData.get();
  }
  if (!_FixedData || !_Input) {
    QelVyrnull();
    return false;
  }
  if (_Input->GetNumberOfCurves() == 0) {
    QelVyrOutput::GetOut()
        << " QelCurvesImprovementOneStep::ComputeCCVParts : Nombre de courbe=0\n";
    QelVyrnull();
    return false;
  }
  return true;
}

void QelCurvesImprovementOneStep::EmitPart(const PartChain& curves, int start, int end) {
  const int n = _Input->GetNumberOfCurves();
  QelFrFCompositeCurve* part =
      CreateCompositeCurve(static_cast<int>(curves.curves.size()), curves.curves.data(),
                           curves.limits.data(), curves.orientations.data(), curves.sides.data());
  part->SetSoftwareConfiguration(Configuration());
  _Parts.push_back(part);
  // The code arrays start with one slot per input curve, but fixed curves and context can give
  // more parts than that, so a slot is added to both before it is written.
  if (_PartCount >= n) {
    _PartStarts.push_back(0);
    _PartEnds.push_back(0);
  }
  if (start != kKeepStart) _PartStarts[_PartCount] = start;
  _PartEnds[_PartCount] = end;
  ++_PartCount;
}

void QelCurvesImprovementOneStep::EmitChainedPart(PartChain& chain, int end) {
  EmitPart(chain, kKeepStart, end);
  chain.Clear();
}

int QelCurvesImprovementOneStep::RefuseParts() {
  for (QelFrFCompositeCurve*& part : _Parts) Remove(part);
  _Parts.clear();
  // Back to 0, so that a later `ComputeCCVParts` walks again instead of answering with removed
  // parts.
  _PartCount = 0;
  return 0;
}

// In an open chain of three curves with only curve 1 fixed, the parts are curves 0 and 1 with
// codes -1 and -2, curve 1 alone with 0 and 0, and curves 1 and 2 with codes 2 and 3. The fixed
// curve thus appears three times: as context on both sides and as a part of its own.
bool QelCurvesImprovementOneStep::CutAtCurve(int i, bool closed, PartChain& chain) {
  const int n = _Input->GetNumberOfCurves();
  const QelFixedData& fixed = *_FixedData;
  auto S = [&](int k) { return fixed.GetNbFixedStart(k); };
  auto E = [&](int k) { return fixed.GetNbFixedEnd(k); };
  auto C = [&](int k) { return fixed.GetNbFixedCurve(k); };
  if (S(i) == 0 && C(i) == 0) {
    if (i == 0 && closed) {
      // The last curve is carried as context across the closure in both cases; the code tells
      // whether the closure itself is free. With four curves it is 5 when it is free, and 4 when
      // the last curve or its end is fixed.
      _PartStarts[_PartCount] = E(n - 1) == 0 && C(n - 1) == 0 ? n + 1 : n;
      chain.Append(_Input, n - 1);
    }
  } else {
    if (!chain.IsEmpty()) {
      if (i > 0 && E(i - 1) == 0 && C(i - 1) == 0) chain.Append(_Input, i);
      EmitChainedPart(chain, -(i + 1));
    }
    if (_PartCount < n) {
      _PartStarts[_PartCount] = -(i + 1);
    } else if (i != n - 1) {
      return false;
    }
  }
  if (C(i) != 0) {
    PartChain alone;
    alone.Append(_Input, i);
    EmitPart(alone, 0, 0);
  } else {
    chain.Append(_Input, i);
  }
  if (E(i) != 0 || C(i) != 0) {
    if (!chain.IsEmpty()) EmitChainedPart(chain, i + 1);
    // Curve i goes into the next part as its context, unless the next curve is fixed at its start
    // or as a whole, where that part begins without one.
    if (i < n - 1 && S(i + 1) == 0 && C(i + 1) == 0) chain.Append(_Input, i);
    if (_PartCount < n) {
      _PartStarts[_PartCount] = i + 1;
    } else if (i != n - 1) {
      return false;
    }
  }
  return true;
}

int QelCurvesImprovementOneStep::ComputeCCVParts() {
  // A cut already made is reused, so later calls return the same parts.
  if (_PartCount != 0) return _PartCount;
  if (!HasPartsInput()) return 0;
  const int n = _Input->GetNumberOfCurves();
  const QelFixedData& fixed = *_FixedData;
  const bool closed = _Input->IsClosed() != 0;

  _Parts.clear();
  _PartStarts.assign(n, 0);
  _PartEnds.assign(n, 0);
  // Stands for a start at curve 0 without context; `CutAtCurve` replaces it when a closed chain
  // begins with its last curve.
  _PartStarts[0] = -1;
  PartChain chain;
  for (int i = 0; i < n; ++i) {
    // Too many parts before the last curve: the cut is refused.
    if (!CutAtCurve(i, closed, chain)) return RefuseParts();
  }
  if (!chain.IsEmpty()) {
    int end = n;
    if (closed) {
      // Mirrors the start of a closed chain: with four curves the code is -5 when the closure is
      // free and -1 when curve 0 or its start is fixed. Curve 0 is appended as context either way.
      end = fixed.GetNbFixedStart(0) == 0 && fixed.GetNbFixedCurve(0) == 0 ? -(n + 1) : -1;
      chain.Append(_Input, 0);
    }
    EmitChainedPart(chain, end);
  }
  return _PartCount;
}

QelFrFCompositeCurve* QelCurvesImprovementOneStep::GetCCVPart(int k, int& toClean, int& start,
                                                              int& end) const {
  toClean = 0;
  if (k < 1 || k > _PartCount) return nullptr;
  start = _PartStarts[k - 1];
  end = _PartEnds[k - 1];
  // Decided on the raw codes, before the next lines clear those of free ends. An open chain of
  // three curves with nothing fixed has -1 and 3: it is to be cleaned, yet it reads 0 and 0
  // afterwards, just like a fixed curve alone. Callers must therefore rely on `toClean`.
  toClean = start != 0 || end != 0 ? 1 : 0;
  if (k == 1 && start < 1) start = 0;
  if (k == _PartCount && end >= 0) end = 0;
  return _Parts[k - 1];
}

}  // namespace galvorn
