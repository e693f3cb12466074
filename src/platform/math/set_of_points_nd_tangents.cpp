// The sets of points that also carry derivatives.

#include <algorithm>
#include <cstring>

#include "galvorn/platform/math/set_of_points_nd.h"
#include "platform/math/point_copy.h"

namespace galvorn {
namespace {

constexpr char kTwoTangentsName[] = "QelMathSetOfPointsNDTwoTangents";
constexpr char kWithVectorsName[] = "QelMathSetOfPointsNDWithVectors";

bool IsName(const char* asked, const char* name) { return asked && std::strcmp(asked, name) == 0; }

// An empty vector stands for an absent tangent, which the getters give back as null.
std::vector<double> CopyOrEmpty(const double* values, int count) {
  return values ? std::vector<double>(values, values + count) : std::vector<double>();
}

void Negate(std::vector<double>& values) {
  for (double& value : values) value = -value;
}

}  // namespace

const char* QelMathSetOfPointsNDTwoTangents::IsA() const { return kTwoTangentsName; }

// The question is passed up the chain of classes, so a set also answers to the names of its bases.
bool QelMathSetOfPointsNDTwoTangents::IsAKindOf(const char* className) const {
  return IsName(className, kTwoTangentsName) || QelMathSetOfPointsND::IsAKindOf(className);
}

QelMathSetOfPointsNDTwoTangents* QelMathSetOfPointsNDTwoTangents::Clone() const {
  return new QelMathSetOfPointsNDTwoTangents(*this);
}

const double* QelMathSetOfPointsNDTwoTangents::GetFirstTangent() const {
  return _FirstTangent.empty() ? nullptr : _FirstTangent.data();
}

const double* QelMathSetOfPointsNDTwoTangents::GetLastTangent() const {
  return _LastTangent.empty() ? nullptr : _LastTangent.data();
}

// Copies one value per dimension from the caller; null removes the tangent.
void QelMathSetOfPointsNDTwoTangents::SetFirstTangent(const double* tangent) {
  _FirstTangent = CopyOrEmpty(tangent, GetDimension());
}

void QelMathSetOfPointsNDTwoTangents::SetLastTangent(const double* tangent) {
  _LastTangent = CopyOrEmpty(tangent, GetDimension());
}

void QelMathSetOfPointsNDTwoTangents::RemoveAll() {
  QelMathSetOfPointsND::RemoveAll();
  _FirstTangent.clear();
  _LastTangent.clear();
}

// Travelling backwards swaps the ends and reverses the directions: tangents (1, 0) at the start
// and (0, 1) at the end become (0, -1) and (-1, 0). An absent tangent stays absent at its new end.
void QelMathSetOfPointsNDTwoTangents::Invert() {
  QelMathSetOfPointsND::Invert();
  _FirstTangent.swap(_LastTangent);
  Negate(_FirstTangent);
  Negate(_LastTangent);
}

const char* QelMathSetOfPointsNDWithVectors::IsA() const { return kWithVectorsName; }

bool QelMathSetOfPointsNDWithVectors::IsAKindOf(const char* className) const {
  return IsName(className, kWithVectorsName) ||
         QelMathSetOfPointsNDTwoTangents::IsAKindOf(className);
}

QelMathSetOfPointsNDWithVectors* QelMathSetOfPointsNDWithVectors::Clone() const {
  return new QelMathSetOfPointsNDWithVectors(*this);
}

// Without a vector, only the point is added.
void QelMathSetOfPointsNDWithVectors::AddPoint(const double* point, const double* vector) {
  if (!vector) return AddPoint(point);
  // The vector may lie in this set, so it is copied before adding the point can move the storage.
  const PointCopy copy(vector, GetDimension());
  AddPoint(point);
  SetLastTangent(copy.Data());
}

// Null sets the vector to zero rather than removing it, since each point has a slot. A vector from
// this same set may be given, hence memmove.
void QelMathSetOfPointsNDWithVectors::SetVector(const double* vector, int i) {
  double* slot = _Vectors.data() + CheckedOffset(i);
  if (vector) {
    std::memmove(slot, vector, GetDimension() * sizeof(double));
  } else {
    std::fill_n(slot, GetDimension(), 0.0);
  }
}

// The end tangents of this class are the vectors of the end points, not the separate ones of the
// base class. So null means an empty set here, and an unset tangent reads as zeros.
const double* QelMathSetOfPointsNDWithVectors::GetFirstTangent() const {
  return GetNumberOfPoints() > 0 ? GetVector(0) : nullptr;
}

const double* QelMathSetOfPointsNDWithVectors::GetLastTangent() const {
  return GetNumberOfPoints() > 0 ? GetVector(GetNumberOfPoints() - 1) : nullptr;
}

// Clearing the tangent of an empty set does nothing. A real tangent goes on to the index check in
// SetVector.
void QelMathSetOfPointsNDWithVectors::SetFirstTangent(const double* tangent) {
  if (tangent || GetNumberOfPoints() > 0) SetVector(tangent, 0);
}

void QelMathSetOfPointsNDWithVectors::SetLastTangent(const double* tangent) {
  if (tangent || GetNumberOfPoints() > 0) SetVector(tangent, GetNumberOfPoints() - 1);
}

// The version of the direct base is skipped, since it would work on end tangents that this class
// does not use. Select has already reversed the order of the vectors, so only their signs are left
// to change.
void QelMathSetOfPointsNDWithVectors::Invert() {
  QelMathSetOfPointsND::Invert();
  Negate(_Vectors);
}

// Both arrays get the same change, so vector i stays with point i. Inserted points get null
// vectors.
void QelMathSetOfPointsNDWithVectors::Splice(int first, int removed, int inserted) {
  SpliceArray(_Vectors, first, removed, inserted);
  QelMathSetOfPointsND::Splice(first, removed, inserted);
}

// Sorting, inverting and removing repeats pass through here, which keeps the vectors with their
// points.
void QelMathSetOfPointsNDWithVectors::Select(const std::vector<int>& indices) {
  SelectInArray(_Vectors, indices);
  QelMathSetOfPointsND::Select(indices);
}

}  // namespace galvorn
