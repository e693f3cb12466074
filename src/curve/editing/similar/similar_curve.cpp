/*
 * Builds the operator that makes curves similar as a thin layer over one similar::State, which is
 * shared with the run and the replay. The constructors and setters check their input and store it,
 * RunOperator hands the whole state to RunDeformation, and the getters read the results back out
 * of it. Targets are therefore set before the run and results fetched after it. Imposed values are
 * kept twice: once as the caller gave them, for recording, and once as working targets that a run
 * may change.
 */
#include "galvorn/curve/editing/similar_curve.h"

#include <memory>

#include "curve/editing/similar/similar_state.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

using similar::kEnd;
using similar::kStart;

QelGeoOpTimer QelFrFSimilarCurve::_Timer("QelFrFSimilarCurve");

namespace {

// Shared by both constructors. Without a factory the state points at the default tolerance, so
// state.tolerance is never null after this. The recorded scale starts as the scale of that
// tolerance; the replay loader later replaces it with the scale of the recorded factory.
void InitState(similar::State& state, QelGeoFactory* factory,
               QelSoftwareConfiguration* configuration) {
  state.configuration.SetSoftwareConfiguration(configuration);
  state.level = GetVyrLevel(configuration, "QelFrFSimilarCurve::Init()");
  state.tolerance = factory ? factory->GetTolerance() : &QelGetDefaultTolerance();
  state.recordedScale = state.tolerance->GetScale();
}

/// The targets are checked, both ends, before either is stored.
template <class Value>
void RequireFiniteTargets(const Value* start, const Value* end, const char* what) {
  if (start) QelRequireFinite(*start, what, QelInputErrorClass::kOperator);
  if (end) QelRequireFinite(*end, what, QelInputErrorClass::kOperator);
}

}  // namespace

// The limits stay the caller's property: the destructor deletes them only when ownsInputLimits is
// set, which the replay loader does after using this constructor.
QelFrFSimilarCurve::QelFrFSimilarCurve(QelGeoFactory* factory, const QelList<QelCurve*>& curves,
                                       const QelList<QelCrvLimits*>& limits,
                                       const QelRawCollint& orientations,
                                       QelSoftwareConfiguration* configuration, int similar2D)
    : QelGeoOperator(factory), _State(std::make_unique<similar::State>()) {
  InitState(*_State, factory, configuration);
  _State->curves = curves;
  _State->limits = limits;
  _State->orientations = orientations;
  _State->curveCount = curves.Size();
  _State->similar2D = similar2D;
}

QelFrFSimilarCurve::QelFrFSimilarCurve(QelGeoFactory* factory, QelFrFNurbsMultiForm* multiform,
                                       QelSoftwareConfiguration* configuration)
    : QelGeoOperator(factory), _State(std::make_unique<similar::State>()) {
  InitState(*_State, factory, configuration);
  // A null multiform leaves an operator with the common settings only; SetMFForSimilar can still
  // supply one later.
  if (!multiform) return;
  _State->multiform = multiform;
  _State->multiformGivenByUser = 1;
  _State->controlPointCount = multiform->GetNumberOfCPs();
  // A multiform without control points is accepted and marked as empty rather than refused.
  _State->emptyMultiform = _State->controlPointCount == 0 ? 1 : 0;
}

QelFrFSimilarCurve::~QelFrFSimilarCurve() {
  similar::State& state = *_State;
  similar::ReleaseOutput(state, GetFactory());
  // A multiform from the caller stays the caller's, except in a replayed operator, where the
  // loader has passed ownership on. One that was not given from outside belongs to the operator
  // and is deleted here as well.
  if (!state.multiformGivenByUser || state.loadedFromReplay) delete state.multiform;
  if (state.ownsInputLimits) {
    for (QelCrvLimits* limits : state.limits) delete limits;
  }
  // This loop removes the display and helper geometry from the factory for an operator replayed
  // under the test tool. In other cases it leaves that geometry in the factory.
  if (state.loadedFromReplay && state.underTestTool && GetFactory()) {
    for (QelGeometry* geometry : state.createdGeometry) GetFactory()->Remove(geometry);
  }
}

// A null pointer leaves that end free. The bits are rebuilt on each call, so giving only an end
// point drops a start point imposed earlier; the old coordinates stay in startPoint but no longer
// count.
void QelFrFSimilarCurve::SetPointsOnSimilarCurve(const QelMathPoint* start,
                                                 const QelMathPoint* end) {
  RequireFiniteTargets(start, end, "points");
  similar::State& state = *_State;
  state.pointBits = (start ? kStart : 0) + (end ? kEnd : 0);
  // startPoint is what WriteInput records and Dump prints. targetPoints is the working copy, which
  // the preparation of a run may overwrite, so the two must not be merged.
  if (start) state.startPoint = state.targetPoints[0] = *start;
  if (end) state.endPoint = state.targetPoints[1] = *end;
  // The loader has to set loadedFromReplay and underTestTool before it applies the points, because
  // this test reads both.
  if (state.loadedFromReplay && !state.underTestTool && GetFactory()) {
    // Marks for the replay tool's display.
    if (start) {
      QelGeometry* mark = GetFactory()->CreateCartesianPoint(*start);
      QelVyrDebug::PutColor(mark, 4, 4, 12);
      state.createdGeometry.Append(mark);
    }
    if (end) {
      QelGeometry* mark = GetFactory()->CreateCartesianPoint(*end);
      QelVyrDebug::PutColor(mark, 6, 6, 12);
      state.createdGeometry.Append(mark);
    }
  }
}

// The variant for points given as surface parameters. They are kept as a point with a zero third
// coordinate, so u = 0.25 and v = 0.5 become (0.25, 0.5, 0), and the record can treat them like
// points in space.
void QelFrFSimilarCurve::SetPointsOnSimilarCurve(const QelSurParam* start, const QelSurParam* end) {
  // Both parameters are checked before anything is stored, so a refused value leaves the earlier
  // points intact.
  for (const QelSurParam* param : {start, end}) {
    if (!param) continue;
    QelRequireFinite(param->GetU(), "params", QelInputErrorClass::kOperator);
    QelRequireFinite(param->GetV(), "params", QelInputErrorClass::kOperator);
  }
  similar::State& state = *_State;
  state.pointBits = (start ? kStart : 0) + (end ? kEnd : 0);
  if (start) {
    state.startParam = *start;
    state.startPoint = state.targetPoints[0] = QelMathPoint(start->GetU(), start->GetV(), 0);
  }
  if (end) {
    state.endParam = *end;
    state.endPoint = state.targetPoints[1] = QelMathPoint(end->GetU(), end->GetV(), 0);
  }
}

void QelFrFSimilarCurve::SetTgtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                                               int freeMode) {
  RequireFiniteTargets(start, end, "tangents");
  similar::State& state = *_State;
  // Unlike the points, the working tangents are cleared first. An end without an imposed tangent
  // then holds a zero vector instead of the one from an earlier call.
  state.targetTangents[0] = state.targetTangents[1] = QelMathVector();
  state.tangentBits = (start ? kStart : 0) + (end ? kEnd : 0);
  if (start) state.tangents.start = state.targetTangents[0] = *start;
  if (end) state.tangents.end = state.targetTangents[1] = *end;
  state.tangentMode = freeMode;
}

// Sets the curvature at either end. In mode 0 the vector itself is the target; in another mode the
// vector gives the direction and the scalar gives the size. Input is checked before the state
// changes, and every call replaces the earlier curvatures, modes and direction bits.
void QelFrFSimilarCurve::SetCvtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                                               int freeMode, int startMode, int endMode,
                                               double startScalar, double endScalar,
                                               const QelMathVector* startDirection,
                                               const QelMathVector* endDirection) {
  RequireFiniteTargets(start, end, "curvatures");
  // A scalar and a direction count only with their curvature, in a mode other than 0.
  if (start && startMode != 0) {
    QelRequireFinite(startScalar, "startScalar", QelInputErrorClass::kOperator);
    // The cast gives the null second argument a pointer type. With a bare nullptr the template
    // could not deduce Value.
    RequireFiniteTargets(startDirection, static_cast<const QelMathVector*>(nullptr), "directions");
  }
  if (end && endMode != 0) {
    QelRequireFinite(endScalar, "endScalar", QelInputErrorClass::kOperator);
    RequireFiniteTargets(endDirection, static_cast<const QelMathVector*>(nullptr), "directions");
  }
  similar::State& state = *_State;
  state.targetSeconds[0] = state.targetSeconds[1] = QelMathVector();
  state.curvatureBits = 0;
  state.directionBits = 0;
  state.curvatureModes[0] = state.curvatureModes[1] = 0;
  state.freeIfNullCurvature = freeMode;
  const QelMathVector* vectors[2] = {start, end};
  const int modes[2] = {startMode, endMode};
  const double scalars[2] = {startScalar, endScalar};
  const QelMathVector* directions[2] = {startDirection, endDirection};
  QelMathVector* asSet[2] = {&state.curvatures.start, &state.curvatures.end};
  QelMathVector* directionsAsSet[2] = {&state.directions.start, &state.directions.end};
  for (int side = 0; side < 2; ++side) {
    const int bit = side == 0 ? kStart : kEnd;
    // The scalar is stored even for an end without curvature, where the cleared curvature bit
    // keeps it from being recorded.
    state.scalarCurvatures[side] = scalars[side];
    if (!vectors[side]) continue;
    state.curvatureBits |= bit;
    *asSet[side] = state.targetSeconds[side] = *vectors[side];
    state.curvatureModes[side] = modes[side];
    if (modes[side] == 0) continue;
    // With the vector (0, 0, 2) and the scalar 5, the unit direction is (0, 0, 1) and the target
    // becomes (0, 0, 5). The vector as given, (0, 0, 2), remains in state.curvatures for the
    // record.
    state.unitCurvatureDirections[side] = vectors[side]->Normalized();
    state.targetSeconds[side] = state.unitCurvatureDirections[side] * scalars[side];
    if (directions[side]) {
      state.directionBits |= bit;
      *directionsAsSet[side] = *directions[side];
    }
  }
}

void QelFrFSimilarCurve::SetTorsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                                               int freeMode) {
  RequireFiniteTargets(start, end, "torsions");
  similar::State& state = *_State;
  state.targetThirds[0] = state.targetThirds[1] = QelMathVector();
  state.torsionBits = (start ? kStart : 0) + (end ? kEnd : 0);
  state.freeIfNullTorsion = freeMode;
  if (start) state.torsions.start = state.targetThirds[0] = *start;
  if (end) state.torsions.end = state.targetThirds[1] = *end;
}

// The first multiform, given while the control point count is still 0, fixes that count and the
// curve count. Later ones must match both: after 12 control points and 3 curves, a call with 12
// and 2 raises.
void QelFrFSimilarCurve::SetMFForSimilar(const QelFrFNurbsMultiForm* multiform, int curveCount) {
  similar::State& state = *_State;
  if (!multiform) QelVyrRaiseNull();
  if (state.controlPointCount == 0 && !state.multiformGivenByUser) {
    state.controlPointCount = multiform->GetNumberOfCPs();
    state.curveCount = curveCount;
  } else if (multiform->GetNumberOfCPs() != state.controlPointCount ||
             curveCount != state.curveCount) {
    QelVyrRaiseNull();
  }
  // A replayed operator owns its multiform, so the old one is freed before the pointer is
  // replaced. Passing the same pointer again must not free it.
  if (state.loadedFromReplay && state.multiform != multiform) delete state.multiform;
  // The run changes it in place: that is what the caller asks for.
  state.multiform = const_cast<QelFrFNurbsMultiForm*>(multiform);
  state.multiformGivenByUser = 1;
  state.emptyMultiform = state.controlPointCount == 0 ? 1 : 0;
}

// The option setters only store their value. WriteInput records these options, and the loader sets
// them again through the same calls.
void QelFrFSimilarCurve::SetAlwaysReNormExtTgt(int active) { _State->alwaysReNormTangent = active; }
void QelFrFSimilarCurve::SetCurvilinearTarget(int active) { _State->curvilinearTarget = active; }
void QelFrFSimilarCurve::SetCuspControl(int active) { _State->cuspControl = active; }
void QelFrFSimilarCurve::SetComputeDeformation(bool active) { _State->deformComputation = active; }
void QelFrFSimilarCurve::SetMatrixChangeKnotVectorComputation(bool active) {
  _State->computingMatrix = active;
}
// The result is 0 whatever the argument.
int QelFrFSimilarCurve::SetNormalReparametrisationForC1Mode(int active) {
  _State->forceNormalReparametrisation = active;
  return 0;
}

// Hands out the pointers of the last run and notes in the state that the caller has them. The
// destructor passes that state to ReleaseOutput.
void QelFrFSimilarCurve::GetSimilarCurve(QelList<QelCurve*>& curves, QelList<QelCrvLimits*>& limits,
                                         QelRawCollint& orientations) {
  curves = _State->outputCurves;
  limits = _State->outputLimits;
  orientations = _State->outputOrientations;
  _State->outputTaken = 1;
}

double QelFrFSimilarCurve::GetDeformation() const { return _State->deformation; }

// The pointer follows the ownership rule of the destructor: unless the caller supplied the
// multiform, it dies with the operator.
QelFrFNurbsMultiForm* QelFrFSimilarCurve::GetMFForSimilar() const { return _State->multiform; }

int QelFrFSimilarCurve::RunOperator() { return similar::RunDeformation(*_State, GetFactory()); }

const QelString* QelFrFSimilarCurve::GetOperatorId() const {
  return GetQelFrFSimilarCurveDefaultOperatorId();
}

const QelString* GetQelFrFSimilarCurveDefaultOperatorId() {
  // The static is built on the first call and lives until the program ends, so callers get the
  // same address each time and must not delete it.
  static const QelString identifier("QelFrFSimilarCurve");
  return &identifier;
}

QelSoftwareConfiguration* QelFrFSimilarCurve::GetSoftwareConfiguration() const {
  return _State->configuration.GetSoftwareConfiguration();
}

// The caller owns the operator returned by either creation function and has to delete it.
QelFrFSimilarCurve* QelCreateFrFSimilarCurve(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             const QelList<QelCurve*>& curves,
                                             const QelList<QelCrvLimits*>& limits,
                                             const QelRawCollint& orientations, int similar2D) {
  return new QelFrFSimilarCurve(factory, curves, limits, orientations, configuration, similar2D);
}

QelFrFSimilarCurve* QelCreateFrFSimilarCurve(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelFrFNurbsMultiForm* multiform) {
  return new QelFrFSimilarCurve(factory, multiform, configuration);
}

}  // namespace galvorn
