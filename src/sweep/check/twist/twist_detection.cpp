/*
 * Prepares a twist scan over a swept multiform, chooses which scan to run and holds what it finds.
 * The constructor reads the sizes and the layout of the derivative sets, and
 * SetSoftwareConfiguration turns the level into the flags that RunOperator obeys, so it has to
 * come before the run. RunOperator may swap the multiform for a divided copy, checks the sizes,
 * then passes scratch rows to the current or the old scan. Diagnostics, areas and surfaces are
 * kept in members that the getters read afterwards. The destructor releases surfaces and inputs
 * according to the ownership flags.
 */
#include "galvorn/sweep/check/twist_detection.h"

#include <algorithm>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

// The twist detection operator: its inputs and options, the levels that choose its tests, the run
// and the results.

namespace galvorn {

// Null inputs are accepted here and only recorded in _Invalid, which makes RunOperator return 1.
// The pointers are kept, not copied, so the inputs must outlive the operator unless _DataVersion
// marks them as its own.
QelTwistDetectionOnSweep::QelTwistDetectionOnSweep(
    QelGeoFactory* factory, QelMathSetOfPointsND* params, QelMathSetOfPointsND* newParams,
    QelFrFNurbsMultiForm* multiform, QelMathSetOfPointsND* deriv, QelMathSetOfPointsND* deriv2)
    : QelVyrOperator(factory),
      _Tolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()),
      _Factory(factory),
      _MultiForm(multiform),
      _Params(params),
      _NewParams(newParams),
      _Deriv(deriv),
      _Deriv2(deriv2) {
  _CurvatureRadiusTolerance = 10 * _Tolerance->GetResolution();
  _Invalid = !multiform || !params || !newParams || !deriv || !deriv2;
  if (multiform) {
    _FormCount = multiform->GetNumberOfForms();
    _PolesByForm = multiform->GetNumberOfCPsByForm();
    _PoleDimension = multiform->IsRational() ? 4 : 3;
  }
  _Dimension = deriv ? deriv->GetDimension() : 0;
  // Tells whether the derivatives of a rational form carry weights. With 6 rational poles, a
  // dimension of 24 gives 24 / 4 = 6 and keeps four coordinates a pole; a dimension of 18 gives 4,
  // so the poles are read as three coordinates. The division truncates, so 27 also passes here,
  // but SizesFit later demands the exact product.
  if (multiform && deriv && deriv2 && deriv->GetDimension() == deriv2->GetDimension() &&
      _Dimension / _PoleDimension != _PolesByForm) {
    _PoleDimension = 3;
    _CartesianDerivatives = 1;
  }
  _SharpForms.assign(std::max(_FormCount, 0), 0);
}

QelTwistDetectionOnSweep::~QelTwistDetectionOnSweep() {
  if (!_Factory) QelVyrnull();
  for (int i = 1; i <= _TwistedSurfaces.Size(); ++i) {
    QelSurface* surface = _TwistedSurfaces[i];
    // The lock this operator holds is released before the factory is asked to remove the surface.
    // Surfaces handed over by either GetTwistedSurf are unlocked too, but stay in the factory.
    QelUnlockSurface(surface, this);
    if (!_SurfacesHandedOver && _Factory) _Factory->Remove(surface);
  }
  // The multiform is deleted here, either as the divided copy or as a loaded input; ReleaseInputs
  // merely clears the pointer.
  if (_OwnsMultiForm || _DataVersion != 0) delete _MultiForm;
  _MultiForm = nullptr;
  if (_DataVersion != 0) ReleaseInputs();
}

void QelTwistDetectionOnSweep::ReleaseInputs() {
  // A loaded operator owns what its record held; a divided copy replaced the read multiform.
  delete _Params;
  delete _NewParams;
  delete _Deriv;
  delete _Deriv2;
  _Params = _NewParams = _Deriv = _Deriv2 = nullptr;
  _MultiForm = nullptr;
  if (_Frame) {
    // The coupling and its kind are read while the frame still exists, because the frame is the
    // only way to reach them. Only a coupling of imposed points is removed along with its frame.
    QelFrFCoupling* coupling = _Frame->GetType() == 7 ? _Frame->GetCoupling() : nullptr;
    int kind = 0;
    if (coupling) coupling->GetCouplingType(kind);
    Remove(_Frame);
    if (coupling && kind == QelFrFCoupling::kImposedPoints) Remove(coupling);
  }
}

const QelString* QelTwistDetectionOnSweep::GetOperatorId() const {
  static const QelString identifier("QelTwistDetectionOnSweep");
  return &identifier;
}

void QelTwistDetectionOnSweep::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _Configuration.SetSoftwareConfiguration(configuration);
  _Level = GetVyrLevel(configuration, "QelTwistDetectionOnSweep::Run()");
  struct Row {
    short threshold;
    int version;  ///< -1 keeps it
    int* flag;
  };
  // The rows are applied in order and each threshold is tested by itself, so the last row reached
  // that has a version sets _DetectionVersion, while flags accumulate. A level that reaches just
  // the first six rows ends at version 6 with none of these flags raised.
  const Row rows[] = {
      {QelVyrVersionLevel_Sweep_AdvancedTwistDetection, 1, nullptr},
      {QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles, 2, nullptr},
      {QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles2, 3, nullptr},
      {QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles3, 4, nullptr},
      {QelVyrVersionLevel_Sweep_TwistDetectionOnProfiles4, 5, nullptr},
      {QelVyrVersionLevel_Sweep_Well_Balanced_Samples, 6, nullptr},
      {QelVyrVersionLevel_Sweep_TwistDetection_DegeneratedPointe, -1, &_DegeneratedPoint},
      {QelVyrVersionLevel_Sweep_TwistDetectionOnPseudoRationalProfiles, 8, &_PseudoRational},
      {QelVyrVersionLevel_Sweep_TwistDetectionWhenRational, 9, &_CurrentScan},
      {QelVyrVersionLevel_Sweep_TwistDetection_AreaManagementV2, 10, &_AreaManagement},
      {QelVyrVersionLevel_Sweep_TwistDetection_RecomputeFormPoints, 11, &_RecomputePoints},
  };
  for (const Row& row : rows) {
    if (_Level < row.threshold) continue;
    if (row.version >= 0) _DetectionVersion = row.version;
    if (row.flag) *row.flag = 1;
  }
  if (_DetectionVersion >= 1) _StopAtFirstTwist = 0;
  if (_DetectionVersion >= 2) _ExtendedTests = 1;
  // Both need four coordinates a pole and differ only in _CurrentScan, so at most one holds. They
  // are computed after the loop because the loop may raise _CurrentScan.
  _PerUseRational = _PoleDimension == 4 && !_CurrentScan;
  _DividedCopy = _PoleDimension == 4 && _CurrentScan;
}

// Zero turns wrap reporting off. With 2, wrap areas raise the wrap diagnostic after the run; with
// any other nonzero mode they raise the twist diagnostic.
void QelTwistDetectionOnSweep::SetWrapMode(int mode) {
  _WrapMode = mode != 0;
  _WrapWarning = mode == 2;
}

// A positive type raises a diagnostic and its negative clears the same one: 3 sets _TurningBack,
// -3 resets it. Values outside 1 to 4 in magnitude are ignored.
void QelTwistDetectionOnSweep::SetDiag(int type) {
  unsigned char* diagnostics[4] = {&_Twisted, &_Wrapped, &_TurningBack, &_TooSharp};
  if (type >= 1 && type <= 4) *diagnostics[type - 1] = 1;
  if (type <= -1 && type >= -4) *diagnostics[-type - 1] = 0;
}

double QelTwistDetectionOnSweep::ValueOf(const QelMathSetOfPointsND* set, int k) {
  return set->GetCoords()[k];
}

bool QelTwistDetectionOnSweep::SizesFit() const {
  const int n = _FormCount;
  const int pointDimension =
      _CartesianDerivatives ? 3 * _PolesByForm : _PoleDimension * _PolesByForm;
  // Counting values rather than points lets parameters be stored as n points of dimension 1 or as
  // one point of dimension n.
  const auto values = [](const QelMathSetOfPointsND* set) {
    return set->GetDimension() * set->GetNumberOfPoints();
  };
  if (!_Params || !_NewParams || !_Deriv || !_Deriv2) return false;
  return n >= 2 && _Deriv->GetDimension() == pointDimension &&
         _Deriv2->GetDimension() == pointDimension && _Deriv->GetNumberOfPoints() == n &&
         _Deriv2->GetNumberOfPoints() == n && values(_Params) == n && values(_NewParams) == n;
}

int QelTwistDetectionOnSweep::RunOperator() {
  // The operator runs once: a repeated call returns 0 and leaves the results as they are.
  if (_RunDone) return 0;
  _RunDone = 1;
  if (_DividedCopy && _MultiForm && !_OwnsMultiForm) {
    auto* copy = new QelFrFNurbsMultiForm(*_MultiForm);
    for (int form = 1; form <= copy->GetNumberOfForms(); ++form) {
      for (int pole = 1; pole <= copy->GetNumberOfCPsByForm(); ++pole) {
        const double weight = copy->GetOneWeight(pole, form);
        if (weight != 0) {
          // Turns a weighted pole into its Cartesian place: (8, 4, 2) with weight 2 becomes (4, 2,
          // 1). The work is done on a copy so that the caller's multiform keeps its poles, and a
          // pole of zero weight is left undivided.
          const QelMathPoint p = copy->GetOneControlPoint(pole, form);
          copy->SetOneControlPoint(pole, form, QelMathPoint((p - QelMathPoint()) / weight));
        }
      }
    }
    if (_DataVersion != 0) delete _MultiForm;  // a loaded operator owned the one it read
    _MultiForm = copy;
    _OwnsMultiForm = 1;
  }
  if (_Invalid || (_PoleDimension != 3 && _PoleDimension != 4)) return 1;
  // Nothing is tested that the sets cannot hold, nor without a frame.
  if (!SizesFit() || !_Frame) return 1;
  // One block holds four rows of _Dimension values. SizesFit has already matched _Dimension to the
  // poles, so each row holds one full point of the derivative sets.
  std::vector<double> scratch(4 * static_cast<std::size_t>(_Dimension));
  double* a = scratch.data();
  double* b = a + _Dimension;
  double* c = b + _Dimension;
  double* e2 = c + _Dimension;
  const int result = _CurrentScan ? RunDetection(a, b, c, e2) : RunDetectionOld(a, b, c, e2);
  if (result == -99) return 1;  // the scan gave up at its start: nothing was tested
  if (_WrapMode && _WrapAreas.Size() > 0) SetDiag(_WrapWarning ? kWrap : kTwist);
  if (result == 3) SetDiag(kTurnBack);
  return 0;
}

// ---- Results ----

unsigned char QelTwistDetectionOnSweep::IsTwisted() {
  // In this mode the flag is derived from the recorded areas when asked, and once raised it stays
  // until SetDiag clears it.
  if (_UnTwistMode && _TwistAreas.Size() > 0) _Twisted = 1;
  return _Twisted;
}

unsigned char QelTwistDetectionOnSweep::IsWrapped() {
  if (_UnTwistMode && _WrapAreas.Size() > 0) _Wrapped = 1;
  return _Wrapped;
}

void QelTwistDetectionOnSweep::GetInfoOnTwist(int domain[2], int& pointIndex) const {
  domain[0] = _TwistedDomain[0];
  domain[1] = _TwistedDomain[1];
  pointIndex = _TwistedPointIndex;
}

// The arrays come from new[] and belong to the caller, who frees them with delete[]. With no area
// the count is 0 and all pointers are null. The area lists count from 1, the arrays from 0.
void QelTwistDetectionOnSweep::GetAreaInfo(const AreaData& area, int& count, double*& mappedStart,
                                           double*& mappedEnd, double*& start, double*& end,
                                           int*& types) {
  count = area.Size();
  if (count < 1) {
    mappedStart = mappedEnd = start = end = nullptr;
    types = nullptr;
    return;
  }
  mappedStart = new double[count];
  mappedEnd = new double[count];
  start = new double[count];
  end = new double[count];
  types = new int[count];
  for (int i = 0; i < count; ++i) {
    mappedStart[i] = area.mappedStart[i + 1];
    mappedEnd[i] = area.mappedEnd[i + 1];
    start[i] = area.start[i + 1];
    end[i] = area.end[i + 1];
    types[i] = area.type[i + 1];
  }
}

void QelTwistDetectionOnSweep::GetInfoForUnTwist(int& count, double*& mappedStart,
                                                 double*& mappedEnd, double*& start,
                                                 double*& end) const {
  int* types = nullptr;
  GetAreaInfo(_TwistAreas, count, mappedStart, mappedEnd, start, end, types);
  delete[] types;
}

void QelTwistDetectionOnSweep::GetInfoOnWrap(int& count, double*& mappedStart, double*& mappedEnd,
                                             double*& start, double*& end, int*& types) const {
  GetAreaInfo(_WrapAreas, count, mappedStart, mappedEnd, start, end, types);
}

QelNurbsSurface* QelTwistDetectionOnSweep::GetTwistedSurf() {
  // With no surface or several, null is returned and nothing is handed over, so the destructor
  // still removes them from the factory.
  if (_TwistedSurfaces.Size() != 1) return nullptr;
  _SurfacesHandedOver = 1;
  return dynamic_cast<QelNurbsSurface*>(_TwistedSurfaces[1]);
}

void QelTwistDetectionOnSweep::GetTwistedSurf(QelListPtrQelSurface& surfaces) {
  surfaces = _TwistedSurfaces;
  _SurfacesHandedOver = 1;
}

}  // namespace galvorn
