/*
 * Stores points of one dimension end to end in a single array, and edits, orders, measures and
 * streams them. Changes of size go through Splice and reorderings through Select, which keep the
 * count in step with the array; a derived set that holds more data per point redefines these two
 * to carry it along. ComputeParameters gives the chord lengths that ComputeTangents can then take
 * as its parameters. Both gather their results apart before they replace the points of the output
 * set.
 */
#include "galvorn/platform/math/set_of_points_nd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/stream/math_stream.h"
#include "platform/math/point_copy.h"

namespace galvorn {
namespace {

constexpr char kClassName[] = "QelMathSetOfPointsND";

double Distance(const double* a, const double* b, int dimension) {
  double sum = 0;
  for (int k = 0; k < dimension; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(sum);
}

// A null vector stays null, as there is no direction to give it. This happens where a curve turns
// back: values 0, 1, 0 at parameters 0, 1, 2 have derivative 0 in the middle.
void NormalizeOrZero(double* vector, int dimension) {
  const double norm = std::sqrt(std::inner_product(vector, vector + dimension, vector, 0.0));
  if (norm == 0) return;
  for (int k = 0; k < dimension; ++k) vector[k] /= norm;
}

/// The derivative at point i of the parabola through it and its neighbours, or of the only chord.
void LocalDerivative(const QelMathSetOfPointsND& points, const double* t, int i,
                     double* derivative) {
  const int count = points.GetNumberOfPoints();
  // The window of three points is shifted inwards at the ends. With 5 points, index 0 uses points
  // 0 to 2, index 2 uses 1 to 3, and index 4 uses 2 to 4. With 2 points it starts at 0.
  const int a = std::clamp(i - 1, 0, std::max(0, count - 3));
  const int b = a + 1;
  const auto slope = [&](int from, int k) {
    return (points.GetPoint(from + 1)[k] - points.GetPoint(from)[k]) / (t[from + 1] - t[from]);
  };
  for (int k = 0; k < points.GetDimension(); ++k) {
    // Newton's form: p'(x) = p[a, b] + p[a, b, c] ((x - ta) + (x - tb)).
    const double bend = count > 2 ? (slope(b, k) - slope(a, k)) / (t[b + 1] - t[a]) : 0;
    derivative[k] = slope(a, k) + bend * ((t[i] - t[a]) + (t[i] - t[b]));
  }
}

/// Gives a set new points without changing its class or dimension.
void ReplacePoints(QelMathSetOfPointsND& set, const std::vector<double>& coords) {
  set.RemoveAll();
  set.SetNumberOfPoints(static_cast<int>(coords.size() / set.GetDimension()));
  std::copy(coords.begin(), coords.end(), set.GetCoords());
}

}  // namespace

// The capacity only reserves storage; it adds no points.
QelMathSetOfPointsND::QelMathSetOfPointsND(int dimension, int capacity) : _Dimension(dimension) {
  QelRequireAtLeast(dimension, 1, "dimension", QelInputErrorClass::kMath);
  _Coords.reserve(Offset(QelMathCheckedSize(capacity)));
}

const char* QelMathSetOfPointsND::IsA() const { return kClassName; }

bool QelMathSetOfPointsND::IsAKindOf(const char* className) const {
  return className && std::strcmp(className, kClassName) == 0;
}

// The caller owns the copy.
QelMathSetOfPointsND* QelMathSetOfPointsND::Clone() const {
  return new QelMathSetOfPointsND(*this);
}

// The dimension is checked first because the overload for raw coordinates has no length to check
// against.
void QelMathSetOfPointsND::AddPoint(const QelMathPoint& point) {
  QelMathRequire(_Dimension == 3, "dimension",
                 [&] { return QelDescribeValue("%d is not 3", _Dimension); });
  AddPoint(point.Data());
}

void QelMathSetOfPointsND::AddPoint(double value) {
  QelMathRequire(_Dimension == 1, "dimension",
                 [&] { return QelDescribeValue("%d is not 1", _Dimension); });
  AddPoint(&value);
}

// An index past the end extends the set, with points at zero in between.
void QelMathSetOfPointsND::SetPoint(const double* point, int i) {
  if (i < _Count) {
    // The source may overlap the slot when it lies in this set, which memcpy would not allow.
    std::memmove(GetPoint(i), point, _Dimension * sizeof(double));
    return;
  }
  const int formerCount = _Count;
  AddPoint(point);
  // The point is appended before the gap is opened, since opening it could move the storage the
  // point lies in. With 2 points and i = 5, it lands at index 2, then 3 null points push it to
  // index 5.
  if (i > formerCount) Splice(formerCount, 0, i - formerCount);
}

void QelMathSetOfPointsND::InsertPoint(const double* point, int i) {
  // An index equal to the count is allowed and appends.
  QelMathCheckIndex(i, _Count + 1);
  const PointCopy copy(point, _Dimension);
  Splice(i, 0, 1);
  std::copy_n(copy.Data(), _Dimension, GetPoint(i));
}

void QelMathSetOfPointsND::RemovePoints(int first, int count) {
  // The comparison with _Count - first cannot overflow, whereas first + count could.
  QelMathRequire(first >= 0 && count >= 0 && count <= _Count - first, "index", [&] {
    return QelDescribeValue("%d points from index %d are not within the %d of the set", count,
                            first, _Count);
  });
  Splice(first, count, 0);
}

void QelMathSetOfPointsND::SetNumberOfPoints(int count) {
  const int kept = std::min(QelMathCheckedSize(count), _Count);
  // One call serves both ways: from 5 points to 3 it removes 2 at index 3, and from 3 to 5 it
  // inserts 2 null points there.
  Splice(kept, _Count - kept, count - kept);
}

void QelMathSetOfPointsND::RemoveAll() {
  SetNumberOfPoints(0);
  Reset();
}

// Orders whole points by their first coordinate. Equal keys keep their order and NaN keys go last,
// as the index sort does it.
void QelMathSetOfPointsND::Sort() {
  std::vector<double> keys(_Count);
  for (int i = 0; i < _Count; ++i) keys[i] = *GetPoint(i);
  std::vector<int> order(_Count);
  QelMathSortedArray::QelMathDoubleExtSort(_Count, keys.data(), order.data());
  Select(order);
}

void QelMathSetOfPointsND::Invert() {
  std::vector<int> order(_Count);
  // Filling from the back gives 2, 1, 0 for three points.
  std::iota(order.rbegin(), order.rend(), 0);
  Select(order);
}

// Each point is compared with the last one kept, not with its neighbour: for 0, 0.6, 1.2 and
// tolerance 1, 0.6 is dropped and 1.2 stays. The comparison is strict, so a tolerance of 0 removes
// nothing, not even equal points.
void QelMathSetOfPointsND::RemoveMultiplePoints(double tolerance) {
  std::vector<int> kept;
  for (int i = 0; i < _Count; ++i) {
    const bool isRepeat =
        i > 0 && Distance(GetPoint(kept.back()), GetPoint(i), _Dimension) < tolerance;
    if (!isRepeat) kept.push_back(i);
  }
  Select(kept);
}

// The parameter of a point is the length of the chords before it: (0, 0), (3, 4), (3, 10) give 0,
// 5, 11.
void QelMathSetOfPointsND::ComputeParameters(QelMathSetOfPointsND& parameters) const {
  QelMathRequire(parameters._Dimension == 1, "dimension", [&] {
    return QelDescribeValue("%d for the parameters is not 1", parameters._Dimension);
  });
  std::vector<double> lengths(_Count);
  for (int i = 1; i < _Count; ++i) {
    lengths[i] = lengths[i - 1] + Distance(GetPoint(i - 1), GetPoint(i), _Dimension);
    // The sums are compared rather than the chord with 0, so a chord too short to change the sum
    // is refused as well. The parameters thus strictly rise, as ComputeTangents needs.
    QelMathRequire(lengths[i] > lengths[i - 1], "equal neighbours", [&] {
      return QelDescribeValue("points %d and %d (from 0) are %s apart, not more than 0", i - 1, i,
                              QelNumberText(lengths[i] - lengths[i - 1]).c_str());
    });
  }
  ReplacePoints(parameters, lengths);
}

void QelMathSetOfPointsND::ComputeTangents(const QelMathSetOfPointsND& parameters,
                                           QelMathSetOfPointsND& tangents) const {
  QelMathRequire(parameters._Dimension == 1 && tangents._Dimension == _Dimension, "dimension", [&] {
    return QelDescribeValue("%d for the parameters and %d for the tangents are not 1 and %d",
                            parameters._Dimension, tangents._Dimension, _Dimension);
  });
  // An empty set passes and gives no tangents, but a single point has no chord to take a direction
  // from.
  QelMathRequire(parameters._Count == _Count && _Count != 1, "size", [&] {
    return QelDescribeValue("%d parameters for %d points: they are not as many, or there is one",
                            parameters._Count, _Count);
  });
  const double* t = parameters.GetCoords();
  for (int i = 1; i < _Count; ++i) {
    // LocalDerivative divides by differences of these parameters, so they must rise strictly
    // before it is called.
    QelMathRequire(t[i] > t[i - 1] && Distance(GetPoint(i - 1), GetPoint(i), _Dimension) > 0,
                   "equal neighbours", [&] {
                     return QelDescribeValue(
                         "points %d and %d (from 0) at parameters %s and %s are %s apart: the "
                         "parameters do not rise or the points are one",
                         i - 1, i, QelNumberText(t[i - 1]).c_str(), QelNumberText(t[i]).c_str(),
                         QelNumberText(Distance(GetPoint(i - 1), GetPoint(i), _Dimension)).c_str());
                   });
  }

  std::vector<double> units(_Coords.size());
  for (int i = 0; i < _Count; ++i) {
    LocalDerivative(*this, t, i, &units[Offset(i)]);
    NormalizeOrZero(&units[Offset(i)], _Dimension);
  }
  ReplacePoints(tangents, units);
}

// UnStream reads the fields in this same order, so the two must change together.
void QelMathSetOfPointsND::Stream(QelMathStream& stream, const char* label) const {
  stream.WriteLong(_Dimension, label);
  stream.WriteLong(_Count);
  stream.WriteBoolean(_Periodic);
  stream.WriteDouble(_Coords.data(), static_cast<int>(_Coords.size()));
}

QelMathSetOfPointsND* QelMathSetOfPointsND::UnStream(QelMathStream& stream) {
  const int dimension = stream.ReadLong();
  const int count = stream.ReadCount();
  const bool periodic = stream.ReadBoolean();
  // The product is taken in 64 bits, since 100000 * 100000 would overflow an int. It is compared
  // with what the stream still holds before storage is allocated, so a corrupt size cannot ask for
  // a huge array.
  const std::int64_t values = std::int64_t{dimension} * count;
  if (dimension < 1 || values > static_cast<std::int64_t>(stream.GetBytesLeft() / sizeof(double))) {
    throw QelStreamError("The size of a set of points does not fit the stream");
  }

  // The smart pointer frees the set if reading throws; on success the caller takes ownership.
  auto set = std::make_unique<QelMathSetOfPointsND>(dimension);
  set->SetPeriodic(periodic);
  set->SetNumberOfPoints(count);
  stream.ReadDouble(set->GetCoords(), static_cast<int>(values));
  return set.release();
}

void QelMathSetOfPointsND::Splice(int first, int removed, int inserted) {
  SpliceArray(_Coords, first, removed, inserted);
  _Count += inserted - removed;
}

void QelMathSetOfPointsND::Select(const std::vector<int>& indices) {
  SelectInArray(_Coords, indices);
  _Count = static_cast<int>(indices.size());
}

// Takes the array as an argument so that a derived set can apply the same change to its own data.
// The new entries are zeros, put where erase left off. In dimension 2, replacing 1 point at index
// 1 by 2 erases values 2 and 3 and inserts 4 zeros there.
void QelMathSetOfPointsND::SpliceArray(std::vector<double>& array, int first, int removed,
                                       int inserted) const {
  const auto start = array.begin() + Offset(first);
  array.insert(array.erase(start, start + Offset(removed)), Offset(inserted), 0.0);
}

void QelMathSetOfPointsND::SelectInArray(std::vector<double>& array,
                                         const std::vector<int>& indices) const {
  // The array keeps its storage, so that reordering leaves pointers into the set valid.
  const std::vector<double> former = array;
  // The callers pass a permutation or a subset of the points, so the size never grows here.
  array.resize(indices.size() * _Dimension);
  double* next = array.data();
  for (const int index : indices) next = std::copy_n(&former[Offset(index)], _Dimension, next);
}

}  // namespace galvorn
