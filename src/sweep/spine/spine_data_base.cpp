/*
 * Holds the input of a spine computation with its results for each G-point, and answers geometric
 * questions about them. The constructor and the setters take in sections, guides and options; the
 * allocation methods then size the result arrays, which the indexed accessors read and write.
 * Counts are stored apart from the vectors they describe, so the accessors check both before they
 * touch an entry. Further queries compare two positions on a chain, average how a profile lies on
 * its support and project the init point, while the dump writes the state to the trace stream.
 */
#include "sweep/spine/spine_data_base.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

// A smart pointer that holds such a profile gives it up through Remove, not through delete.
void QelSpineProfileRemover::operator()(QelFrFProfile* profile) const { Remove(profile); }

QelSpineAffineSpace SpineAffineSpaceOf(const std::vector<QelMathPoint>& points,
                                       const QelTolerance& tolerance) {
  QelMathSetOfPoints set;
  for (const QelMathPoint& point : points) set.AddPoint(point);
  QelSpineAffineSpace space;
  set.GetAffineSpace(tolerance, space.origin, space.first, space.second, space.third,
                     space.dimension);
  return space;
}

QelFrFSpineDiagnosis::~QelFrFSpineDiagnosis() = default;

// Negative counts become 0. _NbBases is worked out from the arguments and not from _NbCCVs and
// _NbPlanes, because members are initialised in the order of their declaration and it is declared
// before both.
QelFrFSpineDataBase::QelFrFSpineDataBase(QelGeoFactory* factory, int nbCCVs,
                                         QelFrFCompositeCurve* const* ccvs, const int* orderCCVs,
                                         int nbPlanes, const QelMathPlane* planes,
                                         const int* orderPlanes)
    : QelFrFObject(factory, nullptr),
      _Factory(factory),
      _NbBases(std::max(nbCCVs, 0) + std::max(nbPlanes, 0)),
      _NbCCVs(std::max(nbCCVs, 0)),
      _NbPlanes(std::max(nbPlanes, 0)) {
  // A null array leaves its vector empty while the count keeps the given number, so code that
  // indexes these vectors must look at their size too, as ComputeWireLayOnDirection does. Only the
  // pointers to the chains are copied, not the chains.
  if (ccvs) _Bases.assign(ccvs, ccvs + _NbCCVs);
  if (orderCCVs) _OrderCCVs.assign(orderCCVs, orderCCVs + _NbCCVs);
  if (planes) _Planes.assign(planes, planes + _NbPlanes);
  if (orderPlanes) _OrderPlanes.assign(orderPlanes, orderPlanes + _NbPlanes);
  // Without sections the spine has nothing but its two virtual ends; with at least one section, no
  // virtual end is added until SetRelimitation asks for it.
  _RelimStartOff = _RelimEndOff = _NbBases == 0 ? 1 : 0;
}

QelFrFSpineDataBase::~QelFrFSpineDataBase() = default;

// ---- Set-up ----

void QelFrFSpineDataBase::SetGuides(int n, QelFrFCompositeCurve* const* guides,
                                    const QelMathPoint* const* guidePoints, int nbGuidesPt,
                                    int pseudoGuides) {
  _NbGuides = n;
  if (guides && n != 0) _Guides.assign(guides, guides + n);
  _NbGuidesPt = nbGuidesPt;
  // Both entries are read as soon as nbGuidesPt is not 0, so the array must hold two pointers even
  // for a count of 1. The points themselves are not copied.
  if (guidePoints && nbGuidesPt != 0) _GuidePt = {guidePoints[0], guidePoints[1]};
  _PseudoGuides = pseudoGuides;
}

void QelFrFSpineDataBase::SetInitPoint(const QelMathPoint* point, int index) {
  _InitPoint = point;
  _InitPointIndex = index;
}

void QelFrFSpineDataBase::SetImposedTangents(int extremity, int wirePoseSur,
                                             const QelMathVector& start, const QelMathVector& end) {
  _TangentsImposed = 1;
  _ExtremityWithTangentImposed = extremity;
  _WirePoseSur = wirePoseSur;
  _TgStart = start;
  _TgEnd = end;
}

void QelFrFSpineDataBase::SetRelimitation(int start, int end) {
  // The start flag is also used as an offset: GetInitPointProjected adds it to a section index to
  // reach the G-point, so 1 shifts by one place.
  _RelimStartOff = start;
  _RelimEndOff = end;
}

// ---- Arrays ----

void QelFrFSpineDataBase::AllocateGPoints(int n) {
  _GPointsPrivate.assign(std::max(n, 0), QelMathPoint());
  _NbGPoints = std::max(n, 0);
}

void QelFrFSpineDataBase::AllocateGFstDers(int n) {
  // No count changes here. GetGFstDer and SetGFstDer are also bounded by _NbVirtualBases, which
  // starts at 0, so they refuse every index until it is set.
  _GFstDers.assign(std::max(n, 0), QelMathVector());
}

QelMathPoint QelFrFSpineDataBase::GetGPoint(int i) const {
  // The vector can be shorter than _NbGPoints, since GetGPoints hands it out by reference and the
  // spine may move its content away.
  if (i < 0 || i >= _NbGPoints || i >= static_cast<int>(_GPointsPrivate.size())) {
    QelVyrnull();
    return {};
  }
  return _GPointsPrivate[i];
}

void QelFrFSpineDataBase::SetGPoint(int i, const QelMathPoint& point) {
  if (i < 0 || i >= _NbGPoints || i >= static_cast<int>(_GPointsPrivate.size()))
    return QelVyrnull();
  _GPointsPrivate[i] = point;
}

QelMathVector QelFrFSpineDataBase::GetGFstDer(int i) const {
  if (i < 0 || i >= _NbVirtualBases || i >= static_cast<int>(_GFstDers.size())) {
    QelVyrnull();
    // A unit vector stands in, not a zero one, because callers such as GetInitPointProjected
    // normalise the answer and use it as a plane normal.
    return {1, 0, 0};
  }
  return _GFstDers[i];
}

void QelFrFSpineDataBase::SetGFstDer(int i, const QelMathVector& vector) {
  if (i < 0 || i >= _NbVirtualBases || i >= static_cast<int>(_GFstDers.size())) return QelVyrnull();
  _GFstDers[i] = vector;
}

QelMathPoint QelFrFSpineDataBase::GetInitPointProjected() {
  if (!_InitPoint) {
    QelVyrnull();
    return {};
  }
  int k = _InitPointIndex;
  if (_ReviewSwitch) {
    // A virtual G-point before the first section moves the sections up by one: section 2 is then
    // G-point 3. The shift is recorded under bit 1.
    k += _RelimStartOff;
    if (k != _InitPointIndex) _Diagnosis.AddDiagnosis(_InitPointIndex, k, 1);
  }
  const QelMathPlane plane(GetGPoint(k), GetGFstDer(k).Normalized());
  return plane.Project(*_InitPoint);
}

QelMathVector QelFrFSpineDataBase::ComputeWireLayOnDirection(int mode, int p) const {
  if (p < 0 || p >= _NbCCVs || p >= static_cast<int>(_Bases.size()) || !_Bases[p]) {
    QelVyrnull();
    return {};
  }
  const QelFrFCompositeCurve* chain = _Bases[p];
  // The cross product is square to both the support normal and the chain, so it points sideways
  // from the chain within the support.
  const auto lay = [&](const QelFrFCCvParam& position) {
    QelMathVector normal;
    chain->EvalNormal(position, normal);
    return normal.Cross(chain->EvalFirstDerivative(position));
  };
  const int n = chain->GetNumberOfCurves();
  if (mode == 1) {
    const QelMathPoint middle = (chain->GetStartPoint(0) + chain->GetEndPoint(n - 1)) / 2;
    std::unique_ptr<QelFrFDistanceMinPtCcv> nearest(CreateDistanceMin(
        _Factory, middle, const_cast<QelFrFCompositeCurve*>(chain), QelSkillBasic));
    return lay(nearest->GetCCvParam());
  }
  QelMathVector sum;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 5; ++k) {
      if (UsesFormerWireLayOnSamples()) {
        sum += lay(QelFrFCCvParam());  // the former samples all read the chain's default place
        continue;
      }
      QelCrvLimits limits = chain->GetCurveLimits(i);
      double low = limits.GetLow().GetParam(), high = limits.GetHigh().GetParam();
      // On a curve that runs against the chain the limits swap, so samples follow the chain. For a
      // range of 0 to 10 they fall at 0, 2, 4, 6, 8, or at 10, 8, 6, 4, 2 when reversed. The far
      // end is left out because the next curve starts there.
      if (chain->GetOrientation(i) < 0) std::swap(low, high);
      sum += lay(QelFrFCCvParam(i, QelCrvParam(low + (high - low) * k / 5.0)));
    }
  // The last curve has no successor to supply its end, so that is added here. Three curves thus
  // give 15 samples and this one, hence the division by 16.
  sum += lay(chain->GetCurveExtremityPosition(n - 1, QelFrFCompositeCurve::kEnd));
  return sum / (5.0 * n + 1);
}

// ---- Positions on a chain ----

bool QelFrFSpineDataBase::IsSamePointOnCCV(const QelFrFCompositeCurve* ccv,
                                           const QelFrFCCvParam& p1, const QelFrFCCvParam& p2,
                                           double tolerance) const {
  if (!ccv) {
    QelVyrnull();
    return false;
  }
  // Closeness in space is necessary but not enough: a chain that crosses itself passes one place
  // at two distant positions, which only the lengths below tell apart.
  if (ccv->EvalPoint(p1).DistanceTo(ccv->EvalPoint(p2)) > tolerance) return false;
  const auto lengthOn = [&](int curve, const QelCrvParam& a, const QelCrvParam& b) {
    return std::abs(QelMassProperties1D(GetSoftwareConfiguration(), ccv->GetCurve(curve))
                        .GetLengthFromParams(a, b));
  };
  const int i1 = p1.GetCurveIndex(), i2 = p2.GetCurveIndex();
  if (i1 == i2) return lengthOn(i1, p1.GetCrvParam(), p2.GetCrvParam()) <= tolerance;

  const int last = ccv->GetNumberOfCurves() - 1;
  const bool closed = ccv->IsClosed() != 0;
  if (std::abs(i1 - i2) > 1 && !closed) return false;
  // On each curve, the extremity that faces the other; across the closing joint of a closed chain,
  // only the first and the last curve swap.
  const bool acrossClosure = closed && std::min(i1, i2) == 0 && std::max(i1, i2) == last;
  // Of two neighbours, the higher curve is measured to its start and the lower to its end. For
  // curves 0 and 3 of a closed chain of four, it is the start of 0 and the end of 3.
  const auto facing = [&](int curve, int other) {
    const bool higher = curve > other;
    const bool start = acrossClosure ? !higher : higher;
    return ccv->GetCurveExtremityParam(
        curve, start ? QelFrFCompositeCurve::kStart : QelFrFCompositeCurve::kEnd);
  };
  const double first = lengthOn(i1, p1.GetCrvParam(), facing(i1, i2));
  if (first > tolerance) return false;
  // The two pieces share one tolerance: with 0.01, lengths of 0.004 and 0.005 pass, while 0.006
  // and 0.006 fail although each is short enough alone.
  return first + lengthOn(i2, p2.GetCrvParam(), facing(i2, i1)) <= tolerance;
}

// ---- Dump ----

namespace {

template <class Value>
void Line(QelVyrOutput& out, const char* name, const Value& value) {
  out << name << " = " << value << "\n";
}

template <class Value>
void Array(QelVyrOutput& out, const char* name, std::span<const Value> values, std::size_t count) {
  out << name;
  if (values.empty()) {
    out << " = NULL\n";
    return;
  }
  out << " = " << static_cast<const void*>(values.data());
  for (std::size_t k = 0; k < std::min(count, values.size()); ++k) out << " | " << values[k];
  out << "\n";
}

template <class Value>
void Array(QelVyrOutput& out, const char* name, const std::vector<Value>& values, int count) {
  // A negative count must become 0 before the cast, or it would turn into a huge unsigned number
  // and print the whole vector.
  Array(out, name, std::span<const Value>(values), static_cast<std::size_t>(std::max(count, 0)));
}

}  // namespace

void QelFrFSpineDataBase::Dump() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  // Chains are listed as plain addresses and planes by their origins, so the dump never evaluates
  // a curve.
  std::vector<const void*> bases(_Bases.begin(), _Bases.end());
  std::vector<const void*> guides(_Guides.begin(), _Guides.end());
  std::vector<QelMathPoint> planeOrigins;
  for (const QelMathPlane& plane : _Planes) planeOrigins.push_back(plane.GetOrigin());
  Line(out, "_Version", _Version);
  Line(out, "_NbBases", _NbBases);
  Array(out, "_Bases", bases, _NbCCVs);
  Line(out, "_NbCCVs", _NbCCVs);
  Array(out, "_OrderCCVs", _OrderCCVs, _NbCCVs);
  Line(out, "_NbPlanes", _NbPlanes);
  Array(out, "_Planes", planeOrigins, _NbPlanes);
  Array(out, "_OrderPlanes", _OrderPlanes, _NbPlanes);
  Line(out, "_NbGuides", _NbGuides);
  Line(out, "_NbGuidesPt", _NbGuidesPt);
  Array(out, "_Guides", guides, _NbGuides);
  Array(out, "_GuideOrn", _GuideOrn, _NbGuides);
  Line(out, "_PseudoGuides", _PseudoGuides);
  if (_InitPoint)
    out << "_InitPoint *" << static_cast<const void*>(_InitPoint) << " = " << *_InitPoint << "\n";
  else
    out << "_InitPoint = NULL\n";
  Line(out, "_InitPointIndex", _InitPointIndex);
  Array(out, "_GPointsPrivate", _GPointsPrivate, _NbGPoints);
  Line(out, "_NbGPoints", _NbGPoints);
  Array(out, "_GravityProfil", _GravityProfil, _NbGPoints);
  Array(out, "_GFstDers", _GFstDers, _NbBases);
  for (const QelMathPoint* point : _GuidePt) {
    if (point)
      Line(out, "_GuidePt", *point);
    else
      out << "_GuidePt = NULL\n";
  }
  Array(out, "_GDiagnosis", _GDiagnosis, _NbVirtualBases);
  Array(out, "_GValideTgt", _GValideTgt, _NbVirtualBases);
  Array(out, "_TgAtIntersections", _TgAtIntersections, _NbGuides * _NbVirtualBases);
  Array(out, "_TgGuideInutilisable", _TgGuideInutilisable, _NbGuides * _NbVirtualBases);
  Line(out, "_TangentsImposed", _TangentsImposed);
  Line(out, "_ExtremityWithTangentImposed", _ExtremityWithTangentImposed);
  Line(out, "_WirePoseSur", _WirePoseSur);
  Line(out, "_TgStart", _TgStart);
  Line(out, "_TgEnd", _TgEnd);
  Array(out, "_GuideMustBeInverted", _GuideMustBeInverted, _NbGuides);
  Line(out, "_RelimStartOff", _RelimStartOff);
  Line(out, "_RelimEndOff", _RelimEndOff);
  Line(out, "_NbVirtualBases", _NbVirtualBases);
  Array(out, "_B2B", _B2B, _NbVirtualBases);
}

}  // namespace galvorn
