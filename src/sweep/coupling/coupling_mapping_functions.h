#pragma once

#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/function/function_xy.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFMovingFrame;
class QelMathAttrScaleOption;
class QelMathPoint;
class QelMathVector;
class QelFrFCouplingMappingIso;

/// The signed distance F(X, Y) of a guide point from the frame's profile plane, whose zeros trace
/// the intersection coupling's mapping.
///
/// X is the frame parameter w times the length factor L; Y is the offset along curve r of the guide
/// from that curve's start in the guide's direction: u = s + Y, or s - Y on a reversed curve. A
/// frame that gives no derivatives raises "GeoOpInSweepNoIntersectionWithGuides_ERR_3002".
class QelFrFCouplingMapping : public QelMathBasisFunctionXY {
 public:
  QelFrFCouplingMapping(QelFrFMovingFrame* frame, const QelFrFCompositeCurve* guide, int curve,
                        const QelTolerance& tolerance);
  ~QelFrFCouplingMapping() override;

  const char* IsA() const override { return "QelMathFunctionXYUtil1"; }
  double Eval(double x, double y) const override;
  /// Mask bits: 1 the value, 2 the first partial derivatives, 4 the second ones.
  void Eval(double x, double y, int mask, double* f, double* fx = nullptr, double* fy = nullptr,
            double* fxx = nullptr, double* fxy = nullptr, double* fyy = nullptr) const override;

  /// The frame point and the unit normal of the plane at X.
  void GetPlaneAt(double x, QelMathPoint& origin, QelMathVector& normal) const;
  /// A new iso function f(Y) = F(X, Y), for the caller to delete.
  QelFrFCouplingMappingIso* CreateIsoFunction(double x) const;
  /// Moves an iso function to another X.
  void MoveIsoFunction(QelFrFCouplingMappingIso* iso, double x) const;

  double GetLengthFactor() const { return _LengthFactor; }
  int GetCurveIndex() const { return _CurveIndex; }

 private:
  /// The frame data at t: point and normal with the derivatives that the order asks for.
  void FrameData(double t, int order, QelMathVector* data) const;

  QelFrFMovingFrame* _Frame;
  const QelFrFCompositeCurve* _Guide;
  int _CurveIndex;
  double _CurveStart;
  int _CurveOrientation;
  double _LengthFactor = 1.0;
  int _Level = 0;
};

/// F at one X as a function of Y alone: f(Y) = (P(u(Y)) - O) . n for the plane (O, n).
class QelFrFCouplingMappingIso : public QelMathBasisFunctionX {
 public:
  QelFrFCouplingMappingIso(const QelMathPoint& origin, const QelMathVector& normal,
                           const QelFrFCompositeCurve* guide, int curve,
                           const QelTolerance& tolerance);
  ~QelFrFCouplingMappingIso() override;

  const char* IsA() const override { return "QelFrFCouplingMappingIso"; }
  double Eval(const double& y) const override;
  double EvalFirstDeriv(const double& y) const override;
  void Eval(double y, int mask, double* f, double* df = nullptr,
            double* d2f = nullptr) const override;
  QelMathFunctionX* Duplicate() const override;

  /// A new plane; the curve's start and orientation are read again for another curve.
  void SetPlane(const QelMathPoint& origin, const QelMathVector& normal, int curve);

 private:
  double _Origin[3];
  double _Normal[3];
  const QelFrFCompositeCurve* _Guide;
  int _CurveIndex = -1;
  int _CurveOrientation = 1;
  double _CurveStart = 0.0;
  QelMathAttrScaleOption* _ScaleOption = nullptr;
};

}  // namespace galvorn
