// The per-domain reference directions of the orthogonal frame, and how they follow a new spine.

#include <cmath>
#include <numbers>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/frame/ortho_frame.h"

namespace galvorn {

// Gives 0 inside the closed interval and otherwise the gap to its nearer end: for the domain [2,
// 5], w = 1.5 gives 0.5 and w = 7 gives 2. An absent domain also gives 0, so
// ComputeDomainDirection then keeps its current domain instead of searching for another.
double QelMvFrOrthoCx2::DistanceToDomain(double w, int domain) const {
  const QelMathInterval* interval = GetDomain(domain);
  if (!interval) return 0.0;
  if (w < interval->GetStart()) return interval->GetStart() - w;
  if (w > interval->GetEnd()) return w - interval->GetEnd();
  return 0.0;
}

// The strict comparison gives a shared boundary to the earlier domain: with [0, 1] and [1, 2], w =
// 1 is at distance 0 from both and the result is 0. Without domains the result is 0 as well.
int QelMvFrOrthoCx2::NearestDomain(double w) const {
  int nearest = 0;
  double best = 0.0;
  for (int i = 0; i < GetNbDomains(); ++i) {
    const double d = DistanceToDomain(w, i);
    if (i == 0 || d < best) {
      nearest = i;
      best = d;
    }
  }
  return nearest;
}

void QelMvFrOrthoCx2::SetDomainDirection(int domainNumber, const QelMathVector& direction,
                                         double angle, int reference) {
  DirectionTables& tables = reference ? _Reference : _Current;
  if (domainNumber < 1 || domainNumber > tables.Size()) {
    QelVyrnull();
    return;
  }
  tables.directions[domainNumber - 1] = direction;
  tables.angles[domainNumber - 1] = angle;
  // The flag is cleared on each write, so a caller that knows the real flag has to store it after
  // this call, as AddDomainDirection and TransferDirectionTables do.
  tables.flags[domainNumber - 1] = 0;
}

// The direction is settled in layers: first the common viewing direction, then the table entry of
// the current domain, and finally the entry of the domain that holds w. An early return therefore
// leaves the best answer found so far. The call also has lasting effects: it can create the
// domains, build the tables and change the current domain.
void QelMvFrOrthoCx2::ComputeDomainDirection(double w, QelMathVector& direction, int& domain) {
  if (!_ViewingDirection) {
    QelVyrnull();
  } else {
    direction = *_ViewingDirection;
  }
  domain = GetCurrentDomain();
  if (_Current.Exist() && domain < _Current.Size()) direction = _Current.directions[domain];

  if (_SpineClass == kNotAnalysed) AnalyseWholeSpine();
  if (!_DomainDirections || _SpineClass == kPlanar || _SpineClass == kStraight) return;

  if (GetNbDomains() == 0 && _Spine) {
    const int n = _Spine->GetNumberOfCurves();
    std::vector<QelMathInterval> domains(n);
    std::vector<int> curves(n);
    for (int i = 0; i < n; ++i) {
      double a = 0.0, b = 0.0;
      GetFrameParam(_Spine->GetCurveExtremityPosition(i, QelFrFCompositeCurve::kStart), a);
      GetFrameParam(_Spine->GetCurveExtremityPosition(i, QelFrFCompositeCurve::kEnd), b);
      // A curve may run against the frame parameter, so the two ends are sorted: a start at 5 and
      // an end at 2 give the interval [2, 5]. DistanceToDomain relies on start not exceeding end.
      domains[i] = {std::min(a, b), std::max(a, b)};
      curves[i] = i;
    }
    _DomainsImposed = 0;
    QelFrFMovingFrameCx2::SetDomains(domains.data(), n, curves.data(), curves.data());
    // No domain index equals -1, so the test below sees a change of domain and the tables are
    // built for the new intervals.
    _CachedDomain = -1;
    domain = NearestDomain(w);
    SetCurrentDomain(domain);
  }

  const bool sameDomain = domain == _CachedDomain;
  if (!sameDomain && GetNbDomains() > 0) {
    if (_Current.Exist() && _Current.Size() != GetNbDomains()) _Current.Clear();
    // A failed closure is remembered so that the tables are not rebuilt, and the same error not
    // reported, at each evaluation. With the tables gone, the direction stays the common viewing
    // direction.
    if (!_Current.Exist() && !_ClosureFailed) BuildDirectionTables();
  }
  if (_DomainsImposed && sameDomain) return;

  // A parameter that overshoots the current domain by no more than the noise tolerance stays in
  // it, so rounding at a boundary does not switch the reference direction.
  if (DistanceToDomain(w, GetCurrentDomain()) > FrameTolerance().GetNoiseRatio()) {
    domain = NearestDomain(w);
  } else {
    domain = GetCurrentDomain();
  }
  if (_Current.Exist() && domain < _Current.Size()) {
    direction = _Current.directions[domain];
  } else if (!_ClosureFailed) {
    int spineClass = 0;
    QelMathPlane plane;
    direction = AnalyseSpine(domain + 1, 0, spineClass, plane);
  }
  _CachedDomain = domain;
  SetCurrentDomain(domain);
}

// One pass per domain, and one more back to the first domain of a closed spine to check that the
// carried frame comes back where it started. The caller's current domain comes back.
void QelMvFrOrthoCx2::BuildDirectionTables() {
  const int saved = GetCurrentDomainIndex();
  QelScopeExit restore([&] { SetCurrentDomain(saved); });
  const int n = GetNbDomains();
  _Current.Allocate(n);
  // For a closed spine of three domains there are four passes, and the fourth visits domain 1
  // again with the frame carried from the end of domain 3.
  const int passes = _Spine && _Spine->IsClosed() ? n + 1 : n;
  Carried carried;
  for (int pass = 1; pass <= passes && (pass <= n || _Current.Exist()); ++pass) {
    AddDomainDirection(pass, n, carried);
  }
}

// Computes the angle that makes this domain start where the last one ended, stores it, then
// carries the turned frame to the domain's end. The passes must run in order, since each one reads
// what the one before left in carried. The closing pass computes the same angle for domain 1 but
// only checks it and stores nothing.
void QelMvFrOrthoCx2::AddDomainDirection(int pass, int n, Carried& carried) {
  const bool closing = pass > n;
  const int d = closing ? 1 : pass;
  SetCurrentDomain(d - 1);
  int spineClass = 0;
  QelMathPlane plane;
  QelMathVector direction = AnalyseSpine(d, 0, spineClass, plane);
  const int flag = spineClass == kPlanar || spineClass == kStraight ? 1 : 0;
  // Stored here as well as after SetDomainDirection, so that a domain without an interval, which
  // returns just below, still has its flag.
  if (!closing) _Current.flags[d - 1] = flag;
  if (_FollowBinormal && IsDirectionAgainstBinormal(d, direction) == 1) direction = -direction;
  const QelMathInterval* interval = GetDomain(d - 1);
  if (!interval) return;

  auto tangentAt = [&](double w) {
    QelMathPoint p;
    QelMathVector normal;
    GetPointAndNormalDerivatives(w, &p, &normal, nullptr, nullptr, nullptr, nullptr);
    return normal.Normalized();
  };
  auto workingDirection = [&](double w) {
    QelMathVector working = direction;
    if (_FollowBinormal) GetBinormalDirectionAt(direction, w, working);
    return working;
  };

  double alpha = 0.0;
  if (pass != 1) {
    const double a = interval->GetStart();
    const QelMathVector t = tangentAt(a);
    QelMathVector b1 = workingDirection(a).Cross(t);
    b1.Normalize();
    // With b1 = direction x t, the product t x b1 is the part of the direction normal to t. The
    // pair b1, n1 is thus e1, e2 of the unturned frame at the start of the domain.
    QelMathVector n1 = t.Cross(b1);
    n1.Normalize();
    // At a corner the carried axes are turned by the rotation that takes the old tangent to the
    // new one. For a tangent going from X to Y the axis is Z and the angle 90 degrees: u = Z stays
    // and v = -Y becomes X, which is again t x u.
    if (!t.IsParallel(carried.previousTangent)) {
      ++carried.rotations;
      const QelMathVector axis = carried.previousTangent.Cross(t);
      const double angle = carried.previousTangent.GetAngleTo(t, axis);
      const QelMathTransformation rotation(angle, QelMathLine(QelMathPoint(0, 0, 0), axis));
      carried.u = rotation * carried.u;
      carried.v = rotation * carried.v;
    }
    const QelMathVector u = carried.u - t * carried.u.Dot(t);
    const QelMathVector v = carried.v - t * carried.v.Dot(t);
    // What is left along t has been removed, and the longer of the two remainders is measured
    // because its direction is the better defined. If u needs 30 degrees about t to reach b1, phi
    // is 30 and alpha is -30: turning b1 by alpha gives u back.
    const double phi = u.Norm() < v.Norm() ? v.GetAngleTo(n1, t) : u.GetAngleTo(b1, t);
    alpha = -phi;
  }

  const double b = interval->GetEnd();
  const QelMathVector t2 = tangentAt(b);
  QelMathVector b2 = workingDirection(b).Cross(t2);
  b2.Normalize();
  if (!closing) {
    SetDomainDirection(d, direction, alpha, 0);
    _Current.flags[d - 1] = flag;
  } else {
    const double tolerance = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V5
                                 ? FrameTolerance().GetFineRatio()
                                 : FrameTolerance().GetAngleResolution();
    // The first pass gave domain 1 the angle 0, so the frame closes when the carried one comes
    // back with a turn of 0 or of a full circle, within the tolerance.
    const double turn = std::abs(alpha);
    if (turn > tolerance && std::abs(2.0 * std::numbers::pi - turn) > tolerance) {
      qelvyrerror();
      // From the V3 level on, a spine with at least one corner keeps its tables although the frame
      // does not close. In the other cases the tables are dropped and binormal following is turned
      // off, which leaves the single viewing direction.
      if (carried.rotations == 0 ||
          GetVyrLevel() < QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolationV3) {
        _ClosureFailed = 1;
        _Current.Clear();
        _FollowBinormal = 0;
      }
    }
  }
  carried.previousTangent = t2;
  const QelMathVector w = t2.Cross(b2);
  // Both axes at the end of the domain are turned by alpha about t2, so the next pass compares
  // with the frame as it is really used, turn included.
  QelMathVector u = b2 * std::cos(alpha) + w * std::sin(alpha);
  QelMathVector v = w * std::cos(alpha) - b2 * std::sin(alpha);
  u.Normalize();
  v.Normalize();
  carried.u = u;
  carried.v = v;
}

const QelMathDirection* QelMvFrOrthoCx2::CopyViewingDirection(int domainNumber,
                                                              QelMathDirection& out) {
  const QelMathDirection* direction = QelFrFMovingFrameCx2::CopyViewingDirection(domainNumber, out);
  if (!_DomainDirections || _ClosureFailed) return direction;
  if (!_Current.Exist()) {
    QelMathVector unused;
    int domain = 0;
    // Called for its side effect of building the tables; the parameter 0 and the returned
    // direction do not matter. A planar or straight spine builds none, and the answer of the base
    // class then stands.
    ComputeDomainDirection(0.0, unused, domain);
    if (!_Current.Exist()) return direction;
  }
  if (domainNumber >= 1 && domainNumber <= _Current.Size()) {
    out = QelMathDirection(_Current.directions[domainNumber - 1]);
  }
  return direction;
}

void QelMvFrOrthoCx2::SetCcvMasterGuide(const QelFrFCompositeCurve* spine) {
  const int level = GetVyrLevel();
  // The reference is taken at the first change of spine that finds tables, and later changes are
  // still compared with it. It has to be saved together with its spine before the base class call
  // below replaces _Spine.
  if (_DomainDirections && !_Reference.Exist() && _Current.Exist()) {
    _Reference = std::move(_Current);
    _Current.Clear();
    _RefSpine = QelChainRef::Share(_Spine);
  }
  // The projections search the spine of their time: a new spine needs a new projector.
  _Projector.reset();

  bool mismatch = false;
  int shift = 0;
  double firstAngle = 0.0;
  bool keepFirstAngle = false;
  if (_DomainDirections && spine && _RefSpine && _Reference.Exist()) {
    TransferDirectionTables(spine);
    mismatch = _Current.Size() != spine->GetNumberOfCurves();
    if (mismatch && _Spine && _Spine->GetNumberOfCurves() == spine->GetNumberOfCurves() &&
        _Current.Exist()) {
      mismatch = false;
    }
    if (mismatch) {
      const int nR = _RefSpine->GetNumberOfCurves();
      const int nN = spine->GetNumberOfCurves();
      if (level >= QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolation && _Spine && nN <= nR + 2) {
        // Looks for the whole reference chain inside the new one, starting at its first or second
        // curve. With reference A, B and new spine X, A, B, s = 0 fails on X and s = 1 matches, so
        // shift becomes 2, the number from 1 of the domain that continues the old first one.
        for (int s = 0; s <= 1 && !keepFirstAngle; ++s) {
          bool match = nR + s <= nN;
          for (int j = 0; j < nR && match; ++j) {
            match = spine->GetCurve(j + s) == _RefSpine->GetCurve(j);
          }
          if (match) {
            shift = s + 1;
            keepFirstAngle = true;
          }
        }
        if (keepFirstAngle && _Current.Exist()) {
          firstAngle = _Current.angles[0];
        } else if (keepFirstAngle && _Reference.Exist()) {
          firstAngle = _Reference.angles[0];
        }
      }
      qelvyrerrordebug();
      _Current.Clear();
    }
  }

  const bool sameSpine = spine == _Spine;
  const bool keepSame =
      sameSpine && (level >= QelVyrVersionLevel_Sweep_MultipleViewingDirMovingFrame ||
                    level >= QelVyrVersionLevel_Sweep_SmoothOptionNotToLose);
  if (!keepSame) {
    // The common change of spine also drops the domains, which the tables follow.
    DirectionTables kept = std::move(_Current);
    QelFrFMovingFrameCx2::SetCcvMasterGuide(spine);
    _Current = std::move(kept);
  }

  if (keepFirstAngle) {
    GetViewingDirection();
    QelMathVector unused;
    int domain = 0;
    // Builds the tables of the new spine, whose first angle is 0. They may still be missing, for
    // instance after a failed closure, and the range test on k covers that.
    ComputeDomainDirection(0.0, unused, domain);
    const int k = shift;
    const int count = _Current.Size();
    if (k >= 1 && k <= count) {
      double delta = firstAngle - _Current.angles[k - 1];
      if (level < QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolationV2) {
        // The entry after the continued one where there is such an entry.
        delta = firstAngle - (k < count ? _Current.angles[k] : _Current.angles[k - 1]);
      }
      // The same amount is added to every angle, which keeps the domains continuous with each
      // other. With an old first angle of 0.3 and 0.1 now computed for the continued domain, all
      // angles grow by 0.2.
      for (double& angle : _Current.angles) angle += delta;
    }
  }
}

// Fills the current tables for the new spine from the reference ones, curve by curve.
void QelMvFrOrthoCx2::TransferDirectionTables(const QelFrFCompositeCurve* spine) {
  const int level = GetVyrLevel();
  const int nR = _RefSpine->GetNumberOfCurves();
  const int nN = spine->GetNumberOfCurves();
  bool positional = false;
  // When both chains hold the same curves in the same order, each search starts at its own
  // position. For a chain A, B, A a search from the start would give the third curve the entry of
  // the first.
  if (level >= QelVyrVersionLevel_Sweep_MVDKeepIsotopoWithMultipleOccurences && nN == nR) {
    positional = true;
    for (int j = 0; j < nN && positional; ++j) {
      positional = spine->GetCurve(j) == _RefSpine->GetCurve(j);
    }
  }
  const bool fromStart = level >= QelVyrVersionLevel_Sweep_MVDKeepAfterExtrapolationV3;
  bool mismatch = false;
  int filled = 0;
  // The first pass only looks for a partner for each curve; the second allocates the tables and
  // fills them. A curve without a partner ends in empty tables, so a partly filled set is not
  // kept.
  for (int pass = 1; pass <= 2; ++pass) {
    if (pass == 2) {
      if (mismatch) break;
      _Current.Allocate(nN);
    }
    mismatch = false;
    bool everyAtOwnPosition = true;
    int position = 1;
    filled = 0;
    for (int j = 1; j <= nN && !mismatch; ++j) {
      int start = positional ? j : fromStart ? 1 : position;
      int found = 0;
      for (int r = start; r <= nR; ++r) {
        if (spine->GetCurve(j - 1) == _RefSpine->GetCurve(r - 1)) {
          found = r;
          break;
        }
      }
      if (!found) {
        mismatch = true;
        break;
      }
      if (found != j) everyAtOwnPosition = false;
      position = found;
      if (pass == 2 && found <= _Reference.Size()) {
        SetDomainDirection(j, _Reference.directions[found - 1], _Reference.angles[found - 1], 0);
        _Current.flags[j - 1] = _Reference.flags[found - 1];
        ++filled;
      }
    }
    if (pass == 1 && mismatch && nN == nR && (!fromStart || everyAtOwnPosition)) {
      mismatch = false;
      positional = true;
    }
  }
  // Can happen when the reference tables have fewer entries than the reference spine has curves.
  // The entries not filled keep the zero direction and zero angle given by Allocate.
  if (_Current.Exist() && filled != nN) {
    qelvyrerror();
    QelVyrOutput::GetOut() << " *** QelMvFrOrthoCx2::SetCcvMasterGuide inconsistent "
                              "allocation/initialization managed through default initialization ***"
                           << '\n';
  }
  if (mismatch) _Current.Clear();
}

}  // namespace galvorn
