#pragma once

#include <vector>

#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// The points of one data index, one per component (a 2D component's point has z = 0), with what
/// is imposed there: position, tangent and curvature flags and their vectors. Components count
/// from 0.
class QelFrFConstrainedPointSet : public QelMathSetOfPoints {
 public:
  QelFrFConstrainedPointSet() = default;
  /// `count` zero points, no flag set, zero vectors.
  explicit QelFrFConstrainedPointSet(int count);

  QelMathVector GetTangent(int i) const;
  QelMathVector GetCurvature(int i) const;
  void SetTangent(int i, const QelMathVector& tangent);
  void SetCurvature(int i, const QelMathVector& curvature);

  void SetPositionImposed(int i, bool imposed);
  void SetTangentImposed(int i, bool imposed);
  void SetAllPositionImposed(bool imposed) { _Position.assign(_Position.size(), imposed); }
  void SetAllTangentImposed(bool imposed) { _Tangent.assign(_Tangent.size(), imposed); }
  void SetAllCurvatureImposed(bool imposed) { _Curvature.assign(_Curvature.size(), imposed); }
  /// Clears every flag of every component.
  void ClearConstraints();

  /// Whether the flag is set for some component.
  bool HasPositionImposed() const { return HasAny(_Position); }
  bool HasTangentImposed() const { return HasAny(_Tangent); }
  bool HasCurvatureImposed() const { return HasAny(_Curvature); }
  bool HasAnyConstraint() const {
    return HasPositionImposed() || HasTangentImposed() || HasCurvatureImposed();
  }

 private:
  static bool HasAny(const std::vector<unsigned char>& flags);
  bool Holds(int i) const;

  std::vector<unsigned char> _Position;
  std::vector<unsigned char> _Tangent;
  std::vector<unsigned char> _Curvature;
  QelMathSetOfVectors _Tangents;
  QelMathSetOfVectors _Curvatures;
};

/// The data of several point sets fitted by one curve: one record per data point (from 0), one
/// component per set, each of type 3 (3D) or 2 (2D). Wherever components are split by type the 3D
/// ones come first, so a flat coordinate vector has 3 m3 + 2 m2 entries.
class QelFrFConstraintGrid {
 public:
  /// `records` records of `components` points; the types must be set before use.
  QelFrFConstraintGrid(int records, int components);

  int GetNumberOfRecords() const { return static_cast<int>(_Records.size()); }
  int GetNumberOfComponents() const { return static_cast<int>(_Types.size()); }

  QelFrFConstrainedPointSet& GetRecord(int i);
  const QelFrFConstrainedPointSet& GetRecord(int i) const;
  void SetRecord(int i, const QelFrFConstrainedPointSet& record);

  /// 2 or 3; 0 after a bad index.
  int GetComponentType(int j) const;
  /// Accepts 2 and 3 only.
  void SetComponentType(int j, int type);
  int GetNumberOf2DComponents() const { return _Count2D; }
  int GetNumberOf3DComponents() const { return _Count3D; }
  /// 3 m3 + 2 m2.
  int GetNumberOfCoordinates() const { return 3 * _Count3D + 2 * _Count2D; }

  /// Record i's points of one type, in component order.
  void Get2DPoints(int i, QelMathSetOfPoints& points) const;
  void Get3DPoints(int i, QelMathSetOfPoints& points) const;
  void GetPoints(int i, QelMathSetOfPoints& points3D, QelMathSetOfPoints& points2D) const;

  /// The equations of the imposed conditions: per record ncoord for a position, 2 per 3D and 1
  /// per 2D component for a tangent, ncoord for a curvature.
  int GetNumberOfConstraintEquations() const;

 private:
  bool HoldsRecord(int i) const;
  void CountTypes();

  std::vector<QelFrFConstrainedPointSet> _Records;
  std::vector<int> _Types;
  int _Count2D = 0;
  int _Count3D = 0;
};

}  // namespace galvorn
