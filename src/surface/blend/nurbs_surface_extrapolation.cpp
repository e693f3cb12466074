#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/surface_extrapolation.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// Sides of the surface to extend.
enum ExtendedSide : int { kUMin = 1, kUMax = 2, kVMin = 3, kVMax = 4 };

/// The knot vector of a direction, made again from its values and multiplicities with the
/// tolerance given.
QelKnotVector RebuiltKnots(const QelKnotVector& knots, const QelTolerance* tolerance) {
  std::vector<double> values;
  std::vector<int> multiplicities;
  for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
    values.push_back(knots.GetKnotValue(rank));
    multiplicities.push_back(knots.GetKnotMultiplicity(rank));
  }
  return QelKnotVector(knots.GetDegree(), knots.IsPeriodic() ? 1 : 0,
                       static_cast<int>(values.size()), values.data(), multiplicities.data(),
                       tolerance);
}

/// A bound within `resolution` of a knot of its direction becomes that knot.
double SnapToKnot(double bound, const QelKnotVector& knots, double resolution) {
  for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
    const double knot = knots.GetKnotValue(rank);
    if (std::fabs(bound - knot) < resolution) return knot;
  }
  return bound;
}

}  // namespace

/// The extension works on a clone: the platform's surface extrapolation grows it on all sides,
/// and the window of the result is cut out of it. Two measuring lines run on the clone: the first
/// from the caller's point outwards across the side, the second from the opposite border
/// outwards, so that a negative length on it walks inside.
class QelFrFExtrapolNurbsSurCx6 final : public QelFrFExtrapolNurbsSur {
 public:
  QelFrFExtrapolNurbsSurCx6(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelNurbsSurface* surface, const QelSurParam* parameter, int side,
                            double length);
  QelFrFExtrapolNurbsSurCx6(const QelFrFExtrapolNurbsSurCx6&) = delete;
  QelFrFExtrapolNurbsSurCx6& operator=(const QelFrFExtrapolNurbsSurCx6&) = delete;

  /// Refused when it is not finite or goes past the infinite length of the model.
  void SetExtrapolationLength(double length) override;
  void Run() override;
  void SetOppositeSideFollows() override { _OppositeFollows = 1; }
  void UnsetOppositeSideFollows() override { _OppositeFollows = 0; }
  void SetNewSurfaceMode() override { _OutputMode = 0; }
  void SetModifyInputMode() override { _OutputMode = 1; }
  QelNurbsSurface* GetResult() override { return _Result; }

 private:
  QelNurbsSurface* CloneOfInput() const;
  void ExtendClone(const QelSurParam* parameter);
  void GrowClone(double lengthU, double lengthV);
  void MakeLines(const QelSurLimits& before);
  bool LinesReach() const;
  void RegrowAcrossSide();
  void RefuseShortExtension() const;
  void MoveWindow();
  void SnapWindow();
  void SnapEveryBound();
  void SnapMovedBounds();
  QelSoftwareConfiguration* DeployedConfiguration() const;

  const QelTolerance& Tolerance() const;

  // The clone, the measuring lines and the configuration's reference are held by owning members,
  // so that a constructor that raises after making them leaves nothing behind.
  const QelGeoFactory* _Factory;
  QelNurbsSurface* _Surface;
  QelTemporary<QelNurbsSurface> _Clone;
  QelTemporary<QelPLine> _Lines[2];
  int _Side;
  int _OutputMode = 1;
  int _OppositeFollows = 0;
  QelNurbsSurface* _Result = nullptr;
  double _UMin = 0, _UMax = 0, _VMin = 0, _VMax = 0;
  double _Through[2] = {0, 0};  // the surface parameter the measuring lines run through
  QelCrvParam _LineStarts[2];
  double _LineLengths[2] = {0, 0};
  double _Length;
  double _RangeBefore[2][2] = {};  // [u or v][first, last]
  double _RangeAfter[2][2] = {};
  QelRef<QelSoftwareConfiguration> _Configuration;
};

QelFrFExtrapolNurbsSurCx6::QelFrFExtrapolNurbsSurCx6(const QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelNurbsSurface* surface,
                                                     const QelSurParam* parameter, int side,
                                                     double length)
    : _Factory(factory),
      _Surface(surface),
      _Side(side),
      _Length(0),
      _Configuration(QelRef<QelSoftwareConfiguration>::Share(configuration)) {
  const bool extends = _Side >= kUMin && _Side <= kVMax;
  if (_Factory == nullptr || _Surface == nullptr || (extends && parameter == nullptr)) {
    QelVyrRaiseNull();
  }
  SetExtrapolationLength(length);
  // Past the infinite length of the model the rounding of a pole outgrows any tolerance; the
  // surface fits refuse such poles too.
  QelRequirePolesWithin(*_Surface, Tolerance().GetInfiniteLength(), "surface",
                        QelInputErrorClass::kOperator);
  _Clone.Reset(CloneOfInput());
  if (!_Clone) QelVyrRaiseNull();
  const QelKnotVector& knotsU = *_Clone->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Clone->GetKnotVectorV();
  _UMin = knotsU.GetFirstKnot();
  _UMax = knotsU.GetLastKnot();
  _VMin = knotsV.GetFirstKnot();
  _VMax = knotsV.GetLastKnot();
  _RangeBefore[0][0] = _RangeAfter[0][0] = _UMin;
  _RangeBefore[0][1] = _RangeAfter[0][1] = _UMax;
  _RangeBefore[1][0] = _RangeAfter[1][0] = _VMin;
  _RangeBefore[1][1] = _RangeAfter[1][1] = _VMax;
  if (extends) ExtendClone(parameter);
}

const QelTolerance& QelFrFExtrapolNurbsSurCx6::Tolerance() const {
  return _Factory != nullptr && _Factory->GetTolerance() != nullptr ? *_Factory->GetTolerance()
                                                                    : QelGetDefaultTolerance();
}

void QelFrFExtrapolNurbsSurCx6::SetExtrapolationLength(double length) {
  QelRequireWithin(length, Tolerance().GetInfiniteLength(), "length",
                   QelInputErrorClass::kOperator);
  _Length = length;
}

QelSoftwareConfiguration* QelFrFExtrapolNurbsSurCx6::DeployedConfiguration() const {
  return GetVyrLevel(_Configuration.Get(), "") >=
                 QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15
             ? _Configuration.Get()
             : nullptr;
}

QelNurbsSurface* QelFrFExtrapolNurbsSurCx6::CloneOfInput() const {
  QelCloneManager manager(_Factory, 1, _Configuration.Get());
  manager.Add(_Surface);
  manager.Run();
  return manager.ReadImage(_Surface);
}

void QelFrFExtrapolNurbsSurCx6::ExtendClone(const QelSurParam* parameter) {
  _Through[0] = parameter->GetU();
  _Through[1] = parameter->GetV();
  const double length = std::fabs(_Length);
  GrowClone(length, length);
}

/// Grows the clone by `lengthU` across its sides of constant u and by `lengthV` across those of
/// constant v, and makes the measuring lines on it.
void QelFrFExtrapolNurbsSurCx6::GrowClone(double lengthU, double lengthV) {
  const QelSurLimits before = _Clone->GetLimits();
  {
    const std::unique_ptr<QelExtrapolSurfaces> extension(
        QelCreateExtrapolSurfaces(_Factory, DeployedConfiguration(), _Clone.Get(), lengthU, lengthV,
                                  _Clone->CreateParam(before.GetUHigh(), 0.5 * before.GetVHigh())));
    if (extension == nullptr) QelVyrRaiseNull();
    extension->Run();
  }
  const QelKnotVector& knotsU = *_Clone->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Clone->GetKnotVectorV();
  _RangeAfter[0][0] = knotsU.GetFirstKnot();
  _RangeAfter[0][1] = knotsU.GetLastKnot();
  _RangeAfter[1][0] = knotsV.GetFirstKnot();
  _RangeAfter[1][1] = knotsV.GetLastKnot();
  MakeLines(before);
}

/// The first line runs outwards across the side along the iso line through the caller's point,
/// from where it crosses the side (below `SurfaceExtension_MeasuredFromTheSide`, from the point
/// itself, so that a point inside the patch put the new side inside it); the second runs from the
/// opposite border outwards. `before` holds the clone's limits before it grew. The side's bound of
/// the window becomes the end of the grown range.
void QelFrFExtrapolNurbsSurCx6::MakeLines(const QelSurLimits& before) {
  const double uMin = before.GetULow(), vMin = before.GetVLow();
  const double uMax = before.GetUHigh(), vMax = before.GetVHigh();
  const bool fromSide = GetVyrLevel(_Configuration.Get(), "") >=
                        QelVyrVersionLevel_SurfaceExtension_MeasuredFromTheSide;
  const double s = _Through[0], t = _Through[1];
  const QelSurLimits after = _Clone->GetLimits();
  const double uLow = after.GetULow(), vLow = after.GetVLow();
  const double uHigh = after.GetUHigh(), vHigh = after.GetVHigh();
  const auto line = [&](double u0, double v0, double u1, double v1) {
    return QelTemporary<QelPLine>(_Factory->CreatePLine(_Clone->CreateParam(u0, v0),
                                                        _Clone->CreateParam(u1, v1), _Clone.Get()));
  };
  switch (_Side) {
    case kUMin:
      _Lines[0] = line(fromSide ? uMin : s, t, uLow, t);
      _Lines[1] = line(uMax, t, uHigh, t);
      _UMin = _RangeAfter[0][0];
      break;
    case kUMax:
      _Lines[0] = line(fromSide ? uMax : s, t, uHigh, t);
      _Lines[1] = line(uMin, t, uLow, t);
      _UMax = _RangeAfter[0][1];
      break;
    case kVMin:
      _Lines[0] = line(s, fromSide ? vMin : t, s, vLow);
      _Lines[1] = line(s, vMax, s, vHigh);
      _VMin = _RangeAfter[1][0];
      break;
    default:
      _Lines[0] = line(s, fromSide ? vMax : t, s, vHigh);
      _Lines[1] = line(s, vMin, s, vLow);
      _VMax = _RangeAfter[1][1];
      break;
  }
  for (int k = 0; k < 2; ++k) {
    if (!_Lines[k]) QelVyrRaiseNull();
    _LineStarts[k] = _Lines[k]->GetStartLimit();
    const QelMassProperties1D lengths(_Configuration.Get(), _Lines[k].Get());
    _LineLengths[k] =
        lengths.GetLengthFromParams(_Lines[k]->GetStartLimit(), _Lines[k]->GetEndLimit());
  }
}

void QelFrFExtrapolNurbsSurCx6::Run() {
  const QelRunLevel runLevel(_Configuration.Get());
  if (!_Clone) QelVyrRaiseNull();
  if (_Side >= kUMin && _Side <= kVMax) {
    if (GetVyrLevel(_Configuration.Get(), "") >=
        QelVyrVersionLevel_SurfaceExtension_RefuseShortLength) {
      if (!LinesReach() && _Result == nullptr) RegrowAcrossSide();
      RefuseShortExtension();
    }
    MoveWindow();
    SnapWindow();
  }
  const QelFrFNurbsBipar clone(nullptr, _Clone.Get(), nullptr);
  const QelTolerance* tolerance =
      GetVyrLevel(_Configuration.Get(), "") >= QelVyrVersionLevel_Sweep_XScaleStep15
          ? clone.GetTolerance()
          : &QelGetDefaultTolerance();
  const QelKnotVector knotsU = RebuiltKnots(*clone.GetKnotVectorU(), tolerance);
  const QelKnotVector knotsV = RebuiltKnots(*clone.GetKnotVectorV(), tolerance);
  QelFrFNurbsBipar window(DeployedConfiguration(), clone.GetControlPoints(),
                          clone.IsRational() ? 1 : 0, knotsU, knotsV, clone.GetNumberOfCPsU(),
                          clone.GetNumberOfCPsV(), clone.GetWeights(), tolerance);
  const double rangeU[2] = {_UMin, _UMax};
  const double rangeV[2] = {_VMin, _VMax};
  window.ActiveSplit(rangeU, rangeV);
  if (_OutputMode == 1) {
    window.SetGlobalNurbsSurface(_Surface, 1);
    _Result = _Surface;
  } else {
    _Result = window.ConvertToNurbsSurface(_Factory, 0);
    if (_Result == nullptr) QelVyrRaiseNull();
  }
  const QelSurLimits limits = _Result->GetLimits();
  _Result->SetLimits(limits);
}

/// Whether the first measuring line is as long as the length asked, within the resolution. The
/// opposite side that follows moves inwards, along the surface itself, so that the growth of the
/// clone beyond it, which the second line measures, is not needed.
bool QelFrFExtrapolNurbsSurCx6::LinesReach() const {
  return _LineLengths[0] >= std::fabs(_Length) - _Factory->GetResolution(0);
}

/// The measuring lines run across the side alone, and the window keeps the other direction's range
/// of the input, so the growth of the clone along that other direction is cut away. Yet it can stop
/// the growth across the side: the sides of constant v grow along every line of the grown u range,
/// whose new corners may slow down or lose weight before the lines through the input do (a
/// polynomial sheet reached 2.997 of the 3 asked, where alone the side reached all of it). And a
/// length set after creation may exceed the one the clone grew by. A fresh clone of the input,
/// grown across the side alone by the length now asked, then takes the place of the first; where
/// its first line is still short, the length is refused. Only before the first `Run`, which may
/// have rewritten the input. The errors of the growth pass to the caller, the lines left empty.
void QelFrFExtrapolNurbsSurCx6::RegrowAcrossSide() {
  for (QelTemporary<QelPLine>& line : _Lines) line.Reset();
  _LineLengths[0] = _LineLengths[1] = 0;
  _Clone.Reset(CloneOfInput());
  if (!_Clone) QelVyrRaiseNull();
  const double length = std::fabs(_Length);
  const bool acrossU = _Side == kUMin || _Side == kUMax;
  GrowClone(acrossU ? length : 0, acrossU ? 0 : length);
}

/// A measuring line shorter than the length asked, by more than the resolution, would cut the
/// length to what the clone's extension reached, and the result would answer a side shorter than
/// asked: it raises `QelFrFOpeInputError` 0x20008 for the length before anything is changed.
void QelFrFExtrapolNurbsSurCx6::RefuseShortExtension() const {
  if (LinesReach()) return;
  QelRaiseInvalidValue(
      QelInputErrorClass::kOperator, "length",
      QelDescribeValue("%g, where the surface extends only %g across the side, "
                       "short by more than the resolution %g",
                       std::fabs(_Length), _LineLengths[0], _Factory->GetResolution(0)));
}

/// The new border lies at the arc length L from the first line's start, L being the length asked
/// within what the extension gave; with the opposite side following, the far border moves inwards
/// by the same length. Below the level that refuses a short length, L is also cut to the growth
/// beyond the far side, which that side, moving inwards, never uses.
void QelFrFExtrapolNurbsSurCx6::MoveWindow() {
  if (!_Lines[0] || !_Lines[1]) QelVyrRaiseNull();
  double length = std::min(std::fabs(_Length), _LineLengths[0]);
  const bool refusesShort = GetVyrLevel(_Configuration.Get(), "") >=
                            QelVyrVersionLevel_SurfaceExtension_RefuseShortLength;
  if (_OppositeFollows && !refusesShort) length = std::min(length, _LineLengths[1]);
  const QelMassProperties1D first(_Configuration.Get(), _Lines[0].Get());
  const QelMassProperties1D second(_Configuration.Get(), _Lines[1].Get());
  const QelSurParam near =
      _Lines[0]->EvalSurParam(first.GetParamFromLength(_LineStarts[0], length));
  const QelSurParam far =
      _Lines[1]->EvalSurParam(second.GetParamFromLength(_LineStarts[1], -length));
  switch (_Side) {
    case kUMin:
      _UMin = near.GetU();
      if (_OppositeFollows) _UMax = far.GetU();
      break;
    case kUMax:
      _UMax = near.GetU();
      if (_OppositeFollows) _UMin = far.GetU();
      break;
    case kVMin:
      _VMin = near.GetV();
      if (_OppositeFollows) _VMax = far.GetV();
      break;
    default:
      _VMax = near.GetV();
      if (_OppositeFollows) _VMin = far.GetV();
      break;
  }
}

/// The resolution is a length, and the bounds are parameters: it is turned into a parameter step
/// by the speed of the measuring line at each bound. Compared with the parameters as they stand,
/// the resolution let a bound jump to a knot up to resolution times that speed away, and the
/// border of a surface a hundred units wide landed 0.07 beyond the length asked.
void QelFrFExtrapolNurbsSurCx6::SnapWindow() {
  if (GetVyrLevel(_Configuration.Get(), "") >=
      QelVyrVersionLevel_SurfaceExtension_SnapOnItsExtension) {
    SnapMovedBounds();
  } else {
    SnapEveryBound();
  }
}

/// Below the level every bound went to the first knot of its direction within its step, and a
/// speed under the resolution took the resolution itself for a step of parameter: in a factory
/// whose resolution passes the size of the surface (100 for a patch 40 wide at scale 1e5) both
/// bounds across the side went to the first knot of the grown clone, and the result was a sliver
/// 6e-8 wide, 2e5 off the patch.
void QelFrFExtrapolNurbsSurCx6::SnapEveryBound() {
  const double r = _Factory->GetResolution(0);
  const auto step = [&](bool alongU, double bound) {
    QelMathVector su, sv;
    const double u = alongU ? std::clamp(bound, _RangeAfter[0][0], _RangeAfter[0][1]) : _Through[0];
    const double v = alongU ? _Through[1] : std::clamp(bound, _RangeAfter[1][0], _RangeAfter[1][1]);
    _Clone->EvalFirstDeriv(_Clone->CreateParam(u, v), su, sv);
    const double speed = (alongU ? su : sv).Norm();
    return speed > r ? r / speed : r;
  };
  const double uMinStep = step(true, _UMin), uMaxStep = step(true, _UMax);
  const double vMinStep = step(false, _VMin), vMaxStep = step(false, _VMax);
  if (_RangeAfter[0][0] - uMinStep >= _UMin) _UMin = _RangeAfter[0][0];
  if (_RangeAfter[0][1] + uMaxStep <= _UMax) _UMax = _RangeAfter[0][1];
  if (_RangeAfter[1][0] - vMinStep >= _VMin) _VMin = _RangeAfter[1][0];
  if (_RangeAfter[1][1] + vMaxStep <= _VMax) _VMax = _RangeAfter[1][1];
  const QelKnotVector& knotsU = *_Clone->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Clone->GetKnotVectorV();
  _UMin = SnapToKnot(_UMin, knotsU, uMinStep);
  _UMax = SnapToKnot(_UMax, knotsU, uMaxStep);
  _VMin = SnapToKnot(_VMin, knotsV, vMinStep);
  _VMax = SnapToKnot(_VMax, knotsV, vMaxStep);
}

/// Only the bounds that moved are snapped, each to the nearest knot within its step that lies on
/// the range it moved over: the new side to one of its extension, between the former side and the
/// end of the growth; the far side that follows to one between its former place and the new side.
/// The bounds that stayed are the input's own ends. A speed of the line no longer than the zero
/// length gives no step.
void QelFrFExtrapolNurbsSurCx6::SnapMovedBounds() {
  const double r = _Factory->GetResolution(0);
  const double still = Tolerance().GetZeroLength();
  const bool alongU = _Side == kUMin || _Side == kUMax;
  const int direction = alongU ? 0 : 1;
  const QelKnotVector& knots = alongU ? *_Clone->GetKnotVectorU() : *_Clone->GetKnotVectorV();
  double& low = alongU ? _UMin : _VMin;
  double& high = alongU ? _UMax : _VMax;
  const double formerLow = _RangeBefore[direction][0], formerHigh = _RangeBefore[direction][1];
  const double grownLow = _RangeAfter[direction][0], grownHigh = _RangeAfter[direction][1];
  const auto step = [&](double bound) {
    QelMathVector su, sv;
    const double clamped = std::clamp(bound, grownLow, grownHigh);
    const double u = alongU ? clamped : _Through[0];
    const double v = alongU ? _Through[1] : clamped;
    _Clone->EvalFirstDeriv(_Clone->CreateParam(u, v), su, sv);
    const double speed = (alongU ? su : sv).Norm();
    return speed > still ? r / speed : 0.0;
  };
  // The nearest knot of [from, to] within the step of the bound, or the bound kept in [from, to].
  const auto snapped = [&](double bound, double from, double to) {
    const double gap = step(bound);
    bound = std::clamp(bound, from, to);
    double nearest = bound, least = gap;
    for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
      const double knot = knots.GetKnotValue(rank);
      if (knot < from || knot > to || std::fabs(bound - knot) > least) continue;
      nearest = knot;
      least = std::fabs(bound - knot);
    }
    return nearest;
  };
  const bool atLow = _Side == kUMin || _Side == kVMin;
  if (atLow) {
    low = snapped(low, grownLow, formerLow);
    high = _OppositeFollows ? snapped(high, low, formerHigh) : formerHigh;
  } else {
    high = snapped(high, formerHigh, grownHigh);
    low = _OppositeFollows ? snapped(low, formerLow, high) : formerLow;
  }
  // Across the side the window keeps the input's range exactly.
  if (alongU) {
    _VMin = _RangeBefore[1][0], _VMax = _RangeBefore[1][1];
  } else {
    _UMin = _RangeBefore[0][0], _UMax = _RangeBefore[0][1];
  }
}

QelFrFExtrapolNurbsSur* CreateFrFExtrapolNurbsSurCx6(const QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelNurbsSurface* surface,
                                                     const QelSurParam* parameter, int side,
                                                     double length) {
  return new QelFrFExtrapolNurbsSurCx6(factory, configuration, surface, parameter, side, length);
}

QelFrFExtrapolNurbsSur* CreateFrFExtrapolNurbsSurCx6(const QelGeoFactory* factory,
                                                     QelNurbsSurface* surface,
                                                     const QelSurParam* parameter, int side,
                                                     double length) {
  return CreateFrFExtrapolNurbsSurCx6(factory, nullptr, surface, parameter, side, length);
}

}  // namespace galvorn
