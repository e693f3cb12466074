/*
 * Creates the smoothing operator from a scan or a point set, takes its settings and hands out its
 * results. Construction goes through Init, which reads the version levels, copies the points, sets
 * tolerances in proportion to the scale, and then computes parameters and derivative estimates.
 * The setters change that state afterwards, and those that take real numbers check them before
 * storing anything. Points are numbered from 1 in the interface and from 0 in the arrays. The
 * array of result curves belongs to the operator until one of the GetResult methods gives it up.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "interval.h"

namespace galvorn {

// A null scan gives a null operator, while fewer than two points is reported as an error. The
// caller owns the operator returned.
QelFrFSmoothingOper* QelFrFCreateSmoothingOper(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelCldScan* scan) {
  if (!scan) return nullptr;
  if (scan->GetNumberOfPoints() < 2) qelvyrerror();
  return new QelFrFSmoothingOperCx2(factory, configuration, scan);
}

QelFrFSmoothingOper* QelFrFCreateSmoothingOper(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelMathSetOfPointsND* points) {
  if (!points) return nullptr;
  if (points->GetNumberOfPoints() < 2) qelvyrerror();
  return new QelFrFSmoothingOperCx2(factory, configuration, points);
}

// Only the source pointer differs between the two constructors; Init tells from it where to read
// the points.
QelFrFSmoothingOperCx2::QelFrFSmoothingOperCx2(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelCldScan* scan)
    : QelFrFSmoothingOper(factory), _Factory(factory), _ScanToSmooth(scan) {
  Init(configuration);
}

QelFrFSmoothingOperCx2::QelFrFSmoothingOperCx2(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelMathSetOfPointsND* points)
    : QelFrFSmoothingOper(factory), _Factory(factory), _InputPoints(points) {
  Init(configuration);
}

// Frees the array of pointers if it was not handed over, but not the curves in it. The
// interpolation curve is removed through the factory, so the factory must outlive the operator.
QelFrFSmoothingOperCx2::~QelFrFSmoothingOperCx2() {
  if (_OwnsResult) delete[] _ResultCurves;
  if (_InterpolCurve && _Factory) _Factory->Remove(_InterpolCurve);
}

void QelFrFSmoothingOperCx2::Init(QelSoftwareConfiguration* configuration) {
  _Status = 0;
  _Configuration = configuration;
  // The flags that follow are derived from this level, so it is read first.
  _SmoothingLevel = GetVyrLevel(configuration, "QelFrFSmoothing::SetSoftwareConfiguration()");
  _XScaleLevel = _SmoothingLevel >= QelVyrVersionLevel_FrFSmoothing_XScale;
  // The highest level is tested first, so the first match is the greatest one reached.
  _LevelOfCuttingWithMaxArcs =
      _SmoothingLevel >= QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_3   ? 3
      : _SmoothingLevel >= QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_2 ? 2
      : _SmoothingLevel >= QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_1 ? 1
                                                                                : 0;
  _ImproveQualityInClosedCases =
      _SmoothingLevel >= QelVyrVersionLevel_FrFSmoothing_ImproveQualityInClosedCases ||
      QelGetEnv("Activate_ImproveQualityInClosedCases");
  _ImposingInternalConstraintsLevel =
      _SmoothingLevel >= QelVyrVersionLevel_FrFSmoothing_ImposeInternalConstraints;
  _CheckCompatibilityOfConstraints =
      _SmoothingLevel >= QelVyrVersionLevel_FrFSmoothing_check_compatibility_of_constraints_v2;
  _ForceLastLevel = QelGetEnv("forcing_the_last_level_while_waiting_for_versioning") ? 1 : 0;
  // From here on _ToleranceObject is not null: the default stands in when there is no factory or
  // the factory has no tolerance.
  _ToleranceObject =
      _Factory && _Factory->GetTolerance() ? _Factory->GetTolerance() : &QelGetDefaultTolerance();

  if (!_InputPoints && !_ScanToSmooth) {
    QelVyrOutput::GetOut() << " Throw -------> Null _InputPoints " << '\n';
    QelVyrnull();
  } else if (_InputPoints) {
    _NbPoints = _InputPoints->GetNumberOfPoints();
    for (int i = 0; i < _NbPoints; ++i) _Points.push_back(_InputPoints->GetPoint3D(i));
  } else {
    // A point's index in the operator is its place in this list of ids, not the id itself.
    for (const int id : _ScanToSmooth->GetPointIds())
      _Points.push_back(_ScanToSmooth->GetPoint(id));
    _NbPoints = static_cast<int>(_Points.size());
  }
  const int n = _NbPoints;
  // A continuity of -1 marks a point without a constraint; 0 holds the position, 1 adds the
  // tangent and 2 the curvature.
  _Continuity.assign(n, -1);
  _Tangents.resize(n);
  _CurvatureVectors.resize(n);
  _TangentNorms.assign(n, 1.0);
  _Curvatures.assign(n, 0.0);
  _CallerTangent.assign(n, 0);
  _CallerCurvature.assign(n, 0);
  _Deviations.assign(n, 0.0);

  // Lengths follow the model scale. Scale 1 gives tolerances of 0.1 and 0.05 and radii from 1 to
  // 100; scale 0.01 gives 0.001, 0.0005 and 0.01 to 1.
  const double s = _ToleranceObject->GetScale();
  _TolSmoothing = 0.1 * s;
  _TolForCanonicDetection = 0.05 * s;
  _RMin = s;
  _RMax = 100 * s;
  _FirstIndex = 1;
  _LastIndex = n;
  if (n < 2) {
    QelVyrnull();
    return;  // no parameters nor derivatives for fewer than two points
  }
  // The order matters: InitDerivatives maps its curve onto the parameters computed here, and both
  // need the arrays sized above.
  ComputeDefaultParameters();
  InitDerivatives();
  _ListOfConstraints.RemoveAll();
}

// A constraint that is not finite is refused before anything changes.
void QelFrFSmoothingOperCx2::RequireFiniteConstraint(const QelMathVector* vector, double value) {
  // Without a vector the value is not checked, because the setters do not store it either.
  if (!vector) return;
  QelRequireFinite(*vector, "vector", QelInputErrorClass::kOperator);
  QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
}

// Constrains a point and makes it a geometric cutting point as well; a negative continuity takes
// it off that list again.
void QelFrFSmoothingOperCx2::SetTopConstraint(int index, int continuity, QelMathVector* tangent,
                                              double tangentNorm, QelMathVector* curvatureVector,
                                              double curvature) {
  if (index < 1 || index > _NbPoints) return QelVyrnull();
  // A vector counts only up to the order that the continuity asks for, so an unused one is neither
  // checked nor stored. Both checks come before the first change, so a refused call leaves the
  // operator as it was.
  RequireFiniteConstraint(continuity >= 1 ? tangent : nullptr, tangentNorm);
  RequireFiniteConstraint(continuity >= 2 ? curvatureVector : nullptr, curvature);
  if (continuity < 0) {
    ResetTopConstraint(index);
  } else if (!_ListOfGeomCutting.Locate(index)) {
    _ListOfGeomCutting.Append(index);
  }
  _Continuity[index - 1] = continuity;
  if (continuity >= 1 && tangent) {
    // The vector is copied, so the caller keeps its own.
    _Tangents[index - 1] = std::make_unique<QelMathVector>(*tangent);
    _TangentNorms[index - 1] = tangentNorm;
    // The mark stops InitDerivatives from replacing this tangent by an estimate when the
    // parameters change.
    _CallerTangent[index - 1] = 1;
  }
  if (continuity >= 2 && curvatureVector) {
    _CurvatureVectors[index - 1] = std::make_unique<QelMathVector>(*curvatureVector);
    _Curvatures[index - 1] = curvature;
    _CallerCurvature[index - 1] = 1;
  }
}

void QelFrFSmoothingOperCx2::ResetTopConstraint(int index) {
  // Only the list is handled here; SetTopConstraint writes the new continuity itself after this
  // call.
  _ListOfGeomCutting.RemoveValue(index);
}

// Unlike SetTopConstraint, this does not make the point a geometric cutting point: the index goes
// on _ListOfConstraints, at most once, and no curvature is taken.
void QelFrFSmoothingOperCx2::SetConstraint(int index, int continuity, QelMathVector* tangent,
                                           double tangentNorm) {
  if (index < 1 || index > _NbPoints) return QelVyrnull();
  RequireFiniteConstraint(continuity >= 1 ? tangent : nullptr, tangentNorm);
  _Continuity[index - 1] = continuity;
  if (!_ListOfConstraints.Locate(index)) _ListOfConstraints.Append(index);
  if (continuity >= 1 && tangent) {
    _Tangents[index - 1] = std::make_unique<QelMathVector>(*tangent);
    _TangentNorms[index - 1] = tangentNorm;
    _CallerTangent[index - 1] = 1;
  }
}

void QelFrFSmoothingOperCx2::ResetConstraint(int index) {
  if (index < 1 || index > _NbPoints) return QelVyrnull();
  _Continuity[index - 1] = -1;
  _ListOfConstraints.RemoveValue(index);
}

void QelFrFSmoothingOperCx2::SetDegree(int degree) {
  _Degree = degree;
  // SetDegree and SetMaxDegree exclude each other through this flag, and the later call wins.
  _FixedDegree = 1;
}

void QelFrFSmoothingOperCx2::SetMaxDegree(int degree) {
  _MaxDegree = degree;
  _FixedDegree = 0;
}

void QelFrFSmoothingOperCx2::SetParametrization(int count, double* parameters) {
  if (count != _NbPoints || !parameters) {
    QelVyrOutput::GetOut() << " Throw -------> SetParametrization " << '\n';
    QelVyrnull();
    return;
  }
  // The values are checked in full before the assignment, so a bad one leaves the old
  // parametrization in place.
  for (int i = 0; i < count; ++i)
    QelRequireFinite(parameters[i], "parameters", QelInputErrorClass::kOperator);
  _Parameters.assign(parameters, parameters + count);
  _ImposedParameters = 1;
  // The estimates were evaluated at the old parameters and have to be rebuilt; vectors given by
  // the caller survive this.
  InitDerivatives();
}

void QelFrFSmoothingOperCx2::ImposedCuttingPoints(QelRawCollint& indices,
                                                  unsigned char interpolate) {
  _ImposedCutting = 1;
  // The previous list is undone before it is overwritten. With 10 points, an old list 4, 7 and a
  // new list 5, points 4 and 7 go back to -1 and point 5 becomes 0 if interpolate is set.
  // Geometric cutting points are passed over in both loops, since their continuity comes from
  // SetTopConstraint.
  for (const int c : _ListOfImposedCutting) {
    if (c != 1 && c != _NbPoints && !_ListOfGeomCutting.Locate(c) && c >= 1 && c <= _NbPoints) {
      _Continuity[c - 1] = -1;
    }
  }
  _ListOfImposedCutting = indices;
  if (!interpolate) return;
  for (const int c : _ListOfImposedCutting) {
    if (!_ListOfGeomCutting.Locate(c) && c >= 1 && c <= _NbPoints) _Continuity[c - 1] = 0;
  }
}

void QelFrFSmoothingOperCx2::SetMaxNumberOfArcs(int maxArcs, int internalContinuity) {
  _MaxArcs = maxArcs;
  _InternalContinuity = internalContinuity;
  _MaxArcsImposed = 1;
}

void QelFrFSmoothingOperCx2::SetCuttingByCurvatureAnalysis(double ratioThreshold,
                                                           double localisationRatio,
                                                           QelFrFInflexionTreatment treatment,
                                                           unsigned char interpolate) {
  QelRequireFinite(ratioThreshold, "ratioThreshold", QelInputErrorClass::kOperator);
  QelRequireFinite(localisationRatio, "localisationRatio", QelInputErrorClass::kOperator);
  _ImposedCutting = 0;
  _CuttingByCurvatureAnalysis = 1;
  // The analysis runs at once with the current _MaxArcs, so a limit on the number of arcs has to
  // be set before this call to count here.
  ComputeCuttingPointsByCurvatureAnalysis(ratioThreshold, localisationRatio, treatment, _MaxArcs,
                                          interpolate);
}

void QelFrFSmoothingOperCx2::SetCuttingDefault(QelFrFCuttingOption option) {
  _CuttingOption = option;
  // Both other ways of cutting are switched off together, which leaves the option in charge.
  _ImposedCutting = _CuttingByCurvatureAnalysis = 0;
  _ListOfImposedCutting.RemoveAll();
}

void QelFrFSmoothingOperCx2::SetTolerance(double tolerance, QelFrFTestOfConvergence test) {
  QelRequirePositive(tolerance, "tolerance", QelInputErrorClass::kOperator);
  // This is the smoothing tolerance only; line and circle detection has its own, set by
  // FindCanonicalPrimitives. The convergence test, however, is also passed to the detection fits.
  _TolSmoothing = tolerance;
  _ConvergenceTest = test;
}

void QelFrFSmoothingOperCx2::FindCanonicalPrimitives(double tolerance, double rMin, double rMax) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelRequireFinite(rMin, "rMin", QelInputErrorClass::kOperator);
  // A nan would make the comparison radius <= _RMax false for each circle, so it is refused,
  // whereas infinity passes that comparison as intended.
  if (std::isnan(rMax)) {  // an infinite largest radius bounds nothing, and is taken
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "rMax",
                         "nan, where a number is needed (an infinite radius bounds nothing)");
  }
  _TolForCanonicDetection = tolerance;
  _RMin = rMin;
  _RMax = rMax;
  _FindPrimitives = 1;
}

// Appends the curves to the caller's list and frees the array that held them. A second call adds
// nothing.
void QelFrFSmoothingOperCx2::GetResult(QelListPtrQelCurve& curves) {
  if (!_OwnsResult || !_ResultCurves) return;  // handed over or freed already
  for (int k = 0; k < _NbResultCurves; ++k) curves.Append(_ResultCurves[k]);
  delete[] _ResultCurves;
  _ResultCurves = nullptr;
  _OwnsResult = 0;
}

// Hands over the array itself, which the caller then has to release with delete[]. The count is
// returned even when curves comes back null, so the pointer tells whether anything was handed
// over.
int QelFrFSmoothingOperCx2::GetResult(QelCurve**& curves) {
  curves = _OwnsResult ? _ResultCurves : nullptr;
  _OwnsResult = 0;
  _ResultCurves = nullptr;
  return _NbResultCurves;
}

int QelFrFSmoothingOperCx2::GetIndexMaxDeviation(double& maxDeviation) {
  maxDeviation = _MaxDeviation;
  return _IndexOfMaxDeviation;
}

double QelFrFSmoothingOperCx2::GetDeviation(int index) {
  if (index < 1 || index > _NbPoints) {
    QelVyrnull();
    return 0;
  }
  return _Deviations[index - 1];
}

void QelFrFSmoothingOperCx2::GetTangentVect(int index, QelMathVector& tangent) {
  // An index out of range or a point without a tangent gives the zero vector, with no report.
  tangent = QelMathVector();
  if (index >= 1 && index <= _NbPoints && _Tangents[index - 1]) tangent = *_Tangents[index - 1];
}

void QelFrFSmoothingOperCx2::GetCurvatureVect(int index, double& curvature, QelMathVector& normal) {
  normal = QelMathVector();
  curvature = 0;
  if (index < 1 || index > _NbPoints) return;
  // The curvature is returned even where no normal is stored, in which case the normal is zero.
  curvature = _Curvatures[index - 1];
  if (_CurvatureVectors[index - 1]) normal = *_CurvatureVectors[index - 1];
}

void QelFrFSmoothingOperCx2::GetParametrization(int& count, double*& parameters) {
  count = _NbPoints;
  // The pointer leads into the operator's own vector: it must not be freed, and it is invalid
  // after the next SetParametrization.
  parameters = _Parameters.empty() ? nullptr : _Parameters.data();
}

void QelFrFSmoothingOperCx2::GetGeometricCuttingpoints(QelRawCollint& indices) {
  indices = _ListOfGeomCutting;
}

void QelFrFSmoothingOperCx2::GetParametricCuttingpoints(QelRawCollint& indices) {
  GetParametricCuttingpoints(1, indices);
}

void QelFrFSmoothingOperCx2::GetParametricCuttingpoints(int curve, QelRawCollint& indices) {
  // Curves are numbered from 1; for a number outside the list the result is empty rather than left
  // over from the caller.
  indices.RemoveAll();
  if (curve >= 1 && curve <= static_cast<int>(_ListOfParamCutting.size())) {
    indices = _ListOfParamCutting[curve - 1];
  }
}

double QelFrFSmoothingOperCx2::Resolution() const {
  // The factory's resolution takes precedence. The fallback needs no check, because Init leaves
  // _ToleranceObject set.
  return _Factory ? _Factory->GetResolution(0) : _ToleranceObject->GetResolution();
}

}  // namespace galvorn
