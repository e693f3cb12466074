// The section of the explicit-profile shapes, and the placement of the crv-unspec shape.

#include "unspec_shapes.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/section_solver.h"

namespace galvorn {

namespace {

constexpr const char* kCatalog = "QelGeometricOperators";
constexpr const char* kReferenceSurface = "GeoOpInSweepReferenceSurface_ERR_3015";

[[noreturn]] void RaiseReferenceSurface() { throw QelGeoOpInError(kReferenceSurface, kCatalog); }

/// The transformation from the profile's own axis to the canonical one.
QelMathTransformation PlacementOf(QelFrFProfile* profile) {
  QelMathTransformation placement;
  const QelMathAxis* axis = profile ? profile->GetAxis() : nullptr;
  // A missing profile or a profile without axis counts as lying on the default axis.
  placement.SetFromAxisToOIJK(axis ? *axis : QelMathAxis());
  return placement;
}

QelFrFSweepConstraintCx2* SweepConstraintOf(QelFrFShapeConstraint* constraint) {
  // Gives null for a null constraint as well as for one of another kind, so callers need a single
  // test.
  return dynamic_cast<QelFrFSweepConstraintCx2*>(constraint);
}

/// The unit vector, or (1, 0, 0) for a zero one.
QelMathVector UnitOrX(QelMathVector v) {
  // The vector came by value, so the caller's own is not normalized.
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

}  // namespace

// ---- The explicit-profile base ----

QelFrFSweepUnspecCx2::QelFrFSweepUnspecCx2(const QelFrFObject* owner, QelFrFCoupling* coupling,
                                           QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                           QelFrFShapeConstraint** constraints, int nbConstraints,
                                           QelFrFSweepShapeCx2* previous, QelFrFProfile* profile,
                                           int owns)
    : QelFrFSweepShapeCx2(owner, guides, nullptr, frame, coupling, constraints, nbConstraints,
                          previous, owns),
      _ExplicitProfile(profile),
      _OwnsExplicitProfile(owns ? 1 : 0) {}

QelFrFSweepUnspecCx2::~QelFrFSweepUnspecCx2() {
  // This flag is separate from the base's ownership of its profile. The base is handed a null
  // profile at construction, so the explicit one is removed here and nowhere else.
  if (_OwnsExplicitProfile) Remove(_ExplicitProfile);
  _ExplicitProfile = nullptr;
}

QelMathTransformation QelFrFSweepUnspecCx2::PlacementAt(double w) {
  QelMathTransformation placement;
  // A failed computation may have written part of the placement, so it is reset to the default
  // one.
  if (!ComputeTransformation(w, placement, nullptr)) placement = QelMathTransformation();
  return placement;
}

int QelFrFSweepUnspecCx2::GetNbOfArcs() {
  if (!_ExplicitProfile) {
    QelVyrnull();
    return 0;
  }
  // This count must equal the length of the array from EvalArcs, because the base reads and frees
  // that many entries.
  return _ExplicitProfile->GetNumberOfForms();
}

int QelFrFSweepUnspecCx2::GetNbOfPoints() {
  if (!_ExplicitProfile) {
    QelVyrnull();
    return 0;
  }
  return _ExplicitProfile->GetNumberOfControlPoints();
}

// The buffer must hold three doubles for each point counted by GetNbOfPoints.
void QelFrFSweepUnspecCx2::EvalPoints(double w, double* xyz) {
  if (!_ExplicitProfile || !xyz) return QelVyrnull();
  const QelMathTransformation placement = PlacementAt(w);
  _ExplicitProfile->GetTransformedControlPoints(&placement, xyz);
}

void QelFrFSweepUnspecCx2::EvalPointSet(double w, QelMathSetOfPoints* points) {
  if (!_ExplicitProfile || !points) return QelVyrnull();
  const QelMathTransformation placement = PlacementAt(w);
  _ExplicitProfile->GetTransformedControlPointSet(&placement, points);
}

QelFrFNurbsMultiForm** QelFrFSweepUnspecCx2::EvalArcs(double w) {
  if (!_ExplicitProfile) {
    QelVyrnull();
    return nullptr;
  }
  const int n = _ExplicitProfile->GetNumberOfForms();
  const QelMathTransformation placement = PlacementAt(w);
  std::vector<std::unique_ptr<QelMathSetOfPoints>> sets(n);
  {
    std::vector<QelMathSetOfPoints*> raw(n, nullptr);
    _ExplicitProfile->GetTransformedControlPointSets(&placement, raw.data());
    // The raw sets pass to owning pointers at once, so each return below frees them.
    for (int i = 0; i < n; ++i) sets[i].reset(raw[i]);
  }
  auto arcs = std::make_unique<QelFrFNurbsMultiForm*[]>(n > 0 ? n : 1);
  for (int i = 0; i < n; ++i) {
    const QelFrFNurbsMultiForm* form = _ExplicitProfile->GetMultiForm(i);
    if (!form || !sets[i]) {
      // The smart pointer frees the array but not the forms its slots point to, so those already
      // built are deleted one by one.
      for (int j = 0; j < i; ++j) delete arcs[j];
      QelVyrnull();
      return nullptr;
    }
    // Only the poles move with w; knots, weights and the rational flag are those of the profile's
    // form. The 1 stands where EvalArcsAtParameters passes its number of parameters.
    arcs[i] =
        new QelFrFNurbsMultiForm(GetSoftwareConfiguration(), *sets[i], form->IsRational(),
                                 *form->GetKnotVector(), 3, 1, form->GetWeights(), GetTolerance());
  }
  // The caller takes over the array and each form in it.
  return arcs.release();
}

// Builds one multiform for each profile curve, covering all the parameters. The profile is placed
// once for each parameter, then the poles are regrouped by curve.
QelFrFShapeResult* QelFrFSweepUnspecCx2::EvalArcsAtParameters(
    const QelMathSetOfPointsND* parameters) {
  if (!_ExplicitProfile || !parameters) {
    QelVyrnull();
    return nullptr;
  }
  const int n = _ExplicitProfile->GetNumberOfForms();
  const int m = parameters->GetNumberOfPoints();
  // rows[i][j]: the poles of curve i at parameter j.
  std::vector<std::vector<std::unique_ptr<QelMathSetOfPoints>>> rows(n);
  for (auto& row : rows) row.resize(m);
  for (int j = 0; j < m; ++j) {
    // The first coordinate of each point is the sweep parameter w.
    const QelMathTransformation placement = PlacementAt(parameters->GetPoint(j)[0]);
    std::vector<QelMathSetOfPoints*> raw(n, nullptr);
    _ExplicitProfile->GetTransformedControlPointSets(&placement, raw.data());
    for (int i = 0; i < n; ++i) rows[i][j].reset(raw[i]);
  }
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms(n);
  for (int i = 0; i < n; ++i) {
    const QelFrFNurbsMultiForm* form = _ExplicitProfile->GetMultiForm(i);
    if (!form) {
      QelVyrnull();
      // The forms built so far are still held by smart pointers and go with them.
      return nullptr;
    }
    const int poles = form->GetNumberOfCPs();
    std::vector<double> weights;
    if (form->IsRational()) {
      weights.resize(static_cast<std::size_t>(poles) * m);
      for (int j = 0; j < m; ++j) {
        // The weights do not depend on w, so the same row is repeated for each parameter. With 4
        // poles, weight 2 at parameter 3 lands at 2 + 3 * 4 = 14.
        for (int k = 0; k < poles; ++k) weights[k + j * poles] = form->GetWeights()[k];
      }
    }
    std::vector<const QelMathSetOfPoints*> sets(m);
    // These pointers only borrow the poles; the rows must outlive the construction of the form.
    for (int j = 0; j < m; ++j) sets[j] = rows[i][j].get();
    forms[i] = std::make_unique<QelFrFNurbsMultiForm>(
        GetSoftwareConfiguration(), sets.data(), form->IsRational(), *form->GetKnotVector(), 3, m,
        weights.empty() ? nullptr : weights.data(), GetTolerance());
  }
  std::vector<QelFrFNurbsMultiForm*> handed(n);
  // Ownership is given up only after every form exists, so the early return above loses none of
  // them.
  for (int i = 0; i < n; ++i) handed[i] = forms[i].release();
  return new QelFrFMultiFormResult(handed.data(), n);
}

// ---- The crv-unspec shape ----

QelFrFSweepCrvUnspecCx2::QelFrFSweepCrvUnspecCx2(
    const QelFrFObject* owner, QelFrFCoupling* coupling, QelFrFSetOfGuides* guides,
    QelFrFMovingFrame* frame, QelFrFShapeConstraint** constraints, int nbConstraints,
    QelFrFSweepShapeCx2* previous, QelFrFProfile* profile, int owns)
    : QelFrFSweepUnspecCx2(owner, coupling, guides, frame, constraints, nbConstraints, previous,
                           profile, owns),
      _Placement(PlacementOf(profile)) {}

QelFrFSweepCrvUnspecCx2::~QelFrFSweepCrvUnspecCx2() = default;

// The profile's placement is cached, so this has to run again after the profile's axis changes.
void QelFrFSweepCrvUnspecCx2::PrepareShape() { _Placement = PlacementOf(_ExplicitProfile); }

bool QelFrFSweepCrvUnspecCx2::IsSectionOptionSet() const {
  return _ExplicitProfile && _ExplicitProfile->HasPoleDeviation();
}

double QelFrFSweepCrvUnspecCx2::EvalStep(double w, int given, const double* xyz) {
  QelMathTransformation placement;
  // Without a placement or a profile the answer is a fixed 10.0 and no deviation is computed.
  if (!ComputeTransformation(w, placement, nullptr) || !_ExplicitProfile) return 10.0;
  const double tolerances[3] = {_LengthTolerance, _AngularTolerance, _ThirdTolerance};
  // The profile gets the shape's present tolerances before each computation, so a later
  // SetTolerances takes effect at the next step.
  _ExplicitProfile->SetTolerances(tolerances);
  return _ExplicitProfile->ComputePoleDeviation(w, &placement, given, xyz);
}

/// The spine position of w: on guide 0 through a coupling of two curves, whose point then is the
/// origin, else on the frame's spine.
void QelFrFSweepCrvUnspecCx2::SpinePosition(double w, const QelMathPoint* hint,
                                            QelFrFCCvParam& position, QelMathPoint* origin) {
  if (_Coupling && _Coupling->GetNbGuides() == 2) {
    _Coupling->GetCcvParamOnGuide(w, 1, position, hint);
    // The origin is optional: ApplyLawsAndModifier passes null because it needs the position
    // alone.
    if (origin) {
      if (QelFrFCompositeCurve* guide = _Guides->GetSecondGuide(0)) {
        guide->EvalPoint(position, *origin);
      } else {
        // The origin then keeps the caller's value, which is the frame's origin in
        // ComputeSectionAxis.
        QelVyrnull();
      }
    }
    return;
  }
  // The origin is not written on this path either, so the section stays on the frame's own point.
  _Frame->GetCcvParam(w, position);
}

// Picks the vector that orients the section. Without a reference element it is the axis's second
// direction; an element without a curve gives its normal at the axis origin; otherwise the normal
// is taken along the support curve, raw or smoothed. The result need not be of unit length, since
// ComputeSectionAxis normalizes it.
QelMathVector QelFrFSweepCrvUnspecCx2::ReferenceNormal(const QelMathAxis& axis,
                                                       const QelFrFCCvParam& spine, double w) {
  QelFrFSweepConstraintCx2* constraint = SweepConstraintOf(_Constraints[0]);
  QelFrFRefElement* element = constraint ? constraint->GetRefElement() : nullptr;
  if (!element) {
    const QelFrFCompositeCurve* guide = _Guides->GetSecondGuide(0);
    // Below this level, a guide that has a pcurve needs a reference element, and its absence is an
    // error. Later levels accept it and use the axis.
    if (guide && GetVyrLevel() < QelVyrVersionLevel_Sweep_UnspecWithAngleLaw) {
      // A guide of one curve is always indexed 0, because the spine may have more curves: spine
      // curve 3 has no counterpart there.
      const int i = guide->GetNumberOfCurves() == 1 ? 0 : spine.GetCurveIndex();
      if (guide->GetPCurveWithLimits(i)) RaiseReferenceSurface();
    }
    return axis.GetSecondDirection();
  }
  QelFrFCompositeCurve* support = element->GetCcv();
  QelMathDirection normal;
  if (!support) {
    element->EvalNormalAtPoint(axis.GetOrigin(), normal);
    return normal;
  }
  const int i = support->GetNumberOfCurves() == 1 ? 0 : spine.GetCurveIndex();
  const QelFrFCCvParam onSupport(i, spine.GetCrvParam());
  if (_SmoothingMode == 0) {
    element->EvalNormal(onSupport, normal);
    return normal;
  }
  if (!_Frame || !GetFactory(1) || !_Constraints) QelVyrRaiseNull();
  // The smoothed normals are prepared at the first evaluation that needs them. The flag is cleared
  // even if no comb results, so later calls do not try again.
  if (_SmoothingPending) {
    // An element that is already C1 on its domain needs no smoothing and keeps its raw normal.
    const bool smooth = GetVyrLevel() >= QelVyrVersionLevel_Sweep_SmoothUnspec &&
                        !element->IsC1ContinuousOnDomain();
    if (smooth) {
      // The old comb is released before the new one is built, so the two never exist together.
      _SmoothedComb.reset();
      _SmoothedComb.reset(SmoothNormal(
          _Coupling, support, _Frame, element, 2, 1, support->IsClosed(), _SmoothingTolerance,
          GetVyrLevel() >= QelVyrVersionLevel_Sweep_2DCombCleaner ? 1 : 0, 1));
    }
    _SmoothingPending = 0;
  }
  if (_SmoothedComb) {
    QelMathVector smoothed;
    // The comb is read by curve index and w, while the raw normal is read at the curve's own
    // parameter.
    _SmoothedComb->EvalNormal(i, w, smoothed);
    return smoothed;
  }
  element->EvalNormal(onSupport, normal);
  return normal;
}

void QelFrFSweepCrvUnspecCx2::ComputeSectionAxis(double w, QelMathAxis& axis,
                                                 const QelMathPoint* hint) {
  if (!_Frame || !_Guides) QelVyrRaiseNull();
  const double epsilon = GetTolerance()->GetZeroRatio();
  _Frame->GetAxisSystem(w, axis);
  QelFrFCCvParam spine;
  // Starts as the frame's origin and stays so unless SpinePosition replaces it by a point of the
  // guide.
  QelMathPoint origin = axis.GetOrigin();
  SpinePosition(w, hint, spine, &origin);
  axis.SetOrigin(origin);
  // Without a first constraint the directions remain the frame's; only the origin may have moved.
  if (_NbConstraints < 1 || !_Constraints || !_Constraints[0]) return;

  QelMathVector normal = ReferenceNormal(axis, spine, w);
  const QelMathVector z = axis.GetThirdDirection();
  normal.NormalizeOrZero();
  // For N = (0, 1, 0) and Z = (0, 0, 1) this gives x = (1, 0, 0), and y = z cross x below gives N
  // back. In general y is the part of N perpendicular to Z.
  const QelMathVector x = normal.Cross(z);
  // A normal parallel to Z, or a zero one, fixes no direction for x. The squared sine is compared:
  // at an angle of 0.001 radian it is about 0.000001.
  if (x.SquareNorm() < epsilon) RaiseReferenceSurface();
  const QelMathVector y = UnitOrX(z.Cross(x));
  // The platform brings x, of the length of the sine between N and Z, to unit length.
  axis.SetDirections(x, y, z);

  auto* phi = const_cast<QelLaw*>(_Constraints[0]->GetAngularLawPhi());
  if (!phi) return;
  double at = w;
  int arc = 0;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtrapolLawV3) {
    // The variable is passed along with the frame and the coupling, and the law is then evaluated
    // at what it holds after the call, not at w. A returned arc of 0 means the plain evaluation.
    arc = QelAdvancedLawUtilities_NumArcLawForEval(GetVyrLevel(), phi, _Frame, _Coupling, at);
  }
  const double degrees = arc != 0 ? phi->Eval(at, arc) : phi->Eval(at);
  const QelMathLine line(axis.GetOrigin(), axis.GetThirdDirection());
  // The law gives degrees, so 90 becomes pi / 2. The turn is about the section's own Z through its
  // origin, so neither of these changes.
  axis = QelMathTransformation(degrees * std::numbers::pi / 180.0, line) * axis;
}

void QelFrFSweepCrvUnspecCx2::GetAxisSystem(double w, QelMathAxis& axis, const QelMathPoint*,
                                            void*) {
  ComputeSectionAxis(w, axis, nullptr);
}

bool QelFrFSweepCrvUnspecCx2::ComputeTransformation(double w, QelMathTransformation& placement,
                                                    const QelMathPoint* hint) {
  QelMathAxis axis;
  ComputeSectionAxis(w, axis, hint);
  QelMathTransformation toAxis;
  toAxis.SetFromOIJKToAxis(axis);
  // Read from right to left: the profile goes from its own axis to the canonical one, then onto
  // the section axis.
  placement = toAxis * _Placement;
  // The scaling and the modifier act on the profile once it is placed in space, so they come last.
  ApplyLawsAndModifier(w, axis, hint, placement);
  // A degenerate section leaves by an error, so false is never returned here.
  return true;
}

/// The scaling law about the carrier's point, then the section modifier.
void QelFrFSweepCrvUnspecCx2::ApplyLawsAndModifier(double w, const QelMathAxis& axis,
                                                   const QelMathPoint* hint,
                                                   QelMathTransformation& placement) {
  if (!_Frame || !_Guides) QelVyrRaiseNull();
  const QelLaw* scaling = _NbConstraints > 0 && _Constraints && _Constraints[0]
                              ? _Constraints[0]->GetScalingLaw()
                              : nullptr;
  // With neither law nor modifier the placement stays as it is, and the spine position is not
  // computed.
  if (!scaling && !_Modifier) return;
  QelFrFCCvParam spine;
  SpinePosition(w, hint, spine, nullptr);
  QelFrFSweepConstraintCx2* constraint =
      _NbConstraints > 0 && _Constraints ? SweepConstraintOf(_Constraints[0]) : nullptr;
  QelFrFRefElement* element = constraint ? constraint->GetRefElement() : nullptr;
  QelFrFCompositeCurve* carrier = element ? element->GetCcv() : nullptr;
  if (!carrier) {
    const bool twoCurves = _Coupling && _Coupling->GetNbGuides() == 2;
    // The element's own curve comes first. Without it, the second guide serves if the coupling has
    // two curves or there is no element, and the frame's master guide serves otherwise.
    carrier = twoCurves || !element ? _Guides->GetSecondGuide(0) : _Frame->GetCcvMasterGuide();
  }
  if (!carrier) return;
  const int i = spine.GetCurveIndex();
  QelCurve* curve = carrier->GetCurve(i);
  QelCrvParam parameter = spine.GetCrvParam();
  if (QelPCurve* pCurve = carrier->GetPCurveWithLimits(i)) {
    // The spine parameter is mapped to the pcurve only where the carrier has an edge curve;
    // elsewhere it is used on the pcurve as it stands.
    if (carrier->HasEdgeCurve(i)) {
      QelCrvParam mapped;
      carrier->GetPCurveParam(i, parameter, mapped);
      parameter = mapped;
    }
    curve = pCurve;
  }
  if (scaling) {
    QelMathPoint centre;
    carrier->EvalPoint(spine, centre);
    // Multiplying on the left scales the placed profile in space and leaves the centre fixed. With
    // a law value of 2, a point 5 away from the centre ends 10 away.
    placement = QelMathTransformation::Homothety(centre, scaling->Eval(w)) * placement;
  }
  // The modifier runs second, so the placement it receives is already scaled.
  if (_Modifier) _Modifier->ModifyTransformation(w, axis, curve, parameter.GetParam(), placement);
}

// Writes the derivative of the control points with respect to w, not the points themselves, as
// three doubles for each point.
bool QelFrFSweepCrvUnspecCx2::EvalProfilePoints(double w, double* derivative) {
  if (!_ExplicitProfile || !_Frame || !derivative) {
    QelVyrnull();
    return false;
  }
  QelMathAxis axis;
  QelMathAxis first;
  if (!_Frame->GetAxisSystemDerivatives(w, axis, &first, nullptr)) RaiseReferenceSurface();
  // In the derivative axis the origin holds a speed, so it is read as a vector.
  QelMathVector originSpeed(first.GetOrigin());
  // With a coupling of two curves the section's origin follows the guide, as in SpinePosition, so
  // the guide's speed replaces the frame's.
  if (_Coupling && _Coupling->GetNbGuides() == 2) {
    QelFrFCCvParam position;
    double speed[3] = {0.0, 0.0, 0.0};
    if (!_Coupling->EvalGuideWithDerivatives(w, 1, position, speed, nullptr)) {
      RaiseReferenceSurface();
    }
    originSpeed = QelMathVector(speed[0], speed[1], speed[2]);
  }
  // The columns are derivatives of the axis directions, so this matrix is no rotation. The
  // profile's own placement does not vary with w, so multiplying by it completes the derivative.
  const QelMath3x3Matrix turn(first.GetFirstDirection(), first.GetSecondDirection(),
                              first.GetThirdDirection());
  const QelMathTransformation derivativeOfPlacement =
      QelMathTransformation(turn, originSpeed) * _Placement;
  _ExplicitProfile->GetTransformedControlPoints(&derivativeOfPlacement, derivative);
  return true;
}

bool QelFrFSweepCrvUnspecCx2::EvalProfileVectors(double w, QelMathSetOfVectors* vectors) {
  if (!vectors || !_ExplicitProfile) {
    QelVyrnull();
    return false;
  }
  const int n = GetNbOfPoints();
  std::vector<double> derivative(3 * static_cast<std::size_t>(n));
  // A false return comes before the vectors are resized, so the caller's set is untouched.
  if (!EvalProfilePoints(w, derivative.data())) return false;
  vectors->SetNumberOfElements(n);
  // Vector k reads three doubles from 3 * k: vector 2 takes entries 6, 7 and 8.
  for (int k = 0; k < n; ++k) (*vectors)[k] = QelMathVector(&derivative[3 * k]);
  return true;
}

}  // namespace galvorn
