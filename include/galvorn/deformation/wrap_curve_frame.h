#pragma once

#include <memory>
#include <vector>

#include "galvorn/deformation/frame.h"

namespace galvorn {

class QelCrvLengths;
class QelProjectionPtCrv;
class QelTkvModParam;

/// The deformation frame that follows a spine, a family of N curves running beside it and a
/// direction curve that orients the frame around it.
///
/// u is the spine parameter of the normal plane through the point (or the relative arc length
/// with `UseLengthParam`). In that plane the N curves cross at P0 ... P(N-1), ordered along V; the
/// traversal curve through them has a V coordinate linear on every arc, and v = g + 0.1 + 0.8 r
/// places the point at the fraction r of gap g (with one curve, v is the distance along V). w is
/// the offset along W. Mode 1: the direction curve gives W; mode 2: it gives V.
///
/// A synthesis frame must be evaluated right after its analysis frame at the same point: its
/// traversal curve reads the gap widths that the analysis measured. The caller's curves are never
/// changed: curves that must be extended are extended as copies, which the frame owns.
///
/// Preparation codes (`K_IS_OK`, `DiagnosisOfUpdate`): 1 prepared; 0 a null spine derivative or a
/// missing input; -1 an extension failed; -2 a curve's parameter does not follow the spine; -3
/// curves cross, touch or are badly ordered; -4 the direction curve meets the spine; -9 other.
class QelTkvCrvWrap : public QelTkvBase {
  QEL_DECLARE_CLASS(QelTkvCrvWrap, QelTkvBase);

 public:
  QelTkvCrvWrap(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                const QelNurbsCurve* spine, int mode, const QelNurbsCurve* directionCurve,
                int curveCount, QelNurbsCurve** curves, int intervalCount);
  ~QelTkvCrvWrap() override;

  // These settings are shared by an analysis frame and all its synthesis frames.
  /// The continuity (0, 1 or 2) of the traversal curve with the straight line along V at the
  /// first and at the last curve; beyond a curve with continuity, points move straight.
  void SetContAtFirstRef(int continuity);
  void SetContAtLastRef(int continuity);
  void SetC2ContAtFirstRef(int on);
  void SetC2ContAtLastRef(int on);
  void UseLengthParam(int on);
  /// 1 skips the ordering and distance tests of the table nodes.
  void IgnoreError(int ignore);

  int SetOtherSpine(const QelNurbsCurve* spine);
  /// Replaces curve i of the family, 0 <= i < N; the direction curve cannot be replaced.
  int SetOtherCurve(const QelNurbsCurve* curve, int i);

  /// The coordinates of x, with K = K(u, v, 0), Ku (in u), Kv (in the arc parameter of the gap),
  /// W, Wu and Wv (always 0). Prepares the frame when it must. 1 on success.
  int EvaluateAnalysisAtXYZ(const QelMathPoint& x, QelMathPoint& uvw, QelMathPoint& k,
                            QelMathVector& ku, QelMathVector& kv, QelMathVector& w,
                            QelMathVector& wu, QelMathVector& wv);
  /// The same outputs at (u, v); w is not used.
  int EvaluateSynthesisAtUVW(const QelMathPoint& uvw, QelMathPoint& k, QelMathVector& ku,
                             QelMathVector& kv, QelMathVector& w, QelMathVector& wu,
                             QelMathVector& wv);
  /// V and W with their derivatives in t, from the spine point, its first two derivatives and
  /// the direction curve's point with its derivative.
  int GetV_Vu_W_Wu(const QelMathPoint& s, const QelMathVector& s1, const QelMathVector& s2,
                   const QelMathPoint& d, const QelMathVector& dt, QelMathVector& v,
                   QelMathVector& vu, QelMathVector& w, QelMathVector& wu);

  /// Fills the gap widths at the current curve points; 0 with status -3 when a gap is too narrow.
  int CurveV_DistancesAtiU();
  /// Evaluates the family at u, then fills the gap widths.
  void CurveV_DistancesAtiU(double u);

 protected:
  void InitializeK() override;
  void VeryCloseAtK(int /*on*/) override {}
  int EvaluateKuvw() override;
  /// A second guide on the frame's own base is not supported.
  int ProjOnKuv0() override { return 0; }
  void Dump(int diagnosis) const override;

 private:
  template <class Setter>
  void Propagate(int value, int current, Setter setter);
  bool Prepared();
  int InitializeCurves(QelNurbsCurve** curves, int n, double* start, double* end);
  /// Sets `against` when the curve, over [a, b], runs from the spine's end towards its start.
  /// Answers 0 when the platform gives no distance operator, else 1.
  int RunsAgainstSpine(const QelNurbsCurve& curve, double a, double b, double tol10,
                       bool& against) const;
  int Extrapolate(QelNurbsCurve*& curve, int& owned, const QelCrvParam& at, double length);
  int CrvOrdering(QelNurbsCurve** curves);
  int InitializeTable(double* start, double* end, int* increasing);
  struct TableFill;
  int TableOrderingTests(const std::vector<QelMathPoint>& points, const QelMathPoint& s,
                         const QelMathVector& s1, double directionFloor) const;
  int FillTableEnds(TableFill& fill);
  int FillTableNode(TableFill& fill, int j, double t, double damping);
  void CurvePointsAndDerivatives(double t, QelMathPoint* points, QelMathVector* derivs) const;
  int MakeTraversalCurve(double t, QelMathVector& w, QelMathVector& wu, int gap);
  void MakeTraversalOfTwoCurves();
  int PlaceTraversalJunctions();
  void PlaceTraversalInnerPoints(QelMathVector& w, QelMathVector& wu);
  int G2_Adjustment(QelMathVector& w, QelMathVector& wu, int i);
  void EvalArc(double r, int gap, int degree, QelMathPoint* k, QelMathVector* ku,
               QelMathVector* kv) const;
  bool SpineStation(const QelMathPoint& x, double tol, double& t);
  bool EvaluateSpine(double t);
  void ReleaseCurve(int i);
  int SetGapModulation(int gap);

  QelGeoFactory* _Factory;
  const QelNurbsCurve* _Spine;
  const QelNurbsCurve* _DirectionCurve;
  std::vector<QelNurbsCurve*> _Curves;  ///< N curves, then the direction curve
  int _NbCurves;
  int _NbIntervals;
  int _RowLength;
  int _C2AtFirst = 0, _C2AtLast = 0;
  int _Reversed = 0;
  std::vector<double> _Table;  ///< per curve: value and derivative per interval at each node
  std::vector<double> _CurveDist, _CurveDistDu;
  QelMathPoint _SpineStartPoint, _SpineEndPoint;
  std::vector<QelMathPoint> _CurvePoints;
  QelMathPoint _SpinePoint;
  std::vector<QelMathVector> _CtrlPoints;  ///< as position vectors
  std::vector<QelMathVector> _CurveDerivs;
  QelMathVector _SpineD1, _SpineD2;
  QelMathVector _V, _Vu;
  std::vector<QelMathVector> _CtrlDerivs;
  std::vector<QelMathVector> _Tangents, _TangentDerivs;  ///< at the inner curves
  QelMathVector _SpineStartTangent{1, 0, 0}, _SpineEndTangent{1, 0, 0};
  int _NeedInit = 1;
  int _Mode;
  std::vector<int> _OwnedCurves;
  int _LengthParam = 0;
  int _CurvesChanged = 1, _SpineChanged = 1;
  std::unique_ptr<QelTkvModParam> _ModFirst, _ModMiddle, _ModLast;
  std::unique_ptr<QelCrvLengths> _SpineLengths;
  double _SpineStart = 0, _SpineEnd = 1;
  double _Step = 1;
  double _SpineLength = 0;
  double _Resolution;
  double _SmallDist;
  std::unique_ptr<QelProjectionPtCrv> _Projection;
  int _ReportErrors = 1;
  int _ContAtLast = 0, _ContAtFirst = 0;
  int _PreparationStatus = 1;  ///< of the last preparation; an evaluation's failure leaves it
};

}  // namespace galvorn
