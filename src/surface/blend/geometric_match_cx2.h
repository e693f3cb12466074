#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/surface/blend/geometric_match_surface.h"

namespace galvorn {

class QelError;
class QelFrFCoupling;
class QelFrFGeneralBlextShape;
class QelFrFGeneratingShape;
class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelFrFShapeConstraint;
class QelMarchingOperator;
class QelNurbsSurface;
class QelSurface;

/// Carries the stop parameters (a one-dimensional point set) to the marching; owns nothing.
class StopParameterAttribute : public QelMathAttrPointerValue {
 public:
  explicit StopParameterAttribute(QelMathSetOfPointsND* points)
      : QelMathAttrPointerValue(AttrStopParam, points, 1) {}
  ~StopParameterAttribute() override = default;
};

/// The geometric match: a match shape from the target to the border of a working copy of the
/// surface, marched, and its sections fitted into the pole rows next to the border.
///
/// Sides: 0 the first row in V, 1 the first in U, 2 the last in V, 3 the last in U. Pole k of row
/// r (both from 1, rows counted from the border inwards) is addressed through `BoundaryPole`. The
/// factory is the auxiliary one too: the raised surface, the border p-line on it and the probe
/// point are made there and leave it with the objects that hold them. The input surface, the
/// boundary and the target are the caller's.
class QelGeometricMatchSurfaceCx2 : public QelGeometricMatchSurface {
  QEL_DECLARE_CLASS(QelGeometricMatchSurfaceCx2, QelGeometricMatchSurface);

 public:
  /// An error raised while building is handed back in `error`, for the creator to raise after it
  /// has deleted the object.
  QelGeometricMatchSurfaceCx2(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                              const QelPLine* boundary, const QelFrFCompositeCurve* target,
                              std::unique_ptr<QelError>& error);
  ~QelGeometricMatchSurfaceCx2() override;
  QelGeometricMatchSurfaceCx2(const QelGeometricMatchSurfaceCx2&) = delete;
  QelGeometricMatchSurfaceCx2& operator=(const QelGeometricMatchSurfaceCx2&) = delete;

  void Run() override;
  void SetBoundary(const QelPLine* boundary) override;
  void SetOppositeContinuityOrder(int order) override { SetOppositeContinuity(order - 1); }
  int GetOppositeContinuityOrder() override { return _OppositeContinuity + 1; }
  void Reset() override;
  void ResetTargetOrientation() override;
  void InvertTargetOrientation() override;
  void ResetSupportOrientation() override;
  void InvertSupportOrientation() override;
  void SetContinuity(int continuity) override;
  int GetContinuity() override { return _Continuity; }
  void SetOppositeContinuity(int continuity) override;
  int GetOppositeContinuity() override { return _OppositeContinuity; }
  void SetTensionLaw(QelLaw* law) override;
  void GetTensionLaw(QelLaw*& law) override;
  void SetAngleMode(int keepStart, int keepEnd, QelLaw* userLaw) override;
  void GetAngleMode(int& keepStart, int& keepEnd) override;
  void SetDiffusion(int diffusion) override { _Diffusion = diffusion; }
  int GetDiffusion() override { return _Diffusion; }
  void SetFreeKnots(int freeKnots) override { _FreeKnots = freeKnots; }
  int GetFreeKnots() override { return _FreeKnots; }
  void SetBoundaryDegree(int degree) override;
  void SetTransversalDegree(int degree) override;
  void GetResultDegrees(int& along, int& across) override;
  void GetEndTransitions(QelMathDirection& start, QelMathDirection& end, double* angles) override;
  void SetPlanarOption(int option, const double* direction) override;
  void GetMaxDeviation(int orderMask, QelTransitionDeviationResult* result) override;
  void SetTarget(const QelFrFCompositeCurve* target) override;
  void SetContinuityOrder(int order) override { SetContinuity(order - 1); }
  int GetContinuityOrder() override { return _Continuity + 1; }
  void GetOrientations(int& boundaryCurve, int& targetCurve, int& boundarySupport,
                       int& targetSupport) override;
  void InvertOrientation(int input, int unused) override;
  void SetOrientation(int input, int sign) override;
  void SetTension(int end, double value) override;

 private:
  /// The working data of one run.
  struct RunState;
  /// The data of the planar pass.
  struct PlanarPass;

  // Set-up and rebuilds.
  void Build(QelSoftwareConfiguration* configuration, const QelPLine* boundary,
             const QelFrFCompositeCurve* target);
  void SetSupportSurface(QelSurface* surface);
  void AnalyseBoundary(const QelFrFCompositeCurve* target, const QelPLine* boundary);
  void CheckTargetSupports();
  void BuildMatchShape();
  void RaiseBipar();
  void BuildRowCurves();
  void BuildConstraintAndShape();
  void ComputeOrientations();
  void MeasureSupportOrientation(double w);
  double MeasureEndAngle(double w);
  void UpdateAngleLaw();
  void BuildMarching();
  void CleanShapeData();
  void CleanMarchingData();
  /// Deletes the bipar and zeroes what `AnalyseBoundary` fills.
  void DropBipar();
  void RebuildA();
  void RebuildB();
  /// Gives the constraint and the coupling the members' orientations, as the constructor does.
  void HandOverOrientations();

  // Run.
  void RefuseCurvatureAtPoles() const;
  void MarchSections(RunState& state);
  void MapSamplesToBoundary(RunState& state);
  void FitSectionRows(RunState& state);
  void SetSectionRows(const QelFrFNurbsMultiForm& rows);
  void DiffuseDeformation();
  void RestoreDegrees(RunState& state);
  void RunPlanarPass(RunState& state);
  void SampleTarget(PlanarPass& pass);
  void BuildSecondRow(PlanarPass& pass);
  void BuildThirdRow(PlanarPass& pass);
  void MinimiseRow(PlanarPass& pass, int row);

  // Pole addressing by side.
  /// Pole k of row c + 1 of the working bipar: the last moved row when c is the continuity.
  QelMathPoint GetBoundaryPole(int k, int c) const {
    return BoundaryPole(*_WorkingBipar, k, c + 1);
  }
  /// The bipar indices, in U and in V from 1, of pole k of row `row`.
  void PoleIndices(const QelFrFNurbsBipar& bipar, int k, int row, int& iU, int& iV) const;
  QelMathPoint BoundaryPole(const QelFrFNurbsBipar& bipar, int k, int row) const;
  /// Moves a pole and leaves its weight.
  void SetBoundaryPole(QelFrFNurbsBipar& bipar, int k, int row, const QelMathPoint& point) const;
  /// The direction code of the rows along the border: 2 (V) for iso kind 1, 1 (U) for 2.
  int AlongDirection() const { return _IsoKind == 1 ? 2 : 1; }
  const QelTolerance& Tolerance() const;
  int Level() const;

  QelGeoFactory* _Factory = nullptr;
  QelGeoFactory* _ImplicitFactory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;
  const QelPLine* _Boundary = nullptr;
  const QelFrFCompositeCurve* _Target = nullptr;
  QelFrFCompositeCurve* _BoundaryCurve = nullptr;
  QelFrFCompositeCurve* _BoundaryRowCurve = nullptr;
  QelFrFCompositeCurve* _InnerRowCurve = nullptr;
  QelNurbsSurface* _InputSurface = nullptr;
  QelNurbsSurface* _WorkingSurface = nullptr;
  int _CurveOrientation = 1;
  int _SupportOrientation = 1;
  int _Continuity = 0;
  int _OppositeContinuity = 0;
  int _KeepStartAngle = 1;
  int _KeepEndAngle = 1;
  int _Diffusion = 0;
  int _FreeKnots = 0;
  int _DegreeAlong = 0;
  int _DegreeAcross = 0;
  int _RequestedDegreeAlong = 0;
  int _RequestedDegreeAcross = 0;
  std::unique_ptr<QelFrFNurbsBipar> _Bipar;
  std::unique_ptr<QelFrFNurbsBipar> _RaisedBipar;
  std::unique_ptr<QelFrFNurbsBipar> _WorkingBipar;
  int _IsoKind = 0;
  int _Side = 0;
  int _TargetOnSurfaces = 0;
  int _SpansAcross = 0;
  int _PolesU = 0;
  int _PolesV = 0;
  int _PolesAlong = 0;
  int _PolesAcross = 0;
  int _MovedRows = 0;
  int _DegreeAlongUsed = 0;
  int _DegreeAcrossUsed = 0;
  int _ResultDegreeAlong = 0;
  int _ResultDegreeAcross = 0;
  double _StartAngle = 0.0;
  double _EndAngle = 0.0;
  int _KnotCountAlong = 0;
  /// Per interior knot along: its knot index, then the rank (from 1) of the sample on it.
  std::vector<int> _StopKnotIndices;
  /// Per interior knot along: degree minus multiplicity.
  std::vector<int> _StopContinuities;
  /// Per interior knot along: its normalised coupling parameter.
  std::vector<double> _StopParameters;
  QelLaw* _ZeroLaw = nullptr;
  QelLaw* _AngleLaw = nullptr;
  QelLaw* _UserAngleLaw = nullptr;
  QelLaw* _ThetaLaw = nullptr;
  QelLaw* _RadiusLaw = nullptr;
  QelLaw* _TensionLaw = nullptr;
  QelLaw* _SecondTensionLaw = nullptr;
  QelFrFShapeConstraint* _Constraint = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFGeneralBlextShape* _Shape = nullptr;
  /// The one-shape array that the marching reads while it lives.
  QelFrFGeneratingShape* _MarchedShape = nullptr;
  std::unique_ptr<QelMarchingOperator> _Marching;
  std::unique_ptr<QelMathSetOfPointsND> _StopPoints;
  std::unique_ptr<StopParameterAttribute> _StopAttribute;
  double _KnotRangeAlong[2] = {0.0, 0.0};
  double _PlanarDirection[3] = {1.0, 0.0, 0.0};
  int _PlanarOption = 0;
  double _StartTension = 1.0;
  double _EndTension = 1.0;
  QelLaw* _TensionLinearLaw = nullptr;
};

}  // namespace galvorn
