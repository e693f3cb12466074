#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelMathPoint;
class QelMathVector;
class QelMathDirection;
class QelSoftwareConfiguration;

/// Projects a point onto a support (a surface, a list of surfaces and faces, or a shell),
/// orthogonally or along a direction, and answers the foot point, its parameter and the first and
/// second derivatives of the support there. Between close points a very-close mode answers from a
/// second-order expansion around the last foot instead of projecting.
///
/// Create one with `CreateQelTkvSurProjections`; delete it with `Remove`.
class QelTkvSurProjections : public QelVyrVirtual {
 public:
  /// 1 makes a projection fail when its parameters leave the limits; 0 clamps them. From
  /// `QelVyrVersionLevel_SurfaceProjections_InsideJudgedAtFoot` on, the orthogonal projection fails
  /// where the point lies beyond a side, its foot leaving the limits by more than a thousandth of
  /// the resolution across that side.
  virtual void SetInsideOnly(int insideOnly) = 0;
  /// Replaces the single support.
  virtual void SetOtherSurface(const QelNurbsSurface* surface) = 0;
  virtual void SetOtherSurface(const QelSurface* surface) = 0;
  /// The point to project orthogonally; the point is copied. A coordinate that is not finite, or a
  /// point past the infinite length of the factory's model, raises `QelFrFOpeInputError` 0x20008
  /// and keeps the former point; so does a direction that is not finite below.
  virtual void SetPoint(const QelMathPoint* point) = 0;
  /// The point and, when not null, the direction of projection (borrowed until the next call).
  virtual void SetPointAndDirection(const QelMathPoint* point, const QelMathVector* direction) = 0;
  /// While on, `Run` takes one Newton step on the expansion around the last foot.
  virtual void SetVeryClose(int veryClose) = 0;
  /// 1 when a foot was found, else 0 (the former foot data stay). A foot whose point, parameter or
  /// derivatives are not finite, as on a support with poles far past the model, is none.
  virtual int Run() = 0;
  /// The status of the last `Run`.
  virtual int GetResult() const = 0;
  virtual void GetSurParam(QelSurParam& param) = 0;
  virtual void GetSecondDerivatives(QelMathVector* suu, QelMathVector* suv, QelMathVector* svv) = 0;
  virtual void GetFirstDerivatives(QelMathVector* su, QelMathVector* sv) = 0;
  virtual void GetPoint(QelMathPoint* point) = 0;
  /// With several supports, 1 accepts the first support that gives a foot.
  virtual void SetStopAtFirstSolution(int stop) = 0;
  /// 1 when the last projection along a direction met the support more than once.
  virtual int GetMultipleProjections() const = 0;
  virtual void SetMultipleProjections(int& multiple) = 0;
};

/// Projectors onto their supports. The configuration chooses the level of the searches; a null
/// one gives the oldest. `QelFrFOpeInputError` 0x20016 for a null support, an empty list, a null
/// entry or a surface whose parameter range is degenerate.
QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelNurbsSurface* surface);
QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelSurface* surface);
QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelFace** faces, int faceCount);
QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelSurface** surfaces, int surfaceCount,
                                                 QelFace** faces, int faceCount);
QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelShell* shell);

}  // namespace galvorn
