/*
 * Holds the options, shapes and results of a sweep and answers questions about them. The options
 * wait in fields until a shape, a query or ApplyCheckerOptions reads them. A query by parameter
 * finds the domain nearest to it, makes that domain current while it runs, and then puts the
 * former one back. Results stand in two linked lists, one of sweep surfaces and one of extruded
 * pieces, each with its own cursor and its own rules of release. FillSweepChecker lays the
 * extruded pieces out as a grid for a checker, and AnalyseProfileContinuity grades the junctions
 * of a curve.
 */
#include "sweep/operator/engine/sweep_engine.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "galvorn/sweep/shape/sharp_profile_points.h"

namespace galvorn {

namespace {

/// "QelVyrSweepApprox", read once: unset 0; set 1, or 2 when its value is 2.
int ApproximationModeOfEnvironment() {
  // Fixed at the first call, so a later change of the variable has no effect in the same process.
  // Being set is what counts: a value of 0 still gives mode 1.
  static const int mode = [] {
    const char* value = QelGetEnv("QelVyrSweepApprox");
    if (value == nullptr) return 0;
    return QelString(value).ToInt() == 2 ? 2 : 1;
  }();
  return mode;
}

/// "BrannokTolSweep01", read once on the first call that needs it.
bool NewToleranceOfEnvironment() {
  // Tests presence alone; the variable's value is not read.
  static const bool set = QelGetEnv("BrannokTolSweep01") != nullptr;
  return set;
}

// A tenth of a degree in radians, about 0.001745.
constexpr double kDefaultAngularTolerance = 0.1 * 3.14159265358979323846 / 180.0;

}  // namespace

// The four lists are emptied together, so no start is left behind without its end.
void QelSweepTwistIntervals::Clear() {
  frameStarts.RemoveAll();
  frameEnds.RemoveAll();
  surfaceStarts.RemoveAll();
  surfaceEnds.RemoveAll();
}

QelGeneralizedSweepSurfaceCx2::QelGeneralizedSweepSurfaceCx2(QelGeoFactory* factory,
                                                             QelFrFGeneratingShape* shape,
                                                             QelGeneralizedSweepSurface* owner)
    : _Factory(factory), _AngularTolerance(kDefaultAngularTolerance), _Shape(shape), _Owner(owner) {
  // Without a factory the resolution is 0. Both clean tolerances start from it and keep it until
  // SetCleanOption replaces them.
  const double resolution = factory != nullptr ? factory->GetResolution(0) : 0.0;
  _CleanTolerances[0] = _CleanTolerances[1] = resolution;
  _ApproximationMode = ApproximationModeOfEnvironment();
}

QelGeneralizedSweepSurfaceCx2::~QelGeneralizedSweepSurfaceCx2() {
  // The shapes are let go, not deleted: this class does not own them.
  _Shape = nullptr;
  _MultiShape = nullptr;
  // The surfaces the caller has not extracted die with the sweep, as they do when it runs again.
  RemoveSweepResults();
  DestroyExtrudedSweeps();
  // The plain pointer may point into the owned flags, so both are cleared together.
  _OwnedCanonicDomains.reset();
  _CanonicDomains = nullptr;
  _Vivicity.reset();
  if (_Configuration != nullptr) _Configuration->Release();
  // Undoes the AttachObject of the setter, so the call-backs keep no pointer to a dead object.
  if (_CallBacks != nullptr) _CallBacks->DetachObject(this);
  _Connexions.reset();
  // An exception leaving a destructor would end the program, so a failed removal is dropped here.
  try {
    DropPreviousSurfaces();
  } catch (const QelError&) {
  }
  if (_ProgressBar != nullptr) _ProgressBar->Release();
}

bool QelGeneralizedSweepSurfaceCx2::IsAKindOf(const char* name) const {
  return QelGeneralizedSweepSurface::IsAKindOf(name);
}

// Stands at the end of the forwarding: a body of the interface run on the engine itself gets null
// here and goes no further.
QelGeneralizedSweepSurfaceCx2* QelGeneralizedSweepSurfaceCx2::GetEngine() {
  QelVyrnull();
  return nullptr;
}

// The engine does not build shapes. It receives them through the constructor and SetMultiShape, so
// a call here is reported.
void QelGeneralizedSweepSurfaceCx2::BuildShape() { QelVyrnull(); }

void QelGeneralizedSweepSurfaceCx2::RaiseError(QelError* error) {
  // The next line uses the pointer, so this call is relied on not to return.
  if (error == nullptr) QelVyrRaiseNull();
  error->Throw();
}

// The count lives inside this object, so the returned pointer is good only as long as the engine
// is.
int* QelGeneralizedSweepSurfaceCx2::ResetUseCount() {
  _UseCount = &_UseCountCell;
  _UseCountCell = 1;
  return _UseCount;
}

// ---- Options ----

void QelGeneralizedSweepSurfaceCx2::SetSoftwareConfiguration(
    QelSoftwareConfiguration* configuration) {
  // The new configuration is counted before the old one is released. In the other order, setting
  // the same object again could release its last reference before it is taken back.
  if (configuration != nullptr) configuration->AddRef();
  if (_Configuration != nullptr) _Configuration->Release();
  _Configuration = configuration;
  // The level is read once here and kept; the level tests in this class use the kept value, so the
  // configuration must be changed through this setter.
  _Level = GetVyrLevel(_Configuration, "cette string ne sert pas");
}

void QelGeneralizedSweepSurfaceCx2::SetSmoothAngleThreshold(double angle) {
  // The check comes before the assignment, so a refused value leaves the old one in place. A
  // negative angle passes, and AnalyseProfileContinuity then takes the factory's resolution
  // instead.
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  _SmoothAngle = angle;
}

void QelGeneralizedSweepSurfaceCx2::SetResultTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _ResultTolerance = tolerance;
}

void QelGeneralizedSweepSurfaceCx2::SetProfileApproxTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _ProfileTolerance = tolerance;
}

void QelGeneralizedSweepSurfaceCx2::SetCleanOption(int option, double tolerance1,
                                                   double tolerance2) {
  // Both tolerances are checked before a field changes, so a bad second value cannot leave the
  // option half set.
  QelRequireFinite(tolerance1, "tolerance1", QelInputErrorClass::kOperator);
  QelRequireFinite(tolerance2, "tolerance2", QelInputErrorClass::kOperator);
  _CleanOption = option;
  _CleanTolerances[0] = tolerance1;
  _CleanTolerances[1] = tolerance2;
}

void QelGeneralizedSweepSurfaceCx2::GetCleanOption(int& option, double& tolerance1,
                                                   double& tolerance2) const {
  option = _CleanOption;
  tolerance1 = _CleanTolerances[0];
  tolerance2 = _CleanTolerances[1];
}

void QelGeneralizedSweepSurfaceCx2::SetTopoImposedParameters(QelRawColldouble& parameters) {
  // The whole list is checked before it is stored, so one bad value leaves the former list
  // untouched.
  for (const double parameter : parameters) {
    QelRequireFinite(parameter, "parameters", QelInputErrorClass::kOperator);
  }
  _TopoParameters = parameters;
  // With no multi-shape yet the values just wait in the field; SetMultiShape may hand them on
  // later, depending on the level.
  if (_MultiShape == nullptr) return;
  int count = 0;
  // The array is the caller's to free, the shapes in it are not, so the smart pointer releases the
  // array alone.
  std::unique_ptr<QelFrFSweepShape*[]> chain(TakeShapeChain(count));
  for (int i = 0; i < count; ++i) {
    if (chain[i] != nullptr) chain[i]->SetBreakParams(_TopoParameters);
  }
}

void QelGeneralizedSweepSurfaceCx2::SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) {
  // Setting the same object again must not detach and attach it for nothing.
  if (callBacks == _CallBacks) return;
  if (_CallBacks != nullptr) _CallBacks->DetachObject(this);
  _CallBacks = callBacks;
  if (_CallBacks != nullptr) _CallBacks->AttachObject(this);
}

void QelGeneralizedSweepSurfaceCx2::SetProgressBar(QelVyrProgressBar* bar) {
  // Needed because the release below comes before the new count is taken: with the same bar, that
  // release could destroy it.
  if (bar == _ProgressBar) return;
  if (_ProgressBar != nullptr) _ProgressBar->Release();
  _ProgressBar = bar;
  if (_ProgressBar != nullptr) _ProgressBar->AddRef();
}

void QelGeneralizedSweepSurfaceCx2::SetExtrapolatedConnexions(QelRawCollint* connexions) {
  _Connexions.reset();
  // Keeps its own copy, so the caller may free or change the list. Null clears the former one.
  if (connexions != nullptr) _Connexions = std::make_unique<QelRawCollint>(*connexions);
}

void QelGeneralizedSweepSurfaceCx2::SetPreviousSurfaces(const QelListPtrQelSurface& surfaces,
                                                        const QelRawCollint& counts) {
  // Copies the pointers, not the surfaces. DropPreviousSurfaces later removes those surfaces from
  // the factory unless the removal flag has been cleared.
  _PreviousSurfaces = surfaces;
  _PreviousCounts = counts;
}

void QelGeneralizedSweepSurfaceCx2::GetNonC2Parameters(QelRawColldouble& parameters) {
  // Sorts the engine's own list in place, then overwrites whatever the caller's list held.
  _NonC2Parameters.QuickSort();
  parameters = _NonC2Parameters;
}

// ---- Shapes and their queries ----

QelFrFSweepShape** QelGeneralizedSweepSurfaceCx2::TakeShapeChain(int& count) {
  // The count is zeroed first, so a null answer comes with 0 and loops over it do nothing. The
  // multi-shape goes before the single shape, and the array returned must be freed by the caller.
  count = 0;
  if (_MultiShape != nullptr) return _MultiShape->GetShapesInChain(count);
  auto* shape = dynamic_cast<QelFrFSweepShape*>(_Shape);
  if (shape != nullptr) return shape->GetShapesInChain(count);
  return nullptr;
}

void QelGeneralizedSweepSurfaceCx2::SetMultiShape(QelFrFSweepShape* shape) {
  _MultiShape = shape;
  if (shape == nullptr) return;
  int count = 0;
  std::unique_ptr<QelFrFSweepShape*[]> chain(shape->GetShapesInChain(count));
  for (int i = 0; i < count; ++i) {
    // Reports a gap in the chain but does not fill it, so later walks of the chain still test each
    // entry.
    if (chain[i] == nullptr) QelVyrnull();
  }
  chain.reset();
  // Values set before the shape existed are handed on now, from this level upwards. The list is
  // passed to its own setter, so the copy changes nothing and what matters is the loop over the
  // chain.
  if (!_TopoParameters.IsEmpty() &&
      _Level >= QelVyrVersionLevel_SweepVaria_PointInterpolation2bis) {
    SetTopoImposedParameters(_TopoParameters);
  }
}

void QelGeneralizedSweepSurfaceCx2::GetShapeAndDomain(double t, QelFrFSweepShape*& shape,
                                                      int& shapeIndex, int& domainIndex) {
  // Looks through the domains in chain order and stops at the first that contains t, both ends
  // included, so a t on a shared border goes to the earlier domain. If none contains it, the
  // nearest is taken. With domains [0, 1] and [1.5, 2], t = 1.2 is 0.2 from the first and 0.3 from
  // the second, so the first is chosen.
  shape = nullptr;
  shapeIndex = domainIndex = -1;
  if (_MultiShape == nullptr) {
    shape = dynamic_cast<QelFrFSweepShape*>(_Shape);
    // Both indices stay at -1, which tells GuardedQuery to leave the current domain alone.
    return;
  }
  int count = 0;
  std::unique_ptr<QelFrFSweepShape*[]> chain(_MultiShape->GetShapesInChain(count));
  double best = 0.0;
  for (int s = 0; s < count; ++s) {
    if (chain[s] == nullptr) continue;
    for (int d = 0; d < chain[s]->GetNbDomains(); ++d) {
      const QelMathInterval* domain = chain[s]->GetDomain(d);
      if (domain == nullptr) continue;
      const double low = domain->GetStart(), high = domain->GetEnd();
      const double distance = t < low ? low - t : (t > high ? t - high : 0.0);
      if (distance == 0.0) {
        shape = chain[s], shapeIndex = s, domainIndex = d;
        return;
      }
      // The null test lets the first candidate in, since `best` starts at 0 and no distance is
      // below that. The strict comparison keeps the earlier domain when two are equally near.
      if (shape == nullptr || distance < best) {
        best = distance;
        shape = chain[s], shapeIndex = s, domainIndex = d;
      }
    }
  }
  // Reached when t lies in a gap or beyond the chain: the nearest domain is still answered, and
  // the distance is written out as a trace.
  if (shape != nullptr) {
    QelVyrOutput::GetOut() << "GetShapeAndDomainKO RattrapHole "
                           << "dist = " << best << std::endl;
  }
}

// Runs `query` on the shape that holds t, with the matching domain made current. The shape is
// shared, so the domain that was current before has to be put back for the next user. Without a
// shape the query does not run, and the caller keeps the answer it started with.
template <class Query>
void QelGeneralizedSweepSurfaceCx2::GuardedQuery(double t, Query query) {
  QelFrFSweepShape* shape = nullptr;
  int shapeIndex = -1, domainIndex = -1;
  GetShapeAndDomain(t, shape, shapeIndex, domainIndex);
  if (shape == nullptr) {
    QelVyrnull();
    return;
  }
  // Read before the change below, or the former domain would be lost.
  const int saved = shape->GetCurrentDomain();
  const bool guarded = domainIndex >= 0;
  if (guarded) shape->SetCurrentDomain(domainIndex);
  try {
    query(shape);
  } catch (const QelError&) {
    // Former levels leave the domain that the failed query made current.
    if (guarded && _Level >= QelVyrVersionLevel_Sweep_RestoreDomainsIfErrorV1) {
      shape->SetCurrentDomain(saved);
    }
    // The error goes on to the caller in either case; the level decides just the domain left
    // behind.
    throw;
  }
  if (guarded) shape->SetCurrentDomain(saved);
}

int QelGeneralizedSweepSurfaceCx2::GetNumberOfAllProfiles() {
  if (_Shape == nullptr) {
    QelVyrnull();
    return 0;
  }
  // Counted on the single shape, even when a multi-shape is set.
  return _Shape->GetNbOfArcs();
}

QelCurve** QelGeneralizedSweepSurfaceCx2::GetAllProfiles(const QelFrFCCvParam& parameter,
                                                         QelGeoFactory* factory) {
  // A parameter given on a guide is handed to the shape as it is: no domain is looked up or made
  // current, unlike in the overload that takes a number.
  QelFrFSweepShape* shape =
      _MultiShape != nullptr ? _MultiShape : dynamic_cast<QelFrFSweepShape*>(_Shape);
  if (shape == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  return shape->CreateSectionArcsAtGuideParam(parameter, factory);
}

QelCurve** QelGeneralizedSweepSurfaceCx2::GetAllProfiles(double parameter, QelGeoFactory* factory) {
  // Stays null when no shape is found, since the lambda that fills it then does not run.
  QelCurve** profiles = nullptr;
  GuardedQuery(parameter, [&](QelFrFSweepShape* shape) {
    profiles = shape->CreateSectionArcs(parameter, factory);
  });
  return profiles;
}

bool QelGeneralizedSweepSurfaceCx2::GetTransformation(double parameter,
                                                      QelMathTransformation& transformation,
                                                      const QelMathPoint* point) {
  bool done = false;
  GuardedQuery(parameter, [&](QelFrFSweepShape* shape) {
    done = shape->ComputeTransformation(parameter, transformation, point);
  });
  return done;
}

void QelGeneralizedSweepSurfaceCx2::GetLocalFrame(const QelFrFCCvParam& parameter,
                                                  QelMathAxis& axis) {
  QelFrFSweepShape* shape =
      _MultiShape != nullptr ? _MultiShape : dynamic_cast<QelFrFSweepShape*>(_Shape);
  if (shape == nullptr) {
    QelVyrnull();
    return;
  }
  shape->GetAxisSystemAtGuideParam(parameter, axis);
}

void QelGeneralizedSweepSurfaceCx2::GetLocalFrame(double parameter, QelMathAxis& axis,
                                                  double* /*first*/, double* /*second*/) {
  GuardedQuery(parameter, [&](QelFrFSweepShape* shape) { shape->GetAxisSystem(parameter, axis); });
}

QelFrFGeneralizedProfile* QelGeneralizedSweepSurfaceCx2::GetGeneralizedProfile() {
  return GetMasterProfile();
}

QelFrFProfile* QelGeneralizedSweepSurfaceCx2::GetMasterProfile() {
  // Read from the single shape; a multi-shape is not consulted.
  auto* shape = dynamic_cast<QelFrFSweepShape*>(_Shape);
  return shape != nullptr ? shape->GetCurrentProfile() : nullptr;
}

// ---- Results ----

int QelGeneralizedSweepSurfaceCx2::GetNumberOfSweeps() {
  // Counts shapes, where GetNumberOfExtrudedSweeps counts domains once a multi-shape is set. A
  // chain of two shapes with 3 and 2 domains gives 2 here and 5 there.
  if (_MultiShape != nullptr) return _MultiShape->GetNbShapesInChain();
  auto* shape = dynamic_cast<QelFrFSweepShape*>(_Shape);
  return shape != nullptr ? shape->GetNbShapesInChain() : 0;
}

bool QelGeneralizedSweepSurfaceCx2::NextSweep() {
  // A null cursor means before the first result, so the first call goes to the head. After the
  // last result the cursor is null again, and one more call starts over from the head.
  _SweepCursor = _SweepCursor != nullptr ? _SweepCursor->Next() : _SweepHead;
  return _SweepCursor != nullptr;
}

int QelGeneralizedSweepSurfaceCx2::GetNumberOfSurfaces() {
  return _SweepCursor != nullptr ? _SweepCursor->GetNumberOfCrossSurfaces() : 0;
}

QelSweepSurface** QelGeneralizedSweepSurfaceCx2::GetSurfaces() const {
  return _SweepCursor != nullptr ? _SweepCursor->GetSurfaces() : nullptr;
}

QelSweepSurface** QelGeneralizedSweepSurfaceCx2::ExtractSurfaces() {
  if (_SweepCursor == nullptr) return nullptr;
  const int count = _SweepCursor->GetNumberOfCrossSurfaces();
  QelSweepSurface** own = _SweepCursor->GetSurfaces();
  // At least one slot is made, so an empty result still gives an array to free. The slots start as
  // null and stay so if the surfaces were extracted before.
  auto** copy = new QelSweepSurface*[count > 0 ? count : 1]();
  for (int i = 0; i < count && own != nullptr; ++i) copy[i] = own[i];
  delete[] own;
  // The count is kept but the array is now null. RemoveSweepResults therefore skips this result,
  // and the surfaces belong to the caller.
  _SweepCursor->SetSurfaces(nullptr, count);
  return copy;
}

int QelGeneralizedSweepSurfaceCx2::GetNumberOfExtrudedSweeps() {
  if (_MultiShape != nullptr) {
    int count = 0, total = 0;
    std::unique_ptr<QelFrFSweepShape*[]> chain(_MultiShape->GetShapesInChain(count));
    for (int i = 0; i < count; ++i) {
      if (chain[i] != nullptr) total += chain[i]->GetNbDomains();
    }
    return total;
  }
  auto* shape = dynamic_cast<QelFrFSweepShape*>(_Shape);
  return shape != nullptr ? shape->GetNbShapesInChain() : 0;
}

bool QelGeneralizedSweepSurfaceCx2::NextExtrudedSweep() {
  // Works like NextSweep, on the other list with its own cursor; the two walks do not disturb each
  // other.
  _ExtrudedCursor = _ExtrudedCursor != nullptr ? _ExtrudedCursor->Next() : _ExtrudedHead;
  return _ExtrudedCursor != nullptr;
}

int QelGeneralizedSweepSurfaceCx2::GetNumberOfExtrudedSurfaces() {
  return _ExtrudedCursor != nullptr ? _ExtrudedCursor->GetNumberOfCrossSurfaces() : 0;
}

QelExtrudedSweepSurface** QelGeneralizedSweepSurfaceCx2::GetExtrudedSurfaces() const {
  return _ExtrudedCursor != nullptr ? _ExtrudedCursor->GetSurfaces() : nullptr;
}

void QelGeneralizedSweepSurfaceCx2::SetExtrudedSweeps(QelExtrudedSweepSurfaceResult* head) {
  // Without this test, setting the list already held would destroy it and then keep a pointer to
  // freed nodes. A different list becomes the engine's to destroy.
  if (head == _ExtrudedHead) return;
  DestroyExtrudedSweeps();
  _ExtrudedHead = head;
}

// Removes the surfaces from the factory, then frees the arrays and nodes. The order matters, as
// the arrays hold the addresses to remove. Without a factory, the second part alone is done.
void QelGeneralizedSweepSurfaceCx2::RemoveSweepResults() {
  for (QelSweepSurfaceResult* r = _SweepHead; r != nullptr && _Factory != nullptr; r = r->Next()) {
    QelSweepSurface** surfaces = r->GetSurfaces();
    for (int i = 0; i < r->GetNumberOfCrossSurfaces() && surfaces != nullptr; ++i) {
      if (surfaces[i] != nullptr) _Factory->Remove(surfaces[i], 1);
    }
  }
  DestroySweepResults();
}

void QelGeneralizedSweepSurfaceCx2::DestroySweepResults() {
  // Frees the arrays and leaves the surfaces alone. It has to come before the nodes are destroyed,
  // since the walk goes through them.
  for (QelSweepSurfaceResult* r = _SweepHead; r != nullptr; r = r->Next())
    delete[] r->GetSurfaces();
  Destroy(_SweepHead);
  _SweepHead = _SweepCursor = nullptr;
}

void QelGeneralizedSweepSurfaceCx2::DestroyExtrudedSweeps() {
  for (QelExtrudedSweepSurfaceResult* r = _ExtrudedHead; r != nullptr; r = r->Next()) {
    QelExtrudedSweepSurface** pieces = r->GetSurfaces();
    // The pieces are deleted directly, unlike sweep surfaces, which are removed through the
    // factory.
    for (int i = 0; i < r->GetNumberOfCrossSurfaces() && pieces != nullptr; ++i) delete pieces[i];
    delete[] pieces;
  }
  Destroy(_ExtrudedHead);
  // The cursor may point into the list just destroyed, so it is cleared with the head.
  _ExtrudedHead = _ExtrudedCursor = nullptr;
}

void QelGeneralizedSweepSurfaceCx2::CanonicShapeDestruction() {
  DestroyExtrudedSweeps();
  // Flags that the caller lent through SetCanonicDomains stay in place; owned ones are dropped
  // together with the pointer to them.
  if (_OwnedCanonicDomains) {
    _OwnedCanonicDomains.reset();
    _CanonicDomains = nullptr;
  }
  _Vivicity.reset();
}

void QelGeneralizedSweepSurfaceCx2::SetCanonicDomains(int* flags) {
  // Flags given here are borrowed: the caller keeps them alive and frees them. Null drops both the
  // owned and the borrowed ones.
  if (flags != nullptr) {
    _OwnedCanonicDomains.reset();
    _CanonicDomains = flags;
    return;
  }
  _OwnedCanonicDomains.reset();
  _CanonicDomains = nullptr;
}

void QelGeneralizedSweepSurfaceCx2::DropPreviousSurfaces() {
  for (QelSurface* surface : _PreviousSurfaces) {
    // A piece that took a previous surface over may have removed it already.
    if (surface != nullptr && _RemovePreviousSurfaces && _Factory != nullptr &&
        QelVyrValidObject(surface) != nullptr) {
      _Factory->Remove(surface, 1);
    }
  }
  _PreviousSurfaces.RemoveAll();
  // A request to keep the surfaces holds for one drop; the next list is removed again unless the
  // flag is cleared anew.
  _RemovePreviousSurfaces = true;
}

// ---- The checker ----

void QelGeneralizedSweepSurfaceCx2::ApplyCheckerOptions(QelFrFSweepChecker* checker) {
  if (checker == nullptr) {
    QelVyrnull();
    return;
  }
  checker->SetSmoothOption(_SmoothOption, _SmoothAngle);
  checker->SetGlobalApproxTolerance(_ResultTolerance);
  // No guide tolerance is kept among these options, so zero is passed outright.
  checker->SetGuideApproxTolerance(0.0);
  checker->SetProfileApproxTolerance(_ProfileTolerance);
  checker->SetCleanOption(_CleanOption, _CleanTolerances[0], _CleanTolerances[1]);
  // An empty list is not passed, which leaves the checker as it was in this respect.
  if (_Connexions && _Connexions->Size() > 0) checker->SetExtrapolatedConnexions(*_Connexions);
  checker->SetUnTwistMode(_UnTwistMode);
}

void QelGeneralizedSweepSurfaceCx2::FillSweepChecker(QelFrFSweepChecker* checker) {
  // Stored at once, because the handler below deletes the checker through this field.
  _Checker = checker;
  if (_MultiShape == nullptr || checker == nullptr) {
    QelVyrnull();
    return;
  }
  try {
    const int sweeps = GetNumberOfExtrudedSweeps();
    BeginningExtrudedSweep();
    // The width of the grid comes from the first extruded sweep; with no sweep at all it is 0 and
    // the grid is empty.
    const int perSweep = NextExtrudedSweep() ? GetNumberOfExtrudedSurfaces() : 0;
    std::vector<QelSurface*> grid(static_cast<std::size_t>(sweeps) * perSweep, nullptr);
    std::vector<int> uOrientations(grid.size(), 0), vOrientations(grid.size(), 0);
    std::size_t k = 0;
    for (BeginningExtrudedSweep(); NextExtrudedSweep();) {
      QelExtrudedSweepSurface** pieces = GetExtrudedSurfaces();
      // Fills the grid row by row, and the test on k keeps the writes inside it. With 3 domains of
      // 2 surfaces there are 6 slots, and the first surface of the third domain goes to slot 4.
      for (int j = 0; j < GetNumberOfExtrudedSurfaces() && k < grid.size(); ++j, ++k) {
        QelSurface* surface = pieces[j] != nullptr ? pieces[j]->GetSweepSurface() : nullptr;
        if (surface == nullptr) {
          // A grid with a hole cannot be checked, so one missing surface gives up the whole
          // filling.
          throw QelGeoOpInError("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
        }
        grid[k] = surface;
        uOrientations[k] = pieces[j]->GetSavedOrnVsProfile();
        vOrientations[k] = pieces[j]->GetSavedOrnVsGuide();
      }
    }
    // The grid is walked domain by domain, the surfaces of one domain running along the profile:
    // the checker's U is the surfaces of a domain, its V the domains along the guides.
    checker->SetSurfaces(perSweep, sweeps, grid.data());
    checker->SetSurfacesOrientations(perSweep, sweeps, uOrientations.data(), vOrientations.data());
    const int guides = checker->GetNumberOfGuides();
    // Slot 0 is for the spine and slots 1 to `guides` for the guides, hence the extra one. They
    // start at 1, the same value the spine gets when the shape gives no orientations.
    std::vector<int> orientations(guides + 1, 1);
    if (_MultiShape->GetGuideOrientations(orientations.data(), guides + 1)) {
      if (guides >= 1) checker->SetGuideOrientations(orientations.data() + 1);
      checker->SetSpineOrientation(orientations[0]);
    } else {
      checker->SetSpineOrientation(1);
    }
  } catch (const QelError&) {
    // On failure the checker is destroyed and the caller's pointer to it is no longer good. The
    // inner handler keeps an error raised by the deletion from replacing the first one, which is
    // thrown on.
    try {
      delete _Checker;
    } catch (const QelError&) {
    }
    _Checker = nullptr;
    throw;
  }
}

void QelGeneralizedSweepSurfaceCx2::AnalyseProfileContinuity(QelFrFCompositeCurve* curve,
                                                             int useConnexions, int*& continuity,
                                                             int& discontinuous, int& tooCurved,
                                                             int& onlyTangent, int& newTolerance) {
  // The outputs are cleared before the null test, so a caller that goes on after the report finds
  // null and zeros.
  continuity = nullptr;
  discontinuous = tooCurved = onlyTangent = newTolerance = 0;
  if (curve == nullptr || _Factory == nullptr) {
    QelVyrnull();
    return;
  }
  const int n = curve->GetNumberOfCurves();
  // The caller owns this array and frees it with delete[]. It has at least one entry, even for a
  // curve without pieces.
  continuity = new int[n > 0 ? n : 1]();
  std::vector<double> distances(n > 0 ? n : 1), angles(n > 0 ? n : 1);
  const double g0 = _Factory->GetResolution(0);
  // Zero counts as a set angle; a negative one means that the factory's angular resolution is
  // used.
  const double g1 = _SmoothAngle >= 0.0 ? _SmoothAngle : _Factory->GetResolution(1);
  curve->GetConnectionContinuity(g0, g1, continuity, QelFrFCompositeCurve::kWithDistancesAndAngles,
                                 distances.data(), angles.data());
  // The listed connexions count from 1, so k = 3 speaks of continuity[2]. A break there is raised
  // from negative to 0, and the loop below no longer takes it for a discontinuity. Numbers outside
  // 1 to n are reported and skipped.
  if (useConnexions && _Connexions) {
    for (int k : *_Connexions) {
      if (k > n || k < 1) {
        qelvyrerror();
      } else if (continuity[k - 1] < 0) {
        continuity[k - 1] = 0;
      }
    }
  }
  const double secondOrder = _Factory->GetTolerance()->GetFineRatio();
  // Four curves have 3 junctions, or 4 when the last closes onto the first. With no curves the
  // result is 0 or less and the loop does not run.
  const int junctions = n - 1 + (curve->IsClosed() == 1 ? 1 : 0);
  for (int i = 0; i < junctions; ++i) {
    if (continuity[i] < 0) {
      discontinuous = 1;
      break;
    }
    // A junction graded as smooth but with an angle above the fine ratio is lowered to 0. The
    // search ends there, as it does at a break, so later junctions are not judged and the flags
    // describe just those seen so far.
    if (continuity[i] > 0 && angles[i] > secondOrder) {
      continuity[i] = 0;
      tooCurved = 1;
      break;
    }
    if (continuity[i] == 1) onlyTangent = 1;
  }
  // From this level on the answer is 1 whatever the environment says; below it, the variable
  // decides.
  newTolerance = _Level >= QelVyrVersionLevel_Sweep_CheckForSpineSmoothing2
                     ? 1
                     : (NewToleranceOfEnvironment() ? 1 : 0);
}

}  // namespace galvorn
