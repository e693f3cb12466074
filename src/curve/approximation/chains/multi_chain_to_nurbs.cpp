/*
 * Fits several chains together, so that at each position along them the curves of all chains get
 * the same knots. A position counts curves in reading direction, and one fitting serves each
 * position. Inside a fitting a chain is known by its slot, numbered from 1, with -1 where it has
 * no usable curve. The constructor builds slots and then fittings, the setters address the
 * fittings by slot, and `GetResult` collects one chain's pieces after `Run`. Public methods count
 * chains from 1, whereas the reference and the internal helpers count from 0.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/approximation/multi_curve_fitting.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

// The conversion of several chains of as many curves to NURBS that share their knots position by
// position.

namespace galvorn {

namespace {

constexpr const char* kCallerTag = "QelConvertMultiCcvToNurbs";
/// Only the curvature threshold is given; the others keep their defaults.
constexpr double kContinuityThresholds[3] = {-1, -1, 0.999998};

}  // namespace

// A null array of chains or a negative count gives no chains, and null orientations mean that each
// chain is read forwards. Errors come back through `error`, which is cleared first and stays null
// on success.
QelConvertMultiCcvToNurbs::QelConvertMultiCcvToNurbs(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     int chainCount, QelFrFCompositeCurve** chains,
                                                     int* orientations, int reference,
                                                     double tolerance,
                                                     std::unique_ptr<QelError>& error)
    : _Factory(factory),
      _Chains(chains ? chains : nullptr, chains ? chains + std::max(0, chainCount) : nullptr),
      _Reference(reference),
      _Tolerance(tolerance),
      _Configuration(configuration) {
  error.reset();
  for (int k = 0; k < static_cast<int>(_Chains.size()); ++k) {
    _Orientations.push_back(orientations ? orientations[k] : 1);
  }
  // A negative tolerance asks for the factory's resolution. This comes before the chain tolerances
  // are filled from it.
  if (_Tolerance < 0 && factory) _Tolerance = factory->GetResolution(0);
  _PositionCount = !_Chains.empty() && _Chains[0] ? _Chains[0]->GetNumberOfCurves() : 0;
  _Fittings.resize(_PositionCount);
  // Sized once and not resized later, because `BuildFittings` hands out pointers to its entries.
  _Limits.resize(_Chains.size() * _PositionCount);
  _ChainTolerances.assign(_Chains.size(), _Tolerance);
  _Slots.assign(_Chains.size() * _PositionCount, -1);
  for (const QelFrFCompositeCurve* chain : _Chains) {
    if (chain && chain->GetNumberOfCurves() != _PositionCount) {
      // Chains of other lengths cannot be fitted position by position. No position has a fitting,
      // so no result is made of them.
      error = QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "Number of curves",
                                  QelDescribeValue("a chain holds %d curves, the first %d",
                                                   chain->GetNumberOfCurves(), _PositionCount))
                  .Clone();
      // Zero differs from -1, so `GetResult` looks for a fitting, finds none and fails. With -1 it
      // would build segments for the refused chains.
      std::fill(_Slots.begin(), _Slots.end(), 0);
      return;
    }
  }
  BuildSlots();
  BuildFittings(error);
}

QelConvertMultiCcvToNurbs::~QelConvertMultiCcvToNurbs() = default;

int QelConvertMultiCcvToNurbs::CurveAt(int chain, int position) const {
  // With 4 curves read backwards, position 0 is curve 3 and position 3 is curve 0. The mapping is
  // its own inverse, so it also turns a curve index into a position.
  return _Orientations[chain] == -1 ? _PositionCount - 1 - position : position;
}

// Numbers the curves present at a position in chain order. If the second of three chains is
// degenerate there, the slots are 1, -1 and 2. `BuildFittings` must append curves in this same
// order, or a slot would address another chain's curve.
void QelConvertMultiCcvToNurbs::BuildSlots() {
  for (int p = 0; p < _PositionCount; ++p) {
    int next = 1;
    for (int k = 0; k < static_cast<int>(_Chains.size()); ++k) {
      const QelFrFCompositeCurve* const chain = _Chains[k];
      Slot(k, p) = !chain || chain->IsCrvDegenerate(CurveAt(k, p)) ? -1 : next++;
    }
  }
}

void QelConvertMultiCcvToNurbs::BuildFittings(std::unique_ptr<QelError>& error) {
  // The first error ends the loop, so the positions after it have no fitting either.
  for (int p = 0; p < _PositionCount && !error; ++p) {
    QelListPtrQelCurve curves;
    QelListPtrQelCrvLimits limits;
    QelRawCollQelLONG32 orientations;
    for (int k = 0; k < static_cast<int>(_Chains.size()); ++k) {
      if (Slot(k, p) == -1) continue;
      const int j = CurveAt(k, p);
      curves.Append(_Chains[k]->GetCurve(j));
      // The limits are copied into a member because the list receives a pointer, which must
      // outlive this loop. Each chain has a row of its own: chain 1, position 2 of 4 is entry 1 *
      // 4 + 2 = 6.
      QelCrvLimits& held = _Limits[k * _PositionCount + p];
      held = _Chains[k]->GetCurveLimits(j);
      limits.Append(&held);
      // The orientation within the chain and the reading direction of the chain combine by their
      // product, so -1 and -1 give a forward curve.
      orientations.Append(_Chains[k]->GetOrientation(j) * _Orientations[k]);
    }
    try {
      _Fittings[p].reset(QelCreateMultiCurveFitting(
          _Factory, _Configuration.GetSoftwareConfiguration(), _Tolerance, curves, limits, {}, {},
          orientations, QelSkillAdvanced));
      const bool hasReference = _Reference >= 0 && _Reference < static_cast<int>(_Chains.size());
      // The reference is passed as a slot, so it can be set only where the reference chain has a
      // curve.
      if (hasReference && Slot(_Reference, p) != -1) {
        _Fittings[p]->SetReferenceCurve(Slot(_Reference, p));
      }
    } catch (const QelError& caught) {
      error = caught.Clone();
      // The fitting may already exist if setting its reference threw; without the reset it would
      // be run half prepared.
      _Fittings[p].reset();
    }
  }
}

void QelConvertMultiCcvToNurbs::ApplyTolerance(int chain) {
  if (!_Factory || _ChainTolerances.empty()) {
    QelVyrnull();
    return;
  }
  double tolerance = _ChainTolerances[chain];
  // With smoothing, the fitting gets only half of the chain's tolerance and the rest is left to
  // `SmoothPiece`. The half is raised to the resolution and then cut to the cap: with a cap of
  // 0.05, a tolerance of 0.06 gives 0.03 and one of 0.2 gives 0.05.
  if (_SmoothOption != 0) {
    const double resolution = _Factory->GetResolution(0);
    // From this level on the cap grows with the model scale; below it the cap is fixed.
    const bool scaled = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), kCallerTag) >=
                        QelVyrVersionLevel_Sweep_XScaleStep20;
    const double cap = scaled ? 0.05 * _Factory->GetTolerance()->GetScale() : 0.05;
    tolerance = std::min(std::max(resolution, tolerance / 2), cap);
  }
  for (int p = 0; p < _PositionCount; ++p) {
    if (Slot(chain, p) != -1 && _Fittings[p]) _Fittings[p]->SetTolerance(tolerance, Slot(chain, p));
  }
}

void QelConvertMultiCcvToNurbs::SetTolerance(double tolerance, int chain) {
  if (chain < 1 || chain > static_cast<int>(_Chains.size())) {
    QelVyrnull();
    return;
  }
  // Before it is kept: each later change of option hands the kept tolerance to the fittings again.
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kOperator);
  // The full value is kept, not the halved one, so applying it repeatedly does not shrink it.
  _ChainTolerances[chain - 1] = tolerance;
  ApplyTolerance(chain - 1);
}

void QelConvertMultiCcvToNurbs::SetSmoothOption(int option) {
  _SmoothOption = option;
  // The share of tolerance for the fitting depends on the option, so it is worked out again for
  // all chains.
  for (int k = 0; k < static_cast<int>(_Chains.size()); ++k) ApplyTolerance(k);
}

void QelConvertMultiCcvToNurbs::SetRationalAllowed(int allowed) {
  for (const auto& fitting : _Fittings) {
    if (fitting) fitting->SetRationalAllowed(allowed);
  }
}

// A length that is not finite raises before anything is stored or passed on.
void QelConvertMultiCcvToNurbs::SetInternalMinLength(double length) {
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  _InternalMinLength = length;
  for (int p = 0; p < _PositionCount; ++p) {
    for (int k = 0; k < static_cast<int>(_Chains.size()); ++k) {
      if (Slot(k, p) != -1 && _Fittings[p]) _Fittings[p]->SetMinSpanLength(length, Slot(k, p));
    }
  }
}

void QelConvertMultiCcvToNurbs::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  const int n = _PositionCount;
  if (_SideContinuity != -1 && n > 0) {
    // The least order reached at each connection over all chains, by position.
    std::vector<int> least(n, 2), orders(n);
    for (int k = 0; k < static_cast<int>(_Chains.size()); ++k) {
      // A chain of another length was refused: it has no joints in this numbering.
      if (!_Chains[k] || _Chains[k]->GetNumberOfCurves() != n) continue;
      _Chains[k]->ComputeContinuities(kContinuityThresholds, orders.data());
      // The last curve has no next one, so its entry is no joint between two positions.
      orders[n - 1] = -1;
      for (int q = 0; q < n; ++q) {
        // A chain read backwards numbers its connections from the other end.
        const int position = _Orientations[k] == -1 ? n - 2 - q : q;
        if (position < 0) continue;
        least[position] = std::min(least[position], orders[q]);
      }
    }
    for (int p = 0; p < n; ++p) {
      if (!_Fittings[p]) continue;
      // An end of the row counts as -1. If the joints of three positions have orders 2 and 0,
      // positions 0 and 1 get the option and position 2 does not.
      const int before = p > 0 ? least[p - 1] : -1;
      const int after = p < n - 1 ? least[p] : -1;
      if (before == 2 || after == 2) _Fittings[p]->SetApproxSecondOption(_SideContinuity);
    }
  }
  for (const auto& fitting : _Fittings) {
    if (fitting) fitting->Run();
  }
}

// Returns either the given piece or a new one, in which case the given one has been deleted. On
// null the given piece still exists and is left to the caller.
QelFrFNurbsMultiForm* QelConvertMultiCcvToNurbs::SmoothPiece(QelFrFNurbsMultiForm* piece, int chain,
                                                             int position) {
  const double deviation = _Fittings[position]->GetDeviation(Slot(chain, position));
  QelTemporary<QelNurbsCurve> curve(piece->ConvertToNurbsCurve(_Factory));
  if (!curve) {
    QelVyrnull();
    return nullptr;
  }
  // Smoothing may use what the fitting left over: with a tolerance of 0.1 and a deviation of 0.04
  // this is 0.06.
  std::unique_ptr<QelSmoothCurve> smoother(QelCreateSmoothCurve(
      _Factory, curve.Get(), curve->GetLimits(), 3, _ChainTolerances[chain] - deviation,
      _Configuration.GetSoftwareConfiguration()));
  if (!smoother) {
    QelVyrnull();
    return nullptr;
  }
  smoother->SetEndContinuities(1, 1);
  smoother->SetKeepInputSegmentation(1);
  smoother->Run();
  QelCurve* const result = smoother->GetResult();
  // A result of another type is not taken, and the piece stays as it was fitted.
  if (result && result->IsATypeOf(QelSplineFamilyType)) {
    auto* const smoothed = new QelFrFNurbsMultiForm(_Configuration.GetSoftwareConfiguration(),
                                                    result, nullptr, _Factory->GetTolerance());
    delete piece;
    piece = smoothed;
  }
  // The converted curve belongs to its temporary holder, so it is not removed here even if the
  // smoother gave it back as the result.
  if (result && result != curve.Get()) _Factory->Remove(result);
  return piece;
}

// Stands in for a degenerate curve, so that a chain has a piece at each position like the others.
// Each end is entered twice to make four poles.
QelFrFNurbsMultiForm* QelConvertMultiCcvToNurbs::SegmentPiece(int chain, int position) const {
  const int j = CurveAt(chain, position);
  const QelMathPoint start = _Chains[chain]->GetStartPoint(j), end = _Chains[chain]->GetEndPoint(j);
  QelMathSetOfPoints poles(4);
  poles.SetPoint(start, 0);
  poles.SetPoint(start, 1);
  poles.SetPoint(end, 2);
  poles.SetPoint(end, 3);
  auto* const segment = new QelFrFNurbsMultiForm(_Configuration.GetSoftwareConfiguration(), poles,
                                                 4, 1, _Factory->GetTolerance());
  if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), kCallerTag) >=
      QelVyrVersionLevel_Sweep_XScaleStep15) {
    segment->ChangeParametricSpace(0.0, _Factory->GetTolerance()->GetScale());
  }
  // The poles were set in the chain's own direction, so a chain read backwards needs the segment
  // turned.
  if (_Orientations[chain] == -1) segment->Invert();
  return segment;
}

// Gives the pieces of one chain in reading order, for the caller to keep with the list. One
// missing piece makes the whole result null.
QelListPtrQelFrFNurbsMultiForm* QelConvertMultiCcvToNurbs::GetResult(int chain) {
  const int k = chain - 1;
  if (k < 0 || k >= static_cast<int>(_Chains.size()) || !_Factory || _ChainTolerances.empty()) {
    QelVyrnull();
    return nullptr;
  }
  auto result = std::make_unique<QelListPtrQelFrFNurbsMultiForm>(_PositionCount);
  const auto fail = [&result]() -> QelListPtrQelFrFNurbsMultiForm* {
    // Freeing the list does not free the multiforms behind its pointers, so they are deleted
    // first. A piece not yet appended is unknown here, which is why the smoothing branch deletes
    // its own before failing.
    for (QelFrFNurbsMultiForm* piece : *result) delete piece;
    QelVyrnull();
    return nullptr;
  };
  for (int p = 0; p < _PositionCount; ++p) {
    QelFrFNurbsMultiForm* piece = nullptr;
    if (Slot(k, p) != -1) {
      if (!_Fittings[p]) return fail();
      piece = _Fittings[p]->GetResult(Slot(k, p));
      if (!piece) return fail();
      // Degree 2 is raised to 3 before smoothing, so the smoother starts from the raised piece.
      if (piece->GetDegree() == 2) piece->IncreaseDegree(1);
      if (_SmoothOption != 0) {
        QelFrFNurbsMultiForm* const smoothed = SmoothPiece(piece, k, p);
        if (!smoothed) {
          delete piece;
          return fail();
        }
        piece = smoothed;
      }
    } else {
      if (!_Chains[k]) return fail();
      piece = SegmentPiece(k, p);
    }
    result->Append(piece);
  }
  return result.release();
}

// Covers the fittings alone; what smoothing adds in `GetResult` is not included.
double QelConvertMultiCcvToNurbs::GetMaxDeviation() const {
  double largest = 0.0;
  for (const auto& fitting : _Fittings) {
    if (fitting) largest = std::max(largest, fitting->GetMaxDeviation());
  }
  return largest;
}

double QelConvertMultiCcvToNurbs::GetCcvMaxDeviation(int chain) const {
  const int k = chain - 1;
  if (k < 0 || k >= static_cast<int>(_Chains.size())) {
    QelVyrnull();
    return 0.0;
  }
  double largest = 0.0;
  for (int p = 0; p < _PositionCount; ++p) {
    if (Slot(k, p) != -1 && _Fittings[p]) {
      largest = std::max(largest, _Fittings[p]->GetDeviation(Slot(k, p)));
    }
  }
  return largest;
}

int QelConvertMultiCcvToNurbs::IsExactTransformation() const {
  for (const auto& fitting : _Fittings) {
    // A missing fitting is reported and counts as not exact, while no positions at all give 1.
    if (!fitting) {
      QelVyrnull();
      return 0;
    }
    if (!fitting->IsExactResult()) return 0;
  }
  return 1;
}

// Maps a parameter on the reference chain to the shared parametrisation of its position. A result
// of -1.0 means that the reference curve is degenerate there; 0.0 after a report means a bad
// index, reference or missing fitting.
double QelConvertMultiCcvToNurbs::ComputeNewParameter(const QelFrFCCvParam& position) const {
  const int j = position.GetCurveIndex();
  if (j < 0 || j >= _PositionCount || _Reference < 0 ||
      _Reference >= static_cast<int>(_Chains.size())) {
    QelVyrnull();
    return 0.0;
  }
  const int p = _Orientations[_Reference] == -1 ? _PositionCount - 1 - j : j;
  if (Slot(_Reference, p) == -1) return -1.0;
  if (!_Fittings[p]) {
    QelVyrnull();
    return 0.0;
  }
  return _Fittings[p]->GetParamOnReference(position.GetCrvParam(), Slot(_Reference, p));
}

}  // namespace galvorn
