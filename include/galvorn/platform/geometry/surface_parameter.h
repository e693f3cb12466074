#pragma once

#include <vector>

namespace galvorn {

class QelMathTransformation2D;
class QelMathVector2D;
class QelSurface;
class QelSurLimits;
class QelVyrOutput;

/// Ties parameters to their surface. There is one per surface, compared by address. The factory
/// keeps it until it closes, so a parameter may outlive its surface.
class QelSurParamReference {
 public:
  explicit QelSurParamReference(QelSurface* surface) : _Surface(surface) {}

  /// The surface, or null once it is destroyed.
  QelSurface* GetSurface() const { return _Surface; }

 private:
  friend class QelSurface;
  QelSurface* _Surface;
};

/// A place (u, v) on a surface. Values come back bit for bit, and comparisons use them alone.
///
/// The arcs are hints that pick the side of a knot: a surface obeys one when that arc contains the
/// value, and otherwise locates the value afresh. So a parameter of one surface works on any other
/// with the same parametrisation.
class QelSurParam {
 public:
  /// Hints that name no arc: on a knot, take the arc on its right or on its left.
  static constexpr int kRightArc = 0;
  static constexpr int kLeftArc = -1;

  QelSurParam() = default;
  QelSurParam(double u, double v, const QelSurParamReference* reference = nullptr)
      : _U(u), _V(v), _Reference(reference) {}
  /// At the ratios a and b of the limits.
  QelSurParam(double a, double b, const QelSurLimits& limits) { SetParam(a, b, limits); }

  double GetU() const { return _U; }
  double GetV() const { return _V; }
  void SetU(double u) { _U = u, _ArcU = kRightArc; }
  void SetV(double v) { _V = v, _ArcV = kRightArc; }

  /// The rank of the arc, from 1. A value on a knot belongs to the arc on its right, unless a hint
  /// says otherwise. It is 1 without knots.
  int GetArcU() const;
  int GetArcV() const;
  /// The hints as they are stored: a rank, `kRightArc` or `kLeftArc`.
  int GetArcHintU() const { return _ArcU; }
  int GetArcHintV() const { return _ArcV; }
  void SetArcHints(int arcU, int arcV) { _ArcU = arcU, _ArcV = arcV; }

  const QelSurParamReference* GetReference() const { return _Reference; }
  /// Keeps the values.
  void SetReference(const QelSurParamReference* reference) { _Reference = reference; }

  /// Keeps the reference.
  void SetParam(double u, double v) { SetU(u), SetV(v); }
  /// Linear in each direction and not clamped. Ratios 0 and 1 give the ends exactly.
  void SetParam(double a, double b, const QelSurLimits& limits);
  /// The same between p, at ratio 0, and q, at ratio 1.
  void SetParam(double a, double b, const QelSurParam& p, const QelSurParam& q);

  /// The distance in the (u, v) plane.
  double DistanceTo(const QelSurParam& other) const;

  QelSurParam operator+(const QelMathVector2D& step) const;
  QelSurParam operator-(const QelMathVector2D& step) const;
  QelMathVector2D operator-(const QelSurParam& other) const;
  bool operator==(const QelSurParam& other) const { return _U == other._U && _V == other._V; }

 private:
  double _U = 0;
  double _V = 0;
  const QelSurParamReference* _Reference = nullptr;
  int _ArcU = kRightArc;
  int _ArcV = kRightArc;
};

/// A box in (u, v). It always reads low <= high: decreasing pairs are sorted, never refused.
/// All operations work on the values, also across surfaces.
class QelSurLimits {
 public:
  /// Empty: neutral for `AddInside` and `SetToUnion`.
  QelSurLimits() = default;
  /// From two opposite corners. The verification mode is ignored.
  QelSurLimits(const QelSurParam& p, const QelSurParam& q, int /*mode*/ = 0) {
    SetExtremities(p, q);
  }
  QelSurLimits(double uLow, double vLow, double uHigh, double vHigh,
               const QelSurParamReference* reference = nullptr)
      : QelSurLimits({uLow, vLow, reference}, {uHigh, vHigh, reference}) {}

  /// True when unset. A box without width is not empty.
  bool IsEmpty() const { return !_IsSet; }

  double GetULow() const { return _U[1] < _U[0] ? _U[1] : _U[0]; }
  double GetVLow() const { return _V[1] < _V[0] ? _V[1] : _V[0]; }
  double GetUHigh() const { return _U[1] < _U[0] ? _U[0] : _U[1]; }
  double GetVHigh() const { return _V[1] < _V[0] ? _V[0] : _V[1]; }

  QelSurParam GetLow() const { return {GetULow(), GetVLow(), _Reference}; }
  /// A high end on a knot carries the arc on its left.
  QelSurParam GetHigh() const;
  QelSurParam GetMiddle() const { return {0.5, 0.5, *this}; }
  void GetExtremities(QelSurParam& low, QelSurParam& high) const;
  void GetExtremities(double& uLow, double& vLow, double& uHigh, double& vHigh) const;

  /// Each stores one corner as given and only the getters sort, so two calls in a row give the
  /// intended box.
  void SetLow(const QelSurParam& low);
  void SetHigh(const QelSurParam& high);
  void SetExtremities(const QelSurParam& p, const QelSurParam& q, int mode = 0);
  /// Keeps the reference.
  void SetExtremities(double uLow, double vLow, double uHigh, double vHigh);

  const QelSurParamReference* GetReference() const { return _Reference; }
  void SetReference(const QelSurParamReference* reference) { _Reference = reference; }

  /// Grows the box to hold the argument.
  void AddInside(const QelSurParam& param);
  void AddInside(const QelSurLimits& other);
  void SetToUnion(const QelSurLimits& other) { AddInside(other); }
  /// Becomes empty when the boxes are disjoint.
  void SetToIntersection(const QelSurLimits& other);
  /// Empty limits contain nothing and are contained in nothing.
  bool IsContaining(const QelSurParam& param, double tolerance = 0) const;
  bool IsContaining(const QelSurLimits& other, double tolerance = 0) const;
  /// The parameter of the box that is nearest to the given one.
  QelSurParam Clamp(const QelSurParam& param) const;
  /// Becomes the box of the images of its four corners.
  void ApplyTransformation2D(const QelMathTransformation2D& transformation);

  /// Exact comparison of the values.
  bool operator==(const QelSurLimits& other) const;

 private:
  double _U[2] = {0, 0};
  double _V[2] = {0, 0};
  const QelSurParamReference* _Reference = nullptr;
  bool _IsSet = false;
};

/// A sequence of surface parameters, counted from 1. A bad rank raises.
class QelSetOfSurParams {
 public:
  explicit QelSetOfSurParams(int count = 0, const QelSurParam& initial = {});

  int GetSize() const { return static_cast<int>(_Params.size()); }
  const QelSurParam& Get(int rank) const;
  void Set(int rank, const QelSurParam& param);
  void Append(const QelSurParam& param) { _Params.push_back(param); }
  void Clear() { _Params.clear(); }

 private:
  std::vector<QelSurParam> _Params;
};

QelVyrOutput& operator<<(QelVyrOutput& output, const QelSurParam& param);
QelVyrOutput& operator<<(QelVyrOutput& output, const QelSurLimits& limits);

}  // namespace galvorn
