/*
 * Extends a NURBS surface beyond an isoparametric line. The Run of QelAnalyticExtrapolSurfaceCx2
 * reads a p-line on its first support, derives the iso direction, value, range and orientation
 * from it, and hands them to a QelAnalyticExtrapolNurbsSurface on the stack. That operator copies
 * the surface into a working form, extrapolates the copy, applies the requested inversions and
 * converts the outcome into a factory surface. The caller then wraps this surface as the single
 * element of its result chain.
 */
#include "galvorn/surface/blend/analytic_extrapolation.h"

#include <algorithm>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "surface/blend/analytic_blend_cx2.h"

namespace galvorn {

// Only the configuration is referenced. The factory and the surface are kept as bare pointers, so
// the surface must still be alive when Run reads it. The factory and the configuration may be
// null.
QelAnalyticExtrapolNurbsSurface::QelAnalyticExtrapolNurbsSurface(
    const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelNurbsSurface* surface, int isoDirection, double isoParameter, double rangeStart,
    double rangeEnd, double extrapolationParameter, int continuityOrder, int transitionOrientation)
    : _Factory(factory),
      _Configuration(configuration),
      _Surface(surface),
      _IsoDirection(isoDirection),
      _IsoParameter(isoParameter),
      _RangeStart(rangeStart),
      _RangeEnd(rangeEnd),
      _ExtrapolationParameter(extrapolationParameter),
      _ContinuityOrder(continuityOrder),
      _TransitionOrientation(transitionOrientation) {
  // Before the configuration is referenced: a refused extrapolation holds nothing.
  QelRequireFinite(isoParameter, "IsoParameter", QelInputErrorClass::kOperator);
  // These checks cover finiteness alone; the order of start and end is left to the caller, which
  // sorts them with min and max below.
  QelRequireFinite(rangeStart, "RangeStart", QelInputErrorClass::kOperator);
  QelRequireFinite(rangeEnd, "RangeEnd", QelInputErrorClass::kOperator);
  QelRequireFinite(extrapolationParameter, "ExtrapolationParameter", QelInputErrorClass::kOperator);
  if (_Configuration) _Configuration->AddRef();
}

// The copy points to the same result surface as the source. This is sound because the destructor
// does not remove that surface.
QelAnalyticExtrapolNurbsSurface::QelAnalyticExtrapolNurbsSurface(
    const QelAnalyticExtrapolNurbsSurface& other)
    : QelVyrVirtual(other),
      _Factory(other._Factory),
      _Configuration(other._Configuration),
      _Surface(other._Surface),
      _IsoDirection(other._IsoDirection),
      _IsoParameter(other._IsoParameter),
      _RangeStart(other._RangeStart),
      _RangeEnd(other._RangeEnd),
      _ExtrapolationParameter(other._ExtrapolationParameter),
      _ContinuityOrder(other._ContinuityOrder),
      _TransitionOrientation(other._TransitionOrientation),
      _Result(other._Result),
      _ParametrizationMode(other._ParametrizationMode),
      _InvertU(other._InvertU),
      _InvertV(other._InvertV) {
  // The copy needs a reference of its own, since each destructor gives one back.
  if (_Configuration) _Configuration->AddRef();
}

QelAnalyticExtrapolNurbsSurface& QelAnalyticExtrapolNurbsSurface::operator=(
    const QelAnalyticExtrapolNurbsSurface& other) {
  if (this == &other) return *this;
  // Taking the new reference before releasing the old one matters when both objects share a
  // configuration: its count cannot touch zero in between.
  if (other._Configuration) other._Configuration->AddRef();
  if (_Configuration) _Configuration->Release();
  _Factory = other._Factory;
  _Configuration = other._Configuration;
  _Surface = other._Surface;
  _IsoDirection = other._IsoDirection;
  _IsoParameter = other._IsoParameter;
  _RangeStart = other._RangeStart;
  _RangeEnd = other._RangeEnd;
  _ExtrapolationParameter = other._ExtrapolationParameter;
  _ContinuityOrder = other._ContinuityOrder;
  _TransitionOrientation = other._TransitionOrientation;
  _Result = other._Result;
  _ParametrizationMode = other._ParametrizationMode;
  _InvertU = other._InvertU;
  _InvertV = other._InvertV;
  return *this;
}

QelAnalyticExtrapolNurbsSurface::~QelAnalyticExtrapolNurbsSurface() {
  if (_Configuration) _Configuration->Release();
}

// The flags are only stored here and are read by Run, so they must be set before it.
void QelAnalyticExtrapolNurbsSurface::SetInvertUV(int invertU, int invertV) {
  _InvertU = invertU;
  _InvertV = invertV;
}

void QelAnalyticExtrapolNurbsSurface::Run() {
  const QelRunLevel runLevel(_Configuration);
  // Below this level the working copy gets no configuration, while the extrapolation itself still
  // receives the real one.
  QelSoftwareConfiguration* configuration =
      GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? _Configuration
          : nullptr;
  const QelTolerance* tolerance = _Factory ? _Factory->GetTolerance() : nullptr;
  const QelFrFNurbsBipar working(configuration, _Surface, nullptr, tolerance);
  QelBasicExtrapolNurbsBipar extrapolation(_Configuration, &working, _IsoDirection, _IsoParameter,
                                           _RangeStart, _RangeEnd, _ExtrapolationParameter,
                                           _ContinuityOrder, _TransitionOrientation);
  extrapolation.Run();
  // The extrapolation gives its result away, so the unique_ptr frees it after the conversion and
  // also when a later step raises.
  const std::unique_ptr<QelFrFNurbsBipar> extended(extrapolation.GetResult());
  if (!extended) QelVyrRaiseNull();
  // Inversions come before the exchange because the flags name the directions of the surface as it
  // stands now; after ExchangeUV the same calls would flip the other direction.
  if (_InvertU) extended->InvertU();
  if (_InvertV) extended->InvertV();
  if (_ParametrizationMode != 0 && _IsoDirection == 0) extended->ExchangeUV();
  _Result = extended->ConvertToNurbsSurface(_Factory, 0);
}

// Only the first curve, limits, support, tension and continuity are used.
void QelAnalyticExtrapolSurfaceCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  const QelCurve* curve = _WorkingCurves[0];
  if (curve == nullptr || !curve->IsATypeOf(QelPLineType)) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer,
                              "PLine expected for Analytic Extrapolation");
  }
  const auto* line = static_cast<const QelPLine*>(curve);
  // The ends of the limits are evaluated as (u, v) points of the support, so the range is
  // expressed in surface parameters and not in those of the line.
  const QelSurParam p0 = line->EvalSurParam(line->CreateParam(_WorkingLimits[0].GetLowValue()));
  const QelSurParam p1 = line->EvalSurParam(line->CreateParam(_WorkingLimits[0].GetHighValue()));
  const int s = _SupportOrientations[0];
  int isoDirection = 0;
  double iso = 0, start = 0, end = 0;
  int orientation = 1;
  // Cleared on every run, because the cases below only ever set the flags to 1.
  _InvertU = _InvertV = 0;
  switch (line->GetIsoParameter()) {
    case QelIsoParameterU: {
      isoDirection = 0;
      // U is constant along this line, so either end would give the same value.
      iso = p0.GetU();
      start = std::min(p0.GetV(), p1.GetV());
      end = std::max(p0.GetV(), p1.GetV());
      // Equal ends count as decreasing.
      const bool decreasing = p1.GetV() <= p0.GetV();
      if (decreasing) _InvertV = 1;
      // With s = 1 and V going from 5 to 2, the range becomes 2 to 5, both inversions are set and
      // the orientation is -1. With s = -1 on the same line only V is inverted and the orientation
      // stays 1.
      if ((s == 1 && decreasing) || (s == -1 && !decreasing)) {
        _InvertU = 1;
        orientation = -1;
      }
      break;
    }
    case QelIsoParameterV: {
      isoDirection = 1;
      iso = p0.GetV();
      start = std::min(p0.GetU(), p1.GetU());
      end = std::max(p0.GetU(), p1.GetU());
      const bool decreasing = p1.GetU() <= p0.GetU();
      if (decreasing) _InvertU = 1;
      // The sign test is the reverse of the U case: with s = 1 and U rising from 0 to 4, V is
      // inverted and the orientation is -1, whereas s = 1 with U falling inverts U alone.
      if ((s == -1 && decreasing) || (s == 1 && !decreasing)) {
        _InvertV = 1;
        orientation = -1;
      }
      break;
    }
    default:
      throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer,
                                "Isoparametric expected for Analytic Extrapolation");
  }
  QelAnalyticExtrapolNurbsSurface extrapolation(_GeoFactoryHeld, GetSoftwareConfiguration(),
                                                _Supports[0], isoDirection, iso, start, end,
                                                _Tensions[0], _Continuities[0], orientation);
  if (_PassInversions) extrapolation.SetInvertUV(_InvertU, _InvertV);
  // Running before the former result is destroyed means that an extrapolation that raises leaves
  // that result in place.
  extrapolation.Run();
  // The former chain goes; its surface stays in the factory.
  Destroy(_Result);
  // Cleared before the allocation, so that a failing new leaves no pointer to the destroyed chain.
  _Result = nullptr;
  _Cursor = nullptr;
  _Result = new QelBlendSurfaceResult(extrapolation.GetExtrapolatedNurbsSurface());
  _NbSurfaces = 1;
}

}  // namespace galvorn
