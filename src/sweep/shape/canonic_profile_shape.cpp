/*
 * Evaluates the sections of a sweep by handing the work to one implicit profile, and creates such
 * shapes. The point, point-set, homogeneous and arc calls pass through Evaluate, which picks the
 * request code, lets Request add and clear the pending sub-order, and turns a failed evaluation
 * into an exception. DataForNextEval sets that sub-order before an evaluation, and
 * DataFromLastEval reads side data after one. The creators at the end check their inputs before
 * they build the shape.
 */
#include "galvorn/sweep/shape/canonic_profile_shape.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/shape_factories.h"

namespace galvorn {

namespace {

// The profile's requests.
constexpr int kCoordinates = 1;
constexpr int kPointSet = 2;
constexpr int kMultiForm = 3;
constexpr int kHomogeneous = 4;
/// The sweep case whose requests carry the sub-order.
constexpr int kSubOrderCase = 5;

}  // namespace

// Keeps just the first profile; with none the pointer is null, the section has 0 points and
// Evaluate raises. A previous shape that is not a QelFrFSweepShapeCx2 reaches the base as null,
// through the dynamic_cast.
QelFrFSweepCanonicProfileCx2::QelFrFSweepCanonicProfileCx2(
    const QelFrFObject* model, int caseNumber, QelFrFSetOfGuides* guides,
    QelFrFImplicitProfile** profiles, int nbProfiles, QelFrFMovingFrame* frame,
    QelFrFCoupling* coupling, QelFrFShapeConstraint** constraints, int nbConstraints,
    QelFrFSweepShape* previous)
    : QelFrFSweepShapeCx2(model, guides, nullptr, frame, coupling, constraints, nbConstraints,
                          dynamic_cast<QelFrFSweepShapeCx2*>(previous), 0),
      _CaseNumber(caseNumber),
      _ImplicitProfile(profiles && nbProfiles > 0 ? profiles[0] : nullptr) {
  _NbSectionPoints = _ImplicitProfile ? _ImplicitProfile->GetNumberOfControlPoints() : 0;
  _ProfileSize = 1.0;
}

// Gives up the laws held in _CreatedLaws. The use count drops last, because the law may not
// outlive that call. Without a factory only the count drops.
QelFrFSweepCanonicProfileCx2::~QelFrFSweepCanonicProfileCx2() {
  QelGeoFactory* factory = GetFactory(1);
  for (void*& entry : _CreatedLaws) {
    auto* law = static_cast<QelLaw*>(entry);
    entry = nullptr;
    if (!law) continue;
    if (factory) factory->Remove(law);
    QelVyrSpecialAccess::DecUseCount(law);
  }
}

// ---- Evaluation ----

int QelFrFSweepCanonicProfileCx2::Request(int code) {
  // Case 5 packs the sub-order into the request code; in the other cases the code goes out
  // unchanged and the sub-order is dropped.
  const int request = _CaseNumber == kSubOrderCase
                          ? QelFrFImplicitProfileCx2::PackEvalOrders(code, _SubOrder)
                          : code;
  // A sub-order holds for one request, so a later evaluation does not pick it up.
  _SubOrder = 0;
  return request;
}

// The first non-null output decides the request, in the order points, set, form; with none it
// raises. The option counts for points alone: 0 asks for three coordinates per point, other values
// for four homogeneous numbers, so the caller's buffer must match.
void QelFrFSweepCanonicProfileCx2::Evaluate(double t, int option, void* points,
                                            QelMathSetOfPoints* set, QelFrFNurbsMultiForm** form) {
  if (!_ImplicitProfile) QelVyrRaiseNull();
  int code = 0;
  void* out = nullptr;
  if (points) {
    code = option == 0 ? kCoordinates : kHomogeneous;
    out = points;
  } else if (set) {
    code = kPointSet;
    out = set;
  } else if (form) {
    code = kMultiForm;
    out = form;
  } else {
    QelVyrRaiseNull();
  }
  // Runs before the try block, so the sub-order is used up even when the evaluation fails.
  const int request = Request(code);
  std::unique_ptr<QelError> caught;
  bool done = false;
  try {
    // Deferral has to start before the evaluation: after a false result, RaiseDeferredErrors can
    // throw what was held back, and the handler below clones it.
    _ImplicitProfile->DeferEvaluationErrors();
    done = _ImplicitProfile->EvalControlPoints(t, nullptr, request, out);
    if (!done) _ImplicitProfile->RaiseDeferredErrors();
  } catch (const QelError& error) {
    caught = error.Clone();
    done = false;
  }
  if (done) return;
  // With nothing caught, the profile returned false and no deferred error was raised. A general
  // error is then made with t, so the failure does not pass unnoticed.
  if (!caught) CreateSweepError(0, "TopOpInSweepImplicitProfileEvaluation_ERR_7066", t, caught);
  caught->Throw();
}

void QelFrFSweepCanonicProfileCx2::EvalPoints(double t, double* xyz) {
  Evaluate(t, 0, xyz, nullptr, nullptr);
}

void QelFrFSweepCanonicProfileCx2::EvalPointSet(double t, QelMathSetOfPoints* points) {
  if (!points) return QelVyrnull();
  Evaluate(t, 0, nullptr, points, nullptr);
}

void QelFrFSweepCanonicProfileCx2::EvalPointsWithOption(double t, double* xyzw) {
  Evaluate(t, 1, xyzw, nullptr, nullptr);
}

QelFrFNurbsMultiForm** QelFrFSweepCanonicProfileCx2::EvalArcs(double t) {
  // One slot for the one profile. On success the array passes to the caller, who frees it with
  // delete[].
  auto arcs = std::make_unique<QelFrFNurbsMultiForm*[]>(1);
  arcs[0] = nullptr;
  Evaluate(t, 0, nullptr, nullptr, arcs.get());  // the array is freed when this raises
  return arcs.release();
}

QelFrFMultiFormResult* QelFrFSweepCanonicProfileCx2::EvalArcsForDomains(
    QelMathSetOfPointsND** parametersPerDomain) {
  auto result = std::make_unique<QelFrFMultiFormResult>();
  for (int d = 0; d < GetNbDomains(); ++d) {
    // The part stays owned here and is deleted after Add. A null parameter set gives a null part,
    // which is left out; without the outer array the result has no parts.
    std::unique_ptr<QelFrFShapeResult> part(
        EvalArcsAtParameters(parametersPerDomain ? parametersPerDomain[d] : nullptr));
    if (part) result->Add(part.get());
  }
  return result.release();
}

// Evaluates one section per parameter, taking the first coordinate of each point as t, and joins
// them into one multiform. The sections share the knot vector of the profile's curve 0, so that
// curve is needed even though the poles come from Evaluate. Missing inputs or an empty set give
// null, while a failed evaluation raises. The caller owns the result.
QelFrFShapeResult* QelFrFSweepCanonicProfileCx2::EvalArcsAtParameters(
    const QelMathSetOfPointsND* parameters) {
  if (!parameters || !_ImplicitProfile || !GetTolerance()) {
    QelVyrnull();
    return nullptr;
  }
  const int n = parameters->GetNumberOfPoints();
  const QelCurve* arc = _ImplicitProfile->GetCurve(0);
  const QelKnotVector* knots = arc ? arc->GetKnotVector() : nullptr;
  if (!knots || n < 1) {
    QelVyrnull();
    return nullptr;
  }
  const int m = _ImplicitProfile->GetNumberOfControlPoints();
  const bool rational = _ImplicitProfile->IsConicSection();
  std::vector<QelMathSetOfPoints> sets(n, QelMathSetOfPoints(m));
  std::vector<double> weights(rational ? n * m : 0);
  std::vector<double> buffer(rational ? 4 * m : 0);
  for (int i = 0; i < n; ++i) {
    const double t = parameters->GetPoint(i)[0];
    _SubOrder = 0;
    if (!rational) {
      Evaluate(t, 0, nullptr, &sets[i], nullptr);
      continue;
    }
    Evaluate(t, 1, buffer.data(), nullptr, nullptr);
    // The profile gives homogeneous poles (x w, y w, z w, w); the multiform takes them apart.
    for (int k = 0; k < m; ++k) {
      const double w = buffer[4 * k + 3];
      // A pole (2, 4, 6, 2) becomes the point (1, 2, 3) with weight 2. A zero weight leaves the
      // coordinates undivided and avoids a division by zero.
      const double inverse = w != 0.0 ? 1.0 / w : 1.0;
      sets[i][k] = QelMathPoint(buffer[4 * k] * inverse, buffer[4 * k + 1] * inverse,
                                buffer[4 * k + 2] * inverse);
      // Weights lie section by section: with 3 poles, pole 2 of section 1 goes to index 5.
      weights[i * m + k] = w;
    }
  }
  std::vector<const QelMathSetOfPoints*> forms(n);
  for (int i = 0; i < n; ++i) forms[i] = &sets[i];
  auto* form =
      new QelFrFNurbsMultiForm(GetSoftwareConfiguration(), forms.data(), rational ? 1 : 0, *knots,
                               3, n, rational ? weights.data() : nullptr, GetTolerance());
  return new QelFrFMultiFormResult(form);
}

// ---- Forwarded queries ----

bool QelFrFSweepCanonicProfileCx2::GetPointTypes(int*& types, int& count) {
  if (!_ImplicitProfile) {
    QelVyrnull();
    return false;
  }
  count = _NbSectionPoints;
  // GetSideLawKinds is given no size, so the array has at least two zeroed entries even for a
  // shorter section.
  auto kinds = std::make_unique<int[]>(std::max(count, 2));
  std::fill(kinds.get(), kinds.get() + std::max(count, 2), 0);
  // On failure the array is freed and types stays as it was, though count is already set. On
  // success the caller frees the array with delete[].
  if (!_ImplicitProfile->GetSideLawKinds(kinds.get())) return false;
  types = kinds.release();
  return true;
}

bool QelFrFSweepCanonicProfileCx2::EvalProfilePoints(double t, double* derivative) {
  // This call bypasses Evaluate, so a pending sub-order is cleared by hand and does not reach the
  // next evaluation.
  _SubOrder = 0;
  if (!_ImplicitProfile) {
    QelVyrnull();
    return false;
  }
  return _ImplicitProfile->EvaluateHomogeneousFirstDerivative(t, derivative);
}

bool QelFrFSweepCanonicProfileCx2::QuerySectionDataC() {
  if (!_ImplicitProfile) {
    QelVyrnull();
    return false;
  }
  return _ImplicitProfile->HasHomogeneousFirstDerivative();
}

bool QelFrFSweepCanonicProfileCx2::QuerySectionDataE() {
  if (!_ImplicitProfile) {
    QelVyrnull();
    return false;
  }
  return _ImplicitProfile->IsConicSection();
}

bool QelFrFSweepCanonicProfileCx2::IsSectionOptionSet() const {
  if (!_ImplicitProfile) {
    QelVyrnull();
    return false;
  }
  return _ImplicitProfile->HasPoleDeviation();
}

double QelFrFSweepCanonicProfileCx2::EvalStep(double t, int given, const double* xyz) {
  _SubOrder = 0;
  if (!_ImplicitProfile) {
    QelVyrnull();
    return 0.0;
  }
  const double tolerances[3] = {_LengthTolerance, _AngularTolerance, _ThirdTolerance};
  // Passed on at each call, before the deviation is computed, so changed tolerances take effect.
  // Results above 10 come back as 10.
  _ImplicitProfile->SetTolerances(tolerances);
  return std::min(_ImplicitProfile->ComputePoleDeviation(t, nullptr, given, xyz), 10.0);
}

void QelFrFSweepCanonicProfileCx2::DataForNextEval(int kind, int* ints, double*) {
  if (kind == 1 && ints) _SubOrder = ints[0];
}

void QelFrFSweepCanonicProfileCx2::DataFromLastEval(int kind, int* ints, double* reals) {
  if (!_ImplicitProfile) return QelVyrnull();
  _ImplicitProfile->GetSideData(kind, ints, reals);
}

// ---- Breaks and axes ----

void QelFrFSweepCanonicProfileCx2::GetBreakParameters(QelRawColldouble& params) {
  const QelFrFShapeConstraint* first = GetShapeConstraint(0);
  const QelLaw* phi = first ? first->GetAngularLawPhi() : nullptr;
  // On this branch the list is emptied first; otherwise entries the caller passed in stay and are
  // sorted in with the rest.
  if (GetVyrLevel() >= QelVyrVersionLevel_CanonicSweep_ComputeImposedParameter && phi) {
    params.RemoveAll();
    const QelMathInterval* domain = GetDomain(_CurrentDomain);
    std::vector<double> parameters;
    std::vector<double> values;
    phi->GetPoints(parameters, values);
    for (double p : parameters) {
      // With phi points at 0, 0.3 and 0.8 and a domain from 0 to 0.5, the points 0 and 0.3 are
      // kept. Without a domain all are kept.
      if (!domain || domain->Contains(p)) params.Append(p);
    }
  }
  // The base empties its list: its parameters come through a list of their own.
  QelRawColldouble own;
  QelFrFSweepShapeCx2::GetBreakParameters(own);
  params.Append(own);
  // Two sources were joined, so the order must be restored; a parameter found in both stays twice.
  std::sort(params.begin(), params.end());
}

void QelFrFSweepCanonicProfileCx2::GetAxisSystem(double t, QelMathAxis& axis,
                                                 const QelMathPoint* hint, void* reserved) {
  // A call with a hint or a reserved pointer is reported and leaves the axis untouched.
  if (!GetTolerance() || hint || reserved || !_Frame) return QelVyrnull();
  _Frame->GetAxisSystem(t, axis);
  if (!_Guides) return;
  const bool firstList = _Guides->GetNbGuides() > 0;
  if (!firstList && _Guides->GetNbSecondGuides() <= 0) return;
  // Becomes the guide's point when the coupling has guides and the curve exists. Otherwise it
  // stays at zero and still replaces the frame's origin.
  QelMathPoint origin(0, 0, 0);
  const QelFrFCompositeCurve* curve = firstList ? _Guides->GetGuide(0) : _Guides->GetSecondGuide(0);
  if (_Coupling && _Coupling->GetNbGuides() > 0 && curve) {
    const QelMathPoint frameOrigin = axis.GetOrigin();
    const QelMathPoint* start =
        GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtractProfileDirectionVerifSens ? &frameOrigin
                                                                                   : nullptr;
    QelFrFCCvParam position;
    _Coupling->GetCcvParamOnGuide(t, 0, position, start);
    curve->EvalPoint(position, origin);
  }
  axis.SetOrigin(origin);
}

// ---- Creators ----

namespace {

[[noreturn]] void RaiseMissing(const char* type) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFSweepShape", type);
}

}  // namespace

// Throws an input error naming the type of the first missing input. The configuration, constraints
// and previous shape are passed on unchecked.
QelFrFSweepShape* CreateCanonicProfileShape(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration, int caseNumber,
                                            QelFrFSetOfGuides* guides,
                                            QelFrFImplicitProfile* profile,
                                            QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                            QelFrFShapeConstraint** constraints, int nbConstraints,
                                            QelFrFSweepShape* previous) {
  if (!guides) RaiseMissing("QelFrFSetOfGuides");
  if (!profile) RaiseMissing("QelFrFImplicitProfile");
  if (!frame) RaiseMissing("QelFrFMovingFrame");
  if (!factory) RaiseMissing("QelGeoFactory");
  if (!coupling) RaiseMissing("QelFrFCoupling");
  // The model and the profiles array are locals that end with this call; they only carry the
  // arguments into the constructor.
  QelFrFObject model(factory, configuration);
  QelFrFImplicitProfile* profiles[1] = {profile};
  auto* shape = new QelFrFSweepCanonicProfileCx2(&model, caseNumber, guides, profiles, 1, frame,
                                                 coupling, constraints, nbConstraints, previous);
  shape->SetFactory(factory);
  return shape;
}

QelFrFSweepShape* CreateCanonicProfileMultiShape(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 int caseNumber, QelFrFSetOfGuides* guides,
                                                 QelFrFImplicitProfile** profiles, int nbProfiles,
                                                 QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                                 QelFrFShapeConstraint** constraints,
                                                 int nbConstraints) {
  // Any count but one is reported and gives null. A null profiles[0] passes this test and makes
  // CreateCanonicProfileShape throw instead.
  if (nbProfiles != 1 || !profiles) {
    QelVyrnull();
    return nullptr;
  }
  QelFrFSweepShape* shape =
      CreateCanonicProfileShape(factory, configuration, caseNumber, guides, profiles[0], frame,
                                coupling, constraints, nbConstraints, nullptr);
  // Held here so that an error thrown by ComputeShapeDomains deletes the shape; release then hands
  // it to the caller.
  std::unique_ptr<QelFrFSweepShape> owned(shape);
  ComputeShapeDomains(shape, factory, configuration, frame, coupling, 0, 0);
  return owned.release();
}

}  // namespace galvorn
