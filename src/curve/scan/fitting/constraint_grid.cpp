/*
 * Stores the points of each data record with the conditions imposed on them, and answers how many
 * coordinates and equations they amount to. Component types drive the rest: setting one refreshes
 * the 2D and 3D counts, from which point splitting and equation counting take their sizes. Bad
 * indices are reported through QelVyrnull and mostly end in a neutral value or an ignored write.
 */
#include "constraint_grid.h"

#include <algorithm>

#include "galvorn/platform/base/report.h"

namespace galvorn {

// A count below 1 is reported, but the arrays are first sized with it clamped to zero, so a
// negative count never reaches them.
QelFrFConstrainedPointSet::QelFrFConstrainedPointSet(int count)
    : QelMathSetOfPoints(std::max(count, 0)),
      _Position(std::max(count, 0)),
      _Tangent(std::max(count, 0)),
      _Curvature(std::max(count, 0)),
      _Tangents(std::max(count, 0)),
      _Curvatures(std::max(count, 0)) {
  if (count < 1) QelVyrnull();
}

// The point count belongs to the base class and the flags to this one, so an index has to lie
// within both.
bool QelFrFConstrainedPointSet::Holds(int i) const {
  if (i >= 0 && i < GetNumberOfElements() && i < static_cast<int>(_Position.size())) return true;
  QelVyrnull();
  return false;
}

QelMathVector QelFrFConstrainedPointSet::GetTangent(int i) const {
  return Holds(i) ? _Tangents[i] : QelMathVector();
}

QelMathVector QelFrFConstrainedPointSet::GetCurvature(int i) const {
  return Holds(i) ? _Curvatures[i] : QelMathVector();
}

void QelFrFConstrainedPointSet::SetTangent(int i, const QelMathVector& tangent) {
  if (Holds(i)) _Tangents[i] = tangent;
}

void QelFrFConstrainedPointSet::SetCurvature(int i, const QelMathVector& curvature) {
  if (Holds(i)) _Curvatures[i] = curvature;
}

void QelFrFConstrainedPointSet::SetPositionImposed(int i, bool imposed) {
  if (Holds(i)) _Position[i] = imposed;
}

void QelFrFConstrainedPointSet::SetTangentImposed(int i, bool imposed) {
  if (Holds(i)) _Tangent[i] = imposed;
}

// Only flags are reset; the stored tangent and curvature vectors remain and count again once a
// flag is set.
void QelFrFConstrainedPointSet::ClearConstraints() {
  SetAllPositionImposed(false);
  SetAllTangentImposed(false);
  SetAllCurvatureImposed(false);
}

bool QelFrFConstrainedPointSet::HasAny(const std::vector<unsigned char>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](unsigned char f) { return f != 0; });
}

// Types start at 0, which is neither 2 nor 3, so the coordinate count is 0 until SetComponentType
// has been called.
QelFrFConstraintGrid::QelFrFConstraintGrid(int records, int components)
    : _Records(std::max(records, 0), QelFrFConstrainedPointSet(std::max(components, 1))),
      _Types(std::max(components, 0)) {
  if (records < 1 || components < 1) QelVyrnull();
}

bool QelFrFConstraintGrid::HoldsRecord(int i) const {
  if (i >= 0 && i < GetNumberOfRecords()) return true;
  QelVyrnull();
  return false;
}

QelFrFConstrainedPointSet& QelFrFConstraintGrid::GetRecord(int i) {
  // A reference has no neutral value to fall back on, and the next statement indexes without a
  // further check, so this relies on QelVyrRaiseNull not returning.
  if (!HoldsRecord(i)) QelVyrRaiseNull();
  return _Records[i];
}

const QelFrFConstrainedPointSet& QelFrFConstraintGrid::GetRecord(int i) const {
  if (!HoldsRecord(i)) QelVyrRaiseNull();
  return _Records[i];
}

// The record should hold a point for each component of the grid, because GetPoints reads it by
// component index.
void QelFrFConstraintGrid::SetRecord(int i, const QelFrFConstrainedPointSet& record) {
  if (record.GetNumberOfElements() < 1) {
    QelVyrnull();
    return;
  }
  if (HoldsRecord(i)) _Records[i] = record;
}

int QelFrFConstraintGrid::GetComponentType(int j) const {
  if (j >= 0 && j < GetNumberOfComponents()) return _Types[j];
  QelVyrnull();
  return 0;
}

void QelFrFConstraintGrid::SetComponentType(int j, int type) {
  if (j < 0 || j >= GetNumberOfComponents() || (type != 2 && type != 3)) {
    QelVyrnull();
    return;
  }
  _Types[j] = type;
  CountTypes();
}

// Counts afresh each time, so giving a component a new type cannot count it twice.
void QelFrFConstraintGrid::CountTypes() {
  _Count2D = static_cast<int>(std::count(_Types.begin(), _Types.end(), 2));
  _Count3D = static_cast<int>(std::count(_Types.begin(), _Types.end(), 3));
}

void QelFrFConstraintGrid::Get2DPoints(int i, QelMathSetOfPoints& points) const {
  QelMathSetOfPoints unused;
  GetPoints(i, unused, points);
}

void QelFrFConstraintGrid::Get3DPoints(int i, QelMathSetOfPoints& points) const {
  QelMathSetOfPoints unused;
  GetPoints(i, points, unused);
}

void QelFrFConstraintGrid::GetPoints(int i, QelMathSetOfPoints& points3D,
                                     QelMathSetOfPoints& points2D) const {
  // Both arrays are sized before the index is checked, so a bad record number still yields arrays
  // of the expected length.
  points3D.SetNumberOfElements(_Count3D);
  points2D.SetNumberOfElements(_Count2D);
  if (!HoldsRecord(i)) return;
  const QelFrFConstrainedPointSet& record = _Records[i];
  int next3D = 0;
  int next2D = 0;
  for (int j = 0; j < GetNumberOfComponents(); ++j) {
    // With types {3, 2, 3}, components 0 and 2 become 3D points 0 and 1, and component 1 becomes
    // 2D point 0.
    if (_Types[j] == 3) points3D[next3D++] = record[j];
    if (_Types[j] == 2) points2D[next2D++] = record[j];
  }
}

// One flagged component is enough to count the condition for the whole record. With one 3D and one
// 2D component, a record with position and tangent gives 5 + 3 = 8. The correction sizes its
// matrix by this sum, so it must agree with the rows written there.
int QelFrFConstraintGrid::GetNumberOfConstraintEquations() const {
  const int coordinates = GetNumberOfCoordinates();
  int count = 0;
  for (const QelFrFConstrainedPointSet& record : _Records) {
    if (record.HasPositionImposed()) count += coordinates;
    if (record.HasTangentImposed()) count += 2 * _Count3D + _Count2D;
    if (record.HasCurvatureImposed()) count += coordinates;
  }
  return count;
}

}  // namespace galvorn
