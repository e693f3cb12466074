/*
 * Builds the pole rows behind a matched border by moving each pole along one fixed direction.
 * RunPlanarPass starts from the bipar whose border row Run has already fitted and hands one
 * PlanarPass through the steps: SampleTarget collects target normals and, at continuity 2,
 * curvatures; BuildSecondRow and BuildThirdRow place a row by construction; MinimiseRow then
 * shifts it. The steps share the working bipar, which holds the poles, and a trial surface, which
 * is refreshed from it between steps. SampleTarget comes first, because it creates the projections
 * that the row builders use.
 */
#include <memory>
#include <vector>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/planar_match_function.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "surface/blend/geometric_blend_cx2.h"
#include "surface/blend/geometric_match_run.h"

namespace galvorn {

namespace {

/// The box of the offsets along each pole's line.
constexpr double kOffsetBound = 100.0;

}  // namespace

/// The data of the planar pass: the trial surface, the target samples and the pole directions.
struct QelGeometricMatchSurfaceCx2::PlanarPass {
  QelGeoFactory* factory = nullptr;
  QelSoftwareConfiguration* configuration = nullptr;
  /// The continuity of the pass: the caller's, less the degrees the restore took off across.
  int continuity = 0;
  QelTemporary<QelNurbsSurface> trial;
  /// The poles along the border and the target samples.
  int n = 0;
  int m = 0;
  std::unique_ptr<QelFrFMultiFormResult> samples;
  std::vector<QelSurParam> sampleParameters;
  std::vector<QelMathDirection> targetNormals;
  std::vector<QelMathDirection> targetCrossDirections;
  std::vector<double> targetCurvatures;
  /// The line along which pole k of the row moves.
  std::vector<QelMathDirection> directions;
  std::unique_ptr<QelFrFDistanceMinPtCcv> onTarget;
  std::unique_ptr<QelDistanceMinPtSur> onTrial;

  ~PlanarPass() {
    // This body runs before any member is destroyed, so the samples still exist when their pointed
    // objects are deleted. It needs the factory, which RunPlanarPass sets before the samples are
    // filled.
    if (samples) samples->DeletePointedObject(factory);
  }
};

namespace {

/// The target position nearest to a point.
QelFrFCCvParam NearestOnTarget(QelFrFDistanceMinPtCcv& projection, const QelMathPoint& point) {
  // One projection object serves all calls, and each run replaces the last solution; the position
  // is therefore returned by value.
  projection.SetPoint(point);
  projection.Run();
  return projection.GetCCvParam();
}

/// The normal curvature of the target's support at a position in a direction, and the support
/// normal there.
double SupportCurvature(const QelFrFCompositeCurve& target, const QelFrFCCvParam& position,
                        const QelMathVector& direction, int level) {
  QelSurface* support = nullptr;
  QelSurParam onSupport;
  QelMathVector normal;
  target.EvalSupport(position, support, onSupport, normal);
  if (!support) QelVyrRaiseNull();
  QelMathDirection d = QelMathDirection::FromRaw(direction);
  return EvalNormalCurvature(support, onSupport, &d, MatchCurvatureTestsAt(level));
}

/// Where the line through `point` along `direction` cuts the plane; `point` itself when the line
/// does not meet the plane in one point.
QelMathPoint OntoPlane(const QelMathPoint& point, const QelMathVector& direction,
                       const QelMathPlane& plane) {
  // t counts along the direction from the point: from z = 0 along (0, 0, 1) to the plane z = 3 it
  // is 3, and the result lies at z = 3.
  double t = 0.0;
  if (!plane.Intersect(QelMathLine(point, direction), t)) return point;
  return point + direction * t;
}

}  // namespace

void QelGeometricMatchSurfaceCx2::RunPlanarPass(RunState& state) {
  PlanarPass pass;
  pass.factory = _Factory;
  pass.configuration = state.planarConfiguration;
  // With continuity 2 and one degree taken off across, 1 is left and only the second row is built.
  // With two taken off, nothing is left: Run has already written the fitted border row into the
  // input surface, and that result stands.
  pass.continuity = _Continuity - state.removedAcross;
  if (pass.continuity < 1) {
    _WorkingBipar.reset();
    return;
  }
  _Continuity = pass.continuity;
  // The rows are tried on a clone, so the pass writes the input surface only once, at its end.
  QelCloneManager manager(_Factory, 1);
  manager.Add(_WorkingSurface);
  manager.Run();
  pass.trial = QelTemporary<QelNurbsSurface>(
      manager.ReadImage(static_cast<const QelNurbsSurface*>(_WorkingSurface)));
  if (!pass.trial) QelVyrRaiseNull();
  // Gives the clone the fitted border row before SampleTarget projects onto it.
  _WorkingBipar->SetGlobalNurbsSurface(pass.trial.Get(), 0);
  pass.n = _IsoKind == 1 ? _WorkingBipar->GetNumberOfCPsV() : _WorkingBipar->GetNumberOfCPsU();

  SampleTarget(pass);
  BuildSecondRow(pass);
  // The second row must be final before the third is built, since the third row's height depends
  // on the distance between the first two poles.
  MinimiseRow(pass, 2);
  if (pass.continuity > 1) {
    BuildThirdRow(pass);
    MinimiseRow(pass, 3);
  }
  if (_IsoKind == 1) {
    _WorkingBipar->ChangeParametricSpaceLimitsV(_KnotRangeAlong[0], _KnotRangeAlong[1]);
  } else {
    _WorkingBipar->ChangeParametricSpaceLimitsU(_KnotRangeAlong[0], _KnotRangeAlong[1]);
  }
  _WorkingBipar->SetGlobalNurbsSurface(pass.trial.Get(), 0);
  _WorkingBipar->SetGlobalNurbsSurface(_InputSurface, 0);
  _WorkingBipar.reset();
}

void QelGeometricMatchSurfaceCx2::SampleTarget(PlanarPass& pass) {
  // A blext on the target alone marches points along it.
  QelTemporary<QelLaw> radius(_Factory->CreateConstantLaw(0.0, 1.0, 10.0 * Tolerance().GetScale()));
  QelLawUtilities(_Factory).SetScaleOption(radius.Get(), 1, 0, 1);
  const QelFrFCompositeCurve* curves[1] = {_Target};
  std::unique_ptr<QelGeometricBlendSurface> blext(
      CreateGeometricBlextSurface(_Factory, pass.configuration, 1, curves, nullptr));
  auto* blend = dynamic_cast<QelGeometricBlendSurfaceCx2*>(blext.get());
  if (!blend || !blend->GetShape()) QelVyrRaiseNull();
  blend->SetRadiusLaw(radius.Get());
  blend->SetContinuity(1, 2);
  QelFrFGeneratingShape* shapes[1] = {blend->GetShape()};
  {
    std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(_Factory, 1, shapes));
    if (Level() >= QelVyrVersionLevel_Match_DeployConfigurationToMarching) {
      marching->SetSoftwareConfiguration(_Configuration);
    }
    marching->SetNbSamples(pass.n);
    pass.samples.reset(marching->GetCubicResult());
  }
  if (!pass.samples || !pass.samples->GetNurbsMultiForm(0)) {
    throw QelGeoOpInError("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
  }
  const QelFrFNurbsMultiForm& points = *pass.samples->GetNurbsMultiForm(0);
  // m is read from the result, not assumed to equal the n samples asked for. The sample arrays
  // have m entries, while the directions have n, one for each pole.
  pass.m = points.GetNumberOfForms();
  pass.sampleParameters.resize(pass.m);
  pass.targetNormals.resize(pass.m);
  if (pass.continuity > 1) {
    pass.targetCrossDirections.resize(pass.m);
    pass.targetCurvatures.resize(pass.m);
  }
  auto* target = const_cast<QelFrFCompositeCurve*>(_Target);
  // Both projections start from the first marched point and stay in the pass: BuildSecondRow
  // reuses the one on the target, BuildThirdRow both.
  pass.onTarget =
      std::make_unique<QelFrFDistanceMinPtCcv>(_Factory, target, points.GetOneControlPoint(1, 1));
  pass.onTrial.reset(QelCreateDistanceMin(_Factory, _Configuration, points.GetOneControlPoint(1, 1),
                                          pass.trial.Get()));
  // Forms count from 1, so sample k is the first point of form k + 1. It is projected back onto
  // the target because the normal and the curvature are read at a chain position, not at a point.
  for (int k = 0; k < pass.m; ++k) {
    const QelFrFCCvParam position =
        NearestOnTarget(*pass.onTarget, points.GetOneControlPoint(1, k + 1));
    const QelMathPoint q = _Target->EvalPoint(position);
    pass.onTrial->SetPoint(q);
    pass.onTrial->Run();
    // Taken while only the border row is fitted; both minimisations use these same parameters.
    pass.sampleParameters[k] = pass.onTrial->GetSurParam();
    QelMathVector normal;
    _Target->EvalNormal(position, normal);
    pass.targetNormals[k] = QelMathDirection(normal);
    if (pass.continuity > 1) {
      const QelMathVector tangent = _Target->EvalFirstDerivative(position);
      // This direction lies in the tangent plane and points across the target: normal (0, 0, 1)
      // and tangent (1, 0, 0) give (0, 1, 0).
      const QelMathVector cross = normal.Cross(tangent).Normalized();
      pass.targetCrossDirections[k] = QelMathDirection::FromRaw(cross);
      pass.targetCurvatures[k] = SupportCurvature(*_Target, position, cross, Level());
    }
  }
}

void QelGeometricMatchSurfaceCx2::BuildSecondRow(PlanarPass& pass) {
  // One direction for each pole, kept for the whole pass: the third row and both minimisations use
  // it again.
  pass.directions.assign(pass.n, QelMathDirection());
  for (int k = 1; k <= pass.n; ++k) {
    const QelFrFCCvParam position =
        NearestOnTarget(*pass.onTarget, BoundaryPole(*_WorkingBipar, k, 1));
    const QelMathPoint q = _Target->EvalPoint(position);
    QelMathVector normal;
    _Target->EvalNormal(position, normal);
    const QelMathDirection targetNormal(normal);
    pass.directions[k - 1] =
        _PlanarOption == 1 ? targetNormal : QelMathDirection(QelMathVector(_PlanarDirection));
    // The pole goes onto the tangent plane of the target's support; a line parallel to that
    // plane leaves it where it is.
    const QelMathPoint pole = BoundaryPole(*_WorkingBipar, k, 2);
    SetBoundaryPole(*_WorkingBipar, k, 2,
                    OntoPlane(pole, pass.directions[k - 1], QelMathPlane(q, targetNormal)));
  }
  // MinimiseRow works with this range and with the trial, so both are brought into step with the
  // constructed row first.
  if (_IsoKind == 1) {
    _WorkingBipar->ChangeParametricSpaceLimitsV(_KnotRangeAlong[0], _KnotRangeAlong[1]);
  } else {
    _WorkingBipar->ChangeParametricSpaceLimitsU(_KnotRangeAlong[0], _KnotRangeAlong[1]);
  }
  _WorkingBipar->SetGlobalNurbsSurface(pass.trial.Get(), 0);
}

void QelGeometricMatchSurfaceCx2::BuildThirdRow(PlanarPass& pass) {
  _WorkingBipar->SetGlobalNurbsSurface(pass.trial.Get(), 0);
  const int p = _DegreeAcross;
  // p - 1 is a divisor below, so degree 1 has to stop here.
  if (p < 2) QelVyrRaiseNull();
  const double r = static_cast<double>(p) / static_cast<double>(p - 1);
  for (int k = 1; k <= pass.n; ++k) {
    const QelMathPoint p1 = BoundaryPole(*_WorkingBipar, k, 1);
    const QelMathPoint p2 = BoundaryPole(*_WorkingBipar, k, 2);
    const QelMathPoint p3 = BoundaryPole(*_WorkingBipar, k, 3);
    const QelFrFCCvParam position = NearestOnTarget(*pass.onTarget, p1);
    QelMathVector normal;
    _Target->EvalNormal(position, normal);
    const QelMathVector tangent = _Target->EvalFirstDerivative(position);
    const QelMathVector w = normal.Cross(tangent).Normalized();
    double kt = SupportCurvature(*_Target, position, w, Level());
    pass.onTrial->SetPoint(p1);
    pass.onTrial->Run();
    QelMathVector surfaceNormal(1, 0, 0);
    pass.trial->EvalNormal(pass.onTrial->GetSurParam(), surfaceNormal);
    // The sign of a curvature depends on the normal. Where the two normals oppose each other, 0.1
    // becomes -0.1, and the product with the trial's normal still points to the same side in
    // space.
    if (surfaceNormal.Dot(normal) < 0.0) kt = -kt;
    // The third row that gives the curvature kt across: h = |P1 - P2|^2 kt p / (p - 1).
    const double h = (p1 - p2).SquareNorm() * kt * r;
    // With |P1 - P2| = 2, kt = 0.1 and p = 3, h = 4 * 0.1 * 1.5 = 0.6: the third pole slides along
    // its line to the plane 0.6 away from P1. If the line is parallel to that plane, the pole
    // stays where it is.
    const QelMathPlane plane(p1 + surfaceNormal * h, surfaceNormal);
    SetBoundaryPole(*_WorkingBipar, k, 3, OntoPlane(p3, pass.directions[k - 1], plane));
  }
}

void QelGeometricMatchSurfaceCx2::MinimiseRow(PlanarPass& pass, int row) {
  // Row 2 goes with objective 1 and row 3 with objective 2. Only the latter takes the cross
  // directions and curvatures, which SampleTarget fills at continuity 2 and leaves empty at 1.
  const int objective = row - 1;
  const QelPlanarMatchFunctionCx2 function(
      _Factory, pass.n, objective, pass.directions.data(), pass.m, pass.sampleParameters.data(),
      pass.targetNormals.data(), objective == 2 ? pass.targetCrossDirections.data() : nullptr,
      objective == 2 ? pass.targetCurvatures.data() : nullptr, _WorkingBipar.get(),
      pass.trial.Get(), _Side, AlongDirection(), _KnotRangeAlong, _Configuration,
      QelGetDefaultTolerance());
  const std::vector<QelMathInterval> bounds(pass.n, QelMathInterval(-kOffsetBound, kOffsetBound));
  const QelMathIntervalND box(pass.n, bounds.data());
  // The single start point has all offsets at zero, which is the constructed row itself. The same
  // set is read as the result after the call.
  QelMathSetOfPointsND start(pass.n, 1);
  const std::vector<double> zero(pass.n, 0.0);
  start.AddPoint(zero.data());
  const QelMathAttrString withInits("MinimizeWithInits", 1);
  const QelMathAttrString bfgs("BFGS", 1);
  const QelMathAttrTolObject tolerance(Tolerance());
  QelMathAttrList attributes;
  attributes.Append(&withInits);
  attributes.Append(&bfgs);
  if (Tolerance().GetScale() != 1.0) attributes.Append(&tolerance);
  const QelMathDiagnostic diagnostic =
      function.Minimize(box, start, &attributes, pass.configuration);
  // A failed minimisation keeps the constructed row.
  const bool found = diagnostic == 0 && start.GetNumberOfPoints() > 0;
  // An offset is a shift from the pole's present place, not a position: 0.5 along (0, 0, 1) raises
  // the pole by 0.5.
  for (int k = 1; k <= pass.n; ++k) {
    const double offset = found ? start.GetPoint(0)[k - 1] : 0.0;
    SetBoundaryPole(*_WorkingBipar, k, row,
                    BoundaryPole(*_WorkingBipar, k, row) + pass.directions[k - 1] * offset);
  }
}

}  // namespace galvorn
