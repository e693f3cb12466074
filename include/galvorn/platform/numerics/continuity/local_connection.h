#pragma once

#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelTolerance;

/// The local data of one surface at one point: its position, its derivatives up to the third, its
/// normal and, for the curvature comparisons, the tangent of the edge along which it meets
/// another surface.
///
/// The order mask says which data the comparisons may use: 1 the point, 2 the first derivatives,
/// 4 the second, 8 the third. Data that is not both in the mask and set counts as missing. The
/// normal is the unit Su x Sv unless one is set; a set normal may oppose Su x Sv, and curvatures
/// are then signed by it.
class QelMathSurfaceGData {
 public:
  void SetDataOrder(int mask) { _Order = mask; }
  int GetDataOrder() const { return _Order; }

  void SetPoint(const QelMathPoint& point);
  const QelMathPoint& GetPoint() const { return _Point; }

  /// Any non-null vector; it is normalised.
  void SetNormal(const QelMathVector& normal);
  /// The set normal, else the unit Su x Sv. False, with a null vector, when neither exists.
  bool GetNormal(QelMathVector& normal) const;

  /// The flag is accepted for the callers' sake: the normal follows Su x Sv whenever none is set.
  void SetFirstDerivs(const QelMathVector& du, const QelMathVector& dv, int flag = 1);
  void GetFirstDerivs(QelMathVector& du, QelMathVector& dv) const;
  void SetSecDerivs(const QelMathVector& uu, const QelMathVector& uv, const QelMathVector& vv);
  void SetThirdDerivs(const QelMathVector& uuu, const QelMathVector& uuv, const QelMathVector& uvv,
                      const QelMathVector& vvv);

  /// The tangent of the edge at the point; any non-null vector.
  void SetEdgeTangent(const QelMathVector& tangent);
  void ResetEdgeTangent() { _HasEdgeTangent = false; }
  bool GetEdgeTangent(QelMathVector& tangent) const;

  /// Whether derivatives of that order (0 for the point, up to 3) are in the mask and set.
  bool Has(int order) const;

  /// @name The derivatives, valid when `Has` says so
  /// @{
  const QelMathVector& Du() const { return _D[0]; }
  const QelMathVector& Dv() const { return _D[1]; }
  const QelMathVector& Duu() const { return _D[2]; }
  const QelMathVector& Duv() const { return _D[3]; }
  const QelMathVector& Dvv() const { return _D[4]; }
  const QelMathVector& Duuu() const { return _D[5]; }
  const QelMathVector& Duuv() const { return _D[6]; }
  const QelMathVector& Duvv() const { return _D[7]; }
  const QelMathVector& Dvvv() const { return _D[8]; }
  /// @}

 private:
  int _Order = 0;
  int _Set = 0;  ///< one bit of the order mask for each kind of data set
  QelMathPoint _Point;
  QelMathVector _D[9];
  QelMathVector _Normal;
  bool _HasNormal = false;
  QelMathVector _EdgeTangent;
  bool _HasEdgeTangent = false;
};

/// Compares the local data of two surfaces at one point, order by order.
///
/// Each operation answers true on success, and false when data it needs is missing or the point
/// is degenerate (no normal, or a direction that is not tangent). Errors are never negative.
/// Curvature comparisons look across the edge: along D = N1 x T, N1 being the first normal and T
/// the first data's edge tangent. Each normal curvature is signed by its own surface's normal, and
/// the second is negated for the comparison when the normals oppose.
class QelMathLocalConnectChecker {
 public:
  /// The tolerance is borrowed.
  explicit QelMathLocalConnectChecker(const QelTolerance& tolerance);

  /// The distance of the two points.
  bool ComputeG0Continuity(const QelMathSurfaceGData& first, const QelMathSurfaceGData& second,
                           double& error) const;
  /// The angle of the two tangent planes, in radians, in [0, pi / 2].
  bool ComputeG1Continuity(const QelMathSurfaceGData& first, const QelMathSurfaceGData& second,
                           double& error) const;
  /// |k1 - k2| / max(|k1|, |k2|) for the normal curvatures across the edge, and 0 when both are
  /// below 1e-9 / scale. The flag is 1 when the surfaces bend to opposite sides, else 0. k1 and k2,
  /// when asked, are each signed by its own normal.
  bool ComputeG2Continuity(const QelMathSurfaceGData& first, const QelMathSurfaceGData& second,
                           double& error, int& flag, double* k1 = nullptr,
                           double* k2 = nullptr) const;
  /// |k1' - k2'| for the derivatives by arc length of those normal curvatures, along the geodesic
  /// that leaves the point across the edge. The derivatives, when asked, are written as k1 and k2.
  bool ComputeG3Continuity(const QelMathSurfaceGData& first, const QelMathSurfaceGData& second,
                           double& error, double* k1 = nullptr, double* k2 = nullptr) const;

 private:
  /// The direction across the edge and the sign that brings the second normal onto the first.
  bool CrossDirection(const QelMathSurfaceGData& first, const QelMathSurfaceGData& second,
                      QelMathVector& across, double& secondSign) const;

  const QelTolerance* _Tolerance;
};

}  // namespace galvorn
