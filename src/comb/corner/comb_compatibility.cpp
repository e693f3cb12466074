// The corner compatibility of chains of combs: its data, the run, the checks of the corners and
// the order-1 work that gives the two combs at each corner one tangent plane.

#include "galvorn/comb/comb_compatibility.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// Brings chains of combs that meet at corners into agreement by changing the comb directions at
// the chain ends. Run checks and snaps the corner data; then, where ComputeTargetNormal finds a
// shared normal, TargetNormalCompatibility imposes it, and UpdateAll refreshes the chains before
// the higher orders treat cross and second derivatives. Chains and corners count from 1: corner c
// joins side 1 of chain c to side 0 of chain c + 1. The flags in _EdgeContinuity, set before the
// corners are treated, choose between the rules for a smooth edge and for a true corner.
constexpr double kHalfDegree = 0.5 * std::numbers::pi / 180.0;  ///< without factory, in radians

void TraceFailure(const char* where, int status) {
  QelVyrOutput::GetOut() << "QelFrFGeoCombCompatibilityManager::" << where << " : Comb Non Valid "
                         << status << "\n";
}

}  // namespace

// The corner arrays are copied and must hold 2 * (count - 1) entries each, two per corner. The
// array of chains is kept as a pointer, so it must stay valid until the last call that uses it.
QelFrFGeoCombCompatibilityManager::QelFrFGeoCombCompatibilityManager(
    QelGeoFactory* factory, int count, QelFrFMultiComb** multiCombs, const int* cornerCombs,
    const QelCrvParam* cornerParams, QelSoftwareConfiguration* configuration)
    : _Factory(factory),
      _Configuration(configuration),
      _Level(GetVyrLevel(configuration)),
      _Count(count),
      _MultiCombs(multiCombs),
      _Tolerance(&QelToleranceOf(factory)) {
  _AngularTolerance = 0.1 * (factory ? factory->GetResolution(1) : kHalfDegree);
  // With fewer than two chains there is no corner; the vectors stay empty, and FillAndCheckData
  // later stops the run.
  if (count < 2) return;
  _CornerCombs.assign(cornerCombs, cornerCombs + 2 * (count - 1));
  _CornerParams.assign(cornerParams, cornerParams + 2 * (count - 1));
  // Two flags per chain, one for each side. They start at 1, which leaves both sides free to
  // change.
  _CompatibilityFlags.assign(2 * count, 1);
  _Priorities.assign(count, 0);
  _NormalModes.assign(count, 0);
  for (int i = 0; i < count; ++i) {
    // A missing chain counts as not in normal mode here; Run is where it is refused.
    _NormalModes[i] = multiCombs && multiCombs[i] && multiCombs[i]->GetNormalModeOption() ? 1 : 0;
  }
  _EdgeContinuity.assign(count - 1, 0);
}

QelFrFGeoCombCompatibilityManager::~QelFrFGeoCombCompatibilityManager() = default;

// ---- Settings ----

void QelFrFGeoCombCompatibilityManager::SetPriority(int multiComb, int priority) {
  if (multiComb < 1 || multiComb > static_cast<int>(_Priorities.size())) {
    QelVyrnull();
    return;
  }
  // Chains are numbered from 1, the vector from 0. Values below -1 are raised to -1: -5 is stored
  // as -1, 3 as 3.
  _Priorities[multiComb - 1] = priority < -1 ? -1 : priority;
}

// flags must hold two entries per chain, side 0 before side 1. A 0 makes FixedComb treat that side
// as fixed, so its direction is not changed at the corner.
void QelFrFGeoCombCompatibilityManager::SetNoCompatOnComb(const int* flags) {
  if (!flags) {
    QelVyrnull();
    return;
  }
  for (size_t k = 0; k < _CompatibilityFlags.size(); ++k) _CompatibilityFlags[k] = flags[k];
}

// 1 stops after the tangent planes, another value adds the cross derivatives, and 3 or more adds
// the second derivatives as well. FillAndCheckData can lower the stored order to 1, and it then
// stays lowered for later runs.
void QelFrFGeoCombCompatibilityManager::SetOrderOfCompatibility(int order) { _Order = order; }

void QelFrFGeoCombCompatibilityManager::SetTolerance(double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  // The angle, in radians, is kept as the absolute value of its cosine, so normals can be compared
  // by dot product whatever their sense. An angle of pi / 3 gives 0.5, and a larger cosine is a
  // stricter tolerance.
  _CosineTolerance = std::fabs(std::cos(angle));
  if (_CosineTolerance < AngleEpsilon()) _CosineTolerance = AngleEpsilon();
}

// ---- Run ----

int QelFrFGeoCombCompatibilityManager::Run() {
  // Held in a local variable so that it lives until Run returns, on the early exits too.
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_MultiCombs) {
    QelVyrnull();
    return 0;
  }
  const QelFrFCombTraceBlock trace("QelFrFGeoCombCompatibilityManager::Run");
  // The methods called below use the chains without testing them for null, so each one is checked
  // first. Run answers 0 on every path, refused data included.
  for (int i = 0; i < _Count; ++i) {
    if (!_MultiCombs[i]) {
      QelVyrnull();
      return 0;
    }
  }
  if (FillAndCheckData() != 0) return 0;

  // Entry 0 is unused. A non-zero entry marks a corner without a usable common normal; its
  // directions are left alone.
  std::vector<int> statuses(_Count, 0);  // per corner, from 1
  for (int c = 1; c < _Count; ++c) {
    QelMathVector normal(1, 0, 0);
    statuses[c] = ComputeTargetNormal(c, normal);
    if (statuses[c] == 0) TargetNormalCompatibility(c, normal);
  }
  // The chains are refreshed once, after the directions of all corners have been set, and before
  // the cross derivatives are worked out from them.
  UpdateAll();
  if (_Order != 1) {
    RunCrossDerivatives(statuses);
    UpdateAll();
    if (_Order >= 3) {
      for (int c = 1; c < _Count; ++c) {
        QelMathVector unused[4];
        // Only the status is kept; the four vectors are needed just to satisfy the call.
        statuses[c] = ComputeTargetSecondDerivative(c, unused[0], unused[1], unused[2], unused[3]);
      }
      UpdateAll();
    }
  }
  return 0;
}

void QelFrFGeoCombCompatibilityManager::UpdateAll() {
  for (int i = 1; i <= _Count; ++i) MultiComb(i)->UpdateComb();
}

// A non-zero answer stops the run: 1 for fewer than two chains, or the stop from
// ComputeEdgeContinuity. The edge flags come first, before the chains are updated.
int QelFrFGeoCombCompatibilityManager::FillAndCheckData() {
  if (_Count < 2) return 1;
  if (const int stop = ComputeEdgeContinuity()) return stop;
  UpdateAll();
  const double smallestCosine = _Tolerance->GetZeroRatio();
  // SetTolerance stores no cosine below AngleEpsilon, which is this same zero ratio. A tolerance
  // set by the caller therefore survives, and so does a default computed by an earlier run.
  if (smallestCosine > _CosineTolerance) ComputeDefaultAngleTol();
  if (_Level < QelVyrVersionLevel_Sweep_2DCombCleanerV2) return 0;
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  bool complete = true;
  SnapCornerParameters(complete);
  // The higher orders need each corner to lie at a comb's end. If one does not, the run goes on
  // with the tangent planes only.
  if (_Order > 1 && !complete) {
    _Order = 1;
    qelvyrerror();
    QelVyrOutput::GetOut() << "Pb grave de MEC: l'operation ne peut etre que partielle. Cas "
                              "necessitant une evolution de l operateur"
                           << "\n";
  }
  return 0;
}

// Moves each corner parameter onto the end of its comb that it lies at; one that lies at neither
// end leaves the corner set incomplete.
void QelFrFGeoCombCompatibilityManager::SnapCornerParameters(bool& complete) {
  const double resolution = LengthResolution();
  for (int k = 0; k < 2 * _Count - 2; ++k) {
    // Entries alternate between the two chains of a corner: k = 0 belongs to chain 1, k = 1 and k
    // = 2 to chain 2, k = 3 to chain 3.
    QelFrFMultiComb* chain = MultiComb((k + 1) / 2 + 1);
    if (!chain) continue;
    const int comb = _CornerCombs[k];
    QelCrvParam& param = _CornerParams[k];
    QelCrvParam start, end;
    chain->GetOneCombExtremity(comb, 0, start);
    chain->GetOneCombExtremity(comb, 1, end);
    QelMathPoint point, startPoint, endPoint;
    chain->EvalPoint(comb, param, point);
    chain->EvalPoint(comb, start, startPoint);
    chain->EvalPoint(comb, end, endPoint);
    const bool nearStart = (point - startPoint).SquareNorm() < resolution;
    const bool nearEnd = (point - endPoint).SquareNorm() < resolution;
    // On a closed or very short comb both ends lie at the point, so the parameter decides: between
    // 0 and 10, the value 9.7 goes to 10. A tie goes to the start.
    if (nearStart && nearEnd) {
      param = std::fabs(param - start) <= std::fabs(param - end) ? start : end;
    } else if (nearStart) {
      param = start;
    } else if (nearEnd) {
      param = end;
    } else {
      // One miss is enough and nothing sets the flag back, but the remaining corners are still
      // snapped.
      complete = false;
    }
  }
}

// Flags each corner whose two boundaries are tangent: a smooth edge, not a true corner. Answers
// 1 to stop the run at a corner whose tangents vanish without a point comb.
int QelFrFGeoCombCompatibilityManager::ComputeEdgeContinuity() {
  // Without a factory no corner is examined, and the flags keep their values, initially 0 for a
  // true corner.
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  const double tangentCosine = std::cos(AngularResolution());
  for (int c = 1; c < _Count; ++c) {
    QelMathVector tA, tB;
    if (const int status = Eval(c, 1, nullptr, &tA, nullptr, nullptr, nullptr, nullptr)) {
      TraceFailure("Eval", status);
    }
    if (const int status = Eval(c + 1, 0, nullptr, &tB, nullptr, nullptr, nullptr, nullptr)) {
      TraceFailure("Eval", status);
    }
    const double product = tA.Norm() * tB.Norm();
    // The product of the lengths is tested before it divides the dot product below.
    if (product < LengthEpsilon()) {
      const QelFrFComb* combA = MultiComb(c)->GetOneComb(CombOf(c, 1));
      const QelFrFComb* combB = MultiComb(c + 1)->GetOneComb(CombOf(c + 1, 0));
      if (!combA || !combB) {
        QelVyrnull();
        return 0;
      }
      // A point comb may have a null tangent, so its corner is treated as a true corner and the
      // run goes on.
      if (combA->IsATypeOf(QelPointComb) || combB->IsATypeOf(QelPointComb)) {
        _EdgeContinuity[c - 1] = 0;
        qelvyrerror();
        continue;
      }
      return 1;
    }
    // The absolute value makes opposite tangents count as tangent too: (1, 0, 0) and (-2, 0, 0)
    // give 2 / 2 = 1, a smooth edge.
    _EdgeContinuity[c - 1] = std::fabs(tA.Dot(tB)) / product >= tangentCosine ? 1 : 0;
  }
  return 0;
}

// The cosine tolerance: the angular resolution, or the widest angle between the normals of two
// sides that meet, kept above the lowest default cosine.
void QelFrFGeoCombCompatibilityManager::ComputeDefaultAngleTol() {
  if (!_Factory) QelVyrnull();  // the default tolerance's angle then serves
  _CosineTolerance = std::cos(AngularResolution());
  for (int c = 1; c < _Count; ++c) {
    // A free border has no support normal to compare, so its corner does not widen the tolerance.
    if (IsFreeBorder(c, 1) || IsFreeBorder(c + 1, 0)) continue;
    QelMathVector nA, nB;
    if (const int status = EvalNormal(c, 1, nA, nullptr, nullptr)) {
      TraceFailure("EvalNormal", status);
    }
    if (const int status = EvalNormal(c + 1, 0, nB, nullptr, nullptr)) {
      TraceFailure("EvalNormal", status);
    }
    const double d = std::fabs(nA.Dot(nB));
    // The smallest cosine belongs to the widest angle. Normals with a dot product of 0.9 lower the
    // tolerance to 0.9, but none can lower it past the fine ratio.
    if (_CosineTolerance > d) _CosineTolerance = std::max(d, _Tolerance->GetFineRatio());
  }
  // A little slack, so that the corner that set the tolerance is not refused through rounding.
  _CosineTolerance -= AngleEpsilon();
  if (_CosineTolerance < AngleEpsilon()) _CosineTolerance = AngleEpsilon();
}

// Answers 0 with a unit of agreement for both sides, or a non-zero status when both sides are
// fixed, the tangents span no plane or a free side would have to turn too far. The last two cases
// give the number of a chain at the corner.
int QelFrFGeoCombCompatibilityManager::ComputeTargetNormal(int corner, QelMathVector& normal) {
  const bool fixA = FixedComb(corner, 1);
  const bool fixB = FixedComb(corner + 1, 0);
  if (fixA && fixB) return 1;
  QelMathVector nA, nB;
  EvalNormal(corner, 1, nA, nullptr, nullptr);
  EvalNormal(corner + 1, 0, nB, nullptr, nullptr);
  if (fixA) {
    // A fixed side imposes its own normal, turned to the side of the other one: nA = (0, 0, 1)
    // with nB = (0, 0, -1) gives (0, 0, -1).
    normal = nA.Dot(nB) < 0.0 ? -nA : nA;
  } else if (fixB) {
    normal = nB.Dot(nA) < 0.0 ? -nB : nB;
  } else if (_EdgeContinuity[corner - 1] == 0) {
    QelMathVector tA, tB;
    Eval(corner, 1, nullptr, &tA, nullptr, nullptr, nullptr, nullptr);
    Eval(corner + 1, 0, nullptr, &tB, nullptr, nullptr, nullptr, nullptr);
    // At a true corner the two boundary tangents already span the tangent plane, so their cross
    // product is its normal. Parallel or null tangents define no plane and refuse the corner.
    const QelMathVector n = tA.Cross(tB);
    if (n.SquareNorm() < SquaredLengthEpsilon()) return corner;
    normal = n.Normalized();
  } else {
    // Turned to the same side first, since opposite normals would cancel in the sum. (0, 0, 1) and
    // (0, 0.6, -0.8) become (0, 0, 1) and (0, -0.6, 0.8), whose mean direction is about (0, -0.32,
    // 0.95).
    if (nA.Dot(nB) < 0.0) nB = (-nB).Normalized();
    normal = (nA + nB).Normalized();
  }
  const double threshold = _CosineTolerance - AngleEpsilon();
  // Only a free side is tested, as a fixed one will not be turned. With a cosine tolerance of 0.5
  // a side may turn by up to about 60 degrees.
  if (!fixA && std::fabs(nA.Dot(normal)) < threshold) return corner;
  if (!fixB && std::fabs(nB.Dot(normal)) < threshold) return corner + 1;
  return 0;
}

// Expects a normal that ComputeTargetNormal accepted, so at least one of the two sides is free.
void QelFrFGeoCombCompatibilityManager::TargetNormalCompatibility(int corner,
                                                                  const QelMathVector& normal) {
  const bool fixA = FixedComb(corner, 1);
  const bool fixB = FixedComb(corner + 1, 0);
  QelMathVector tA, dA, nA, tB, dB, nB;
  Eval(corner, 1, nullptr, &tA, fixA ? nullptr : &dA, nullptr, nullptr, nullptr);
  EvalNormal(corner, 1, nA, nullptr, nullptr);
  Eval(corner + 1, 0, nullptr, &tB, fixB ? nullptr : &dB, nullptr, nullptr, nullptr);
  EvalNormal(corner + 1, 0, nB, nullptr, nullptr);

  QelMathVector normalA = normal, normalB = normal;
  // From this level on each side receives the normal in the sense of its own present normal, so
  // that a chain in normal mode is not flipped over. Below it both get the same vector.
  if (_Level >= QelVyrVersionLevel_Sweep_CombNoNormalModeForPlane) {
    if (normal.Dot(nA) < 0.0) normalA = -normal;
    if (normal.Dot(nB) < 0.0) normalB = -normal;
  }
  const bool smooth = _EdgeContinuity[corner - 1] != 0;
  const auto impose = [&](int multiComb, int side, const QelMathVector& vector) {
    MultiComb(multiComb)->SetDirection(CombOf(multiComb, side), ParamOf(multiComb, side), vector,
                                       -1.0);
  };

  if (!fixA && !fixB) {
    QelMathVector toA, toB;
    // Neither tangent is null in this branch, because ComputeTargetNormal refuses a corner whose
    // tangents have a vanishing cross product; the divisions by their lengths rely on that.
    if (!smooth) {
      // Each side takes the other boundary's tangent, at its own length and on its own side.
      toA = tB * (dA.Norm() / tB.Norm());
      // With tB = (0, 4, 0) and dA = (3, -4, 0), the tangent scaled to length 5 is (0, 5, 0); it
      // points away from dA and is turned to (0, -5, 0).
      if (tB.Dot(dA) < 0.0) toA = -toA;
      toB = tA * (dB.Norm() / tA.Norm());
      if (tA.Dot(dB) < 0.0) toB = -toB;
    } else {
      // The two directions may run opposite ways, so dB is turned before the mean is taken and the
      // result turned back for its side. dA = (1, 0, 0) and dB = (-0.8, 0.6, 0) give toA = (0.9,
      // -0.3, 0) and toB = (-0.9, 0.3, 0).
      const double s = dA.Dot(dB) < 0.0 ? -1.0 : 1.0;
      toA = 0.5 * (dA + s * dB);
      toB = s * toA;
    }
    impose(corner, 1, InNormalMode(corner) ? normalA : toA);
    impose(corner + 1, 0, InNormalMode(corner + 1) ? normalB : toB);
    return;
  }
  // With one side fixed, a smooth edge keeps its directions; only a true corner goes on.
  if (smooth) return;
  const int free = fixA ? corner + 1 : corner;
  const int side = fixA ? 0 : 1;
  const QelMathVector& d = fixA ? dB : dA;
  // Taking off the part along the normal lays the free direction in the fixed side's tangent
  // plane: (1, 0, 2) with the normal (0, 0, 1) becomes (1, 0, 0). The normal was already turned to
  // the free side's sense by ComputeTargetNormal.
  impose(free, side, InNormalMode(free) ? normal : d - d.Dot(normal) * normal);
}

// ---- Chain ends ----

bool QelFrFGeoCombCompatibilityManager::IsFreeBorder(int multiComb, int side) {
  QelFrFMultiComb* chain = MultiComb(multiComb);
  // A chain with the 3D creation option is not a free border, whatever its curve and surface are.
  if (chain->Get3DCombCreationOption()) return false;
  const QelCurve* curve = nullptr;
  return chain->GetCurveAndSurface(CombOf(multiComb, side), curve, nullptr) == nullptr;
}

bool QelFrFGeoCombCompatibilityManager::FixedComb(int multiComb, int side) {
  const QelFrFComb* comb = MultiComb(multiComb)->GetOneComb(CombOf(multiComb, side));
  if (!comb) {
    QelVyrnull();
    return false;
  }
  // A side stays unchanged if it is a free border, if its comb is a Qel3DMixComb or if its
  // compatibility flag is 0; one reason is enough.
  return IsFreeBorder(multiComb, side) || comb->IsATypeOf(Qel3DMixComb) ||
         _CompatibilityFlags[2 * (multiComb - 1) + side] == 0;
}

int QelFrFGeoCombCompatibilityManager::EvalNormal(int multiComb, int side, QelMathVector& normal,
                                                  QelMathVector* along, QelMathVector* across) {
  QelFrFMultiComb* chain = MultiComb(multiComb);
  const int comb = CombOf(multiComb, side);
  const QelCrvParam& param = ParamOf(multiComb, side);
  int status = 0;
  // In normal mode the chain's direction vector is itself the normal, so its first derivatives
  // along and across come from the plain cross derivative and G2 vector, read without the
  // exchange. Otherwise the normal is computed from the comb.
  if (InNormalMode(multiComb)) {
    status = chain->EvalFirstDerivatives(comb, param, nullptr, &normal);
    if (along || across)
      EvalEnd(multiComb, side, false, nullptr, nullptr, nullptr, along, nullptr, across);
  } else {
    QelMathDirection direction;
    status = chain->EvalNormal(comb, param, direction);
    normal = direction;
    if (along || across) chain->EvalNormalDerivative(comb, param, along, across);
  }
  if (status) TraceFailure("EvalNormal", status);
  return status;
}

int QelFrFGeoCombCompatibilityManager::Eval(int multiComb, int side, QelMathPoint* point,
                                            QelMathVector* tangent, QelMathVector* direction,
                                            QelMathVector* crossDerivative, QelMathVector* second,
                                            QelMathVector* g2) {
  // The exchange follows the chain's mode, so direction comes out as a direction across the edge
  // in either mode.
  const int status = EvalEnd(multiComb, side, InNormalMode(multiComb), point, tangent, direction,
                             crossDerivative, second, g2);
  if (status) TraceFailure("Eval", status);
  return status;
}

int QelFrFGeoCombCompatibilityManager::EvalForCross(int multiComb, int side, QelMathPoint* point,
                                                    QelMathVector* tangent,
                                                    QelMathVector* direction,
                                                    QelMathVector* crossDerivative,
                                                    QelMathVector* second, QelMathVector* g2) {
  // No exchange here: a chain in normal mode gives its stored vector and that vector's own
  // derivatives.
  const int status =
      EvalEnd(multiComb, side, false, point, tangent, direction, crossDerivative, second, g2);
  if (status) TraceFailure("EvalForCross", status);
  return status;
}

// The outputs asked at an end, in the chain's sense. The chain turns the curve's second
// derivative with the curve and leaves the comb's cross derivative as it is, the other way round
// from its sense: both are turned back here. With `exchange` a chain in normal mode gives its
// normal as direction and the normal's derivatives as cross derivative and G2 vector.
int QelFrFGeoCombCompatibilityManager::EvalEnd(int multiComb, int side, bool exchange,
                                               QelMathPoint* point, QelMathVector* tangent,
                                               QelMathVector* direction,
                                               QelMathVector* crossDerivative,
                                               QelMathVector* second, QelMathVector* g2) {
  QelFrFMultiComb* chain = MultiComb(multiComb);
  const int comb = CombOf(multiComb, side);
  const QelCrvParam& param = ParamOf(multiComb, side);
  int status = 0;
  if (point) chain->EvalPoint(comb, param, *point);
  if (tangent || (direction && !exchange)) {
    // With the exchange the stored vector is not the direction wanted, so it is not asked for; the
    // comb's normal is fetched below instead.
    status = chain->EvalFirstDerivatives(comb, param, tangent, exchange ? nullptr : direction);
  }
  if (exchange && direction) {
    QelMathDirection normal;
    status |= chain->EvalNormal(comb, param, normal);
    *direction = normal;
  }
  // Under the exchange these two outputs are filled by EvalNormalDerivative further down, so they
  // are withheld from this call.
  QelMathVector* cross = exchange ? nullptr : crossDerivative;
  QelMathVector* curvature = exchange ? nullptr : g2;
  if (second || cross || curvature) {
    chain->EvalSecondDerivatives(comb, param, second, cross, curvature);
    const QelFrFComb* held = chain->GetOneComb(comb);
    // Without a comb the orientation counts as 1 and the vectors stay as the chain gave them.
    const int orientation = held ? held->GetCurveOrientation() : 1;
    if (second) *second *= orientation;
    if (cross) *cross *= orientation;
  }
  if (exchange && (crossDerivative || g2)) {
    status |= chain->EvalNormalDerivative(comb, param, crossDerivative, g2);
  }
  return status;
}

bool QelFrFGeoCombCompatibilityManager::IsThereAGap(int first, int second) {
  // The arguments may come in either order. The end of the lower chain is compared with the start
  // of the higher one, so the two are expected to be neighbours.
  const int low = std::min(first, second);
  const int high = std::max(first, second);
  QelMathPoint a, b;
  MultiComb(low)->EvalPoint(CombOf(low, 1), ParamOf(low, 1), a);
  MultiComb(high)->EvalPoint(CombOf(high, 0), ParamOf(high, 0), b);
  const double distance = (b - a).Norm();
  const double resolution = LengthResolution();
  // A distance equal to the resolution is not yet a gap; with a resolution of 0.001, a distance of
  // 0.002 is one.
  if (distance * distance <= resolution * resolution) return false;
  QelVyrOutput::GetOut() << "Un trou a ete detecte entre deux peignes : " << distance << "\n";
  return true;
}

// The caller passes both vectors, and the chain's mode decides which one is imposed.
void QelFrFGeoCombCompatibilityManager::SetDirection(int multiComb, int side,
                                                     const QelMathVector& direction,
                                                     const QelMathVector& normal) {
  MultiComb(multiComb)->SetDirection(CombOf(multiComb, side), ParamOf(multiComb, side),
                                     InNormalMode(multiComb) ? normal : direction, -1.0);
}

// ---- Tolerance values ----

double QelFrFGeoCombCompatibilityManager::LengthEpsilon() const {
  return _Tolerance->GetZeroRatio();
}
double QelFrFGeoCombCompatibilityManager::SquaredLengthEpsilon() const {
  return _Tolerance->GetSquaredZeroRatio();
}
double QelFrFGeoCombCompatibilityManager::AngleEpsilon() const {
  // The same ratio as LengthEpsilon; FillAndCheckData relies on it when it tests whether a
  // tolerance has been set.
  return _Tolerance->GetZeroRatio();
}
double QelFrFGeoCombCompatibilityManager::ParametricEpsilon() const {
  return _Tolerance->GetNoiseLength();
}
double QelFrFGeoCombCompatibilityManager::LengthResolution() const {
  // The factory's resolution takes precedence, and the tolerance object serves when there is no
  // factory.
  return _Factory ? _Factory->GetResolution(0) : _Tolerance->GetResolution();
}
double QelFrFGeoCombCompatibilityManager::AngularResolution() const {
  return _Factory ? _Factory->GetResolution(1) : _Tolerance->GetAngleResolution();
}

}  // namespace galvorn
