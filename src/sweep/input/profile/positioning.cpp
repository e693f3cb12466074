#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

// Where an explicit profile meets its guide, and the frame position w there. The axis of the
// profile becomes the frame's axis at w, moved to the contact on the guide.

namespace galvorn {

namespace {

/// Frame positions one step off a sharp vertex of the guide.
constexpr double kVertexShift = 1e-7;
constexpr double kAngularLimit = 5 * QelDegreeToRadian;

double Clamp01(double w) { return std::clamp(w, 0.0, 1.0); }

/// The guide's vertices where the tangent breaks: the joints whose continuity is below G1.
class SharpVertices {
 public:
  SharpVertices(const QelGeoFactory* factory, const QelFrFCompositeCurve* guide) : _Guide(guide) {
    const int n = guide->GetNumberOfCurves();
    if (n < 2) return;
    _Codes.resize(n);
    guide->GetConnectionContinuity(factory->GetResolution(0), _Codes.data());
    _Closed = guide->IsClosed() != 0;
  }

  /// 1 at the start of a curve after a break, 2 at the end of a curve before one, else 0.
  int SideOf(const QelFrFCCvParam& position) const {
    const int n = static_cast<int>(_Codes.size());
    if (n < 2) return 0;
    const int i = position.GetCurveIndex();
    const int placement = _Guide->GetPositionOnCurve(position);
    if (placement == QelFrFCompositeCurve::kAtStart) {
      if (i == 0 && !_Closed) return 0;
      return _Codes[i == 0 ? n - 1 : i - 1] < QelFrFCompositeCurve::kG1 ? 1 : 0;
    }
    if (placement == QelFrFCompositeCurve::kAtEnd) {
      if (i == n - 1 && !_Closed) return 0;
      return _Codes[i] < QelFrFCompositeCurve::kG1 ? 2 : 0;
    }
    return 0;
  }

  bool IsClosed() const { return _Closed; }

 private:
  const QelFrFCompositeCurve* _Guide;
  std::vector<int> _Codes;
  bool _Closed = false;
};

/// The nearest point of the guide to a point.
QelFrFCCvParam Project(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                       const QelMathPoint& point, double& distance) {
  std::unique_ptr<QelFrFDistanceMinPtCcv> projection(
      CreateDistanceMin(factory, point, guide, QelSkillBasic));
  distance = projection->GetDistance();
  return projection->GetCCvParam();
}

/// Sets a current domain for a scope and puts back the former one.
class DomainScope {
 public:
  DomainScope(QelFrFMovingFrame* frame, int domain) : _Frame(frame) {
    _Former = frame->GetCurrentDomainIndex();
    if (_Former != domain) {
      frame->SetCurrentDomain(domain);
      _Changed = true;
    }
  }
  DomainScope(const DomainScope&) = delete;
  DomainScope& operator=(const DomainScope&) = delete;
  ~DomainScope() {
    if (_Changed) _Frame->SetCurrentDomain(_Former);
  }

 private:
  QelFrFMovingFrame* _Frame;
  int _Former = -1;
  bool _Changed = false;
};

}  // namespace

/// The contact of the profile with the guide: P on the profile, G and Q on the guide.
struct QelFrFProfileCx2::Contact {
  QelMathPoint profilePoint;
  QelFrFCCvParam guideParameter;
  QelMathPoint guidePoint;
  double distance = 0.0;
};

namespace {

/// A crossing of the guide with the profile's plane, seen from the contact point P: d1 is the
/// distance of P from the plane normal to the guide at X, d2 that from X, d3 that from the frame
/// plane through X.
struct PlaneCrossing {
  QelFrFCCvParam parameter;  ///< on the guide, one step off a sharp vertex of the master guide
  QelMathPoint point;        ///< X
  double d1 = 0.0, d2 = 0.0, d3 = 0.0;
  double spread = 0.0;  ///< of the frame plane through X, once the frame is positioned first
};

}  // namespace

/// The working data of the versioned positioning.
struct QelFrFProfileCx2::VersionedSearch {
  QelGeoFactory* factory = nullptr;
  QelFrFCompositeCurve* guide = nullptr;
  QelFrFMovingFrame* frame = nullptr;
  double r = 0.0;
  double epsilon = 0.0;
  bool p2 = false, p3 = false, p4 = false, p6 = false, p7 = false, p9 = false;
  bool vertexHandling = false;
  std::unique_ptr<SharpVertices> vertices;
  Contact contact;
  bool framePlaneKnown = false;  ///< the normal and the spread are those of the contact
  QelMathVector normal;
  double spread = 0.0;
  double w = 0.0;
  const QelFrFProfileCx2* profile = nullptr;

  /// The crossing of the guide with the profile's plane at c, seen from the contact point p.
  PlaneCrossing MeasureCrossing(QelFrFCCvParam c, const QelMathPoint& p) const;
};

// ---- Shared steps ----

/// The first curve point within `tolerance` of the guide among the start, the end and the mean
/// point, or the chains' least distance when the profile has a chain and the guide was given.
QelFrFProfileCx2::Contact QelFrFProfileCx2::FindContact(QelGeoFactory* factory,
                                                        QelFrFCompositeCurve* guide,
                                                        bool guideGiven, double tolerance) const {
  Contact contact;
  if (_Chain && guideGiven) {
    QelFrFDistanceMinCcvCcv distance(factory, _Chain, guide, GetSoftwareConfiguration());
    distance.Run();
    contact.profilePoint = _Chain->EvalPoint(*distance.GetResultingCCVParam(1));
    contact.guideParameter = *distance.GetResultingCCVParam(2);
    contact.guidePoint = guide->EvalPoint(contact.guideParameter);
    contact.distance = distance.GetMinDist();
    return contact;
  }
  const QelMathPoint middle = _MeanPoint ? *_MeanPoint : (_StartPoint + _EndPoint) / 2;
  for (const QelMathPoint& candidate : {_StartPoint, _EndPoint, middle}) {
    contact.profilePoint = candidate;
    contact.guideParameter = Project(factory, guide, candidate, contact.distance);
    if (contact.distance <= tolerance) break;
  }
  contact.guidePoint = guide->EvalPoint(contact.guideParameter);
  return contact;
}

bool QelFrFProfileCx2::IsNearFormEnd(QelGeoFactory* factory, const QelMathPoint& point) const {
  if (!factory) {
    QelVyrnull();
    return false;
  }
  const double r = factory->GetResolution(0);
  for (const auto& form : _Forms) {
    const int last = form->GetNumberOfCPsByForm();
    if (point.DistanceTo(form->GetOneControlPoint(1)) < r ||
        point.DistanceTo(form->GetOneControlPoint(last)) < r)
      return true;
  }
  return false;
}

void QelFrFProfileCx2::MarkContactKind(QelGeoFactory* factory, const QelMathPoint& point,
                                       bool resetAll) {
  ResizePoleBuffers();
  if (_PoleKinds.empty() || !IsNearFormEnd(factory, point)) return;
  if (resetAll) std::fill(_PoleKinds.begin(), _PoleKinds.end(), 1);
  _PoleKinds[0] = 0;
}

bool QelFrFProfileCx2::PositionAtGuideParameter(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                                QelFrFMovingFrame* frame, const QelMathPoint& point,
                                                QelFrFCCvParam& guideParameter, double& w,
                                                QelMathAxis& axis) const {
  std::unique_ptr<DomainScope> domain;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_ProfilePositioningV7)
    domain = std::make_unique<DomainScope>(frame, guideParameter.GetCurveIndex());
  bool found = true;
  QelFrFCompositeCurve* master = frame->GetCcvMasterGuide();
  if (guide == master) {
    frame->GetFrameParam(guideParameter, w);
  } else {
    int ok = 0;
    w = frame->ProjectPointSingleParam(factory, point, ok);
    if (!ok) {
      double distance = 0.0;
      frame->GetFrameParam(Project(factory, master, point, distance), w);
      found = false;
    }
  }
  w = Clamp01(w);
  frame->GetAxisSystem(w, axis);
  axis.SetOrigin(point);
  return found;
}

double QelFrFProfileCx2::ComputePlaneSpread(const QelMathPoint& origin,
                                            const QelMathVector& normal) const {
  double spread = 0.0;
  for (const auto& form : _Forms)
    for (int p = 0; p < form->GetNumberOfCPs(); ++p) {
      const QelMathVector offset = form->GetControlPoints()[p] - origin;
      spread += std::abs(offset.Dot(normal)) + offset.Norm();
    }
  return spread;
}

// ---- First generation ----

bool QelFrFProfileCx2::ComputePositionOnFrame(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                              QelFrFMovingFrame* frame, double& w,
                                              const double* tolerance) {
  if (!factory || !frame) {
    QelVyrnull();
    return false;
  }
  const bool guideGiven = guide != nullptr;
  QelFrFCompositeCurve* master = frame->GetCcvMasterGuide();
  if (!guide) guide = master;
  if (!guide || !master) {
    QelVyrnull();
    return false;
  }
  _Axis = QelMathAxis();
  const double t = tolerance ? *tolerance : factory->GetResolution(0);
  const Contact contact = FindContact(factory, guide, guideGiven, t);

  bool onPlane = true;
  if (_Planar && _Plane && _Plane->DistanceTo(contact.guidePoint) > t && !_Linear) onPlane = false;

  if (guide == master) {
    frame->GetFrameParam(contact.guideParameter, w);
  } else {
    int found = 0;
    w = frame->ProjectPointSingleParam(factory, contact.guidePoint, found);
    if (!found) {
      double distance = 0.0;
      frame->GetFrameParam(Project(factory, master, contact.guidePoint, distance), w);
      onPlane = false;
    }
  }
  w = Clamp01(w);
  frame->GetAxisSystem(w, _Axis);
  _Axis.SetOrigin(contact.guidePoint);
  MarkContactKind(factory, contact.guidePoint, false);
  return onPlane;
}

bool QelFrFProfileCx2::ComputePositionOnFrameDefault(QelGeoFactory* factory,
                                                     QelFrFCompositeCurve* guide,
                                                     QelFrFMovingFrame* frame) {
  double w = 0.0;
  if (!factory) {
    QelVyrnull();
    return false;
  }
  const double r = factory->GetResolution(0);
  return ComputePositionOnFrame(factory, guide, frame, w, &r);
}

// ---- Versioned positioning ----

bool QelFrFProfileCx2::ComputePositionOnFrameVersioned(QelGeoFactory* factory,
                                                       QelFrFCompositeCurve* guide,
                                                       QelFrFMovingFrame* frame, double& w) {
  if (!factory || !frame) {
    QelVyrnull();
    return false;
  }
  const bool guideGiven = guide != nullptr;
  QelFrFCompositeCurve* master = frame->GetCcvMasterGuide();
  if (!guide) guide = master;
  if (!guide || !master) {
    QelVyrnull();
    return false;
  }
  const int level = GetVyrLevel();
  VersionedSearch search;
  search.factory = factory;
  search.guide = guide;
  search.frame = frame;
  search.r = factory->GetResolution(0);
  search.epsilon = QelToleranceOf(factory).GetNoiseLength();
  search.p2 = level >= QelVyrVersionLevel_Sweep_ProfilePositioningV2;
  search.p3 = level >= QelVyrVersionLevel_Sweep_ProfilePositioningV3;
  search.p4 = level >= QelVyrVersionLevel_Sweep_ProfilePositioningV4;
  search.p6 = level >= QelVyrVersionLevel_Sweep_ProfilePositioningV6;
  search.p7 = level >= QelVyrVersionLevel_Sweep_ProfilePositioningV7;
  search.p9 = level >= QelVyrVersionLevel_Sweep_ProfilePositioningV9;
  search.vertexHandling = level >= QelVyrVersionLevel_Sweep_ProfilePositioningV8 && guide == master;
  if (search.vertexHandling) search.vertices = std::make_unique<SharpVertices>(factory, guide);
  _Axis = QelMathAxis();

  search.contact = FindContact(factory, guide, guideGiven, search.r);
  if (_Chain && guideGiven && _MeanPoint) {
    // The mean point may lie nearer the guide than the chains' least distance.
    try {
      double distance = 0.0;
      const QelFrFCCvParam onGuide = Project(factory, guide, *_MeanPoint, distance);
      if (distance < search.contact.distance) {
        search.contact = {*_MeanPoint, onGuide, guide->EvalPoint(onGuide), distance};
      }
    } catch (const QelError&) {
    }
  }
  if (search.p4) StepOffSharpVertex(search);
  if (_Planar) CorrectOnPlanarProfile(search);

  Contact& contact = search.contact;
  const bool result = PositionAtGuideParameter(factory, guide, frame, contact.guidePoint,
                                               contact.guideParameter, w, _Axis);
  MarkContactKind(factory, contact.guidePoint, true);
  if (result && search.vertexHandling) {
    const int side = search.vertices->SideOf(contact.guideParameter);
    if (side == 1 && w + kVertexShift <= 1) w += kVertexShift;
    if (side == 2 && w - kVertexShift >= 0) w -= kVertexShift;
  }
  return result;
}

/// Places the frame at the contact and, on a sharp vertex of the master guide, moves it to the
/// side whose frame plane lies closest to the control points.
void QelFrFProfileCx2::StepOffSharpVertex(VersionedSearch& search) {
  Contact& contact = search.contact;
  QelMathAxis axis;
  double w = 0.0;
  PositionAtGuideParameter(search.factory, search.guide, search.frame, contact.guidePoint,
                           contact.guideParameter, w, axis);
  search.normal = axis.GetThirdDirection();
  search.spread = ComputePlaneSpread(contact.guidePoint, search.normal);
  search.framePlaneKnown = true;
  if (!search.vertexHandling || search.vertices->SideOf(contact.guideParameter) == 0) return;

  bool replaced = false;
  for (const int k : {-1, 1}) {
    double shifted = w + k * kVertexShift;
    if (shifted < 0 || shifted > 1) {
      if (!search.vertices->IsClosed()) continue;
      shifted -= k;
    }
    QelMathAxis other;
    search.frame->GetAxisSystem(shifted, other);
    const QelMathVector normal = other.GetThirdDirection();
    const double spread = ComputePlaneSpread(other.GetOrigin(), normal);
    if (replaced && !(spread < search.spread)) continue;
    contact.guidePoint = other.GetOrigin();
    search.normal = normal;
    search.spread = spread;
    search.frame->GetCcvParam(shifted, contact.guideParameter);
    replaced = true;
  }
}

PlaneCrossing QelFrFProfileCx2::VersionedSearch::MeasureCrossing(QelFrFCCvParam c,
                                                                 const QelMathPoint& p) const {
  PlaneCrossing crossing;
  crossing.point = guide->EvalPoint(c);
  const QelMathVector tangent = guide->EvalFirstDerivative(c);
  crossing.d1 = QelMathPlane(crossing.point, tangent).DistanceTo(p);
  crossing.d2 = p.DistanceTo(crossing.point);
  if (vertexHandling) {
    const int side = vertices->SideOf(c);
    if (side != 0) {
      double wc = 0.0;
      frame->GetFrameParam(c, wc);
      const double moved = side == 1 ? wc + kVertexShift : wc - kVertexShift;
      if (moved >= 0 && moved <= 1) {
        std::unique_ptr<DomainScope> domain;
        if (p9) domain = std::make_unique<DomainScope>(frame, c.GetCurveIndex());
        frame->GetCcvParam(moved, c);
      }
    }
  }
  crossing.parameter = c;
  QelMathAxis axis;
  double wx = 0.0;
  profile->PositionAtGuideParameter(factory, guide, frame, crossing.point, c, wx, axis);
  const QelMathVector frameNormal = axis.GetThirdDirection();
  crossing.d3 = QelMathPlane(crossing.point, frameNormal).DistanceTo(p);
  if (p4) crossing.spread = profile->ComputePlaneSpread(crossing.point, frameNormal);
  return crossing;
}

namespace {

/// The crossings of the guide with a plane surface, in order. An input error of the intersection
/// ends them with those found so far; the errors of the rest of the search pass.
class CrossingWalk {
 public:
  CrossingWalk(QelGeoFactory* factory, QelFrFCompositeCurve* guide, QelPlane* plane) {
    try {
      _Intersection = std::make_unique<QelFrFIntersectionCcvSur>(factory, guide, plane);
      _Intersection->Run();
      _Intersection->BeginningPoint();
    } catch (const QelFrFOpeInputError&) {
      _Intersection.reset();
    }
  }

  bool Next(QelFrFCCvParam& parameter) {
    if (!_Intersection) return false;
    try {
      if (_Intersection->NextPointInDomain()) {
        parameter = _Intersection->GetCcvParam();
        return true;
      }
    } catch (const QelFrFOpeInputError&) {
    }
    _Intersection.reset();
    return false;
  }

 private:
  std::unique_ptr<QelFrFIntersectionCcvSur> _Intersection;
};

/// The choice among the crossings of the planar correction, in the order of the intersection.
class CrossingChoice {
 public:
  CrossingChoice(bool p2, bool p3, bool p4, double r, double large, double ratio0)
      : _P2(p2),
        _P3(p3),
        _P4(p4),
        _R(r),
        _Ratio0(ratio0),
        _Distance(large),
        _D2(large),
        _D3(large) {}

  /// Whether the crossing replaces the best one so far; it then becomes the best.
  bool Accepts(const PlaneCrossing& crossing) {
    bool spreadBest = false;
    if (_P4 && (!_AnySpread || crossing.spread < _BestSpread)) {
      _BestSpread = crossing.spread;
      _AnySpread = spreadBest = true;
    }
    const double d1 = crossing.d1, d2 = crossing.d2, d3 = crossing.d3;
    const double dist = !_P2 ? d1 : !_P3 ? std::min(d1, d3) : std::min(d3, d2);
    bool accept = !_P3 ? dist < _Distance
                       : (d2 <= _D2 && d3 <= _D3) || (dist < _Distance && _Distance > _R) ||
                             (_Distance <= _R && _R < _D2 && d3 <= _R && d2 < _D2);
    const double ratio = dist / _R;
    if (accept && _P2 && ratio > 1 && _Ratio0 < 100 && ratio > 10 * _Ratio0) accept = false;
    if (_P4 && _AnyAccepted) accept = spreadBest;
    if (!accept) return false;
    _AnyAccepted = true;
    _Distance = dist;
    _D2 = d2;
    _D3 = d3;
    _Ratio0 = ratio;
    return true;
  }

 private:
  bool _P2, _P3, _P4;
  double _R;
  double _Ratio0;
  double _Distance, _D2, _D3;
  bool _AnyAccepted = false;
  bool _AnySpread = false;
  double _BestSpread = 0.0;
};

}  // namespace

/// Moves the contact of a planar profile to the crossing of the guide with its plane that best
/// fits, when the contact lies off that plane or the frame plane leans away from it.
void QelFrFProfileCx2::CorrectOnPlanarProfile(VersionedSearch& search) {
  Contact& contact = search.contact;
  const double r = search.r;
  const double dP = _Plane ? _Plane->DistanceTo(contact.guidePoint) : 0.0;
  double angle = 0.0;
  if (search.framePlaneKnown && _Plane && search.p7) {
    QelMathVector planeNormal = _Plane->GetNormal();
    if (planeNormal.Dot(search.normal) < 0) planeNormal = -planeNormal;
    angle = std::abs(planeNormal.GetAngleTo(search.normal));
  }
  if (!(dP > r || angle > kAngularLimit)) return;
  if (_NearlyLinear && !(search.p6 && _Chain && _Chain->HasPCurves())) return;
  if (!_Plane) return;

  const double large = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep4
                           ? search.factory->GetInfiniteLength()
                           : 1 / search.epsilon;
  CrossingChoice choice(search.p2, search.p3, search.p4, r, large, dP / r);
  search.profile = this;
  QelTemporary<QelPlane> surface(search.factory->CreatePlane(*_Plane));
  CrossingWalk walk(search.factory, search.guide, surface.Get());
  QelFrFCCvParam c;
  while (walk.Next(c)) {
    const PlaneCrossing crossing = search.MeasureCrossing(c, contact.profilePoint);
    if (!choice.Accepts(crossing)) continue;
    contact.guideParameter = crossing.parameter;
    contact.guidePoint = crossing.point;
  }
}

// ---- Nearest contact with the master guide ----

bool QelFrFProfileCx2::ComputePositionOnMasterGuide(QelGeoFactory* factory,
                                                    QelFrFCompositeCurve* guide,
                                                    QelFrFMovingFrame* frame,
                                                    QelFrFCCvParam& frameParameter,
                                                    QelFrFCCvParam& guideParameter) {
  if (!factory || !guide || !frame) {
    QelVyrnull();
    return false;
  }
  _Axis = QelMathAxis();
  if (!_Chain)
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidProfilePosition,
                              "ComputePositionOnMasterGuide");
  const Contact contact = FindContact(factory, guide, true, 0.0);
  QelFrFCompositeCurve* master = frame->GetCcvMasterGuide();

  int count = 0;
  QelFrFCCvParam* listed = nullptr;
  frame->ProjectPointMultiCcvParams(factory, contact.profilePoint, count, listed);
  const std::unique_ptr<QelFrFCCvParam[]> owned(listed);
  frameParameter = contact.guideParameter;
  if (count > 0 && master) {
    double nearest = contact.profilePoint.DistanceTo(contact.guidePoint);
    for (int k = 0; k < count; ++k) {
      const double distance = contact.profilePoint.DistanceTo(master->EvalPoint(listed[k]));
      if (distance < nearest) {
        nearest = distance;
        frameParameter = listed[k];
      }
    }
  }
  if (guide != master)
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidProfilePosition,
                              "ComputePositionOnMasterGuide");
  guideParameter = frameParameter;
  frame->GetAxisSystemAtCcvParam(frameParameter, _Axis);
  _Axis.SetOrigin(master->EvalPoint(guideParameter));
  return true;
}

}  // namespace galvorn
