/*
 * Splits a sweep into parameter domains and tells, for each domain, which curve of the spine and
 * of each guide belongs to it. Run does the work in a fixed order: the domains in the frame's
 * order, the direction of each guide against the frame, the index tables, the reversal of the
 * domains if the reference guide runs backwards, and last the shift of domain ends onto gaps
 * between guide curves. The later steps rely on the domains and guide orders left by the earlier
 * ones. GetResult then lends out the stored tables.
 */
#include "galvorn/sweep/shape/sweep_domain.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

constexpr const char* kCatalog = "QelGeometricOperators";
constexpr const char* kInvalid = "GeoOpIntSweepInvalidError_ERR_3500";

// The base class is built before the constructor body can test the frame, so the coupling serves
// as model when the frame is null; the body then throws.
const QelFrFObject* ModelOf(QelFrFMovingFrame* frame, QelFrFCoupling* coupling) {
  if (frame) return frame;
  return coupling;
}

/// Deletes the positions of a list that the coupling handed over.
void DeletePositions(QelRawCollPV& positions) {
  for (void* position : positions) delete static_cast<QelFrFCCvParam*>(position);
  // Emptying the list lets this run twice on it without a double delete, as happens when
  // IntersectionOrientation throws.
  positions.RemoveAll();
}

/// One of a and b lies on the plane within r and the other does not: +1 for a, -1 for b, else 0.
int OneOnPlane(const QelMathPlane& plane, const QelMathPoint& a, const QelMathPoint& b, double r) {
  // Coinciding points, such as the two ends of a closed guide, cannot tell a direction.
  if (a.DistanceTo(b) <= r) return 0;
  const bool aOn = plane.DistanceTo(a) <= r;
  const bool bOn = plane.DistanceTo(b) <= r;
  if (aOn == bOn) return 0;
  return aOn ? 1 : -1;
}

}  // namespace

/// The working data of one run.
struct QelFrFSweepDomainOpe::RunData {
  double resolution = 0.0;
  int type = 5;
  int nbGuides = 0;
  bool atLevel = false;
  // Set when the frame has no domains of its own and the level lets it borrow those computed here.
  bool lend = false;
  // -1 when the results are listed against the frame's order.
  int direction = 1;
};

QelFrFSweepDomainOpe::QelFrFSweepDomainOpe(QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                           int referenceGuide, int option)
    : QelFrFObject(ModelOf(frame, coupling),
                   QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV6),
      _Frame(frame),
      _Coupling(coupling),
      _ReferenceGuide(referenceGuide),
      _Option(option) {
  if (!frame) throw QelGeoOpIntError(kInvalid, kCatalog);
}

// The copy shares the frame and the coupling and takes its own copy of the results.
QelFrFSweepDomainOpe::QelFrFSweepDomainOpe(const QelFrFSweepDomainOpe& other)
    : QelFrFObject(other),
      _Frame(other._Frame),
      _Coupling(other._Coupling),
      _ReferenceGuide(other._ReferenceGuide),
      _Option(other._Option),
      _KeepOrientation(other._KeepOrientation),
      _Count(other._Count),
      _Domains(other._Domains),
      _FirstCurves(other._FirstCurves),
      _LastCurves(other._LastCurves) {}

QelFrFSweepDomainOpe::~QelFrFSweepDomainOpe() {
  _Frame = nullptr;
  _Coupling = nullptr;
}

// The pointers lead into this object's vectors: they hold until the next Run or the end of the
// object, and are null when there are no domains.
void QelFrFSweepDomainOpe::GetResult(const QelMathInterval*& domains, int& count,
                                     const int*& firstCurves, const int*& lastCurves) const {
  count = _Count;
  domains = _Count > 0 ? _Domains.data() : nullptr;
  firstCurves = _Count > 0 ? _FirstCurves.data() : nullptr;
  lastCurves = _Count > 0 ? _LastCurves.data() : nullptr;
}

void QelFrFSweepDomainOpe::Extrapol(QelGeoFactory*) const {
  if (_Count == 0 || !_Coupling) return;
  const int nbGuides = _Coupling->GetNbGuides();
  for (int g = 0; g < nbGuides; ++g) {
    const QelFrFCompositeCurve* guide = _Coupling->GetGuide(g);
    if (!guide) continue;
    for (int j = 0; j < _Count; ++j) {
      const int first = _FirstCurves[_Count + g + j * nbGuides];
      const int last = _LastCurves[_Count + g + j * nbGuides];
      if (first < 0 || last >= guide->GetNumberOfCurves()) continue;
      // The limits are read and nothing is kept of them.
      (void)guide->GetCurveLimits(first).GetLowValue();
      (void)guide->GetCurveLimits(last).GetHighValue();
    }
  }
}

void QelFrFSweepDomainOpe::Run() {
  RunData run;
  QelGeoFactory* factory = _Frame->GetFactory(0);
  run.resolution = factory ? factory->GetResolution(0) : QelGetDefaultTolerance().GetResolution();
  if (_Coupling) _Coupling->GetCouplingType(run.type);
  run.nbGuides = _Coupling ? _Coupling->GetNbGuides() : 0;

  ComputeFrameDomains(run);
  // No domains means an empty result without an exception; the causes that lead here were reported
  // where they were found.
  if (_Count == 0) return;

  run.atLevel = GetVyrLevel() >= QelVyrVersionLevel_Sweep_MappingSubEvalForced;
  run.lend = run.atLevel && _Frame->GetNbDomains() == 0;
  // Has to come after the domains, which may be lent to the frame, and before the direction, which
  // reads the order found for the reference guide.
  if (_Coupling) ComputeGuideOrientations(run);

  run.direction =
      _Coupling && !_KeepOrientation && _Coupling->GetGuideDomainOrder(_ReferenceGuide) == -1 ? -1
                                                                                              : 1;
  // The tables are written directly in the final order, so the domains are reversed right after to
  // match. With three domains and direction -1, position 0 holds spine curve 2 and must also hold
  // its domain.
  FillIndexTables(run);
  if (run.direction == -1) std::reverse(_Domains.begin(), _Domains.end());

  if (_Coupling && run.type != QelFrFCoupling::kImposedPoints) MoveDomainsOntoGaps(run);

  if (_Coupling) {
    _Coupling->SetContinuationMode(1);
    for (int g = 0; g < run.nbGuides; ++g) {
      const QelFrFCompositeCurve* guide = _Coupling->GetGuide(g);
      // For imposed points only guide 0 has been counted so far, so this is where the other guides
      // are checked.
      if (!guide || guide->GetNumberOfCurves() != _Count) {
        throw QelGeoOpIntError(kInvalid, kCatalog);
      }
    }
    return;
  }
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_CombCleaner2) {
    QelMathAxis unused;
    _Frame->GetAxisSystem(0.0, unused);
  }
}

/// The domains in the frame's own order: one per spine curve, or per interval of imposed
/// points. Every guide must have as many curves as there are domains.
void QelFrFSweepDomainOpe::ComputeFrameDomains(RunData& run) {
  _Count = 0;
  _Domains.clear();
  int count = 0;
  if (run.type == QelFrFCoupling::kImposedPoints) {
    const QelFrFCompositeCurve* guide = _Coupling->GetGuide(0);
    if (!guide) {
      QelVyrnull();
      return;
    }
    count = guide->GetNumberOfCurves();
  } else {
    const QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
    if (!spine) {
      QelVyrnull();
      return;
    }
    count = spine->GetNumberOfCurves();
    // Later steps read guide curves by domain position: check the counts before anything.
    for (int g = 0; g < run.nbGuides; ++g) {
      const QelFrFCompositeCurve* guide = _Coupling->GetGuide(g);
      if (!guide || guide->GetNumberOfCurves() != count) {
        throw QelGeoOpIntError(kInvalid, kCatalog);
      }
    }
    for (int i = 0; i < count; ++i) {
      const QelCrvLimits limits = spine->GetCurveLimits(i);
      double t0 = 0.0;
      double t1 = 0.0;
      // The frame parameter may decrease along a spine curve, so both ends are computed and then
      // put in order.
      _Frame->GetFrameParam(QelFrFCCvParam(i, limits.GetLow()), t0);
      _Frame->GetFrameParam(QelFrFCCvParam(i, limits.GetHigh()), t1);
      _Domains.emplace_back(std::min(t0, t1), std::max(t0, t1));
    }
  }
  if (run.type == QelFrFCoupling::kImposedPoints) {
    int m = 0;
    double* imposed = nullptr;
    _Coupling->GetImposedParams(m, imposed);
    std::unique_ptr<double[]> owned(imposed);
    // n domains need n - 1 separating parameters. On a mismatch _Count is still 0, and Run stops
    // there.
    if (m != count - 1 || (m > 0 && !imposed)) {
      QelVyrnull();
      return;
    }
    // Imposed parameters 0.3 and 0.7 give the domains [0, 0.3], [0.3, 0.7] and [0.7, 1].
    double low = 0.0;
    for (int k = 0; k < m; ++k) {
      _Domains.emplace_back(low, imposed[k]);
      low = imposed[k];
    }
    _Domains.emplace_back(low, 1.0);
  }
  _Count = count;
  // The tables start with one entry per domain for the spine, followed by one block of nbGuides
  // entries per domain. Guide g at domain j sits at count + g + j * nbGuides: with 3 domains and 2
  // guides, guide 1 at domain 2 is entry 8, the last of 9.
  const int entries = count * (run.nbGuides + 1);
  _FirstCurves.assign(entries, 0);
  _LastCurves.assign(entries, 0);
  for (int i = 0; i < count; ++i) _FirstCurves[i] = _LastCurves[i] = i;
}

void QelFrFSweepDomainOpe::ComputeGuideOrientations(RunData& run) {
  if (run.type == QelFrFCoupling::kImposedPoints) {
    for (int g = 0; g < run.nbGuides; ++g) {
      // Imposed points need no geometric search: the orientation the coupling already gives is
      // taken as it is.
      _Coupling->SetGuideDomainOrder(g, _Coupling->GetGuideOrientation(g));
    }
    return;
  }
  _Coupling->SetContinuationMode(0);
  const int remembered = _Frame->GetCurrentDomainIndex();
  // The frame's current domain comes back whatever happens, error or not.
  QelScopeExit restore([&] { _Frame->SetCurrentDomain(remembered); });
  // All orientations are found before the first is stored, so an error on one guide leaves the
  // orders of the others unchanged.
  std::vector<int> orientations(run.nbGuides, 0);
  for (int g = 0; g < run.nbGuides; ++g) orientations[g] = OrientationOfGuide(run, g);
  for (int g = 0; g < run.nbGuides; ++g) _Coupling->SetGuideDomainOrder(g, orientations[g]);
}

// Tries three tests from simple to costly, passing on while the answer is 0. The middle one is
// skipped up to two curves, where the only inner joint is the same seen from either end of the
// guide.
int QelFrFSweepDomainOpe::OrientationOfGuide(RunData& run, int guide) {
  int orientation = StartPlaneOrientation(run, guide);
  const QelFrFCompositeCurve* curve = _Coupling->GetGuide(guide);
  if (orientation == 0 && curve && curve->GetNumberOfCurves() > 2) {
    orientation = DomainEndOrientation(run, guide);
  }
  if (orientation == 0) orientation = IntersectionOrientation(run, guide);
  return orientation;
}

namespace {

/// The profile plane of the frame at w, with the operator's domains lent to the frame where it
/// has none.
QelMathPlane FramePlaneAt(QelFrFMovingFrame* frame, double w, int domain, bool atLevel, bool lend,
                          const std::vector<QelMathInterval>& domains, const int* first,
                          const int* last) {
  // The lent pointers lead into the operator's own vectors, so they are withdrawn on leaving, even
  // by an exception.
  if (lend) frame->SetDomains(domains.data(), static_cast<int>(domains.size()), first, last);
  QelScopeExit giveBack([&] {
    if (lend) frame->SetDomains(nullptr, 0, nullptr, nullptr);
  });
  // This changes the frame's state; ComputeGuideOrientations puts the former domain back.
  if (atLevel) frame->SetCurrentDomain(domain);
  QelMathAxis axis;
  frame->GetAxisSystem(w, axis);
  QelMathPlane plane;
  plane.SetRawDirections(axis.GetFirstDirection(), axis.GetSecondDirection());
  plane.SetOrigin(axis.GetOrigin());
  return plane;
}

}  // namespace

// Looks at which end of the guide lies on the profile plane at parameter 0: its start gives 1, its
// end -1. Both or neither gives 0.
int QelFrFSweepDomainOpe::StartPlaneOrientation(RunData& run, int guide) {
  const QelFrFCompositeCurve* curve = _Coupling->GetGuide(guide);
  if (!curve) {
    QelVyrnull();
    return 0;
  }
  const int n = curve->GetNumberOfCurves();
  const QelMathPlane plane = FramePlaneAt(_Frame, 0.0, 0, run.atLevel, run.lend, _Domains,
                                          _FirstCurves.data(), _LastCurves.data());
  return OneOnPlane(plane, curve->GetStartPoint(0), curve->GetEndPoint(n - 1), run.resolution);
}

// Compares the plane at the end of each domain with the joint the guide would have there in either
// direction. With four curves, domain 0 is tested against the joint after curve 0 and the joint
// before curve 3. The first domain where just one of them is on the plane decides.
int QelFrFSweepDomainOpe::DomainEndOrientation(RunData& run, int guide) {
  const QelFrFCompositeCurve* curve = _Coupling->GetGuide(guide);
  const int n = curve->GetNumberOfCurves();
  for (int j = 0; j < _Count && j < n; ++j) {
    const QelMathPlane plane = FramePlaneAt(_Frame, _Domains[j].GetEnd(), j, run.atLevel, run.lend,
                                            _Domains, _FirstCurves.data(), _LastCurves.data());
    QelMathPoint a = curve->GetEndPoint(j);
    if (j < n - 1) {
      // A joint with a gap has two points; the one nearer to the plane stands for it.
      const QelMathPoint next = curve->GetStartPoint(j + 1);
      if (plane.DistanceTo(next) < plane.DistanceTo(a)) a = next;
    }
    const int back = n - 1 - j;
    QelMathPoint b = curve->GetStartPoint(back);
    if (back > 0) {
      const QelMathPoint before = curve->GetEndPoint(back - 1);
      if (plane.DistanceTo(before) < plane.DistanceTo(b)) b = before;
    }
    const int orientation = OneOnPlane(plane, a, b, run.resolution);
    if (orientation != 0) return orientation;
  }
  return 0;
}

// Last resort: judges the direction from where the coupling meets the guide near both ends of the
// sweep, at 0.1 and 0.9. Several solutions at one place make the position ambiguous, and the speed
// of the coupled point is then used as well.
int QelFrFSweepDomainOpe::IntersectionOrientation(RunData&, int guide) {
  const QelFrFCompositeCurve* curve = _Coupling->GetGuide(guide);
  QelRawCollPV atStart;
  QelRawCollPV atEnd;
  QelScopeExit release([&] {
    DeletePositions(atStart);
    DeletePositions(atEnd);
  });
  const bool found = _Coupling->GetAllCcvParamsOnGuide(0.1, guide, atStart) &&
                     _Coupling->GetAllCcvParamsOnGuide(0.9, guide, atEnd);
  if (!found) {
    DeletePositions(atStart);
    DeletePositions(atEnd);
    throw QelGeoOpInError("GeoOpInSweepNoIntersectionWithGuides_ERR_3002", kCatalog);
  }
  const int c1 = atStart.Size();
  const int c2 = atEnd.Size();
  if (c1 < 1 || c2 < 1) {
    qelvyrerror();  // a successful intersection has a solution
    return 0;
  }
  // The lists are read from 1, and a copy of the position is returned.
  auto at = [](QelRawCollPV& list, int position) {
    return *static_cast<QelFrFCCvParam*>(list[position]);
  };
  // The sign of the coupled point's speed along the guide, and the position at w.
  auto speedSign = [&](double w, QelFrFCCvParam& position) {
    double first[3] = {0.0, 0.0, 0.0};
    if (!_Coupling->EvalGuideWithDerivatives(w, guide, position, first, nullptr)) {
      qelvyrerror();
    }
    QelMathVector tangent;
    curve->EvalFirstDerivative(position, tangent);
    // A zero product counts as -1, so the sign is never 0.
    return QelMathVector(first[0], first[1], first[2]).Dot(tangent) > 0.0 ? 1 : -1;
  };
  auto order = [&](const QelFrFCCvParam& a, const QelFrFCCvParam& b) {
    return curve->CompareParams(a, b) <= 0 ? 1 : -1;
  };
  // One solution at each place: the order of the two positions along the guide is the answer.
  if (c1 == 1 && c2 == 1) return order(at(atStart, 1), at(atEnd, 1));
  if (c1 == 1 || c2 == 1) {
    // Only one place is unambiguous, so the speed is taken there, and the coupled position is
    // checked against the known solution.
    const QelFrFCCvParam single = c1 == 1 ? at(atStart, 1) : at(atEnd, 1);
    QelFrFCCvParam position;
    const int sign = speedSign(c1 == 1 ? 0.1 : 0.9, position);
    if (!curve->IsEqual(position, single)) qelvyrerror();
    return sign;
  }
  QelFrFCCvParam p1;
  QelFrFCCvParam p2;
  QelFrFCCvParam p3;
  // Three speeds and three position orders vote together. Speeds 1, 1, -1 with orders 1, -1, -1
  // sum to 0, and the speeds alone then decide. Their sum of three odd terms cannot be 0.
  const int s = speedSign(0.1, p1) + speedSign(0.5, p2) + speedSign(0.9, p3);
  const int total = s + order(p1, p2) + order(p2, p3) + order(p1, p3);
  if (total > 0) return 1;
  if (total < 0) return -1;
  return s > 0 ? 1 : -1;
}

void QelFrFSweepDomainOpe::FillIndexTables(RunData& run) {
  const int n = _Count;
  const int nbGuides = run.nbGuides;
  for (int i = 0; i < n; ++i) {
    _FirstCurves[i] = _LastCurves[i] = run.direction == 1 ? i : n - 1 - i;
  }
  for (int g = 0; g < nbGuides; ++g) {
    // The guide's order is relative to the frame, and the product makes it relative to the final
    // list. With three domains, order 1 and direction -1 give curves 2, 1, 0; order -1 and
    // direction -1 give 0, 1, 2.
    const int orientation = _Coupling->GetGuideDomainOrder(g) * run.direction;
    const int start = orientation == 1 ? 0 : n - 1;
    for (int j = 0; j < n; ++j) {
      _FirstCurves[n + g + j * nbGuides] = _LastCurves[n + g + j * nbGuides] =
          start + j * orientation;
    }
  }
}

// Where two successive curves of a guide do not touch, the domains on both sides are shortened to
// the ends of the gap, leaving a hole between them. From a given level, nothing is moved when the
// single guide is the spine itself.
void QelFrFSweepDomainOpe::MoveDomainsOntoGaps(RunData& run) {
  bool active = true;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrtho &&
      run.nbGuides == 1) {
    active = _Frame->GetCcvMasterGuide() != _Coupling->GetGuide(0);
  }
  const QelFrFCompositeCurve* first = _Coupling->GetGuide(0);
  if (!first || first->GetNumberOfCurves() < 1) {
    QelVyrnull();
    return;
  }
  if (!active) return;
  const double gap = run.resolution / 100.0;
  for (int g = 0; g < run.nbGuides; ++g) {
    const QelFrFCompositeCurve* guide = _Coupling->GetGuide(g);
    if (!guide) continue;
    const int o = _Coupling->GetGuideDomainOrder(g);
    const int n = guide->GetNumberOfCurves();
    for (int k = 0; k + 1 < n; ++k) {
      const QelMathPoint a = guide->GetEndPoint(k);
      const QelMathPoint b = guide->GetStartPoint(k + 1);
      if (a.SquareDistanceTo(b) <= gap * gap) continue;
      const bool along = o * run.direction == 1;
      // The frame is searched in its own order, while the position refers to the list, which may
      // be reversed. With n = 4, k = 1, guide order -1 and direction 1, the end of curve 1 moves
      // the low end of domain 2, and the start of curve 2 moves the high end of domain 1.
      MoveDomainEnd(run, a, o == 1 ? k : n - 1 - k, along ? k : n - 1 - k, o == 1);
      MoveDomainEnd(run, b, o == 1 ? k + 1 : n - 2 - k, along ? k + 1 : n - 2 - k, o != 1);
    }
  }
}

/// Moves one end of the domain at `position` to the frame parameter, within the searched frame
/// domain, whose plane holds the point; nothing when none is near enough.
void QelFrFSweepDomainOpe::MoveDomainEnd(RunData& run, const QelMathPoint& point, int searched,
                                         int position, bool highEnd) {
  if (position < 0 || position >= _Count) return;
  // Turns parameter differences into lengths, so that they can be compared with the resolution.
  const double scale = _Frame->GetParameterLength();
  const bool strict = GetVyrLevel() >= QelVyrVersionLevel_Sweep_Domains_HoleManagementV2;
  int count = 0;
  double* params = nullptr;
  _Frame->ProjectPointMultiWithTolerance(_Frame->GetFactory(1), point, count, params, searched,
                                         run.resolution);
  std::unique_ptr<double[]> owned(params);
  if (count < 1 || !params) return;
  QelMathInterval& domain = _Domains[position];
  const double end = highEnd ? domain.GetEnd() : domain.GetStart();
  // Also a limit: a projection at this distance or farther from the end is not chosen.
  double nearest = 9999.0;
  int chosen = -1;
  for (int k = 0; k < count; ++k) {
    const double distance = std::abs(end - params[k]);
    if (distance < nearest) {
      nearest = distance;
      chosen = k;
    }
  }
  if (chosen < 0) return;
  const double b = params[chosen];
  // A domain can only shrink: a parameter outside it is ignored.
  if (b < domain.GetStart() || b > domain.GetEnd()) return;
  // With resolution 0.001 and a parameter length of 50, the end may move by at most 0.002.
  if (strict && nearest > run.resolution * 100.0 / scale) return;
  const QelMathInterval candidate =
      highEnd ? QelMathInterval(domain.GetStart(), b) : QelMathInterval(b, domain.GetEnd());
  // A domain that would become no longer than the resolution is left as it was.
  if (candidate.GetLength() * scale > run.resolution) domain = candidate;
}

}  // namespace galvorn
