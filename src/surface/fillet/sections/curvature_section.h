#pragma once

#include <memory>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelKnotVector;
class QelMathSetOfPoints;
class QelSoftwareConfiguration;

/// The planar Bezier section of a fillet that meets both supports with curvature continuity:
/// degree 5 for G2, degree 7 for G3, with the curvature derivative too. The end data hold by
/// construction; the two leg lengths a and b are solved by a damped Gauss-Newton iteration so
/// that, in the canonical frame, the largest curvature is 1 at a prescribed parameter and the
/// innermost poles stand at one height above the chord. That peak is 1.5 (G2) or 1.875 (G3)
/// times the curvature of the circular arc on the same chord and end tangents.
///
/// Frame coordinates (x, y) stand for P1 + x E + y N. The start tangent is (sin H, cos H) and its
/// companion (cos H, -sin H); the end point is (2 * half chord, 0). A G3 builder starts each solve
/// from its last solved section. The factory gives the tolerance and is borrowed.
class QelFrFFSCurvatureSection {
 public:
  explicit QelFrFFSCurvatureSection(const QelGeoFactory* factory);
  QelFrFFSCurvatureSection(const QelFrFFSCurvatureSection&) = delete;
  QelFrFFSCurvatureSection& operator=(const QelFrFFSCurvatureSection&) = delete;
  virtual ~QelFrFFSCurvatureSection();

  /// A G2 solve from the end points, the unit principal normals of the section there (in its
  /// plane) and the section curvatures.
  void SetG2Data(const QelMathPoint& p1, const QelMathPoint& p2, const QelMathVector& m1,
                 const QelMathVector& m2, double k1, double k2);
  /// A G3 solve, with the arc-length derivatives of curvature. `first` asks for a cold start.
  void SetG3Data(const QelMathPoint& p1, const QelMathPoint& p2, const QelMathVector& m1,
                 const QelMathVector& m2, double k1, double k2, double dk1, double dk2, bool first);
  /// Answers 1 when the section was solved, 0 otherwise (also after a failed setup).
  int Solve();
  /// The solved section, new and owned by the caller; null without one.
  void CreateMultiForm(QelSoftwareConfiguration* configuration, QelFrFNurbsMultiForm*& section);

  /// The unknowns and the parameter of the curvature peak, for tests and warm starts.
  double GetStartLeg() const { return _A; }
  double GetEndLeg() const { return _B; }
  double GetPeakParameter() const { return _TStar; }

 private:
  struct Legs;
  struct Sensitivities;

  bool Setup(const QelMathPoint& p1, const QelMathPoint& p2, const QelMathVector& m1,
             const QelMathVector& m2, double& k1, double& k2, double& dk1, double& dk2);
  void InitG2Unknowns(double cosH, double kappa1, double kappa2);
  int RunNewton();
  /// The continuation stages before the given curvatures: more the farther they are from zero.
  int ContinuationStages() const;
  /// Newton's iterations at one stage: 1 converged, 0 not within the bound, -1 failed.
  int SolveStage(int stage, double stageTolerance);
  /// The step (da, db) that meets the residual `r1` of the peak's curvature exactly and the
  /// residuals `r2` of its place and `r3` of the polynomials in the least-squares sense. False
  /// without a finite, nonzero sensitivity.
  bool NewtonStep(const Sensitivities& s, double r1, double r2, double r3, double dfa, double dfb,
                  double& da, double& db) const;
  bool BuildG2Polynomials(double& fa, double& dfa, double& fb, double& dfb);
  bool BuildG3Polynomials(double& fa, double& dfa, double& fb, double& dfb);
  bool BuildPolynomials(double& fa, double& dfa, double& fb, double& dfb);
  bool FindCurvatureExtremum(double t0, double& tStar, double step);
  void EvalSquaredCurvature(double t, double& squared, double& slope) const;
  void EvalSensitivities(double t, Sensitivities& out) const;
  bool MakeLegs(double a, bool start, Legs& legs) const;
  void FillPolygon();
  static double EvalDerivative1(double t, const double* c, int n);
  static double EvalDerivative2(double t, const double* c, int n);
  static double EvalDerivative3(double t, const double* c, int n);
  static double EvalDerivative4(double t, const double* c, int n);

  double _Tau = 0.5;
  double _TStar = 0.5;
  double _CosH = 0;
  double _SinH = 0;
  double _K1s = 0, _K2s = 0;
  double _G1s = 0, _G2s = 0;
  double _D1s = 0, _D2s = 0;
  double _KappaSquaredMax = 0;
  double _HalfChord = 0;
  double _A = 0, _B = 0;
  double _Cx[7] = {}, _Cy[7] = {};
  double _Table[11][16];
  double _CxA[7] = {}, _CyA[7] = {}, _CxB[7] = {}, _CyB[7] = {};
  int _Status = 0;
  int _Mode = 0;  ///< 0 G2, 1 G3
  int _N = 5;     ///< power coefficients
  int _Cold = 0;
  bool _HasSolvedG3 = false;
  QelMathPoint _P1;
  QelMathPoint _P2G2;
  QelMathPoint _P2G3;
  QelMathVector _E;
  QelMathVector _NFrame;
  std::unique_ptr<QelMathSetOfPoints> _Polygon;
  std::unique_ptr<QelKnotVector> _Knots;
  const QelGeoFactory* _Factory;
};

}  // namespace galvorn
