#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/generic_ruled_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/editing/surface_fitting_cx2.h"

// The fit of a grid of samples of the surface: rows fitted by curves on one knot vector, then
// their poles fitted across. Also the tests of patch lengths that the whole fitter uses.

namespace galvorn {
namespace {

constexpr const char* kCatalog = "QelGeometricObjects";
constexpr int kIsoCurveCount = 4;  // iso curves at the fractions k / 4
constexpr int kSamplesPerInterval = 25;

[[noreturn]] void RaiseNoResult() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleSurfaceType,
                            "QelSurFittingToNurbsSur");
}

// The distinct values of a knot vector.
std::vector<double> DistinctKnots(const QelKnotVector& knots) {
  return std::vector<double>(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
}

// Cuts a rising list to [low, high] with threshold t: the values just outside become the bounds
// unless a value inside lies within t of them, which then does.
void Clip(std::vector<double>& values, double low, double high, double threshold) {
  const int count = static_cast<int>(values.size());
  if (count < 2) return;
  int a = std::max<int>(
      1, std::count_if(values.begin(), values.end(), [&](double x) { return x <= low; }));
  int b = std::max<int>(
      1, std::count_if(values.begin(), values.end(), [&](double x) { return x >= high; }));
  a = std::min(a, count - 1);
  b = std::min(b, count - 1);
  if (values[a] - low >= threshold) --a;
  values[a] = low;
  if (high - values[count - b - 1] >= threshold) --b;
  values[count - b - 1] = high;
  const int kept = std::max(0, count - a - b);
  values = std::vector<double>(values.begin() + a, values.begin() + a + kept);
}

// Appends the values of `fresh` lying farther than the tolerance from every main value.
void Merge(std::vector<double>& main, const std::vector<double>& fresh, double tolerance) {
  std::vector<double> merged;
  merged.reserve(main.size() + fresh.size());
  for (std::size_t i = 0; i < main.size(); ++i) {
    merged.push_back(main[i]);
    if (i + 1 == main.size()) break;
    for (double x : fresh) {
      if (x > main[i] + tolerance && x < main[i + 1] - tolerance) merged.push_back(x);
    }
  }
  main = std::move(merged);
}

// Drops each value closer than the tolerance to the last one kept.
void RemoveDuplicates(std::vector<double>& values, double tolerance) {
  std::vector<double> kept;
  for (double x : values) {
    if (kept.empty() || std::abs(x - kept.back()) >= tolerance) kept.push_back(x);
  }
  values = std::move(kept);
}

// The samples per arc of a direction whose first sampling gave `count` values with `perArc`,
// within a budget of points.
int AdjustSamplesPerArc(int count, int perArc, int degree, int budget) {
  if (count > budget) {
    perArc = std::max(degree, static_cast<int>(std::floor(double(budget) / count + 0.5)) * perArc);
  }
  if (count < 10) {
    perArc = std::max(degree, static_cast<int>(std::floor(10.0 / count + 0.5)) * perArc);
  }
  return perArc;
}

// One curve fitting of rows of points, each at the given parameters.
struct RowFit {
  std::unique_ptr<QelFrFNurbsMultiForm> form;
  double deviation = 0;
};

}  // namespace

// ---- Tests of patch lengths ----

int QelSurFittingToNurbsSurCx2::IsoLineTest(const QelSurface& surface, double u0, double u1,
                                            double v0, double v1, int count, int direction) const {
  if (count == 0) {
    QelVyrnull();
    return 0;
  }
  for (int i = 0; i <= count; ++i) {
    const double f = double(i) / count;
    QelMathPoint p[3];
    if (direction == 1) {
      const double v = v0 + (v1 - v0) * f;
      p[0] = surface.EvalPoint(surface.CreateParam(u0, v));
      p[1] = surface.EvalPoint(surface.CreateParam(0.5 * (u0 + u1), v));
      p[2] = surface.EvalPoint(surface.CreateParam(u1, v));
    } else {
      const double u = u0 + (u1 - u0) * f;
      p[0] = surface.EvalPoint(surface.CreateParam(u, v0));
      p[1] = surface.EvalPoint(surface.CreateParam(u, 0.5 * (v0 + v1)));
      p[2] = surface.EvalPoint(surface.CreateParam(u, v1));
    }
    if ((p[1] - p[0]).Norm() + (p[2] - p[1]).Norm() > _InternalMinLength) return 1;
  }
  return 0;
}

int QelSurFittingToNurbsSurCx2::PatchTest(const QelSurface& surface, double u0, double u1,
                                          double v0, double v1, int degreeU, int degreeV) const {
  const QelMathPoint a = surface.EvalPoint(surface.CreateParam(u0, v0));
  const QelMathPoint b = surface.EvalPoint(surface.CreateParam(u0, v1));
  const QelMathPoint c = surface.EvalPoint(surface.CreateParam(u1, v0));
  const double squaredMin = _InternalMinLength * _InternalMinLength;
  if ((a - b).SquareNorm() < squaredMin && !IsoLineTest(surface, u0, u1, v0, v1, degreeV, 2)) {
    return 0;
  }
  if ((a - c).SquareNorm() < squaredMin && !IsoLineTest(surface, u0, u1, v0, v1, degreeU, 1)) {
    return 0;
  }
  return 1;
}

int QelSurFittingToNurbsSurCx2::ShortPatchRuns(const QelNurbsSurface& surface) const {
  const QelKnotVector& knotsU = *surface.GetKnotVectorU();
  const QelKnotVector& knotsV = *surface.GetKnotVectorV();
  const int arcsU = knotsU.GetNumberOfArcs();
  const int arcsV = knotsV.GetNumberOfArcs();
  if (arcsU == 1 && arcsV == 1) return -1;
  std::vector<signed char> passes(std::size_t(arcsU) * arcsV, -1);  // -1: not yet known
  auto patchPasses = [&](int i, int j) {
    signed char& known = passes[std::size_t(i) * arcsV + j];
    if (known < 0) {
      known = static_cast<signed char>(
          PatchTest(surface, knotsU.GetKnots()[i], knotsU.GetKnots()[i + 1], knotsV.GetKnots()[j],
                    knotsV.GetKnots()[j + 1], knotsU.GetDegree(), knotsV.GetDegree()));
    }
    return known == 1;
  };
  for (int i = 0; i < arcsU; ++i) {
    bool any = false;
    for (int j = 0; j < arcsV && !any; ++j) any = patchPasses(i, j);
    if (!any) return 1;
  }
  for (int j = 0; j < arcsV; ++j) {
    bool any = false;
    for (int i = 0; i < arcsU && !any; ++i) any = patchPasses(i, j);
    if (!any) return 1;
  }
  return 0;
}

// ---- Parameter lists ----

// The parameter step over which the working surface, at its largest speed in that direction
// over the limits to fit, moves by `length`; a direction that does not move keeps the length.
double QelSurFittingToNurbsSurCx2::StepOfLength(double length, int direction) const {
  const QelSurLimits& limits = _LimitsToFit ? *_LimitsToFit : _Working->GetLimits();
  constexpr int kSteps = 16;
  double speed = 0;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      QelMathVector d[3];
      _Working->EvalPartials(QelSurParam(double(i) / kSteps, double(j) / kSteps, limits), 1, d);
      speed = std::max(speed, d[direction].Norm());
    }
  }
  return speed > Tolerance().GetZeroLength() ? length / speed : length;
}

// The shortest step between two samples of a direction: the internal minimum length (a length)
// as a step of the parameters from the spacing level on; before it the length itself.
double QelSurFittingToNurbsSurCx2::SampleSpacing(int direction) const {
  if (_Configuration.GetLevel() < QelVyrVersionLevel_SurfaceFitting_SpacingFromSpeed || !_Working) {
    return _InternalMinLength;
  }
  return StepOfLength(_InternalMinLength, direction);
}

std::vector<double> QelSurFittingToNurbsSurCx2::KnotSamples(const QelKnotVector& knots,
                                                            int direction, int perArc,
                                                            const double* range) const {
  const std::vector<double> k = DistinctKnots(knots);
  const int arcs = static_cast<int>(k.size()) - 1;
  const double threshold =
      std::max(SampleSpacing(direction), (k.back() - k.front()) / (arcs * perArc + 1) / 100);
  std::vector<double> values{k.front()};
  for (int i = 1; i <= arcs; ++i) {
    for (int j = 1; j <= perArc; ++j) {
      const double candidate = k[i - 1] + j * (k[i] - k[i - 1]) / perArc;
      if (std::abs(candidate - values.back()) > threshold || k.size() == 2) {
        values.push_back(candidate);
      } else if (i == arcs && j == perArc) {
        values.back() = candidate;  // the list always ends at the last knot
      }
    }
  }
  if (range) Clip(values, range[0], range[1], threshold);
  return values;
}

std::vector<double> QelSurFittingToNurbsSurCx2::ListSamples(const std::vector<double>& k,
                                                            int direction, int perArc,
                                                            const double* range) const {
  const double spacing = SampleSpacing(direction);
  std::vector<double> values{k.front()};
  const int arcs = static_cast<int>(k.size()) - 1;
  for (int i = 1; i <= arcs; ++i) {
    for (int j = 1; j <= perArc; ++j) {
      const double candidate = k[i - 1] + j * (k[i] - k[i - 1]) / perArc;
      if (std::abs(candidate - values.back()) > spacing || k.size() == 2 ||
          (i == arcs && j == perArc)) {
        values.push_back(candidate);
      }
    }
  }
  if (range) Clip(values, range[0], range[1], spacing);
  return values;
}

const double* QelSurFittingToNurbsSurCx2::RangeOf(int direction, double range[2]) const {
  if (!_LimitsToFit) return nullptr;
  range[0] = direction == 1 ? _LimitsToFit->GetULow() : _LimitsToFit->GetVLow();
  range[1] = direction == 1 ? _LimitsToFit->GetUHigh() : _LimitsToFit->GetVHigh();
  return range;
}

// The knots of curves fitted to iso lines of the surface, mapped onto its parameter. Direction 2
// gives v values, from the lines of constant u.
std::vector<double> QelSurFittingToNurbsSurCx2::FittedIsoKnots(int direction) const {
  QelGeoFactory* const factory = GetFactory();
  const QelSurface& surface = *_Working;
  const QelSurLimits& limits = surface.GetLimits();
  // Knots closer than the internal minimum length, or the noise length, along the surface are
  // one: a length, taken as a step of the parameters from the merge level on.
  const double length = std::max(_InternalMinLength, Tolerance().GetNoiseLength());
  const double tolerance =
      _Configuration.GetLevel() >= QelVyrVersionLevel_SurfaceFitting_IsoKnotsMergedByLength
          ? StepOfLength(length, direction)
          : length;
  const double low = direction == 2 ? limits.GetVLow() : limits.GetULow();
  const double high = direction == 2 ? limits.GetVHigh() : limits.GetUHigh();
  std::vector<double> collected;
  for (int k = 0; k <= kIsoCurveCount; ++k) {
    const double f = double(k) / kIsoCurveCount;
    QelSurParam start, end;
    if (direction == 2) {
      const double u = limits.GetULow() + f * (limits.GetUHigh() - limits.GetULow());
      start = surface.CreateParam(u, low), end = surface.CreateParam(u, high);
    } else {
      const double v = limits.GetVLow() + f * (limits.GetVHigh() - limits.GetVLow());
      start = surface.CreateParam(low, v), end = surface.CreateParam(high, v);
    }
    QelTemporary<QelPLine> line(factory->CreatePLine(start, end, &surface));
    const QelCrvLimits lineLimits = line->GetLimits();
    const double chord = (surface.EvalPoint(start) - surface.EvalPoint(end)).Norm();
    if (chord < factory->GetResolution() &&
        QelMassProperties1D(line.Get()).GetLength() < factory->GetResolution()) {
      continue;
    }
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
        QelCreateCrvFittingToNurbsCrv(factory, GetSoftwareConfiguration(), line.Get(), lineLimits,
                                      _MaxDeviation, 0, QelSkillAdvanced));
    fitting->ImposeSameParametrization();
    fitting->Set3DOutput();
    fitting->SetInternalMinLength(_InternalMinLength);
    const int maxDegree = direction == 2 ? _MaxDegV : _MaxDegU;
    const int maxArcs = direction == 2 ? _MaxArcsV : _MaxArcsU;
    if (maxDegree) fitting->SetMaxDegree(maxDegree);
    if (maxArcs) fitting->SetMaxArcs(maxArcs);
    fitting->Run();
    // The fitter's result may be the line itself: read its knots off the multiform.
    const std::unique_ptr<QelFrFNurbsMultiForm> form(fitting->GetMultiForm());
    if (!form) continue;
    std::vector<double> knots = DistinctKnots(*form->GetKnotVector());
    const double t0 = lineLimits.GetLowValue(), t1 = lineLimits.GetHighValue();
    for (double& x : knots) x = low + (x - t0) / (t1 - t0) * (high - low);
    if (collected.empty()) {
      collected = knots;
    } else if (knots.size() > 2) {
      Merge(collected, std::vector<double>(knots.begin() + 1, knots.end() - 1), tolerance);
    }
  }
  if (collected.size() < 2) collected = {low, high};
  RemoveDuplicates(collected, tolerance);
  return collected;
}

// ---- The sampled paths ----

void QelSurFittingToNurbsSurCx2::FitSamples() {
  const QelSurface& working = *_Working;
  if (const QelNurbsSurface* nurbs = QelCast<QelNurbsSurface>(&working)) {
    FitNurbsSamples(*nurbs->GetKnotVectorU(), *nurbs->GetKnotVectorV());
  } else if (const QelFilletSurface* fillet = QelCast<QelFilletSurface>(&working)) {
    FitFilletSamples(*fillet);
  } else if (const QelGenericRuledSurface* ruled = QelCast<QelGenericRuledSurface>(&working)) {
    FitRuledSamples(ruled->GetKnotDirection() == 0 ? 1 : ruled->GetKnotDirection());
  } else if (_Intermediate) {
    ReplaceSurfaceToConvert(_Intermediate);
    _Working = _Intermediate;
    FitNurbsSamples(*_Intermediate->GetKnotVectorU(), *_Intermediate->GetKnotVectorV());
  } else if (working.GetKnotVectorU() && working.GetKnotVectorV()) {
    FitNurbsSamples(*working.GetKnotVectorU(), *working.GetKnotVectorV());
  } else {
    FitIsoCurveSamples();
  }
}

void QelSurFittingToNurbsSurCx2::FitNurbsSamples(const QelKnotVector& knotsU,
                                                 const QelKnotVector& knotsV) {
  const int perArc = 5 * std::max(knotsU.GetDegree(), knotsV.GetDegree());
  double rangeU[2], rangeV[2];
  const double* clipU = RangeOf(1, rangeU);
  const double* clipV = RangeOf(2, rangeV);
  const int countU = static_cast<int>(KnotSamples(knotsU, 1, perArc, clipU).size());
  const int countV = static_cast<int>(KnotSamples(knotsV, 2, perArc, clipV).size());
  const int firstDirection = countU < countV ? 1 : 2;
  const int budgetU = firstDirection == 1 ? 200 : 2000;
  const int budgetV = firstDirection == 1 ? 2000 : 200;
  std::vector<double> u = KnotSamples(
      knotsU, 1, AdjustSamplesPerArc(countU, perArc, knotsU.GetDegree(), budgetU), clipU);
  std::vector<double> v = KnotSamples(
      knotsV, 2, AdjustSamplesPerArc(countV, perArc, knotsV.GetDegree(), budgetV), clipV);
  // The surface to convert is by now the NURBS surface a sweep wraps: ask the caller's.
  if (double(u.size()) * double(v.size()) > 1e6 && QelCast<QelSweepSurface>(_Input)) {
    RaiseNoResult();
  }
  FitGrid(firstDirection, std::move(u), std::move(v));
  if (!_ResultSurface) RaiseNoResult();
}

void QelSurFittingToNurbsSurCx2::FitFilletSamples(const QelFilletSurface& fillet) {
  const int spine = fillet.GetSpineDirection() == 0 ? 1 : fillet.GetSpineDirection();
  const QelSurLimits& limits = _LimitsToFit ? *_LimitsToFit : fillet.GetLimits();
  const double low = spine == 1 ? limits.GetVLow() : limits.GetULow();
  const double high = spine == 1 ? limits.GetVHigh() : limits.GetUHigh();
  std::vector<double> across(12);
  for (int i = 0; i < 12; ++i) across[i] = low + (high - low) * i / 11;
  FitAlongKnots(spine, 25, std::move(across));
}

void QelSurFittingToNurbsSurCx2::FitRuledSamples(int direction) {
  const QelSurLimits& current = _Working->GetLimits();
  FitAlongKnots(direction, 10,
                direction == 1 ? std::vector<double>{current.GetVLow(), current.GetVHigh()}
                               : std::vector<double>{current.GetULow(), current.GetUHigh()});
  if (_ResultSurface) GiveResultLimits(_Working->GetLimits());
}

// Rows that run along one direction of the working surface, sampled on its knots in that
// direction (one arc over its maximal limits when it has none) and clipped to the limits to fit;
// `across` places the rows.
void QelSurFittingToNurbsSurCx2::FitAlongKnots(int direction, int perArc,
                                               std::vector<double> across) {
  const QelSurface& surface = *_Working;
  const QelKnotVector* knots = direction == 1 ? surface.GetKnotVectorU() : surface.GetKnotVectorV();
  const QelSurLimits& maximal = surface.GetMaxLimits();
  const QelKnotVector oneArc =
      QelKnotVector::CreateOneArc(1, direction == 1 ? maximal.GetULow() : maximal.GetVLow(),
                                  direction == 1 ? maximal.GetUHigh() : maximal.GetVHigh());
  double range[2];
  std::vector<double> along =
      KnotSamples(knots ? *knots : oneArc, direction, perArc, RangeOf(direction, range));
  if (direction == 1) {
    FitGrid(2, std::move(along), std::move(across));
  } else {
    FitGrid(1, std::move(across), std::move(along));
  }
}

void QelSurFittingToNurbsSurCx2::FitIsoCurveSamples() {
  std::vector<double> v = FittedIsoKnots(2);
  std::vector<double> u = FittedIsoKnots(1);
  const std::size_t knotsFromV = v.size(), knotsFromU = u.size();
  double rangeU[2], rangeV[2];
  u = ListSamples(u, 1, kSamplesPerInterval, RangeOf(1, rangeU));
  v = ListSamples(v, 2, kSamplesPerInterval, RangeOf(2, rangeV));
  FitGrid(knotsFromU <= knotsFromV ? 2 : 1, std::move(u), std::move(v));
}

// ---- The fit of the grid ----

void QelSurFittingToNurbsSurCx2::Thin(std::vector<double>& first, const std::vector<double>& second,
                                      bool alongU) const {
  const double bound = 10 * _InternalMinLength * _InternalMinLength;
  const QelSurface& surface = *_Working;
  auto at = [&](double a, double b) {
    return alongU ? surface.EvalPoint(surface.CreateParam(a, b))
                  : surface.EvalPoint(surface.CreateParam(b, a));
  };
  std::size_t i = 0;
  while (first.size() > 2 && i + 1 < first.size()) {
    bool stays = false;
    for (double other : second) {
      if ((at(first[i + 1], other) - at(first[i], other)).SquareNorm() > bound) {
        stays = true;
        break;
      }
    }
    if (stays) {
      ++i;
    } else {
      first.erase(first.begin() + (i + 2 == first.size() ? i : i + 1));
    }
  }
}

namespace {

// Fits rows of points together. `rows[r]` holds the points of row r + 1.
RowFit FitRows(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
               const std::vector<QelMathSetOfPointsND>& rows, const std::vector<double>& parameters,
               double tolerance, int maxArcs, int degree) {
  if (rows.empty() || rows.front().GetNumberOfPoints() < 2) {
    throw QelGeoObInError("GeoObInDegeneratedSurface_ERR_1001", kCatalog);
  }
  const std::unique_ptr<QelFitting> fitting(
      QelCreateFitting(factory, configuration, nullptr, tolerance, QelSkillAdvanced));
  fitting->SetSizes(static_cast<int>(rows.size()), rows.front().GetNumberOfPoints());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    fitting->SetPoints(static_cast<int>(r) + 1, rows[r]);
  }
  fitting->SetParameters(parameters.data());
  if (maxArcs) fitting->SetMaxNbArcs(maxArcs);
  fitting->SetDegree(degree);
  fitting->Run();
  return {std::unique_ptr<QelFrFNurbsMultiForm>(fitting->GetMultiForm()),
          fitting->GetMaxDeviation()};
}

// The points of the surface on a grid, row by row: direction 1 gives rows of fixed u running along
// v, 2 rows of fixed v running along u.
std::vector<QelMathSetOfPointsND> SampleRows(const QelSurface& surface, int firstDirection,
                                             const std::vector<double>& fixed,
                                             const std::vector<double>& running) {
  std::vector<QelMathSetOfPointsND> rows(fixed.size(), QelMathSetOfPointsND(3));
  for (std::size_t r = 0; r < fixed.size(); ++r) {
    for (double t : running) {
      rows[r].AddPoint(firstDirection == 1 ? surface.EvalPoint(surface.CreateParam(fixed[r], t))
                                           : surface.EvalPoint(surface.CreateParam(t, fixed[r])));
    }
  }
  return rows;
}

// The poles of the rows, rank by rank: column k holds pole k + 1 of every row.
std::vector<QelMathSetOfPointsND> PoleColumns(const QelFrFNurbsMultiForm& rows) {
  const int poleCount = rows.GetNumberOfCPsByForm();
  std::vector<QelMathSetOfPointsND> columns(poleCount, QelMathSetOfPointsND(3));
  for (int k = 1; k <= poleCount; ++k) {
    for (int r = 1; r <= rows.GetNumberOfForms(); ++r) {
      columns[k - 1].AddPoint(rows.GetOneControlPoint(k, r));
    }
  }
  return columns;
}

// The surface of the column fit's poles, on the row knots along the rows and the column knots
// across them.
QelNurbsSurface* SurfaceOfFits(const QelGeoFactory& factory, const QelFrFNurbsMultiForm& rowForm,
                               const QelFrFNurbsMultiForm& columnForm, bool rowsAlongV) {
  const int poleCount = rowForm.GetNumberOfCPsByForm();
  const int crossCount = columnForm.GetNumberOfCPsByForm();
  QelMathGridOfPoints poles(rowsAlongV ? crossCount : poleCount,
                            rowsAlongV ? poleCount : crossCount);
  for (int form = 1; form <= poleCount; ++form) {
    for (int pole = 1; pole <= crossCount; ++pole) {
      const QelMathPoint& p = columnForm.GetOneControlPoint(pole, form);
      if (rowsAlongV) {
        poles.SetPoint(p, pole - 1, form - 1);
      } else {
        poles.SetPoint(p, form - 1, pole - 1);
      }
    }
  }
  const QelKnotVector& knotsU = rowsAlongV ? *columnForm.GetKnotVector() : *rowForm.GetKnotVector();
  const QelKnotVector& knotsV = rowsAlongV ? *rowForm.GetKnotVector() : *columnForm.GetKnotVector();
  return factory.CreateNurbsSurface(knotsU, knotsV, false, poles);
}

// The samples of one direction for a measure at equal parameters: every span between the knots
// of the input and of the result gets 2 (degree + 1) of them, so that no wave of either surface
// falls between two samples; at most kMeasureSamples in all, evenly spread when there would be
// more.
constexpr int kMeasureSamples = 400;
std::vector<double> MeasureAxis(double low, double high, const QelKnotVector* input,
                                const QelKnotVector& result) {
  std::vector<double> breaks = {low, high};
  int degree = result.GetDegree();
  for (const QelKnotVector* knots : {input, &result}) {
    if (!knots) continue;
    degree = std::max(degree, knots->GetDegree());
    for (double knot : DistinctKnots(*knots)) {
      if (knot > low && knot < high) breaks.push_back(knot);
    }
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  const int perSpan = 2 * (degree + 1);
  const int spans = static_cast<int>(breaks.size()) - 1;
  std::vector<double> samples;
  if (spans * perSpan > kMeasureSamples) {
    for (int k = 0; k <= kMeasureSamples; ++k) {
      samples.push_back(std::lerp(low, high, double(k) / kMeasureSamples));
    }
    return samples;
  }
  for (int span = 0; span < spans; ++span) {
    for (int k = 0; k < perSpan; ++k) {
      samples.push_back(std::lerp(breaks[span], breaks[span + 1], double(k) / perSpan));
    }
  }
  samples.push_back(high);
  return samples;
}

// The largest distance between the input and the result at equal (u, v) over the rectangle: the
// samples of `MeasureAxis`, then the highest sampled peaks climbed along u and along v in turn,
// within the neighbouring samples.
double LargestDistanceAtEqualParameters(const QelSurface& input, const QelNurbsSurface& result,
                                        double uLow, double uHigh, double vLow, double vHigh) {
  const std::vector<double> u =
      MeasureAxis(uLow, uHigh, input.GetKnotVectorU(), *result.GetKnotVectorU());
  const std::vector<double> v =
      MeasureAxis(vLow, vHigh, input.GetKnotVectorV(), *result.GetKnotVectorV());
  const auto distance = [&](double a, double b) {
    return input.EvalPoint(input.CreateParam(a, b))
        .DistanceTo(result.EvalPoint(result.CreateParam(a, b)));
  };
  const int nu = static_cast<int>(u.size()), nv = static_cast<int>(v.size());
  std::vector<double> grid(static_cast<std::size_t>(nu) * nv);
  const auto at = [&](int i, int j) -> double& {
    return grid[static_cast<std::size_t>(i) * nv + j];
  };
  double largest = 0;
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) largest = std::max(largest, at(i, j) = distance(u[i], v[j]));
  }
  struct Peak {
    double distance;
    int i, j;
  };
  std::vector<Peak> peaks;
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      bool top = at(i, j) > 0;
      for (int di = -1; di <= 1 && top; ++di) {
        for (int dj = -1; dj <= 1 && top; ++dj) {
          const int a = i + di, b = j + dj;
          if (a >= 0 && a < nu && b >= 0 && b < nv) top = at(a, b) <= at(i, j);
        }
      }
      if (top) peaks.push_back({at(i, j), i, j});
    }
  }
  constexpr int kPeaks = 8, kRounds = 3;
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& a, const Peak& b) { return a.distance > b.distance; });
  if (peaks.size() > kPeaks) peaks.resize(kPeaks);
  for (const Peak& peak : peaks) {
    double top[2] = {u[peak.i], v[peak.j]};
    double here = peak.distance;
    const double low[2] = {u[std::max(peak.i - 1, 0)], v[std::max(peak.j - 1, 0)]};
    const double high[2] = {u[std::min(peak.i + 1, nu - 1)], v[std::min(peak.j + 1, nv - 1)]};
    for (int round = 0; round < kRounds; ++round) {
      for (int direction = 0; direction < 2; ++direction) {
        if (!(high[direction] > low[direction])) continue;
        const auto depth = [&](double t) {
          double point[2] = {top[0], top[1]};
          point[direction] = t;
          return -distance(point[0], point[1]);
        };
        const QelSearchResult found =
            FindBracketedMinimum(depth, low[direction], high[direction], top[direction], -here);
        top[direction] = found.x;
        here = -found.value;
        largest = std::max(largest, here);
      }
    }
  }
  return largest;
}

}  // namespace

// Direction 1: each row is a fixed u and runs along v; 2: a fixed v running along u.
void QelSurFittingToNurbsSurCx2::FitGrid(int firstDirection, std::vector<double> uValues,
                                         std::vector<double> vValues) {
  if (_RetryDone) {
    Thin(uValues, vValues, true);
    Thin(vValues, uValues, false);
  }
  const std::vector<double>& fixed = firstDirection == 1 ? uValues : vValues;
  const std::vector<double>& running = firstDirection == 1 ? vValues : uValues;
  if (running.size() < 2 || fixed.size() < 2) {
    throw QelGeoObInError("GeoObInDegeneratedSurface_ERR_1001", kCatalog);
  }
  if (_KindOfFit != 1) RaiseNoResult();  // only kind 1 fits samples

  const QelSoftwareConfiguration* configuration =
      ConfigurationFrom(QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13);
  const bool rowsAlongV = firstDirection == 1;
  const int degreeU = _MaxDegU ? _MaxDegU : _DefaultDegreeU;
  const int degreeV = _MaxDegV ? _MaxDegV : _DefaultDegreeV;
  const RowFit rowFit = FitRows(
      GetFactory(), configuration, SampleRows(*_Working, firstDirection, fixed, running), running,
      _MaxDeviation * 0.5, rowsAlongV ? _MaxArcsV : _MaxArcsU, rowsAlongV ? degreeV : degreeU);
  if (!rowFit.form) RaiseNoResult();
  _AchievedDeviation += rowFit.deviation;
  const RowFit columnFit =
      FitRows(GetFactory(), configuration, PoleColumns(*rowFit.form), fixed, _MaxDeviation * 0.5,
              rowsAlongV ? _MaxArcsU : _MaxArcsV, rowsAlongV ? degreeU : degreeV);
  if (!columnFit.form) RaiseNoResult();
  _AchievedDeviation += columnFit.deviation;

  for (const QelFrFNurbsMultiForm* form : {rowFit.form.get(), columnFit.form.get()}) {
    if (form->GetDegree() <= 2 && form->GetKnotVector()->GetNumberOfArcs() > 1) RaiseNoResult();
  }
  QelNurbsSurface* result = SurfaceOfFits(*GetFactory(), *rowFit.form, *columnFit.form, rowsAlongV);
  SetResult(result, true);
  // The fits answer their deviations at the samples alone: what lies between is measured.
  _AchievedDeviation =
      std::max(_AchievedDeviation,
               LargestDistanceAtEqualParameters(*_Working, *result, uValues.front(), uValues.back(),
                                                vValues.front(), vValues.back()));
}

}  // namespace galvorn
