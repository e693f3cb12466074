/*
 * Declares the operator that turns a curve into a NURBS of the same shape instead of approximating
 * it. A convertibility test sorts the input to one of the conversion methods, which share one
 * signature so that a single member pointer can name the choice. The polynomial conversions read
 * the working curve with its domain and trim, and leave their result in the shared multiform. The
 * getters offer the result as a space curve, a p-NURBS or a multiform, and a flag for each form
 * records whether it was handed out.
 */
#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/nurbs_curve_specs.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelMathPoint;
class QelMathPolynomX;

/// The exact extraction. The input and the support are borrowed; the specifications, the
/// temporary curve, the nested operator and the results that were not handed out are owned.
///
/// Limits: the domain is the range converted, the trim marks the multiform inside it. Their
/// "working" twins express them on the working curve, which is the input or a curve that stands
/// for it (the reference of an edge curve, a p-line for a two-pole p-NURBS, an iso curve).
class QelExtractNurbsCurveCx2 : public QelExtractNurbsCurve {
 public:
  QelExtractNurbsCurveCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelCurve* curve, const QelNurbsCrvSpecs* specs);
  ~QelExtractNurbsCurveCx2() override;

  int Run() override;
  // The operator keeps the ownership. A caller writes its bounds on degree, arcs and rationality
  // through this pointer before it asks for convertibility, as the curve fitting does.
  QelNurbsCrvSpecs* GetNurbsCrvSpecs() override { return _Specs.get(); }
  void SetMaxLimits(const QelCrvLimits& limits) override;
  void SetLimits(const QelCrvLimits& limits) override;
  unsigned char IsConvertible(int* degree, int* arcCount, unsigned char* isRational,
                              unsigned char* parametrizationDiffers) override;
  QelNurbsCurve* GetNurbsCurve() override;
  QelPNurbs* GetPNurbs() override;
  int GetEquivalentParam(const QelCrvParam& input, QelCrvParam& result) override;
  QelFrFNurbsMultiForm* GetMultiForm() override;

 private:
  using Conversion = int (QelExtractNurbsCurveCx2::*)();

  // The frame.
  const QelTolerance& Tolerance() const;
  double FactoryResolution() const;
  short Level() const;
  void BuildResults();
  bool InputIsItsOwnResult() const;
  void ResetResultLimits();
  void ReleaseResults();
  // Takes the new multiform over through the pointer, so a conversion can call it a second time
  // with other poles, as the spline conversions do after a failed check of their ends.
  void ReplaceMultiForm(std::unique_ptr<QelFrFNurbsMultiForm> multiform);
  int MapByInclusion(const QelCurve& result, const QelCrvParam& input, QelCrvParam& output);

  // The convertibility test.
  bool DecideConvertibility();
  bool DispatchCurveOnSurface();
  bool Dispatch2D();
  bool Dispatch3D();
  bool AcceptAgainstSpecs() const;
  bool SubstituteTwoPolePNurbs();
  bool ConvertThroughIsoCurve();
  QelCurve* TakeIsoCurve(const QelPLine& line);
  void MapLimitsOntoIsoCurve(const QelPLine& line, QelCurve& iso3D);
  void DropSubstitutedPLine();
  bool PolynomialPCurveInformation();
  bool SmallArcRule() const;
  void MapOntoPlane();
  int RunSubOperator();

  // Information steps of each kind.
  bool LineInformation();
  bool ArcInformation();
  bool NurbsInformation();
  bool SplineInformation();

  // The conversions: 1 on success, 0 on failure.
  int ConvertLine();
  int ConvertCircle();
  int ConvertEllipse();
  int ConvertConic();
  int ConvertNurbs();
  int ConvertPolynomialPCurve();
  int ConvertSpline();
  int ConvertPSpline();

  // Conic helpers.
  void ConicAngles(const QelCurve* curve, const QelCrvLimits& limits, double& a0, double& a1) const;
  double GetConicAngle(const QelCurve* curve, const QelCrvParam& param) const;
  std::unique_ptr<QelFrFNurbsMultiForm> BuildCircleArc(double radius, const QelMathVector& d1,
                                                       const QelMathVector& d2,
                                                       const QelMathPoint& center, double a0,
                                                       double a1, double low, double high);
  std::unique_ptr<QelFrFNurbsMultiForm> BuildArcMultiForm(
      int degree, int arcCount, int poleCount, const double* localX, const double* localY,
      const QelMathPoint& center, const QelMathVector& d1, const QelMathVector& d2,
      const double* weights, double low, double high, int dimension) const;
  double HyperbolaWeightStabilized(const QelMathPoint2D& p0, const QelMathPoint2D& p1,
                                   const QelMathPoint2D& p2, bool& failed) const;
  double HyperbolaWeightFormer(const QelMathPoint2D& p0, const QelMathPoint2D& p1,
                               const QelMathPoint2D& p2) const;

  // Polynomial helpers.
  QelKnotVector NonPeriodicKnots(const QelKnotVector& knots) const;
  // The reference returned is either the curve's own vector or `built`, so both must outlive its
  // use.
  const QelKnotVector& SplineKnots(const QelKnotVector& curveKnots, QelKnotVector& built) const;
  std::vector<QelMathPoint> PolynomialToNurbsPoles(const QelCurve& curve,
                                                   const QelKnotVector& knots, int dimension,
                                                   const std::vector<double>& coefficients,
                                                   int flag) const;
  std::vector<QelMathPoint> HermitePoles(const QelCurve& curve, const QelKnotVector& knots,
                                         int dimension) const;
  // True means that a jump of the second derivative was found at an inner knot; false also covers
  // a curve that is not a p-curve or has no knots.
  bool IsPSplineNotC2(const QelCurve& curve) const;
  bool SplineEndsMatch(const QelCurve& curve, const QelKnotVector& knots, double threshold) const;
  void RestrictToDomain();

  // Holds one of the Convert methods; null means that no conversion is chosen.
  Conversion _Conversion = nullptr;
  QelFrFConfiguration _Configuration;
  std::unique_ptr<QelNurbsCrvSpecs> _Specs;
  const QelCurve* _InputCurve = nullptr;
  // The conversions read this curve and not the input, so it must be set together with the working
  // domain and trim before one of them runs.
  const QelCurve* _WorkingCurve = nullptr;
  QelTemporary<QelCurve> _TemporaryCurve;  ///< with one use count taken
  QelTemporary<QelCurve> _SubstitutedPLine;
  QelSurface* _Support = nullptr;
  QelCrvLimits _Domain;
  QelCrvLimits _WorkingDomain;
  QelCrvLimits _Trim;
  QelCrvLimits _WorkingTrim;
  unsigned char _ParametrizationDiffers = 0;
  unsigned char _Rational = 1;
  // Makes ConvertNurbs strip the weights from the multiform before it is cut.
  unsigned char _WeightsDropped = 0;
  unsigned char _Convertible = 0;
  unsigned char _Planar = 0;
  unsigned char _Reparametrize = 0;
  unsigned char _Invert = 0;
  unsigned char _CurveHandedOut = 0;
  unsigned char _PNurbsHandedOut = 0;
  unsigned char _MultiFormHandedOut = 0;
  unsigned char _ResultsBuilt = 0;
  unsigned char _ShapeChangedByRun = 0;  ///< periodicity removed or degree raised
  int _RunCount = 0;
  int _SupportDimension = 3;
  // The number of coordinates per pole: 2 for (u, v), 3 for space.
  int _WorkingDimension = 3;
  int _Degree = 0;
  int _Arcs = 0;
  QelNurbsCurve* _ResultCurve = nullptr;
  QelPNurbs* _ResultPNurbs = nullptr;
  // A raw pointer, because ownership can pass to the caller; _MultiFormHandedOut tells which side
  // holds it.
  QelFrFNurbsMultiForm* _ResultMultiForm = nullptr;
  // Declared last, so it is destroyed before the temporary curves above at the latest, since
  // members are destroyed in reverse order.
  std::unique_ptr<QelExtractNurbsCurveCx2> _Nested;
};

}  // namespace galvorn
