#pragma once

#include "galvorn/deformation/frame.h"

namespace galvorn {

class QelMathAxis;

/// The deformation frame of an axis system (O, X, Y, Z): its base surface is the plane through O
/// spanned by X and Y, and W is Z everywhere, so u = (x - O).X, v = (x - O).Y, w = (x - O).Z.
/// An analysis frame on one axis and a synthesis frame on another make the axis-to-axis map.
class QelTkvAxis : public QelTkvBase {
  QEL_DECLARE_CLASS(QelTkvAxis, QelTkvBase);

 public:
  /// A null axis is reported, and the frame keeps the canonical axes.
  QelTkvAxis(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
             const QelMathAxis* axis);

  /// Replaces the axis; the frame stays up to date.
  void SetOtherAxis(const QelMathAxis* axis);

  /// Kept for the callers of the wrap-curve frame's direct evaluations; they do nothing here.
  int EvaluateAnalysisAtXYZ(const QelMathPoint& x, QelMathPoint& uvw, QelMathPoint& k,
                            QelMathVector& ku, QelMathVector& kv, QelMathVector& w,
                            QelMathVector& wu, QelMathVector& wv);
  int EvaluateSynthesisAtUVW(const QelMathPoint& uvw, QelMathPoint& k, QelMathVector& ku,
                             QelMathVector& kv, QelMathVector& w, QelMathVector& wu,
                             QelMathVector& wv);

 protected:
  void InitializeK() override {}
  void VeryCloseAtK(int /*on*/) override {}
  int EvaluateKuvw() override;
  int ProjOnKuv0() override;

 private:
  /// The oblique coordinates of p along d: 0 when d is nearly parallel to the base plane.
  int Get_uvw(const QelMathPoint& p, const QelMathVector& d, double& u, double& v, double& w) const;
  QelMathPoint BasePoint(double u, double v) const { return _Origin + _X * u + _Y * v; }

  QelMathPoint _Origin;
  QelMathDirection _X{1, 0, 0};
  QelMathDirection _Y{0, 1, 0};
  QelMathDirection _Z{0, 0, 1};
};

}  // namespace galvorn
