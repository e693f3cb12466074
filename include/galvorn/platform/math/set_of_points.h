#pragma once

#include <span>
#include <utility>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// What the sets of points and of vectors share: contiguous elements, indexed from 0.
/// The size given to a constructor is the count. Setters take the value first, the index second.
template <class Element>
class QelMathSetOf {
 public:
  QelMathSetOf() = default;
  /// That many null elements.
  explicit QelMathSetOf(int count) { SetNumberOfElements(count); }
  /// A copy of an array.
  QelMathSetOf(const Element* elements, int count)
      : _Storage(elements, elements + QelMathCheckedSize(count)), _Count(count) {}
  QelMathSetOf(const QelMathSetOf&) = default;
  QelMathSetOf& operator=(const QelMathSetOf&) = default;
  /// Takes the storage; the source is left empty.
  QelMathSetOf(QelMathSetOf&& other) noexcept
      : _Storage(std::move(other._Storage)), _Count(std::exchange(other._Count, 0)) {}
  QelMathSetOf& operator=(QelMathSetOf&& other) noexcept {
    if (this != &other) {
      _Storage = std::move(other._Storage);
      _Count = std::exchange(other._Count, 0);
      other._Storage.clear();
    }
    return *this;
  }
  virtual ~QelMathSetOf() = default;

  /// The count.
  int GetNumberOfElements() const { return _Count; }

  /// Keeps the leading elements. Shrinking keeps the storage and its values, and growing again
  /// shows them. Slots never used are zero.
  void SetNumberOfElements(int count) {
    if (QelMathCheckedSize(count) > std::ssize(_Storage)) _Storage.resize(count);
    _Count = count;
  }

  /// Contiguous xyz, valid until the set outgrows its storage.
  const double* GetCoords() const { return reinterpret_cast<const double*>(_Storage.data()); }
  double* GetCoords() { return reinterpret_cast<double*>(_Storage.data()); }

  /// The elements, valid as long as `GetCoords`.
  std::span<const Element> GetElements() const { return {_Storage.data(), std::size_t(_Count)}; }
  std::span<Element> GetElements() { return {_Storage.data(), std::size_t(_Count)}; }

  /// One element.
  const Element& operator[](int i) const {
    QelMathCheckIndex(i, _Count);
    return _Storage[i];
  }
  Element& operator[](int i) {
    QelMathCheckIndex(i, _Count);
    return _Storage[i];
  }

 protected:
  // By value, as the element may lie in the storage that is about to move.
  void Add(Element element) {
    SetNumberOfElements(_Count + 1);
    _Storage[_Count - 1] = element;
  }

 private:
  std::vector<Element> _Storage;
  int _Count = 0;
};

/// An ordered set of points of space.
class QelMathSetOfPoints : public QelMathSetOf<QelMathPoint> {
 public:
  using QelMathSetOf::QelMathSetOf;

  /// One point.
  const QelMathPoint& GetPoint(int i) const { return (*this)[i]; }
  void SetPoint(const QelMathPoint& point, int i) { (*this)[i] = point; }

  /// Appends a point.
  void AddPoint(const QelMathPoint& point) { Add(point); }

  /// The mean of the points and their right-handed principal axes by falling spread, so `third` is
  /// the normal of the best plane. The dimension is the least k for which every point is within
  /// the resolution of the span of the first k directions. One point or none gives 0 and the
  /// canonical directions.
  ///
  /// `first` runs from the first point towards the last. Where that does not decide, and for
  /// `second`, the largest component is positive.
  /// Defined in `platform/numerics`.
  void GetAffineSpace(const QelTolerance& tolerance, QelMathPoint& origin, QelMathVector& first,
                      QelMathVector& second, QelMathVector& third, int& dimension) const;
  /// The root mean square distances of the points from their mean along the principal axes of
  /// `GetAffineSpace`, by falling value: lengths. Moving every point by at most e turns the normal
  /// of the best plane by an angle whose sine is at most about e / (spreads[1] - spreads[2]), to
  /// first order. No point gives zeros. Defined in `platform/numerics`.
  void GetPrincipalSpreads(double spreads[3]) const;
  void GetAffineSpace(QelMathPoint& origin, QelMathVector& first, QelMathVector& second,
                      QelMathVector& third, int& dimension) const {
    GetAffineSpace(QelGetDefaultTolerance(), origin, first, second, third, dimension);
  }
};

/// An ordered set of vectors of space.
class QelMathSetOfVectors : public QelMathSetOf<QelMathVector> {
 public:
  using QelMathSetOf::QelMathSetOf;

  /// One vector.
  const QelMathVector& GetVector(int i) const { return (*this)[i]; }
  void SetVector(const QelMathVector& vector, int i) { (*this)[i] = vector; }

  /// Appends a vector.
  void AddVector(const QelMathVector& vector) { Add(vector); }
};

}  // namespace galvorn
