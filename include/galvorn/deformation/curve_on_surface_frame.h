#pragma once

#include <vector>

#include "galvorn/deformation/frame.h"
#include "galvorn/deformation/modulation.h"

namespace galvorn {

/// The deformation frame around a NURBS curve on (or at an offset above) a NURBS support: u is the
/// normalised arc length along the curve, v the signed distance along the across vector V (unit,
/// normal to the tangent and to the support's normal at the curve's trace), w the distance along W.
/// The base sheet is K(u, v, 0) = C(R) + v V(R).
///
/// W is C' x V normalised (the tube path, with a guide or the default direction), else the
/// sheet's normal or the given vector. The support is read only while the frame follows the
/// curve's trace and stores the unit support normal at each node; evaluations interpolate those.
///
/// On the synthesis side u passes through a source segment, the modulation and a destination
/// segment before it becomes a position on the curve.
class QelTkvCrvSur : public QelTkvBase {
  QEL_DECLARE_CLASS(QelTkvCrvSur, QelTkvBase);

 public:
  /// `QelFrFOpeInputError` 0x20016 when the trace cannot be followed (for instance a curve along
  /// the support's normal); 0x20008 for an offset that is not finite, before anything is computed.
  /// At least 2 nodes.
  QelTkvCrvSur(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
               const QelNurbsCurve* curve, const QelNurbsSurface* support, int nodeCount,
               double offset);

  double CurveLength() const { return _CurveLength; }
  void SetOtherCurve(const QelNurbsCurve* curve);
  void SetOtherSurface(const QelNurbsSurface* support, double offset);
  void SetOtherOffset(double offset);

  /// The modulation of u with a length, magnitudes and scales; the segments are reset.
  void SetModU(double length, int magnitude1, int magnitude2, double scale1, double scale2);
  /// The scales of the modulation, used at its next rebuild.
  void SetScales(double scale1, double scale2);
  void GetScales(double& scale1, double& scale2) const;
  /// The destination segment between two curve parameters.
  void SetSegment(double r1, double r2);
  /// The same, with one scale from a middle parameter.
  void SetSegment(double r1, double rm, double r2);
  /// The same, with the scales from two inner parameters; side 1 changes only the second, 2 only
  /// the first, any other both.
  void SetSegment(double r1, double ra, double rb, double r2, int side);
  /// The source segment between two curve parameters of this curve.
  void SetCRVASegment(double r1, double r2);
  /// Shifts the destination segment by U(r2) - U(r1).
  void MoveSegment(double r1, double r2);
  void GetSegment(double& r1, double& r2) const;
  void GetSegment(double& r1, double& rm, double& r2) const;
  void GetSegment(double& r1, double& ra, double& rb, double& r2) const;

 protected:
  void InitializeK() override {}
  void VeryCloseAtK(int /*on*/) override {}
  int EvaluateKuvw() override;
  int ProjOnKuv0() override;

 private:
  struct Derivatives;
  int LocateOnCurve(double& r, double& v, double& U, double& dUdu);
  int EvaluateOnSheet(double r, double v, double dUdu, bool owns, Derivatives& c);
  void EvaluateOnTube(double r, double& v, double dUdu, bool owns, Derivatives& c);
  void InitializeCurveData();
  void Locate(double r, int& interval, double& t, int* turns = nullptr) const;
  void R_to_Z(double t, int interval, QelMathVector& z, QelMathVector& dz,
              QelMathVector* d2z) const;
  static void V_Vectors(const QelMathVector& d1, QelMathVector& z, const QelMathVector& d2,
                        QelMathVector& dz, const QelMathVector* d3, QelMathVector* d2z);
  void EvaluateCurve(double r, int order, Derivatives& c) const;
  void EvaluateCRVandV(double r, Derivatives& c, QelMathVector& v, QelMathVector& dv,
                       QelMathVector* d2v, int order) const;
  void EvaluateCRVSurAndNormal(double r, double v, QelMathPoint& k, QelMathVector& kr,
                               QelMathVector& across, QelMathVector& n, QelMathVector& nr,
                               QelMathVector& nv, QelMathVector& d1) const;
  void ChangeToUDerivatives(double dUdu, const QelMathVector& d1, QelMathVector& kr,
                            QelMathVector* wr) const;

  void VectorFieldAtSurfaceTrace();
  int FindTraceByProject(int node, double r, double& u, double& v, double& dudr, double& dvdr,
                         double uMin, double vMin, double uMax, double vMax, double uRange,
                         double vRange);
  int ProjOnCRVSurf(const QelMathPoint* point, double& r, double& v,
                    const QelMathVector* direction);
  int ClosestOnCRV(const QelMathPoint* point, double& r) const;
  void BuildSampleCache(const QelMathVector* unit);
  bool StepFromSample(int k, const QelMathPoint& point, const QelMathVector* unit, double& dr,
                      double& v0) const;
  bool SeedOnSheet(const QelMathPoint& point, const QelMathVector* unit, double& r,
                   double& v) const;
  bool FootOfPoint(const QelMathPoint& point, const QelMathVector* unit, double r, double v) const;
  int NewtonOnLine(const QelMathPoint& point, const QelMathVector& unit, double& r,
                   double& v) const;
  int AlongFromEverySample(const QelMathPoint& point, const QelMathVector* unit, double& r,
                           double& v) const;
  int NewtonOnSheet(const QelMathPoint& point, const QelMathVector* unit, double& r,
                    double& v) const;
  int NewtonOnCurve(const QelMathPoint& point, double& r) const;
  double NearestOnCurve(const QelMathPoint& point) const;
  bool WithinCurve(double r) const;

  void SetLInNoddLInNod();
  double Get_UFrom_R(double r) const;
  double Get_RFrom_U(double u) const;
  static void L_to_R(double length, const double* l2, const double* dl2, double& t);
  static void R_to_L(double t, const double* l2, const double* dl2, double& length);
  void SetModUPolynomials();
  void evalModUParam(double u, double& U, double& dUdu) const;
  /// The hard tolerance of a nominal value on a quantity that goes as that power of the model's
  /// lengths: the nominal value at model scale 1, followed by the scale elsewhere.
  double HardLength(double value, int lengthPower) const;

  QelTkvModParam _ModU;
  double _CurveLength = 0;
  double _ModULength = 0;
  double _CrvASegStart = 0;
  double _CrvASegLength = 1;
  double _SegStart = 0;
  double _SegLength = 1;
  int _NbNodes;
  std::vector<double> _LAtNodes;
  std::vector<double> _dLAtNodes;
  std::vector<QelMathVector> _NormalsAtNodes;
  std::vector<QelMathVector> _dNormalsAtNodes;
  const QelNurbsCurve* _Curve;
  const QelNurbsSurface* _Surface;
  double _Offset;
  double _ModelScale;  ///< of the factory's tolerance, 1 without one
  double _StartParam = 0, _EndParam = 1, _Period = 1, _Step = 1;
  int _IsPeriodic = 0;
  int _SampleCacheValid = 0;
  double _SampleParams[11] = {};
  QelMathPoint _SamplePoints[11];
  QelMathVector _StartTangent, _EndTangent;
  QelMathVector _SampleFirstDerivs[11], _SampleSecondDerivs[11], _SampleV[11], _SampleDV[11];
  double _SampleTangentNorms[11] = {};
};

}  // namespace galvorn
