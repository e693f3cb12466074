/*
 * Prepares the match of one border of a NURBS surface to a target curve chain, up to the marching
 * operator that Run evaluates. SetSupportSurface clones the surface, AnalyseBoundary reads from
 * the clone which border is meant, and BuildMatchShape raises a copy of its poles and makes the
 * guide curves, the coupling, the laws and the shape. ComputeOrientations and UpdateAngleLaw work
 * on that shape, and BuildMarching needs it to exist. The two Clean methods take the data down
 * again, users before the things they use.
 */
#include <cmath>
#include <cstdio>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "surface/blend/geometric_match_cx2.h"

namespace galvorn {

namespace {

FrFContinuityMode ConstraintCode(int continuity) {
  return continuity >= 2 ? FrFG2 : continuity == 1 ? FrFG1 : FrFG0;
}

/// The target-normal type of the match shape: the switch "VyrGeomMatchNormType", read once.
int MatchNormalType() {
  // The static is filled on the first call, so a later change of the environment has no effect. An
  // unset variable or text without a leading number gives 0, while "2x" gives 2.
  static const int type = [] {
    const char* text = QelGetEnv("VyrGeomMatchNormType");
    int value = 0;
    if (text && std::sscanf(text, "%d", &value) != 1) value = 0;
    return value;
  }();
  return type;
}

/// Composite curve that removes its curve from the factory when it goes.
QelFrFCompositeCurve* OwningChain(QelCurve* curve, QelSoftwareConfiguration* configuration) {
  QelFrFCompositeCurve* chain = CreateCompositeCurve(curve);
  chain->SetSoftwareConfiguration(configuration);
  chain->SetRemoveCurvesOnRelease(1);
  return chain;
}

// A null vector stays null, so a vanished partial gives a dot product of 0 in MeasureEndAngle and
// cannot win the comparison there.
QelMathVector UnitOrZero(QelMathVector v) {
  v.NormalizeOrZero();
  return v;
}

}  // namespace

void QelGeometricMatchSurfaceCx2::SetSupportSurface(QelSurface* surface) {
  auto* nurbs = QelCast<QelNurbsSurface>(surface);
  if (!nurbs) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidSupport, "QelPLine", "QelNurbsSurface",
                              "QelGeometricMatchSurface");
  }
  // The cast is checked first, so a surface of another type leaves the old state untouched. The
  // pointer is cleared before cloning, so that a failure there does not leave it on the removed
  // surface.
  if (_WorkingSurface) _Factory->Remove(_WorkingSurface);
  _WorkingSurface = nullptr;
  QelCloneManager manager(_Factory, 1);
  manager.Add(nurbs);
  manager.Run();
  _WorkingSurface = manager.ReadImage(static_cast<const QelNurbsSurface*>(nurbs));
  if (!_WorkingSurface) QelVyrRaiseNull();
  // The caller's own surface is kept beside the clone, because Run writes the result into it.
  _InputSurface = nurbs;
}

void QelGeometricMatchSurfaceCx2::AnalyseBoundary(const QelFrFCompositeCurve* target,
                                                  const QelPLine* boundary) {
  _Target = target;
  _Boundary = boundary;
  const QelIsoParameter iso = boundary->GetIsoParameter();
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput);
  }
  // Kind 1 is a line of constant u, so the border runs along v; the other kind runs along u. The
  // choices between U and V below follow from this.
  _IsoKind = iso;
  const QelSurParam middle = _WorkingSurface->GetLimits().GetMiddle();
  const QelSurParam onLine = boundary->GetIsoValue();
  // Sides are 0 for low v, 1 for low u, 2 for high v and 3 for high u. With u from 0 to 1 the
  // middle is 0.5: a line at u = 0 gives side 1, one at u = 1 gives side 3. PoleIndices and the
  // tables indexed by _Side rely on this numbering.
  if (_IsoKind == 1) {
    _Side = middle.GetU() > onLine.GetU() ? 1 : 3;
  } else {
    _Side = middle.GetV() > onLine.GetV() ? 0 : 2;
  }
  QelSoftwareConfiguration* configuration =
      Level() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12 ? _Configuration : nullptr;
  _Bipar =
      std::make_unique<QelFrFNurbsBipar>(configuration, _WorkingSurface, nullptr, &Tolerance());
  const bool alongV = _IsoKind == 1;
  _DegreeAlong = alongV ? _Bipar->GetDegreeV() : _Bipar->GetDegreeU();
  _DegreeAcross = alongV ? _Bipar->GetDegreeU() : _Bipar->GetDegreeV();
  _PolesAcross = alongV ? _Bipar->GetNumberOfCPsU() : _Bipar->GetNumberOfCPsV();
  const QelKnotVector* across = alongV ? _Bipar->GetKnotVectorU() : _Bipar->GetKnotVectorV();
  const QelKnotVector* along = alongV ? _Bipar->GetKnotVectorV() : _Bipar->GetKnotVectorU();
  _SpansAcross = across->GetNumberOfKnots() - 1;
  _KnotRangeAlong[0] = along->GetKnots()[0];
  _KnotRangeAlong[1] = along->GetKnots()[along->GetNumberOfKnots() - 1];
}

void QelGeometricMatchSurfaceCx2::CheckTargetSupports() {
  // One curve that is null or not a p-curve clears the flag for the whole chain;
  // ComputeOrientations then skips the measures that need a support.
  _TargetOnSurfaces = 1;
  for (int i = 0; i < _Target->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = _Target->GetCurve(i);
    if (!curve || !curve->IsATypeOf(QelPCurveType)) {
      _TargetOnSurfaces = 0;
      return;
    }
  }
}

void QelGeometricMatchSurfaceCx2::BuildMatchShape() {
  if (!_Bipar) QelVyrRaiseNull();
  // The order is fixed: the row curves are taken from the raised bipar, and the coupling and the
  // constraint take those curves.
  RaiseBipar();
  BuildRowCurves();
  BuildConstraintAndShape();
}

void QelGeometricMatchSurfaceCx2::RaiseBipar() {
  _RaisedBipar = std::make_unique<QelFrFNurbsBipar>(*_Bipar);
  const bool alongV = _IsoKind == 1;
  _DegreeAcrossUsed = _DegreeAcross;
  // The moved rows, the rows kept at the opposite side and the opposite border row.
  const int rowsNeeded = _Continuity + _OppositeContinuity + 2;
  const int missing = rowsNeeded - _PolesAcross;
  // One degree more adds one pole in each span, hence the division rounded up. Continuity 2 with
  // opposite continuity 1 needs 5 rows: a cubic of one span has 4, so the degree goes up by 1.
  // With 3 rows missing over 2 spans it is (3 + 1) / 2 = 2.
  const int extra = missing > 0 ? (missing + _SpansAcross - 1) / _SpansAcross : 0;
  // A requested degree of 0 means no request: the difference is negative and only the missing rows
  // count. RestoreDegrees later lowers the degree to the requested or original one.
  const int raise = std::max(extra, _RequestedDegreeAcross - _DegreeAcross);
  if (raise > 0) {
    _DegreeAcrossUsed = _DegreeAcross + raise;
    if (alongV) {
      _RaisedBipar->IncreaseDegreeU(raise);
    } else {
      _RaisedBipar->IncreaseDegreeV(raise);
    }
  }
  _DegreeAlongUsed = _DegreeAlong;
  if (_RequestedDegreeAlong > _DegreeAlong) {
    _DegreeAlongUsed = _RequestedDegreeAlong;
    if (alongV) {
      _RaisedBipar->IncreaseDegreeV(_RequestedDegreeAlong - _DegreeAlong);
    } else {
      _RaisedBipar->IncreaseDegreeU(_RequestedDegreeAlong - _DegreeAlong);
    }
  }
  _PolesU = _RaisedBipar->GetNumberOfCPsU();
  _PolesV = _RaisedBipar->GetNumberOfCPsV();
  _PolesAlong = alongV ? _PolesV : _PolesU;
}

void QelGeometricMatchSurfaceCx2::BuildRowCurves() {
  // The raised surface lives as long as the border p-line on it.
  QelNurbsSurface* raised = _RaisedBipar->ConvertToNurbsSurface(_ImplicitFactory, 0);
  const QelSurLimits limits = raised->GetLimits();
  const double uA = limits.GetLow().GetU(), vA = limits.GetLow().GetV();
  const double uB = limits.GetHigh().GetU(), vB = limits.GetHigh().GetV();

  const QelMathNurbsMultiForm rows(_Configuration, *_RaisedBipar, AlongDirection(),
                                   &QelGetDefaultTolerance());
  const int across = _IsoKind == 1 ? _PolesU : _PolesV;
  const bool fromLow = _Side <= 1;
  // Indices count from 0, and rows 0 to _Continuity will move, so the inner row is the first that
  // stays. With 6 rows and continuity 1 it is row 2 from the low side, or 6 - 1 - 2 = 3 from the
  // high side, where the border is row 5.
  const int innerIndex = fromLow ? _Continuity + 1 : across - _Continuity - 2;
  const int borderIndex = fromLow ? 0 : across - 1;
  QelCurve* innerRow = rows.ConvertToNthNurbsCurve(_Factory, innerIndex);
  QelCurve* borderRow = rows.ConvertToNthNurbsCurve(_Factory, borderIndex);

  // One pair of corners for each side, running towards the growing parameter as the pole rows do.
  // That is why the three guides on the surface can all take orientation 1.
  const QelSurParam ends[4][2] = {
      {{uA, vA}, {uB, vA}}, {{uA, vA}, {uA, vB}}, {{uA, vB}, {uB, vB}}, {{uB, vA}, {uB, vB}}};
  QelPLine* line = _ImplicitFactory->CreatePLine(ends[_Side][0], ends[_Side][1], raised);
  _ImplicitFactory->Remove(raised);
  _BoundaryCurve = OwningChain(line, _Configuration);
  _BoundaryRowCurve = OwningChain(borderRow, _Configuration);
  _InnerRowCurve = OwningChain(innerRow, _Configuration);
}

void QelGeometricMatchSurfaceCx2::BuildConstraintAndShape() {
  QelFrFObject owner(_Factory, _Configuration);
  // The guide numbers are a contract: 0 is the target, 1 the border line, 2 the border pole row, 3
  // the inner row. MapSamplesToBoundary reads positions 0 and 2, and BuildMarching converts knots
  // through guide 2.
  QelFrFCompositeCurve* guides[4] = {const_cast<QelFrFCompositeCurve*>(_Target), _BoundaryCurve,
                                     _BoundaryRowCurve, _InnerRowCurve};
  _Coupling = CreateCurvilinearCoupling(owner, 1, 4, guides);
  if (!_Coupling) QelVyrRaiseNull();
  _Coupling->SetGuideOrientation(0, _CurveOrientation);
  for (int i = 1; i < 4; ++i) _Coupling->SetGuideOrientation(i, 1);

  const double* range = _Coupling->GetParamRange();
  const double scale = Tolerance().GetScale();
  // The old law pointers are overwritten here, not removed, so CleanShapeData has to run before a
  // second build.
  _ZeroLaw = _Factory->CreateConstantLaw(range[0], range[1], 0.0);
  _ThetaLaw = _Factory->CreateConstantLaw(range[0], range[1], 0.0);
  _RadiusLaw = _Factory->CreateConstantLaw(range[0], range[1], scale);
  _TensionLaw = _Factory->CreateConstantLaw(range[0], range[1], 1.0);
  _SecondTensionLaw = _Factory->CreateConstantLaw(range[0], range[1], 0.0);
  _AngleLaw = nullptr;
  _UserAngleLaw = nullptr;
  const QelLawUtilities utilities(_Factory);
  utilities.SetScaleOption(_RadiusLaw, 1, 0, 1);
  for (QelLaw* law : {_ZeroLaw, _ThetaLaw, _TensionLaw, _SecondTensionLaw}) {
    utilities.SetScaleOption(law, 0, 0, 1);
  }

  _Constraint = CreateShapeConstraint(_BoundaryCurve->GetCurve(0), _ZeroLaw, _ThetaLaw, _RadiusLaw,
                                      _TensionLaw, _SecondTensionLaw, ConstraintCode(_Continuity),
                                      _CurveOrientation, _SupportOrientation);
  QelSoftwareConfiguration* shapeConfiguration =
      Level() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV16 ? _Configuration : nullptr;
  const QelFrFObject shapeOwner(_Factory, shapeConfiguration);
  _Shape = CreateMatchShape(&shapeOwner, _Coupling, &_Constraint, 1);
  if (!_Shape) QelVyrRaiseNull();
  _Shape->SetTgtNormType(MatchNormalType());
}

void QelGeometricMatchSurfaceCx2::ComputeOrientations() {
  if (!_Constraint || !_Coupling || !_Shape) QelVyrRaiseNull();
  _StartAngle = 0.0;
  _EndAngle = 0.0;
  // The orientations in use are noted and put back at both returns. The method only measures, and
  // leaves its findings in _CurveOrientation, _SupportOrientation and the two end angles.
  const int savedCurve = _Constraint->GetCurveOrientation();
  const int savedSupport = _Constraint->GetSupportOrientation();
  int relative = RelativeCurveOrientation(_Target->GetCurve(0), _Target->GetCurveLimits(0),
                                          _BoundaryCurve->GetCurve(0),
                                          _BoundaryCurve->GetCurveLimits(0), _Configuration);
  if (relative == 0) relative = 1;  // a failed measure keeps the curves as they run
  // The factors are signs, so two reversals cancel: a target orientation of -1 and a relative one
  // of -1 give 1 on a forward border.
  _CurveOrientation = _Target->GetOrientation(0) * relative * _BoundaryCurve->GetOrientation(0);
  _Constraint->SetCurveOrientation(_CurveOrientation);
  _Coupling->SetGuideOrientation(0, _CurveOrientation);
  if (!_TargetOnSurfaces) {
    _SupportOrientation = 1;
    _Constraint->SetCurveOrientation(savedCurve);
    _Constraint->SetSupportOrientation(savedSupport);
    _Coupling->SetGuideOrientation(0, savedCurve);
    return;
  }
  // The measures read the second cross point of the section: rebuild at G1 meanwhile.
  const int continuity = _Continuity;
  // After the rebuild the constraint, the coupling and the shape are read from the members again;
  // pointers taken before it must not be used.
  SetContinuity(1);
  _Constraint->SetSupportOrientation(1);
  _Shape->SetCurrentDomain(0);
  const QelMathInterval* domain = _Shape->GetDomain(0);
  if (!domain) QelVyrRaiseNull();
  const double w0 = domain->GetStart(), w1 = domain->GetEnd();
  // The support sign comes first, because it is set on the constraint and the sections at both
  // ends are then evaluated with it.
  MeasureSupportOrientation(0.5 * (w0 + w1));
  _StartAngle = MeasureEndAngle(w0);
  _EndAngle = MeasureEndAngle(w1);
  SetContinuity(continuity);
  _Constraint->SetCurveOrientation(savedCurve);
  _Constraint->SetSupportOrientation(savedSupport);
  _Coupling->SetGuideOrientation(0, savedCurve);
}

void QelGeometricMatchSurfaceCx2::MeasureSupportOrientation(double w) {
  QelMathSetOfPoints section;
  _Shape->EvalPointSet(w, &section);
  // Points 0 and 1 give the direction in which the section leaves the target, and point 2 is
  // projected onto the raised surface, so three are needed.
  if (section.GetNumberOfElements() < 3) QelVyrRaiseNull();
  const QelMathVector d = section.GetPoint(1) - section.GetPoint(0);
  QelFrFCCvParam positions[4];
  _Coupling->GetCcvParamsOnAllGuides(w, positions);
  const auto* line = QelCast<QelPCurve>(_BoundaryCurve->GetCurve(0));
  const QelSurface* raised = line ? line->GetSupport() : nullptr;
  if (!raised) QelVyrRaiseNull();
  std::unique_ptr<QelDistanceMinPtSur> distance(
      QelCreateDistanceMin(_ImplicitFactory, _Configuration, section.GetPoint(2), raised));
  distance->Run();
  const QelSurParam foot = distance->GetSurParam();
  QelMathVector su, sv;
  raised->EvalFirstDeriv(foot, su, sv);
  // Directions from the border into the surface, indexed by _Side: at low v the v partial points
  // inwards, at high v its opposite. A d of (0, -1, 0) against an inward (0, 1, 0) gives -1; a dot
  // product of 0 keeps 1.
  const QelMathVector inward[4] = {sv, su, -sv, -su};
  _SupportOrientation = d.Dot(inward[_Side]) < 0.0 ? -1 : 1;
  _Constraint->SetSupportOrientation(_SupportOrientation);
}

double QelGeometricMatchSurfaceCx2::MeasureEndAngle(double w) {
  QelMathSetOfPoints section;
  _Shape->EvalPointSet(w, &section);
  const QelMathVector d = section.GetPoint(1) - section.GetPoint(0);
  QelFrFCCvParam positions[4];
  _Coupling->GetCcvParamsOnAllGuides(w, positions);
  QelSurface* support = nullptr;
  QelSurParam onSupport;
  QelMathVector normal;
  _Target->EvalSupport(positions[0], support, onSupport, normal);
  if (!support) QelVyrRaiseNull();
  const QelMathVector tangent = _Target->EvalFirstDerivative(positions[0]);
  QelMathVector su, sv;
  support->EvalFirstDeriv(onSupport, su, sv);
  // Lies in the tangent plane, square to the curve. b and a tell how well the u and the v partial
  // line up with it, from 0 to 1.
  const QelMathVector cross = UnitOrZero(tangent.Cross(normal));
  const double b = std::abs(UnitOrZero(su).Dot(cross));
  const double a = std::abs(UnitOrZero(sv).Dot(cross));
  QelMathVector reference;
  // A partial wins only by a factor of 1.5: 0.9 against 0.4 exceeds 0.6 and takes su, while 0.75
  // against 0.65 passes neither test.
  if (b > 1.5 * a) {
    reference = su;
  } else if (a > 1.5 * b) {
    reference = sv;
  } else {
    // Neither dominates: the parameter along which the curve spans more of its support.
    const auto* curve = QelCast<QelPCurve>(_Target->GetCurve(positions[0].GetCurveIndex()));
    const QelSurLimits box = curve->GetUVBox(_Target->GetCurveLimits(positions[0].GetCurveIndex()));
    const QelSurLimits& range = support->GetLimits();
    const double ratioU = (box.GetHigh().GetU() - box.GetLow().GetU()) /
                          (range.GetHigh().GetU() - range.GetLow().GetU());
    const double ratioV = (box.GetHigh().GetV() - box.GetLow().GetV()) /
                          (range.GetHigh().GetV() - range.GetLow().GetV());
    // The curve runs mostly along the parameter with the larger ratio, so the partial of the other
    // one leads across it: 0.2 of the u range and 0.8 of the v range give su. Equal ratios give
    // sv.
    reference = ratioV > ratioU ? su : sv;
  }
  if (reference.Dot(d) < 0.0) reference = -reference;
  double angle = d.GetAngleTo(reference, normal) * QelRadianToDegree;
  // 350 degrees becomes -10, so that the linear law between the two ends does not sweep almost a
  // full turn for a small angle.
  if (angle > 180.0) angle -= 360.0;
  return angle;
}

void QelGeometricMatchSurfaceCx2::UpdateAngleLaw() {
  if (!_Constraint || !_Coupling) QelVyrRaiseNull();
  if (!_KeepStartAngle && !_KeepEndAngle) {
    _Constraint->SetAngularLawTheta(_UserAngleLaw ? _UserAngleLaw : _ZeroLaw);
    return;
  }
  const double* range = _Coupling->GetParamRange();
  // The laws hold radians and the measured end angles degrees, so user values are converted here
  // and both ends back again below. Keeping only a start of 10 degrees, without a user law, gives
  // a line from 10 to 0.
  const auto userValue = [&](double t) {
    return _UserAngleLaw ? _UserAngleLaw->Eval(t) * QelRadianToDegree : 0.0;
  };
  const double start = _KeepStartAngle ? _StartAngle : userValue(0.0);
  const double end = _KeepEndAngle ? _EndAngle : userValue(1.0);
  if (_AngleLaw) _Factory->Remove(_AngleLaw);
  _AngleLaw = _Factory->CreateLinearLaw(range[0], start / QelRadianToDegree, range[1],
                                        end / QelRadianToDegree);
  QelLawUtilities(_Factory).SetScaleOption(_AngleLaw, 0, 0, 1);
  _Constraint->SetAngularLawTheta(_AngleLaw);
}

void QelGeometricMatchSurfaceCx2::BuildMarching() {
  if (!_Shape || !_RaisedBipar || !_Coupling) QelVyrRaiseNull();
  // The border row and one more for each order of continuity: continuity 2 moves 3 rows.
  _MovedRows = _Continuity + 1;
  _MarchedShape = _Shape;
  _Marching.reset(CreateMarchingOperator(_Factory, 1, &_MarchedShape));
  if (Level() >= QelVyrVersionLevel_Match_DeployConfigurationToMarching) {
    _Marching->SetSoftwareConfiguration(_Configuration);
  }
  _Marching->SetNbSamples(_PolesAlong);
  const QelKnotVector* knots =
      _IsoKind == 2 ? _RaisedBipar->GetKnotVectorU() : _RaisedBipar->GetKnotVectorV();
  _KnotCountAlong = knots->GetNumberOfKnots();
  if (_KnotCountAlong <= 2) return;
  const int interior = _KnotCountAlong - 2;
  _StopPoints = std::make_unique<QelMathSetOfPointsND>(1, interior);
  _StopAttribute = std::make_unique<StopParameterAttribute>(_StopPoints.get());
  _StopKnotIndices.assign(interior, 0);
  _StopContinuities.assign(interior, 0);
  _StopParameters.assign(interior, 0.0);
  const QelCurve* row = _BoundaryRowCurve->GetCurve(0);
  // i counts the knots from 1 and leaves out both ends. With knots 0, 0.5 and 1 the loop runs
  // once, for i = 2, and reads 0.5.
  for (int i = 2; i <= _KnotCountAlong - 1; ++i) {
    double w = 0.0;
    _Coupling->GetCouplingParam(2, 0, row->CreateParam(knots->GetKnots()[i - 1]), w);
    _StopPoints->AddPoint(&w);
    // Provisional: MapSamplesToBoundary replaces it by the number, from 1, of the sample that
    // falls on the knot.
    _StopKnotIndices[i - 2] = i;
    // A simple knot of a cubic gives 3 - 1 = 2, so the fit is asked for the smoothness that the
    // knot vector allows there.
    _StopContinuities[i - 2] = knots->GetDegree() - knots->GetMultiplicities()[i - 1];
    _StopParameters[i - 2] = w;
  }
  _Marching->SetSamplingAttribute(_StopAttribute.get());
}

void QelGeometricMatchSurfaceCx2::CleanShapeData() {
  // The shape goes before its constraint, the constraint before its laws, and the coupling before
  // its guides. _UserAngleLaw is not in the list and is not removed here.
  Remove(_Shape);
  if (_Constraint) Remove(_Constraint);
  _Constraint = nullptr;
  for (QelLaw** law :
       {&_RadiusLaw, &_ZeroLaw, &_AngleLaw, &_ThetaLaw, &_TensionLaw, &_SecondTensionLaw}) {
    if (*law) _Factory->Remove(*law);
    *law = nullptr;
  }
  if (_Coupling) Remove(_Coupling);
  _Coupling = nullptr;
  for (QelFrFCompositeCurve** chain : {&_BoundaryCurve, &_BoundaryRowCurve, &_InnerRowCurve}) {
    if (*chain) Remove(*chain);
    *chain = nullptr;
  }
  _RaisedBipar.reset();
  _PolesU = _PolesV = _PolesAlong = 0;
  _DegreeAlongUsed = 0;
}

void QelGeometricMatchSurfaceCx2::CleanMarchingData() {
  // The operator goes first, since it was given the attribute, which in turn was built on the stop
  // points.
  _Marching.reset();
  _MarchedShape = nullptr;
  _StopAttribute.reset();
  _StopPoints.reset();
  _StopKnotIndices.clear();
  _StopContinuities.clear();
  _StopParameters.clear();
  _MovedRows = 0;
  _KnotCountAlong = 0;
}

}  // namespace galvorn
