/*
 * Converts a chain of curves to NURBS by fitting a clone of each curve separately. `Build`
 * prepares one piece per curve, the setters pass their options on to the fittings, and `Run` fits
 * them and lets `ComputeCcv` assemble the outcome. The output dimension selects that outcome: 3
 * gives a chain, 1 a single multiform and -3 a list of multiforms. Pieces are stored by the
 * chain's own index whatever the reading direction. Options must be set before `Run`, and
 * `ComputeNewParameter` works only after it, as it needs the result curves.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

// The conversion of a chain to NURBS, curve by curve, assembled as a chain, one multiform or a
// list of multiforms.

namespace galvorn {

/// What belongs to one curve of the chain. A degenerate curve has no clone and no fitting.
struct QelConvertCcvToNurbs::Piece {
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitting;
  // May be the same curve as `result`, so code that removes one compares it with the other.
  QelCurve* clone = nullptr;        ///< a copy of the chain's curve within its limits
  QelNurbsCurve* result = nullptr;  ///< holds one use count while set
  /// The fitted curve that a reversed copy replaced as result; it goes when the fitting goes.
  QelHold<QelNurbsCurve> replaced;
};

QelConvertCcvToNurbs::QelConvertCcvToNurbs(QelGeoFactory* factory, QelFrFCompositeCurve* chain) {
  Build(factory, chain);
}

// Starts afresh from the factory and chain of the other object. Its options and results are not
// taken over and have to be set or computed again.
QelConvertCcvToNurbs::QelConvertCcvToNurbs(QelConvertCcvToNurbs& other) {
  Build(other._Factory, other._Chain);
}

void QelConvertCcvToNurbs::Build(QelGeoFactory* factory, QelFrFCompositeCurve* chain) {
  _Factory = factory;
  _Chain = chain;
  // Without a factory or chain there are no pieces: the setters then have nothing to pass on, and
  // `ComputeCcv` reports the missing input.
  if (!factory || !chain) return;
  QelSoftwareConfiguration* const configuration = chain->GetSoftwareConfiguration();
  _Level = GetVyrLevel(configuration, "dummy");
  _Pieces.resize(chain->GetNumberOfCurves());
  const double resolution = factory->GetResolution(0);
  for (int i = 0; i < static_cast<int>(_Pieces.size()); ++i) {
    // The piece stays without clone and fitting, which `MakePiece` takes as the sign to build a
    // segment.
    if (chain->IsCrvDegenerate(i)) continue;
    QelCurve* const curve = chain->GetCurve(i);
    QelCloneManager cloner(factory, 1, nullptr);
    cloner.Add(curve);
    cloner.Run();
    QelCurve* const clone = cloner.ReadImage(curve);
    const QelCrvLimits given = chain->GetCurveLimits(i);
    // The same parameter values are tied to the clone's own parameter reference, since the chain's
    // limits refer to the original curve.
    const QelCrvLimits limits(given.GetLow().GetParam(), given.GetHigh().GetParam(),
                              clone->GetParamReference());
    clone->SetLimits(limits);
    _Pieces[i].clone = clone;
    _Pieces[i].fitting.reset(QelCreateCrvFittingToNurbsCrv(
        factory, _Level >= QelVyrVersionLevel_ExtractNurbs_SmallArcs ? configuration : nullptr,
        clone, limits, resolution, 1, QelSkillAdvanced));
    _Pieces[i].fitting->Set3DOutput();
    _Pieces[i].fitting->SetToleranceIn3D();
    _Pieces[i].fitting->SetLimits(limits);
  }
}

QelConvertCcvToNurbs::~QelConvertCcvToNurbs() {
  for (Piece& piece : _Pieces) {
    // The fitting goes before the curves it works with. The comparisons below prevent a double
    // removal: a replaced curve that is the clone is left to the next line, and a clone that is
    // the result to the last block.
    piece.fitting.reset();
    if (piece.replaced && piece.replaced.Get() != piece.clone) piece.replaced.Remove();
    if (piece.clone && piece.clone != piece.result) _Factory->Remove(piece.clone);
    if (piece.result) {
      // With dimension 3 the result curves stay in the factory, because the result chain is built
      // on them. The use count taken in `MakePiece` is given back in both cases.
      if (_OutputDimension != 3) _Factory->Remove(piece.result);
      QelVyrSpecialAccess::DecUseCount(piece.result);
    }
  }
}

void QelConvertCcvToNurbs::SetOutputDimension(const int& dimension) {
  if (dimension != 1 && dimension != 3 && dimension != -3) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Output Dimension",
                         QelDescribeValue("%d is not 1, 3 or -3", dimension));
  }
  _OutputDimension = dimension;
  // One multiform needs pieces that run head to tail, so the orientations have to be followed. The
  // flag is not cleared again by a later choice of 3 or -3.
  if (dimension == 1) _FollowOrientation = 1;
}

void QelConvertCcvToNurbs::SetCcvOrientation(const int& orientation) {
  _ReadingOrientation = orientation;
  _FollowOrientation = 1;
}

void QelConvertCcvToNurbs::Invert() { _FollowOrientation = 1; }

void QelConvertCcvToNurbs::SetMaxDeviation(double deviation) {
  // Each fitting refuses one that is not positive, after those before it took it.
  QelRequirePositive(deviation, "deviation", QelInputErrorClass::kOperator);
  for (Piece& piece : _Pieces) {
    if (piece.fitting) piece.fitting->SetMaxDeviation(deviation);
  }
}

void QelConvertCcvToNurbs::SetRationalAllowed(int allowed) {
  for (Piece& piece : _Pieces) {
    if (piece.fitting) piece.fitting->SetAllowRational(allowed);
  }
}

void QelConvertCcvToNurbs::SetSideContinuity(int continuity) {
  _SideContinuity = continuity;
  // The value -1 is kept but not passed on, so the fittings stay as they were.
  if (continuity == -1) return;
  for (Piece& piece : _Pieces) {
    if (piece.fitting) piece.fitting->SetSideContinuity(continuity);
  }
}

void QelConvertCcvToNurbs::SetInternalMinLength(double length) {
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  _InternalMinLength = length;
  for (Piece& piece : _Pieces) {
    if (piece.fitting) piece.fitting->SetInternalMinLength(length);
  }
}

void QelConvertCcvToNurbs::ForbidPeriodicity() {
  for (Piece& piece : _Pieces) {
    if (piece.fitting) piece.fitting->DisablePeriodicity();
  }
}

// Expects one entry per curve of the chain, in chain order. The entries of degenerate curves are
// skipped, yet they must have their place or the later ones would shift.
void QelConvertCcvToNurbs::ImposeReferenceKnotVectors(const QelKnotVector** knots) {
  for (std::size_t i = 0; i < _Pieces.size(); ++i) {
    if (!_Pieces[i].fitting) continue;
    _Pieces[i].fitting->ImposeKnotVector(knots[i]);
    _Pieces[i].fitting->ForceFitting();
  }
}

void QelConvertCcvToNurbs::Run() {
  // Lives until the end of the method, so it covers the fittings as well as the assembly.
  const QelRunLevel runLevel(_Chain ? _Chain->GetSoftwareConfiguration() : nullptr);
  for (Piece& piece : _Pieces) {
    if (piece.fitting) piece.fitting->Run();
  }
  ComputeCcv();
}

int QelConvertCcvToNurbs::RunWithSameParametrisation() {
  for (Piece& piece : _Pieces) {
    if (piece.fitting) piece.fitting->ImposeSameParametrization();
  }
  Run();
  return 0;
}

// Degenerate curves have no fitting and do not count; without fittings the answer is 0.
double QelConvertCcvToNurbs::GetMaxDeviation() const {
  double largest = 0.0;
  for (const Piece& piece : _Pieces) {
    if (piece.fitting) largest = std::max(largest, piece.fitting->GetMaxDeviation());
  }
  return largest;
}

int QelConvertCcvToNurbs::IsExactTransformation() const {
  for (const Piece& piece : _Pieces) {
    // One degenerate curve is enough for 0, as its segment is not an exact fit. With no pieces at
    // all the loop is skipped and the answer is 1.
    if (!piece.fitting || !piece.fitting->IsExact()) return 0;
  }
  return 1;
}

bool QelConvertCcvToNurbs::IsReversed(int curve) const {
  // The two signs multiply: a curve of orientation -1 read forwards gives -1 and is reversed,
  // while read backwards it gives 1 and already runs the right way.
  return _FollowOrientation && _Chain->GetOrientation(curve) * _ReadingOrientation == -1;
}

/// The piece of one curve, running in the reading direction when the flag asks for it. It sets
/// the result curve of that index, with a use count.
QelFrFNurbsMultiForm* QelConvertCcvToNurbs::MakePiece(int curve, const QelTolerance& tolerance,
                                                      double scale) {
  QelSoftwareConfiguration* const configuration = _Chain->GetSoftwareConfiguration();
  Piece& piece = _Pieces[curve];
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;
  if (piece.fitting) {
    piece.result = piece.fitting->GetNurbsCurve();
    multiform =
        std::make_unique<QelFrFNurbsMultiForm>(configuration, piece.result, nullptr, &tolerance);
  } else {
    // A curve without length becomes the segment between its ends, on [0, scale].
    QelMathSetOfPoints ends(2);
    ends.SetPoint(_Chain->GetStartPoint(curve), 0);
    ends.SetPoint(_Chain->GetEndPoint(curve), 1);
    multiform = std::make_unique<QelFrFNurbsMultiForm>(configuration, ends, 2, 1, &tolerance);
    multiform->SetKnotValue(2, scale, &QelGetDefaultTolerance());
    piece.result = multiform->ConvertToNurbsCurve(_Factory);
  }
  // This count is the one that `ComputeCcv` and the destructor give back.
  QelVyrSpecialAccess::IncUseCount(piece.result);
  if (IsReversed(curve)) {
    multiform->Invert();
    if (_OutputDimension == 3) {
      // The chain of the result takes the reversed curve, so that it reads as its pieces do.
      QelNurbsCurve* const reversed = multiform->ConvertToNurbsCurve(_Factory);
      QelVyrSpecialAccess::IncUseCount(reversed);
      // The hold is set before the use count is dropped, so the fitted curve is not left without a
      // holder while its fitting still exists.
      piece.replaced.Reset(piece.result);
      QelVyrSpecialAccess::DecUseCount(piece.result);
      piece.result = reversed;
    }
  }
  return multiform.release();
}

void QelConvertCcvToNurbs::ComputeCcv() {
  if (!_Factory || !_Chain) {
    QelVyrnull();
    return;
  }
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  const double scale = tolerance.GetScale();
  const int n = static_cast<int>(_Pieces.size());
  // A repeated run starts by letting go of the earlier result curves. For dimension 3 they stay in
  // the factory, as in the destructor.
  for (Piece& piece : _Pieces) {
    if (!piece.result) continue;
    if (_OutputDimension != 3) _Factory->Remove(piece.result);
    QelVyrSpecialAccess::DecUseCount(piece.result);
    piece.result = nullptr;
  }

  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> work(n);
  for (int i = 0; i < n; ++i) {
    // Reading backwards also reverses the order of the pieces: with 3 curves, curve 0 goes to
    // place 2. `MakePiece` still gets the chain's index.
    const int j = _ReadingOrientation == -1 ? n - 1 - i : i;
    work[j].reset(MakePiece(i, tolerance, scale));
  }

  QelSoftwareConfiguration* const configuration = _Chain->GetSoftwareConfiguration();
  if (_OutputDimension == -3) {
    _ResultList = new QelListPtrQelFrFNurbsMultiForm(n);
    // The list takes the multiforms over. In the other two branches `work` frees them on return.
    for (auto& piece : work) _ResultList->Append(piece.release());
  } else if (_OutputDimension == 1) {
    std::vector<const QelFrFNurbsMultiForm*> pieces;
    for (const auto& piece : work) pieces.push_back(piece.get());
    // The pieces are joined whatever their gaps: each is within the deviation of the chain.
    _ResultMultiForm =
        new QelFrFNurbsMultiForm(configuration, pieces.data(), n, -1.0, &QelGetDefaultTolerance());
    _ResultMultiForm->SetTolerance(&tolerance);
  } else {
    std::vector<QelCurve*> curves(n);
    std::vector<QelCrvLimits> limits(n);
    std::vector<int> orientations(n), sides(n);
    for (int i = 0; i < n; ++i) {
      curves[i] = _Pieces[i].result;
      limits[i] = _Pieces[i].result->GetLimits();
      // The curves are entered in chain order, not in reading order. Where orientations are
      // followed, the curves already run in the reading direction, so all get that one sign: read
      // backwards, a curve of orientation 1 was reversed and is used with -1, which restores the
      // chain's direction.
      orientations[i] = _FollowOrientation ? _ReadingOrientation : _Chain->GetOrientation(i);
      sides[i] = _Chain->GetSupportSide(i);
    }
    _ResultChain =
        CreateCompositeCurve(n, curves.data(), limits.data(), orientations.data(), sides.data());
    _ResultChain->SetSoftwareConfiguration(configuration);
  }
}

void QelConvertCcvToNurbs::ComputeNewParameter(const QelFrFCCvParam& input,
                                               QelFrFCCvParam& output) const {
  const int i = input.GetCurveIndex();
  // Also catches a call before `Run`, when no result curve is set yet. The output is left
  // unchanged.
  if (i < 0 || i >= static_cast<int>(_Pieces.size()) || !_Pieces[i].result) {
    QelVyrnull();
    return;
  }
  const Piece& piece = _Pieces[i];
  const QelCrvLimits limits = piece.result->GetLimits();
  // A degenerate curve has no fitting to map through, so its low end stands for all parameters.
  QelCrvParam param = limits.GetLow();
  if (_Chain && piece.fitting) {
    const QelCrvParam onClone(input.GetCrvParam().GetParam(), piece.clone->GetParamReference());
    const double image = piece.fitting->GetEquivalentParam(onClone).GetParam();
    // A reversed piece is mirrored within its limits: on [2, 5] the image 3 becomes 2 + 5 - 3 = 4.
    const double value =
        IsReversed(i) ? limits.GetLowValue() + limits.GetHighValue() - image : image;
    param = QelCrvParam(value, piece.result->GetParamReference());
  }
  output.SetCurveIndex(i);
  output.SetCrvParam(param);
}

}  // namespace galvorn
