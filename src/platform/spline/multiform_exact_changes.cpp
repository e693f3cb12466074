// Multiforms: the changes that keep the shape.

#include <algorithm>
#include <cmath>
#include <utility>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/spline/knot_list.h"
#include "platform/spline/pole_map.h"

namespace galvorn {
namespace {

// Changes a multiform's knots and poles together so that its shape stays the same. Refinement,
// cutting, extension and degree raising work out the wanted knots and get from them a pole map;
// CopyMapped then builds the new poles as weighted sums of the old. Inverting and reparametrising
// instead reorder the pole rows or move the knots directly, and carry the parameter limits along.
// Most public changes build a complete result first and assign it to the form last.
constexpr int kScaleToPolygonLength = 1;

/// The knot within the tolerance of t, or else t itself, clipped to the range.
double SnapToKnot(const QelKnotVector& knots, double t, double tolerance) {
  // Returning the knot's own value, not the caller's nearby one, lets CopyRange compare with the
  // first and last knots by plain equality.
  t = std::clamp(t, knots.GetFirstKnot(), knots.GetLastKnot());
  const int rank = knots.FindKnot(t, tolerance);
  return rank > 0 ? knots.GetKnotValue(rank) : t;
}

/// Two distinct knots always bound an interval; other values must not be the same knot.
bool BoundsInterval(const QelKnotVector& knots, double start, double end) {
  return end - start > knots.GetKnotEpsilon() || (start < end && knots.FindKnot(start) > 0);
}

/// The knots with the multiplicities raised to those wanted at new values, which are sorted.
QelKnotList MergeNewKnots(const QelKnotList& knots,
                          const std::vector<std::pair<double, int>>& added, double tolerance) {
  // The added values must lie strictly inside the knot range. The first old knot is then appended
  // before any new one, so merged.values.back() exists when it is first read.
  QelKnotList merged;
  auto next = added.begin();
  for (int i = 0; i < knots.Size(); ++i) {
    for (; next != added.end() && next->first < knots.values[i]; ++next) {
      // A value within the tolerance of the knot before it joins that knot, and the larger
      // multiplicity wins. Adding (0.5, 1) and (0.5, 2) appends 0.5 with multiplicity 0, raises it
      // to 1, then to 2, and leaves one knot.
      if (next->first - merged.values.back() > tolerance) merged.Append(next->first, 0);
      merged.multiplicities.back() = std::max(merged.multiplicities.back(), next->second);
    }
    merged.Append(knots.values[i], knots.multiplicities[i]);
  }
  return merged;
}

/// The periodic vector over `count` periods, starting `first` periods from its own.
QelKnotVector RepeatPeriod(const QelKnotVector& knots, double first, int count) {
  const double period = knots.GetLastKnot() - knots.GetFirstKnot();
  QelKnotList list;
  // The last knot of one period is the first of the next, so the start is appended once and each
  // turn begins at rank 2. Knots 0, 1, 2 with first = -1 and count = 2 give -2, then -1 and 0,
  // then 1 and 2.
  list.Append(knots.GetFirstKnot() + first * period, knots.GetKnotMultiplicity(1));
  for (int turn = 0; turn < count; ++turn) {
    for (int rank = 2; rank <= knots.GetNumberOfKnots(); ++rank) {
      list.Append(knots.GetKnotValue(rank) + (first + turn) * period,
                  knots.GetKnotMultiplicity(rank));
    }
  }
  QelKeepKnotsApart(list.values);
  return {knots.GetDegree(),   1, list.Size(), list.values.data(), list.multiplicities.data(),
          knots.GetTolerance()};
}

/// Reverses the order of the rows, and then turns them so that row `newFirst` comes first.
template <class Value>
void ReverseRows(std::vector<Value>& table, int columns, int newFirst) {
  // The weights of a form that is not rational are an empty table, for which the rotation below
  // would step outside the range.
  if (table.empty()) return;
  std::reverse(table.begin(), table.end());
  std::rotate(table.begin(), table.begin() + newFirst * columns, table.end());
  // Reversing the whole table also reversed the columns within each row; this puts them back. With
  // two columns, a0 a1 b0 b1 becomes b1 b0 a1 a0, and then b0 b1 a0 a1.
  for (auto row = table.begin(); row != table.end(); row += columns)
    std::reverse(row, row + columns);
}

/// The sum over the forms of the speed at one end of an arc; 0 when that is only rounding.
double SummedSpeed(const QelMathNurbsMultiForm& multiform, int arc, bool atEnd) {
  double low, length;
  multiform.GetKnotVector()->GetInternalExtremities(arc, low, length);
  double speed = 0.0;
  for (int form = 1; form <= multiform.GetNumberOfForms(); ++form) {
    QelMathVector derivative;
    multiform.Eval(arc, atEnd ? length : 0.0, QelCrvEvalCommand::EvalFirstDerivative, nullptr,
                   &derivative, nullptr, nullptr, form);
    speed += derivative.Norm();
  }
  // Speed times arc length is a distance, so it can be compared with the noise length. The 0 tells
  // KnotsOfContinuousSpeed to form no ratio from this end.
  return speed * length > multiform.GetTolerance()->GetNoiseLength() ? speed : 0.0;
}

/// The knots at which the speeds agree across every knot of multiplicity >= degree.
std::vector<double> KnotsOfContinuousSpeed(const QelMathNurbsMultiForm& multiform) {
  // Only knots of multiplicity >= degree separate pieces that can be stretched independently
  // without changing the shape; all knots inside a piece must scale by one factor. With degree 2,
  // knots 0, 1, 2, multiplicity 2 at 1 and speeds 2 before and 4 after, the scale becomes 2 and
  // the last knot 1 + 2 * (2 - 1) = 3, which halves the later speed to 2.
  const QelKnotVector& knots = *multiform.GetKnotVector();
  const double* former = knots.GetKnots();
  std::vector<double> values(former, former + knots.GetNumberOfKnots());
  double scale = 1.0;
  int pieceStart = 0;
  for (int i = 1; i < knots.GetNumberOfKnots(); ++i) {
    // Knot i closes the current piece, so it is placed before the scale is updated for the next
    // one. The first piece keeps its knots.
    if (pieceStart > 0) values[i] = values[pieceStart] + scale * (former[i] - former[pieceStart]);
    if (i == knots.GetNumberOfArcs() || knots.GetMultiplicities()[i] < knots.GetDegree()) continue;
    const double before = SummedSpeed(multiform, i, true);
    const double after = SummedSpeed(multiform, i + 1, false);
    // The factor accumulates, because the speed after this knot is measured in the old parameter
    // while the piece before it has already been scaled. A vanishing speed on either side leaves
    // the factor as it was.
    if (before > 0.0 && after > 0.0) scale *= after / before;
    pieceStart = i;
  }
  QelKeepKnotsApart(values);
  return values;
}

}  // namespace

// Each new pole combines map.factorCount consecutive old poles, starting at its entry in
// firstPoles and wrapping round for periodic knots. The forms share the factors, since the poles
// are stored in rows of one pole per form.
QelMathNurbsMultiForm QelMathNurbsMultiForm::CopyMapped(const QelPoleMap& map) const {
  QelMathNurbsMultiForm result = CopySettings();
  result._Knots = map.knots;
  result._Points.resize(map.firstPoles.size() * _FormCount);
  result._Weights.resize(IsRational() ? result._Points.size() : 0);
  result.ClipLimits();

  for (int pole = 0; pole < map.knots.GetNumberOfControlPoints(); ++pole) {
    const double* factors = map.FactorsOf(pole);
    const auto sourceRow = [&](int j) {
      return _Knots.WrapControlPointIndex(map.firstPoles[pole] + j) * _FormCount;
    };
    QelMathPoint* points = &result._Points[pole * _FormCount];
    double* weights = IsRational() ? &result._Weights[pole * _FormCount] : nullptr;
    // The new weights must be complete before any point is summed, because each share below
    // divides by the final weight.
    for (int j = 0; weights && j < map.factorCount; ++j) {
      for (int form = 0; form < _FormCount; ++form)
        weights[form] += factors[j] * _Weights[sourceRow(j) + form];
    }
    // Dividing the factors, not the sum, by the new weight leaves untouched poles bit for bit.
    for (int j = 0; j < map.factorCount; ++j) {
      if (factors[j] == 0.0) continue;
      for (int form = 0, source = sourceRow(j); form < _FormCount; ++form, ++source) {
        // Points are stored without their weight, so the factor is corrected by old weight over
        // new. Factors 0.5 and 0.5 with weights 1 and 3 give weight 2, shares 0.5 and 1.5, and the
        // point 0.25 P0 + 0.75 P1. A new weight of 0 falls back to the plain factors.
        const double share =
            weights && weights[form] != 0.0 ? _Weights[source] / weights[form] : 1.0;
        points[form] += _Points[source] * (factors[j] * share);
      }
    }
  }
  return result;
}

void QelMathNurbsMultiForm::Refine(const QelKnotVector& knots) {
  RequireForms();
  // CopyMapped finishes its result before the assignment, so a failure while mapping leaves the
  // form as it was.
  if (knots != _Knots) *this = CopyMapped(QelRefinementMap(_Knots, knots));
}

void QelMathNurbsMultiForm::KnotInsertion(double value, int multiplicity, double tolerance) {
  MultipleKnotInsertion(&value, &multiplicity, 1, tolerance);
}

// The multiplicities are totals to reach, not amounts to add: asking for 2 at a knot that already
// has 2 changes nothing.
void QelMathNurbsMultiForm::MultipleKnotInsertion(const double* values, const int* multiplicities,
                                                  int count, double tolerance) {
  RequireForms();
  QelRequireCountedArray(count, values, "knots to insert");
  QelRequireCountedArray(count, multiplicities, "multiplicities of the knots to insert");
  QelKnotList list(_Knots);
  std::vector<std::pair<double, int>> added;
  bool raised = false;
  for (int i = 0; i < count; ++i) {
    const int wanted = std::min(multiplicities[i], GetDegree());
    // Wanted multiplicities are capped at the degree. Values on or outside the end knots are
    // skipped, and so is a NaN, for which the negated comparison holds.
    if (wanted < 1 || !(values[i] > _Knots.GetFirstKnot() && values[i] < _Knots.GetLastKnot()))
      continue;
    const int rank = _Knots.FindKnot(values[i], tolerance);
    if (rank == 0) {
      added.emplace_back(values[i], wanted);
    } else if (rank > 1 && rank < list.Size() && list.multiplicities[rank - 1] < wanted) {
      list.multiplicities[rank - 1] = wanted;
      raised = true;
    }
  }
  // Returning here avoids the conversion by Clamped below, the one RemovePeriodicity uses, when
  // there is nothing to insert.
  if (added.empty() && !raised) return;

  std::sort(added.begin(), added.end());
  Refine(MergeNewKnots(list, added, std::max(tolerance, _Knots.GetKnotEpsilon()))
             .Clamped(GetDegree(), _Knots));
}

// The degree rises by one per turn, each map being made from the knots the previous turn left. An
// increment of 0 or less does nothing.
void QelMathNurbsMultiForm::IncreaseDegree(int increment) {
  for (int i = 0; i < increment; ++i) {
    RequireForms();
    *this = CopyMapped(QelDegreeRaisingMap(_Knots));
  }
}

QelMathNurbsMultiForm QelMathNurbsMultiForm::CopyRange(double start, double end,
                                                       double tolerance) const {
  RequireForms();
  start = SnapToKnot(_Knots, start, tolerance);
  end = SnapToKnot(_Knots, end, tolerance);
  QelMathRequire(BoundsInterval(_Knots, start, end), "parameter range", [&] {
    return QelDescribeValue("[%s, %s] is not an interval of more than %s on the knots",
                            QelNumberText(start).c_str(), QelNumberText(end).c_str(),
                            QelNumberText(_Knots.GetKnotEpsilon()).c_str());
  });
  // The whole range comes back as a plain copy, with its knots, and so any periodicity, unchanged.
  if (start == _Knots.GetFirstKnot() && end == _Knots.GetLastKnot()) return *this;
  return CopyMapped(QelRefinementMap(_Knots, QelRestrictKnots(_Knots, start, end)));
}

void QelMathNurbsMultiForm::ActiveSplit(double start, double end, double tolerance) {
  *this = CopyRange(start, end, tolerance);
}

void QelMathNurbsMultiForm::ActiveSplit(const double range[2], double tolerance) {
  ActiveSplit(range[0], range[1], tolerance);
}

// For a periodic form the range may lie outside its own period or span several; the form is first
// unrolled over enough whole periods to cover it. Other forms have the range clipped by CopyRange.
void QelMathNurbsMultiForm::RestrictAndClamp(double start, double end) {
  constexpr double kMostPeriods = 1000.0;
  RequireForms();
  QelMathNurbsMultiForm result = *this;
  if (_Knots.IsPeriodic()) {
    const double origin = _Knots.GetFirstKnot();
    const double period = _Knots.GetLastKnot() - origin;
    // With knots from 0 to 2 and the range [-1, 3], first is floor(-0.5) = -1 and count is
    // ceil(1.5) + 1 = 3, so the unrolled knots run from -2 to 4.
    const double first = std::floor((start - origin) / period);
    const double count = std::ceil((end - origin) / period) - first;
    // The count is checked while still a double, before the cast to int and before the poles are
    // repeated that many times.
    QelRequireBetween(count, 1.0, kMostPeriods, "parameter range", QelInputErrorClass::kMath);
    result._Knots = RepeatPeriod(_Knots, first, static_cast<int>(count));
    for (int turn = 1; turn < count; ++turn) {
      result._Points.insert(result._Points.end(), _Points.begin(), _Points.end());
      result._Weights.insert(result._Weights.end(), _Weights.begin(), _Weights.end());
    }
  }
  result.ActiveSplit(start, end);
  // Still needed after the split: when the range covers the unrolled knots exactly, CopyRange
  // returns them periodic.
  result.RemovePeriodicity();
  *this = result;
}

std::vector<QelMathNurbsMultiForm> QelMathNurbsMultiForm::CopyPieces(
    std::span<const double> cuts) const {
  std::vector<QelMathNurbsMultiForm> pieces;
  pieces.reserve(cuts.size() + 1);
  double start = _Knots.GetFirstKnot();
  // The exchange passes the previous cut as the start and stores this one for the next piece: cuts
  // 1 and 2 on [0, 4] give [0, 1], [1, 2] and [2, 4]. The cuts must ascend strictly inside the
  // range, or CopyRange meets an empty interval and refuses it.
  for (const double cut : cuts) pieces.push_back(CopyRange(std::exchange(start, cut), cut));
  pieces.push_back(CopyRange(start, _Knots.GetLastKnot()));
  return pieces;
}

std::vector<double> QelMathNurbsMultiForm::GetKnotsBelowContinuity(int continuity) const {
  std::vector<double> values;
  for (int rank = 2; rank < _Knots.GetNumberOfKnots(); ++rank) {
    // Judged from the multiplicity alone, not from the poles: degree 3 with multiplicity 2
    // guarantees continuity 1, so the knot is listed when 2 is asked for. The end knots are left
    // out.
    if (GetDegree() - _Knots.GetKnotMultiplicity(rank) < continuity)
      values.push_back(_Knots.GetKnotValue(rank));
  }
  return values;
}

void QelMathNurbsMultiForm::Invert() {
  RequireForms();
  // The last arc of a periodic form ends with poles that have wrapped round; they now lead.
  const int count = _Knots.GetNumberOfControlPoints();
  // With 8 poles, degree 3 and first multiplicity 1, three poles wrap and row 5 of the reversed
  // table leads: the order becomes 2, 1, 0, 7, 6, 5, 4, 3. With first multiplicity 4 nothing wraps
  // and the reversal alone is enough.
  const int wrapped = (GetDegree() + 1 - _Knots.GetKnotMultiplicity(1)) % count;
  ReverseRows(_Points, _FormCount, (count - wrapped) % count);
  ReverseRows(_Weights, _FormCount, (count - wrapped) % count);
  _Knots.Invert();
  // The target range is given from last to first, which mirrors the limits about the middle of the
  // parameter range.
  MapLimits({_Knots.GetFirstKnot(), _Knots.GetLastKnot()},
            {_Knots.GetLastKnot(), _Knots.GetFirstKnot()});
}

void QelMathNurbsMultiForm::ChangeParametricSpace(double start, double end) {
  RequireForms();
  // Taken before the knots change, as MapLimits needs both the old and the new range.
  const Range former{_Knots.GetFirstKnot(), _Knots.GetLastKnot()};
  _Knots.ChangeParametricSpace(start, end);
  MapLimits(former, {start, end});
}

void QelMathNurbsMultiForm::RemovePeriodicity() {
  if (_Knots.IsPeriodic()) Refine(QelKnotList(_Knots).Clamped(GetDegree(), _Knots));
}

// Moves one end of the range, named by the rank of the first or last knot, to a value. Returns 0
// when done and 1 when refused; a refusal leaves the form untouched, since the trials run on
// copies.
int QelMathNurbsMultiForm::ParametricExtend(int rank, double value, int mostArcs) {
  constexpr int kDone = 0;
  constexpr int kRefused = 1;
  if (IsEmpty() || (rank != 1 && rank != _Knots.GetNumberOfKnots()) || !std::isfinite(value))
    return kRefused;

  // A value inside the range, or on the end itself, shortens the form instead. One past the
  // opposite end is clipped to that end, leaves no interval and is refused.
  if (rank == 1 ? value >= _Knots.GetFirstKnot() : value <= _Knots.GetLastKnot()) {
    const double cut = SnapToKnot(_Knots, value, 0.0);
    const Range kept =
        rank == 1 ? Range{cut, _Knots.GetLastKnot()} : Range{_Knots.GetFirstKnot(), cut};
    if (!BoundsInterval(_Knots, kept.start, kept.end)) return kRefused;
    ActiveSplit(kept.start, kept.end);
    return kDone;
  }

  QelMathNurbsMultiForm extended = *this;
  extended.RemovePeriodicity();
  const std::vector<double> formerWeights = extended._Weights;
  const double formerEnd =
      rank == 1 ? extended._Knots.GetFirstKnot() : extended._Knots.GetLastKnot();
  QelKnotVector knots = extended._Knots;
  knots.SetKnotValue(rank, value);
  QelMathNurbsMultiForm stretched = extended;
  stretched.Refine(knots);
  const auto sameSign = [](double a, double b) { return a * b > 0.0; };
  // Continuing a rational form can drive weights through zero, so the simple stretch is kept only
  // if each weight keeps its sign. Without weights the comparison is empty and the stretch is
  // accepted.
  if (std::equal(formerWeights.begin(), formerWeights.end(), stretched._Weights.begin(),
                 sameSign)) {
    *this = stretched;
    return kDone;
  }
  // Cut the continued part into arcs: their poles tend to the weight along it, and the poles
  // that the arcs share with the old ones to the old poles, as the arcs shorten.
  const double sign = formerWeights.empty() ? 1.0 : formerWeights.front();
  if (!std::all_of(formerWeights.begin(), formerWeights.end(),
                   [&](double w) { return sameSign(w, sign); }))
    return kRefused;
  const int count = knots.GetNumberOfKnots();
  const std::vector<double> values(knots.GetKnots(), knots.GetKnots() + count);
  const std::vector<int> multiplicities(knots.GetMultiplicities(),
                                        knots.GetMultiplicities() + count);
  // Tries 1, 2, 4 and so on arcs up to mostArcs, and gives up earlier once an arc would be no
  // longer than the knot epsilon. Even one arc differs from the stretch above, because the former
  // end stays as a knot.
  for (int arcs = 1; arcs <= mostArcs; arcs *= 2) {
    if (!(std::abs(value - formerEnd) / arcs > knots.GetKnotEpsilon())) break;
    std::vector<double> cutValues;
    std::vector<int> cutMultiplicities;
    const auto add = [&](double v, int m) {
      cutValues.push_back(v);
      cutMultiplicities.push_back(m);
    };
    if (rank == 1) {
      add(value, multiplicities.front());
      for (int k = 1; k < arcs; ++k) add(std::lerp(value, formerEnd, double(k) / arcs), 1);
      add(formerEnd, 1);
      for (int k = 1; k < count; ++k) add(values[k], multiplicities[k]);
    } else {
      // The last entry of values is already the moved end, so it is left out here and added after
      // the cuts. From a former end 1 to 3 with 4 arcs, the added knots are 1, 1.5, 2, 2.5 and 3.
      for (int k = 0; k + 1 < count; ++k) add(values[k], multiplicities[k]);
      add(formerEnd, 1);
      for (int k = 1; k < arcs; ++k) add(std::lerp(formerEnd, value, double(k) / arcs), 1);
      add(value, multiplicities.back());
    }
    QelKnotVector cut(GetDegree(), 0, static_cast<int>(cutValues.size()), cutValues.data(),
                      cutMultiplicities.data());
    cut.SetTolerance(knots.GetTolerance());
    QelMathNurbsMultiForm candidate = extended;
    candidate.Refine(cut);
    if (std::all_of(candidate._Weights.begin(), candidate._Weights.end(),
                    [&](double w) { return sameSign(w, sign); })) {
      *this = candidate;
      return kDone;
    }
  }
  return kRefused;
}

void QelMathNurbsMultiForm::NormalReparametrisationForC1(int option) {
  RequireForms();
  RemovePeriodicity();
  const std::vector<double> values = KnotsOfContinuousSpeed(*this);
  // The limits are mapped before the knots are overwritten, because the map reads the old knots.
  // If knots 0, 1, 2 become 0, 1, 3, a limit at 1.5 is halfway along arc 2 and moves to 2.
  if (_Limits) {
    const auto map = [&](double t) {
      const int arc = _Knots.SearchArcFromParameter(t);
      const double* former = _Knots.GetKnots() + arc - 1;
      return std::lerp(values[arc - 1], values[arc], (t - former[0]) / (former[1] - former[0]));
    };
    SetLimits(map(_Limits->start), map(_Limits->end));
  }
  for (int rank = 1; rank <= _Knots.GetNumberOfKnots(); ++rank)
    _Knots.SetKnotValue(rank, values[rank - 1]);

  if (option != kScaleToPolygonLength) return;
  double length = 0.0;
  for (int form = 1; form <= _FormCount; ++form) length += GetPolygonLength(form) / _FormCount;
  const double start = _Knots.GetFirstKnot();
  // A polygon length of zero, or one so small that adding it to the start is lost in rounding,
  // would give an empty range, so the knots then stay as they are.
  if (start + length > start) ChangeParametricSpace(start, start + length);
}

}  // namespace galvorn
