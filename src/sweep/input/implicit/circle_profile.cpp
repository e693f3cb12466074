/*
 * Builds the circular section at a sweep parameter w and hands it out as a multiform, as poles, as
 * a point set or as homogeneous poles. An evaluation runs in a fixed order: laws, frame plane,
 * guide points and support normals are prepared, the construction of the current case is run, and
 * the radius and angles held in the evaluation are then converted to an arc and corrected. The
 * last stage is a template over two section holders, one owning a full multiform and one writing
 * only poles and weights. Guide positions, guide points, normals and pole buffers are members
 * overwritten by the next evaluation, so nothing read from them outlasts the current w.
 */
#include "sweep/input/implicit/circle_profile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/conversion/circle_to_nurbs.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/circle_evaluation.h"
#include "sweep/input/implicit/profile_laws.h"

namespace galvorn {

/// The section as the multiform that a multiform request receives.
struct QelFrFCircleProfileCx2::FormSection {
  // Null until a conversion succeeds, and the accessors below dereference it directly, so they may
  // be called only after `Convert` has answered true.
  std::unique_ptr<QelFrFNurbsMultiForm> form;

  bool Convert(const QelConvertCircleToNurbs& converter, double radius, double start, double end,
               const QelMathPlane* plane) {
    // The centre is given in plane coordinates, so the circle lies about the plane's origin.
    // `Finish` relies on this when it scales a small section about that origin.
    const double centre[2] = {0.0, 0.0};
    QelFrFNurbsMultiForm* raw = nullptr;
    converter.ConvertFromDataToMultiform(centre, radius, start, end, 5, plane, raw);
    form.reset(raw);
    return form != nullptr;
  }
  int GetNumberOfCPsByForm() const { return form->GetNumberOfCPsByForm(); }
  QelMathPoint GetOneControlPoint(int pole) const { return form->GetOneControlPoint(pole); }
  void SetOneControlPoint(int pole, const QelMathPoint& point) {
    form->SetOneControlPoint(pole, 1, point);
  }
  void SetOneWeight(int pole, double weight) { form->SetOneWeight(pole, 1, weight); }
  void Invert() { form->Invert(); }
};

/// The poles and weights of the section alone, for the requests that read nothing else: the
/// values and the changes of the multiform, without building its knots. It writes into the
/// profile's buffers, whose former contents count for nothing until a conversion, so that an
/// evaluation neither allocates nor clears.
struct QelFrFCircleProfileCx2::PoleSection {
  std::vector<QelMathPoint>& poles;
  std::vector<double>& weights;
  bool flat = false;       // in dimension 2, without a plane
  bool converted = false;  // the buffers hold this section

  PoleSection(std::vector<QelMathPoint>& poleBuffer, std::vector<double>& weightBuffer)
      : poles(poleBuffer), weights(weightBuffer) {}

  bool Convert(const QelConvertCircleToNurbs& converter, double radius, double start, double end,
               const QelMathPlane* plane) {
    const double length = radius * std::abs(end - start);
    // Written as a negation so that a NaN length takes this branch too, along with a zero or
    // negative radius, equal angles and an infinite product. A radius of 2 from 0 to 1.5 has
    // length 3 and goes straight to the pole computation.
    if (!(length > 0.0 && std::isfinite(length))) {
      // Knots that the multiform refuses: it raises as it would.
      FormSection section;
      if (!section.Convert(converter, radius, start, end, plane)) return false;
      const int count = section.GetNumberOfCPsByForm();
      // The values are copied because the local multiform is destroyed at the end of this branch.
      poles.assign(section.form->GetControlPoints(), section.form->GetControlPoints() + count);
      weights.assign(section.form->GetWeights(), section.form->GetWeights() + count);
    } else {
      const double centre[2] = {0.0, 0.0};
      converter.ComputeArcPoles(centre, radius, start, end, 5, plane, poles, weights);
    }
    flat = !plane;
    converted = true;
    return true;
  }
  // Answers 0 before a conversion even though the shared buffers may still hold the poles of an
  // earlier w. `WriteOutput` depends on this to recognise that there is no section.
  int GetNumberOfCPsByForm() const { return converted ? static_cast<int>(poles.size()) : 0; }
  // Poles are numbered from 1 here, as in the multiform, so that `Finish` can treat both holders
  // alike; the vectors themselves start at 0.
  QelMathPoint GetOneControlPoint(int pole) const { return poles[pole - 1]; }
  void SetOneControlPoint(int pole, const QelMathPoint& point) {
    poles[pole - 1] = {point.GetX(), point.GetY(), flat ? 0.0 : point.GetZ()};
  }
  void SetOneWeight(int pole, double weight) { weights[pole - 1] = weight; }
  void Invert() {
    // Poles and weights are reversed together, since each weight belongs to the pole at the same
    // index.
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
};

QelFrFCircleProfileCx2::QelFrFCircleProfileCx2(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                               QelFrFCoupling* coupling, int solution,
                                               QelFrFShapeConstraint** constraints,
                                               int constraintCount)
    : QelFrFImplicitProfileCx2(factory, configuration, guides, frame, coupling, constraints,
                               constraintCount),
      _Solution(solution),
      _RequestedSolution(solution) {
  _ProfileType = QelFrFImplicitProfile_Circle;
  // The laws must be read before the case is computed, because the case depends on which of them
  // are present.
  ReadShapeConstraints(constraintCount, constraints);
  ComputeCase();
  // The buffers are sized here to the coupling's guide count, and `PrepareInputs` compares that
  // size with what the case needs. Without a coupling they stay empty, and an evaluation stops at
  // its null test before touching them.
  if (coupling) {
    _GuideParams.resize(coupling->GetNbGuides());
    _GuidePoints.resize(coupling->GetNbGuides());
    _SupportNormals.resize(coupling->GetNbGuides());
  }
}

QelFrFCircleProfileCx2::~QelFrFCircleProfileCx2() = default;

void QelFrFCircleProfileCx2::ReadShapeConstraints(int n, QelFrFShapeConstraint** constraints) {
  // Everything is cleared first, so that an early return leaves no law or reference element from
  // an earlier set of constraints.
  _Phi = _Theta = _Radius = _Radius2 = nullptr;
  _ArcChosen = {};
  _ConstraintInUse = 0;
  _RefElements[0] = nullptr;
  if (n < 1 || !constraints) return;
  const QelFrFShapeConstraint* used = nullptr;
  // The first non-null entry of the first two is used alone; laws are not merged from both. With a
  // null first entry and a valid second one, `_ConstraintInUse` becomes 2.
  if (constraints[0]) {
    used = constraints[0];
    _ConstraintInUse = 1;
  } else if (n >= 2 && constraints[1]) {
    used = constraints[1];
    _ConstraintInUse = 2;
  }
  if (!used) return;
  _Phi = used->GetAngularLawPhi();
  _Theta = used->GetAngularLawTheta();
  _Radius = used->GetRadiusLaw();
  _Radius2 = used->GetRadiusLaw2();
  _RefElements[0] = GetRefElement(used);  // none for a constraint that is not a sweep one
  _ArcChosen = {IsArcChosenLaw(_Radius), IsArcChosenLaw(_Phi), IsArcChosenLaw(_Theta),
                IsArcChosenLaw(_Radius2)};
}

void QelFrFCircleProfileCx2::ComputeCase() {
  _Case = 0;
  // The watched stations hold vectors of the former configuration. Forgetting them keeps a later
  // evaluation from comparing its own vectors with those.
  _LastOffset = WatchedStation();
  _LastPath = WatchedStation();
  // This count is the divisor of the wrap at the end, so it must stay at least 1 even where no
  // case is found. With 6 solutions, a request for 8 gives (7 % 6) + 1 = 2; with a single solution
  // the remainder is 0 and the answer is 1.
  _SolutionCount = 1;
  if (!_Guides) {
    QelVyrnull();
  } else {
    const int g = _Guides->GetNbGuides();
    const int g2 = _Guides->GetNbSecondGuides();
    const bool radius = _Radius != nullptr;
    const bool bothAngles = _Phi && _Theta;
    const auto choose = [this](int profileCase, int count) {
      _Case = profileCase;
      _SolutionCount = count;
    };
    // Without a constraint only the guide count decides. With one, the second guides are looked at
    // only when the guide count is neither 1 nor 2, so a single guide without a radius law ends
    // with no case whatever its second guides are.
    if (_ConstraintCount <= 0) {
      if (g == 3)
        choose(kThreeGuides, 2);
      else if (g == 2)
        choose(kTwoGuidesTangent, 1);
    } else if (g == 2) {
      // The tangent case has 2 solutions here but 1 when reached without a constraint, so the same
      // requested number can wrap differently.
      radius ? choose(kTwoGuidesRadius, 6) : choose(kTwoGuidesTangent, 2);
    } else if (g == 1) {
      if (radius) choose(kOneGuideRadius, 2);
    } else if (g2 == 2) {
      if (bothAngles) choose(kCentreAngles, 2);
    } else if (g2 == 1 && radius) {
      if (bothAngles)
        choose(kCentreRadiusAngles, 4);
      else if (_Radius2)
        choose(kOffsetCentre, 1);
      else
        choose(kCentreRadius, 2);
    }
  }
  // Truncating remainder: a requested solution of 0 stays 0 when the count is above 1.
  _Solution = ((_RequestedSolution - 1) % _SolutionCount) + 1;
}

void QelFrFCircleProfileCx2::RaiseDeferredErrors() {
  // The error is moved out of the member before it is thrown, so a second call does not raise it
  // again. The angle flag tested next is not cleared here; it lasts until the next
  // `EvalControlPoints`.
  if (std::unique_ptr<QelError> stored = std::move(_StoredError)) stored->Throw();
  if (_UnorderedAngles == 1)
    throw QelGeoOpInError("GeoOpInSweepUnorderedAngles_ERR_3044", "QelGeometricOperators");
}

// ---- The common part of an evaluation ----

namespace {

/// How many coupling guides each case reads.
int RequiredGuideCount(int profileCase) {
  switch (profileCase) {
    case QelFrFCircleProfileCx2::kThreeGuides:
      return 3;
    case QelFrFCircleProfileCx2::kTwoGuidesRadius:
    case QelFrFCircleProfileCx2::kCentreAngles:
    case QelFrFCircleProfileCx2::kTwoGuidesTangent:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

void QelFrFCircleProfileCx2::EvalLaws(double w, Evaluation& eval) const {
  QelFrFMovingFrame* frame = _Frame;
  QelFrFCoupling* coupling = _Coupling;
  // Only the offset centre moves with phi and the second radius in a way that needs their rates;
  // the other cases pass null for them.
  const bool derivatives = _Case == kOffsetCentre;
  eval.R = EvalProfileLawOfKind(eval.level, _Radius, _ArcChosen[0], frame, coupling, w);
  eval.phi = EvalProfileLawOfKind(eval.level, _Phi, _ArcChosen[1], frame, coupling, w,
                                  derivatives ? &eval.dphi : nullptr);
  eval.theta = EvalProfileLawOfKind(eval.level, _Theta, _ArcChosen[2], frame, coupling, w);
  eval.R2 = EvalProfileLawOfKind(eval.level, _Radius2, _ArcChosen[3], frame, coupling, w,
                                 derivatives ? &eval.dR2 : nullptr);
}

namespace {

/// Two positions that evaluate alike: the same curve, value, arc and reference.
bool IsSamePosition(const QelFrFCCvParam& a, const QelFrFCCvParam& b) {
  // The comparison is exact on purpose of reuse: a point is kept only for an identical position,
  // and any difference, however small, merely costs one more evaluation.
  const QelCrvParam& p = a.GetCrvParam();
  const QelCrvParam& q = b.GetCrvParam();
  return a.GetCurveIndex() == b.GetCurveIndex() && p.GetParam() == q.GetParam() &&
         p.GetArc() == q.GetArc() && p.GetReference() == q.GetReference();
}

}  // namespace

bool QelFrFCircleProfileCx2::EvalGuidePoints(double w, const QelMathAxis& axis, Evaluation& eval) {
  const int count = static_cast<int>(_GuidePoints.size());
  // Fills one position per coupling guide by cutting with the given axis, which is why the frame
  // must have been evaluated at this w first.
  _Coupling->GetCcvParamsOnAllGuidesInAxis(w, _Frame, axis, _GuideParams.data());
  for (int i = 0; i < count; ++i) {
    QelFrFCompositeCurve* guide = _Coupling->GetGuide(i);
    if (!guide) {
      QelVyrnull();
      return false;
    }
    guide->EvalPoint(_GuideParams[i], _GuidePoints[i]);
  }
  // `PrepareInputs` has already refused a null master guide and a null first guide, so a match
  // here is a match between real curves.
  QelFrFCompositeCurve* master = _Frame->GetCcvMasterGuide();
  if (master == _Coupling->GetGuide(0)) {
    // The frame's position on its own guide rules. It is most often the coupling's, whose point
    // is then already known.
    const QelFrFCCvParam coupled = _GuideParams[0];
    // This overwrites the first position itself, so the support normal evaluated later is also
    // taken at the frame's position and not at the coupling's.
    _Frame->GetCcvParam(w, _GuideParams[0]);
    if (!IsSamePosition(coupled, _GuideParams[0]) || count == 0)
      master->EvalPoint(_GuideParams[0], _GuidePoints[0]);
  }
  // The rate of the guide point is read only for an offset centre on a single guide. When the
  // coupling cannot give it, `dPdw` is left as it was and the evaluation still goes on.
  if (_Case == kOffsetCentre && count == 1) {
    QelFrFCCvParam position;
    double first[3] = {0, 0, 0};
    if (_Coupling->EvalGuideWithDerivatives(w, 0, position, first, nullptr))
      eval.dPdw = QelMathVector(first[0], first[1], first[2]);
  }
  return true;
}

QelMathVector QelFrFCircleProfileCx2::SupportNormal(int guide, double w) const {
  QelMathVector normal(0, 0, 0);
  // The smoothed comb takes precedence once smoothing is on and no longer pending; until then the
  // reference element answers. With neither, the normal is the null vector. Both read
  // `_GuideParams`, so the guide positions must be up to date.
  if (_SmoothMode != 0 && _SmoothPending == 0 && _SmoothedCombs[0]) {
    _SmoothedCombs[0]->EvalNormal(SmoothedCombIndex(_GuideParams[guide].GetCurveIndex()), w,
                                  normal);
    normal.NormalizeOrZero();
  } else if (_RefElements[0]) {
    QelMathDirection direction;
    _RefElements[0]->EvalNormal(_GuideParams[guide], direction);
    normal = direction;
  }
  return normal;
}

/// The derivative by w of the support normal at the first guide, as `SupportNormal` gives it. The
/// smoothed comb's is by w already; the reference element's is by the guide's curve parameter t,
/// whose rate is dt/dw = (dP/dw . T) / |T|^2 for the guide's tangent T. Null where neither answers.
QelMathVector QelFrFCircleProfileCx2::SupportNormalDerivative(double w,
                                                              const QelMathVector& dPdw) const {
  QelMathVector normal(0, 0, 0), derivative(0, 0, 0);
  // The same test as in `SupportNormal`, so that the derivative comes from the same source as the
  // normal. The two conditions have to change together.
  if (_SmoothMode != 0 && _SmoothPending == 0 && _SmoothedCombs[0]) {
    if (!_SmoothedCombs[0]->EvalNormalDerivative(SmoothedCombIndex(_GuideParams[0].GetCurveIndex()),
                                                 w, normal, derivative))
      return QelMathVector(0, 0, 0);
    return derivative;
  }
  if (!_RefElements[0]) return derivative;
  QelMathDirection unit;
  if (!_RefElements[0]->EvalNormalDerivative(_GuideParams[0], unit, derivative))
    return QelMathVector(0, 0, 0);
  const QelMathVector tangent = _Coupling->GetGuide(0)->EvalFirstDerivative(_GuideParams[0]);
  const double square = tangent.SquareNorm();
  // With dP/dw = (6, 0, 0) and T = (2, 0, 0) the rate is 12 / 4 = 3, so the element's derivative
  // is tripled. A null tangent gives no rate, and the null vector is answered instead of dividing
  // by zero.
  return square > 0 ? derivative * (dPdw.Dot(tangent) / square) : QelMathVector(0, 0, 0);
}

bool QelFrFCircleProfileCx2::PrepareInputs(double w, Evaluation& eval) {
  if (!_Frame->GetCcvMasterGuide() || !_Coupling->GetGuide(0)) {
    QelVyrnull();
    return false;
  }
  // A construction reads its guides from the coupling's; one it lacks allows no section.
  if (static_cast<int>(_GuidePoints.size()) < RequiredGuideCount(_Case)) return false;
  EvalLaws(w, eval);
  // A radius law below the resolution, zero and negative values included, is replaced by the
  // resolution so that the arc can be converted; the law's value is kept for scaling the poles in
  // `Finish`. A multiform request is left with the law's own radius.
  if (eval.R < eval.tol.resolution && eval.request != QelFrFImplicitRequest_MultiForm && _Radius &&
      eval.level >= QelVyrVersionLevel_Sweep_TwistDetectionWhenRational) {
    eval.smallRadius = true;
    eval.radiusLaw = eval.R;
    eval.R = eval.tol.resolution;  // the section is shrunk back after conversion
  }
  // The coupling cuts the guides by this frame's plane: it takes the axis computed here.
  QelMathAxis axis;
  // The plane is built in place for the frame to fill and dropped again on failure, so that the
  // evaluation never holds one the frame did not define.
  if (!_Frame->GetPlaneWithAxis(w, eval.plane.emplace(), axis)) {
    eval.plane.reset();
    return false;
  }
  if (!EvalGuidePoints(w, axis, eval)) return false;
  // The normals come last because they are evaluated at the guide positions that `EvalGuidePoints`
  // has just settled.
  for (int i = 0; i < static_cast<int>(_SupportNormals.size()); ++i)
    _SupportNormals[i] = SupportNormal(i, w);
  return true;
}

void QelFrFCircleProfileCx2::StartEvaluation(int request, Evaluation& eval) const {
  eval.level = GetVyrLevel();
  eval.request = request;
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  // Below this level the scale counts as 1 whatever the factory's tolerance holds, and the
  // infinite radius computed from it further down follows.
  eval.tol.scale = eval.level >= QelVyrVersionLevel_Sweep_XScaleStep4 ? tolerance.GetScale() : 1.0;
  eval.tol.lengthTol = tolerance.GetNoiseLength();
  eval.tol.angleTol = tolerance.GetNoiseRatio();
  eval.tol.a = tolerance.GetSquaredScale();
  eval.tol.b = tolerance.GetNoiseRatio();
  eval.tol.resolution = _Factory->GetResolution(0);
  eval.tol.infiniteRadius = eval.tol.scale * QelMathInfinite;
  eval.tol.arcTolerance =
      eval.level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? &tolerance : &QelGetDefaultTolerance();
}

bool QelFrFCircleProfileCx2::OffsetCircleAt(double w, QelMathPoint& centre, QelMathVector& normal,
                                            double& radius) {
  if (_Case != kOffsetCentre || _Solution < 1 || !_Frame || !_Coupling || !_Factory) return false;
  Evaluation eval;
  // Asking for poles, and not for a multiform, lets the small radius replacement apply as it does
  // for an ordinary pole evaluation.
  StartEvaluation(QelFrFImplicitRequest_Poles, eval);
  if (!PrepareInputs(w, eval)) return false;
  OffsetPath path;
  // A path no longer than its noise has no usable direction, so it is refused before it is
  // normalised.
  if (!OffsetCentreAndPath(w, eval, path) || path.dC.Norm() <= path.noise) return false;
  centre = path.centre;
  normal = path.dC.Normalized();
  // For a small radius `eval.R` holds the resolution, so the law's own value is returned in its
  // place.
  radius = eval.smallRadius ? eval.radiusLaw : eval.R;
  return true;
}

bool QelFrFCircleProfileCx2::EvalControlPoints(double w, const QelMathTransformation*, int request,
                                               void* out) {
  ResetEvaluationStatus();
  // Cleared at each evaluation, refused ones included, so that `RaiseDeferredErrors` speaks only
  // of the latest one.
  _UnorderedAngles = 0;
  if (request < QelFrFImplicitRequest_Poles || request > QelFrFImplicitRequest_HomogeneousPoles ||
      _Case == 0 || _Solution < 1)
    return false;
  if (!_Frame || !_Coupling || !_Factory || !out) {
    QelVyrnull();
    return false;
  }
  Evaluation eval;
  StartEvaluation(request, eval);
  if (!PrepareInputs(w, eval)) return false;
  // The watch since the last station runs before the construction, so a turn-over found there ends
  // the evaluation with no section. It needs a reference element, and applies to the offset centre
  // alone.
  if (_Case == kOffsetCentre && _RefElements[0] &&
      eval.level >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreValidBetweenStations &&
      !OffsetHoldsSinceLastStation(w, eval))
    return false;
  if (!Construct(w, eval)) return false;
  if (request == QelFrFImplicitRequest_MultiForm) {
    FormSection section;
    if (!Finish(eval, section) || !section.form) return false;
    *static_cast<QelFrFNurbsMultiForm**>(out) = section.form.release();
    return true;
  }
  PoleSection section(_SectionPoles, _SectionWeights);
  if (!Finish(eval, section)) return false;
  return WriteOutput(section, request, out);
}

bool QelFrFCircleProfileCx2::Construct(double w, Evaluation& eval) {
  switch (_Case) {
    case kThreeGuides:
      return ConstructThroughThreeGuides(eval);
    case kTwoGuidesRadius:
      return ConstructTwoGuidesRadius(w, eval);
    case kCentreAngles:
      return ConstructCentreAngles(eval);
    case kCentreRadius:
      return ConstructCentreRadius(eval);
    case kCentreRadiusAngles:
      return ConstructCentreRadiusAngles(eval);
    case kTwoGuidesTangent:
      return ConstructTwoGuidesTangent(eval);
    case kOneGuideRadius:
      return ConstructOneGuideRadius(eval);
    case kOffsetCentre:
      return ConstructOffsetCentre(w, eval);
    default:
      return false;
  }
}

// ---- The finish: angle control, conversion and the marks of the construction ----

template <class Section>
bool QelFrFCircleProfileCx2::Finish(Evaluation& eval, Section& section) {
  double& start = eval.startAngle;
  double& end = eval.endAngle;
  // Older levels refuse only a zero radius; newer ones need an arc longer than the length
  // tolerance. A radius of 10 over 0.3 radians gives a length of 3.
  const bool valid = eval.level < QelVyrVersionLevel_Sweep_TwistDetectionWhenRational1
                         ? eval.R != 0.0
                         : std::abs(end - start) * eval.R > eval.tol.lengthTol;
  if (eval.level >= QelVyrVersionLevel_Sweep_Circle_ControlFullCircleLimit) {
    const double excess = std::abs(end - start) - Qel2PI;
    // More than a full turn beyond the angle tolerance fails the evaluation, whether or not errors
    // are deferred; the error is stored only when they are.
    if (excess > eval.tol.angleTol) {
      if (DefersErrors())
        StoreError(std::make_unique<QelTopOpInError>("TopOpInCircleTooLargeAngle_ERR_6776",
                                                     "QelTopologicalOperators"));
      return false;
    }
    // A small excess is cut to exactly one turn while keeping the direction: from 0 to just past
    // -2 pi, the end becomes -2 pi.
    if (excess > 0.0) end = end > start ? start + Qel2PI : start - Qel2PI;
  }
  if (!valid) return true;  // no section: the outputs fall back on the first guide point

  // The arc is still built when it runs backwards; the flag only lets `RaiseDeferredErrors` report
  // it afterwards.
  if (end < start) _UnorderedAngles = 1;
  const QelConvertCircleToNurbs converter(GetSoftwareConfiguration(), _Factory->GetTolerance());
  if (!section.Convert(converter, eval.R, start, end, eval.Plane())) return true;

  const int count = section.GetNumberOfCPsByForm();
  if (eval.smallRadius) {
    const QelMathPoint origin = eval.plane->GetOrigin();
    // With a resolution of 0.001 and a law radius of 0.0002 the factor is 0.2, and each pole moves
    // to a fifth of its distance from the centre. Uniform scaling leaves the weights valid, so
    // they are not touched.
    const double factor = eval.radiusLaw / eval.tol.resolution;
    for (int i = 1; i <= count; ++i) {
      const QelMathPoint pole = section.GetOneControlPoint(i);
      section.SetOneControlPoint(i, origin + (pole - origin) * factor);
    }
  }
  // The check must read the end poles before any inversion, because it sets `eval.reversed`, which
  // the next step applies.
  if (_Case == kThreeGuides &&
      eval.level >= QelVyrVersionLevel_Sweep_Circle_3GuidesOrientationStabilization)
    CheckThreeGuideOrientation(eval, section.GetOneControlPoint(1),
                               section.GetOneControlPoint(count));
  if (eval.reversed) section.Invert();
  if (eval.flatten && count >= 2) {
    // The arc of a pushed middle point stands for a straight section.
    const QelMathPoint first = section.GetOneControlPoint(1);
    const QelMathVector along = (section.GetOneControlPoint(count) - first).Normalized();
    // The inner poles are projected on the chord and the end poles stay put. With ends (0, 0, 0)
    // and (4, 0, 0), a pole at (1, 2, 0) goes to (1, 0, 0).
    for (int i = 2; i < count; ++i) {
      const QelMathPoint pole = section.GetOneControlPoint(i);
      section.SetOneControlPoint(i, first + along * (pole - first).Dot(along));
      section.SetOneWeight(i, 1.0);
    }
  }
  return true;
}

/// `first` and `last` are the end poles of the section.
void QelFrFCircleProfileCx2::CheckThreeGuideOrientation(Evaluation& eval, QelMathPoint first,
                                                        QelMathPoint last) {
  const bool fullCircle = _Solution == 2;
  // The full circle is judged on the first evaluation only, since its verdict flips an orientation
  // cell that outlasts this evaluation.
  if (fullCircle && !eval.firstEvaluation) return;
  if (fullCircle) {
    // The full circle tells nothing: the arc through the three points, with its own angles.
    const QelConvertCircleToNurbs converter(GetSoftwareConfiguration(), _Factory->GetTolerance());
    // A separate multiform is used here because a `PoleSection` would write into the shared
    // buffers and destroy the section being finished.
    FormSection arc;
    if (!arc.Convert(converter, eval.R, eval.arcStart, eval.arcEnd, eval.Plane())) return;
    first = arc.GetOneControlPoint(1);
    last = arc.GetOneControlPoint(arc.GetNumberOfCPsByForm());
  }
  const double resolution = eval.tol.resolution;
  const QelMathPoint& p1 = _GuidePoints[0];
  const QelMathPoint& p3 = _GuidePoints[2];
  // The ends are compared with the first and third guide points within the resolution. When they
  // match in neither order, the section keeps its direction.
  const bool forward = (p1 - first).Norm() <= resolution && (p3 - last).Norm() <= resolution;
  const bool backward =
      !forward && (p1 - last).Norm() <= resolution && (p3 - first).Norm() <= resolution;
  eval.reversed = backward;
  if (fullCircle && backward && _SecondOrientation) *_SecondOrientation = -*_SecondOrientation;
}

bool QelFrFCircleProfileCx2::WriteOutput(const PoleSection& section, int request, void* out) {
  // Without a section, the first guide point stands for every pole.
  const int count = GetNumberOfControlPoints();
  // A section counts only when it has the six poles that the callers expect; otherwise all six
  // outputs repeat the first guide point.
  const bool exact = section.GetNumberOfCPsByForm() == count;
  const auto pole = [&](int i) -> const QelMathPoint& {
    return exact ? section.poles[i] : _GuidePoints[0];
  };
  switch (request) {
    case QelFrFImplicitRequest_Poles: {
      auto* values = static_cast<double*>(out);
      for (int i = 0; i < count; ++i, values += 3) {
        const QelMathPoint& p = pole(i);
        values[0] = p.GetX();
        values[1] = p.GetY();
        values[2] = p.GetZ();
      }
      break;
    }
    case QelFrFImplicitRequest_PointSet: {
      auto* set = static_cast<QelMathSetOfPoints*>(out);
      // The set is enlarged when too small but never shrunk, so elements beyond the sixth keep
      // their former values.
      if (count > 0 && set->GetNumberOfElements() < count) set->SetNumberOfElements(count);
      for (int i = 0; i < count; ++i) set->SetPoint(pole(i), i);
      break;
    }
    default: {
      auto* values = static_cast<double*>(out);
      for (int i = 0; i < count; ++i, values += 4) {
        const QelMathPoint& p = pole(i);
        // Homogeneous output multiplies the coordinates by the weight: a pole (2, 4, 0) of weight
        // 0.5 is written as 1, 2, 0, 0.5.
        const double weight = exact ? section.weights[i] : 1.0;
        values[0] = p.GetX() * weight;
        values[1] = p.GetY() * weight;
        values[2] = p.GetZ() * weight;
        values[3] = weight;
      }
    }
  }
  return true;
}

}  // namespace galvorn
