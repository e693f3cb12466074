#pragma once

#include <cstddef>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelMathStream;

/// An ordered set of points of any dimension, stored point after point and indexed from 0.
/// A set of dimension 1 is the usual list of parameters.
///
/// A pointer into the set is valid until the set grows. A point handed to the set may lie in it.
class QelMathSetOfPointsND {
 public:
  /// An empty set: the capacity only reserves room. The dimension is at least 1.
  explicit QelMathSetOfPointsND(int dimension, int capacity = 0);
  QelMathSetOfPointsND(const QelMathSetOfPointsND& other) = default;
  QelMathSetOfPointsND& operator=(const QelMathSetOfPointsND& other) = default;
  virtual ~QelMathSetOfPointsND() = default;

  /// The name of the class, and whether it is or derives from the one named.
  virtual const char* IsA() const;
  virtual bool IsAKindOf(const char* className) const;

  /// A new copy of the same class, which the caller deletes.
  virtual QelMathSetOfPointsND* Clone() const;

  /// The sizes.
  int GetDimension() const { return _Dimension; }
  int GetNumberOfPoints() const { return _Count; }

  /// The coordinates of one point.
  const double* GetPoint(int i) const { return _Coords.data() + CheckedOffset(i); }
  double* GetPoint(int i) { return _Coords.data() + CheckedOffset(i); }
  const double* GetLastPoint() const { return GetPoint(_Count - 1); }

  /// Three consecutive coordinates of one point.
  QelMathPoint GetPoint3D(int i, int firstCoordinate = 0) const {
    return QelMathPoint(GetVector3D(i, firstCoordinate));
  }
  QelMathVector GetVector3D(int i, int firstCoordinate = 0) const {
    QelMathCheckIndex(firstCoordinate, _Dimension - 2);
    return QelMathVector(GetPoint(i) + firstCoordinate);
  }

  /// All coordinates, point after point.
  const double* GetCoords() const { return _Coords.data(); }
  double* GetCoords() { return _Coords.data(); }

  /// Appends a point. The 3D form needs dimension 3, and the single value dimension 1.
  void AddPoint(const double* point) { InsertPoint(point, _Count); }
  void AddPoint(const QelMathPoint& point);
  void AddPoint(double value);

  /// Replaces point i. Past the end, the set is first extended with null points.
  void SetPoint(const double* point, int i);

  /// Inserts a point so that it gets index i, at most the count.
  void InsertPoint(const double* point, int i);

  /// Removes points; the later ones move down.
  void RemovePoint(int i) { RemovePoints(i, 1); }
  void RemovePoints(int first, int count);

  /// Keeps the leading points; new ones are null.
  void SetNumberOfPoints(int count);

  /// Empties the set and rewinds the cursor.
  virtual void RemoveAll();

  /// Rewinds the cursor. It removes nothing.
  void Reset() const { _Cursor = 0; }

  /// The point at the cursor, which then advances; null at the end.
  const double* GetNextPoint() const { return _Cursor < _Count ? GetPoint(_Cursor++) : nullptr; }

  /// A stable sort, rising on coordinate 0.
  void Sort();

  /// Reverses the order.
  virtual void Invert();

  /// Drops each point that is closer than the tolerance to the last one kept.
  void RemoveMultiplePoints(double tolerance);

  /// Whether the points describe a closed curve. The set only carries the flag.
  bool IsPeriodic() const { return _Periodic; }
  void SetPeriodic(bool periodic = true) { _Periodic = periodic; }

  /// The cumulative chord lengths from 0, into a set of dimension 1, whose content they replace.
  /// Equal neighbours raise `QelMathInputError`.
  void ComputeParameters(QelMathSetOfPointsND& parameters) const;

  /// The unit tangents of the parabolas through three neighbours, or of the chord for two points,
  /// into a set of the same dimension, whose content they replace. Equal neighbours, parameters
  /// that do not rise or a single point raise `QelMathInputError`.
  void ComputeTangents(const QelMathSetOfPointsND& parameters,
                       QelMathSetOfPointsND& tangents) const;

  /// The least-squares circle through the coordinates ix, iy, iz of the points. True only when
  /// every point meets both tolerances; false for aligned points or fewer than three. The unit
  /// vector p points at the first point, and the points turn counter-clockwise about p x q.
  /// Defined in `platform/numerics`.
  bool FindCircle(int ix, int iy, int iz, double planeTolerance, double radialTolerance,
                  const QelTolerance& tolerance, double& radius, QelMathPoint& center,
                  QelMathVector& p, QelMathVector& q) const;

  /// Whether the set can be written to a stream of that version: always.
  bool IsStreamable(int /*version*/) const { return true; }

  /// Writes the points and the periodic flag.
  void Stream(QelMathStream& stream, const char* label = "") const;

  /// Reads what `Stream` wrote into a new plain set, which the caller deletes.
  static QelMathSetOfPointsND* UnStream(QelMathStream& stream);

 protected:
  /// Replaces `removed` points from `first` on by `inserted` null ones. Every edit goes through
  /// this or `Select`, so a class that keeps data for each point overrides the two.
  virtual void Splice(int first, int removed, int inserted);

  /// Keeps the points of these indices, in this order.
  virtual void Select(const std::vector<int>& indices);

  /// Those two edits on any array laid out like the coordinates.
  void SpliceArray(std::vector<double>& array, int first, int removed, int inserted) const;
  void SelectInArray(std::vector<double>& array, const std::vector<int>& indices) const;

  /// Where point i starts in such an array.
  std::ptrdiff_t Offset(int i) const { return std::ptrdiff_t(i) * _Dimension; }
  std::ptrdiff_t CheckedOffset(int i) const {
    QelMathCheckIndex(i, _Count);
    return Offset(i);
  }

 private:
  std::vector<double> _Coords;
  int _Dimension;
  int _Count = 0;
  mutable int _Cursor = 0;
  bool _Periodic = false;
};

/// A set of points with optional derivatives at its two ends. They are never normalised.
class QelMathSetOfPointsNDTwoTangents : public QelMathSetOfPointsND {
 public:
  using QelMathSetOfPointsND::QelMathSetOfPointsND;

  const char* IsA() const override;
  bool IsAKindOf(const char* className) const override;
  QelMathSetOfPointsNDTwoTangents* Clone() const override;

  /// The end derivatives; null when not set.
  virtual const double* GetFirstTangent() const;
  virtual const double* GetLastTangent() const;

  /// Copies `GetDimension()` doubles; null clears.
  virtual void SetFirstTangent(const double* tangent);
  virtual void SetLastTangent(const double* tangent);

  /// Also clears the tangents.
  void RemoveAll() override;

  /// Also swaps and negates the tangents.
  void Invert() override;

 private:
  std::vector<double> _FirstTangent;
  std::vector<double> _LastTangent;
};

/// A set of points with one derivative each, zero unless given. Every edit keeps them in step.
class QelMathSetOfPointsNDWithVectors : public QelMathSetOfPointsNDTwoTangents {
 public:
  using QelMathSetOfPointsNDTwoTangents::QelMathSetOfPointsNDTwoTangents;

  const char* IsA() const override;
  bool IsAKindOf(const char* className) const override;
  QelMathSetOfPointsNDWithVectors* Clone() const override;

  /// Appends a point with its vector; a null pointer is the zero vector.
  void AddPoint(const double* point, const double* vector);
  using QelMathSetOfPointsND::AddPoint;

  /// The vector of point i; a null pointer is the zero vector.
  const double* GetVector(int i) const { return _Vectors.data() + CheckedOffset(i); }
  void SetVector(const double* vector, int i);

  /// The end tangents are the first and last vectors: null while the set is empty.
  const double* GetFirstTangent() const override;
  const double* GetLastTangent() const override;
  void SetFirstTangent(const double* tangent) override;
  void SetLastTangent(const double* tangent) override;

  /// Also negates the vectors.
  void Invert() override;

 protected:
  void Splice(int first, int removed, int inserted) override;
  void Select(const std::vector<int>& indices) override;

 private:
  std::vector<double> _Vectors;
};

}  // namespace galvorn
