#include "fill_surface_cx2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fill_tools.h"

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

constexpr const char* kOperatorName = "QelFillSurface";
constexpr int kFewestSides = 3;

double RadiansToDegrees(double angle) { return angle * 180.0 / QelPI; }

// The factories' checks of the arguments that both share.
void CheckCommonArguments(QelGeoFactory* factory, const QelCurve** curves, QelCrvLimits* limits) {
  if (factory == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperatorName, "QelGeoFactory");
  }
  if (curves == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperatorName, "QelCurve");
  }
  if (limits == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperatorName, "QelCrvLimits");
  }
}

// A loop of fewer than three sides has no central network; a negative count sizes nothing.
void CheckSideCount(int count, int fewest = kFewestSides) {
  if (count < fewest) {
    throw QelFrFOpeInputError(
        QelFrFOpeInputError::InvalidInputValue, kOperatorName,
        QelDescribeValue("%d sides, where at least %d are needed", count, fewest));
  }
}

template <class T>
bool HasNullEntry(const T* const* entries, int count) {
  for (int i = 0; i < count; ++i) {
    if (entries[i] == nullptr) return true;
  }
  return false;
}

std::string SideName(int side) { return "Side " + std::to_string(side); }

bool HasSupport(const QelCurve* curve) {
  const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
  return curve != nullptr && curve->IsATypeOf(QelPCurveType) && pcurve != nullptr &&
         pcurve->GetSupport() != nullptr;
}

// A side meets the fill in position (0) or in tangency (1): the strips carry first cross
// derivatives only, so curvature asked along a side would be answered by a tangent fill.
constexpr int kHighestContinuity = 1;

void CheckContinuity(int side, int continuity) {
  if (continuity > kHighestContinuity) {
    const std::string name = SideName(side) + " continuity";
    throw QelFrFOpeInputError(
        QelFrFOpeInputError::InvalidInputValue, name.c_str(), kOperatorName,
        QelDescribeValue("%d is above %d, tangency", continuity, kHighestContinuity));
  }
}

// A side shorter than the resolution has no comb to build the patches from.
void CheckSideLengths(QelGeoFactory* factory, int count, const QelCurve** curves,
                      const QelCrvLimits* limits) {
  const double resolution = factory->GetResolution(0);
  for (int i = 0; i < count; ++i) {
    const QelMassProperties1D measure(nullptr, curves[i]);
    const double length =
        std::fabs(measure.GetLengthFromParams(limits[i].GetLow(), limits[i].GetHigh()));
    if (!(length > resolution)) {
      const std::string name = SideName(i + 1) + " length";
      throw QelFrFOpeInputError(
          QelFrFOpeInputError::InvalidInputValue, name.c_str(), kOperatorName,
          QelDescribeValue("%g is not above the resolution %g", length, resolution));
    }
  }
}

QelFillSurface* RunWhenBasic(QelFillSurfaceCx2* fill, QelSkillValue skill) {
  std::unique_ptr<QelFillSurfaceCx2> owned(fill);
  if (skill == QelSkillBasic) owned->Run();
  return owned.release();
}

}  // namespace

// ---- The result holder ----

QelFillSurfaceResult::QelFillSurfaceResult(QelSurface** surfaces, int count)
    : QelFrFOperatorResult(nullptr), _Surfaces(surfaces), _Count(count) {}

QelFillSurfaceResult::~QelFillSurfaceResult() { delete[] _Surfaces; }

void Destroy(QelFillSurfaceResult* result) {
  if (result == nullptr) return;
  Destroy(static_cast<QelFillSurfaceResult*>(result->GetNext()));
  delete result;
}

// ---- Factories ----

QelFillSurface* CreateFillSurface(QelGeoFactory* factory, int nbCurves, const QelCurve** curves,
                                  QelCrvLimits* limits, int nbForms,
                                  const QelFrFNurbsMultiForm** forms, int* continuities,
                                  QelSkillValue skill) {
  CheckCommonArguments(factory, curves, limits);
  if (forms == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperatorName,
                              "QelFrFNurbsMultiForm");
  }
  if (continuities == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperatorName,
                              "Transition Continuity");
  }
  CheckSideCount(nbForms);
  // The multiform fills read their sides from the forms; the curves only need a count.
  CheckSideCount(nbCurves, 0);
  if (HasNullEntry(curves, nbCurves) || HasNullEntry(forms, nbForms)) {
    QelVyrnull();
    return nullptr;
  }
  for (int i = 0; i < nbForms; ++i) {
    CheckContinuity(i + 1, continuities[i]);
    QelRequireFiniteForms(*forms[i], SideName(i + 1).c_str(), QelInputErrorClass::kOperator);
  }
  // The form count decides, not the curve count.
  QelFillSurfaceCx2* fill =
      nbForms == 4 ? static_cast<QelFillSurfaceCx2*>(new QelFillSurfaceG1S4MultiFormCx2(
                         factory, nbCurves, curves, limits, forms, continuities))
                   : new QelFillSurfaceG1MultiFormCx2(factory, nbCurves, curves, limits, nbForms,
                                                      forms, continuities);
  return RunWhenBasic(fill, skill);
}

QelFillSurface* CreateFillSurface(QelGeoFactory* factory, int nbCurves, const QelCurve** curves,
                                  QelCrvLimits* limits, QelSkillValue skill) {
  CheckCommonArguments(factory, curves, limits);
  CheckSideCount(nbCurves);
  if (HasNullEntry(curves, nbCurves)) {
    QelVyrnull();
    return nullptr;
  }
  CheckSideLengths(factory, nbCurves, curves, limits);
  QelFillSurfaceCx2* fill = nbCurves == 4
                                ? static_cast<QelFillSurfaceCx2*>(
                                      new QelFillSurfaceG1S4Cx2(factory, nbCurves, curves, limits))
                                : new QelFillSurfaceG1Cx2(factory, nbCurves, curves, limits);
  return RunWhenBasic(fill, skill);
}

// ---- The operator frame ----

QelFillSurfaceCx2::QelFillSurfaceCx2(QelGeoFactory* factory, int nbSides, const QelCurve** curves,
                                     QelCrvLimits* limits)
    : _GeoFactory(factory),
      _NbSides(nbSides),
      _NbForms(nbSides),
      _Curves(curves),
      _Limits(limits),
      _NbSurfaces(nbSides == 4 ? 1 : nbSides),
      _Orientations(nbSides, 1),
      _SupportSides(nbSides, 1),
      _MidPoints(nbSides) {
  const QelTolerance& tolerance = Tolerance();
  _G0Tolerance = tolerance.GetResolution();
  _G1Tolerance = RadiansToDegrees(tolerance.GetAngleResolution());
  _G2Tolerance = tolerance.GetCurvatureResolution();
  SizeFormArrays(nbSides);
}

QelFillSurfaceCx2::~QelFillSurfaceCx2() { Destroy(_Result); }

void QelFillSurfaceCx2::SizeFormArrays(int count) {
  _SideContinuities.assign(count, 0);
  _Tensions.assign(count, 1.0);
  _SideMultiForms.assign(2 * static_cast<std::size_t>(count), QelFrFNurbsMultiForm());
}

void QelFillSurfaceCx2::CopyForms(int count, const QelFrFNurbsMultiForm** forms,
                                  const int* continuities) {
  _NbForms = count;
  SizeFormArrays(count);
  _FormContinuities.assign(continuities, continuities + count);
  _MultiForms.clear();
  for (int i = 0; i < count; ++i) {
    _MultiForms.push_back(std::make_unique<QelFrFNurbsMultiForm>(*forms[i]));
  }
}

const QelTolerance& QelFillSurfaceCx2::Tolerance() const {
  return _GeoFactory != nullptr ? *_GeoFactory->GetTolerance() : QelGetDefaultTolerance();
}

void QelFillSurfaceCx2::SetTolerance(int order, double value) {
  QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
  switch (order) {
    case 0:
      _G0Tolerance = std::fabs(value);
      break;
    case 1:
      _G1Tolerance = std::fabs(value);
      break;
    case 2:
      _G2Tolerance = std::fabs(value);
      break;
    default:
      break;
  }
}

void QelFillSurfaceCx2::GetTolerance(int order, double& value) {
  switch (order) {
    case 0:
      value = _G0Tolerance;
      break;
    case 1:
      value = _G1Tolerance;
      break;
    case 2:
      value = _G2Tolerance;
      break;
    default:
      break;
  }
}

void QelFillSurfaceCx2::SetContinuity(int side, int continuity) {
  if (side < 1 || side > static_cast<int>(_SideContinuities.size())) return;
  CheckContinuity(side, continuity);
  // Tangency is taken from the side's support: a fill from curves cannot honour it on a side
  // without one, and says so rather than fill that side in position only.
  if (continuity >= 1 && _MultiForms.empty() && side <= _NbSides &&
      !HasSupport(_Curves[side - 1])) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidSupport, SideName(side).c_str(),
                              "surface", kOperatorName);
  }
  int& stored = _SideContinuities[side - 1];
  if (stored == continuity) return;
  stored = continuity;
  _CombsToCompute = 1;
}

void QelFillSurfaceCx2::SetTension(int side, double tension) {
  QelRequireFinite(tension, "tension", QelInputErrorClass::kOperator);
  if (side < 1 || side > static_cast<int>(_Tensions.size())) return;
  _Tensions[side - 1] = tension;
}

void QelFillSurfaceCx2::SetCornerCombMode(int mode) {
  if (mode == 0 || mode == 1) _CornerCombMode = mode;
}

int QelFillSurfaceCx2::Next() {
  _CurrentResult = _CurrentResult == nullptr
                       ? _Result
                       : static_cast<QelFillSurfaceResult*>(_CurrentResult->GetNext());
  return _CurrentResult != nullptr ? 1 : 0;
}

QelSurface** QelFillSurfaceCx2::GetSurface() {
  if (_CurrentResult == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Surface", "GetSurface");
  }
  return _CurrentResult->GetSurfaces();
}

int QelFillSurfaceCx2::GetAdjacentSide(QelSurface* /*surface*/, int /*side*/) { return -1; }

int QelFillSurfaceCx2::FindResultSurface(QelSurface* surface) {
  QelSurface** surfaces = GetSurface();
  for (int i = 0; i < _NbSurfaces; ++i) {
    if (surfaces[i] == surface) return i;
  }
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Surface", "GetAdjacentSide");
}

void QelFillSurfaceCx2::GetCentralPoint(double*& point) {
  point = nullptr;
  if (!_CentralPoint) return;
  point = new double[3];
  _CentralPoint->GetCoord(point);
}

void QelFillSurfaceCx2::SetCentralPoint(const double* point) {
  if (point == nullptr) return;
  const QelMathPoint central(point[0], point[1], point[2]);
  QelRequireFinite(central, "point", QelInputErrorClass::kOperator);
  _ImposedCentralPoint = central;
}

void QelFillSurfaceCx2::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _SoftwareConfiguration.SetSoftwareConfiguration(configuration);
  if (configuration == nullptr) return;
  for (QelFrFNurbsMultiForm& strip : _SideMultiForms) strip.SetSoftwareConfiguration(configuration);
}

void QelFillSurfaceCx2::SetSurfaceParameters(int degreeU, int degreeV, int approxU, int approxV) {
  _SurfaceDegreeU = degreeU;
  _SurfaceDegreeV = degreeV;
  _ApproxParameterU = approxU;
  _ApproxParameterV = approxV;
}

void QelFillSurfaceCx2::ReplaceResult(std::vector<QelSurface*> surfaces, bool removeFormer) {
  const int count = static_cast<int>(surfaces.size());
  auto array = std::make_unique<QelSurface*[]>(count);
  for (int i = 0; i < count; ++i) array[i] = surfaces[i];
  auto result = std::make_unique<QelFillSurfaceResult>(array.release(), count);
  if (removeFormer && _Result != nullptr && _GeoFactory != nullptr) {
    for (int i = 0; i < _Result->GetNumberOfSurfaces(); ++i) {
      _GeoFactory->Remove(_Result->GetSurfaces()[i]);
    }
  }
  Destroy(_Result);
  _CurrentResult = nullptr;
  _Result = result.release();
  _NbSurfaces = count;
  _SurfaceCreated = 1;
}

// ---- The N-sided fill from curves ----

int QelFillSurfaceG1Cx2::GetAdjacentSide(QelSurface* surface, int side) {
  const int i = FindResultSurface(surface);
  if (side == 0) return i;
  if (side == 3) return i == 0 ? _NbSurfaces - 1 : i - 1;
  return -1;
}

namespace {

// The refusal of a side that no form C2 at its knots holds within its fine length.
[[noreturn]] void RefuseSideBelowC2(int side, const SideReading& reading) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Side %d is below C2 at its knots, and no form C2 there lies within its fine "
                "length %.2e of it: the nearest departs by %.2e",
                side + 1, reading.fine, reading.departure);
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text, "C2", side + 1);
}

// The directions of a support along which a side may run round it, past its limits.
struct RoundDirections {
  bool u = false;
  bool v = false;
};

// Those in which the support repeats, by a period: past its limits it is read one period back.
// A support closed on clamped knots does not repeat and is read extrapolated like an open one.
RoundDirections RepeatingDirections(const QelSurface& support) {
  return {support.GetPeriodU() != 0, support.GetPeriodV() != 0};
}

// Every closed direction, as the fill took them before it told the two kinds apart.
RoundDirections ClosedDirections(const QelSurface& support) {
  return {support.IsClosedInU(), support.IsClosedInV()};
}

}  // namespace

// A side on a support reads the support at each of its (u, v). A side a little beyond the support's
// maximal limits reads it extrapolated, as sides drawn past a border by a few hundredths of a span
// do; far beyond them the support's polynomials grow as a power of the distance out and overflow,
// and the fill's searches on them run on without an end (a side 7,900 spans out took 77.8 s a run
// in the fuzzing build). A side may lie out by up to one span of the limits.
void QelFillSurfaceCx2::CheckSidesWithinTheirSupports() const {
  if (Level() < QelVyrVersionLevel_Fill_SidesOnTheirSupportsOnly) return;
  for (int i = 0; i < _NbSides; ++i) {
    if (!HasSupport(_Curves[i])) continue;
    const auto* pcurve = dynamic_cast<const QelPCurve*>(_Curves[i]);
    const QelSurLimits box = pcurve->GetUVBox(_Limits[i]);
    const QelSurface& support = *pcurve->GetSupport();
    const QelSurLimits& bounds = support.GetMaxLimits();
    const auto check = [&](const char* direction, double low, double high, double boundLow,
                           double boundHigh) {
      const double slack = boundHigh - boundLow;
      const bool within = low >= boundLow - slack && high <= boundHigh + slack;
      if (within) return;
      const std::string name = SideName(i + 1) + " " + direction;
      const double value = low >= boundLow - slack ? high : low;
      throw QelFrFOpeInputError(
          QelFrFOpeInputError::InvalidInputValue, name.c_str(), kOperatorName,
          QelDescribeValue("%g is outside the support's [%g, %g] by more than %g", value, boundLow,
                           boundHigh, slack));
    };
    const RoundDirections round =
        Level() >= QelVyrVersionLevel_Fill_SidesBoundedWhereSupportsDoNotRepeat
            ? RepeatingDirections(support)
            : ClosedDirections(support);
    if (!round.u) check("u", box.GetULow(), box.GetUHigh(), bounds.GetULow(), bounds.GetUHigh());
    if (!round.v) check("v", box.GetVLow(), box.GetVHigh(), bounds.GetVLow(), bounds.GetVHigh());
  }
}

double QelFillSurfaceCx2::LargestSideCoordinate() const {
  double largest = 0.0;
  const auto take = [&largest](const QelMathPoint& point) {
    for (const double c : {point.GetX(), point.GetY(), point.GetZ()}) {
      // A side that is not finite is refused by the checks that read it.
      if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
    }
  };
  if (!_MultiForms.empty()) {
    for (const std::unique_ptr<QelFrFNurbsMultiForm>& form : _MultiForms) {
      for (int k = 1; k <= form->GetNumberOfCPsByForm(); ++k) {
        for (int f = 1; f <= form->GetNumberOfForms(); ++f) take(form->GetOneControlPoint(k, f));
      }
    }
    return largest;
  }
  for (int i = 0; i < _NbSides; ++i) {
    if (_Curves[i] == nullptr) continue;
    const QelMathBox box = _Curves[i]->GetBoundingBox(_Limits[i]);
    if (box.IsEmpty()) continue;
    take(box.GetLow());
    take(box.GetHigh());
  }
  return largest;
}

// A distance finer than the rounding of the coordinates it is measured between can be neither met
// nor seen: the fits of the combs would be worked through every refinement towards it, to their
// caps, for a fill that is refused anyway (a hole 4e4 from the origin asked 1e-12 took 22 s a run
// in the fuzzing build before it was refused "G0"). The points of a patch and of a side are each
// evaluated to some five units of the last place of their coordinates, so that below eight units
// a fill's check reads rounding: flat hexagons asked four answered 1.01 and 1.17 times their
// tolerance off.
void QelFillSurfaceCx2::RequireToleranceAboveRounding() const {
  if (Level() < QelVyrVersionLevel_Fill_ToleranceAboveCoordinatesRounding) return;
  const double size = LargestSideCoordinate();
  const double units = Level() >= QelVyrVersionLevel_Fill_ToleranceAboveEvaluationRounding ? 8 : 1;
  const double rounding = units * std::numeric_limits<double>::epsilon() * size;
  if (_G0Tolerance >= rounding) return;
  throw QelFrFOpeInputError(
      QelFrFOpeInputError::InvalidInputValue, "Tolerance", kOperatorName,
      QelDescribeValue("%s is below %s, the rounding of the sides' coordinates, which reach %g",
                       QelNumberText(_G0Tolerance).c_str(), QelNumberText(rounding).c_str(), size));
}

void QelFillSurfaceCx2::CheckSidesAskedOutsideARun() const {
  // A run checks the sides as the caller gave them before it reads them in their simplest form.
  if (_SidesReadInTheirSimplestForm ||
      Level() < QelVyrVersionLevel_Fill_SidesBoundedWhereSupportsDoNotRepeat) {
    return;
  }
  CheckSidesWithinTheirSupports();
}

QelFillSurfaceCx2::SidesAsRead::SidesAsRead(QelFillSurfaceCx2& fill, short fromLevel) {
  const short level = fill.Level();
  if (fill._SidesReadInTheirSimplestForm || fill._GeoFactory == nullptr ||
      level < QelVyrVersionLevel_Fill_SidesReadInTheirSimplestForm || level < fromLevel) {
    return;
  }
  const int n = fill._NbSides;
  _Curves.assign(fill._Curves, fill._Curves + n);
  _Limits.assign(fill._Limits, fill._Limits + n);
  std::vector<bool> madeC2(n, false);
  for (int i = 0; i < n; ++i) {
    SideReading reading;
    QelTemporary<QelCurve> simplest = CreateInSimplestForm(
        *fill._GeoFactory, fill.Configuration(), *fill._Curves[i], fill._Limits[i], &reading);
    // A side left below C2 at its knots would make a patch below C2 across the same iso lines.
    if (reading.belowC2) RefuseSideBelowC2(i, reading);
    madeC2[i] = reading.madeC2;
    if (!simplest) continue;
    _Curves[i] = simplest.Get();
    _Limits[i] = simplest->GetLimits();
    _Copies.push_back(std::move(simplest));
  }
  _Fill = &fill;
  _CallersCurves = fill._Curves;
  _CallersLimits = fill._Limits;
  fill._Curves = _Curves.data();
  fill._Limits = _Limits.data();
  fill._SidesReadInTheirSimplestForm = true;
  fill._SomeSideMadeC2AtItsKnots = std::find(madeC2.begin(), madeC2.end(), true) != madeC2.end();
  fill._SidesMadeC2AtTheirKnots = std::move(madeC2);
}

QelFillSurfaceCx2::SidesAsRead::~SidesAsRead() {
  if (_Fill == nullptr) return;
  _Fill->_Curves = _CallersCurves;
  _Fill->_Limits = _CallersLimits;
  _Fill->_SidesReadInTheirSimplestForm = false;
}

void QelFillSurfaceCx2::ComputeSideMultiFormsOnSidesAsRead() {
  const SidesAsRead read(*this, QelVyrVersionLevel_Fill_SidesReadInTheirSimplestForm);
  ComputeSideMultiForms();
}

}  // namespace galvorn
