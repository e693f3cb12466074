/*
 * Converts a surface to NURBS form and carries parameters from the input over to the result. Run
 * and IsSameParameterization both go through Convert, which keeps its status and result, and both
 * raise when there is no NURBS form. Convert unwraps sweeps, takes a route by the kind of surface,
 * then drops the weights or cuts to the limits if asked. Two flags, whether the result is ours and
 * whether it was taken, decide who removes it. The getters and GetParamOnNurbs only read the kept
 * result, so a conversion has to come first.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/convert_and_fit.h"
#include "surface/editing/surface_conversion_cx2.h"

namespace galvorn {

QelConvertSurToNurbsSurCx2::QelConvertSurToNurbsSurCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelSurface* surface)
    : _Factory(factory), _Configuration(configuration), _Working(surface), _Input(surface) {
  // The requested limits start as the input's own. A null surface is accepted here and shows up
  // later as not convertible.
  if (surface) _Limits = surface->GetLimits();
}

QelConvertSurToNurbsSurCx2::~QelConvertSurToNurbsSurCx2() { DropResult(); }

void QelConvertSurToNurbsSurCx2::DropResult() {
  // Removed only when it was made here and nobody has taken it: a NURBS input used directly as the
  // result belongs to someone else.
  if (_Result && _ResultIsOurs && !_ResultTaken) QelRemoveGeometry(_Result);
  _Result = nullptr;
  _ResultIsOurs = false;
  _ResultTaken = 0;
}

void QelConvertSurToNurbsSurCx2::ReplaceResult(QelNurbsSurface* surface, bool ours) {
  // The comparison keeps a surface alive when it is put back as its own replacement, for instance
  // to change only the ownership. The old result goes only after its successor exists, so the
  // successor can be built from it.
  if (_Result && _Result != surface && _ResultIsOurs && !_ResultTaken) QelRemoveGeometry(_Result);
  _Result = surface;
  _ResultIsOurs = ours;
}

// Below this level the conversion services run with a null configuration.
QelSoftwareConfiguration* QelConvertSurToNurbsSurCx2::ServiceConfiguration() const {
  return _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? _Configuration.GetSoftwareConfiguration()
             : nullptr;
}

const QelTolerance& QelConvertSurToNurbsSurCx2::Tolerance() const {
  return _Factory && _Factory->GetTolerance() ? *_Factory->GetTolerance()
                                              : QelGetDefaultTolerance();
}

int QelConvertSurToNurbsSurCx2::Convert(int mode) {
  if (!_Working) return QelConvertSurNotConvertible;
  // A kept answer serves when it was made in mode 0 or in the mode now asked for. Failures are
  // kept as well, so an input with no NURBS form is not tried again in the same mode.
  if (_Converted && (_LastMode == 0 || _LastMode == mode)) return _Status;
  _LastMode = mode;
  _Converted = true;
  DropResult();
  _IsExact = false;
  // Set before the work starts, so that an exception leaving this method does not leave the status
  // of an earlier conversion behind.
  _Status = QelConvertSurNotConvertible;

  // A sweep surface evaluates through its NURBS surface: that one is converted.
  _Working = _Input;
  // A loop, since the surface behind a sweep may be a sweep again. It starts from the input each
  // time, not from what an earlier call unwrapped.
  while (const QelSweepSurface* sweep = QelCast<QelSweepSurface>(_Working)) {
    _Working = sweep->GetNurbsSurface();
  }
  if (!_Working) QelVyrRaiseNull();

  // Only the conversion proper is covered: errors raised below, while dropping weights or cutting,
  // reach the caller.
  try {
    ConvertByKind();
  } catch (const QelError&) {
    // The conversion services could not make it: there is no exact form.
    DropResult();
    return _Status = QelConvertSurNotConvertible;
  }
  if (!_Result) return _Status = QelConvertSurNotConvertible;
  _Status = _IsExact ? QelConvertSurSameParameters : QelConvertSurOtherParameters;
  // Asking for a non-rational result is a strict demand: if the weights really differ, the whole
  // conversion counts as failed and no rational surface is left as a substitute.
  if (_NonRational && _Result->IsRational() && !MakeNonRational()) {
    DropResult();
    return _Status = QelConvertSurNotConvertible;
  }
  // A result on other parameters was built over the requested limits, which are the input's
  // parameters and not its own: only a result on the input's parameters is cut.
  const bool ownParameters =
      _IsExact || GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") <
                      QelVyrVersionLevel_SurfaceConversion_RestrictsOnlyItsOwnParameters;
  if (_RestrictToLimits && ownParameters) RestrictToLimits();
  return _Status;
}

// A kind that matches no branch leaves the result null, which Convert reports as not convertible.
// Only the NURBS and plane routes set the exact flag, meaning that the same (u, v) gives the same
// point on both surfaces.
void QelConvertSurToNurbsSurCx2::ConvertByKind() {
  if (const QelNurbsSurface* nurbs = QelCast<QelNurbsSurface>(_Working)) {
    // The input itself becomes the result, without a copy. It is marked as not ours, so it is
    // never removed here.
    ReplaceResult(const_cast<QelNurbsSurface*>(nurbs), false);
    _IsExact = true;
    Desextrapolate();
  } else if (QelCast<QelAxialSurface>(_Working)) {
    ConvertByUtility(1);
  } else if (QelCast<QelRevolutionSurface>(_Working)) {
    ConvertByUtility(2);
  } else if (QelCast<QelPlane>(_Working)) {
    ConvertPlane();
    _IsExact = true;
  } else if (QelCast<QelTabulatedCylinder>(_Working)) {
    ConvertByUtility(0);
  }
}

// Kind 1 or 2 a revolution with the angle in u or v, 0 a tabulated cylinder.
void QelConvertSurToNurbsSurCx2::ConvertByUtility(int revolutionKind) {
  QelConvertAndFitSurUtil utility(_Factory, ServiceConfiguration(), _Working);
  utility.SetLimits(_Limits);
  if (revolutionKind == 0) {
    bool approximated = false;
    utility.ConvertTabulatedCylinder(approximated);
  } else {
    utility.ConvertRevolution(revolutionKind);
  }
  ReplaceResult(utility.GetResult(), true);
}

// The bilinear patch of the four corners, on the requested (u, v).
void QelConvertSurToNurbsSurCx2::ConvertPlane() {
  QelMathGridOfPoints poles(2, 2);
  const double u[] = {_Limits.GetULow(), _Limits.GetUHigh()};
  const double v[] = {_Limits.GetVLow(), _Limits.GetVHigh()};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles.SetPoint(_Working->EvalPoint(QelSurParam(u[i], v[j])), i, j);
  }
  const int multiplicities[] = {2, 2};
  const QelKnotVector knotsU(1, 0, 2, u, multiplicities);
  const QelKnotVector knotsV(1, 0, 2, v, multiplicities);
  ReplaceResult(_Factory->CreateNurbsSurface(knotsU, knotsV, false, poles), true);
}

// Drops equal weights; answers false when they differ.
bool QelConvertSurToNurbsSurCx2::MakeNonRational() {
  const int count = _Result->GetNumberOfControlPointsU() * _Result->GetNumberOfControlPointsV();
  const double* weights = _Result->GetWeights();
  const double first = weights[0];
  for (int k = 1; k < count; ++k) {
    // The comparison is relative to the first weight, so the scale of the weights plays no part:
    // all 1 or all 5 are equally uniform. A common factor cancels in the rational form, which is
    // why the poles can be kept unchanged.
    if (std::abs(weights[k] - first) > Tolerance().GetNoiseRatio() * std::abs(first)) return false;
  }
  // A new surface even when the result is ours: the knot vectors and poles are read from it.
  ReplaceResult(_Factory->CreateNurbsSurface(*_Result->GetKnotVectorU(), *_Result->GetKnotVectorV(),
                                             false, _Result->GetControlPoints()),
                true);
  return true;
}

void QelConvertSurToNurbsSurCx2::RestrictToLimits() {
  QelSurLimits range = _Result->GetMaxLimits();
  // The limits may reach beyond the surface, and the split must stay within it: [0, 10] asked of a
  // surface on [2, 8] gives [2, 8].
  range.SetToIntersection(_Limits);
  QelFrFNurbsBipar bipar(QelMathNurbsBipar(ServiceConfiguration(), _Result, nullptr, &Tolerance()));
  const double u[] = {range.GetULow(), range.GetUHigh()};
  const double v[] = {range.GetVLow(), range.GetVHigh()};
  bipar.ActiveSplit(u, v);
  ReplaceResult(bipar.ConvertToNurbsSurface(_Factory), true);
}

int QelConvertSurToNurbsSurCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  const int status = Convert(1);
  if (status == QelConvertSurNotConvertible) {
    throw QelFrFOpeInputError(0x20016, "QelConvertSurToNurbsSur", "Run");
  }
  return status;
}

bool QelConvertSurToNurbsSurCx2::IsSameParameterization() {
  const int status = Convert(0);
  if (status == QelConvertSurNotConvertible) {
    throw QelFrFOpeInputError(0x20016, "QelConvertSurToNurbsSur", "IsSameParameterization");
  }
  return status == QelConvertSurSameParameters;
}

QelNurbsSurface* QelConvertSurToNurbsSurCx2::GetNurbsSurface() {
  // From here on the caller answers for the surface: neither the destructor nor a new conversion
  // removes it.
  if (_Result) _ResultTaken = 1;
  return _Result;
}

QelMathNurbsBipar* QelConvertSurToNurbsSurCx2::GetNurbsBipar() {
  // No conversion is started here. The bipar is a new object that the caller must delete.
  if (!_Result) return nullptr;
  return new QelMathNurbsBipar(nullptr, _Result, nullptr);
}

void QelConvertSurToNurbsSurCx2::SetNonPeriodic() {
  _NonPeriodic = 1;
  // Forgets the kept answer, so that the next call converts again with the new option.
  _Converted = false;
}

QelSurParam QelConvertSurToNurbsSurCx2::GetParamOnNurbs(const QelSurParam& onInput) {
  QelSurParam onResult;
  GetParamOnNurbs(onInput, onResult);
  return onResult;
}

namespace {

// -1 on the low border, 1 on the high one, 0 inside, within e.
int Border(double value, double low, double high, double e) {
  // The low border is tested first, so a range narrower than e counts as low.
  if (std::abs(value - low) <= e) return -1;
  if (std::abs(value - high) <= e) return 1;
  return 0;
}

}  // namespace

int QelConvertSurToNurbsSurCx2::GetParamOnNurbs(const QelSurParam& onInput, QelSurParam& onResult) {
  if (!_Factory || !_Result) QelVyrRaiseNull();
  // With equal parameters the values carry over directly; otherwise the point is evaluated on the
  // input and its nearest point on the result is searched for.
  if (_Status == QelConvertSurSameParameters) {
    onResult = _Result->CreateParam(onInput.GetU(), onInput.GetV());
    return 0;
  }
  const QelMathPoint point = _Input->EvalPoint(onInput);
  // These values stand if the search fails or finds nothing.
  double u = onInput.GetU();
  double v = onInput.GetV();
  try {
    std::unique_ptr<QelDistanceMinPtSur> distance(QelCreateDistanceMin(
        _Factory, _Configuration.GetSoftwareConfiguration(), point, _Result, QelSkillAdvanced));
    distance->SetLimits(_Result->GetMaxLimits());
    distance->Run();
    if (distance->HasSolution()) {
      u = distance->GetSurParam().GetU();
      v = distance->GetSurParam().GetV();
    }
  } catch (const QelError&) {
    // No foot: the input's own values stand.
  }
  // A parameter on a seam may come back on the opposite seam of the result: move it back.
  const double e = Tolerance().GetNoiseLength();
  const QelSurLimits& in = _Input->GetLimits();
  const QelSurLimits& out = _Result->GetLimits();
  const int inU = Border(onInput.GetU(), in.GetULow(), in.GetUHigh(), e);
  const int outU = Border(u, out.GetULow(), out.GetUHigh(), e);
  // Acts only when the two borders are opposite. With the input on [0, 6] and the result on [0,
  // 1], u = 0 is a low border (-1); a foot at u = 1 is a high one (1), so u becomes 0. A foot
  // inside the range is left alone.
  if (inU != 0 && outU == -inU) u = inU < 0 ? out.GetULow() : out.GetUHigh();
  const int inV = Border(onInput.GetV(), in.GetVLow(), in.GetVHigh(), e);
  const int outV = Border(v, out.GetVLow(), out.GetVHigh(), e);
  if (inV != 0 && outV == -inV) v = inV < 0 ? out.GetVLow() : out.GetVHigh();
  onResult = _Result->CreateParam(u, v);
  return 0;
}

void Remove(QelConvertSurToNurbsSur*& converter) {
  delete converter;
  converter = nullptr;
}

QelConvertSurToNurbsSur* QelCreateConvertSurToNurbsSur(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelSurface* surface) {
  return new QelConvertSurToNurbsSurCx2(factory, configuration, surface);
}

QelConvertSurToNurbsSur* CreateConvertSurToNurbsSur(QelGeoFactory* factory,
                                                    const QelSurface& surface,
                                                    QelSkillValue skill) {
  std::unique_ptr<QelConvertSurToNurbsSur> converter;
  try {
    converter = std::make_unique<QelConvertSurToNurbsSurCx2>(factory, nullptr, &surface);
  } catch (const std::bad_alloc&) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelConvertSurToNurbsSur");
  }
  // Outside the try block, so errors of the conversion itself pass unchanged, and the unique
  // pointer then frees the converter. With any other skill the caller has to call Run.
  if (skill == QelSkillBasic) converter->Run();
  return converter.release();
}

}  // namespace galvorn
