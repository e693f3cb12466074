/*
 * Builds three perpendicular axes along a spine, the third on the tangent and the other two
 * steered by a viewing direction. That direction is either one for the whole spine or one per
 * domain with a turn angle, and it can be blended with the curve's binormal. Two option flags
 * choose the route, and the route for values alone repeats the steps of the one with derivatives
 * so that both agree. The direction tables are dropped when the smoothing mode or the number of
 * domains changes. The later methods project points on the spine with a cached projector and turn
 * the feet into frame parameters through the spine mapping.
 */
#include "sweep/frame/ortho_frame.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelMvFrOrthoCx2::QelMvFrOrthoCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine)
    : QelFrFMovingFrameCx2(model, spine) {
  Init();
}

QelMvFrOrthoCx2::QelMvFrOrthoCx2(const QelMvFrOrthoCx2& model) : QelFrFMovingFrameCx2(model) {
  // This resets the options and tables even in a copy, so Duplicate has to put them back
  // afterwards.
  Init();
}

QelMvFrOrthoCx2::~QelMvFrOrthoCx2() = default;

void QelMvFrOrthoCx2::Init() {
  _Type = 2;
  _FollowBinormal = 0;
  _DomainDirections = 0;
  _ClosureFailed = 0;
  _CachedDomain = -1;
  _Current.Clear();
  _Reference.Clear();
  _RefSpine = nullptr;
  _DomainsImposed = 0;
  _Projector.reset();
}

void QelMvFrOrthoCx2::SetDirectionOptions(int domainDirections, int followBinormal) {
  _DomainDirections = domainDirections;
  _FollowBinormal = followBinormal;
  // Following the binormal needs domain directions. Options (0, 1) become (1, 1), while (2, 1)
  // keeps its 2.
  if (followBinormal != 0) _DomainDirections = domainDirections != 0 ? domainDirections : 1;
}

QelMovingFrameStruct QelMvFrOrthoCx2::GetMovingFrameStruct() {
  QelMovingFrameStruct description = QelFrFMovingFrameCx2::GetMovingFrameStruct();
  if (description.type == 2) {
    description.domainDirections = static_cast<unsigned char>(_DomainDirections);
  }
  return description;
}

void QelMvFrOrthoCx2::SetSmoothingMode(int mode) {
  // The comparison needs the old mode, so it comes before the base class is given the new one.
  // Setting the same mode again keeps the tables.
  if (mode != GetSmoothingMode()) DropCurrentTables();
  QelFrFMovingFrameCx2::SetSmoothingMode(mode);
}

// Tables of another number of domains would be read past their end.
void QelMvFrOrthoCx2::SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                                 const int* crvIndexHigh) {
  // ProjectPointSingle reads this flag to restrict its search to the current domain; passing no
  // domains lifts the restriction.
  _DomainsImposed = n >= 1 ? 1 : 0;
  if (n != _Current.Size()) DropCurrentTables();
  QelFrFMovingFrameCx2::SetDomains(domains, n, crvIndexLow, crvIndexHigh);
}

void QelMvFrOrthoCx2::ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                        QelMathVector& e2, QelMathVector& e3) {
  // The viewing direction is computed on first use. If there is still none after that, the outputs
  // are left as they came.
  if (!_ViewingDirection) ComputeViewingDirection();
  if (!_ViewingDirection) {
    QelVyrnull();
    return;
  }
  if (_FollowBinormal) {
    QelMathAxis axis;
    // The binormal depends on higher derivatives of the spine, so the full evaluation runs and its
    // derivative axes are simply not requested.
    GetAxisSystemDerivatives(w, axis, nullptr, nullptr);
    origin = axis.GetOrigin();
    e1 = axis.GetFirstDirection().Normalized();
    e2 = axis.GetSecondDirection().Normalized();
    e3 = axis.GetThirdDirection().Normalized();
    return;
  }
  if (_DomainDirections) {
    DomainAxisSystem(w, origin, e1, e2, e3);
    // The turn inside the domain mixes e1 and e2, and rounding can move their lengths slightly off
    // 1.
    e1 = e1.Normalized();
    e2 = e2.Normalized();
    e3 = e3.Normalized();
    return;
  }
  QelMathVector first;
  EvalSpine(w, &origin, &first);
  e3 = first.Normalized();
  // This is only a first value: the call below replaces it with the part perpendicular to the
  // tangent.
  e2 = *_ViewingDirection;
  OrthonormalizeAxes(e1, e2, e3);
}

// On entry e2 is a hint that must not be parallel to the unit vector e3, or the product vanishes.
// With e2 = (0,1,1) and e3 = (0,0,1), e1 becomes (1,0,0) and e2 becomes (0,1,0).
void QelMvFrOrthoCx2::OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) {
  e1 = ComputeVectorialProduct(e2, e3);
  e2 = ComputeVectorialProduct(e3, e1);
}

// The normal is the spine's first derivative, not normalized. Its own derivatives are therefore
// the second and third derivatives of the spine, one order above those of the point.
bool QelMvFrOrthoCx2::GetPointAndNormalDerivatives(double w, QelMathPoint* point,
                                                   QelMathVector* normal, QelMathVector* pointFirst,
                                                   QelMathVector* normalFirst,
                                                   QelMathVector* pointSecond,
                                                   QelMathVector* normalSecond) {
  if (!normal) {
    QelVyrnull();
    return false;
  }
  QelMathPoint p;
  QelMathVector first, second, third;
  // A request for the third derivative also sets this flag, so the spine is never asked for the
  // third without the second.
  const bool wantSecond = normalFirst || pointSecond || normalSecond;
  EvalSpine(w, &p, &first, wantSecond ? &second : nullptr, normalSecond ? &third : nullptr);
  if (point) *point = p;
  *normal = first;
  if (pointFirst) *pointFirst = first;
  if (normalFirst) *normalFirst = second;
  if (pointSecond) *pointSecond = second;
  if (normalSecond) *normalSecond = third;
  return true;
}

namespace {

// The unit vector of a product and its derivatives, from those of its factors.
void CrossWithDerivatives(const QelMathVector& a, const QelMathVector& da, const QelMathVector& d2a,
                          const QelMathVector& b, const QelMathVector& db, const QelMathVector& d2b,
                          QelMathVector& out, QelMathVector& dOut, QelMathVector& d2Out) {
  // The product rule is applied to the raw product first. Normalizing comes last because it
  // rewrites all three vectors together and needs their raw values.
  out = a.Cross(b);
  dOut = da.Cross(b) + a.Cross(db);
  d2Out = d2a.Cross(b) + da.Cross(db) * 2.0 + a.Cross(d2b);
  QelFrFMovingFrameCx2::NormalizeWithDerivatives(&out, &dOut, &d2Out);
}

}  // namespace

bool QelMvFrOrthoCx2::GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                               QelMathAxis* second) {
  // ComputeAxisSystem computes a missing viewing direction, but this method does not, so the
  // direction has to exist before the call.
  if (!_ViewingDirection) {
    QelVyrnull();
    return false;
  }
  QelMathVector v = *_ViewingDirection;
  int domain = GetCurrentDomain();
  if (_DomainDirections) ComputeDomainDirection(w, v, domain);

  QelMathPoint p;
  QelMathVector n, dp, dn, d2p, d2n;
  GetPointAndNormalDerivatives(w, &p, &n, &dp, &dn, &d2p, &d2n);

  // Without the binormal the direction is constant within the domain, and these keep their default
  // value.
  QelMathVector dv, d2v;
  if (_FollowBinormal) {
    int status = 0;
    // The copy keeps the reference apart from v, which also receives the result.
    QelMathVector reference = v;
    ComputeBinormalDirection(reference, dp, d2p, d2n, &v, &dv, &d2v, status);
  }
  QelMathVector e3 = n, de3 = dn, d2e3 = d2n;
  NormalizeWithDerivatives(&e3, &de3, &d2e3);
  QelMathVector e1, de1, d2e1;
  // The order of the factors matters: v by e3, then e3 by e1, gives the same handedness as
  // OrthonormalizeAxes.
  CrossWithDerivatives(v, dv, d2v, e3, de3, d2e3, e1, de1, d2e1);
  QelMathVector e2, de2, d2e2;
  CrossWithDerivatives(e3, de3, d2e3, e1, de1, d2e1, e2, de2, d2e2);

  if (_DomainDirections && domain >= 0 && domain < _Current.Size()) {
    const double a = _Current.angles[domain];
    double c = 1, s = 0;
    TurnOf(a, c, s);
    // The old x is kept because y still needs it after x is overwritten. A quarter turn, c = 0 and
    // s = 1, makes e1 the old e2 and e2 the negated old e1. The angle is constant within a domain,
    // so the derivatives take the same turn.
    auto turn = [c, s](QelMathVector& x, QelMathVector& y) {
      const QelMathVector x0 = x;
      x = x0 * c + y * s;
      y = y * c - x0 * s;
    };
    turn(e1, e2);
    turn(de1, de2);
    turn(d2e1, d2e2);
  }
  axis.SetOrigin(p);
  axis.SetRawDirections(e1, e2, e3);
  if (first) {
    // The derivative axes borrow the axis type as a container: the origin carries the derivative
    // of the point, and the directions are set raw because they need not have unit length.
    first->SetOrigin(QelMathPoint(dp));
    first->SetRawDirections(de1, de2, de3);
  }
  if (second) {
    second->SetOrigin(QelMathPoint(d2p));
    second->SetRawDirections(d2e1, d2e2, d2e3);
  }
  return true;
}

// The values of `GetAxisSystemDerivatives` without the binormal, by the same operations: a
// vector's unit and a product's do not depend on their derivatives.
void QelMvFrOrthoCx2::DomainAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                       QelMathVector& e2, QelMathVector& e3) {
  QelMathVector v = *_ViewingDirection;
  int domain = GetCurrentDomain();
  ComputeDomainDirection(w, v, domain);

  QelMathVector n;
  if (SpineOrdersAreSeparate()) {
    EvalSpine(w, &origin, &n);
  } else {
    // The spine is asked for as many derivatives as the full evaluation asks, so that its point
    // and tangent are those that the full evaluation gets.
    QelMathVector dp, dn, d2p, d2n;
    GetPointAndNormalDerivatives(w, &origin, &n, &dp, &dn, &d2p, &d2n);
  }
  e3 = n;
  NormalizeWithDerivatives(&e3, nullptr, nullptr);
  e1 = v.Cross(e3);
  NormalizeWithDerivatives(&e1, nullptr, nullptr);
  e2 = e3.Cross(e1);
  NormalizeWithDerivatives(&e2, nullptr, nullptr);
  // A domain index outside the table leaves the axes unturned, as in the full evaluation.
  if (domain >= 0 && domain < _Current.Size()) {
    const double a = _Current.angles[domain];
    double c = 1, s = 0;
    TurnOf(a, c, s);
    const QelMathVector x0 = e1;
    e1 = x0 * c + e2 * s;
    e2 = e2 * c - x0 * s;
  }
}

// Keeps the cosine and sine of the last angle, since successive points of one domain share it.
// Comparing bits instead of values tells 0.0 from -0.0 and lets a repeated NaN match itself, which
// == would not do.
void QelMvFrOrthoCx2::TurnOf(double angle, double& c, double& s) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(angle);
  if (!_HasTurn || bits != _TurnAngleBits) {
    _TurnCos = std::cos(angle);
    _TurnSin = std::sin(angle);
    _TurnAngleBits = bits;
    _HasTurn = true;
  }
  c = _TurnCos;
  s = _TurnSin;
}

void QelMvFrOrthoCx2::ComputeBinormalDirection(const QelMathVector& reference,
                                               const QelMathVector& dp, const QelMathVector& d2p,
                                               const QelMathVector& d2n, QelMathVector* out,
                                               QelMathVector* dOut, QelMathVector* d2Out,
                                               int& status) {
  if (!out) {
    status = 1;
    return;
  }
  status = 0;
  // The weight is the binormal's share and the reference gets the rest. With a binormal of (0,0,1)
  // and a reference of (1,0,0), the blend is (0.1,0,0.9) before normalizing. A planar spine or a
  // domain flagged 1 uses the reference alone.
  double weight = 0.9;
  const int current = GetCurrentDomain();
  if (_SpineClass == kPlanar ||
      (current < static_cast<int>(_Current.flags.size()) && _Current.flags[current] == 1)) {
    weight = 0.0;
  }
  QelMathVector t = dp, dt = d2p, d2t = d2n;
  NormalizeWithDerivatives(&t, &dt, &d2t);
  // The binormal is not of unit length here: its length is the rate at which the unit tangent
  // turns.
  const QelMathVector b = t.Cross(dt);
  // The other term of the product rule, dt by dt, is zero.
  const QelMathVector db = t.Cross(d2t);
  const QelMathVector d2b = dt.Cross(d2t);
  // A radius of curvature beyond 1e10 times the model scale is a straight stretch.
  const double bend = dp.Cross(d2p).Norm();
  // The cube of the speed over this product's length is the radius of curvature. At unit speed on
  // a circle of radius 5 the product is 0.2, and 1 / 0.2 gives 5. The zero test comes first to
  // avoid the division on a straight line.
  if (bend == 0.0 || std::pow(dp.Norm(), 3) / bend > FrameTolerance().GetScale() * 1e10) {
    weight = 0.0;
  }
  QelMathVector value = b * weight + reference * (1.0 - weight);
  QelMathVector first = db * weight;
  QelMathVector second = d2b * weight;
  // The two parts can cancel: a reference of (0,0,1) and a binormal of (0,0,-1/9) sum to zero. No
  // direction could be normalized from that, so the reference is returned with zero derivatives.
  if (value.Norm() >= 1e-12) {
    NormalizeWithDerivatives(&value, &first, &second);
  } else {
    value = reference;
    first = second = QelMathVector();
  }
  *out = value;
  if (dOut) *dOut = first;
  if (d2Out) *d2Out = second;
}

bool QelMvFrOrthoCx2::GetBinormalDirectionAt(const QelMathVector& reference, double w,
                                             QelMathVector& out) {
  QelMathPoint p;
  QelMathVector n, dp, dn, d2p, d2n;
  GetPointAndNormalDerivatives(w, &p, &n, &dp, &dn, &d2p, &d2n);
  int status = 1;
  ComputeBinormalDirection(reference, dp, d2p, d2n, &out, nullptr, nullptr, status);
  return status == 0;
}

// Lets the start, middle and end of the domain vote on whether the binormal points with the
// direction or against it. Votes of -1, -1 and +1 sum to -1 and return 1. The domain number counts
// from 1, the frame's own index from 0.
int QelMvFrOrthoCx2::IsDirectionAgainstBinormal(int domainNumber, const QelMathVector& direction) {
  const int saved = GetCurrentDomainIndex();
  const bool move = GetCurrentDomain() != domainNumber - 1 || saved == -1;
  if (move) SetCurrentDomain(domainNumber - 1);
  // The caller's domain is put back on every way out, including the early return for a missing
  // interval and an exception.
  QelScopeExit restore([&] {
    if (move) SetCurrentDomain(saved);
  });
  const QelMathInterval* interval = GetDomain(domainNumber - 1);
  if (!interval) return 0;
  const double small = FrameTolerance().GetZeroRatio();
  int sum = 0;
  for (const double w : {interval->GetStart(), interval->GetMiddle(), interval->GetEnd()}) {
    QelMathPoint p;
    QelMathVector n, dp, dn, d2p, d2n;
    GetPointAndNormalDerivatives(w, &p, &n, &dp, &dn, &d2p, &d2n);
    QelMathVector t = dp, dt = d2p;
    NormalizeWithDerivatives(&t, &dt, nullptr);
    const QelMathVector b = t.Cross(dt);
    // A nearly straight spot has no usable binormal and casts no vote.
    if (b.SquareNorm() > small) {
      const double dot = b.Dot(direction);
      sum += dot > 0 ? 1 : dot < 0 ? -1 : 0;
    }
  }
  // A zero sum means that no point voted or that the votes cancelled. It is reported, and the
  // answer is then 0.
  if (sum == 0) qelvyrerror();
  return sum < 0 ? 1 : 0;
}

QelFrFMovingFrame* QelMvFrOrthoCx2::Duplicate() {
  // The copy constructor has cleared both options and the tables, so they are restored by hand;
  // tables are copied only when domain directions are in use.
  auto* copy = new QelMvFrOrthoCx2(*this);
  copy->_DomainDirections = _DomainDirections;
  copy->_FollowBinormal = _FollowBinormal;
  if (_DomainDirections) {
    copy->CopyDomainDirections(*this);
    copy->SetCcvMasterGuide(_Spine);
  }
  return copy;
}

void QelMvFrOrthoCx2::CopyDomainDirections(const QelMvFrOrthoCx2& from) {
  _DomainDirections = from._DomainDirections;
  if (!_DomainDirections) return;
  // Below this level the copy keeps the 0 that Init gave it.
  if (from.GetVyrLevel() >= QelVyrVersionLevel_Sweep_FillTwistReductionAtClosure) {
    _ClosureFailed = from._ClosureFailed;
  }
  bool expected = false;
  // An existing reference table wins over the current one. When the current table stands in, the
  // source's own spine goes with it, so that a table stays paired with its spine.
  if (from._Reference.Exist()) {
    expected = true;
    _RefSpine = from._RefSpine;
    _Reference = from._Reference;
  } else if (from._Current.Exist()) {
    expected = true;
    _RefSpine = QelChainRef::Share(from._Spine);
    _Reference = from._Current;
  }
  if (from._Current.Exist()) {
    _Current = from._Current;
    // One flag per domain is needed; added flags are 0, which leaves the binormal's share
    // unchanged.
    _Current.flags.resize(_Current.Size(), 0);
  }
  if (expected && (!_RefSpine || !_Reference.Exist())) {
    _Current.Clear();
    _RefSpine = nullptr;
    qelvyrerrordebug();
  }
}

// ---- Projections ----

void QelMvFrOrthoCx2::ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point,
                                        const double* tolerance, int curveIndex, int& count,
                                        double** params, QelFrFCCvParam** positions) {
  // Clearing the outputs first means that the early returns below leave a zero count and null
  // arrays.
  count = 0;
  if (params) *params = nullptr;
  if (positions) *positions = nullptr;
  if (!factory) {
    QelVyrnull();
    return;
  }
  std::unique_ptr<QelFrFProjectionPtCcv> temporary;
  QelFrFProjectionPtCcv* projector = nullptr;
  // An index of -1 searches the whole spine with the cached projector. A single curve gets a
  // temporary one, so that its curve rank does not stay set on the cached one. Ranks count from 1,
  // so index 2 becomes rank 3.
  if (curveIndex == -1) {
    if (_Projector) {
      _Projector->SetPoint(point);
      _Projector->Run();
    } else {
      _Projector = std::make_unique<QelFrFProjectionPtCcv>(factory, _Spine, point, nullptr);
    }
    projector = _Projector.get();
  } else {
    temporary = std::make_unique<QelFrFProjectionPtCcv>(factory, _Spine, point, nullptr);
    temporary->SetCurveRank(curveIndex + 1);
    projector = temporary.get();
  }
  // The cached projector gets the factory's resolution back, whatever happens.
  QelScopeExit restoreTolerance([&] {
    if (tolerance && projector == _Projector.get())
      _Projector->SetTolerance(factory->GetResolution(0));
  });
  if (tolerance) projector->SetTolerance(*tolerance);
  projector->BeginningPoint();
  const int n = projector->GetNumberOfPoints();
  if (n == 0) return;

  std::unique_ptr<double[]> w;
  std::unique_ptr<QelFrFCCvParam[]> spinePositions;
  if (params) {
    w = std::make_unique<double[]>(n);
    // An entry keeps this -1 when there is no mapping to convert its foot.
    for (int i = 0; i < n; ++i) w[i] = -1.0;
  }
  if (positions) spinePositions = std::make_unique<QelFrFCCvParam[]>(n);
  QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  // Both tests are needed: the arrays hold n entries, and the projector may run out sooner. The
  // count ends as the number of entries filled.
  while (count < n && projector->NextPoint()) {
    int curve = 0;
    const QelCrvParam param = projector->GetParam(curve);
    if (w) {
      if (mapping) {
        w[count] = mapping->GetGlobalParam(curve, &param);
      } else {
        QelVyrnull();
      }
    }
    if (spinePositions) spinePositions[count] = QelFrFCCvParam(curve, param);
    ++count;
  }
  // The caller takes over the arrays and must free them with delete[]. Until here an exception
  // would have released them.
  if (params) *params = w.release();
  if (positions) *positions = spinePositions.release();
}

// The working data of one single projection: the kept solution and the nearest one outside the
// current domain, by squared distance.
struct QelMvFrOrthoCx2::SingleProjection {
  explicit SingleProjection(const QelMathPoint& at) : point(at) {}

  // This refers to the caller's point, so the search must not outlive the call that made it.
  const QelMathPoint& point;
  /// The current domain, when the domains were imposed.
  const QelMathInterval* restriction = nullptr;
  int domain = -1;
  QelFrFCompositeCurveMapping* mapping = nullptr;
  // Counts the feet accepted as inside the current domain, whereas the next field counts every
  // foot visited.
  int found = 0;
  int scanned = 0;
  bool haveKept = false;
  QelFrFCCvParam kept;
  double keptW = -1.0;
  double keptDistance = 0.0;
  bool haveOutside = false;
  QelFrFCCvParam outside;
  double outsideW = -1.0;
  double outsideDistance = 0.0;

  double FrameParam(const QelFrFCCvParam& at) const {
    if (!mapping) {
      QelVyrnull();
      return -1.0;
    }
    return mapping->GetGlobalParam(at.GetCurveIndex(), &at.GetCrvParam());
  }
};

// Prepares the cached projector, tries the direct search for the nearest foot, and visits all feet
// if that is not allowed or gives nothing. The tolerance and the curve index are ignored. The
// value of ok is a number of feet, so it can exceed 1.
void QelMvFrOrthoCx2::ProjectPointSingle(QelGeoFactory* factory, const QelMathPoint& point,
                                         const double* /*tolerance*/, int /*curveIndex*/, int& ok,
                                         double* w, QelFrFCCvParam* position) {
  ok = 0;
  SingleProjection search(point);
  if (_DomainsImposed) {
    search.domain = GetCurrentDomain();
    search.restriction = GetDomain(search.domain);
  }
  if (!_Projector) {
    _Projector = std::make_unique<QelFrFProjectionPtCcv>(factory, _Spine, point, nullptr);
  } else {
    _Projector->SetPoint(point);
  }
  search.mapping = GetSpineMapping();
  const int level = GetVyrLevel();
  // With a restriction, older levels go straight to the full scan.
  const bool fast =
      !search.restriction || level >= QelVyrVersionLevel_Sweep_OptimProjectBestPointOnCurrentDomain;
  if (!fast || !ProjectOnBestPoint(search)) ScanProjections(search);
  ok = search.found;
  if (w) *w = search.keptW;
  if (position) *position = search.kept;
}

// The nearest foot on the spine, when it lies on the current domain's curve or nothing restricts.
bool QelMvFrOrthoCx2::ProjectOnBestPoint(SingleProjection& search) {
  int curve = -1;
  QelCrvParam param;
  // Nothing is written to the search before both tests pass, so a scan after a refusal begins from
  // the initial state.
  if (!_Projector->FindBestPoint(curve, param)) return false;
  if (search.restriction && curve != search.domain) return false;
  search.kept = QelFrFCCvParam(curve, param);
  search.keptW = search.FrameParam(search.kept);
  search.found = 1;
  return true;
}

// Every foot: the nearest, or with a restriction the nearest inside the current domain. The
// nearest outside it wins when the kept one is farther by more than a resolution.
void QelMvFrOrthoCx2::ScanProjections(SingleProjection& search) {
  _Projector->Run();
  const int level = GetVyrLevel();
  const double small = FrameTolerance().GetZeroRatio();
  const double scale = FrameTolerance().GetScale();
  search.outsideDistance =
      level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? scale * scale / small : 1.0 / small;
  const QelMathInterval* restriction = search.restriction;
  _Projector->BeginningPoint();
  while (_Projector->NextPoint()) {
    int curve = 0;
    const QelCrvParam param = _Projector->GetParam(curve);
    const QelFrFCCvParam at(curve, param);
    const double d = _Spine->EvalPoint(at).SquareDistanceTo(search.point);
    ++search.scanned;
    const double atW = search.FrameParam(at);
    // Measures how far the foot lies outside the domain. For a domain from 0.2 to 0.5, a foot at
    // 0.6 has a gap of 0.1 and one at 0.3 has none. Without a restriction every foot counts as
    // inside.
    const double gap = !restriction                    ? 0.0
                       : atW < restriction->GetStart() ? restriction->GetStart() - atW
                       : atW > restriction->GetEnd()   ? atW - restriction->GetEnd()
                                                       : 0.0;
    if (gap <= small) {
      ++search.found;
      // The strict comparison keeps the first of two equally near feet.
      if (!search.haveKept || d < search.keptDistance) {
        search.haveKept = true;
        search.keptDistance = d;
        search.kept = at;
        search.keptW = atW;
      }
    } else if (search.scanned == 1 || !search.haveOutside || d < search.outsideDistance) {
      search.haveOutside = true;
      search.outsideDistance = d;
      search.outside = at;
      search.outsideW = atW;
    }
  }
  // No foot lies inside the domain, so the nearest one outside is returned and all scanned feet
  // are counted. If there were none at all, the count stays 0 and the parameter -1.
  if (restriction && !search.haveKept) {
    search.found = search.scanned;
    search.kept = search.outside;
    search.keptW = search.outsideW;
    search.keptDistance = search.outsideDistance;
    search.haveKept = search.haveOutside;
  }
  const double eps = level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? scale * 0.001
                     : _Factory                                     ? _Factory->GetResolution(0)
                                : QelGetDefaultTolerance().GetResolution();
  // The distances are squared. With an inside foot at 3 and an outside one at 2, the difference is
  // 9 - 4 = 5, so the outside foot wins at any tolerance below 5. The number found is not changed
  // by this swap.
  if (search.haveKept && search.haveOutside && search.keptDistance - search.outsideDistance > eps) {
    search.kept = search.outside;
    search.keptW = search.outsideW;
  }
}

}  // namespace galvorn
