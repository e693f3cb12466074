#pragma once

#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/geometric_type.h"

namespace galvorn {

class QelMathTransformation1D;
class QelTolerance;
class QelVyrOutput;

/// Ties parameters to their curve. There is one per curve, compared by address. The factory keeps
/// it until it closes, so a parameter may outlive its curve.
class QelCrvParamReference {
 public:
  explicit QelCrvParamReference(QelCurve* curve) : _Curve(curve) {}

  /// The curve, or null once it is destroyed.
  QelCurve* GetCurve() const { return _Curve; }

 private:
  friend class QelCurve;
  QelCurve* _Curve;
};

/// A place on a curve: a value, with the rank of its arc and the curve's reference.
///
/// Values are lengths wherever the kind of curve allows, and knot values on a spline. Arcs are the
/// spans between distinct knots, ranked from 1; a curve without knots has one. A value on a knot
/// belongs to the arc on its right, the last knot to the last arc. On a periodic curve ranks keep
/// counting past the period.
///
/// The arc is a hint that picks the side of a knot. A curve obeys it when that arc contains the
/// value, ends included, and otherwise locates the value afresh. So a parameter of one curve works
/// on any curve with the same parametrisation. Comparisons use the value alone.
class QelCrvParam {
 public:
  /// 0 on arc 1, without reference.
  QelCrvParam() = default;
  explicit QelCrvParam(double value, const QelCrvParamReference* reference = nullptr);

  /// At a ratio of the limits.
  QelCrvParam(double ratio, const QelCrvLimits& limits) { SetParam(ratio, limits); }

  /// At an offset from the first knot of an arc.
  QelCrvParam(int arc, double local, const QelCrvParamReference* reference);

  /// That value with that arc, both kept as they are.
  static QelCrvParam OnArc(double value, int arc, const QelCrvParamReference* reference) {
    QelCrvParam param;
    param._Value = value;
    param._Arc = arc;
    param._Reference = reference;
    return param;
  }

  double GetParam() const { return _Value; }
  int GetArc() const { return _Arc; }

  /// The offset from the first knot of the arc; the value itself without knots.
  double GetLocalParam() const;

  const QelCrvParamReference* GetReference() const { return _Reference; }

  /// Keeps the value, and the arc when it holds that value on the new curve.
  void SetReference(const QelCrvParamReference* reference);

  /// Keeps the reference.
  void SetParam(double value) { *this = QelCrvParam(value, _Reference); }

  /// Linear in the value and not clamped; `a` may exceed `b`. Ratios 0 and 1 give the ends exactly,
  /// with their arcs.
  void SetParam(double ratio, const QelCrvLimits& limits);
  void SetParam(double ratio, const QelCrvParam& a, const QelCrvParam& b);

  /// The same value; on a knot, with the arc on its left or on its right.
  QelCrvParam OnLeftArc() const;
  QelCrvParam OnRightArc() const { return QelCrvParam(_Value, _Reference); }

  QelCrvParam operator+(double step) const { return QelCrvParam(_Value + step, _Reference); }
  QelCrvParam operator-(double step) const { return QelCrvParam(_Value - step, _Reference); }
  QelCrvParam& operator+=(double step) { return *this = *this + step; }
  QelCrvParam& operator-=(double step) { return *this = *this - step; }
  double operator-(const QelCrvParam& other) const { return _Value - other._Value; }

  bool operator==(const QelCrvParam& other) const { return _Value == other._Value; }
  bool operator<(const QelCrvParam& other) const { return _Value < other._Value; }
  bool operator>(const QelCrvParam& other) const { return _Value > other._Value; }
  bool operator<=(const QelCrvParam& other) const { return _Value <= other._Value; }
  bool operator>=(const QelCrvParam& other) const { return _Value >= other._Value; }

 private:
  double _Value = 0;
  const QelCrvParamReference* _Reference = nullptr;
  int _Arc = 1;
};

/// Whether the values differ by at most the parametric epsilon, or by 4 ulps. The two ends of a
/// closed curve are not equal. A null tolerance stands for the curve's, or the default one.
bool IsEqualForCrvParam(const QelCrvParam& a, const QelCrvParam& b, const QelCurve* curve,
                        const QelTolerance* tolerance = nullptr);

/// An interval of a curve. It always reads low <= high, whatever the orientation in a chain:
/// decreasing pairs are sorted, never refused. All operations work on the values.
class QelCrvLimits {
 public:
  /// Unset: neutral for `SetToUnion`.
  QelCrvLimits() = default;

  /// The verification mode is ignored.
  QelCrvLimits(const QelCrvParam& a, const QelCrvParam& b, int /*mode*/ = 0) {
    SetExtremities(a, b);
  }
  QelCrvLimits(double a, double b, const QelCrvParamReference* reference = nullptr)
      : QelCrvLimits(QelCrvParam(a, reference), QelCrvParam(b, reference)) {}

  /// True when unset. An interval without length is not empty.
  bool IsEmpty() const { return !_IsSet; }

  /// On a knot, the low end carries the arc on its right and the high end the arc on its left.
  QelCrvParam GetLow() const;
  QelCrvParam GetHigh() const;
  void GetLow(QelCrvParam& low) const { low = GetLow(); }
  void GetHigh(QelCrvParam& high) const { high = GetHigh(); }
  void GetExtremities(QelCrvParam& low, QelCrvParam& high) const {
    low = GetLow();
    high = GetHigh();
  }

  /// The values alone.
  double GetLowValue() const { return _Second < _First ? _Second : _First; }
  double GetHighValue() const { return _Second < _First ? _First : _Second; }
  double GetLength() const { return GetHighValue() - GetLowValue(); }

  /// Each stores one end as given and only the getters sort, so two calls in a row give the
  /// intended interval. On unset limits they set both ends.
  void SetLow(const QelCrvParam& low);
  void SetHigh(const QelCrvParam& high);
  void SetExtremities(const QelCrvParam& a, const QelCrvParam& b, int mode = 0);

  const QelCrvParamReference* GetReference() const { return _Reference; }
  void SetReference(const QelCrvParamReference* reference) { _Reference = reference; }

  /// Becomes the hull of both.
  void SetToUnion(const QelCrvLimits& other);

  /// Becomes unset when they are disjoint.
  void SetToIntersection(const QelCrvLimits& other);

  /// Unset limits contain nothing and are contained in nothing.
  bool IsContaining(const QelCrvParam& param, double tolerance = 0) const;
  bool IsContaining(const QelCrvLimits& other, double tolerance = 0) const;

  /// 0 inside; infinite for unset limits.
  double DistanceTo(const QelCrvParam& param) const;

  /// The parameter of the interval that is nearest to the given one.
  QelCrvParam Clamp(const QelCrvParam& param) const;

  void ApplyTransformation1D(const QelMathTransformation1D& transformation);

  /// The parameter that lies in these limits as the coordinate that varies along an iso curve of
  /// that kind lies in the surface limits.
  QelCrvParam GetEquivalentParam(const QelSurLimits& surfaceLimits, const QelSurParam& surfaceParam,
                                 QelIsoParameter iso) const;

  /// Exact comparison of the values.
  bool operator==(const QelCrvLimits& other) const;

 private:
  double _First = 0;
  double _Second = 0;
  const QelCrvParamReference* _Reference = nullptr;
  bool _IsSet = false;
};

/// A sequence of curve parameters, counted from 1. A bad rank raises.
class QelSetOfCrvParams {
 public:
  explicit QelSetOfCrvParams(int count = 0, const QelCrvParam& initial = {});

  int GetSize() const { return static_cast<int>(_Params.size()); }
  const QelCrvParam& Get(int rank) const;
  void Set(int rank, const QelCrvParam& param);
  void Append(const QelCrvParam& param) { _Params.push_back(param); }
  void Clear() { _Params.clear(); }

 private:
  std::vector<QelCrvParam> _Params;
};

QelVyrOutput& operator<<(QelVyrOutput& output, const QelCrvParam& param);
QelVyrOutput& operator<<(QelVyrOutput& output, const QelCrvLimits& limits);

using QelListValQelCrvParam = QelList<QelCrvParam>;
using QelListValQelCrvLimits = QelList<QelCrvLimits>;
using QelListPtrQelCrvParam = QelList<QelCrvParam*>;
using QelListPtrQelCrvLimits = QelList<QelCrvLimits*>;

}  // namespace galvorn
