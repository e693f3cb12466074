// The target directions of a chain of combs: derived directions for free 3D combs, one averaged
// direction at every smooth connection, the directions at the chain's two ends, one sense along
// the chain, and the continuity tests between neighbouring combs.

#include <algorithm>
#include <cmath>

#include "direction_records.h"
#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_3d.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

void QelFrFMultiComb::ComputeTargetDirections() {
  if (!_WorkConstraints) {
    _WorkConstraints = std::make_unique<QelMathSetOfPointsND>(5, GetNumberOfComb() + 1);
  }
  if (_3DCombCreation) ComputeFreeCombDirections();
  ComputeConnectionDirections();
  if (_Constraints) ReverseAgainstImposedDirections();
}

// Gives every free 3D comb a direction at each end that has none, from its neighbour, then hands
// the comb all its records.
void QelFrFMultiComb::ComputeFreeCombDirections() {
  const int count = GetNumberOfComb();
  const double epsilon = ParametricEpsilon();
  int normalize = _Normalize;  // once a null direction is met, all later combs take vectors
  for (int i = 1; i <= count; ++i) {
    if (IsOnSupport(i)) continue;
    QelCrvLimits limits;
    Comb(i)->GetLimits(limits);
    QelCrvParam start = limits.GetLow(), end = limits.GetHigh();
    double gStart = 0.0, gEnd = 0.0;
    FromLocalToGlobalParam(i, start, gStart);
    FromLocalToGlobalParam(i, end, gEnd);
    if (gStart > gEnd) {
      std::swap(start, end);
      std::swap(gStart, gEnd);
    }
    int atStart = -1, atEnd = -1, first = -1, last = -1;
    GetIndexesOfConstraints(i, i, atStart, atEnd, first, last);

    // The neighbour's limit that meets this comb at g: its low one, else its high one.
    const auto meeting = [&](int neighbour, double g) {
      QelCrvLimits neighbourLimits;
      Comb(neighbour)->GetLimits(neighbourLimits);
      double low = 0.0;
      FromLocalToGlobalParam(neighbour, neighbourLimits.GetLow(), low);
      return std::fabs(low - g) <= epsilon ? neighbourLimits.GetLow() : neighbourLimits.GetHigh();
    };
    bool added = false;
    if (atStart < 0 && i > 1) {
      ComputeOneDirection(i, i - 1, start, meeting(i - 1, gStart));
      added = true;
    }
    if (atEnd < 0 && i < count) {
      ComputeOneDirection(i, i + 1, end, meeting(i + 1, gEnd));
      added = true;
    }
    if (added) {
      _WorkConstraints->Sort();
      GetIndexesOfConstraints(i, i, atStart, atEnd, first, last);
    }

    for (int j = first; j >= 0 && j <= last; ++j) {
      if (RecordDirection(*_WorkConstraints, j).SquareNorm() < SquaredNullVectorEpsilon()) {
        normalize = 0;
      }
    }
    QelFrFComb* comb = Comb(i);
    if (!comb->IsATypeOf(Qel3DComb) && !comb->IsATypeOf(QelPointComb)) QelVyrRaiseNull();
    auto* comb3D = static_cast<QelFrF3DComb*>(comb);
    comb3D->SetNormalizeDirection(normalize);
    for (int j = first; j >= 0 && j <= last; ++j) {
      int found = 0;
      QelCrvParam param;
      int preferred = i;
      FromGlobalToLocalParam(RecordParam(*_WorkConstraints, j), found, param, &preferred);
      const QelMathVector direction = RecordDirection(*_WorkConstraints, j);
      comb3D->SetDirection(param,
                           normalize ? direction : RecordNorm(*_WorkConstraints, j) * direction);
    }
  }
}

// The neighbour's unit G1 direction, bent towards the own curve's side when the curves make a
// corner: then m = n x A, with n = A x B turned to the neighbour comb's normal.
void QelFrFMultiComb::ComputeOneDirection(int comb, int neighbour, const QelCrvParam& param,
                                          const QelCrvParam& neighbourParam) {
  if (!_WorkConstraints) QelVyrRaiseNull();
  QelMathVector a, b, c;
  EvalFirstDerivatives(comb, param, &a, nullptr);
  EvalFirstDerivatives(neighbour, neighbourParam, &b, &c);
  QelMathVector n = a.Cross(b);
  if (n.SquareNorm() > SquaredLengthEpsilon()) {
    n.Normalize();
    QelMathDirection normal;
    Comb(neighbour)->EvalNormal(neighbourParam, normal);
    if (n.Dot(normal) < 0.0) n = -n;
    const QelMathVector m = n.Cross(a).Normalized();
    c = c.Normalized() + m;
  }
  c.Normalize();
  double global = 0.0;
  FromLocalToGlobalParam(comb, param, global);
  AppendRecord(*_WorkConstraints, global, c, 1.0);
}

// Whether a direction is recorded at global parameter g among the first `searched` records.
bool QelFrFMultiComb::HasDirectionRecord(int searched, double g) const {
  return FindConstraintAtParam(*_WorkConstraints, searched, g, ParametricEpsilon(), 0) >= 0;
}

// The global parameter of a comb end in the chain's sense (side 0 its start), and its G1
// direction there when asked.
void QelFrFMultiComb::CombEnd(int comb, int side, double& global, QelMathVector* g1) {
  QelCrvParam param;
  GetOneCombExtremity(comb, side, param);
  FromLocalToGlobalParam(comb, param, global);
  if (g1) EvalFirstDerivatives(comb, param, nullptr, g1);
}

QelMathVector QelFrFMultiComb::CombEndDirection(int comb, int side, double& global) {
  QelMathVector g1;
  CombEnd(comb, side, global, &g1);
  return g1;
}

// At an end of the chain, the direction of a supported comb when none is recorded there.
void QelFrFMultiComb::RecordChainEndDirection(int comb, int side, int searched) {
  double global = 0.0;
  CombEnd(comb, side, global, nullptr);
  if (!HasDirectionRecord(searched, global) && IsOnSupport(comb)) {
    AppendRecord(*_WorkConstraints, global, CombEndDirection(comb, side, global).Normalized(), 1.0);
  }
}

// Turns comb k + 1 over when its direction at the connection points against that of comb k.
// A near-null product is reported, and from the stabilising level leaves the combs as they are.
void QelFrFMultiComb::OrientNextComb(int k, const QelMathVector& d1, QelMathVector& d2,
                                     bool stabilise) {
  const double s = d1.Dot(d2);
  bool reorient = true;
  if (std::fabs(s) < LengthEpsilon()) {
    QelVyrOutput::GetOut() << "QelFrFMultiComb::ComputeTargetDirections instabilite PSDir;"
                           << " nul ? " << (s == 0.0 ? 1 : 0) << " stabilisation ? "
                           << (stabilise ? 1 : 0) << " reorientation ? "
                           << (s < 0.0 && !stabilise ? 1 : 0) << "\n";
    qelvyrerror();
    reorient = !stabilise;
  }
  if (reorient && s < 0.0) {
    QelFrFComb* next = Comb(k + 1);
    next->SetOrientation(-next->GetOrientation());
    d2 = -d2;
  }
}

// The connection after comb k: the combs oriented alike, then the mean of their directions, or
// that of the one supported comb, when none is recorded there.
void QelFrFMultiComb::ComputeConnectionDirection(int k, int searched, bool stabilise) {
  const bool onK = IsOnSupport(k);
  const bool onNext = IsOnSupport(k + 1);
  // With the 3D-comb mode off, a comb without support is never evaluated and takes no part.
  const bool hasD1 = _3DCombCreation || onK;
  const bool hasD2 = _3DCombCreation || onNext;
  double gC = 0.0;
  QelMathVector d1, d2;
  if (hasD1) d1 = CombEndDirection(k, 1, gC);
  if (hasD2) d2 = CombEndDirection(k + 1, 0, gC);
  if (hasD1 && hasD2 && _NoCheckOfSensOfDir[k - 1] == 0) OrientNextComb(k, d1, d2, stabilise);

  if (HasDirectionRecord(searched, gC) || _RemoveC0Correction[k - 1] != 0 || !(hasD1 || hasD2))
    return;
  bool averaged = false;
  QelMathVector m;
  if (hasD1 && hasD2) {
    if (onK == onNext && d1.GetAngleTo(d2) <= _C0AngleThreshold) {
      m = 0.5 * (d1 + d2);
      averaged = true;
    }
  } else {
    m = hasD1 ? d1 : d2;  // the one supported comb
    averaged = true;
  }
  // Opposite directions left unchecked average to nothing: no direction there.
  if (averaged && m.SquareNorm() >= SquaredNullVectorEpsilon()) {
    const double norm = m.Norm();
    AppendRecord(*_WorkConstraints, gC, m * (1.0 / norm), norm);
  }
}

void QelFrFMultiComb::ComputeConnectionDirections() {
  const int count = GetNumberOfComb();
  // Records appended here are not searched: the connections lie apart.
  const int searched = _WorkConstraints->GetNumberOfPoints();
  RecordChainEndDirection(1, 0, searched);
  const int level = GetVyrLevel();
  const bool stabilise = level >= QelVyrVersionLevel_Sweep_Discontinuity_Limit_Extrapol_V2Closed;
  for (int k = 1; k < count; ++k) ComputeConnectionDirection(k, searched, stabilise);
  RecordChainEndDirection(count, 1, searched);
  _WorkConstraints->Sort();
}

// When the imposed directions point against the combs, every comb turns over and the derived
// directions with it.
void QelFrFMultiComb::ReverseAgainstImposedDirections() {
  const double epsilon = ParametricEpsilon();
  const int imposed = _Constraints->GetNumberOfPoints();
  bool reverse = false;
  for (int i = 1; i <= GetNumberOfComb(); ++i) {
    if (!_3DCombCreation && !IsOnSupport(i)) continue;
    QelCrvLimits limits;
    Comb(i)->GetLimits(limits);
    double gLow = 0.0, gHigh = 0.0;
    FromLocalToGlobalParam(i, limits.GetLow(), gLow);
    FromLocalToGlobalParam(i, limits.GetHigh(), gHigh);
    const int atLow = FindConstraintAtParam(*_Constraints, imposed, gLow, epsilon, 0);
    const int atHigh = FindConstraintAtParam(*_Constraints, imposed, gHigh, epsilon, 0);
    if (atLow < 0 && atHigh < 0) break;
    const int record = atLow >= 0 ? atLow : atHigh;
    int comb = 0;
    QelCrvParam param;
    int preferred = i;
    FromGlobalToLocalParam(RecordParam(*_Constraints, record), comb, param, &preferred);
    QelMathVector g1;
    EvalFirstDerivatives(comb, param, nullptr, &g1);
    if (g1.Dot(RecordDirection(*_Constraints, record)) < -LengthEpsilon() &&
        g1.SquareNorm() > SquaredLengthEpsilon()) {
      reverse = true;
    }
  }
  if (!reverse) return;
  for (int j = 0; j < _WorkConstraints->GetNumberOfPoints(); ++j) {
    const double g = RecordParam(*_WorkConstraints, j);
    if (FindConstraintAtParam(*_Constraints, imposed, g, epsilon, 0) >= 0) continue;
    SetRecord(*_WorkConstraints, j, g, -RecordDirection(*_WorkConstraints, j),
              RecordNorm(*_WorkConstraints, j));
  }
  for (const auto& comb : _Combs) comb->SetOrientation(-comb->GetOrientation());
}

// ---- Continuity between neighbours ----

// The comb after comb `comb` (comb 1 after comb N of a closed chain), the end of the one and the
// start of the other in the chain's sense; false past the end of an open chain or at a gap.
bool QelFrFMultiComb::MeetsNextComb(int comb, double distanceTol, int& next, QelCrvParam& end,
                                    QelCrvParam& start) {
  CheckComb(comb);
  next = comb < GetNumberOfComb() ? comb + 1 : (_IsClosed ? 1 : 0);
  if (next == 0) return false;
  GetOneCombExtremity(comb, 1, end);
  GetOneCombExtremity(next, 0, start);
  QelMathPoint p1, p2;
  EvalPoint(comb, end, p1);
  EvalPoint(next, start, p2);
  return (p2 - p1).SquareNorm() <= distanceTol * distanceTol;
}

int QelFrFMultiComb::GetContinuityBetweenComb(int comb, double distanceTol, double angleTol) {
  int next = 0;
  QelCrvParam end, start;
  if (!MeetsNextComb(comb, distanceTol, next, end, start)) return -1;
  QelMathVector v1, v2;
  EvalDirectionForG1(comb, end, &v1);
  EvalDirectionForG1(next, start, &v2);
  return v1.GetAngleTo(v2) <= angleTol ? 1 : 0;
}

int QelFrFMultiComb::GetContinuityBetweenCurves(int comb, double distanceTol, double angleTol) {
  int next = 0;
  QelCrvParam end, start;
  if (!MeetsNextComb(comb, distanceTol, next, end, start)) return -1;
  QelMathVector t1, t2;
  if (EvalFirstDerivatives(comb, end, &t1, nullptr) != 0) return -1;
  if (EvalFirstDerivatives(next, start, &t2, nullptr) != 0) return -1;
  return t1.GetAngleTo(t2) <= angleTol ? 1 : 0;
}

void QelFrFMultiComb::ComputeFakeVertices() {
  const QelGeoFactory* factory = GetFactory(1);
  if (!factory || _FakeVerticesDone) return;
  const double distance = factory->GetResolution(0);
  const double angle = factory->GetResolution(1);
  for (int k = 1; k < GetNumberOfComb(); ++k) {
    if (GetContinuityBetweenCurves(k, distance, angle) == 1 &&
        GetContinuityBetweenComb(k, distance, angle) == 1) {
      _FakeVertices.Append(k);
    }
  }
  _FakeVerticesDone = 1;
}

}  // namespace galvorn
