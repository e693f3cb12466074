#include "galvorn/surface/editing/offset_surface.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/run_level.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/repeated_fit.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/normal.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/editing/offset/offset_equations.h"
#include "surface/editing/offset/offset_measure.h"

namespace galvorn {

namespace {

constexpr int kHighestDegree = 15;
/// The most samples at which the approximation path checks its fit, 2^19. Beyond a radius of
/// curvature the offset folds, and the crest of the fold runs slanted across the parameters: the
/// arcs that follow it cut the whole tensor grid, 130 x 128 arcs of degree 5 for 1e-3, checked at
/// 2.8 million samples in 1 s of a release build (13 s under the fuzzer's instrumentation). A
/// surface of many arcs starts near or above it, on its own knots, and the fit still cuts to four
/// times its first grid's samples.
constexpr double kApproximationChecks = 1 << 19;
/// The same from `QelVyrVersionLevel_Offset_ApproximationChecksRaised`, 3 x 2^18: the fit's
/// measure got faster by some 30 % under the fuzzer's instrumentation, and this many checks take
/// the folded offsets the time that 2^19 took before (some 5 s a run there, 0.2 s in a release
/// build).
constexpr double kRaisedApproximationChecks = 3 << 18;
/// A bound that is a product of the scale rounds by a few units of the last place: a value that
/// equals it as written is not below it.
constexpr double kBoundRounding = 4 * std::numeric_limits<double>::epsilon();

/// The samples of the fitting path: surface data at a grid of parameters, sample (i, j) at
/// i * countV + j.
struct OffsetSamples {
  int countU = 0, countV = 0;
  std::vector<double> u, v;
  std::vector<QelMathPoint> s;
  std::vector<QelMathVector> su, sv, n, nu, nv;
  std::vector<QelMathPoint> o;
  std::vector<QelMathVector> ou, ov;
};

/// The knots of a knot vector but its first and last; none without one.
QelRawColldouble InnerKnots(const QelKnotVector* knots) {
  QelRawColldouble inner;
  for (int k = 2; knots && k < knots->GetNumberOfKnots(); ++k) inner.Append(knots->GetKnotValue(k));
  return inner;
}

/// The surface's own knots over [low, high]: a clamped copy when that is their whole range, else
/// the inner knots strictly inside with their multiplicities, clamped at low and high. A knot
/// closer to an end than `separation` would only make an arc of no width, so it is left out. A
/// periodic vector is clamped too: the samples of the fit are its Greville abscissae, which wrap
/// on a periodic one (a closed tube offset by 1 within 1e-3 was 18 off), and raising the degree
/// would clamp it anyway.
QelKnotVector KnotsOver(const QelKnotVector& own, double low, double high, double separation,
                        const QelTolerance& tolerance) {
  separation = std::max(separation, own.GetKnotEpsilon());
  if (std::abs(low - own.GetFirstKnot()) <= separation &&
      std::abs(high - own.GetLastKnot()) <= separation) {
    QelKnotVector copy = own;
    if (copy.IsPeriodic()) copy.RemovePeriodicity();
    return copy;
  }
  std::vector<double> values{low};
  std::vector<int> multiplicities{own.GetDegree() + 1};
  for (int rank = 2; rank < own.GetNumberOfKnots(); ++rank) {
    const double t = own.GetKnotValue(rank);
    if (t <= low + separation || t >= high - separation) continue;
    values.push_back(t);
    multiplicities.push_back(own.GetKnotMultiplicity(rank));
  }
  values.push_back(high);
  multiplicities.push_back(own.GetDegree() + 1);
  return QelKnotVector(own.GetDegree(), 0, int(values.size()), values.data(), multiplicities.data(),
                       &tolerance);
}

/// The degree from which the approximation raises its own: the surface's, or 1 where it has no
/// knots in that direction.
int StartingDegree(const QelKnotVector* own) { return own ? own->GetDegree() : 1; }

/// The least continuity of the offset across the surface's inner knots within [low, high], at most
/// `highest`: the normal takes the first derivatives, so the offset is one order less smooth than
/// the surface there. At least 0: across a crease of the surface the offset is not even
/// continuous, and no continuity of the result follows it.
int OffsetContinuity(const QelKnotVector* own, double low, double high, int highest) {
  int continuity = highest;
  for (int rank = 2; own && rank < own->GetNumberOfKnots(); ++rank) {
    const double t = own->GetKnotValue(rank);
    if (t <= low || t >= high) continue;
    const int surface = own->GetDegree() - own->GetKnotMultiplicity(rank);
    continuity = std::min(continuity, surface - 1);
  }
  return std::max(continuity, 0);
}

/// The unit normal of the surface and its first derivatives. Where Su x Sv vanishes, as at the
/// apex of a cap or on the axis of a revolution, the normal is the limit from the middle of the
/// limits, with its derivatives taken a little towards it, as in the offset's equations: a zero
/// normal there would pull the offset onto the surface itself. Zero only where that fails too.
class OffsetNormal {
 public:
  OffsetNormal(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
               const QelSurface* surface, const QelSurLimits& limits, const QelTolerance& tolerance)
      : _Plain(factory, configuration, surface) {
    const QelMathFunctionXY *x = nullptr, *y = nullptr, *z = nullptr;
    surface->GetEquations(x, y, z);
    const QelSurParam middle = limits.GetMiddle();
    _Limit = QelMathNormal(x, y, z, middle.GetU(), middle.GetV(), &tolerance, configuration);
  }

  bool Eval(double u, double v, QelMathVector& n, QelMathVector& nu, QelMathVector& nv) const {
    if (_Plain.EvalUpToFirstDeriv(u, v, n, nu, nv)) return true;
    if (_Limit.EvalNormalAndDeriv(n, nu, nv, u, v)) return true;
    n = nu = nv = QelMathVector();
    return false;
  }

 private:
  QelSurNormal _Plain;
  QelMathNormal _Limit;
};

class QelFrFOffsetSurCx2 : public QelFrFOffsetSur {
 public:
  QelFrFOffsetSurCx2(QelGeoFactory* factory, QelSurface* surface, const double corners[4],
                     double tolerance, int keepKnots)
      : _Factory(factory),
        _Surface(surface),
        _Limits(surface->GetLimits()),
        _Tolerance(0),
        _KeepKnots(keepKnots) {
    RequirePolesWithinModel();
    SetOffsets(corners);
    SetTolerance(tolerance);
  }

  /// A run that raises leaves no result and no deviation: the former result stays in the factory,
  /// the caller's, but is no longer given.
  void Run() override {
    const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
    _Result = nullptr;
    _MaxDeviation = 0.0;
    _ApproximationMode ? RunApproximation() : RunFitting();
  }
  QelNurbsSurface* GetSurface() override { return _Result; }
  double GetMaxDeviation() override { return _MaxDeviation; }
  /// A degree below 1 is refused, and the former ones kept.
  void SetMaxDegrees(int u, int v) override {
    QelRequireAtLeast(std::min(u, v), 1, "degree", QelInputErrorClass::kOperator);
    if (u == _MaxDegreeU && v == _MaxDegreeV) return;
    _MaxDegreeU = std::min(u, kHighestDegree);
    _MaxDegreeV = std::min(v, kHighestDegree);
    Release();
  }
  void SetOffsets(const double corners[4]) override;
  /// Refused unless finite and at least the noise length of the model, 1e-9 s: two computed
  /// values closer than that are one, so a smaller tolerance can be neither met nor seen, and the
  /// approximation path would cut arcs to its limits to chase it. The bound is the figure as
  /// written: 1e-12 is accepted at scale 1e-3, where the product rounds a little above it. `Run`
  /// refuses a tolerance below the rounding of the offset's values, which depends on the level.
  void SetTolerance(double tolerance) override {
    QelRequirePositive(tolerance, "tolerance", QelInputErrorClass::kOperator);
    if (!(tolerance * (1 + kBoundRounding) >= Tolerance().GetNoiseLength())) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "tolerance",
                           QelDescribeValue("%g is below %g, the noise length of the model",
                                            tolerance, Tolerance().GetNoiseLength()));
    }
    _Tolerance = tolerance;
  }
  /// The samples and knots of the former domain are released with it. Limits that are not
  /// finite, or of no width in a direction, are refused and the former ones kept.
  void SetLimits(const QelSurLimits& limits) override {
    QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
    _Limits = limits;
    Release();
  }
  void SetApproximationMode(unsigned char mode) override { _ApproximationMode = mode; }
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override {
    _Configuration.SetSoftwareConfiguration(configuration);
  }

 private:
  const QelTolerance& Tolerance() const {
    return _Factory && _Factory->GetTolerance() ? *_Factory->GetTolerance()
                                                : QelGetDefaultTolerance();
  }
  void Release() {
    _KnotsU.reset();
    _KnotsV.reset();
    _Samples.reset();
  }
  void RequirePolesWithinModel() const;
  void StartingKnots();
  void Sample();
  void OffsetTheSamples();
  void RunFitting();
  void RunApproximation();
  OffsetNormal Normal() const {
    return OffsetNormal(_Factory, _Configuration.GetSoftwareConfiguration(), _Surface, _Limits,
                        Tolerance());
  }
  QelMathPoint OffsetPoint(const OffsetNormal& normal, double u, double v) const;
  double LargestGapToOffset(const QelNurbsSurface& fitted) const;
  double RoundingOfValues() const;
  void RequireToleranceAboveRounding() const;

  QelGeoFactory* _Factory;
  QelSurface* _Surface;
  QelSurLimits _Limits;
  QelNurbsSurface* _Result = nullptr;
  std::unique_ptr<QelKnotVector> _KnotsU, _KnotsV;
  double _Law[4] = {};
  double _Tolerance;
  double _MaxDeviation = 0.0;
  int _MaxDegreeU = 11, _MaxDegreeV = 11;
  int _DegreeU = 5, _DegreeV = 5;
  int _KeepKnots;
  int _ApproximationMode = 0;
  QelFrFConfiguration _Configuration;
  std::unique_ptr<OffsetSamples> _Samples;
  int _ConstantLaw = 0;
};

/// Past the infinite length of the model the rounding of a pole outgrows any tolerance, and the
/// offset's deviation with it; the surface fits refuse such poles too.
void QelFrFOffsetSurCx2::RequirePolesWithinModel() const {
  const QelNurbsSurface* nurbs = QelCast<QelNurbsSurface>(_Surface->GetBasicSurface());
  if (nurbs) {
    QelRequirePolesWithin(*nurbs, Tolerance().GetInfiniteLength(), "surface",
                          QelInputErrorClass::kOperator);
  }
}

/// The bilinear law that takes the corner values, or d0 alone when they are equal within the
/// resolution: a law far from the origin would otherwise turn their noise into an offset. A
/// corner that is not finite, or past the infinite length of the model, is refused.
void QelFrFOffsetSurCx2::SetOffsets(const double c[4]) {
  for (int k = 0; k < 4; ++k) {
    QelRequireWithin(c[k], Tolerance().GetInfiniteLength(), "offset",
                     QelInputErrorClass::kOperator);
  }
  const double resolution = Tolerance().GetNoiseLength();
  _ConstantLaw = std::abs(c[1] - c[0]) <= resolution && std::abs(c[2] - c[1]) <= resolution &&
                 std::abs(c[3] - c[2]) <= resolution;
  if (_ConstantLaw) {
    _Law[0] = c[0];
    _Law[1] = _Law[2] = _Law[3] = 0.0;
    return;
  }
  const double uL = _Limits.GetULow(), vL = _Limits.GetVLow();
  const double a = 1 / (_Limits.GetUHigh() - uL), b = 1 / (_Limits.GetVHigh() - vL);
  _Law[3] = (c[0] + c[3] - c[1] - c[2]) * a * b;
  _Law[2] = (c[2] - c[0]) * b - uL * _Law[3];
  _Law[1] = (c[1] - c[0]) * a - vL * _Law[3];
  _Law[0] = c[0] - (vL * _Law[2] + uL * _Law[1] + uL * vL * _Law[3]);
}

/// The degrees of the surface where it has knots (1 along the straight direction of the ruled
/// kinds, both for a plane), 5 elsewhere; one arc on the limits unless its knots are kept.
void QelFrFOffsetSurCx2::StartingKnots() {
  const QelKnotVector* ownU = _Surface->GetKnotVectorU();
  const QelKnotVector* ownV = _Surface->GetKnotVectorV();
  const QelGeometricType type = _Surface->GetType();
  _DegreeU = ownU ? ownU->GetDegree() : 5;
  _DegreeV = ownV ? ownV->GetDegree() : 5;
  if (!ownV && ownU &&
      (type == 0x60B0004 || type == QelGenericRuledSurfaceType ||
       type == QelTabulatedCylinderType)) {
    _DegreeV = 1;
  }
  if (!ownU && !ownV) {
    if (type == QelPlaneType) {
      _DegreeU = _DegreeV = 1;
    } else if (type == QelCylinderType || type == QelConeType) {
      _DegreeV = 1;
    }
  }
  // Kept knots cover the limits, not the whole surface: a sub-domain asked is the result's range.
  const auto make = [this](const QelKnotVector* own, int degree, double low, double high) {
    if (own && _KeepKnots) {
      return std::make_unique<QelKnotVector>(
          KnotsOver(*own, low, high, Tolerance().GetNoiseLength(), Tolerance()));
    }
    return std::make_unique<QelKnotVector>(
        QelKnotVector::CreateOneArc(degree, low, high, &Tolerance()));
  };
  _KnotsU = make(ownU, _DegreeU, _Limits.GetULow(), _Limits.GetUHigh());
  _KnotsV = make(ownV, _DegreeV, _Limits.GetVLow(), _Limits.GetVHigh());
}

/// Samples at the Greville abscissae of the knots and `steps` points between them, enough for
/// the highest degree on every arc.
void QelFrFOffsetSurCx2::Sample() {
  auto samples = std::make_unique<OffsetSamples>();
  const auto parameters = [](const QelKnotVector& knots, int maxDegree, std::vector<double>& out) {
    const int k = knots.GetNumberOfKnots(), p = knots.GetNumberOfControlPoints();
    const int steps = std::max(2, ((k - 1) * (maxDegree + 1) + 8) / (p - 1));
    for (int r = 1; r < p; ++r) {
      const double a = knots.ParameterAssociatedToVertexRank(r);
      const double b = knots.ParameterAssociatedToVertexRank(r + 1);
      for (int s = 0; s < steps; ++s) out.push_back(a + (b - a) * s / steps);
    }
    out.push_back(knots.ParameterAssociatedToVertexRank(p));
  };
  parameters(*_KnotsU, _MaxDegreeU, samples->u);
  parameters(*_KnotsV, _MaxDegreeV, samples->v);
  samples->countU = int(samples->u.size());
  samples->countV = int(samples->v.size());
  const std::size_t count = std::size_t(samples->countU) * samples->countV;
  samples->s.resize(count);
  samples->su.resize(count);
  samples->sv.resize(count);
  samples->n.resize(count);
  samples->nu.resize(count);
  samples->nv.resize(count);
  const OffsetNormal normal = Normal();
  QelMathVector partials[3];
  for (int i = 0; i < samples->countU; ++i) {
    for (int j = 0; j < samples->countV; ++j) {
      const std::size_t k = std::size_t(i) * samples->countV + j;
      const double u = samples->u[i], v = samples->v[j];
      _Surface->EvalPartials(QelSurParam(u, v), 1, partials);
      samples->s[k] = QelMathPoint() + partials[0];
      samples->su[k] = partials[1];
      samples->sv[k] = partials[2];
      normal.Eval(u, v, samples->n[k], samples->nu[k], samples->nv[k]);
    }
  }
  _Samples = std::move(samples);
}

void QelFrFOffsetSurCx2::OffsetTheSamples() {
  OffsetSamples& s = *_Samples;
  const std::size_t count = s.s.size();
  s.o.resize(count);
  s.ou.resize(count);
  s.ov.resize(count);
  for (int i = 0; i < s.countU; ++i) {
    for (int j = 0; j < s.countV; ++j) {
      const std::size_t k = std::size_t(i) * s.countV + j;
      const double u = s.u[i], v = s.v[j];
      const double d = _Law[0] + _Law[1] * u + _Law[2] * v + _Law[3] * u * v;
      const double du = _Law[1] + _Law[3] * v, dv = _Law[2] + _Law[3] * u;
      s.o[k] = s.s[k] + s.n[k] * d;
      s.ou[k] = s.su[k] + s.nu[k] * d + s.n[k] * du;
      s.ov[k] = s.sv[k] + s.nv[k] * d + s.n[k] * dv;
    }
  }
}

void QelFrFOffsetSurCx2::RunFitting() {
  if (!_Surface || !_Factory) QelVyrRaiseNull();
  RequireToleranceAboveRounding();
  StartingKnots();
  if (!_Samples) Sample();
  OffsetTheSamples();
  if (_KnotsU->GetDegree() > _MaxDegreeU) _KnotsU->SetDegree(_MaxDegreeU);
  if (_KnotsV->GetDegree() > _MaxDegreeV) _KnotsV->SetDegree(_MaxDegreeV);
  const int nU = _KnotsU->GetNumberOfControlPoints(), nV = _KnotsV->GetNumberOfControlPoints();
  QelMathGridOfPoints placeholder(nU, nV);
  for (int i = 0; i < nU; ++i)
    for (int j = 0; j < nV; ++j) placeholder.SetPoint(QelMathPoint(i, j, 0), i, j);
  // The caller's only once the fit is done: a fit that raises leaves no surface behind.
  QelTemporary<QelNurbsSurface> result(
      _Factory->CreateNurbsSurface(*_KnotsU, *_KnotsV, false, placeholder));
  OffsetSamples& s = *_Samples;
  const std::unique_ptr<QelFitToPtsAndDeriv> fitter(CreateQelFitToPtsAndDeriv(
      Tolerance(), s.o.data(), s.ou.data(), s.ov.data(), 1.0, 1.0, _KnotsU.get(), _KnotsV.get(),
      s.countU, s.countV, s.u.data(), s.v.data(), result.Get()));
  fitter->SetKeepData(1);
  // The fitter sees its samples only, and between them a fit can lie farther from the offset: a
  // fit is done when the offset itself, measured densely, is within the tolerance.
  double measured = 0;
  while (_KnotsU->GetDegree() <= _MaxDegreeU && _KnotsV->GetDegree() <= _MaxDegreeV) {
    fitter->Run();
    measured = -1;
    if (fitter->CheckPoints(_Tolerance) == 0) {
      measured = LargestGapToOffset(*result.Get());
      if (measured <= _Tolerance) break;
    }
    const bool raiseU = _KnotsU->GetDegree() < _MaxDegreeU;
    const bool raiseV = _KnotsV->GetDegree() < _MaxDegreeV;
    if (!raiseU && !raiseV) break;
    if (raiseU) _KnotsU->SetDegree(_KnotsU->GetDegree() + 1);
    if (raiseV) _KnotsV->SetDegree(_KnotsV->GetDegree() + 1);
    fitter->SetKnotVectors(_KnotsU.get(), _KnotsV.get());
  }
  fitter->GetMaxPointDeviation(&_MaxDeviation);
  if (measured < 0) measured = LargestGapToOffset(*result.Get());
  _MaxDeviation = std::max(_MaxDeviation, measured);
  _Result = result.Release();
}

QelMathPoint QelFrFOffsetSurCx2::OffsetPoint(const OffsetNormal& normal, double u, double v) const {
  QelMathVector partials[3], n, nu, nv;
  _Surface->EvalPartials(QelSurParam(u, v), 0, partials);
  normal.Eval(u, v, n, nu, nv);
  const double d = _Law[0] + _Law[1] * u + _Law[2] * v + _Law[3] * u * v;
  return QelMathPoint() + (partials[0] + n * d);
}

/// Where the normal fails the offset is the surface's point, as in the samples.
double QelFrFOffsetSurCx2::LargestGapToOffset(const QelNurbsSurface& fitted) const {
  const OffsetNormal normal = Normal();
  const int level = GetVyrLevel(_Configuration.GetSoftwareConfiguration());
  const GapClimbStart start = level >= QelVyrVersionLevel_Offset_GapClimbedAlongRidges
                                  ? GapClimbStart::kRidges
                                  : GapClimbStart::kPeaks;
  const GapClimbSearches searches =
      level >= QelVyrVersionLevel_ApproxSurface_PeaksBetweenSamplesFound
          ? GapClimbSearches::kOnToTheTop
      : level >= QelVyrVersionLevel_Offset_GapClimbedAlongDiagonals
          ? GapClimbSearches::kAlsoAlongDiagonals
          : GapClimbSearches::kAlongUAndV;
  return LargestGapAtEqualParameters(
      fitted, [&](double u, double v) { return OffsetPoint(normal, u, v); }, start, searches);
}

/// Rising parameters of [low, high] at even steps on every arc of `knots` inside it, or on the
/// whole range without knots: a knot inside comes once.
std::vector<double> ParametersOnEveryArc(const QelKnotVector* knots, double low, double high) {
  constexpr int kStepsPerArc = 8;
  std::vector<double> ends{low};
  if (knots) {
    for (int rank = 0; rank < knots->GetNumberOfKnots(); ++rank) {
      const double knot = knots->GetKnots()[rank];
      if (knot > low && knot < high) ends.push_back(knot);
    }
  }
  ends.push_back(high);
  std::vector<double> parameters{low};
  for (std::size_t arc = 1; arc < ends.size(); ++arc) {
    for (int i = 1; i <= kStepsPerArc; ++i) {
      parameters.push_back(std::lerp(ends[arc - 1], ends[arc], double(i) / kStepsPerArc));
    }
  }
  return parameters;
}

/// The rounding of the offset's values, from their largest coordinate at even steps of every arc
/// of the surface's own knots inside the limits, so that a far pole or a heavy weight between
/// even parameters of the limits is seen: the fits tell no deviation below it from none. Samples
/// can only under-read the largest coordinate, never over-read it.
double QelFrFOffsetSurCx2::RoundingOfValues() const {
  const OffsetNormal normal = Normal();
  const std::vector<double> us =
      ParametersOnEveryArc(_Surface->GetKnotVectorU(), _Limits.GetULow(), _Limits.GetUHigh());
  const std::vector<double> vs =
      ParametersOnEveryArc(_Surface->GetKnotVectorV(), _Limits.GetVLow(), _Limits.GetVHigh());
  double largest = 0;
  for (const double u : us) {
    for (const double v : vs) {
      const QelMathPoint point = OffsetPoint(normal, u, v);
      for (const double c : {point.GetX(), point.GetY(), point.GetZ()}) {
        if (std::isfinite(c)) largest = std::max(largest, std::abs(c));
      }
    }
  }
  return QelApproxSurfaceRounding(largest);
}

/// A tolerance below the rounding of the values can be neither met nor seen: the fits would work
/// down to the rounding, cutting arcs toward their caps, for a surface that misses it anyway. The
/// setter's bound, the noise length of the model, lies below the rounding only where the factory's
/// scale is too small for the model.
void QelFrFOffsetSurCx2::RequireToleranceAboveRounding() const {
  if (GetVyrLevel(_Configuration.GetSoftwareConfiguration()) <
      QelVyrVersionLevel_Offset_ToleranceAboveValuesRounding) {
    return;
  }
  const double rounding = RoundingOfValues();
  if (!(_Tolerance >= rounding)) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "tolerance",
                         QelDescribeValue("%g is below %g, the rounding of the offset's values",
                                          _Tolerance, rounding));
  }
}

/// The cap on the samples at which the approximation checks its fits at that level; 0 for none.
double ApproximationChecks(int level) {
  if (level >= QelVyrVersionLevel_Offset_ApproximationChecksRaised) {
    return kRaisedApproximationChecks;
  }
  return level >= QelVyrVersionLevel_Offset_ApproximationChecksCapped ? kApproximationChecks : 0;
}

void QelFrFOffsetSurCx2::RunApproximation() {
  Release();
  if (!_Surface || !_Factory) QelVyrRaiseNull();
  RequireToleranceAboveRounding();
  StartingKnots();
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  QelFrFOffsetSurEvaluator evaluator(_Factory, configuration, _Surface, _Law);
  const QelFrFOffsetEquation x(&evaluator, 0, Tolerance()), y(&evaluator, 1, Tolerance()),
      z(&evaluator, 2, Tolerance());
  const std::unique_ptr<QelFrFApproxSurface> approximation(QelCreateFrFApproxSurface(
      _Factory, configuration, &x, &y, &z, QelMathInterval(_Limits.GetULow(), _Limits.GetUHigh()),
      QelMathInterval(_Limits.GetVLow(), _Limits.GetVHigh()), _Tolerance, QelSkillAdvanced));
  if (!approximation) QelVyrRaiseNull();
  approximation->SetMaxDegrees(_MaxDegreeU, _MaxDegreeV, true);
  if (GetVyrLevel(configuration) >= QelVyrVersionLevel_Offset_DegreesRaisedWhileTheyPay) {
    approximation->SetStartingDegrees(StartingDegree(_Surface->GetKnotVectorU()),
                                      StartingDegree(_Surface->GetKnotVectorV()));
  }
  // Held at a continuity the offset has not, an imposed knot makes the approximation split the
  // cells beside it round after round: a C2 knot of a bicubic is only C1 in its offset (on a
  // rational bicubic of 2 x 2 arcs at 1e-8, 116 x 111 poles in 7.3 s instead of about 60 x 50 in
  // under a second).
  approximation->SetInternalContinuity(
      OffsetContinuity(_Surface->GetKnotVectorU(), _Limits.GetULow(), _Limits.GetUHigh(), 2),
      OffsetContinuity(_Surface->GetKnotVectorV(), _Limits.GetVLow(), _Limits.GetVHigh(), 2));
  // The offset breaks where the surface does, at its inner knots, and an approximation of
  // functions cannot see a break: it would split the cells about each break line, round after
  // round, to follow it (on a rational bicubic of 2 x 2 arcs, 30 x 35 poles in 0.4 s instead of
  // 22 x 24 in 0.02 s). So the surface's inner knots are imposed whether its knots are kept or
  // not; keeping them also caps the arcs at the surface's.
  if (_KeepKnots) {
    approximation->SetMaxNbArcs(_KnotsU->GetNumberOfKnots() - 1, _KnotsV->GetNumberOfKnots() - 1);
  }
  approximation->SetImposedKnots(InnerKnots(_Surface->GetKnotVectorU()),
                                 InnerKnots(_Surface->GetKnotVectorV()));
  approximation->RefineAcrossNarrowFeatures();
  if (const double checks = ApproximationChecks(GetVyrLevel(configuration)); checks > 0) {
    approximation->SetMaxChecks(checks);
  }
  approximation->Run();
  _Result = approximation->GetSurface();
  _MaxDeviation = approximation->GetMaxDeviation();
}

}  // namespace

QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                       const double corners[4], double tolerance, int keepKnots,
                                       QelSkillValue skill) {
  if (!factory || !surface) {
    QelVyrnull();
    return nullptr;
  }
  auto op = std::make_unique<QelFrFOffsetSurCx2>(factory, surface, corners, tolerance, keepKnots);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                       const double corners[4], double tolerance,
                                       QelSkillValue skill) {
  return QelCreateFrFOffsetSur(factory, surface, corners, tolerance, 0, skill);
}

QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface, double offset,
                                       double tolerance, int keepKnots, QelSkillValue skill) {
  const double corners[4] = {offset, offset, offset, offset};
  return QelCreateFrFOffsetSur(factory, surface, corners, tolerance, keepKnots, skill);
}

QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface, double offset,
                                       double tolerance, QelSkillValue skill) {
  return QelCreateFrFOffsetSur(factory, surface, offset, tolerance, 0, skill);
}

}  // namespace galvorn
