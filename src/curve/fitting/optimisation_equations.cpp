/*
 * Samples a curve over its knot range, pairs every sample with a target point and keeps the
 * difference, target minus sample, as a residual. The curve, its poles and knots, and the targets
 * must be set before `ComputeSamples`. That call measures arc length, then either projects given
 * points onto the curve or cuts a target curve with the normal planes of the samples. The
 * deviation and speed queries read the arrays it fills. The derivative engine runs only when a
 * query needs it, and new knots or new samples make its results stale.
 */
#include "galvorn/curve/fitting/optimisation_equations.h"

#include <algorithm>
#include <cmath>

#include "curve/fitting/optimisation_equations_impl.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

QelParamOptimizationEqCx2::QelParamOptimizationEqCx2(QelSoftwareConfiguration* configuration)
    : _Configuration(configuration), _Derivatives(CreateQelDiffCrvByCPAndKntII()) {}

// The length tool is given back through `Release`, so it is a raw pointer; it is null until the
// first sampling.
QelParamOptimizationEqCx2::~QelParamOptimizationEqCx2() {
  if (_Lengths) _Lengths->Release();
}

// Poles and knots are kept by pointer, so both must outlive their use here. Null knots raise at
// once, null poles only when sampling starts.
void QelParamOptimizationEqCx2::SetControlPoints(const QelMathSetOfPoints* poles,
                                                 const QelKnotVector* knots) {
  _Poles = poles;
  _Knots = knots;
  if (!knots) QelVyrRaiseNull();
  _NbUnknowns = 3 * knots->GetNumberOfControlPoints() - 10;
  _NbFreeKnots = 0;
  _FreeKnots.assign(knots->GetNumberOfKnots(), 0);
  _Derivatives->SetKnotVector(knots, _FreeKnots.data());
  _FirstKnot = knots->GetFirstKnot();
  _LastKnot = knots->GetLastKnot();
  _DerivativesReady = false;
}

void QelParamOptimizationEqCx2::SetTargetPointsAndConditions(
    int n, const QelMathPoint* targets, const double* startDirection, const double* endDirection,
    const double* startCurvature, const double* endCurvature,
    const double* startCurvatureDerivative, const double* endCurvatureDerivative) {
  // Matches made for an earlier target curve must not serve as fallback for a later one.
  _OwnTargets.clear();
  _HasTarget.clear();
  _N = n;
  _Targets = targets;
  _TargetCurve = nullptr;
  // At each end the conditions count up to the first that is missing.
  const auto read = [](const double* direction, const double* curvature, const double* derivative,
                       QelMathVector& d, QelMathVector& k, QelMathVector& kd) {
    // A curvature derivative given without a curvature is ignored: the count is then 1. Vectors
    // past the count keep their earlier values, so only the count tells which ones hold.
    if (!direction) return 0;
    d = QelMathVector(direction);
    if (!curvature) return 1;
    k = QelMathVector(curvature);
    if (!derivative) return 2;
    kd = QelMathVector(derivative);
    return 3;
  };
  _NbStartConditions = read(startDirection, startCurvature, startCurvatureDerivative,
                            _StartDirection, _StartCurvature, _StartCurvatureDerivative);
  _NbEndConditions = read(endDirection, endCurvature, endCurvatureDerivative, _EndDirection,
                          _EndCurvature, _EndCurvatureDerivative);
}

void QelParamOptimizationEqCx2::EvalSample(int i, double t) {
  _Params[i] = t;
  QelCrvDerivatives d;
  _Curve->EvalDerivatives(QelCrvParam(t, _Curve->GetParamReference()), 3, d);
  _Points[i] = QelMathPoint(d[0]);
  _First[i] = d[1];
  _Second[i] = d[2];
  _Third[i] = d[3];
}

void QelParamOptimizationEqCx2::ComputeSamples() {
  if (!_Curve || !_Knots || !_Poles) QelVyrRaiseNull();
  // The tool is created once and then pointed at the current curve. Its interval is the whole knot
  // range, so its total length belongs to the last knot.
  if (!_Lengths) {
    _Lengths = QelCreateQelCrvLengths(_Configuration, _Curve, QelSkillAdvanced);
    if (!_Lengths) QelVyrRaiseNull();
  } else {
    _Lengths->SetOtherCurve(_Curve);
  }
  _Lengths->SetCurveInterval(_FirstKnot, _LastKnot);
  _Lengths->Run();

  if (_TargetCurve) {
    // With a sampling of 3 the density is 2, and 8 poles give 48 samples. The count is set anew on
    // each call because the sampling below may lower it.
    _N = 3 * _Knots->GetNumberOfControlPoints() * _Density;
    // Own targets only grow, so those of an earlier call survive as fallback for planes that miss.
    if (std::ssize(_OwnTargets) < _N) {
      _OwnTargets.resize(_N);
      _HasTarget.resize(_N, false);
    }
    _Targets = _OwnTargets.data();
  }
  // The arrays never shrink and may be longer than the samples in use: loops must stop at `_N`,
  // not at their size.
  _Params.resize(std::max<std::size_t>(_Params.size(), _N));
  _Increments.resize(std::max<std::size_t>(_Increments.size(), _N));
  _Residuals.resize(std::max<std::size_t>(_Residuals.size(), 3 * std::size_t(_N)));
  for (auto* values : {&_First, &_Second, &_Third}) {
    values->resize(std::max<std::size_t>(values->size(), _N));
  }
  _Points.resize(std::max<std::size_t>(_Points.size(), _N));

  _TargetCurve ? SampleTargetCurve() : SampleTargetPoints();

  // This runs upwards because each step needs the next length still cumulated. Lengths 0, 2, 5, 9
  // become 2, 3, 4, 9, the last staying the total.
  for (int i = 0; i + 1 < _N; ++i) _Increments[i] = _Increments[i + 1] - _Increments[i];
  _MeanSpeed = _Increments[_N - 1] / (_LastKnot - _FirstKnot);
  double start[3], end[3];
  _StartDirection.GetCoord(start);
  _EndDirection.GetCoord(end);
  // This follows the sampling, which in target curve mode sets both end directions from the
  // curve's tangents.
  _Derivatives->SetTargetPoints(_Targets, start, end);
  _DerivativesReady = false;
}

// Each target is matched with its projection; the arc lengths are cumulated in `_Increments`
// until the caller turns them into increments. A projection within a hair of an inner knot of low
// multiplicity is moved to a hair on its own side, so that the sample has one arc.
void QelParamOptimizationEqCx2::SampleTargetPoints() {
  const QelGeoFactory* factory = _Curve->GetFactory();
  // The first and last targets are pinned to the curve's ends, so the first projection is that of
  // the second target, already set here.
  std::unique_ptr<QelDistanceMinPtCrv> distance(QelCreateDistanceMin(
      factory, _Configuration, _Targets[std::min(1, _N - 1)], _Curve, QelSkillAdvanced));
  if (!distance) QelVyrRaiseNull();
  const double hair = QelHardTol(1e-12);
  const double* knots = _Knots->GetKnots();
  const int m = _Knots->GetNumberOfKnots();
  // The knot index carries over from target to target and never goes back, so a knot once passed
  // is not tested again.
  int j = 1;
  for (int i = 0; i < _N; ++i) {
    double t = _FirstKnot;
    double length = 0;
    if (i == _N - 1) {
      t = _LastKnot;
      length = _Lengths->GetCurveLength();
    } else if (i > 0) {
      if (i >= 2) distance->SetPoint(_Targets[i]);
      distance->Run();
      t = distance->GetCrvParam().GetParam();
      for (; j < m - 1 && t > knots[j] - hair; ++j) {
        if (t <= knots[j] + hair) {
          // Multiplicities are counted from 1, knots from 0. Stopping without advancing leaves
          // this knot to be tested for the next target too.
          if (_Knots->GetKnotMultiplicity(j + 1) < 3) {
            t = t >= knots[j] ? knots[j] + hair : knots[j] - hair;
          }
          break;
        }
      }
      // Measured after any move off a knot, so that length and sample share one parameter.
      length = _Lengths->GetLengthFromCurveParam(t, 0);
    }
    EvalSample(i, t);
    _Increments[i] = length;
    (_Targets[i] - _Points[i]).GetCoord(&_Residuals[3 * i]);
  }
}

// Samples at the middles of even steps on each arc, as many per arc as its end multiplicities ask,
// each matched with the point of the target curve in its normal plane.
void QelParamOptimizationEqCx2::SampleTargetCurve() {
  const QelGeoFactory* factory = _Curve->GetFactory();
  const double* knots = _Knots->GetKnots();
  const int m = _Knots->GetNumberOfKnots();
  // n = 3 N d samples in all, so N d per curve.
  const double perCurve = double(_Knots->GetNumberOfControlPoints()) * _Density;
  // The small addend keeps a product that should be whole from being floored to one less.
  const double density = QelHardTol(1e-6) + perCurve / (_LastKnot - _FirstKnot);
  std::unique_ptr<QelIntersectionCrvSur> intersection;
  int floor = 0;
  int i = 0;
  for (int a = 0; a + 1 < m && i < _N; ++a) {
    // Flooring the running total, not each arc's share, loses no sample. Knots 0, 1, 2 with
    // multiplicities 6, 3, 6, 9 poles and density 1 give 9 + 4 = 13 and 9 + 5 = 14 samples, 27 in
    // all.
    const int arcFloor = static_cast<int>(std::floor((knots[a + 1] - knots[0]) * density));
    const int count =
        _Density * (_Knots->GetKnotMultiplicity(a + 1) + _Knots->GetKnotMultiplicity(a + 2)) +
        arcFloor - floor;
    floor = arcFloor;
    // Half a step: 4 samples on an arc from 0 to 1 fall at 1/8, 3/8, 5/8 and 7/8.
    const double h = count > 0 ? (knots[a + 1] - knots[a]) / (2 * count) : 0;
    // An unclamped or very long knot vector may ask for more: the sampling stops at n.
    for (int q = 0; q < count && i < _N; ++q, ++i) {
      double t = knots[a] + (2 * q + 1) * h;
      double length = 0;
      if (i == 0) {
        t = _FirstKnot;
      } else if (i < _N - 1) {
        length = _Lengths->GetLengthFromCurveParam(t, 0);
      } else {
        t = _LastKnot;
        length = _Lengths->GetCurveLength();
      }
      EvalSample(i, t);
      _Increments[i] = length;

      const QelMathVector tangent = _First[i].Normalized();
      QelTemporary<QelPlane> plane(factory->CreatePlane(QelMathPlane(_Points[i], tangent)));
      if (i == 0) {
        intersection.reset(QelCreateIntersection(factory, _Configuration, _TargetCurve, plane.Get(),
                                                 QelSkillAdvanced));
        if (!intersection) QelVyrRaiseNull();
        _StartDirection = tangent;
      } else {
        intersection->SetSurface(plane.Get());
        if (i == _N - 1) _EndDirection = tangent;
      }
      MatchInNormalPlane(i, *intersection);
    }
  }
  // When the arcs yield fewer samples than planned, the entries past them are left out of all
  // later loops.
  _N = std::min(_N, i);
}

// The target of sample i is the nearest point where the target curve crosses its normal plane.
void QelParamOptimizationEqCx2::MatchInNormalPlane(int i, QelIntersectionCrvSur& intersection) {
  intersection.Run();
  double best = QelHardTol(1e15);
  bool found = false;
  for (intersection.BeginPoints(); intersection.NextPoint();) {
    const QelMathPoint x = _TargetCurve->EvalPoint(
        QelCrvParam(intersection.GetCrvParam().GetParam(), _TargetCurve->GetParamReference()));
    const double squared = (x - _Points[i]).SquareNorm();
    if (squared < best) {
      best = squared;
      _OwnTargets[i] = x;
      found = true;
    }
  }
  // A plane that misses the target keeps an earlier target; without one the sample is its own
  // target.
  if (found) _HasTarget[i] = true;
  // The flag stays false, so a later call copies the sample again at its new place; the residual
  // is zero.
  if (!_HasTarget[i]) _OwnTargets[i] = _Points[i];
  (_OwnTargets[i] - _Points[i]).GetCoord(&_Residuals[3 * i]);
}

void QelParamOptimizationEqCx2::GetMaxDeviation(double& distance, int& index, double& param) {
  // Starting below zero lets the first sample win even when all residuals are zero. Ties keep the
  // lowest index.
  double largest = -1;
  index = 0;
  for (int i = 0; i < _N; ++i) {
    const double squared = QelMathVector(&_Residuals[3 * i]).SquareNorm();
    if (squared > largest) {
      largest = squared;
      index = i;
    }
  }
  distance = std::sqrt(std::max(largest, 0.0));
  param = _N > 0 ? _Params[index] : 0;
}

// Takes three doubles of direction per sample. A sample running against its direction, or square
// to it, counts with negative speed: speed 3 at mean speed 2 gives -1.5.
double QelParamOptimizationEqCx2::GetMinSpeedRatio(const double* directions) {
  RefreshDerivatives();
  double* speeds = nullptr;
  double* byUnknowns = nullptr;
  double* byKnots = nullptr;
  _Derivatives->GetSpeeds(speeds, byUnknowns, byKnots);
  // Caps the ratio at 1000.
  double least = 1000 * _MeanSpeed;
  for (int i = 0; i < _N; ++i) {
    const double sign = _First[i].Dot(QelMathVector(directions + 3 * i)) > 0 ? 1 : -1;
    least = std::min(least, sign * speeds[i]);
  }
  return least / _MeanSpeed;
}

void QelParamOptimizationEqCx2::RefreshDerivatives() {
  if (_DerivativesReady) return;
  // The engine gets pointers into the sample arrays, which sampling may reallocate; clearing the
  // flag there has them passed afresh.
  _Derivatives->SetCurveData(_Poles, _N, _Params.data(), _Points.data(), _First.data(),
                             _Second.data(), _Third.data());
  _Derivatives->Run();
  _DerivativesReady = true;
}

QelParamOptimizationEq* CreateQelParamOptimizationEq(QelSoftwareConfiguration* configuration) {
  return new QelParamOptimizationEqCx2(configuration);
}

QelParamOptimizationEq* CreateQelParamOptimizationEq() {
  return new QelParamOptimizationEqCx2(nullptr);
}

}  // namespace galvorn
