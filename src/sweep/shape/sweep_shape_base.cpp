/*
 * Keeps the inputs of a swept section (coupling, guides, frame, profile, constraints), its domains
 * along the sweep parameter and the links that join shapes into a chain. Each input has an
 * ownership flag that decides whether replacing it or destroying the shape removes the object.
 * SetDomains copies the intervals and index tables, passes them to the frame and the coupling and
 * selects domain 0, so the frame must be in place first. SetCurrentDomain then moves shape, frame
 * and coupling together, and the break-parameter filter reads that selection. Many evaluation
 * methods near the end only answer false, zero or nothing, and a derived shape replaces those it
 * can compute.
 */
#include "galvorn/sweep/shape/sweep_shape_base.h"

#include <algorithm>
#include <numbers>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

/// The length tolerance of a new shape: 0.0005, following the model scale from the later
/// scaled-tolerance level on when the owner's tolerance is not the default one.
double InitialLengthTolerance(const QelFrFObject* owner) {
  constexpr double kLengthTolerance = 0.0005;
  // An owner below this level keeps the plain value whatever its scale, so its results do not
  // shift with the model scale.
  if (!owner || owner->GetVyrLevel() < QelVyrVersionLevel_Sweep_XScaleStep23) {
    return kLengthTolerance;
  }
  const QelTolerance* tolerance = owner->GetTolerance();
  if (!tolerance || !QelTolerance_IsScaleNeeded(*tolerance)) return kLengthTolerance;
  // With a scale of 100 the result is 0.0005 * 100 = 0.05.
  return kLengthTolerance * tolerance->GetScale();
}

}  // namespace

QelFrFSweepShapeCx2::QelFrFSweepShapeCx2(const QelFrFObject* owner, QelFrFSetOfGuides* guides,
                                         QelFrFObject* profile, QelFrFMovingFrame* frame,
                                         QelFrFCoupling* coupling,
                                         QelFrFShapeConstraint** constraints, int nbConstraints,
                                         QelFrFSweepShapeCx2* previous, int ownsInputs)
    : QelFrFGeneralBlextShape(owner),
      _Coupling(coupling),
      _Guides(guides),
      _Constraints(constraints),
      _Domains(new QelMathInterval[1]{QelMathInterval(0.0, 1.0)}),
      _Frame(frame),
      _Profile(profile),
      _NbConstraints(nbConstraints) {
  // One argument sets all five flags at first; the setters below can later change them input by
  // input.
  const unsigned char owns = ownsInputs ? 1 : 0;
  _OwnsCoupling = _OwnsGuides = _OwnsConstraints = _OwnsFrame = _OwnsProfile = owns;

  _PreviousShape = previous;
  _NextShape = nullptr;
  _LastShape = this;
  // Joining a chain takes the rank after the previous shape and shares its head. A shape built
  // after one of rank 2 gets rank 3; a shape without predecessor is its own head with rank 1.
  if (previous) {
    _ChainRank = previous->_ChainRank + 1;
    previous->SetNextShape(this);
    _FirstShape = previous->_FirstShape;
  } else {
    _ChainRank = 1;
    _FirstShape = this;
  }
  // Every earlier shape must learn the new tail, because the chain length is read from the tail's
  // rank. The walk needs the next link that was set on the previous shape just above, and it stops
  // before this shape.
  for (QelFrFSweepShapeCx2* shape = _FirstShape; shape && shape != this;
       shape = shape->_NextShape) {
    shape->_LastShape = this;
  }

  // The construction length is read before any factory is known: the default tolerance's.
  _ConstructionLength = QelGetDefaultTolerance().GetResolution();
  _LengthTolerance = InitialLengthTolerance(owner);
  // A tenth of a degree in radians, about 0.001745.
  _AngularTolerance = 0.1 * std::numbers::pi / 180.0;
  _ThirdTolerance = -1.0;
}

// Only inputs flagged as owned are removed. The chain links carry no ownership, so the other
// shapes are not deleted from here.
QelFrFSweepShapeCx2::~QelFrFSweepShapeCx2() {
  ReleaseDomains();
  _Factory = nullptr;
  _PreviousShape = _NextShape = _FirstShape = _LastShape = nullptr;
  if (_OwnsProfile) Remove(_Profile);
  if (_OwnsCoupling) Remove(_Coupling);
  if (_OwnsFrame) Remove(_Frame);
  if (_OwnsGuides) Remove(_Guides);
  if (_OwnsConstraints && _NbConstraints > 0 && _Constraints) {
    for (int i = 0; i < _NbConstraints; ++i) Remove(_Constraints[i]);
  }
}

// ---- The free-form object ----

void QelFrFSweepShapeCx2::SetFactory(QelGeoFactory* factory) {
  // Both pointers are written together, since GetFactory returns null as soon as the two differ.
  _Factory = factory;
  QelFrFObject::SetFactory(factory);
}

// The silent argument mutes only the report of a missing factory; a mismatch with the base
// object's factory is reported in any case.
QelGeoFactory* QelFrFSweepShapeCx2::GetFactory(int silent) const {
  if (_Factory != QelFrFObject::GetFactory(1)) {
    QelVyrnull();
    return nullptr;
  }
  if (!_Factory && !silent) QelVyrnull();
  return _Factory;
}

// ---- Inputs and their ownership ----

double QelFrFSweepShapeCx2::GetParameterScale() {
  // Without a frame the length is 1.0, that of the initial domain [0, 1].
  return _Frame ? _Frame->GetParameterLength() : 1.0;
}

// The old coupling is removed only when it is owned and differs from the new one. Storing the same
// pointer again just updates the flag; without that test the shape would keep a pointer to an
// object it had removed.
void QelFrFSweepShapeCx2::StoreCoupling(QelFrFCoupling* coupling, int owns) {
  if (_OwnsCoupling && _Coupling != coupling) Remove(_Coupling);
  _Coupling = coupling;
  _OwnsCoupling = owns ? 1 : 0;
}

void QelFrFSweepShapeCx2::StoreFrame(QelFrFMovingFrame* frame, int owns) {
  if (_OwnsFrame && _Frame != frame) Remove(_Frame);
  _Frame = frame;
  _OwnsFrame = owns ? 1 : 0;
}

// The caller keeps ownership: the flag drops to 0 even when the same coupling was owned before.
void QelFrFSweepShapeCx2::SetCoupling(QelFrFCoupling* coupling) { StoreCoupling(coupling, 0); }

void QelFrFSweepShapeCx2::SetMovingFrame(QelFrFMovingFrame* frame) { StoreFrame(frame, 0); }

// Follows the replacement rule of StoreCoupling, and guides set here are never owned by the shape.
void QelFrFSweepShapeCx2::SetGuides(QelFrFSetOfGuides* guides) {
  if (_OwnsGuides && _Guides != guides) Remove(_Guides);
  _Guides = guides;
  _OwnsGuides = 0;
}

void QelFrFSweepShapeCx2::SetProfile(QelFrFObject* profile) {
  if (_OwnsProfile && _Profile != profile) Remove(_Profile);
  _Profile = profile;
  _OwnsProfile = 0;
}

// A bad index or a missing array gives null without a report, unlike GetDomain.
QelFrFShapeConstraint* QelFrFSweepShapeCx2::GetShapeConstraint(int i) {
  if (i < 0 || i >= _NbConstraints || !_Constraints) return nullptr;
  return _Constraints[i];
}

void QelFrFSweepShapeCx2::SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) {
  // The ownership flag stays: it speaks of whatever array the shape holds.
  if (_OwnsConstraints && _Constraints && _Constraints != constraints) {
    // The loop needs the count of the old array, so it runs before _NbConstraints takes the new
    // one.
    for (int i = 0; i < _NbConstraints; ++i) Remove(_Constraints[i]);
  }
  _NbConstraints = n;
  // The pointer is kept, not a copy, so the array must stay valid while the shape uses it. If the
  // flag is set, its elements are removed with the shape or at the next replacement.
  _Constraints = constraints;
}

// ---- Domains ----

void QelFrFSweepShapeCx2::ReleaseDomains() {
  // Each pointer is nulled as its array goes, so a repeated call deletes null, which does nothing.
  // The counts are left to the caller.
  delete[] std::exchange(_Domains, nullptr);
  delete[] std::exchange(_DomainFirstIndices, nullptr);
  delete[] std::exchange(_DomainLastIndices, nullptr);
}

const QelMathInterval* QelFrFSweepShapeCx2::GetDomain(int i) const {
  if (i < 0 || i >= _NbDomains || !_Domains) {
    QelVyrnull();
    return nullptr;
  }
  // The pointer leads into the shape's own array and ends with the next SetDomains or
  // SetDomainIntervals.
  return &_Domains[i];
}

void QelFrFSweepShapeCx2::SetDomains(int n, const QelMathInterval* domains, const int* firstCurve,
                                     const int* lastCurve) {
  // Everything is checked before the old arrays are released, so a refused call leaves the former
  // domains in place.
  if (!domains || !firstCurve || !lastCurve || !_Frame || n < 1) {
    QelVyrnull();
    return;
  }
  // The arguments must not point into the shape's own arrays, which are freed here before the
  // copy.
  ReleaseDomains();
  _NbDomains = n;
  _NbDomainGuides = _Coupling ? _Coupling->GetNbGuides() : 0;
  // The tables hold n entries for the spine, then n for each guide. With 3 domains and 2 guides
  // that is (2 + 1) * 3 = 9.
  const int entries = (_NbDomainGuides + 1) * n;
  _Domains = new QelMathInterval[n];
  std::copy(domains, domains + n, _Domains);
  _DomainFirstIndices = new int[entries];
  _DomainLastIndices = new int[entries];
  std::copy(firstCurve, firstCurve + entries, _DomainFirstIndices);
  std::copy(lastCurve, lastCurve + entries, _DomainLastIndices);

  _Frame->SetDomains(_Domains, n, _DomainFirstIndices, _DomainLastIndices);
  if (_Coupling) {
    // The coupling gets the guide entries alone, after the n of the spine: 9 - 3 = 6 in the case
    // of 3 domains and 2 guides. The frame gets the full tables.
    const QelRawCollint guideFirst(_DomainFirstIndices + n, entries - n);
    const QelRawCollint guideLast(_DomainLastIndices + n, entries - n);
    _Coupling->SetDomains(_Domains, n, guideFirst, guideLast);
  }
  // With -1 stored, selecting domain 0 counts as a change, so OnCurrentDomainChanged runs even if
  // 0 was already current for the old intervals.
  _CurrentDomain = -1;
  SetCurrentDomain(0);
}

void QelFrFSweepShapeCx2::SetDomainIntervals(const QelMathInterval* domains, int n) {
  if (!domains || n < 1) {
    QelVyrnull();
    return;
  }
  // This also drops the index tables and fills no new ones. From then on a change of domain is not
  // passed to frame or coupling, and GetGuideOrientations returns false.
  ReleaseDomains();
  _Domains = new QelMathInterval[n];
  std::copy(domains, domains + n, _Domains);
  _NbDomains = n;
}

void QelFrFSweepShapeCx2::SetCurrentDomain(int i) {
  if (i != _CurrentDomain) {
    _CurrentDomain = i;
    if (_DomainFirstIndices && _DomainLastIndices) {
      if (_Frame) {
        _Frame->SetCurrentDomain(i);
      } else {
        QelVyrnull();
      }
      if (_Coupling) _Coupling->SetCurrentDomain(i);
    }
    // The hook comes after frame and coupling have moved, so an override finds them on the new
    // domain.
    OnCurrentDomainChanged();
    return;
  }
  // The index is unchanged, yet it is sent again so that a frame or coupling moved in the meantime
  // falls back in step. The hook is not called.
  if (_Frame) _Frame->SetCurrentDomain(_CurrentDomain);
  if (_Coupling) _Coupling->SetCurrentDomain(_CurrentDomain);
}

void QelFrFSweepShapeCx2::GetBreakParameters(QelRawColldouble& params) {
  params.RemoveAll();
  // The list is already empty here, so an unset or outdated domain index yields no parameters.
  if (!_Domains || _CurrentDomain < 0 || _CurrentDomain >= _NbDomains) return;
  const QelMathInterval& domain = _Domains[_CurrentDomain];
  for (double p : _BreakParameters) {
    // Both ends count: a break at 0.5 is reported for [0, 0.5] and again for [0.5, 1].
    if (domain.GetStart() <= p && p <= domain.GetEnd()) params.Append(p);
  }
}

void QelFrFSweepShapeCx2::PrepareEvaluation(int mode, int option, QelRawColldouble& params,
                                            QelRawCollint& guideIndices) {
  if (_Coupling) _Coupling->ComputeC1Cuts(mode, params, guideIndices, -1, option);
  // Only mode 2 takes in the frame's discontinuities, in the same two lists. The coupling then
  // sorts them with the resolution as tolerance, so the cuts and their guide indices must stay
  // paired.
  if (mode == 2 && _Frame) {
    _Frame->GetSpineDiscontinuities(guideIndices, params);
    if (_Coupling) {
      _Coupling->SortCuts(0, GetTolerance()->GetResolution(), guideIndices, params);
    }
  }
}

bool QelFrFSweepShapeCx2::GetGuideOrientations(int* signs, int n) {
  // The array needs one place for the spine and one for each guide counted by the last SetDomains.
  if (n != _NbDomainGuides + 1 || !signs || !_DomainFirstIndices) return false;
  signs[0] = _DomainFirstIndices[0] == 0 ? 1 : -1;
  for (int k = 1; k <= _NbDomainGuides; ++k) {
    // The guide entries follow those of the spine: with 3 domains, guide 1 is read at entry 3 and
    // guide 2 at entry 4. A first curve of 0 gives 1, another gives -1.
    signs[k] = _DomainFirstIndices[_NbDomains + k - 1] == 0 ? 1 : -1;
  }
  return true;
}

// ---- Chain ----

void QelFrFSweepShapeCx2::SetNextShape(QelFrFSweepShape* shape) {
  // The cast is unchecked, here and in the three setters below: the argument must be null or a
  // shape of this class. Only this one link changes, not the neighbour's link or the ranks.
  _NextShape = static_cast<QelFrFSweepShapeCx2*>(shape);
}
void QelFrFSweepShapeCx2::SetPreviousShape(QelFrFSweepShape* shape) {
  _PreviousShape = static_cast<QelFrFSweepShapeCx2*>(shape);
}
void QelFrFSweepShapeCx2::SetFirstShape(QelFrFSweepShape* shape) {
  _FirstShape = static_cast<QelFrFSweepShapeCx2*>(shape);
}
void QelFrFSweepShapeCx2::SetLastShape(QelFrFSweepShape* shape) {
  _LastShape = static_cast<QelFrFSweepShapeCx2*>(shape);
}

int QelFrFSweepShapeCx2::GetNbShapesInChain() {
  if (!_LastShape) {
    QelVyrnull();
    return 0;
  }
  // Ranks start at 1, so the tail's rank is the length of the chain and no walk is needed.
  return _LastShape->_ChainRank;
}

QelFrFSweepShape** QelFrFSweepShapeCx2::GetShapesInChain(int& n) {
  if (!_LastShape) {
    QelVyrnull();
    return nullptr;
  }
  n = _LastShape->_ChainRank;
  // The caller must free the array with delete[], but not the shapes in it. There is at least one
  // slot, and slots beyond the end of the links hold null.
  auto** shapes = new QelFrFSweepShape*[n > 0 ? n : 1]();
  QelFrFSweepShapeCx2* shape = _FirstShape;
  for (int k = 0; k < n; ++k) {
    shapes[k] = shape;
    shape = shape ? shape->_NextShape : nullptr;
  }
  return shapes;
}

// ---- Answers of a shape without evaluation of its own ----

bool QelFrFSweepShapeCx2::GetPointTypes(int*&, int&) { return false; }
void QelFrFSweepShapeCx2::SetSolverValue(QelRawColldouble&) {}
void QelFrFSweepShapeCx2::SetFastEval(int) {}
void QelFrFSweepShapeCx2::GetFastEvalInfo(int& first, int& second, int& third) const {
  first = 1;
  second = 0;
  third = 0;
}
void QelFrFSweepShapeCx2::GetDiscernment(int& flag, double& value) const {
  flag = 1;
  value = 0.0;
}
bool QelFrFSweepShapeCx2::EvalProfilePoints(double, double*) { return false; }
bool QelFrFSweepShapeCx2::EvalProfileVectors(double, QelMathSetOfVectors*) { return false; }
bool QelFrFSweepShapeCx2::QuerySectionDataB(double, QelMathSetOfVectors&) { return false; }
void QelFrFSweepShapeCx2::EvalPointsWithOption(double, double*) {}
bool QelFrFSweepShapeCx2::SetTolerances(const double values[3]) {
  // All three values are checked before the first is stored, so a rejected set cannot leave the
  // tolerances half changed.
  for (int i = 0; i < 3; ++i) QelRequireFinite(values[i], "values", QelInputErrorClass::kOperator);
  _LengthTolerance = values[0];
  _AngularTolerance = values[1];
  _ThirdTolerance = values[2];
  return false;
}
double QelFrFSweepShapeCx2::EvalStep(double, int, const double*) {
  QelVyrnull();
  return 0.0;
}
void QelFrFSweepShapeCx2::DataForNextEval(int, int*, double*) { QelVyrnull(); }
void QelFrFSweepShapeCx2::DataFromLastEval(int, int*, double*) { QelVyrnull(); }
void QelFrFSweepShapeCx2::SweepHookA(int) {}
void QelFrFSweepShapeCx2::SetShapeOptionA(int) {}
void QelFrFSweepShapeCx2::SetShapeOptionB(int) {}
void QelFrFSweepShapeCx2::SetSectionSolverEngine(QelSectionSolverEngine*) {}
void QelFrFSweepShapeCx2::SetFunctionGuide(QelFrFCoupling*) {}
void QelFrFSweepShapeCx2::SetSpineGuide(int, bool) {}
void QelFrFSweepShapeCx2::InitiateAbstractProfile() {}
void QelFrFSweepShapeCx2::SetDomainOffset(int) {}
void QelFrFSweepShapeCx2::SetIntList(int, QelRawCollint) {}

void QelFrFSweepShapeCx2::SetBreakParams(const QelRawColldouble& params) {
  // The collection counts from 1, hence the inclusive upper bound.
  for (int i = 1; i <= params.Size(); ++i)
    QelRequireFinite(params[i], "BreakParams", QelInputErrorClass::kOperator);
  _BreakParameters = params;
}
void QelFrFSweepShapeCx2::SweepHookC() {}
// False means that there is no placement: CreateTransformation turns it into null, and the
// explicit-profile shapes use a default transformation instead.
bool QelFrFSweepShapeCx2::ComputeTransformation(double, QelMathTransformation&,
                                                const QelMathPoint*) {
  return false;
}
bool QelFrFSweepShapeCx2::ComputeTransformationAt(double w, QelMathTransformation& placement) {
  return ComputeTransformation(w, placement, nullptr);
}
void QelFrFSweepShapeCx2::GetAxisSystem(double, QelMathAxis&, const QelMathPoint*, void*) {}
void QelFrFSweepShapeCx2::GetEndProfileTransformations(int, double&, QelMathTransformation*,
                                                       QelMathTransformation*) {
  QelVyrnull();
}
void QelFrFSweepShapeCx2::PrepareShape() {}
void QelFrFSweepShapeCx2::SetEvalData(int*) { qelvyrerror(); }

void QelFrFSweepShapeCx2::GetProfileDirectionFlags(int& first, int& second) const {
  // Both flags are 1 from this level on and 0 below it.
  first = second = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtractProfileDirectionVerifSens;
}

}  // namespace galvorn
