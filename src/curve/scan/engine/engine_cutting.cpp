/*
 * Chooses the knots of a multi-arc fit through a run of points and refines them from the
 * deviations. CuttingUtility places knots, filters them, puts them in hierarchical order and fits,
 * then looks for a smaller set that still holds the tolerance. RefineCutting and
 * CuttingUntilTolerance add cuts where the deviation is largest, and do nothing until deviations
 * exist. The methods share _Cuts, which holds point positions counted from 1, and the knots and
 * multiplicities, which are indexed from 0; several steps need cuts and knots to agree in number.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/stream/levels.h"
#include "one_bezier_engine_cx2.h"

namespace galvorn {
namespace {
// Compared between two fits, so a fit already running is not stopped by it.
constexpr double kSearchSeconds = 20;
}

// Takes one knot per position. Degree 5 with continuity 2 gives inner multiplicity 3, and the
// lower bound of 1 keeps a knot when the continuity reaches the degree. Ends get degree + 1, here
// 6, which makes the curve start and finish on its end poles.
void QelFrFLissByOneBezierCx2::UpdateKnotsVector(const QelRawCollint& positions) {
  _KnotCount = positions.Size();
  _Knots.resize(_KnotCount);
  _Multiplicities.assign(_KnotCount, std::max(1, _Degree - _InternalContinuity));
  for (int k = 0; k < _KnotCount; ++k) _Knots[k] = _Parameters[positions[k + 1] - 1];
  if (_KnotCount > 0) _Multiplicities.front() = _Multiplicities.back() = _Degree + 1;
}

// The sort comes first because a knot vector must not decrease. Only the inner multiplicities are
// replaced; the ends keep degree + 1.
void QelFrFLissByOneBezierCx2::KnotsFromCuts(int interiorMultiplicity) {
  std::sort(_Cuts.begin(), _Cuts.end());
  UpdateKnotsVector(_Cuts);
  for (int k = 1; k + 1 < _KnotCount; ++k) _Multiplicities[k] = interiorMultiplicity;
}

// Keeps an inner knot when at least q points lie between the last kept knot and it, and more than
// q after it. With parameters 0 to 9, q = 3 and knots 0, 1.5, 4.5, 9, the knot 1.5 has two points
// before it and is dropped; 4.5 has five on each side and is kept. The cuts gain 1, 6 and 10, a
// cut being the first point beyond its knot.
void QelFrFLissByOneBezierCx2::FilterKnots(int count, const double* p, int knotCount,
                                           const double* knots, const int* multiplicities, int q,
                                           int& newCount, std::vector<double>& newKnots,
                                           std::vector<int>& newMultiplicities) {
  newCount = 0;
  newKnots.clear();
  newMultiplicities.clear();
  if (!p || !knots || !multiplicities || !_ModelTolerance || knotCount < 2) return;
  const int n = count;
  // Cuts are added to the member list and not cleared here, so positions from an earlier call
  // remain.
  if (!_Cuts.Locate(1)) _Cuts.Append(1);
  newKnots.push_back(knots[0]);
  newMultiplicities.push_back(multiplicities[0]);

  const bool scaledLevel = _Level >= QelVyrVersionLevel_FrFSmoothing_XScale && !_Scaled;
  const double absolute = 1e-9 * (scaledLevel ? _ModelTolerance->GetScale() : 1.0);
  const double relative = std::fabs(p[n - 1] - p[0]) * _ModelTolerance->GetNoiseRatio();
  // The later level takes the tolerance from the parameter range, so it follows the size of the
  // parameters; the earlier one uses a fixed length, scaled when the points are not.
  const double epsilon =
      _Level >= QelVyrVersionLevel_FrFSmoothing_CuttingAdaptativeTolerance ? relative : absolute;
  // Knots ascend, so the search for the next one can resume here instead of at the first point.
  int keptPoint = 1;  // the point reached at the last kept knot, from 1
  int keptCount = 0;
  for (int k = 1; k + 1 < knotCount; ++k) {
    int point = keptPoint;
    while (point <= n && knots[k] - p[point - 1] > epsilon) ++point;  // never beyond point n
    const int before = point - 1;
    const bool lastInner = k + 2 == knotCount;
    // An inner knot followed by another must leave one point more than the last inner knot.
    const bool roomAfter = lastInner ? n - before > q : n - before - 1 > q;
    if (before - keptCount + 1 > q && roomAfter) {
      newKnots.push_back(knots[k]);
      newMultiplicities.push_back(multiplicities[k]);
      if (!_Cuts.Locate(before + 1)) _Cuts.Append(before + 1);
      keptCount = before;
      keptPoint = point;
    }
  }
  // The end knots are kept without a test on the points.
  newKnots.push_back(knots[knotCount - 1]);
  newMultiplicities.push_back(multiplicities[knotCount - 1]);
  if (!_Cuts.Locate(n)) _Cuts.Append(n);
  std::sort(_Cuts.begin(), _Cuts.end());
  newCount = static_cast<int>(newKnots.size());

  if (!_InternalConstraintsMode) return;
  QelRawCollint imposed;
  for (int position = 1; position <= n; ++position) {
    const bool end = position == 1 || position == n;
    const int order = _Orders[0] ? _Orders[0][position - 1] : -1;
    // Imposed constraints are listed by index on the whole set, so the position in this run is
    // shifted by _FirstIndex - 1. An end also counts when its order is 0 or more; without orders
    // it reads as -1, none.
    if (_ImposedConstraintIndices.Locate(_FirstIndex - 1 + position) || (end && order >= 0)) {
      imposed.Append(position);
    }
  }
  std::sort(imposed.begin(), imposed.end());
  // Fewer than three on either side means that there is no inner constraint or no inner cut to
  // move.
  if (imposed.Size() < 3 || _Cuts.Size() < 3) return;
  for (int e = 2; e < imposed.Size(); ++e) {
    const int target = imposed[e];
    int nearest = 0;
    for (int rank = 2; rank <= _Cuts.Size() - 1 && rank <= newCount; ++rank) {
      // With cuts 1, 6, 12, 20 and an inner constraint at 11, the cut 12 is nearest and moves to
      // 11, and its knot becomes p[10]. The end cuts are outside the loop, and on a tie the lower
      // rank stays.
      if (nearest == 0 || std::abs(_Cuts[rank] - target) < std::abs(_Cuts[nearest] - target)) {
        nearest = rank;
      }
    }
    if (nearest == 0) continue;
    _Cuts[nearest] = target;
    if (nearest <= newCount) newKnots[nearest - 1] = p[target - 1];
  }
}

void QelFrFLissByOneBezierCx2::SymmetricStep(int& count, std::vector<double>& knots,
                                             std::vector<int>& multiplicities) {
  QelVyrOutput::GetOut() << " on rentre dans symetrie de decoupes ----" << '\n';
  const int n = _PointCount;
  std::vector<double> reversed(n);
  reversed[0] = 0;
  // Rebuilds the parameters as read from the last point, with the same gaps in reverse: 0, 1, 4
  // becomes 0, 3, 4.
  for (int k = 1; k < n; ++k)
    reversed[k] = reversed[k - 1] + (_Parameters[n - k] - _Parameters[n - k - 1]);
  int backCount = 0;
  std::vector<double> backKnots;
  std::vector<int> backMultiplicities;
  FilterKnots(n, reversed.data(), count, knots.data(), multiplicities.data(), _MinPointsPerArc,
              backCount, backKnots, backMultiplicities);
  // When as many knots survive on the reversed parameters, each pair is averaged and the larger
  // multiplicity kept. A smaller number changes none of the arguments.
  if (backCount == count) {
    for (int k = 0; k < count; ++k) {
      knots[k] = 0.5 * (knots[k] + backKnots[k]);
      multiplicities[k] = std::max(multiplicities[k], backMultiplicities[k]);
    }
  } else if (backCount > count) {
    count = backCount;
    knots = backKnots;
    multiplicities = backMultiplicities;
  }
}

// Knots placed where the density is even: the curvature of the points' polygon (option 2), or a
// quarter of it and three quarters of the spacing of the points (option 3), each interpolated by
// a cubic on the parameters and summed on at least 100 steps. False when no density can be made.
bool QelFrFLissByOneBezierCx2::KnotsByDensity(int option, int count,
                                              std::vector<double>& knots) const {
  const int n = _PointCount;
  const double* p = _Parameters;
  const bool scaledLevel = _Level >= QelVyrVersionLevel_FrFSmoothing_XScale && !_Scaled;
  const double s0 = scaledLevel ? _ModelTolerance->GetScale() : 1.0;
  std::vector<double> at, curvature, spacing;
  // Here i is a position from 1, as SetPoint takes it, and the parameter of the same point is p[i
  // - 1].
  for (int i = 2; i < n; ++i) {
    const QelMathVector a = SetPoint(0, i) - SetPoint(0, i - 1);
    const QelMathVector b = SetPoint(0, i + 1) - SetPoint(0, i);
    const double chord = (SetPoint(0, i + 1) - SetPoint(0, i - 1)).Norm();
    // Points that coincide with a neighbour give no sample, since their curvature would divide by
    // almost nothing.
    if (a.Norm() * b.Norm() > s0 * s0 * 1e-9 && chord > s0 * 1e-9) {
      const double cosine = std::clamp(a.Dot(b) / (a.Norm() * b.Norm()), -1.0, 1.0);
      at.push_back(p[i - 1]);
      curvature.push_back(2 * std::sin(std::acos(cosine)) / chord);
      spacing.push_back(a.Norm());
    }
  }
  if (curvature.empty()) return false;
  // The samples cover inner points alone, so both ends are added to let the functions span the
  // whole range. The curvature is borrowed from the neighbouring sample, while the spacing is 0 at
  // the start and the last leg at the end.
  at.insert(at.begin(), p[0]);
  curvature.insert(curvature.begin(), curvature.front());
  spacing.insert(spacing.begin(), 0.0);
  at.push_back(p[n - 1]);
  curvature.push_back(curvature.back());
  spacing.push_back((SetPoint(0, n) - SetPoint(0, n - 1)).Norm());
  const int samples = static_cast<int>(at.size());
  std::unique_ptr<QelMathFunctionX> curvatureFunction(QelMathFunctionX::CreateCubicInterpolation(
      samples, at.data(), curvature.data(), *_ModelTolerance));
  std::unique_ptr<QelMathFunctionX> spacingFunction(QelMathFunctionX::CreateCubicInterpolation(
      samples, at.data(), spacing.data(), *_ModelTolerance));
  if (!curvatureFunction || !spacingFunction) return false;
  const int m = std::max(samples, 100);
  std::vector<double> u(m);
  // Multiplying before dividing by m - 1 spreads the steps evenly from the first sample to the
  // last.
  for (int i = 0; i < m; ++i) u[i] = at.front() + (at.back() - at.front()) * i / (m - 1);
  const auto density = [&](double t) {
    const double k = std::fabs(curvatureFunction->Eval(t));
    return option == 2 ? k : 0.25 * k + 0.75 * std::fabs(spacingFunction->Eval(t));
  };
  std::vector<double> steps(m, 0.0);
  double total = 0;
  for (int i = 1; i < m; ++i) {
    steps[i] = density(u[i]) * (u[i] - u[i - 1]);
    total += steps[i];
  }
  std::vector<int> indices = {0};
  double sum = 0;
  int i = 1;
  // Knot k goes where the sum first passes k shares of count - 1. With a constant density on 0 to
  // 99, 100 steps and count 3, the first share is 49.5, passed at 50, so the inner knot is 50.
  for (int k = 1; k < count - 1; ++k) {
    while (i < m - 1 && sum <= k * total / (count - 1)) sum += steps[i++];
    // A repeated index or the last one is skipped, so a density packed into few steps gives fewer
    // knots than count.
    if (indices.back() != i - 1 && i - 1 < m - 1) indices.push_back(i - 1);
  }
  indices.push_back(m - 1);
  for (const int index : indices) knots.push_back(u[index]);
  return true;
}

void QelFrFLissByOneBezierCx2::ComputeKnots(int option, int count, int& knotCount,
                                            std::vector<double>& knots,
                                            std::vector<int>& multiplicities) {
  knotCount = 0;
  knots.clear();
  multiplicities.clear();
  const int n = _PointCount;
  const double* p = _Parameters;
  if (option == 1) {
    for (int i = 0; i < count; ++i) {
      // For the range 0 to 10 and count 5 the knots are 0, 2.5, 5, 7.5, 10. The last is copied
      // from the data so that rounding cannot move it, and taking that branch first avoids a
      // division by zero for count 1.
      knots.push_back(i == count - 1 ? p[n - 1] : p[0] + i * (p[n - 1] - p[0]) / (count - 1));
    }
  } else if (option == 2 || option == 3) {
    // Leaves with no knots and knotCount 0, which PlaceCuttingKnots reads as a single arc.
    if (!KnotsByDensity(option, count, knots)) return;
  } else {
    return;
  }
  knotCount = static_cast<int>(knots.size());
  const int inner = _MaxArcsMode != 0 ? std::max(1, _Degree - _InternalContinuity) : 1;
  multiplicities.assign(knotCount, inner);
  multiplicities.front() = multiplicities.back() = _Degree + 1;
  // Two knots have no inner one to filter.
  if (knotCount >= 3) {
    // FilterKnots clears its outputs before reading its inputs, so it must not write into the
    // vectors it is given to read.
    std::vector<double> filtered;
    std::vector<int> filteredMultiplicities;
    int kept = 0;
    FilterKnots(n, _Parameters, knotCount, knots.data(), multiplicities.data(), _MinPointsPerArc,
                kept, filtered, filteredMultiplicities);
    knotCount = kept;
    knots = filtered;
    multiplicities = filteredMultiplicities;
    if (_SymmetricCutting) SymmetricStep(knotCount, knots, multiplicities);
  }
}

void QelFrFLissByOneBezierCx2::CuttingUtility(bool tangentNorms, int interiorKnots, bool& ok) {
  _OneArc = 0;
  UseRawParameters();
  // A single arc needs no fit here; it is marked as the answer if a solution already exists. The
  // argument ok is then left as the caller set it.
  if (!PlaceCuttingKnots(interiorKnots)) {
    if (_HasSolution) _OneArc = 1;
    return;
  }
  std::vector<double> values;
  QelRawCollint ranks;
  HierarchicalKnots(values, ranks);
  // The filter can remove the inner knots even after the cutting was accepted, and the two ends
  // alone are nothing to cut.
  if (values.size() <= 2) return;

  try {
    FitOnKnots(tangentNorms, static_cast<int>(values.size()), ranks, values, ok);
  } catch (const QelError& error) {
    _ReturnManager.SetError(error);
    _ReturnManager.RaiseIfError();
  }
  if (ok) {
    FewestKnotsWithinTolerance(tangentNorms, ranks, values);
    ok = true;
  }
  // The degree is taken over from the result when none was set, provided that it lies between 3
  // and the requested degree.
  if (_DegreeInUse == 0 && !_MultiArcResult.IsEmpty()) {
    const int degree = _MultiArcResult.GetDegree();
    if (degree >= 3 && degree <= _Degree) _DegreeInUse = degree;
  }
  _ReturnManager.RaiseIfError();
}

// The knots of the cutting: placed by the option when their number is imposed, else the first of
// the present ones kept with the last; then filtered so that each arc holds enough points. False
// when they make a single arc.
bool QelFrFLissByOneBezierCx2::PlaceCuttingKnots(int interiorKnots) {
  const int n = _PointCount;
  // The two end knots come on top of the inner ones.
  int count = interiorKnots + 2;
  if (_KnotCountImposed) {
    ComputeKnots(_CuttingOption, interiorKnots + 2, count, _Knots, _Multiplicities);
    _KnotCount = count;
  } else if (count <= _KnotCount && count >= 1) {
    // Saved before the resize, which cuts off the tail. Knots 0, 2, 4, 6, 9 with two inner ones
    // asked become 0, 2, 4, 9.
    const double lastKnot = _Knots[_KnotCount - 1];
    const int lastMultiplicity = _Multiplicities[_KnotCount - 1];
    _Knots.resize(count);
    _Multiplicities.resize(count);
    _Knots[count - 1] = lastKnot;
    _Multiplicities[count - 1] = lastMultiplicity;
    _KnotCount = count;
  }
  if (count <= 2) return false;
  int q = std::max(n / count, 5);
  if (_MaxArcsMode == 1 || _MaxArcsMode == 3) {
    // With 100 points, count 4, degree 5 and no constraints the divisor is 18 and q is 5. More
    // constraints lower the divisor and raise q; a divisor of 0 or less falls back to 3 points.
    const int divisor = 3 * count - _NbreOfImposedContraintes + _Degree + 1;
    q = divisor > 0 ? std::max(n / divisor, 3) : 3;
  }
  int kept = 0;
  std::vector<double> filtered;
  std::vector<int> filteredMultiplicities;
  FilterKnots(n, _Parameters, _KnotCount, _Knots.data(), _Multiplicities.data(), q, kept, filtered,
              filteredMultiplicities);
  if (_SymmetricCutting) SymmetricStep(kept, filtered, filteredMultiplicities);
  // The filter returns two knots or more unless it refuses its input; in that case the present
  // knots stay.
  if (kept > 1) {
    _KnotCount = kept;
    _Knots = filtered;
    _Multiplicities = filteredMultiplicities;
  }
  return true;
}

// The knots in hierarchical order, with their ranks from 1: the first, then halvings of the
// ranks, the last at the end.
void QelFrFLissByOneBezierCx2::HierarchicalKnots(std::vector<double>& values,
                                                 QelRawCollint& ranks) const {
  // For nine distinct knots the steps are 4, 2 and 1, and the ranks come out as 1, 5, 3, 7, 2, 4,
  // 6, 8, 9. The front of the list is thus already spread over the whole range.
  const int knotCount = _KnotCount;
  values = {_Knots[0]};
  ranks = QelRawCollint{1};
  for (int level = 1;; ++level) {
    int step = knotCount >> level;
    const bool lastLevel = step < 2;
    if (lastLevel) step = 1;
    for (int j = 0; j <= knotCount - 1; j += step) {
      if (j == 0 || j == knotCount - 1) continue;
      // Equal knots enter once, so the list can be shorter than the knot count.
      if (std::find(values.begin(), values.end(), _Knots[j]) == values.end()) {
        values.push_back(_Knots[j]);
        ranks.Append(j + 1);
      }
    }
    if (lastLevel || static_cast<int>(values.size()) >= knotCount || level > 30) break;
  }
  values.push_back(_Knots[knotCount - 1]);
  ranks.Append(knotCount);
}

// From a fit within the tolerance on all the hierarchical knots, fits on fewer of them, by
// halving steps, while they stay within it and the search has time; the last fit within it is
// kept.
void QelFrFLissByOneBezierCx2::FewestKnotsWithinTolerance(bool tangentNorms,
                                                          const QelRawCollint& ranks,
                                                          const std::vector<double>& values) {
  const int n = _PointCount;
  // The fit on all the knots is saved first, so there is a valid result to return even when no
  // smaller set holds.
  Solution saved = Save();
  const int size = static_cast<int>(values.size());
  int h = size / 2;
  // Restarts the clock so that the time limit covers this search and not the fits before it.
  QelResetTimes();
  for (int level = 2; level < 64; ++level) {
    // For 16 knots the search tries 8, then 4 if that holds; the steps are 4, then 2, then 1,
    // which ends the loop.
    const int step = static_cast<int>(std::ceil(size / std::pow(2.0, level)));
    // A count this close to the number of points is pushed out of range, and the next test then
    // ends the search.
    if (h >= (2 * n) / 3) h = size + 1;
    if (!(h >= 1 && h <= size && step >= 2 && QelGetTimes() <= kSearchSeconds)) break;
    bool within = false;
    FitOnKnots(tangentNorms, h, ranks, values, within);
    if (!within) break;
    h -= step;
    saved = Save();
  }
  // The last fit tried may have missed the tolerance, so the saved one is put back in any case.
  Restore(saved);
}

double QelFrFLissByOneBezierCx2::PercentWithinTolerance() const {
  int count = 0;
  // Deviations up to a tenth beyond the tolerance still count: 45 such points out of 50 give 90.
  for (const double deviation : _Deviations) count += deviation < 1.1 * _Tolerance ? 1 : 0;
  return 100.0 * count / _PointCount;
}

// Moves the right end of a short arc back to the point of largest deviation, if one exceeds the
// deviation at the cut itself. With m = 5 and cuts 1 and 10, the candidates are 7 to 9. The cut on
// the last point stays, and a moved cut is the start from which the next arc is measured.
void QelFrFLissByOneBezierCx2::AdjustShortArcs() {
  const int m = _MinPointsPerArc;
  for (int k = 2; k <= _Cuts.Size(); ++k) {
    if (_Cuts[k] - _Cuts[k - 1] > 2 * m || _Cuts[k] == _PointCount) continue;
    int best = _Cuts[k];
    for (int position = _Cuts[k - 1] + m + 1; position <= _Cuts[k] - 1; ++position) {
      if (_Deviations[position - 1] > _Deviations[best - 1]) best = position;
    }
    _Cuts[k] = best;
    // The knot follows its cut, which assumes that both lists have the same ranks.
    if (k <= _KnotCount && k <= static_cast<int>(_Knots.size()))
      _Knots[k - 1] = _Parameters[best - 1];
  }
}

void QelFrFLissByOneBezierCx2::RefineCutting() {
  if (_Deviations.empty() || _Cuts.Size() != _KnotCount) return;
  if (_MaxArcsMode != 0) {
    if (!_ReverseMode) {
      RefineAtTolerance(_Tolerance);
      return;
    }
    if (_KnotCount - 1 >= _MaxArcs) return;
    // Tolerances fall from ten times the nominal one by halves, seven steps in all: 10, 5, 2.5 and
    // so on to about 0.16. The largest deviations thus use up the allowed arcs first.
    for (double t = 10 * _Tolerance; _Tolerance / 10 <= t; t /= 2) {
      RefineAtTolerance(t);
      if (_KnotCount - 1 >= _MaxArcs) break;
    }
    return;
  }
  const int m = _MinPointsPerArc;
  AdjustShortArcs();
  int arcs = _Cuts.Size() - 1;
  while (arcs < _MaxArcs) {
    QelRawCollint found;
    for (int k = 1; k < _Cuts.Size(); ++k) {
      // A shorter arc has no position with more than m steps on both sides.
      if (_Cuts[k + 1] - _Cuts[k] <= 2 * m) continue;
      int best = 0;
      double largest = _Tolerance;
      for (int position = _Cuts[k] + m + 1; position <= _Cuts[k + 1] - m - 1; ++position) {
        if (_Deviations[position - 1] > largest) {
          largest = _Deviations[position - 1];
          best = position;
        }
      }
      // The arc is counted at once, so the limit also holds within one sweep, where arcs further
      // left are served first.
      if (best != 0 && arcs + 1 <= _MaxArcs) {
        found.Append(best);
        ++arcs;
      }
    }
    // No fit is made between sweeps, so the same deviations are read again; the loop ends when no
    // arc has room for a point beyond the tolerance.
    if (found.IsEmpty()) break;
    _Cuts.Append(found);
    std::sort(_Cuts.begin(), _Cuts.end());
  }
  KnotsFromCuts(std::max(1, _Degree - 3));
}

void QelFrFLissByOneBezierCx2::RefineAtTolerance(double tolerance) {
  if (_Deviations.empty() || _Cuts.Size() != _KnotCount) return;
  const int n = _PointCount;
  const double* p = _Parameters;
  // The divisor of PlaceCuttingKnots for _MaxArcs + 1 knots, so both ask for the same number of
  // points per arc.
  const int divisor = 3 * _MaxArcs - _NbreOfImposedContraintes + _Degree + 4;
  const int q = divisor > 0 ? std::max(n / divisor, 3) : 3;
  // Shortest arc, in parameter, that may be split. A range of 12 with at most 3 arcs gives 3, and
  // a new cut must then lie more than 1.5 from both ends of its arc.
  const double least = (p[n - 1] - p[0]) / (_MaxArcs + 1);
  QelRawCollint result = _Cuts;
  int arcs = _Cuts.Size() - 1;
  for (int round = 0; round < n; ++round) {
    std::vector<int> candidates;
    for (int k = 1; k < _Cuts.Size(); ++k) {
      const int a = _Cuts[k];
      const int b = _Cuts[k + 1];
      if (p[b - 1] - p[a - 1] < least) continue;
      int start = 0, end = 0;
      for (int i = a + 1; i <= b && !start; ++i) {
        if (p[i - 1] - p[a - 1] > least / 2) start = i;
      }
      for (int i = b - 1; i >= a && !end; --i) {
        if (p[b - 1] - p[i - 1] > least / 2) end = i;
      }
      // Zero means that no point lies far enough from that end; crossed bounds mean that no point
      // satisfies both.
      if (!start || !end || start > end) continue;
      int best = 0;
      for (int i = start; i <= end; ++i) {
        // In reverse mode the q points are counted from the bounds just found, which is stricter
        // than counting them from the ends of the arc.
        const bool room =
            _ReverseMode ? i - start + 1 >= q && end - i + 1 >= q : i - a - 1 >= q && b - i >= q;
        if (!room || _Deviations[i - 1] < tolerance) continue;
        if (!best || _Deviations[i - 1] > _Deviations[best - 1]) best = i;
      }
      if (best) candidates.push_back(best);
    }
    if (candidates.empty()) break;
    // When the allowed arcs run out, the points left uncut are those with the smallest deviations.
    // Equal ones keep their order along the curve.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int x, int y) { return _Deviations[x - 1] > _Deviations[y - 1]; });
    for (const int candidate : candidates) {
      if (arcs >= _MaxArcs) break;
      if (!result.Locate(candidate)) {
        result.Append(candidate);
        ++arcs;
      }
    }
    if (arcs >= _MaxArcs) break;
    std::sort(result.begin(), result.end());
    _Cuts = result;
  }
  // Leaving the loop on the arc limit skips the sort inside it, and the knots must ascend.
  std::sort(result.begin(), result.end());
  _Cuts = result;
  UpdateKnotsVector(_Cuts);
}

void QelFrFLissByOneBezierCx2::CuttingUntilTolerance(bool tangentNorms) {
  if (_Deviations.empty()) return;
  // Decides the inner multiplicity of the coarse fits, the measure of acceptance and whether a
  // good fit is saved.
  const bool current = _MaxArcsMode != 0;
  const int n = _PointCount;
  const int m = _MinPointsPerArc;
  const int inner = current ? std::max(1, _Degree - _InternalContinuity) : std::max(1, _Degree - 3);
  // The ends of the range are the end knots, held or free: free ends, which put no cut in the
  // list, would leave the cutting with nothing to cut and the single arc outside the tolerance.
  if (_Cuts.Size() < _KnotCount) {
    for (const int end : {1, n}) {
      if (!_Cuts.Locate(end)) _Cuts.Append(end);
    }
    std::sort(_Cuts.begin(), _Cuts.end());
  }
  if (_Cuts.Size() < _KnotCount) return;
  // Cuts and knots must agree in number before AdjustShortArcs, which writes knot k from cut k.
  if (_Cuts.Size() > _KnotCount) KnotsFromCuts(inner);
  AdjustShortArcs();

  // Each generation holds the cuts of the one before plus at most one more per arc. They are built
  // from the present deviations, before any fit is made.
  std::vector<QelRawCollint> generations = {_Cuts};
  const double least = (_Parameters[n - 1] - _Parameters[0]) / std::max(n / 2, 1);
  while (static_cast<int>(generations.size()) < n / 2) {
    QelRawCollint next = generations.back();
    // Refers into generations, so the push_back below must come after its last use, since it can
    // move the lists.
    const QelRawCollint& cuts = generations.back();
    bool added = false;
    for (int k = 1; k < cuts.Size(); ++k) {
      if (cuts[k + 1] - cuts[k] <= 2 * m) continue;
      if (current && _Parameters[cuts[k + 1] - 1] - _Parameters[cuts[k] - 1] < least) continue;
      int best = 0;
      double largest = _Tolerance;
      for (int position = cuts[k] + m + 1; position <= cuts[k + 1] - m - 1; ++position) {
        if (_Deviations[position - 1] > largest) {
          largest = _Deviations[position - 1];
          best = position;
        }
      }
      if (best) {
        next.Append(best);
        added = true;
      }
    }
    if (!added) break;
    std::sort(next.begin(), next.end());
    generations.push_back(next);
  }
  // No arc could be split, so there is nothing beyond the present cuts to fit.
  if (generations.size() <= 1) return;

  // False for the ends alone: that is the single arc, which missed the tolerance, and no fit on
  // knots; taking it for one would keep the deviations of the fit before and end on the single arc.
  const auto fitGeneration = [&](const QelRawCollint& cuts, int multiplicity) {
    if (cuts.Size() < 3) return false;
    _Cuts = cuts;
    KnotsFromCuts(multiplicity);
    QelRawCollint ranks;
    for (int k = 1; k <= _KnotCount; ++k) ranks.Append(k);
    bool within = false;
    FitOnKnots(tangentNorms, _KnotCount, ranks, _Knots, within);
    return within;
  };
  const int last = static_cast<int>(generations.size()) - 1;
  std::unique_ptr<Solution> saved;
  // Works from both ends: j goes from the finest generation down, i from the coarsest up. With
  // four generations the fits are 3 and 0, then 2 and 1. It stops when a coarse one holds the
  // tolerance or a fine one misses it.
  for (int i = 0, j = last; i <= last && j >= 0; ++i, --j) {
    const bool within = fitGeneration(generations[j], std::max(1, _Degree - _InternalContinuity));
    if (current) {
      // The finer set that held the tolerance is put back when the next one misses it. On the
      // first round nothing is saved and the fit just made stays.
      if (generations[j].Size() < 3 || TestValue(_MaxError, _MeanDeviation) > _Tolerance) {
        if (saved) Restore(*saved);
        break;
      }
      // Saved before the coarse fit below, which overwrites the cuts, the knots and the result.
      saved = std::make_unique<Solution>(Save());
    } else if (_MaxError > _Tolerance || !within) {
      break;
    }
    const bool coarse = fitGeneration(generations[i], inner);
    // Two cuts make no fit, and the error members would still describe the fine one; without this
    // test they would pass for a success of the coarse set.
    const bool fitted = generations[i].Size() >= 3;
    if (fitted && (current ? !(TestValue(_MaxError, _MeanDeviation) > _Tolerance) : coarse)) break;
  }
}

}  // namespace galvorn
