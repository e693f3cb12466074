/*
 * Objective function for shifting one row of a NURBS patch's poles until the patch agrees with
 * target data at sample points. MonEval copies the start poles, moves the chosen row by the
 * variables, rewrites the working surface from the result and returns a sum of misfits over the
 * samples. Pass 1 moves the row next to the boundary and scores normals; other passes move the row
 * their number selects and score normal curvature. The arrays, start poles and surface are
 * borrowed, so they must outlive the object.
 */
#include "galvorn/surface/blend/planar_match_function.h"

#include <cmath>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

QelPlanarMatchFunctionCx2::QelPlanarMatchFunctionCx2(
    QelGeoFactory* factory, int n, int pass, const QelMathDirection* directions, int m,
    const QelSurParam* sampleParameters, const QelMathDirection* targetNormals,
    const QelMathDirection* targetCrossDirections, const double* targetCurvatures,
    QelMathNurbsBipar* bipar, QelNurbsSurface* surface, int side, int directionCode,
    const double* knotRange, QelSoftwareConfiguration* configuration, const QelTolerance& tolerance)
    : QelMathFunctionRN(n, configuration, tolerance) {
  FillData(factory, pass, directions, m, sampleParameters, targetNormals, targetCrossDirections,
           targetCurvatures, bipar, surface, side, directionCode, knotRange);
  _Level = GetVyrLevel(configuration, "QelPlanarMatchFunctionCx2");
  // Reads _Bipar, so it has to come after FillData. The counts it stores serve the mirrored
  // indices of the sides counted from the high end.
  ComputeData1();
}

QelPlanarMatchFunctionCx2::QelPlanarMatchFunctionCx2(const QelPlanarMatchFunctionCx2& other)
    : QelMathFunctionRN(other) {
  *this = other;
}

QelPlanarMatchFunctionCx2& QelPlanarMatchFunctionCx2::operator=(
    const QelPlanarMatchFunctionCx2& other) {
  if (this == &other) return *this;
  QelMathFunctionRN::operator=(other);
  FillData(other._Factory, other._Pass, other._Directions, other._SampleCount,
           other._SampleParameters, other._TargetNormals, other._TargetCrossDirections,
           other._TargetCurvatures, other._Bipar, other._Surface, other._Side, other._DirectionCode,
           other._KnotRange);
  _Level = other._Level;
  _PolesU = other._PolesU;
  _PolesV = other._PolesV;
  // The trial poles are owned, not shared; the copy builds its own from _Bipar at its next
  // MonEval.
  _TrialBipar.reset();
  return *this;
}

QelPlanarMatchFunctionCx2::~QelPlanarMatchFunctionCx2() { InitData(); }

void QelPlanarMatchFunctionCx2::FillData(QelGeoFactory* factory, int pass,
                                         const QelMathDirection* directions, int m,
                                         const QelSurParam* sampleParameters,
                                         const QelMathDirection* targetNormals,
                                         const QelMathDirection* targetCrossDirections,
                                         const double* targetCurvatures, QelMathNurbsBipar* bipar,
                                         QelNurbsSurface* surface, int side, int directionCode,
                                         const double* knotRange) {
  _Factory = factory;
  _Pass = pass;
  _Directions = directions;
  _SampleCount = m;
  _SampleParameters = sampleParameters;
  _TargetNormals = targetNormals;
  _TargetCrossDirections = targetCrossDirections;
  _TargetCurvatures = targetCurvatures;
  _Bipar = bipar;
  _Surface = surface;
  _Side = side;
  _DirectionCode = directionCode;
  _KnotRange = knotRange;
}

// Forgets the borrowed pointers without deleting what they point to; only the trial poles are
// freed.
void QelPlanarMatchFunctionCx2::InitData() {
  FillData(nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
           nullptr);
  _TrialBipar.reset();
}

void QelPlanarMatchFunctionCx2::ComputeData1() {
  if (!_Bipar) return;
  _PolesU = _Bipar->GetNumberOfCPsU();
  _PolesV = _Bipar->GetNumberOfCPsV();
}

// Pole i of the row j steps in from the boundary; pole indices start at 1, so j = 0 is the
// boundary row itself. Sides 0 and 1 count from the low end, the others from the high end: for
// side 2 with _PolesV = 6 and j = 1, row is 2 and the V index is 6 + 1 - 2 = 5. _TrialBipar must
// already exist.
QelMathPoint QelPlanarMatchFunctionCx2::GetControlPoint(int i, int j) const {
  const int row = j + 1;
  switch (_Side) {
    case 0:
      return _TrialBipar->GetOneControlPoint(i, row);
    case 1:
      return _TrialBipar->GetOneControlPoint(row, i);
    case 2:
      return _TrialBipar->GetOneControlPoint(i, _PolesV + 1 - row);
    default:
      return _TrialBipar->GetOneControlPoint(_PolesU + 1 - row, i);
  }
}

// Has to keep the same index mapping as GetControlPoint, or MonEval would read one pole and write
// another.
void QelPlanarMatchFunctionCx2::SetControlPoint(int i, int j, const QelMathPoint& point) const {
  const int row = j + 1;
  switch (_Side) {
    case 0:
      _TrialBipar->SetOneControlPoint(i, row, point);
      break;
    case 1:
      _TrialBipar->SetOneControlPoint(row, i, point);
      break;
    case 2:
      _TrialBipar->SetOneControlPoint(i, _PolesV + 1 - row, point);
      break;
    default:
      _TrialBipar->SetOneControlPoint(_PolesU + 1 - row, i, point);
      break;
  }
}

// Although const, it overwrites _TrialBipar and the borrowed surface, which afterwards has the
// shape of the last x evaluated, not necessarily the best one.
double QelPlanarMatchFunctionCx2::MonEval(const double* x) const {
  if (!_Bipar || !_Surface || !_Directions || !_KnotRange) QelVyrRaiseNull();
  // Every evaluation starts again from the untouched _Bipar, so the offsets of earlier calls do
  // not add up.
  if (!_TrialBipar) {
    _TrialBipar = std::make_unique<QelMathNurbsBipar>(*_Bipar);
  } else {
    *_TrialBipar = *_Bipar;  // same counts: the pole storage is reused
  }
  // Variable k slides pole k of the row along its own direction; a zero leaves that pole where it
  // started.
  for (int k = 1; k <= GetNumberOfVariables(); ++k) {
    SetControlPoint(k, _Pass, GetControlPoint(k, _Pass) + _Directions[k - 1] * x[k - 1]);
  }
  if (_DirectionCode == 2) {
    _TrialBipar->ChangeParametricSpaceLimitsV(_KnotRange[0], _KnotRange[1]);
  } else {
    _TrialBipar->ChangeParametricSpaceLimitsU(_KnotRange[0], _KnotRange[1]);
  }
  // Both scoring methods sample _Surface, so it must receive the trial poles first.
  _TrialBipar->SetGlobalNurbsSurface(_Surface, 0);
  return _Pass == 1 ? NormalAlignment() : CurvatureAgreement();
}

// Adds 1 - c * c for each sample, the squared sine of the angle between unit normals. Squaring
// makes opposite normals count as aligned: c = -1 adds 0, c = 0.8 adds 0.36 and a right angle adds
// 1.
double QelPlanarMatchFunctionCx2::NormalAlignment() const {
  double f = 0.0;
  for (int k = 0; k < _SampleCount; ++k) {
    QelMathVector normal(1, 0, 0);
    _Surface->EvalNormal(_SampleParameters[k], normal);
    const double c = normal.Dot(_TargetNormals[k]);
    f += 1.0 - c * c;
  }
  return f;
}

// Adds the relative gap between target and surface curvature, from 0 for equal values to 2 for
// opposite signs. With kt = 0.03 and ks = 0.01 a sample adds 2 * 0.02 / 0.04 = 1.
double QelPlanarMatchFunctionCx2::CurvatureAgreement() const {
  if (!_TargetCrossDirections || !_TargetCurvatures) QelVyrRaiseNull();
  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  const double threshold = tolerance.GetNoiseRatio() / tolerance.GetScale();
  double f = 0.0;
  for (int k = 0; k < _SampleCount; ++k) {
    QelMathVector normal(1, 0, 0);
    _Surface->EvalNormal(_SampleParameters[k], normal);
    const QelMathVector a = normal.Cross(_TargetCrossDirections[k]).Normalized();
    // The target's cross direction brought into the surface's tangent plane.
    QelMathDirection b = QelMathDirection::FromRaw(a.Cross(normal).Normalized());
    double ks =
        EvalNormalCurvature(_Surface, _SampleParameters[k], &b, MatchCurvatureTestsAt(_Level));
    // The sign of a normal curvature depends on which way the normal points, so it is brought to
    // the target's side; otherwise two equal bends seen from opposite sides would add 2.
    if (normal.Dot(_TargetNormals[k]) < 0.0) ks = -ks;
    const double kt = _TargetCurvatures[k];
    const double s = std::abs(kt) + std::abs(ks);
    // Where both curvatures are almost zero the sample adds nothing, which also keeps the division
    // away from a vanishing sum.
    if (s >= threshold) f += 2.0 * std::abs(kt - ks) / s;
  }
  return f;
}

}  // namespace galvorn
