/*
 * Makes repeatable NURBS curves and surfaces from table rows and measures how far two surfaces lie
 * apart. A row's fields choose degree, weights, knots, placement and direction; the poles come
 * from fixed sines in a local frame, and `Place` carries them out to the model. Curves and
 * surfaces draw on the same knot and weight helpers, which count on the caller having added
 * `JointPoles` to its number of poles. Both measures hand a distance function to `ClimbedMaximum`,
 * which samples it on the grid of `MeasureFractions` and refines the peaks. No state is kept
 * between calls.
 */
#include "support/families.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::test {
namespace {

// Simple uneven inner knots over [start, end], `count` of them.
std::vector<double> UnevenKnots(double start, double end, int count) {
  // The index steps by 2 modulo 5, so up to five inner knots take different fractions and a sixth
  // would repeat one. For `count` 3 the indices are 3, 0 and 2, which over [-0.7, 2.3] gives 1.88,
  // -0.31 and 0.71 before the sort.
  static constexpr double kFractions[] = {0.13, 0.41, 0.47, 0.86, 0.9};
  std::vector<double> knots{start};
  for (int i = 0; i < count; ++i) {
    knots.push_back(start + (end - start) * kFractions[(i * 2 + count) % 5]);
  }
  knots.push_back(end);
  std::sort(knots.begin(), knots.end());
  return knots;
}

double Weight(int i, int j = 0) { return 1.0 + 0.7 * std::sin(1.7 * i + 0.9 * j + 0.3); }

// Weights from 0.32 to 3.2, ten to one between neighbours at most.
double WideWeight(int i, int j = 0) { return std::exp(1.15 * std::sin(1.7 * i + 0.9 * j + 0.3)); }

// A row that is not rational gets 1 whatever `wideWeights` says, as one row of `JointedFamilyRows`
// does.
double RowWeight(const FamilyRow& row, int i, int j = 0) {
  if (!row.rational) return 1.0;
  return row.wideWeights ? WideWeight(i, j) : Weight(i, j);
}

// The poles a jointed row adds in a direction of `degree`: its joint is a knot of multiplicity
// degree - 1, only C1.
int JointPoles(const FamilyRow& row, int degree) {
  // Raising an inner knot from multiplicity 1 to degree - 1 takes degree - 2 more poles: 3 at
  // degree 5, and none at degree 2, where a simple knot is already only C1.
  return row.jointed ? std::max(degree - 2, 0) : 0;
}

// The knots of one direction: `count` poles of `degree` over [start, end], uneven, and for a
// jointed row the inner knot nearest the middle repeated degree - 1 times (which takes
// `JointPoles` of the count).
std::vector<double> RowKnots(const FamilyRow& row, int degree, int count, double start, double end,
                             std::vector<int>& multiplicities) {
  // The flat knots must number poles + degree + 1. A jointed curve of degree 4 has 4 + 4 + 2 = 10
  // poles, which leaves 3 inner knots here and 5 + 1 + 3 + 1 + 5 = 15 flat ones.
  const int inner = count - degree - 1 - JointPoles(row, degree);
  std::vector<double> knots = UnevenKnots(start, end, inner);
  multiplicities.assign(knots.size(), 1);
  multiplicities.front() = multiplicities.back() = degree + 1;
  // Of a curve's inner knots -0.31, 0.71 and 1.88, the second lies nearest the centre 0.8 and
  // takes the joint. The ends stay out of the search, since their multiplicity is what clamps
  // them.
  if (row.jointed && knots.size() > 2) {
    std::size_t middle = 1;
    for (std::size_t k = 1; k + 1 < knots.size(); ++k) {
      const double centre = 0.5 * (start + end);
      if (std::fabs(knots[k] - centre) < std::fabs(knots[middle] - centre)) middle = k;
    }
    multiplicities[middle] = std::max(degree - 1, 1);
  }
  return knots;
}

QelKnotVector RowKnotVector(int degree, const std::vector<double>& knots,
                            const std::vector<int>& multiplicities) {
  // Only the inner multiplicities decide. Without inner knots the range is empty and the test
  // holds, but there must be at least the two end entries for the iterators to be in order.
  if (std::all_of(multiplicities.begin() + 1, multiplicities.end() - 1,
                  [](int m) { return m == 1; })) {
    return QelKnotVector::CreateClamped(degree, knots, 1);
  }
  std::vector<double> flat;
  for (std::size_t k = 0; k < knots.size(); ++k)
    flat.insert(flat.end(), multiplicities[k], knots[k]);
  return QelKnotVector::CreateFromFlatKnots(degree, flat);
}

// Knots t -> start + end - t, so that the curve runs the other way on the same range.
std::vector<double> Mirrored(const std::vector<double>& knots) {
  // Walking backwards keeps the result ascending. On [-0.7, 2.3] the sum is 1.6, so 0.71 becomes
  // 0.89.
  std::vector<double> mirrored;
  const double sum = knots.front() + knots.back();
  for (auto it = knots.rbegin(); it != knots.rend(); ++it) mirrored.push_back(sum - *it);
  return mirrored;
}

QelNurbsCurve* MakeCurve(const QelGeoFactory& factory, const FamilyRow& row,
                         std::vector<QelMathPoint> poles) {
  // The poles come by value because a reversed row turns them round in place.
  const int degree = row.degree;
  const int count = int(poles.size());
  std::vector<int> multiplicities;
  std::vector<double> knots = RowKnots(row, degree, count, -0.7, 2.3, multiplicities);
  std::vector<double> weights(count);
  for (int i = 0; i < count; ++i) weights[i] = RowWeight(row, i);
  // Knots, multiplicities, poles and weights turn round together, so that the curve has at t the
  // point it had at 1.6 - t. Turning only some of them would give another shape rather than the
  // same one run backwards.
  if (row.reversed) {
    knots = Mirrored(knots);
    std::reverse(multiplicities.begin(), multiplicities.end());
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  return factory.CreateNurbsCurve(RowKnotVector(degree, knots, multiplicities), row.rational, poles,
                                  weights.data());
}

}  // namespace

std::string FamilyRow::Name() const {
  std::string name = "degree " + std::to_string(degree) + (rational ? " rational" : "");
  name += " size " + std::to_string(size) + " offset " + std::to_string(offset);
  if (turn != 0) name += " turned " + std::to_string(turn);
  if (wideWeights && rational) name += " wide weights";
  if (jointed) name += " jointed";
  return reversed ? name + " reversed" : name;
}

QelMathPoint FamilyRow::Origin() const {
  // The factors form a unit vector, 0.36 + 0.2304 + 0.4096 = 1, so `offset` is the true distance
  // from the origin, and all three coordinates grow with it.
  return QelMathPoint(0.6 * offset, -0.48 * offset, 0.64 * offset);
}

QelMathPoint FamilyRow::Place(const QelMathVector& local) const {
  // The turn comes before the move; the other way round it would swing the whole offset about the
  // axis.
  return Origin() + Turn(local) * size;
}

QelMathVector FamilyRow::Turn(const QelMathVector& local) const {
  // Returning the input untouched keeps the rounding of the rotation out of rows without a turn.
  if (turn == 0) return local;
  // Rodrigues' rotation about the unit axis (2, -3, 6) / 7.
  const QelMathVector axis(2.0 / 7, -3.0 / 7, 6.0 / 7);
  const double c = std::cos(turn), s = std::sin(turn);
  return local * c + axis.Cross(local) * s + axis * (axis.Dot(local) * (1 - c));
}

std::vector<FamilyRow> FarTurnedFamilyRows() {
  return {
      {2, true, 1, 1e4, false, 0.7},    {3, false, 1e-3, 10, true, 0.7},
      {3, true, 1e3, 1e6, false, 0.7},  {4, true, 1, 1e5, true, 0.7},
      {5, false, 1e3, 1e5, false, 0.7}, {5, true, 1e-3, 100, false, 0.7},
  };
}

std::vector<FamilyRow> AllFamilyRows() {
  std::vector<FamilyRow> rows = FamilyRows();
  for (const FamilyRow& row : FarTurnedFamilyRows()) rows.push_back(row);
  return rows;
}

std::vector<FamilyRow> EveryFamilyRow() {
  std::vector<FamilyRow> rows = AllFamilyRows();
  for (const FamilyRow& row : JointedFamilyRows()) rows.push_back(row);
  return rows;
}

std::vector<FamilyRow> JointedFamilyRows() {
  std::vector<FamilyRow> rows = {
      {3, true, 1, 0, false},          {4, true, 1, 0, true},
      {3, false, 1e-3, 10, false},     {4, true, 1e3, 0, false},
      {4, true, 1, 1e5, true, 0.7},    {5, true, 1e-3, 100, false, 0.7},
      {3, true, 1e3, 1e6, false, 0.7},
  };
  // The flags are set here since the table leaves them out. At degree 5 a surface has degree 2 in
  // v, so that direction gains no repeated knot.
  for (FamilyRow& row : rows) row.wideWeights = row.jointed = true;
  return rows;
}

std::vector<FamilyRow> FamilyRows() {
  return {
      {2, false, 1, 0, false},    {2, true, 1, 0, true},      {3, false, 1, 1e4, false},
      {3, true, 1e-3, 0, false},  {3, true, 1e3, 1e6, true},  {4, false, 1e3, 0, true},
      {4, true, 1, 1e4, false},   {5, false, 1e-3, 10, true}, {5, true, 1, 0, false},
      {5, true, 1e3, 1e5, false},
  };
}

QelNurbsCurve* FamilyCurve(const QelGeoFactory& factory, const FamilyRow& row) {
  // Leaves 3 inner knots whatever the degree: at degree 3 there are 7 poles, or 8 with a joint.
  const int count = row.degree + 4 + JointPoles(row, row.degree);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < count; ++i) {
    // x grows from pole to pole, as the sine can take back at most 0.6 of a step of 1.4.
    const QelMathVector local(1.4 * i + 0.3 * std::sin(2.1 * i), 2.0 * std::sin(1.3 * i),
                              1.5 * std::cos(0.7 * i) + 0.04 * i * i);
    poles.push_back(row.Place(local));
  }
  return MakeCurve(factory, row, poles);
}

QelNurbsCurve* FamilyPlaneCurve(const QelGeoFactory& factory, const FamilyRow& row) {
  const int count = row.degree + 4 + JointPoles(row, row.degree);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < count; ++i) {
    // x is at least 3 - 1.2 = 1.8 at the poles. With positive weights the curve stays in their
    // hull, and so at x > 0 in the local frame.
    const QelMathVector local(3.0 + 1.2 * std::sin(0.9 * i) + 0.2 * i, 1.3 * i + 0.2 * std::cos(i),
                              0.0);
    poles.push_back(row.Place(local));
  }
  return MakeCurve(factory, row, poles);
}

QelNurbsSurface* FamilySurface(const QelGeoFactory& factory, const FamilyRow& row) {
  const int degreeU = row.degree;
  const int degreeV = std::clamp(7 - row.degree, 2, 5);
  // Three poles above the degree leave two inner knots in u, at 0.47 and 0.9 of the range; two
  // above it leave one in v, at 0.41.
  const int countU = degreeU + 3 + JointPoles(row, degreeU);
  const int countV = degreeV + 2 + JointPoles(row, degreeV);
  std::vector<int> multiplicitiesU, multiplicitiesV;
  std::vector<double> knotsU = RowKnots(row, degreeU, countU, 0.5, 3.0, multiplicitiesU);
  const std::vector<double> knotsV = RowKnots(row, degreeV, countV, -2.0, 1.0, multiplicitiesV);
  QelMathGridOfPoints poles(countU, countV);
  std::vector<double> weights(countU * countV, 1.0);
  for (int i = 0; i < countU; ++i) {
    // Both the pole and its weight are computed from `from`, so a reversed row stores the same
    // rows in the opposite order. Only u is turned, and the v knots stay as they are.
    const int from = row.reversed ? countU - 1 - i : i;
    for (int j = 0; j < countV; ++j) {
      const QelMathVector local(1.6 * from + 0.2 * j, 1.3 * j - 0.25 * from,
                                std::sin(0.9 * from + 0.6 * j) + 0.05 * from * j);
      poles(i, j) = row.Place(local);
      weights[i * countV + j] = RowWeight(row, from, j);
    }
  }
  if (row.reversed) {
    knotsU = Mirrored(knotsU);
    std::reverse(multiplicitiesU.begin(), multiplicitiesU.end());
  }
  return factory.CreateNurbsSurface(RowKnotVector(degreeU, knotsU, multiplicitiesU),
                                    RowKnotVector(degreeV, knotsV, multiplicitiesV), row.rational,
                                    poles, weights.data());
}

QelNurbsSurface* FamilyPoleSurface(const QelGeoFactory& factory, const FamilyRow& row,
                                   bool tangentPlane) {
  QelNurbsSurface* support = FamilySurface(factory, row);
  const int count = support->GetNumberOfControlPointsV();
  const QelMathPoint first = support->GetOneControlPoint(1, 1);
  QelMathVector sum;
  // Averaging the differences from one pole keeps the sum at the size of the shape even where the
  // coordinates are 1e6 out.
  for (int j = 1; j <= count; ++j) sum += support->GetOneControlPoint(1, j) - first;
  const QelMathPoint pole = first + sum / count;
  // The knots are clamped, so the border at the first u now is this one point for any v. On a
  // reversed row it is the end with the highest `from`.
  for (int j = 1; j <= count; ++j) support->SetOneControlPoint(1, j, pole);
  if (!tangentPlane) return support;
  // The plane of the second row's legs from the pole, turning with them.
  QelMathVector normal;
  // Summing over neighbouring legs makes the normal an average of the fan instead of the choice of
  // one pair. The sum must not vanish, or there is no direction to normalise.
  for (int j = 1; j < count; ++j) {
    normal += (support->GetOneControlPoint(2, j) - pole)
                  .Cross(support->GetOneControlPoint(2, j + 1) - pole);
  }
  normal = normal.Normalized();
  for (int j = 1; j <= count; ++j) {
    const QelMathVector leg = support->GetOneControlPoint(2, j) - pole;
    // Takes out the leg's part along the normal. The partial along u at the border depends on the
    // first two rows alone, so it lies in the plane for any v.
    support->SetOneControlPoint(2, j, pole + (leg - normal * leg.Dot(normal)));
  }
  return support;
}

int FamilyScaleCategory(const FamilyRow& row) { return ConvertScaleToScaleCategory(row.size); }

FamilyRow UnitTwin(const FamilyRow& row) {
  FamilyRow twin = row;
  twin.size = 1;
  // A row of size 1e3 at 1e6 becomes one of size 1 at 1e3: its placed points are the old ones
  // divided by the size.
  twin.offset = row.offset / row.size;
  return twin;
}

namespace {

// Fractions of [low, high] for one direction of a measure: 61 even ones, and four inside each span
// between the knots of either surface, where a fit bends most; narrow peaks stand beside the
// knots, a first span of a fit at a border among them.
std::vector<double> MeasureFractions(double low, double high,
                                     std::initializer_list<const QelKnotVector*> knots) {
  // Eight steps to a span give seven fractions inside it besides its ends; from 0.47 to 0.9 the
  // step is 0.05375.
  constexpr int kEven = 60, kPerSpan = 8;
  std::vector<double> fractions;
  for (int i = 0; i <= kEven; ++i) fractions.push_back(double(i) / kEven);
  for (const QelKnotVector* vector : knots) {
    if (!vector) continue;
    std::vector<double> breaks;
    for (int k = 1; k <= vector->GetNumberOfKnots(); ++k) {
      const double x = (vector->GetKnotValue(k) - low) / (high - low);
      // The limits may cover only part of the knots, so those outside are dropped, and 0 and 1 are
      // added to close the outer spans. `high` must exceed `low` for the division above.
      if (x > 0 && x < 1) breaks.push_back(x);
    }
    breaks.insert(breaks.begin(), 0.0);
    breaks.push_back(1.0);
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
      for (int j = 0; j <= kPerSpan; ++j) {
        fractions.push_back(breaks[k] + (breaks[k + 1] - breaks[k]) * j / kPerSpan);
      }
    }
  }
  std::sort(fractions.begin(), fractions.end());
  // Only equal neighbours go, hence the sort first; fractions that differ by a rounding both stay.
  fractions.erase(std::unique(fractions.begin(), fractions.end()), fractions.end());
  return fractions;
}

// The top of a function of (s, t) near (s, t), by golden sections along s and t in turn, each
// within [low, high] of its direction. A sweep that moves neither s nor t leaves every later one
// the same searches from the same place, which move nothing either: the climb ends there.
double Climbed(const std::function<double(double, double)>& f, double s, double t,
               const double low[2], const double high[2]) {
  constexpr double kGoldenCut = 0.3819660112501051;
  double top = f(s, t);
  for (int sweep = 0; sweep < 6; ++sweep) {
    bool moved = false;
    for (int direction = 0; direction < 2; ++direction) {
      // `x` is s or t itself and `along` reads both by reference, so the search along t starts
      // from the s just found.
      double& x = direction == 0 ? s : t;
      const auto along = [&](double value) { return direction == 0 ? f(value, t) : f(s, value); };
      double a = low[direction], b = high[direction];
      // A pass keeps 0.618 of the interval, so 40 of them leave about 4e-9 of it.
      for (int iteration = 0; iteration < 40 && b > a; ++iteration) {
        const double p = a + kGoldenCut * (b - a), q = b - kGoldenCut * (b - a);
        if (along(p) < along(q)) {
          a = p;
        } else {
          b = q;
        }
      }
      const double found = along(0.5 * (a + b));
      // Golden sections are sure of the top only where there is a single hump. Taking the result
      // only if it is higher keeps `top` from falling below the value at the start.
      if (found > top) x = 0.5 * (a + b), top = found, moved = true;
    }
    if (!moved) break;
  }
  return top;
}

// The largest value of f over the fractions fs x ft: the samples no lower than their eight
// neighbours, highest first, each climbed between its neighbours, since a narrow peak may stand
// beside a lower sample than the broad hill of the highest.
double ClimbedMaximum(const std::function<double(double, double)>& at,
                      const std::vector<double>& fs, const std::vector<double>& ft) {
  const int ns = int(fs.size()), nt = int(ft.size());
  std::vector<double> grid(std::size_t(ns) * nt);
  const auto cell = [&](int i, int j) -> double& { return grid[std::size_t(i) * nt + j]; };
  // The start at 0 suits distances; a function that is negative throughout would give 0.
  double worst = 0;
  for (int i = 0; i < ns; ++i) {
    for (int j = 0; j < nt; ++j) worst = std::max(worst, cell(i, j) = at(fs[i], ft[j]));
  }
  struct Peak {
    double distance;
    int i, j;
  };
  std::vector<Peak> peaks;
  for (int i = 0; i < ns; ++i) {
    for (int j = 0; j < nt; ++j) {
      bool top = true;
      for (int m = std::max(i - 1, 0); m <= std::min(i + 1, ns - 1); ++m) {
        for (int n = std::max(j - 1, 0); n <= std::min(j + 1, nt - 1); ++n) {
          // Ties pass, so two equal samples astride a peak both count as tops, and a flat stretch
          // lists all its samples.
          top = top && cell(m, n) <= cell(i, j);
        }
      }
      if (top) peaks.push_back({cell(i, j), i, j});
    }
  }
  std::sort(peaks.begin(), peaks.end(),
            [](const Peak& x, const Peak& y) { return x.distance > y.distance; });
  // Bounds the number of climbs. `worst` already holds the highest sample, so dropping the lower
  // peaks cannot bring the result below it.
  peaks.resize(std::min<std::size_t>(peaks.size(), 12));
  for (const Peak& peak : peaks) {
    // At a border of the grid the sample itself stands in for the missing neighbour, which keeps
    // the climb inside the range of the fractions.
    const double low[2] = {fs[std::max(peak.i - 1, 0)], ft[std::max(peak.j - 1, 0)]};
    const double high[2] = {fs[std::min(peak.i + 1, ns - 1)], ft[std::min(peak.j + 1, nt - 1)]};
    worst = std::max(worst, Climbed(at, fs[peak.i], ft[peak.j], low, high));
  }
  return worst;
}

}  // namespace

double DistanceAtEqualParameters(const QelSurface& a, const QelSurface& b,
                                 const QelSurLimits& limits) {
  const auto at = [&](double s, double t) {
    // Both surfaces are evaluated at the same (u, v), so the limits have to lie within both.
    const QelSurParam p(s, t, limits);
    return (a.EvalPoint(a.CreateParam(p.GetU(), p.GetV())) -
            b.EvalPoint(b.CreateParam(p.GetU(), p.GetV())))
        .Norm();
  };
  return ClimbedMaximum(at,
                        MeasureFractions(limits.GetULow(), limits.GetUHigh(),
                                         {a.GetKnotVectorU(), b.GetKnotVectorU()}),
                        MeasureFractions(limits.GetVLow(), limits.GetVHigh(),
                                         {a.GetKnotVectorV(), b.GetKnotVectorV()}));
}

QelSurface* SqueezedEndSpan(const QelGeoFactory& model, const QelNurbsSurface& surface, int side,
                            double span) {
  std::vector<double> flat[2];
  for (int k = 0; k < 2; ++k) {
    const QelKnotVector& knots = k == 0 ? *surface.GetKnotVectorU() : *surface.GetKnotVectorV();
    const int count = knots.GetNumberOfKnots();
    // side / 2 is the direction and an odd side is a high end. Side 3 over v in [-2, 1] with
    // `span` 0.01 moves the last knot but one to 0.97. The direction needs an inner knot, since
    // with only two knots the neighbour of one end is the other end.
    const bool isHigh = (side - 2 * k) == 1;
    const int moved = isHigh ? count - 1 : 2;
    const double range = knots.GetKnotValue(count) - knots.GetKnotValue(1);
    for (int i = 1; i <= count; ++i) {
      double value = knots.GetKnotValue(i);
      if (side / 2 == k && i == moved) {
        value = isHigh ? knots.GetKnotValue(count) - span * range
                       : knots.GetKnotValue(1) + span * range;
      }
      // The moved knot keeps its multiplicity, so the flat knots still match the number of poles.
      // `span` must be small enough that the knot does not pass its inner neighbour.
      flat[k].insert(flat[k].end(), knots.GetKnotMultiplicity(i), value);
    }
  }
  const int rows = surface.GetNumberOfControlPointsU();
  const int columns = surface.GetNumberOfControlPointsV();
  QelMathGridOfPoints poles(rows, columns);
  std::vector<double> weights;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      poles(i, j) = surface.GetOneControlPoint(i + 1, j + 1);
      weights.push_back(surface.GetOneWeight(i + 1, j + 1));
    }
  }
  return model.CreateNurbsSurface(
      QelKnotVector::CreateFromFlatKnots(surface.GetKnotVectorU()->GetDegree(), flat[0]),
      QelKnotVector::CreateFromFlatKnots(surface.GetKnotVectorV()->GetDegree(), flat[1]),
      surface.IsRational(), poles, weights.data());
}

double NearestDistanceBothWays(const QelGeoFactory& factory, const QelSurface& a,
                               const QelSurface& b) {
  double worst = 0;
  // One way is not enough: a small patch lying on a large surface is at distance 0 from it, while
  // the large one has points far from the patch.
  for (const auto& ways : {std::pair(&a, &b), std::pair(&b, &a)}) {
    const QelSurface* from = ways.first;
    const QelSurface* to = ways.second;
    const QelSurLimits& limits = from->GetLimits();
    const auto at = [&](double s, double t) {
      const QelSurParam p(s, t, limits);
      const std::unique_ptr<QelDistanceMinPtSur> distance(QelCreateDistanceMin(
          &factory, from->EvalPoint(from->CreateParam(p.GetU(), p.GetV())), to));
      return distance->GetDistance();
    };
    worst = std::max(
        worst, ClimbedMaximum(at,
                              MeasureFractions(limits.GetULow(), limits.GetUHigh(),
                                               {from->GetKnotVectorU(), to->GetKnotVectorU()}),
                              MeasureFractions(limits.GetVLow(), limits.GetVHigh(),
                                               {from->GetKnotVectorV(), to->GetKnotVectorV()})));
  }
  return worst;
}

}  // namespace galvorn::test
