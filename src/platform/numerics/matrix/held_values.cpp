#include "platform/numerics/matrix/held_values.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/numerics/matrix/arrays.h"

namespace galvorn::matrix {
namespace {

/// The constraints that come first and hold exactly: the two end points of a curve.
constexpr int kExactCount = 2;

/// A constraint of which no more than this share is new repeats the earlier ones.
constexpr double kNegligibleShare = 1e-10;

double RowNorm(std::span<const double> row) {
  return std::sqrt(Dot(row.data(), row.data(), static_cast<int>(row.size())));
}

QelMathMxNMatrix Identity(int size) {
  QelMathMxNMatrix identity(size, size);
  for (int k = 0; k < size; ++k) identity.SetCoef(k, k, 1);
  return identity;
}

/// The pseudo-inverse of a matrix whose rows are unit or zero, blind to their rounding.
QelMathMxNMatrix TruncatedInverse(const QelMathMxNMatrix& a) {
  QelMathMxNMatrix u, v;
  std::vector<double> values(std::min(a.GetNumberOfRows(), a.GetNumberOfColumns()));
  a.SVD(u, values.data(), v);
  const int count = static_cast<int>(values.size());
  QelMathMxNMatrix inverseValues(count, count);
  for (int k = 0; k < count && values[k] > kNegligibleShare; ++k) {
    inverseValues.SetCoef(k, k, 1 / values[k]);
  }
  return v * inverseValues * u.Transposed();
}

/// What a group of constraints leaves to the next one.
struct Progress {
  QelMathMxNMatrix map;      ///< from d to the solution so far
  QelMathMxNMatrix freedom;  ///< projects onto the directions that are still undetermined
};

/// Meets the constraints [first, end) as well as the remaining freedom allows.
void MeetGroup(const QelMathMxNMatrix& constraints, int first, int end, Progress& progress) {
  const int count = constraints.GetNumberOfRows();
  const QelMathMxNMatrix group =
      constraints.Extract(first, end - 1, 0, constraints.GetNumberOfColumns() - 1);
  const QelMathMxNMatrix movable = group * progress.freedom;
  const QelMathMxNMatrix defect =
      Identity(count).Extract(first, end - 1, 0, count - 1) - group * progress.map;

  QelMathMxNMatrix scaling(end - first, end - first);
  for (int k = 0; k < end - first; ++k) {
    const double norm = RowNorm(movable.GetRow(k));
    if (norm > kNegligibleShare * RowNorm(group.GetRow(k))) scaling.SetCoef(k, k, 1 / norm);
  }

  const QelMathMxNMatrix correction = TruncatedInverse(scaling * movable) * scaling;
  progress.map = progress.map + correction * defect;
  progress.freedom = progress.freedom - correction * movable;
}

}  // namespace

QelMathMxNMatrix HeldValueMap(const QelMathMxNMatrix& constraints) {
  const int count = constraints.GetNumberOfRows();
  const int held = constraints.GetNumberOfColumns();
  const int exactCount = std::min(count, kExactCount);
  Progress progress{QelMathMxNMatrix(held, count), Identity(held)};
  MeetGroup(constraints, 0, exactCount, progress);
  MeetGroup(constraints, exactCount, count, progress);
  return progress.map;
}

}  // namespace galvorn::matrix
