#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "curve/conversion/interpolation/point_interpolation_cx2.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The knot vector of one linear arc on [0, 1].
QelKnotVector UnitSegmentKnots(const QelTolerance& tolerance) {
  const double knots[2] = {0.0, 1.0};
  const int multiplicities[2] = {2, 2};
  std::unique_ptr<QelError> error;
  QelKnotVector vector(&tolerance, error, 1, 0, 2, knots, multiplicities);
  if (error) error->Throw();
  return vector;
}

/// The cubic with simple inner knots on the distinct knots of a vector.
QelKnotVector CubicOnKnots(const QelKnotVector& knots, const QelTolerance& tolerance) {
  const int count = knots.GetNumberOfKnots();
  std::vector<int> multiplicities(count, 1);
  multiplicities.front() = multiplicities.back() = 4;
  std::unique_ptr<QelError> error;
  QelKnotVector vector(&tolerance, error, 3, 0, count, knots.GetKnots(), multiplicities.data());
  if (error) error->Throw();
  return vector;
}

/// The poles of the cubic through the interpolated data, as many as the knots ask.
std::unique_ptr<QelMathPoint[]> HermitePolesFromDerivatives(const double* positions,
                                                            const double* derivatives, int count,
                                                            const QelKnotVector& knots,
                                                            int dimension) {
  return std::unique_ptr<QelMathPoint[]>(
      GetHermitInterpolationResult(positions, derivatives, count, knots, dimension));
}

/// The two poles of a segment.
std::unique_ptr<QelMathPoint[]> SegmentPoles(const QelMathPoint& start, const QelMathPoint& end) {
  auto poles = std::make_unique<QelMathPoint[]>(2);
  poles[0] = start;
  poles[1] = end;
  return poles;
}

const QelTolerance& FactoryTolerance(const QelGeoFactory* factory) {
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// Refuses, with `QelFrFOpeInputError` 0x20008 "points", a coordinate read at one of the indices
/// that is not finite or lies past the infinite length of the model: the rounding of such a
/// value outgrows any tolerance, and the spline through it misses the other points.
void RequireCoordinatesWithin(const QelMathSetOfPointsND& points, const int* indices, int count,
                              double bound) {
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const double* point = points.GetPoint(i);
    for (int k = 0; k < count; ++k) {
      const int index = indices[k];
      if (index < 0 || index >= points.GetDimension()) continue;  // the interpolation's to refuse
      if (!(std::abs(point[index]) <= bound)) {
        QelRaiseInvalidValue(QelInputErrorClass::kOperator, "points",
                             QelDescribeValue("coordinate %d of point %d is %s, past %g", index + 1,
                                              i + 1, QelNumberText(point[index]).c_str(), bound));
      }
    }
  }
}

/// Whether a coordinate read at one of the indices lies past the model size.
bool ReachesPastTheModel(const QelMathSetOfPointsND& points, const int* indices, int count,
                         double modelSize) {
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const double* point = points.GetPoint(i);
    for (int k = 0; k < count; ++k) {
      if (std::abs(point[indices[k]]) > modelSize) return true;
    }
  }
  return false;
}

/// The curve of a spline, made as the result will be, to be measured at its knots: in the
/// factory, or in a scratch factory of scale 1 when there is none. The scratch factory is declared
/// first, to close last.
struct SplineCurve {
  QelGeoFactoryPtr scratch;
  QelTemporary<QelNurbsCurve> curve;
  double resolution = 0;

  /// Refuses, with `QelFrFOpeInputError` 0x20008, poles of which no curve can be made: parameters
  /// past the infinite length, arcs too narrow for the poles, or poles that overflow. On imposed
  /// knots the refusal names the "knot vector", else the "points".
  SplineCurve(const QelMathPoint* poles, const QelKnotVector& knots, const QelGeoFactory* factory,
              bool imposed) {
    if (!factory) {
      scratch.reset(VyrCreateRootContainer());
      factory = scratch.get();
    }
    try {
      curve = QelTemporary<QelNurbsCurve>(factory->CreateNurbsCurve(
          knots, false, std::span(poles, std::size_t(knots.GetNumberOfControlPoints()))));
    } catch (const QelGeometricObjectsInputError&) {
      double largest = 0.0;
      for (int k = 0; k < knots.GetNumberOfControlPoints(); ++k) {
        for (double c : {poles[k].GetX(), poles[k].GetY(), poles[k].GetZ()}) {
          if (!std::isnan(largest) && !(std::abs(c) <= largest)) largest = std::abs(c);
        }
      }
      const std::string figures = QelDescribeValue(
          "knots from %s to %s, the largest pole coordinate %s, the infinite length %g",
          QelNumberText(knots.GetFirstKnot()).c_str(), QelNumberText(knots.GetLastKnot()).c_str(),
          QelNumberText(largest).c_str(), factory->GetTolerance()->GetInfiniteLength());
      if (imposed) {
        QelRaiseInvalidValue(QelInputErrorClass::kOperator, "knot vector",
                             "its knots lie past the infinite length, or the poles of its spline "
                             "overflow: no curve can be made on it (" +
                                 figures + ")");
      }
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "points",
                           "their parameters lie past the infinite length, or their poles "
                           "overflow: no curve can be made of them (" +
                               figures + ")");
    }
    resolution = factory->GetResolution();
  }

  /// The squared distance from position i, coordinate-major among `count`, to the curve at
  /// distinct knot i + 1; NaN where the curve's point is not finite. The knot is taken on the arc
  /// that starts there, the last one at the end: the arc that `CreateParam` would search for.
  double SquareMissAt(const QelKnotVector& knots, const double* positions, int count, int dimension,
                      int i) const {
    const int arc = std::min(i + 1, knots.GetNumberOfArcs());
    const QelMathPoint point = curve->EvalPoint(
        QelCrvParam::OnArc(knots.GetKnotValue(i + 1), arc, curve->GetParamReference()));
    double squareMiss = 0;
    for (int c = 0; c < dimension; ++c) {
      const double miss = point[c] - positions[c * count + i];
      squareMiss += miss * miss;
    }
    return squareMiss;
  }

  /// The curve made in the caller's factory, which may become the result; null for a scratch one.
  QelTemporary<QelNurbsCurve> TakeResultCurve() {
    return scratch ? QelTemporary<QelNurbsCurve>() : std::move(curve);
  }
};

/// Refuses, with `QelFrFOpeInputError` 0x20008 "points", a spline that misses one of the positions
/// by more than the resolution at its knot, evaluated as a NURBS curve made from it evaluates:
/// point i, coordinate-major, at distinct knot i + 1. Points past the model size put the chord
/// parameters so far out that the spline can loop far beyond its points (a first point at 7e10
/// gave a pole at 6e19), and the rounding of such poles moves the curve off its points.
void RequirePassesThrough(const SplineCurve& spline, const QelKnotVector& knots,
                          const double* positions, int count, int dimension) {
  for (int i = 0; i < count; ++i) {
    const double squareMiss = spline.SquareMissAt(knots, positions, count, dimension, i);
    if (!(squareMiss <= spline.resolution * spline.resolution)) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "points",
                           QelDescribeValue("the spline misses point %d by %g, beyond the "
                                            "resolution %g",
                                            i + 1, std::sqrt(squareMiss), spline.resolution));
    }
  }
}

/// The least and the largest span between the distinct knots.
std::pair<double, double> SpanRange(const QelKnotVector& knots) {
  double least = QeldoubleMax, largest = 0;
  for (int rank = 1; rank < knots.GetNumberOfKnots(); ++rank) {
    const double span = knots.GetKnotValue(rank + 1) - knots.GetKnotValue(rank);
    least = std::min(least, span);
    largest = std::max(largest, span);
  }
  return {least, largest};
}

/// Refuses, with `QelFrFOpeInputError` 0x20008 "knot vector", an imposed vector with two knots
/// within its knot epsilon, which the curve's operations take for one knot that would have to hold
/// two points.
void RequireDistinctImposedKnots(const QelKnotVector& knots) {
  const double epsilon = knots.GetKnotEpsilon();
  for (int rank = 1; rank < knots.GetNumberOfKnots(); ++rank) {
    const double span = knots.GetKnotValue(rank + 1) - knots.GetKnotValue(rank);
    if (!(span > epsilon)) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "knot vector",
                           QelDescribeValue("knots %d and %d are %g apart, within the knot "
                                            "epsilon %g: one knot cannot hold two points",
                                            rank, rank + 1, span, epsilon));
    }
  }
}

/// Refuses, with `QelFrFOpeInputError` 0x20008 "knot vector", an imposed vector of degree 0, whose
/// steps, one fewer than the points, cannot pass through them.
void RequireImposedDegreeAboveZero(const QelKnotVector& knots) {
  if (knots.GetDegree() < 1) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "knot vector",
        QelDescribeValue("its degree is %d, where an interpolation needs 1 or more",
                         knots.GetDegree()));
  }
}

/// Refuses, with `QelFrFOpeInputError` 0x20008 "knot vector", a spline on imposed knots that misses
/// one of the positions by more than the resolution at its knot. On spans of very different
/// lengths the spline through the points is steep where the knots crowd and its poles grow as the
/// ratio of the spans: beyond some 1e10 their rounding alone moves the curve off the points, as
/// a second knot 5e-39 from the first gave poles of 6e43, 18 off a point.
void RequireImposedKnotsHoldThePoints(const SplineCurve& spline, const QelKnotVector& knots,
                                      const double* positions, int count, int dimension) {
  // The worst point is named, a point the curve does not reach (NaN) before all others.
  int worst = 0;
  double worstMiss = 0;
  for (int i = 0; i < count && !std::isnan(worstMiss); ++i) {
    const double miss = std::sqrt(spline.SquareMissAt(knots, positions, count, dimension, i));
    if (!(miss <= worstMiss)) {
      worst = i;
      worstMiss = miss;
    }
  }
  if (!(worstMiss <= spline.resolution)) {
    const auto [least, largest] = SpanRange(knots);
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "knot vector",
        QelDescribeValue("its spline misses point %d by %g, beyond the resolution %g: spans from "
                         "%g to %g are too uneven for the points",
                         worst + 1, worstMiss, spline.resolution, least, largest));
  }
}

/// What a run measures of its spline.
struct SplineToMeasure {
  const QelMathPoint* poles;
  const QelKnotVector& knots;
  const double* positions;  ///< coordinate-major, `dimension` times `count`
  int count;
  int dimension;
};

/// Refuses a spline that misses one of the positions by more than the resolution at its knot. At
/// the level that holds every run to its points, each run is measured, on imposed knots as the
/// knot vector's fault: those of degree 3 and more, and from the level that holds low degrees
/// those of every degree. Below the first level, and on imposed knots below degree 3 before the
/// second, which were fitted down, only a spline through points past the model size is measured.
/// Answers the curve measured where it was made in the caller's factory, else null.
QelTemporary<QelNurbsCurve> RequireHeldToThePoints(const SplineToMeasure& spline, bool heldToPoints,
                                                   bool everyDegreeHeld, bool imposed, int degree,
                                                   const QelMathSetOfPointsND& points,
                                                   const int* indices,
                                                   const QelGeoFactory* factory) {
  if (heldToPoints && imposed && (degree >= 3 || everyDegreeHeld)) {
    SplineCurve curve(spline.poles, spline.knots, factory, true);
    RequireImposedKnotsHoldThePoints(curve, spline.knots, spline.positions, spline.count,
                                     spline.dimension);
    return curve.TakeResultCurve();
  }
  const double modelSize = FactoryTolerance(factory).GetModelSize();
  if ((heldToPoints && !imposed) ||
      ReachesPastTheModel(points, indices, spline.dimension, modelSize)) {
    SplineCurve curve(spline.poles, spline.knots, factory, false);
    RequirePassesThrough(curve, spline.knots, spline.positions, spline.count, spline.dimension);
    return curve.TakeResultCurve();
  }
  return QelTemporary<QelNurbsCurve>();
}

}  // namespace

QelInterpolPtToNurbsCrvCx2::QelInterpolPtToNurbsCrvCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelMathSetOfPointsND* points, int i0,
                                                       int i1, int i2)
    : _Factory(factory), _Configuration(configuration), _Points(points), _Indices{i0, i1, i2} {}

QelInterpolPtToNurbsCrvCx2::~QelInterpolPtToNurbsCrvCx2() {
  // A replay under the test harness leaves nothing behind.
  if (_ReplayVersion > 0 && _ResultCurve && _Factory && QelVyrIsUnderZmt::IsUnderZmt()) {
    _Factory->Remove(_ResultCurve);
  }
}

void QelInterpolPtToNurbsCrvCx2::AdoptPoints(std::unique_ptr<QelMathSetOfPointsND> points,
                                             int replayVersion) {
  _OwnedPoints = std::move(points);
  _Points = _OwnedPoints.get();
  _ReplayVersion = replayVersion;
}

void QelInterpolPtToNurbsCrvCx2::SetPoints(const QelMathSetOfPointsND* points, const int& i0,
                                           const int& i1, const int& i2) {
  _Points = points;
  _Indices[0] = i0;
  _Indices[1] = i1;
  _Indices[2] = i2;
  _Imposed = 0;
}

void QelInterpolPtToNurbsCrvCx2::SetKnotVector(const QelKnotVector& knots) {
  _KnotVector = std::make_unique<QelKnotVector>(knots, 1, 0, &QelGetDefaultTolerance());
  _Imposed = 1;
}

void QelInterpolPtToNurbsCrvCx2::Interpolate() {
  _Answered = false;
  const int degree = _Imposed && _KnotVector ? _KnotVector->GetDegree() : 3;
  if (!_Imposed) _KnotVector.reset();
  _MeasuredCurve.Reset();
  if (!_Points) {
    QelVyrnull();
    return;
  }
  const int level = GetVyrLevel(GetConfiguration(), "");
  // The spline is solved with its end rows scaled, and measured at every knot.
  const bool heldToPoints = level >= QelVyrVersionLevel_PointInterpolation_HeldToThePoints;
  // Every imposed degree is held to the points, and the spline solved about their middle.
  const bool everyDegreeHeld =
      level >= QelVyrVersionLevel_PointInterpolation_LowDegreesAndFarPointsHeld;
  const Lowering lowering =
      !everyDegreeHeld ? Lowering::kLeastSquares
      : level >= QelVyrVersionLevel_PointInterpolation_LoweredAboutThePolesMiddle
          ? Lowering::kThroughTheKnotsAboutThePolesMiddle
          : Lowering::kThroughTheKnots;
  RequireCoordinatesWithin(*_Points, _Indices, 3, FactoryTolerance(_Factory).GetInfiniteLength());
  if (heldToPoints && _Imposed) RequireDistinctImposedKnots(*_KnotVector);
  if (everyDegreeHeld && _Imposed) RequireImposedDegreeAboveZero(*_KnotVector);
  _PointCount = _Points->GetNumberOfPoints();
  // Scratch of the call only, released once the poles are made: a large input would otherwise
  // hold them beside every copy of the result. The interpolation writes all that is read, so
  // nothing is filled first.
  const std::size_t scratch = 3 * std::size_t(std::max(_PointCount, 0));
  auto positions = std::make_unique_for_overwrite<double[]>(scratch);
  auto derivatives = std::make_unique_for_overwrite<double[]>(scratch);

  // Below the interpolation scale level the knots take the default tolerance.
  const QelTolerance& tolerance = level < QelVyrVersionLevel_Sweep_XScaleInterpolation
                                      ? QelGetDefaultTolerance()
                                      : FactoryTolerance(_Factory);
  _KnotVector.reset(HermitInterpolation(
      *_Points, 3, _Indices[0], _Indices[1], _Indices[2], positions.get(), derivatives.get(),
      _PointCount, _Imposed ? _KnotVector.get() : nullptr, &tolerance,
      heldToPoints ? QelSplineEndRows::kUnitScaled : QelSplineEndRows::kAsGiven,
      everyDegreeHeld ? QelSplineOrigin::kAtTheirMiddle : QelSplineOrigin::kAsGiven));
  const QelTolerance& resultTolerance = FactoryTolerance(_Factory);

  std::unique_ptr<QelMathPoint[]> poles;
  if (_PointCount == 2 && !_Imposed) {
    poles = SegmentPoles(QelMathPoint(positions[0], positions[2], positions[4]),
                         QelMathPoint(positions[1], positions[3], positions[5]));
    _KnotVector = std::make_unique<QelKnotVector>(UnitSegmentKnots(tolerance));
  } else if (degree == 3 || !_Imposed) {
    poles = HermitePolesFromDerivatives(positions.get(), derivatives.get(), _PointCount,
                                        *_KnotVector, 3);
  } else {
    poles = PolesAtImposedDegree(positions.get(), derivatives.get(), degree, lowering, tolerance);
  }
  QelTemporary<QelNurbsCurve> measured = RequireHeldToThePoints(
      {poles.get(), *_KnotVector, positions.get(), _PointCount, 3}, heldToPoints, everyDegreeHeld,
      _Imposed, degree, *_Points, _Indices, _Factory);
  positions.reset();
  derivatives.reset();

  if (_Result) {
    _Result->Set(poles.get(), 0, *_KnotVector, 3, 1, nullptr, &resultTolerance);
  } else {
    _Result = std::make_unique<QelFrFNurbsMultiForm>(GetConfiguration(), poles.get(), 0,
                                                     *_KnotVector, 3, 1, nullptr, &resultTolerance);
  }
  // Once a curve has been handed out, later runs give it their shape instead.
  if (!_ResultCurve) _MeasuredCurve = std::move(measured);
  _Answered = true;
  if (_ReplayVersion > 0) GetNurbsCurve();
}

std::unique_ptr<QelMathPoint[]> QelInterpolPtToNurbsCrvCx2::PolesAtImposedDegree(
    const double* positions, const double* derivatives, int degree, Lowering lowering,
    const QelTolerance& tolerance) {
  // Interpolate by a cubic on the same knots, then raise it to the imposed degree, or bring it
  // down as `lowering` says.
  const QelKnotVector cubic = CubicOnKnots(*_KnotVector, tolerance);
  const std::unique_ptr<QelMathPoint[]> cubicPoles =
      HermitePolesFromDerivatives(positions, derivatives, _PointCount, cubic, 3);
  // About the middle of the poles, as the spline was solved: the eliminations of the fit round at
  // some ulps of the values, times the ratio of the spans.
  const bool aboutTheMiddle =
      degree < 3 && lowering == Lowering::kThroughTheKnotsAboutThePolesMiddle;
  QelMathPoint middle(0, 0, 0);
  if (aboutTheMiddle) {
    QelMathBox box;
    for (int i = 0; i < cubic.GetNumberOfControlPoints(); ++i) box.AddInside(cubicPoles[i]);
    middle = box.GetCenter();
    for (int i = 0; i < cubic.GetNumberOfControlPoints(); ++i) cubicPoles[i] -= middle;
  }
  QelFrFNurbsMultiForm form(GetConfiguration(), cubicPoles.get(), 0, cubic, 3, 1, nullptr,
                            &tolerance);
  if (lowering == Lowering::kLeastSquares) {
    form.SetDegree(degree, 0, 0);
  } else {
    QelLowerDegreeThroughKnots(form, degree);
  }
  _KnotVector =
      std::make_unique<QelKnotVector>(*form.GetKnotVector(), 1, 0, &QelGetDefaultTolerance());
  auto poles = std::make_unique<QelMathPoint[]>(form.GetNumberOfCPs());
  std::copy(form.GetControlPoints(), form.GetControlPoints() + form.GetNumberOfCPs(), poles.get());
  if (aboutTheMiddle) {
    for (int i = 0; i < form.GetNumberOfCPs(); ++i) poles[i] += middle;
  }
  return poles;
}

QelNurbsCurve* QelInterpolPtToNurbsCrvCx2::GetNurbsCurve() {
  if (!_Result || !_Answered) {
    QelVyrnull();
    return nullptr;
  }
  if (!_ResultCurve) {
    // The curve that the run measured is the result; it is made again only for a run that was
    // not measured.
    _ResultCurve =
        _MeasuredCurve ? _MeasuredCurve.Release() : _Result->ConvertToNurbsCurve(_Factory);
  } else {
    _Result->SetGlobalNurbsCurve(_ResultCurve, 1);
  }
  return _ResultCurve;
}

QelFrFNurbsMultiForm* QelInterpolPtToNurbsCrvCx2::GetNurbsMultiForm() const {
  if (!_Result || !_Answered) {
    QelVyrnull();
    return nullptr;
  }
  return new QelFrFNurbsMultiForm(*_Result);
}

QelInterpolPtToNurbsCrv* QelCreateInterpolPtToNurbsCrv(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelMathSetOfPointsND* points,
                                                       const int& ix, const int& iy, const int& iz,
                                                       QelSkillValue skill) {
  auto op =
      std::make_unique<QelInterpolPtToNurbsCrvCx2>(factory, configuration, points, ix, iy, iz);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

// ---- In the parameters of a surface ----

namespace {

/// The interpolation of points of (u, v). It is never recorded.
class QelInterpolPtToPNurbsCx2 : public QelInterpolPtToPNurbs {
 public:
  QelInterpolPtToPNurbsCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelMathSetOfPointsND* points, int i0, int i1, int i2,
                           QelSurface* surface)
      : _Factory(factory),
        _Configuration(configuration),
        _Surface(surface),
        _Points(points),
        _Indices{i0, i1, i2} {}

  int Run() override;
  void SetPoints(const QelMathSetOfPointsND* points, const int& iu, const int& iv,
                 const int& unused, QelSurface* surface) override {
    _Points = points;
    _Indices[0] = iu;
    _Indices[1] = iv;
    _Indices[2] = unused;
    _Surface = surface;
    _Imposed = 0;
  }
  void SetKnotVector(const QelKnotVector& knots) override {
    _KnotVector = std::make_unique<QelKnotVector>(knots, 1, 0, &QelGetDefaultTolerance());
    _Imposed = 1;
  }
  QelPNurbs* GetPNurbs() override;
  QelFrFNurbsMultiForm* GetNurbsMultiForm() const override {
    if (!_Result || !_Answered) {
      QelVyrnull();
      return nullptr;
    }
    return new QelFrFNurbsMultiForm(*_Result);
  }

 private:
  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  QelSurface* _Surface;
  int _Imposed = 0;
  const QelMathSetOfPointsND* _Points;
  int _Indices[3];
  std::unique_ptr<QelKnotVector> _KnotVector;
  int _PointCount = 0;
  std::vector<double> _Positions;  ///< all u, then all v
  std::vector<double> _Derivatives;
  /// Kept from run to run, as in space; answered only after a run that succeeded.
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
  QelPNurbs* _ResultPNurbs = nullptr;
  bool _Answered = false;
};

int QelInterpolPtToPNurbsCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _Answered = false;
  const int degree = _Imposed && _KnotVector ? _KnotVector->GetDegree() : 3;
  _Positions.clear();
  _Derivatives.clear();
  if (!_Imposed) _KnotVector.reset();
  if (!_Points) {
    QelVyrnull();
    return 0;
  }
  // The spline is solved with its end rows scaled, and measured at every knot.
  const bool heldToPoints =
      _Configuration.GetLevel() >= QelVyrVersionLevel_PointInterpolation_HeldToThePoints;
  // Every imposed vector is measured, and the spline solved about the middle of the points.
  const bool everyDegreeHeld =
      _Configuration.GetLevel() >= QelVyrVersionLevel_PointInterpolation_LowDegreesAndFarPointsHeld;
  RequireCoordinatesWithin(*_Points, _Indices, 2, FactoryTolerance(_Factory).GetInfiniteLength());
  if (heldToPoints && _Imposed) RequireDistinctImposedKnots(*_KnotVector);
  _PointCount = _Points->GetNumberOfPoints();
  _Positions.assign(2 * std::size_t(std::max(_PointCount, 0)), 0.0);
  _Derivatives.assign(_Positions.size(), 0.0);
  const QelTolerance& tolerance = FactoryTolerance(_Factory);
  // In dimension 2 the first two indices give u and v.
  _KnotVector.reset(HermitInterpolation(
      *_Points, 2, _Indices[0], _Indices[1], _Indices[2], _Positions.data(), _Derivatives.data(),
      _PointCount, _Imposed ? _KnotVector.get() : nullptr, &tolerance,
      heldToPoints ? QelSplineEndRows::kUnitScaled : QelSplineEndRows::kAsGiven,
      everyDegreeHeld ? QelSplineOrigin::kAtTheirMiddle : QelSplineOrigin::kAsGiven));
  std::unique_ptr<QelMathPoint[]> poles;
  if (_PointCount == 2 && !_Imposed) {
    poles = SegmentPoles(QelMathPoint(_Positions[0], _Positions[2], 0.0),
                         QelMathPoint(_Positions[1], _Positions[3], 0.0));
    _KnotVector = std::make_unique<QelKnotVector>(UnitSegmentKnots(tolerance));
  } else {
    poles = HermitePolesFromDerivatives(_Positions.data(), _Derivatives.data(), _PointCount,
                                        *_KnotVector, 2);
  }
  // The curve measured is one of space, not the result in (u, v): it leaves at once.
  RequireHeldToThePoints({poles.get(), *_KnotVector, _Positions.data(), _PointCount, 2},
                         heldToPoints, everyDegreeHeld, _Imposed, degree, *_Points, _Indices,
                         _Factory);
  if (_Result) {
    _Result->Set(poles.get(), 0, *_KnotVector, 2, 1, nullptr, &tolerance);
  } else {
    _Result = std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.get(), 0, *_KnotVector, 2, 1,
                                                     nullptr, &tolerance);
  }
  _Answered = true;
  return 0;
}

QelPNurbs* QelInterpolPtToPNurbsCx2::GetPNurbs() {
  if (!_Result || !_Answered) {
    QelVyrnull();
    return nullptr;
  }
  if (!_ResultPNurbs) {
    _ResultPNurbs = _Result->ConvertToPNurbs(_Factory, _Surface);
  } else {
    _Result->SetGlobalPNurbs(_ResultPNurbs, 1);
  }
  return _ResultPNurbs;
}

}  // namespace

QelInterpolPtToPNurbs* QelCreateInterpolPtToPNurbs(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelMathSetOfPointsND* points,
                                                   const int& iu, const int& iv, const int& unused,
                                                   QelSurface* surface, QelSkillValue skill) {
  auto op = std::make_unique<QelInterpolPtToPNurbsCx2>(factory, configuration, points, iu, iv,
                                                       unused, surface);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelInterpolPtToPNurbs* QelCreateInterpolPtToPNurbs(QelGeoFactory* factory,
                                                   const QelMathSetOfPointsND* points,
                                                   const int& iu, const int& iv, const int& unused,
                                                   QelSurface* surface, QelSkillValue skill) {
  return QelCreateInterpolPtToPNurbs(factory, nullptr, points, iu, iv, unused, surface, skill);
}

}  // namespace galvorn
