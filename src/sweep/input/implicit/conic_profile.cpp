#include "sweep/input/implicit/conic_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/conics_as_nurbs.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/conic_section.h"
#include "sweep/input/implicit/profile_laws.h"

namespace galvorn {

namespace {

constexpr int kNoGuide = -999;

/// The guides whose points each case reads, from guide 0.
int PointGuideCount(int profileCase) {
  switch (profileCase) {
    case 1:
      return 5;
    case 2:
      return 4;
    case 3:
      return 3;
    case 4:
      return 2;
    default:
      return 0;
  }
}

[[noreturn]] void RaiseConicError(const char* message) {
  throw QelGeoOpInError(message, "QelGeometricOperators");
}

}  // namespace

QelFrFConicProfileCx2::QelFrFConicProfileCx2(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration,
                                             QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                                             QelFrFCoupling* coupling, int option,
                                             QelFrFShapeConstraint** constraints,
                                             int constraintCount)
    : QelFrFImplicitProfileCx2(factory, configuration, guides, frame, coupling, constraints,
                               constraintCount),
      _Option(option) {
  _ProfileType = QelFrFImplicitProfile_Conic;
  _Orientation = std::make_unique<int>(0);
  _SecondOrientation = std::make_unique<int>(0);
  ReadShapeConstraints(constraintCount, constraints);
  ComputeCase();
  const int count = coupling ? coupling->GetNbGuides() : 0;
  _GuideParams.resize(count);
  _GuidePoints.resize(count);
  _Points2D.resize(count);
  _dPoints2D.resize(count);
  _GuideDerivatives.resize(3 * count);
}

QelFrFConicProfileCx2::~QelFrFConicProfileCx2() = default;

void QelFrFConicProfileCx2::ReadShapeConstraints(int n, QelFrFShapeConstraint** constraints) {
  _Phi[0] = _Phi[1] = _Rho = nullptr;
  _AngleTypes[0] = _AngleTypes[1] = 0;
  _RefElements[0] = _RefElements[1] = nullptr;
  if (n != 2 || !constraints) return;
  for (int side = 0; side < 2; ++side) {
    const QelFrFShapeConstraint* constraint = constraints[side];
    if (!constraint) continue;
    _Phi[side] = constraint->GetAngularLawPhi();
    _Rho = constraint->GetRhoLaw();  // the second constraint's, even null, replaces the first's
    _RefElements[side] = GetRefElement(constraint);
    _AngleTypes[side] = _RefElements[side] ? 3 : GetAngleType(constraint);
  }
}

void QelFrFConicProfileCx2::ComputeCase() {
  _LastSides = EndTangentSides();
  if (!_Guides || !_Coupling) {
    QelVyrnull();
    _Case = 0;
    return;
  }
  const int g = _Guides->GetNbGuides();
  const int a1 = _AngleTypes[0];
  const int a2 = _AngleTypes[1];
  int k = 0;
  _Case = 0;
  if (g == 5) {
    _Case = 1;
  } else if (g == 4) {
    if ((a1 != 0) != (a2 != 0)) {
      _Case = 2;
      k = 4;
    }
  } else if (g == 3) {
    _Case = 3;
    k = 3;
  } else if (g == 2) {
    _Case = 4;
    k = 2;
  }
  if (k == 0) return;
  _GuideIndices[0] = 0;
  _GuideIndices[2] = k - 1;
  _GuideIndices[1] = a1 == 1 ? k : kNoGuide;
  _GuideIndices[3] = a2 == 1 ? k : kNoGuide;
  if (a1 == 1 && a2 == 1 && _Coupling->GetNbGuides() == g + 2) _GuideIndices[3] = k + 1;
}

int QelFrFConicProfileCx2::GetSideGuideIndex(int side) const {
  if (side == 0) return 0;
  if (side == 1) return _Case == 2 ? 3 : _Case == 3 ? 2 : 1;
  QelVyrnull();
  return 0;
}

bool QelFrFConicProfileCx2::RequiredGuidesPresent() const {
  const int count = static_cast<int>(_GuidePoints.size());
  if (count < PointGuideCount(_Case)) return false;
  if (_Case == 1) return true;
  for (int index : _GuideIndices)
    if (index != kNoGuide && index >= count) return false;
  return true;
}

QelFrFConicProfileCx2::Tolerances QelFrFConicProfileCx2::ReadTolerances() const {
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  Tolerances tol;
  tol.scale = tolerance.GetScale();
  tol.b = tolerance.GetNoiseRatio();
  tol.e = tolerance.GetNoiseLength();
  return tol;
}

void QelFrFConicProfileCx2::EvalLaws(double w, Section& section, bool withRhoDerivative) const {
  const int level = section.level;
  section.rho = EvalProfileLaw(level, _Rho, _Frame, _Coupling, w,
                               withRhoDerivative ? &section.drho : nullptr);
  for (int side = 0; side < 2; ++side)
    section.phi[side] =
        EvalProfileLaw(level, _Phi[side], _Frame, _Coupling, w, &section.dphi[side]);
}

bool QelFrFConicProfileCx2::UsesSmoothedNormal(int side) const {
  return _SmoothMode != 0 && _SmoothPending == 0 && _SmoothedCombs[side];
}

void QelFrFConicProfileCx2::FixOrientationCells(const Section& section) {
  int* cells[2] = {_Orientation.get(), _SecondOrientation.get()};
  for (int side = 0; side < 2; ++side) {
    if (_AngleTypes[side] == 0 || !cells[side] || *cells[side] != 0) continue;
    const int guide = _GuideIndices[2 * side];
    if (guide < 0 || guide >= static_cast<int>(_GuidePoints.size())) continue;
    QelMathVector tangent;
    _Coupling->GetGuide(guide)->EvalFirstDerivative(_GuideParams[guide], tangent);
    *cells[side] = tangent.Dot(section.plane.GetNormal()) < 0 ? -1 : 1;
  }
}

namespace {

/// The cross product of two 2D vectors.
double Cross(const QelMathVector2D& a, const QelMathVector2D& b) { return a.Cross(b); }

}  // namespace

bool QelFrFConicProfileCx2::EvalGuidePoints(const Section& section) {
  for (int i = 0; i < static_cast<int>(_GuidePoints.size()); ++i) {
    QelFrFCompositeCurve* guide = _Coupling->GetGuide(i);
    if (!guide) {
      QelVyrnull();
      return false;
    }
    guide->EvalPoint(_GuideParams[i], _GuidePoints[i]);
    _Points2D[i] = section.To2D(_GuidePoints[i]);
  }
  return true;
}

bool QelFrFConicProfileCx2::HasApexGuide() const {
  // Tangents through guides, without angles, that the coupling's last guide holds both.
  if (_AngleTypes[0] != 1 || _AngleTypes[1] != 1 || _Phi[0] || _Phi[1]) return false;
  const int couplingGuides = static_cast<int>(_GuidePoints.size());
  return (_Case == 3 && couplingGuides == 4) || (_Case == 4 && couplingGuides == 3);
}

void QelFrFConicProfileCx2::NeededSides(bool needed[2]) const {
  // The one tangent side of case 2; both in cases 3 and 4, unless a guide is their meeting point.
  needed[0] = needed[1] = false;
  if (_Case == 2) {
    needed[_AngleTypes[0] != 0 ? 0 : 1] = true;
  } else if ((_Case == 3 || _Case == 4) && !HasApexGuide()) {
    needed[0] = needed[1] = true;
  }
}

bool QelFrFConicProfileCx2::EvalEndTangent(int side, double w, int domain, Section& section) const {
  QelMathVector n(0, 0, 0);
  const int pointGuide = _GuideIndices[2 * side];
  const int tangentGuide = _GuideIndices[2 * side + 1];
  if (UsesSmoothedNormal(side)) {
    _SmoothedCombs[side]->EvalNormal(domain, w, n);
  } else if (_RefElements[side]) {
    QelMathDirection normal;
    _RefElements[side]->EvalNormal(_GuideParams[pointGuide], normal);
    n = normal;
  } else if (_AngleTypes[side] == 1) {
    n = (_GuidePoints[tangentGuide] - _GuidePoints[pointGuide]) / section.tol.scale;
  } else {
    return false;  // no direction: the default one stays
  }
  double a = n.Dot(section.plane.GetFirstDirection());
  double c = n.Dot(section.plane.GetSecondDirection());
  const int cell = side == 0 ? *_Orientation : *_SecondOrientation;
  if (_AngleTypes[side] != 0 && _Phi[side])
    RotateInPlane(cell * section.phi[side] * QelDegreeToRadian, a, c);
  if (_AngleTypes[side] != 1) {
    const double turned = a;
    a = -c;
    c = turned;
  }
  section.tangents[side] = QelMathDirection2D(a, c);
  section.hasTangent[side] = true;
  return true;
}

bool QelFrFConicProfileCx2::RecordColinearTangents() {
  if (DefersErrors())
    StoreError(std::make_unique<QelGeoOpInError>("GeoOpInConicSweepColinearTangent_ERR_3023",
                                                 "QelGeometricOperators"));
  return false;
}

bool QelFrFConicProfileCx2::DefineConic(double w, int domain, Section& section,
                                        QelConicsAsNurbsComputation& conic) {
  const std::vector<QelMathPoint2D>& p = _Points2D;
  switch (_Case) {
    case 1:
      conic.SetPConicsDefinition(p.data());
      return true;
    case 2: {
      const int side = _AngleTypes[0] != 0 ? 0 : 1;
      QelMathVector2D t = section.tangents[side];
      const QelMathVector2D chord = p[3] - p[0];
      if (Cross(chord, t) * Cross(chord, p[1] - p[0]) < 0) t = -t;
      conic.SetPConicsDefinition(p.data(), t, side == 0 ? 0 : 3);
      return true;
    }
    case 3: {
      if (HasApexGuide()) {
        // The fourth guide is the meeting point of the tangents.
        const QelMathPoint2D triangle[3] = {p[0], p[3], p[2]};
        conic.SetPConicsDefinition(triangle, p[1]);
        return true;
      }
      const QelMathVector2D chord = p[2] - p[0];
      QelMathVector2D tangents[2] = {section.tangents[0], section.tangents[1]};
      for (QelMathVector2D& t : tangents)
        if (Cross(chord, t) * Cross(chord, p[1] - p[0]) < 0) t = -t;
      const QelMathPoint2D ends[2] = {p[0], p[2]};
      conic.SetPConicsDefinition(ends, tangents, p[1]);
      return true;
    }
    case 4: {
      if (HasApexGuide()) {
        const QelMathPoint2D triangle[3] = {p[0], p[2], p[1]};
        conic.SetPConicsDefinition(triangle, section.rho);
        return true;
      }
      const QelMathVector2D& t1 = section.tangents[0];
      const QelMathVector2D& t2 = section.tangents[1];
      const QelMathVector2D delta = p[1] - p[0];
      const double c = Cross(t1, t2);
      QelMathPoint2D apex;
      if (std::abs(c) >= section.tol.b) {
        apex = p[0] + t1 * (Cross(delta, t2) / c);
      } else if (delta.SquareNorm() <= section.tol.e * section.tol.e) {
        // Equal ends with parallel tangents leave no meeting point.
        RaiseConicError("GeoOpInConicSweepIdenticalPoints_ERR_3021");
      } else if (std::abs(Cross(delta, t2)) > section.tol.e) {
        return RecordColinearTangents();  // the ends are not on one tangent line
      } else {
        if (!LimitApex(w, domain, section, apex)) return false;
      }
      const QelMathPoint2D triangle[3] = {p[0], apex, p[1]};
      conic.SetPConicsDefinition(triangle, section.rho);
      return true;
    }
    default:
      return false;
  }
}

bool QelFrFConicProfileCx2::WriteOutput(QelFrFNurbsMultiForm* form, int request, void* out) {
  std::unique_ptr<QelFrFNurbsMultiForm> owned(form);
  if (request == QelFrFImplicitRequest_MultiForm) {
    const bool longEnough = form->GetPolygonLength() >= _Factory->GetResolution(0);
    *static_cast<QelFrFNurbsMultiForm**>(out) = owned.release();  // handed over in any case
    return longEnough;
  }
  const int count = std::min(_PoleCount, form->GetNumberOfCPsByForm());
  const QelMathPoint* poles = form->GetControlPoints();
  const double* weights = form->GetWeights();
  for (int i = 0; i < count; ++i) {
    switch (request) {
      case QelFrFImplicitRequest_Poles: {
        double* values = static_cast<double*>(out) + 3 * i;
        values[0] = poles[i].GetX();
        values[1] = poles[i].GetY();
        values[2] = poles[i].GetZ();
        break;
      }
      case QelFrFImplicitRequest_PointSet: {
        auto* set = static_cast<QelMathSetOfPoints*>(out);
        if (set->GetNumberOfElements() < _PoleCount) set->SetNumberOfElements(_PoleCount);
        set->SetPoint(poles[i], i);
        break;
      }
      default: {
        const double weight = weights ? weights[i] : 1.0;
        double* values = static_cast<double*>(out) + 4 * i;
        values[0] = poles[i].GetX() * weight;
        values[1] = poles[i].GetY() * weight;
        values[2] = poles[i].GetZ() * weight;
        values[3] = weight;
      }
    }
  }
  return true;
}

/// Builds the section at w with the data prepared in `section` (tolerances and level): the frame
/// plane, the laws, the guide points, the end tangents and the conic. Null where the section is
/// not defined; a computation that fails raises the error of its status.
QelFrFNurbsMultiForm* QelFrFConicProfileCx2::EvalSection(double w, Section& section, int& domain) {
  std::unique_ptr<QelConicsAsNurbsComputation> conic;
  {
    std::unique_ptr<QelMathPlane> plane(_Frame->CreatePlane(w));
    if (!plane) return nullptr;
    section.plane = *plane;
    conic.reset(
        QelCreateConicsAsNurbsComputation(_Factory, GetSoftwareConfiguration(), plane.get()));
  }
  if (!conic) {
    QelVyrnull();
    return nullptr;
  }
  domain = _Frame->GetCurrentDomain();
  EvalLaws(w, section, false);

  _Coupling->GetCcvParamsOnAllGuides(w, _GuideParams.data());
  if (!EvalGuidePoints(section)) return nullptr;
  FixOrientationCells(section);
  bool needed[2];
  NeededSides(needed);
  for (int side = 0; side < 2; ++side)
    if (needed[side]) EvalEndTangent(side, w, domain, section);

  if (!DefineConic(w, domain, section, *conic)) return nullptr;
  conic->SetDegree(_PoleCount - 1);
  const int status = conic->Run();
  QelFrFNurbsMultiForm* form = status == 0 ? conic->GetMultiForm() : nullptr;
  conic.reset();
  if (status == 0) return form;
  delete form;
  switch (status) {
    case QelConicsAsNurbsComputation::kConicEqualPoints:
      RaiseConicError("GeoOpInConicSweepIdenticalPoints_ERR_3021");
    case QelConicsAsNurbsComputation::kConicTangentAlongChord:
    case QelConicsAsNurbsComputation::kConicTangentsAllowNoArc:
      RaiseConicError("GeoOpInConicSweepInvalidTangent_ERR_3018");
    case QelConicsAsNurbsComputation::kConicNullTangent:
      RaiseConicError("GeoOpInConicSweepNullTangent_ERR_3019");
    case QelConicsAsNurbsComputation::kConicPointsAllowNoArc:
      RaiseConicError("GeoOpInConicSweepInvalidPoints_ERR_3020");
    case QelConicsAsNurbsComputation::kConicRhoOutside:
      RaiseConicError("GeoOpInConicSweepInvalidParameter_ERR_3022");
    default:
      return nullptr;
  }
}

namespace {

/// The side of the chord from the first pole to the last that the arc leaves each end on, about
/// the plane's normal: the sign of (chord x (P1 - P0)).N at the start and of
/// (chord x (Pn - Pn-1)).N at the end. An end tangent turns to the other side only through the
/// chord's direction, where the conic is a pair of lines, or through zero, where the tangents'
/// meeting point passes through that end.
void EndTangentSidesOf(const QelFrFNurbsMultiForm& form, const QelMathVector& normal,
                       int sides[2]) {
  sides[0] = sides[1] = 0;
  const int count = form.GetNumberOfCPsByForm();
  if (count < 2) return;
  const QelMathPoint* poles = form.GetControlPoints();
  const QelMathVector chord = poles[count - 1] - poles[0];
  const double start = chord.Cross(poles[1] - poles[0]).Dot(normal);
  const double end = chord.Cross(poles[count - 1] - poles[count - 2]).Dot(normal);
  sides[0] = start > 0 ? 1 : start < 0 ? -1 : 0;
  sides[1] = end > 0 ? 1 : end < 0 ? -1 : 0;
}

}  // namespace

/// Whether the conic holds between the last section built and this one. Where an end tangent
/// took the other side of the chord in between, in the same domain of the frame, the sections
/// between them are searched for the one that degenerates: it raises the error it would raise as
/// a station of the sweep, or answers false as one would. A jump of the inputs that leaves no
/// degenerate section is let through.
bool QelFrFConicProfileCx2::HoldsSinceLastSection(double w, int domain, const Section& section,
                                                  const QelFrFNurbsMultiForm& form) {
  EndTangentSides now;
  now.known = true;
  now.w = w;
  now.domain = domain;
  EndTangentSidesOf(form, section.plane.GetNormal(), now.sides);
  const EndTangentSides last = _LastSides;
  _LastSides = now;
  if (!last.known || last.domain != domain || last.w == w) return true;
  for (int side = 0; side < 2; ++side) {
    if (last.sides[side] * now.sides[side] >= 0) continue;
    // The probes overwrite the guide data that this section leaves for its derivatives.
    const std::vector<QelFrFCCvParam> params = _GuideParams;
    const std::vector<QelMathPoint> points = _GuidePoints;
    const std::vector<QelMathPoint2D> points2D = _Points2D;
    const bool holds = SearchDegenerateSection(side, last.sides[side], last.w, w, domain);
    _GuideParams = params;
    _GuidePoints = points;
    _Points2D = points2D;
    _LastSides = now;
    if (!holds) return false;
  }
  return true;
}

/// Bisects [from, to], between whose ends the end tangent of `side` leaves `fromSide` for the
/// other side, evaluating each probe as a station. False where a probe is not defined; a probe the
/// conic refuses raises. True once the interval is down to the last bits of w without either: the
/// sides jumped.
bool QelFrFConicProfileCx2::SearchDegenerateSection(int side, int fromSide, double from, double to,
                                                    int domain) {
  constexpr int kMaxBisections = 80;  // more halvings than a double's mantissa takes
  constexpr double kUlps = 8 * std::numeric_limits<double>::epsilon();
  double low = from, high = to;
  for (int i = 0; i < kMaxBisections; ++i) {
    const double middle = 0.5 * (low + high);
    if (std::abs(high - low) <= kUlps * std::max(std::abs(from), std::abs(to)) || middle == low ||
        middle == high)
      return true;
    Section probe;
    probe.tol = ReadTolerances();
    probe.level = GetVyrLevel();
    int probeDomain = domain;
    std::unique_ptr<QelFrFNurbsMultiForm> form(EvalSection(middle, probe, probeDomain));
    if (!form) return false;
    if (probeDomain != domain) return true;
    int sides[2];
    EndTangentSidesOf(*form, probe.plane.GetNormal(), sides);
    if (sides[side] == 0) return true;
    if (sides[side] == fromSide)
      low = middle;
    else
      high = middle;
  }
  qelvyrerror();
  return true;
}

bool QelFrFConicProfileCx2::EvalControlPoints(double w, const QelMathTransformation*, int request,
                                              void* out) {
  ResetEvaluationStatus();
  if (request < QelFrFImplicitRequest_Poles || request > QelFrFImplicitRequest_HomogeneousPoles ||
      _Case == 0)
    return false;
  Section section;
  section.tol = ReadTolerances();
  section.level = GetVyrLevel();
  if (!_Frame || !_Coupling || !_Factory || !out) {
    QelVyrnull();
    return false;
  }
  if (!RequiredGuidesPresent()) return false;

  int domain = 0;
  std::unique_ptr<QelFrFNurbsMultiForm> form(EvalSection(w, section, domain));
  if (!form) return false;
  if (section.level >= QelVyrVersionLevel_Sweep_Conic_ValidBetweenStations &&
      !HoldsSinceLastSection(w, domain, section, *form))
    return false;
  return WriteOutput(form.release(), request, out);
}

}  // namespace galvorn
