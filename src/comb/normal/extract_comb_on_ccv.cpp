#include "galvorn/comb/extract_comb_on_ccv.h"

#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// The multi-comb on the p-curves of the chain, all on their supports; in normal mode from the
/// simplification level on, in border mode before.
std::unique_ptr<QelFrFNormalMultiComb> CreateMultiComb(QelGeoFactory* factory,
                                                       QelFrFCompositeCurve& chain, int level) {
  const int n = chain.GetNumberOfCurves();
  std::vector<const QelCurve*> pcurves(n);
  std::vector<QelCrvLimits> limits(n);
  std::vector<int> onSupport(n, 1);
  QelRawCollint orientations;
  for (int i = 0; i < n; ++i) {
    int relative = 1;
    pcurves[i] = chain.GetPCurveWithLimits(i, &relative, &limits[i]);
    orientations.Append(chain.GetOrientation(i) * relative);
  }
  QelSoftwareConfiguration* configuration = chain.GetSoftwareConfiguration();
  if (GetVyrLevel(configuration, "dummy") <
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    configuration = nullptr;
  }
  const int normalMode = level >= QelVyrVersionLevel_NormalComb_Simplify ? 1 : 0;
  return std::make_unique<QelFrFNormalMultiComb>(factory, configuration, pcurves.data(),
                                                 limits.data(), onSupport.data(), &orientations,
                                                 normalMode);
}

}  // namespace

QelFrFExtractCombOnCcv::QelFrFExtractCombOnCcv(QelGeoFactory* factory, QelFrFCompositeCurve* chain)
    : _Factory(factory), _Chain(chain) {
  _C0AngleThreshold = DefaultC0AngleThreshold();
  if (chain) {
    for (int i = 0; i < chain->GetNumberOfCurves(); ++i) _RemoveC0Correction.Append(0);
  }
}

QelFrFExtractCombOnCcv::QelFrFExtractCombOnCcv(const QelFrFExtractCombOnCcv& other)
    : QelVyrVirtual(other),
      _Factory(other._Factory),
      _Level(other._Level),
      _Chain(other._Chain),
      _SmoothOption(other._SmoothOption),
      _SmoothAngleThreshold(other._SmoothAngleThreshold),
      _GlobalLaw(other._GlobalLaw) {
  _C0AngleThreshold = DefaultC0AngleThreshold();
  for (int i = 0; i < other._RemoveC0Correction.Size(); ++i) _RemoveC0Correction.Append(0);
}

QelFrFExtractCombOnCcv::~QelFrFExtractCombOnCcv() {
  _Factory = nullptr;
  _Chain = nullptr;
  _Result = nullptr;
}

/// Above a full turn, so that no connection is C0 until a threshold is set.
double QelFrFExtractCombOnCcv::DefaultC0AngleThreshold() const {
  return QelToleranceOf(_Factory).GetFineRatio() + 2 * std::numbers::pi;
}

void QelFrFExtractCombOnCcv::SetSmoothAngleThreshold(double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  _SmoothAngleThreshold = angle;
}

void QelFrFExtractCombOnCcv::SetC0AngleThreshold(double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  _C0AngleThreshold = angle;
  _C0Treatment = 1;
}

void QelFrFExtractCombOnCcv::SetRemoveC0Correction(int connection) {
  _C0Treatment = 1;
  _RemoveC0Correction[connection + 1] = 1;
}

int QelFrFExtractCombOnCcv::ExtractDir(const QelMathVector& normalA, const QelMathVector& tangentA,
                                       const QelMathVector& normalB, const QelMathVector& tangentB,
                                       QelMathVector& direction) const {
  if (normalA.IsParallel(normalB)) {
    direction = normalA;
    return 1;
  }
  if (_Level < QelVyrVersionLevel_Sweep_IsParallel_GeoTol) {
    // The direction across the mean tangent in the plane of the normals. At a tangent junction
    // the mean tangent lies along the line of the two tangent planes and that cross product
    // vanishes: any direction of that plane would do, and the bisector is the one that keeps
    // the two sides symmetric, as the newer path chooses when its line is unusable.
    const QelMathVector planesLine = normalA.Cross(normalB);
    const QelMathVector meanTangent = tangentA + tangentB;
    const QelMathVector across = planesLine.Cross(meanTangent);
    const double squaredNull = QelToleranceOf(_Factory).GetSquaredZeroRatio();
    if (across.SquareNorm() <= squaredNull * planesLine.SquareNorm() * meanTangent.SquareNorm()) {
      direction = (normalA + normalB).Normalized();
      return 0;
    }
    direction = across.Normalized();
    if (direction.Dot(normalA) < 0) direction = -direction;
    return 0;
  }

  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  const double angular = tolerance.GetFineRatio();
  const double finer = tolerance.GetNoiseRatio();
  const double squaredNull = tolerance.GetSquaredZeroRatio();
  const double pi = std::numbers::pi;
  const QelMathVector bisector = (normalA + normalB).Normalized();
  // The planes across the curves, through each normal and tangent, meet along d.
  const QelMathVector acrossA = normalA.Cross(tangentA);
  const QelMathVector acrossB = normalB.Cross(tangentB);
  const double theta = acrossA.GetAngleTo(acrossB);
  const bool distinctPlanes = theta > angular && theta < pi - angular;
  if (theta < finer || theta > pi - finer) qelvyrerror();
  const QelMathVector meet = acrossA.Cross(acrossB);
  QelMathVector d = meet.SquareNorm() > 0 ? meet.Normalized() : meet;
  const bool usable = !(std::abs(d.Dot(acrossA)) > angular || std::abs(d.Dot(acrossB)) > angular ||
                        d.SquareNorm() < squaredNull);
  // The sign of d comes from the order of the two sides and the sense of the chain, not from
  // the geometry: it is turned to the normals' side before it is tested, so that a mirrored or
  // reversed connection gets the mirrored or same direction.
  if (d.Dot(bisector) < 0) d = -d;
  const double opening = normalA.GetAngleTo(normalB);
  const bool betweenNormals = d.GetAngleTo(normalA) <= opening && d.GetAngleTo(normalB) <= opening;
  const bool stable = distinctPlanes || _Level < QelVyrVersionLevel_Sweep_ExtractComb_StabilizeV1;
  direction = usable && stable && betweenNormals ? d : bisector;
  return 0;
}

void QelFrFExtractCombOnCcv::EvalExtremityData(int curve, int side, QelCrvParam& curveParam,
                                               QelFrFCCvParam& position, QelCrvParam& pcurveParam,
                                               QelMathVector& normal,
                                               QelMathVector& tangent) const {
  if (!_Chain) QelVyrRaiseNull();
  _Chain->GetCurveExtremity(curve, side, curveParam);
  position = QelFrFCCvParam(curve, curveParam);
  _Chain->GetPCurveParam(curve, curveParam, pcurveParam);
  _Chain->EvalNormal(position, normal);
  _Chain->EvalFirstDerivative(position, tangent);
}

void QelFrFExtractCombOnCcv::Run() {
  const QelRunLevel runLevel(_Level);
  const QelFrFCombTraceBlock trace("QelFrFExtractCombOnCcv::Run");
  // The former multi-comb is the caller's; a run that raises gives none.
  _Result = nullptr;
  if (!_Chain) QelVyrRaiseNull();
  const int n = _Chain->GetNumberOfCurves();
  std::unique_ptr<QelFrFNormalMultiComb> comb = CreateMultiComb(_Factory, *_Chain, _Level);
  if (_Level >= QelVyrVersionLevel_Sweep_FillTwistV5) FlagPackChanges(n);
  PassOptions(*comb);
  ImposeEndDirections(*comb, n);
  ImposeConnectionDirections(*comb, n);
  PassLastOptions(*comb, n);

  std::unique_ptr<QelError> held;
  try {
    comb->UpdateComb();
  } catch (const QelError& error) {
    held = error.Clone();
  }
  if (held) held->Throw();  // the multi-comb goes with `comb`
  _Result = comb.release();
}

/// A connection between curves of different packs is C0.
void QelFrFExtractCombOnCcv::FlagPackChanges(int n) {
  QelRawCollint packs;
  _Chain->GetPackIndexes(packs);
  for (int i = 0; i + 1 < n && i + 2 <= packs.Size(); ++i) {
    if (packs[i + 1] == packs[i + 2]) continue;
    _C0Treatment = 1;
    _RemoveC0Correction[i + 1] = 1;
  }
}

void QelFrFExtractCombOnCcv::PassOptions(QelFrFNormalMultiComb& comb) const {
  comb.SetGlobalLaw(_GlobalLaw);
  if (_SmoothOption) {
    comb.SetSmoothOption();
    if (_SmoothAngleThreshold >= 0) comb.SetSmoothAngleThreshold(_SmoothAngleThreshold);
  }
  if (_C0Treatment) {
    comb.SetC0AngleThreshold(_C0AngleThreshold);
    for (int k = 1; k <= _RemoveC0Correction.Size(); ++k) {
      if (_RemoveC0Correction[k]) comb.SetRemoveC0Correction(k - 1);
    }
  }
  if (_Chain->IsClosed()) comb.SetIsClosed();
}

/// The options that follow the imposed directions: localisation, the sides of the supports and
/// the fake connections, by level, and the global law again.
void QelFrFExtractCombOnCcv::PassLastOptions(QelFrFNormalMultiComb& comb, int n) const {
  if (_Level >= QelVyrVersionLevel_Sweep_NewSmooth) comb.RemoveLocalization();
  if (_Level >= QelVyrVersionLevel_CombUsingCCVOrn) {
    for (int i = 0; i < n; ++i) comb.SetCombOrientation(i + 1, _Chain->GetSupportSide(i));
  }
  comb.SetGlobalLaw(_GlobalLaw);
  if (_Level >= QelVyrVersionLevel_Sweep_ExtractComb_FakeConnectionTreatment) {
    comb.SetFakeConnectionTreatment();
  }
}

/// The directions at the two ends of the chain: the support normals, or one shared direction
/// where a closed chain joins itself smoothly.
void QelFrFExtractCombOnCcv::ImposeEndDirections(QelFrFNormalMultiComb& comb, int n) const {
  QelCrvParam curveStart, curveEnd, start, end;
  QelFrFCCvParam position;
  QelMathVector normalStart, tangentStart, normalEnd, tangentEnd;
  EvalExtremityData(0, 0, curveStart, position, start, normalStart, tangentStart);
  EvalExtremityData(n - 1, 1, curveEnd, position, end, normalEnd, tangentEnd);
  const bool senseLevel = _Level >= QelVyrVersionLevel_Sweep_ExtractCombNoCheckOfSens;

  if (!_Chain->IsClosed()) {
    comb.SetDirection(1, start, normalStart);
    comb.SetDirection(n, end, normalEnd);
    if (senseLevel) comb.SetNoCheckOfSensOfDir(n);
    return;
  }
  QelMathVector shared;
  const int parallel = ExtractDir(normalStart, tangentStart, normalEnd, tangentEnd, shared);
  if (senseLevel && !parallel && normalStart.Dot(normalEnd) < 0) comb.SetNoCheckOfSensOfDir(n);
  const bool smooth =
      _RemoveC0Correction[n] == 0 && normalStart.GetAngleTo(normalEnd) <= _C0AngleThreshold;
  if (!_C0Treatment || smooth) {
    comb.SetDirection(1, start, shared);
    comb.SetDirection(n, end, shared);
  } else {
    comb.SetDirection(1, start, normalStart);
    comb.SetDirection(n, end, normalEnd);
  }
}

/// One shared direction at every inner connection that is smooth, or not treated as C0.
void QelFrFExtractCombOnCcv::ImposeConnectionDirections(QelFrFNormalMultiComb& comb, int n) const {
  const bool senseLevel = _Level >= QelVyrVersionLevel_Sweep_ExtractCombNoCheckOfSens;
  for (int k = 0; k + 1 < n; ++k) {
    QelCrvParam curveParam, before, after;
    QelFrFCCvParam position;
    QelMathVector normalBefore, tangentBefore, normalAfter, tangentAfter;
    EvalExtremityData(k, 1, curveParam, position, before, normalBefore, tangentBefore);
    EvalExtremityData(k + 1, 0, curveParam, position, after, normalAfter, tangentAfter);
    QelMathVector shared;
    ExtractDir(normalAfter, tangentAfter, normalBefore, tangentBefore, shared);
    if (senseLevel && normalAfter.Dot(normalBefore) < 0) comb.SetNoCheckOfSensOfDir(k);

    const bool degenerateBefore = _Chain->IsCrvDegenerate(k) != 0;
    const bool degenerateAfter = _Chain->IsCrvDegenerate(k + 1) != 0;
    if (degenerateBefore) comb.GetOneCombExtremity(k + 1, 1, before);
    if (degenerateAfter) comb.GetOneCombExtremity(k + 2, 0, after);
    const bool smooth = degenerateBefore == degenerateAfter &&
                        normalAfter.GetAngleTo(normalBefore) <= _C0AngleThreshold;
    if (!_C0Treatment || (_RemoveC0Correction[k + 1] == 0 && smooth)) {
      comb.SetDirection(k + 1, before, shared);
      comb.SetDirection(k + 2, after, shared);
    }
  }
}

}  // namespace galvorn
