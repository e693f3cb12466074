#pragma once

// The shapes that build a surface from one or two bordering curves with tangent and curvature
// conditions: the common blend/extrapolation/match ("blext") implementation, the extrapolation
// shape and the match shape. The blend shapes are in blend_shapes.h.

#include <vector>

#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

class QelFrFCCvParam;
class QelKnotVector;
class QelMathDirection;
class QelSurParam;
class QelSurface;

/// The inner knots of `knots` across which a spline is tangent-continuous and no more
/// (multiplicity degree - 1): on a surface, the knot lines across which its curvature jumps. A
/// crease (full multiplicity) is not among them; none for null. Rising values.
std::vector<double> KnotsOfTangentContinuity(const QelKnotVector* knots);

/// The common implementation of the blend, extrapolation and match shapes. Its sides are the
/// composite curves of its coupling (the guide curves, borrowed) and its conditions come from its
/// shape constraints, one per side.
///
/// A section is a Bezier row of n points: a position on guide curve 0, then a tangent pole (kind
/// 2) when the first side's continuity level is at least 1, a curvature pole (kind 3) at level 2,
/// and, with two guide curves, the same for the second side in reverse, ending on guide curve 1.
/// So n = level(c1) + level(c2) + min(g, 2), at least 2: a G2-G2 blend has the kinds 1, 2, 3, 3,
/// 2, 1. At most 18 points.
///
/// Domains are the coupling's until `SetDomains` gives the shape its own (index tables guide
/// major, entry g x n + d). Near the ends of an own domain, evaluation keeps each guide point on
/// the domain's own first or last curve.
class QelFrFGeneralBlextShapeCx2 : public QelFrFSweepShapeCx2 {
 public:
  /// The most section points any blend-family shape gives.
  static constexpr int kMaxSectionPoints = 18;

  QelFrFGeneralBlextShapeCx2(const QelFrFObject* model, QelFrFCoupling* coupling,
                             QelFrFShapeConstraint** constraints, int count);
  ~QelFrFGeneralBlextShapeCx2() override;

  /// The coupling's mapping scale; a missing coupling is the null fault.
  double GetParameterScale() override;
  /// Records a new coupling (the former one is not released) and re-reads its guide curves.
  void SetCoupling(QelFrFCoupling* coupling) override;
  /// The base replacement, then the section layout is derived again.
  void SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) override;
  /// Own domains: domain i or null out of range. Coupling domains: the coupling's interval.
  const QelMathInterval* GetDomain(int i) const override;
  /// The shape's own domains for good; tables of n x (guide curves) entries, guide major.
  void SetDomains(int n, const QelMathInterval* domains, const int* firstCurve,
                  const int* lastCurve) override;
  /// No effect.
  void SetDomainIntervals(const QelMathInterval*, int) override {}
  /// Ignored out of [0, number of domains).
  void SetCurrentDomain(int i) override;
  void SetDomainOffset(int offset) override { _CouplingDomainOffset = offset; }
  int GetNbOfArcs() override { return 1; }
  int GetNbOfPoints() override { return _NbSectionPointsOfShape; }
  void SetFastEval(int on) override { _FastEval = on; }
  bool IsSectionOptionSet() const override { return _SectionOption != 0; }
  /// Kind 1: the twelve reals of the evaluation record.
  void DataFromLastEval(int kind, int* ints, double* reals) override;
  void GetDomainCurveIndices(int* firstCurve, int* lastCurve) override;

  /// Two constraints: `EvalBlendPoints`; one: the one-sided evaluation. 3 x n doubles.
  void EvalPoints(double t, double* xyz) override;
  void EvalPointSet(double t, QelMathSetOfPoints* points) override;
  /// One Bezier multiform, on [0, d], d the largest distance between two section points.
  QelFrFNurbsMultiForm** EvalArcs(double t) override;
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override;

  virtual void SetSectionOption(bool on) { _SectionOption = on ? 1 : 0; }
  /// Derives the continuity modes, n, the point kinds and the tangent-side count again.
  virtual void InitContinuityData();
  /// The two-sided section at t: 3n poles, six tangent and, when given, six normal reals. No
  /// effect here.
  virtual void EvalBlendPoints(double t, double* poles, double* tangents, double* normals);
  /// The one-sided core: per guide curve its support and surface parameter, per side the
  /// cross-boundary direction D1 and the curvature direction D2 (directionPairs[side][0, 1]), and
  /// the pole scale.
  virtual void ComputeData(double t, const QelFrFCCvParam* guideParams, QelMathPoint* points,
                           QelSurface** supports, QelSurParam* supportParams,
                           QelMathDirection** directionPairs, double& scale) = 0;
  virtual void BlextCx2HookA() {}

  /// The layout, for the derived shapes and tests.
  int GetNbSides() const { return _NbSides; }
  int GetNbGuideCurves() const { return _NbGuideCurves; }
  const int* GetPointKinds() const { return _PointKinds; }
  int GetContinuityMode(int side) const { return _Continuity[side]; }
  int GetNbTangentSides() const { return _NbTangentSides; }
  /// The inner bounds of the current domain: a tenth of it in from each end.
  double GetInnerLow() const { return _InnerBounds[0]; }
  double GetInnerHigh() const { return _InnerBounds[1]; }
  bool HasOwnDomains() const { return _DomainsFromCoupling == 0; }

  /// Cuts the coupling's one domain at `cuts` (n values, rising, inside its range): where the
  /// curve of a side crosses a knot of its support across which the support is only
  /// tangent-continuous, so that its curvature jumps. `sides` tells, for each cut, which sides
  /// cross there (bit 0 the first, bit 1 the second). Guide points stay the coupling's, as in its
  /// one domain; at a cut the supports' curvature is read from the side of the domain evaluated.
  /// Only while the domains are the coupling's; answers whether it cut. With `alongIsoLines`
  /// a section that turns towards a cut turns towards the support's iso line through the knot
  /// crossed there (`KnotCutIsoLine`), else square to the border.
  bool CutAtSupportKnots(int n, const double* cuts, const int* sides, bool alongIsoLines = false);
  /// Back to the coupling's one domain, as before `CutAtSupportKnots`.
  void RemoveSupportKnotCuts();
  bool IsCutAtSupportKnots() const { return !_SupportKnotCuts.empty(); }
  /// Whether t is one of those cuts.
  bool IsSupportKnotCut(double t) const;
  /// How far, from 0 to 1, a section at t of side `side` (from 0) turns towards the border's own
  /// normal plane: 1 at a cut where that side's curve crosses its knot, 0 beyond three tenths of
  /// the range from it (or half the way to the side's next cut), smoothly between.
  double TurnTowardsKnotCut(double t, int side) const;
  /// The iso line of the support of side `side` through the knot of the cut that turns the
  /// section at t: 0 along u, 1 along v; -1 where no cut turns it, or none was found (each cut
  /// turns only up to half the way to the side's next one), and where the cuts were made square.
  int KnotCutIsoLine(double t, int side) const;

 protected:
  /// Calls visit(k, x) for each cut k that turns the section at t of side `side`, x its distance
  /// from t in shares of its reach (below 1).
  template <class Visit>
  void ForEachKnotCutTurning(double t, int side, const Visit& visit) const;
  /// Where the section of `side` at t turns towards a cut, the direction it turns to: for cuts
  /// made along iso lines, the support's iso line through the knot crossed there, on the side of
  /// `square`; else, and where that line runs too near the border, `square` (the direction square
  /// to the border on the departure's side). `position` is the side's guide point, `tangent` the
  /// guide's tangent there.
  QelMathVector KnotCutDeparture(double t, int side, const QelFrFCCvParam& position,
                                 const QelMathVector& tangent, const QelMathVector& square) const;
  /// At a cut, the normal curvature in `direction` of the support of guide 0 (against its own
  /// normal Su x Sv) taken on the side of the current domain, which its middle tells; where that
  /// middle lies on another curve of the guide, the support at `position` itself.
  double SupportCurvatureFromDomainSide(const QelFrFCCvParam& position, QelSurface* support,
                                        const QelSurParam& param,
                                        const QelMathVector& direction) const;
  /// The interval of the current domain, the coupling's while the domains are its.
  QelMathInterval CurrentInterval() const;
  void SetInnerBounds(const QelMathInterval& interval);
  void ReadGuideCurves();
  /// The one-sided section at t into the 18-point buffer.
  void EvalOneSided(double t, QelMathPoint* points);
  /// The guide parameters at t, kept on the domain's end curves near its ends.
  void EvalGuideParameters(double t, QelFrFCCvParam* params);
  /// The tangent and curvature poles of the one side.
  /// `ownCurvature`, when given, is the support's normal curvature along d1 to use (a cut's own
  /// side), else it is evaluated at `supportParam`.
  void BuildSidePoles(double t, QelMathPoint* points, QelSurface* support,
                      const QelSurParam& supportParam, const QelMathVector& d1,
                      const QelMathVector& d2, double scale, const double* ownCurvature = nullptr);
  double SupportCurvature(QelSurface* support, const QelSurParam& param,
                          const QelMathVector& direction) const;

  /// The constraint count at construction; never changes.
  int _NbSides = 0;
  int _FastEval = 0;
  unsigned char _SectionOption = 0;
  std::unique_ptr<QelFrFCompositeCurve*[]> _GuideCurves;
  /// The spacing of the support's first knot spans, and its degree (the match shape's).
  double _KnotSpacing[2] = {1.0, 1.0};
  int _Degree = 1;
  int _DomainsFromCoupling = 1;
  int _Continuity[2] = {1, 1};
  int _PointKinds[7] = {0, 0, 0, 0, 0, 0, 0};
  int _NbTangentSides = 0;
  double _InnerBounds[2] = {0.0, 0.0};
  /// Tangents then normals of the sides (twelve reals); the one-sided evaluation writes its D2 at
  /// 6 to 8.
  double _EvalRecord[12] = {};
  /// Holds the coupling's interval for `GetDomain` while the domains are its.
  mutable QelMathInterval* _CouplingInterval = nullptr;
  /// The inner ends of the domains that `CutAtSupportKnots` made, rising; empty otherwise.
  std::vector<double> _SupportKnotCuts;
  /// For each of those cuts, the sides that cross a knot there.
  std::vector<int> _SupportKnotSides;
  /// For each of those cuts and each guide (cut major), `KnotCutIsoLine`'s answer.
  std::vector<int> _SupportKnotLines;
};

/// The extension of a surface beyond one of its borders: guide curve 0 is the border on the
/// support, and the one constraint gives the continuity, the angle laws θ (in the tangent plane)
/// and φ (towards the normal, G0 only) and the radius law of the first leg. Without a radius law
/// the first leg is as long as the scale of the model, and from the behaviour level
/// `GeometricExtrapolation_WidthFromTheBorder` no shorter than a hundred-thousandth of the border.
class QelFrFExtrapolShapeCx2 : public QelFrFGeneralBlextShapeCx2 {
 public:
  QelFrFExtrapolShapeCx2(const QelFrFObject* model, QelFrFCoupling* coupling,
                         QelFrFShapeConstraint** constraints, int count);
  ~QelFrFExtrapolShapeCx2() override;

  /// The extrapolation frame along guide curve 0, built on first request and owned.
  QelFrFMovingFrame* GetMovingFrame() override;
  void ComputeData(double t, const QelFrFCCvParam* guideParams, QelMathPoint* points,
                   QelSurface** supports, QelSurParam* supportParams,
                   QelMathDirection** directionPairs, double& scale) override;

 private:
  /// The length of the first leg without a radius law.
  double DefaultLeg(const QelFrFCompositeCurve& border);

  QelFrFMovingFrame* _ExtrapolationFrame = nullptr;
  double _BorderLength = -1;  // measured once, on the first section that needs it
};

/// A surface matched onto a target: sections start on guide curve 0 (on the target surface) and
/// end on guide curve 1, on a border of the support being matched. The constraint is a curve on
/// that support border; the first leg keeps the spacing of the support's first pole rows.
class QelFrFMatchShapeCx2 : public QelFrFGeneralBlextShapeCx2 {
 public:
  QelFrFMatchShapeCx2(const QelFrFObject* model, QelFrFCoupling* coupling,
                      QelFrFShapeConstraint** constraints, int count);
  ~QelFrFMatchShapeCx2() override;

  /// The knot data are taken again from the new first constraint; the side is kept.
  void SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) override;
  /// 2 (normalisation on target data) is refused with two trace lines and becomes 0.
  void SetTgtNormType(int type) override;
  int GetTgtNormType() const { return _TgtNormType; }
  void ComputeData(double t, const QelFrFCCvParam* guideParams, QelMathPoint* points,
                   QelSurface** supports, QelSurParam* supportParams,
                   QelMathDirection** directionPairs, double& scale) override;

  /// 0 border at minimum v, 1 minimum u, 2 maximum v, 3 maximum u.
  int GetSupportSide() const { return _SupportSide; }
  /// The first span and the second value across the border, and the degree there.
  double GetFirstSpan() const { return _KnotSpacing[0]; }
  double GetSecondSpacing() const { return _KnotSpacing[1]; }
  int GetSupportDegree() const { return _Degree; }

 private:
  void ReadSupport();
  void FindSupportSide();
  void ReadSupportKnots();

  int _SupportSide = 0;
  QelSurface* _Support = nullptr;
  int _TgtNormType = 0;
};

}  // namespace galvorn
