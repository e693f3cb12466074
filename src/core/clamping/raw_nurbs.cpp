/*
 * Turns flat NURBS knots and poles into clamped data, whose first and last knots have a
 * multiplicity equal to the order. Clamp does the work for two exits: one builds a multiform and
 * cuts it back to the domain, the other hands out plain arrays. It groups the flat knots,
 * lengthens the polygons where an end knot lacks multiplicity, then merges poles where a knot has
 * too much. In the result, the poles of a form number the sum of the multiplicities minus the
 * order, so knots and poles must change together. CheckKnotVectorData only classifies a knot
 * vector.
 */
#include "core/clamping/raw_nurbs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "galvorn/core/clamping.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {
namespace {

// The positive values add up: 3 means that an inner multiplicity is too high and an end is not
// clamped. A negative value stands alone and comes from the first test that fails.
enum KnotVerdict : int {
  kClamped = 0,
  kInnerMultiplicityTooHigh = 1,
  kEndsNotClamped = 2,
  kOrderTooLow = -1,
  kTooFewKnots = -2,
  kWrongPoleCount = -3,
  kSingleKnot = -10,
  kDomainTooShort = -11,
};

// Parallel arrays: entry i of one belongs to entry i of the other.
struct DistinctKnots {
  std::vector<double> values;
  std::vector<int> multiplicities;

  int Count() const { return static_cast<int>(values.size()); }
};

struct WeightedPole {
  QelMathPoint point;
  double weight = 1.0;
};
using Polygon = std::vector<WeightedPole>;

// Every form goes through the same extensions and merges, so all polygons have the same length.
// PoleCount relies on that and on there being at least one form.
struct ClampedData {
  DistinctKnots knots;
  std::vector<Polygon> forms;
  double limits[2] = {};
  bool isExtended = false;

  int PoleCount() const { return static_cast<int>(forms.front().size()); }
};

/// Each knot is compared with the one before it, so a run of near knots becomes one.
DistinctKnots GroupKnots(std::span<const double> flat, double tolerance) {
  // Reads flat[0], so the span must not be empty. A run keeps its first value: with tolerance 0.5,
  // the knots 0, 0.4, 0.8 become 0 with multiplicity 3, although 0.8 is further than 0.5 from 0.
  DistinctKnots knots{{flat[0]}, {1}};
  for (std::size_t i = 1; i < flat.size(); ++i) {
    if (std::abs(flat[i] - flat[i - 1]) > tolerance) {
      knots.values.push_back(flat[i]);
      // Starts at 0 because the increment below counts this knot too.
      knots.multiplicities.push_back(0);
    }
    ++knots.multiplicities.back();
  }
  return knots;
}

// The helpers below index without checks and lean on these tests. An order of at least 2 and at
// least twice as many knots leave 2 poles or more, which ExtendEnd needs for its leg. Order 4 asks
// for 8 knots, which go with 4 poles.
bool IsConsistent(const RawNurbs& raw) {
  return raw.knots && raw.poles && (raw.weights || !raw.isRational) && raw.order >= 2 &&
         raw.knotCount / 2 >= raw.order && raw.poleCount == raw.knotCount - raw.order &&
         raw.formCount >= 1 && (raw.dimension == 2 || raw.dimension == 3);
}

Polygon ReadForm(const RawNurbs& raw, int form) {
  Polygon polygon(raw.poleCount);
  // Poles lie form after form: with 4 poles a form, form 1 starts at index 4.
  for (std::size_t index = std::size_t(form) * raw.poleCount; WeightedPole & pole : polygon) {
    std::copy_n(raw.poles + index * raw.dimension, raw.dimension, pole.point.Data());
    if (raw.isRational) pole.weight = raw.weights[index];
    ++index;
  }
  return polygon;
}

/// Repeats the last leg of the polygon.
void ExtendEnd(Polygon& polygon, int count) {
  // Taken once, before any pole is added: points at 0 and 3 with a count of 2 gain 6 and 9, both
  // with the last weight. A count of zero or less adds nothing, so Clamp can pass an end that has
  // enough knots already.
  const QelMathVector leg = polygon.back().point - polygon[polygon.size() - 2].point;
  for (int i = 0; i < count; ++i) {
    polygon.push_back({polygon.back().point + leg, polygon.back().weight});
  }
}

void ExtendStart(Polygon& polygon, int count) {
  std::reverse(polygon.begin(), polygon.end());
  ExtendEnd(polygon, count);
  std::reverse(polygon.begin(), polygon.end());
}

/// Replaces a pole and the `surplus` that follow it by their mean.
void MergePoles(Polygon& polygon, int first, int surplus) {
  // Points and weights are averaged separately. With `first` 3 and a surplus of 2, poles 3, 4 and
  // 5 become one and the polygon loses two.
  WeightedPole& merged = polygon[first];
  for (int i = 1; i <= surplus; ++i) {
    merged.point += polygon[first + i].point;
    merged.weight += polygon[first + i].weight;
  }
  merged.point /= surplus + 1;
  merged.weight /= surplus + 1;
  polygon.erase(polygon.begin() + first + 1, polygon.begin() + first + 1 + surplus);
}

/// Brings each multiplicity down to the order at the ends, and to the degree inside.
void LowerMultiplicities(ClampedData& data, int order) {
  // Counts multiplicities already lowered, to match poles already merged. Take order 4,
  // multiplicities 4, 5, 4 and 9 poles: the middle knot is 2 over its limit of 3, poles 3 to 5
  // merge, and 7 poles remain for 11 knots.
  int knotsBefore = 0;
  for (int i = 0; i < data.knots.Count(); ++i) {
    int& multiplicity = data.knots.multiplicities[i];
    const bool isEnd = i == 0 || i == data.knots.Count() - 1;
    const int surplus = multiplicity - (isEnd ? order : order - 1);
    if (surplus > 0) {
      // Before the first knot the index would be -1, hence the floor at 0.
      for (Polygon& form : data.forms) MergePoles(form, std::max(knotsBefore - 1, 0), surplus);
      multiplicity -= surplus;
    }
    knotsBefore += multiplicity;
  }
}

void TracePoleChange(int change) {
  if (change == 0) return;
  QelVyrOutput::GetOut() << "MakeClampedData: " << std::abs(change) << " poles to be "
                         << (change < 0 ? "merged" : "added") << '\n';
}

std::optional<ClampedData> Clamp(const RawNurbs& raw) {
  if (!IsConsistent(raw)) {
    QelVyrnull();
    return std::nullopt;
  }
  std::vector<double> flat(raw.knots, raw.knots + raw.knotCount);
  // The outermost knots have no influence on the curve inside its domain, so they take the value
  // of their neighbours. Order 4 with the knots 0 to 7 becomes 1 1 2 3 4 5 6 6: the limits are 3
  // and 4, each end lacks two knots, and 4 poles grow to 8.
  flat.front() = flat[1];
  flat.back() = flat[raw.knotCount - 2];

  ClampedData data;
  data.limits[0] = flat[raw.order - 1];
  data.limits[1] = flat[raw.knotCount - raw.order];
  data.knots = GroupKnots(flat, raw.knotTolerance);
  // With a single distinct knot both references name the same entry; the early return below keeps
  // that case away from the steps that treat them as two ends.
  int& startMultiplicity = data.knots.multiplicities.front();
  int& endMultiplicity = data.knots.multiplicities.back();
  const int missingAtStart = raw.order - startMultiplicity;
  const int missingAtEnd = raw.order - endMultiplicity;
  if (data.knots.Count() < 2) {
    QelVyrOutput::GetOut() << "MakeClampedData: the number of poles would be "
                           << raw.poleCount + missingAtStart + missingAtEnd << '\n';
    QelVyrnull();
    return std::nullopt;
  }
  TracePoleChange(missingAtStart + missingAtEnd);

  for (int form = 0; form < raw.formCount; ++form) {
    Polygon& polygon = data.forms.emplace_back(ReadForm(raw, form));
    ExtendStart(polygon, missingAtStart);
    ExtendEnd(polygon, missingAtEnd);
  }
  // A multiplicity above the order is kept here, so that LowerMultiplicities sees the surplus and
  // merges the poles that go with it.
  startMultiplicity = std::max(startMultiplicity, raw.order);
  endMultiplicity = std::max(endMultiplicity, raw.order);
  data.isExtended = missingAtStart > 0 || missingAtEnd > 0;
  LowerMultiplicities(data, raw.order);
  return data;
}

/// Knots, coordinates, weights and the knot tolerance that are no number are refused with 0x20008,
/// naming them: they would make a multiform of points that are not finite.
void RefuseNonFiniteNumbers(const RawNurbs& raw) {
  const auto require = [](std::span<const double> values, const char* what) {
    for (const double value : values) QelRequireFinite(value, what, QelInputErrorClass::kOperator);
  };
  const std::size_t poles = std::size_t(raw.formCount) * raw.poleCount;
  require({raw.knots, std::size_t(raw.knotCount)}, "knots");
  require({raw.poles, poles * raw.dimension}, "poles");
  if (raw.isRational) require({raw.weights, poles}, "weights");
  QelRequireFinite(raw.knotTolerance, "knotTolerance", QelInputErrorClass::kOperator);
}

void RefuseNullWeights(const RawNurbs& raw, const QelTolerance& tolerance) {
  for (const double weight : std::span(raw.weights, std::size_t(raw.formCount) * raw.poleCount)) {
    // Only the size of the weight is tested, not its sign.
    if (std::abs(weight) > tolerance.GetZeroRatio()) continue;
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "weight",
        QelDescribeValue("%g is within %g of 0", weight, tolerance.GetZeroRatio()));
  }
}

template <class T>
T* NewCopyOf(const std::vector<T>& values) {
  // The array passes to the caller, who must free it with delete[].
  T* array = new T[values.size()];
  std::copy(values.begin(), values.end(), array);
  return array;
}

}  // namespace

std::unique_ptr<QelFrFNurbsMultiForm> BuildClampedNurbsMultiForm(
    const QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const RawNurbs& raw) {
  const QelTolerance& tolerance = QelToleranceOf(factory);
  // Both checks walk the arrays by their counts, so they run only on consistent data. Inconsistent
  // data go on to Clamp, which reports them and yields nothing.
  if (IsConsistent(raw)) RefuseNonFiniteNumbers(raw);
  if (raw.isRational && IsConsistent(raw)) RefuseNullWeights(raw, tolerance);
  const std::optional<ClampedData> data = Clamp(raw);
  if (!data) return nullptr;

  const QelKnotVector knots(raw.order - 1, 0, data->knots.Count(), data->knots.values.data(),
                            data->knots.multiplicities.data(), &tolerance);
  std::vector<QelMathPoint> points;
  std::vector<double> weights;
  for (int pole = 0; pole < data->PoleCount(); ++pole) {
    // Here the order is pole 0 of each form, then pole 1 of each, whereas MakeClampedData writes
    // one whole form after another.
    for (const Polygon& form : data->forms) {
      points.push_back(form[pole].point);
      weights.push_back(form[pole].weight);
    }
  }
  auto multiform = std::make_unique<QelFrFNurbsMultiForm>(
      configuration, points.data(), raw.isRational, knots, raw.dimension, raw.formCount,
      weights.data(), &tolerance);
  // Without added poles the end knots already are the limits, and there is nothing to cut off.
  if (data->isExtended) multiform->ActiveSplit(data->limits);
  return multiform;
}

int MakeClampedData(int order, int knotCount, const double* knots, int dimension, int isRational,
                    int isPeriodic, int formCount, int poleCount, const double* poles,
                    const double* weights, double knotTolerance, int& clampedKnotCount,
                    double*& clampedKnots, int*& multiplicities, int& clampedPoleCount,
                    QelMathPoint*& clampedPoles, double*& clampedWeights, double limits[2]) {
  const std::optional<ClampedData> data =
      Clamp({order, knotCount, knots, dimension, isRational, isPeriodic, formCount, poleCount,
             poles, weights, knotTolerance});
  // The outputs are left untouched when Clamp yields nothing.
  if (!data) return 0;

  std::vector<QelMathPoint> allPoints;
  std::vector<double> allWeights;
  for (const Polygon& form : data->forms) {
    for (const WeightedPole& pole : form) {
      allPoints.push_back(pole.point);
      allWeights.push_back(pole.weight);
    }
  }
  clampedKnotCount = data->knots.Count();
  clampedKnots = NewCopyOf(data->knots.values);
  multiplicities = NewCopyOf(data->knots.multiplicities);
  // Counts the poles of one form; the arrays of poles and weights hold `formCount` times as many.
  clampedPoleCount = data->PoleCount();
  clampedPoles = NewCopyOf(allPoints);
  clampedWeights = isRational ? NewCopyOf(allWeights) : nullptr;
  std::copy_n(data->limits, 2, limits);
  return data->isExtended;
}

int CheckKnotVectorData(int order, int knotCount, const double* knots, int poleCount,
                        double knotTolerance) {
  if (!knots || order < 1 || knotCount < order) {
    QelVyrnull();
    return 0;
  }
  // The test above keeps both indexes within the array.
  if (knotTolerance > std::abs(knots[order - 1] - knots[knotCount - order])) return kDomainTooShort;
  if (order < 2) return kOrderTooLow;
  if (knotCount / 2 < order) return kTooFewKnots;
  if (poleCount != knotCount - order) return kWrongPoleCount;

  const std::vector<int> multiplicities =
      GroupKnots({knots, std::size_t(knotCount)}, knotTolerance).multiplicities;
  // Near knots can chain past the domain test: order 2, tolerance 0.5, 3 poles and the knots 0, 0,
  // 0.4, 0.8, 0.8 have a domain of 0.8, yet no step exceeds 0.5 and a single knot is left.
  if (multiplicities.size() < 2) return kSingleKnot;

  int verdict = kClamped;
  if (multiplicities.front() != order || multiplicities.back() != order) verdict += kEndsNotClamped;
  if (std::any_of(multiplicities.begin() + 1, multiplicities.end() - 1,
                  [&](int multiplicity) { return multiplicity >= order; })) {
    verdict += kInnerMultiplicityTooHigh;
  }
  return verdict;
}

}  // namespace galvorn
