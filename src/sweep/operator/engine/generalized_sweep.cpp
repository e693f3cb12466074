/*
 * Passes the calls of the public sweep operator on to the engine that GetEngine answers. Setters
 * and result readers go through as they are, while the queries on profiles, frames and
 * transformations first build the shape and let the engine refuse settings that Run would refuse.
 * Run builds the shape under a run level taken from the engine's configuration, then starts the
 * engine. Results are read in step: a Beginning call, then a Next call for each result, after
 * which the counts and arrays speak of the result just reached.
 */
#include "galvorn/sweep/operator/generalized_sweep.h"

#include <cstring>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/run_level.h"
#include "sweep/operator/engine/sweep_engine.h"

// The interface's bodies forward to the engine. Platform errors pass through unchanged: a body
// makes nothing and so has nothing to clean up.

namespace galvorn {

namespace {

/// The engine of `sweep`, or null after a null report.
QelGeneralizedSweepSurfaceCx2* EngineOf(QelGeneralizedSweepSurface* sweep) {
  QelGeneralizedSweepSurfaceCx2* engine = sweep->GetEngine();
  // The report may return, so the null is still handed back and callers have to test it.
  if (engine == nullptr) QelVyrnull();
  return engine;
}

/// Calls `call(engine)` when there is an engine; otherwise answers `neutral`.
template <class Result, class Call>
Result Forward(QelGeneralizedSweepSurface* sweep, Result neutral, Call call) {
  QelGeneralizedSweepSurfaceCx2* engine = EngineOf(sweep);
  // `call` runs only with an engine, so the lambdas below use their pointer without a test of
  // their own.
  return engine != nullptr ? call(engine) : neutral;
}

// The overload for calls that answer nothing: two arguments choose it, three choose the one with a
// neutral answer.
template <class Call>
void Forward(QelGeneralizedSweepSurface* sweep, Call call) {
  if (QelGeneralizedSweepSurfaceCx2* engine = EngineOf(sweep)) call(engine);
}

/// Builds the shape for a query that reads it, then refuses what `Run` would refuse before it
/// marches: a query answers nothing of a sweep that cannot be run as it is set.
void BuildShapeForQuery(QelGeneralizedSweepSurface* sweep) {
  sweep->BuildShape();
  // GetEngine is asked directly, without EngineOf, so a missing engine is not reported here; the
  // Forward that follows each use of this function makes that report. The shape has to be built
  // before the refusal is asked for.
  if (QelGeneralizedSweepSurfaceCx2* engine = sweep->GetEngine()) engine->RefuseQueryBelowFloor();
}

}  // namespace

// Compares by text with two names, the object's own and its owner's. A null name matches nothing.
bool QelGeneralizedSweepSurface::IsAKindOf(const char* name) const {
  if (name == nullptr) return false;
  if (std::strcmp(name, IsA()) == 0) return true;
  QelGeneralizedSweepSurface* owner = const_cast<QelGeneralizedSweepSurface*>(this)->GetOwner();
  return owner != nullptr && std::strcmp(name, owner->IsA()) == 0;
}

// The lambdas here can capture by reference because Forward calls them before it returns.
void QelGeneralizedSweepSurface::SetSoftwareConfiguration(QelSoftwareConfiguration* c) {
  Forward(this, [&](auto* e) { e->SetSoftwareConfiguration(c); });
}
void QelGeneralizedSweepSurface::SetPlanesDetection(bool on) {
  Forward(this, [&](auto* e) { e->SetPlanesDetection(on); });
}
void QelGeneralizedSweepSurface::SetCanonicSurfacesDetection(bool on) {
  Forward(this, [&](auto* e) { e->SetCanonicSurfacesDetection(on); });
}
void QelGeneralizedSweepSurface::SetTwistDetection(bool on) {
  Forward(this, [&](auto* e) { e->SetTwistDetection(on); });
}
void QelGeneralizedSweepSurface::SetSmoothOption(int option) {
  Forward(this, [&](auto* e) { e->SetSmoothOption(option); });
}
void QelGeneralizedSweepSurface::SetSmoothAngleThreshold(double angle) {
  Forward(this, [&](auto* e) { e->SetSmoothAngleThreshold(angle); });
}
void QelGeneralizedSweepSurface::SetCleanOption(int option, double t1, double t2) {
  Forward(this, [&](auto* e) { e->SetCleanOption(option, t1, t2); });
}
void QelGeneralizedSweepSurface::SetResultTolerance(double tolerance) {
  Forward(this, [&](auto* e) { e->SetResultTolerance(tolerance); });
}
void QelGeneralizedSweepSurface::SetProfileApproxTolerance(double tolerance) {
  Forward(this, [&](auto* e) { e->SetProfileApproxTolerance(tolerance); });
}
// Accepts the call and passes nothing to the engine, so the mode has no effect on the run.
void QelGeneralizedSweepSurface::SetCanonicMode(int /*mode*/) {}
// The engine checks the values and takes a copy, so a later change to the caller's list has no
// effect until it is set again.
void QelGeneralizedSweepSurface::SetTopoImposedParameters(QelRawColldouble& parameters) {
  Forward(this, [&](auto* e) { e->SetTopoImposedParameters(parameters); });
}

// Without an engine nothing is built and nothing runs, so the engine is looked up before the
// shape.
void QelGeneralizedSweepSurface::Run() {
  QelGeneralizedSweepSurfaceCx2* engine = EngineOf(this);
  if (engine == nullptr) return;
  // Made before BuildShape and alive until the body ends, so building and running both fall within
  // its lifetime. Declared any lower, it would leave the building of the shape out.
  const QelRunLevel runLevel(engine->GetSoftwareConfiguration());
  BuildShape();
  engine->Run();
}

int QelGeneralizedSweepSurface::GetNumberOfAllProfiles() {
  BuildShapeForQuery(this);
  return Forward(this, 0, [&](auto* e) { return e->GetNumberOfAllProfiles(); });
}
QelCurve** QelGeneralizedSweepSurface::GetAllProfiles(const QelFrFCCvParam& parameter,
                                                      QelGeoFactory* factory) {
  BuildShapeForQuery(this);
  // The cast gives the template its result type: a bare nullptr would be deduced as its own type
  // and the engine's array could not be returned through it.
  return Forward(this, static_cast<QelCurve**>(nullptr),
                 [&](auto* e) { return e->GetAllProfiles(parameter, factory); });
}
QelCurve** QelGeneralizedSweepSurface::GetAllProfiles(double parameter, QelGeoFactory* factory) {
  BuildShapeForQuery(this);
  return Forward(this, static_cast<QelCurve**>(nullptr),
                 [&](auto* e) { return e->GetAllProfiles(parameter, factory); });
}
bool QelGeneralizedSweepSurface::GetTransformation(double parameter,
                                                   QelMathTransformation& transformation,
                                                   const QelMathPoint* point) {
  BuildShapeForQuery(this);
  return Forward(this, false,
                 [&](auto* e) { return e->GetTransformation(parameter, transformation, point); });
}
// No build here: the overload with a point does it, and null stands for no point.
bool QelGeneralizedSweepSurface::GetTransformation(double parameter,
                                                   QelMathTransformation& transformation) {
  return GetTransformation(parameter, transformation, nullptr);
}
void QelGeneralizedSweepSurface::GetLocalFrame(const QelFrFCCvParam& parameter, QelMathAxis& axis) {
  BuildShapeForQuery(this);
  Forward(this, [&](auto* e) { e->GetLocalFrame(parameter, axis); });
}
void QelGeneralizedSweepSurface::GetLocalFrame(double parameter, QelMathAxis& axis, double* first,
                                               double* second) {
  BuildShapeForQuery(this);
  Forward(this, [&](auto* e) { e->GetLocalFrame(parameter, axis, first, second); });
}
// Unlike the other setters this one needs the shape, so it builds it first. It skips the refusal
// made for queries, since it reads no answer from the sweep.
void QelGeneralizedSweepSurface::SetProfilePosition(QelMathAxis* position) {
  BuildShape();
  Forward(this, [&](auto* e) { e->SetProfilePosition(position); });
}
void QelGeneralizedSweepSurface::SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) {
  Forward(this, [&](auto* e) { e->SetFrFTopologyCallBacks(callBacks); });
}
void QelGeneralizedSweepSurface::SetProgressBar(QelVyrProgressBar* bar) {
  Forward(this, [&](auto* e) { e->SetProgressBar(bar); });
}
void QelGeneralizedSweepSurface::ForceMultipleViewingDirMode() {
  Forward(this, [&](auto* e) { e->ForceMultipleViewingDirMode(); });
}
void QelGeneralizedSweepSurface::SetExtrapolatedConnexions(QelRawCollint* connexions) {
  Forward(this, [&](auto* e) { e->SetExtrapolatedConnexions(connexions); });
}
QelFrFGeneralizedProfile* QelGeneralizedSweepSurface::GetGeneralizedProfile() {
  BuildShapeForQuery(this);
  return Forward(this, static_cast<QelFrFGeneralizedProfile*>(nullptr),
                 [&](auto* e) { return e->GetGeneralizedProfile(); });
}
QelFrFProfile* QelGeneralizedSweepSurface::GetMasterProfile() {
  BuildShapeForQuery(this);
  return Forward(this, static_cast<QelFrFProfile*>(nullptr),
                 [&](auto* e) { return e->GetMasterProfile(); });
}

// Does not build the shape: it counts what the engine holds now, and an engine without a shape
// answers 0.
int QelGeneralizedSweepSurface::GetNumberOfSweeps() {
  return Forward(this, 0, [&](auto* e) { return e->GetNumberOfSweeps(); });
}

void QelGeneralizedSweepSurface::BeginningSweep() {
  // A reader may walk the results even when the shape cannot be built: it then finds none.
  try {
    // Errors of the platform's own type stop here; an exception of another type still reaches the
    // caller.
    BuildShape();
  } catch (const QelError&) {
  }
  Forward(this, [&](auto* e) { e->BeginningSweep(); });
}

// False means the end of the results or no engine, so a loop on this call ends in both cases.
bool QelGeneralizedSweepSurface::NextSweep() {
  return Forward(this, false, [&](auto* e) { return e->NextSweep(); });
}
int QelGeneralizedSweepSurface::GetNumberOfSurfaces() {
  return Forward(this, 0, [&](auto* e) { return e->GetNumberOfSurfaces(); });
}
// The array still belongs to the result it comes from and is freed with it. A caller that wants to
// keep the surfaces takes them with ExtractSurfaces.
QelSweepSurface** QelGeneralizedSweepSurface::GetSurfaces() const {
  auto* self = const_cast<QelGeneralizedSweepSurface*>(this);
  return Forward(self, static_cast<QelSweepSurface**>(nullptr),
                 [&](auto* e) { return e->GetSurfaces(); });
}
// Hands the caller a new array to free with delete[]. Afterwards GetSurfaces answers null for the
// same result, and the engine no longer removes those surfaces when it ends.
QelSweepSurface** QelGeneralizedSweepSurface::ExtractSurfaces() {
  return Forward(this, static_cast<QelSweepSurface**>(nullptr),
                 [&](auto* e) { return e->ExtractSurfaces(); });
}
int QelGeneralizedSweepSurface::GetNumberOfExtrudedSweeps() {
  return Forward(this, 0, [&](auto* e) { return e->GetNumberOfExtrudedSweeps(); });
}
// Unlike BeginningSweep this does not try to build the shape; it goes straight to the engine.
void QelGeneralizedSweepSurface::BeginningExtrudedSweep() {
  Forward(this, [&](auto* e) { e->BeginningExtrudedSweep(); });
}
bool QelGeneralizedSweepSurface::NextExtrudedSweep() {
  return Forward(this, false, [&](auto* e) { return e->NextExtrudedSweep(); });
}
int QelGeneralizedSweepSurface::GetNumberOfExtrudedSurfaces() {
  return Forward(this, 0, [&](auto* e) { return e->GetNumberOfExtrudedSurfaces(); });
}
QelExtrudedSweepSurface** QelGeneralizedSweepSurface::GetExtrudedSurfaces() const {
  auto* self = const_cast<QelGeneralizedSweepSurface*>(this);
  return Forward(self, static_cast<QelExtrudedSweepSurface**>(nullptr),
                 [&](auto* e) { return e->GetExtrudedSurfaces(); });
}

void QelGeneralizedSweepSurface::SetUnTwistMode(int mode) {
  Forward(this, [&](auto* e) { e->SetUnTwistMode(mode); });
}
void QelGeneralizedSweepSurface::GetInfoUnTwist(QelRawColldouble& a, QelRawColldouble& b,
                                                QelRawColldouble& c, QelRawColldouble& d) {
  Forward(this, [&](auto* e) { e->GetInfoUnTwist(a, b, c, d); });
}
void QelGeneralizedSweepSurface::SetWrapMode(int mode) {
  Forward(this, [&](auto* e) { e->SetWrapMode(mode); });
}
void QelGeneralizedSweepSurface::GetNonC2Parameters(QelRawColldouble& parameters) {
  Forward(this, [&](auto* e) { e->GetNonC2Parameters(parameters); });
}
void QelGeneralizedSweepSurface::SetGetDBG(int option, void** data) {
  Forward(this, [&](auto* e) { e->SetGetDBG(option, data); });
}
void QelGeneralizedSweepSurface::SetSplitMode(int mode) {
  Forward(this, [&](auto* e) { e->SetSplitMode(mode); });
}
// The qualified call runs this same body again with the engine as `this`. The second lookup
// answers null, which ends the recursion after one step; an unqualified call would leave the
// choice of body to the engine's class.
void QelGeneralizedSweepSurface::GetSplitedSurfaces(QelListPtrQelSurface& surfaces,
                                                    QelRawCollint& counts) {
  // The engine inherits this body, and its own engine lookup answers null: the lists stay.
  Forward(this,
          [&](auto* e) { e->QelGeneralizedSweepSurface::GetSplitedSurfaces(surfaces, counts); });
}
// The engine copies both lists but not the surfaces, which must stay alive while it may still use
// them.
void QelGeneralizedSweepSurface::SetPreviousSurfaces(const QelListPtrQelSurface& surfaces,
                                                     const QelRawCollint& counts) {
  Forward(this, [&](auto* e) { e->SetPreviousSurfaces(surfaces, counts); });
}
// Releases the extruded pieces in the engine, so arrays got earlier from GetExtrudedSurfaces must
// not be used after this call.
void QelGeneralizedSweepSurface::CanonicShapeDestruction() {
  Forward(this, [&](auto* e) { e->CanonicShapeDestruction(); });
}

}  // namespace galvorn
