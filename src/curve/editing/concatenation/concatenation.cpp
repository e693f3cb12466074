#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "galvorn/curve/editing/concatenation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/multiform/optimise_continuity.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr QelInputErrorClass kRefusal = QelInputErrorClass::kOperator;

/// The chain as one multiform, and where its curves meet.
struct Chain {
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;
  std::vector<int> junctionRanks;       // knot ranks of the junctions, in order
  std::vector<double> halfGaps;         // half the gap at each junction, in order
  std::vector<double> halfGapsInSpace;  // the same between the curves' ends in space
  double halfGap = 0.0;                 // the largest of them
};

/// An optimisation pass and what it gave. No result and no optimiser: none could be made.
struct Pass {
  std::unique_ptr<QelFrFNurbsMultiForm> result;
  double deviation = 0.0;
  bool noOptimiser = false;
};

class QelConcatenationCurveCx2 : public QelConcatenationCurve {
 public:
  QelConcatenationCurveCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelList<QelCurve*>& curves, const QelList<QelCrvLimits*>& limits,
                           const QelRawCollint& orientations)
      : QelConcatenationCurve(factory),
        _Configuration(configuration),
        _Curves(curves),
        _Limits(limits),
        _Orientations(orientations),
        _Tolerance(Tolerance().GetResolution()) {}

  void SetTolerance(double tolerance) override {
    // The optimiser takes a negative tolerance for no bound at all: a negative one merged the
    // curves however far the result went.
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    QelRequireAtLeast(tolerance, 0, "tolerance", kRefusal);
    _Tolerance = tolerance;
  }
  int SetSurface(QelSurface* surface) override {
    _Surface = surface;
    _Dimension = surface ? 2 : 3;
    return _Dimension;
  }
  void GetResult(QelList<QelCurve*>& curves, QelList<QelCrvLimits*>& limits,
                 QelRawCollint& orientations, QelRawCollint& mergeFlags,
                 QelRawCollint& outputIndices) override {
    curves = _OutCurves;
    limits = _OutLimits;
    orientations = _OutOrientations;
    mergeFlags = _MergeFlags;
    outputIndices = _OutputIndices;
  }
  void GetMaxDeviation(double& deviation) const override { deviation = _MaxDeviation; }
  void SetGapMode(int mode) override { _GapMode = mode; }
  void GetFirstPassDeviation(double& deviation) const override { deviation = _FirstPassDeviation; }
  int Run() override;

 private:
  const QelTolerance& Tolerance() const {
    return GetFactory() ? *GetFactory()->GetTolerance() : QelGetDefaultTolerance();
  }
  Chain Concatenate() const;
  Pass Optimise(const QelMathNurbsMultiForm& multiform, double tolerance, int order,
                std::span<const int> keptKnots = {}) const;
  std::unique_ptr<QelFrFNurbsMultiForm> OptimiseChain(const Chain& chain,
                                                      const std::vector<double>& junctions);
  double LargestSpeedOnTheSurface() const;
  void MeasureFromInputs(const QelFrFNurbsMultiForm& result);
  void Distribute(const QelFrFNurbsMultiForm& result, const std::vector<double>& junctions);
  std::vector<int> GroupAtBreaks(const QelKnotVector& knots, const std::vector<double>& junctions);
  bool BreaksAcrossGaps() const;
  int RunAcrossGaps(const Chain& chain, const std::vector<double>& junctions);
  double MeasureBothWays(const QelFrFNurbsMultiForm& result, const std::vector<double>& junctions,
                         bool fromTheResult) const;
  std::vector<int> BreaksBesideMergedCurves(const Chain& chain, const QelKnotVector& knots,
                                            const std::vector<double>& junctions);
  int RunInParts(const std::vector<int>& cuts);

  QelFrFConfiguration _Configuration;
  QelList<QelCurve*> _Curves;
  QelList<QelCrvLimits*> _Limits;
  QelRawCollint _Orientations;
  QelList<QelCurve*> _OutCurves;
  QelList<QelCrvLimits*> _OutLimits;
  QelRawCollint _OutOrientations;
  QelRawCollint _OutputIndices;
  QelRawCollint _MergeFlags;
  double _Tolerance;
  int _Dimension = 3;
  QelSurface* _Surface = nullptr;
  bool _HasRun = false;
  double _MaxDeviation = 0.0;
  double _FirstPassDeviation = 0.0;
  int _GapMode = 0;
  /// Model units a unit of the chain's own coordinates stands for at most: 1 for curves of space,
  /// the largest speed of the surface along the chain for p-curves held in space.
  double _Speed = 1.0;
  /// The share of the tolerance the merge may take, lowered where the merged curves still miss.
  double _Share = 1.0;
  /// Whether the merge's budget counts half the largest gap.
  bool _HalfGapCounted = false;
  /// How far the merge that the gap mode's passes gave lies from the inputs both ways, where the
  /// first pass measured it and the second left it as it was; otherwise below 0.
  double _MergeMeasuredBothWays = -1.0;
};

Chain QelConcatenationCurveCx2::Concatenate() const {
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
  for (int i = 1; i <= _Curves.Size(); ++i) {
    auto piece = std::make_unique<QelFrFNurbsMultiForm>(
        _Configuration.GetSoftwareConfiguration(), _Curves[i], _Limits[i],
        GetFactory()->GetTolerance(), _Dimension == 3);
    if (_Orientations[i] < 0) piece->Invert();
    pieces.push_back(std::move(piece));
  }
  Chain chain;
  double squared = 0.0;
  std::vector<double> junctions;  // in the parameter of the chain, which keeps the span lengths
  double at = 0.0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const QelKnotVector& knots = *pieces[i]->GetKnotVector();
    at += knots.GetLastKnot() - knots.GetFirstKnot();
    if (i + 1 < pieces.size()) {
      junctions.push_back(at);
      const QelMathPoint& last = pieces[i]->GetOneControlPoint(pieces[i]->GetNumberOfCPsByForm());
      const double here = (pieces[i + 1]->GetOneControlPoint(1) - last).SquareNorm();
      chain.halfGaps.push_back(0.5 * std::sqrt(here));
      if (_Dimension == 3) {
        chain.halfGapsInSpace.push_back(chain.halfGaps.back());
      } else {
        const QelMathPoint& next = pieces[i + 1]->GetOneControlPoint(1);
        const QelMathPoint end = _Surface->EvalPoint(QelSurParam(last.GetX(), last.GetY()));
        const QelMathPoint start = _Surface->EvalPoint(QelSurParam(next.GetX(), next.GetY()));
        chain.halfGapsInSpace.push_back(0.5 * end.DistanceTo(start));
      }
      squared = std::max(squared, here);
    }
  }
  chain.halfGap = 0.5 * std::sqrt(squared);
  std::vector<const QelFrFNurbsMultiForm*> raw;
  for (const auto& piece : pieces) raw.push_back(piece.get());
  chain.multiform = std::make_unique<QelFrFNurbsMultiForm>(
      _Configuration.GetSoftwareConfiguration(), raw.data(), static_cast<int>(raw.size()), -1.0,
      GetFactory()->GetTolerance());
  if (chain.multiform->IsEmpty()) {
    QelRaiseInvalidValue(kRefusal, "curves",
                         QelDescribeValue("the %d curves make no multiform: half the largest gap "
                                          "between them is %g",
                                          _Curves.Size(), chain.halfGap));
  }
  // The junctions by rank, which a change of parameter keeps; an input's own corner is no junction.
  const QelKnotVector& knots = *chain.multiform->GetKnotVector();
  const double first = knots.GetFirstKnot();
  for (double junction : junctions) {
    chain.junctionRanks.push_back(knots.FindKnot(first + junction, Tolerance().GetNoiseLength()));
  }
  return chain;
}

/// Whether two multiforms are one spline bit for bit: the same knots, poles and weights.
bool SameSpline(const QelMathNurbsMultiForm& a, const QelMathNurbsMultiForm& b) {
  const int poles = a.GetNumberOfCPs();
  if (a.IsEmpty() || b.IsEmpty() || poles != b.GetNumberOfCPs() ||
      a.GetNumberOfForms() != b.GetNumberOfForms() || a.IsRational() != b.IsRational() ||
      !(*a.GetKnotVector() == *b.GetKnotVector())) {
    return false;
  }
  return std::equal(a.GetControlPoints(), a.GetControlPoints() + poles, b.GetControlPoints()) &&
         (!a.IsRational() || std::equal(a.GetWeights(), a.GetWeights() + poles, b.GetWeights()));
}

/// The knots of the chain that are no junction, by index from 0 among its distinct knots: the
/// inner knots that the input curves hold of their own.
std::vector<int> KnotsOfTheCurves(const QelKnotVector& knots,
                                  const std::vector<int>& junctionRanks) {
  std::vector<int> kept;
  for (int index = 1; index + 1 < knots.GetNumberOfKnots(); ++index) {
    const int rank = index + 1;
    if (std::find(junctionRanks.begin(), junctionRanks.end(), rank) == junctionRanks.end()) {
      kept.push_back(index);
    }
  }
  return kept;
}

Pass QelConcatenationCurveCx2::Optimise(const QelMathNurbsMultiForm& multiform, double tolerance,
                                        int order, std::span<const int> keptKnots) const {
  const std::unique_ptr<QelOptimiseContinuity> optimiser(
      CreateMultiFormOptimiseContinuity(&multiform, tolerance));
  if (!optimiser) return Pass{nullptr, 0.0, true};
  optimiser->SetContinuityOrder(order);
  if (!keptKnots.empty()) {
    optimiser->SetKnotsToKeep(static_cast<int>(keptKnots.size()), keptKnots.data(), 0);
  }
  // GetResult hands over a new multiform at each call: take it once.
  std::unique_ptr<QelFrFNurbsMultiForm> result;
  if (optimiser->Run() == 0) result.reset(optimiser->GetResult());
  if (!result) {
    QelRaiseInvalidValue(kRefusal, "tolerance",
                         QelDescribeValue("the continuity optimiser of order %d found no curve "
                                          "within %g",
                                          order, tolerance));
  }
  return Pass{std::move(result), optimiser->GetMaxDeviation()};
}

std::unique_ptr<QelFrFNurbsMultiForm> QelConcatenationCurveCx2::OptimiseChain(
    const Chain& chain, const std::vector<double>& junctions) {
  // The optimiser measures in the chain's own coordinates, (u, v) for p-curves: a deviation d
  // there moves the curve in space by at most d times the speed.
  const double speed = _Speed;
  if (_GapMode == 0) {
    // The chain meets across a gap at the middle of it: a curve merged there lies half the gap
    // from both ends before the optimiser moves it at all, so that half is the merge's first cost.
    const bool gapsCount = BreaksAcrossGaps() && _HalfGapCounted;
    const double budget =
        gapsCount ? _Share * _Tolerance / speed - chain.halfGap : _Tolerance / speed;
    // Without an optimiser this mode gives up quietly: an internal fault, and Run answers 1.
    Pass first = Optimise(*chain.multiform, budget, 2);
    if (first.noOptimiser) return nullptr;
    // A tolerance below 0 would bound nothing.
    const double left =
        BreaksAcrossGaps() ? std::max(0.0, budget - first.deviation) : budget - first.deviation;
    Pass second = Optimise(*first.result, left, -1);
    if (second.noOptimiser) return nullptr;
    _MaxDeviation =
        (first.deviation + second.deviation + (gapsCount ? chain.halfGap : 0.0)) * speed;
    return std::move(second.result);
  }
  // Every junction is merged, and half the largest gap counts against the tolerance. The pass is
  // unbounded, so it touches the junctions alone: the curves' own knots that are below C2 (every
  // knot of a quadratic, a joint of a cubic) would go as well, however far the result then went,
  // and the chain was refused where its junctions merge exactly. Whatever of them can go within
  // the tolerance left goes in the second pass.
  const bool junctionsOnly = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                             QelVyrVersionLevel_Concatenation_GapModeMergesJunctionsOnly;
  const std::vector<int> kept =
      junctionsOnly ? KnotsOfTheCurves(*chain.multiform->GetKnotVector(), chain.junctionRanks)
                    : std::vector<int>();
  Pass first = Optimise(*chain.multiform, -1.0, 2, kept);
  if (first.noOptimiser) {
    const QelKnotVector& knots = *chain.multiform->GetKnotVector();
    QelRaiseInvalidValue(
        kRefusal, "curves",
        QelDescribeValue("an internal fault: no continuity optimiser can be made "
                         "of their chain of %d curves, %d arcs of degree %d",
                         _Curves.Size(), knots.GetNumberOfArcs(), knots.GetDegree()));
  }
  _FirstPassDeviation = (first.deviation + chain.halfGap) * speed;
  // The speed bounds how far a move in (u, v) goes in space, and overstates it: p-curves held in
  // space have their first pass measured from the geometry, the gaps included. Measured from the
  // inputs alone, a merge that bulges past the gap's middle in space was missed: from its level
  // the merge is also measured from each stretch of it to the input curves there. The deviation
  // and the half gap overstate it for curves of space too, which from their level are measured
  // alike.
  _MergeMeasuredBothWays = -1.0;
  const int level = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "");
  const bool measuredInSpace =
      (_Dimension == 2 && level >= QelVyrVersionLevel_Concatenation_PCurvesHeldInSpace &&
       level >= QelVyrVersionLevel_Concatenation_GapModeMeasuresPCurvesInSpace) ||
      (_Dimension == 3 && level >= QelVyrVersionLevel_Concatenation_GapModeMeasuresCurvesOfSpace);
  const bool firstBothWays =
      measuredInSpace && level >= QelVyrVersionLevel_Concatenation_GapModeMeasuresPCurvesBothWays;
  if (firstBothWays) {
    _FirstPassDeviation = MeasureBothWays(*first.result, junctions, true);
  } else if (measuredInSpace) {
    const double former = _MaxDeviation;
    _MaxDeviation = 0.0;
    MeasureFromInputs(*first.result);
    _FirstPassDeviation = _MaxDeviation;
    _MaxDeviation = former;
  }
  const double remaining = _Tolerance - _FirstPassDeviation;
  if (std::abs(remaining) < Tolerance().GetNoiseLength()) {
    // The first pass used the tolerance up: its result stands.
    _MaxDeviation = _FirstPassDeviation;
    if (firstBothWays) _MergeMeasuredBothWays = _FirstPassDeviation;
    return std::move(first.result);
  }
  if (remaining < 0 && measuredInSpace) {
    const double halfGapInSpace = _Dimension == 3 ? chain.halfGap
                                                  : *std::max_element(chain.halfGapsInSpace.begin(),
                                                                      chain.halfGapsInSpace.end());
    QelRaiseInvalidValue(
        kRefusal, "tolerance",
        QelDescribeValue("%s is below %s, how far the merge of every junction lies from the "
                         "input curves in space, half the largest gap, %s, included",
                         QelNumberText(_Tolerance).c_str(),
                         QelNumberText(_FirstPassDeviation).c_str(),
                         QelNumberText(halfGapInSpace).c_str()));
  }
  if (remaining < 0) {
    QelRaiseInvalidValue(
        kRefusal, "tolerance",
        QelDescribeValue("%s is below %s, which merging every junction needs: the deviation %s of "
                         "the merge and half the largest gap, %s",
                         QelNumberText(_Tolerance).c_str(),
                         QelNumberText(_FirstPassDeviation).c_str(),
                         QelNumberText(first.deviation * speed).c_str(),
                         QelNumberText(chain.halfGap * speed).c_str()));
  }
  Pass second = Optimise(*first.result, remaining / speed, -1);
  if (second.noOptimiser) {
    const QelKnotVector& knots = *first.result->GetKnotVector();
    QelRaiseInvalidValue(
        kRefusal, "curves",
        QelDescribeValue("an internal fault: no continuity optimiser can be made "
                         "of their merged chain of %d curves, %d arcs of degree "
                         "%d",
                         _Curves.Size(), knots.GetNumberOfArcs(), knots.GetDegree()));
  }
  _MaxDeviation = second.deviation * speed + _FirstPassDeviation;
  if (firstBothWays && SameSpline(*second.result, *first.result)) {
    _MergeMeasuredBothWays = _FirstPassDeviation;
  }
  return std::move(second.result);
}

/// The largest of |Su|^2 + |Sv|^2, square-rooted, at dense points of the input p-curves: how far
/// the surface takes a point that moves by a unit in (u, v) near them (its Jacobian's Frobenius
/// norm bounds the spectral one). A margin covers the places between the samples and the little
/// way the optimiser moves the chain.
double QelConcatenationCurveCx2::LargestSpeedOnTheSurface() const {
  constexpr int kSamplesPerArc = 32;
  constexpr double kMargin = 1.25;
  double largest = 0.0;
  for (int i = 1; i <= _Curves.Size(); ++i) {
    const auto* pcurve = static_cast<const QelPCurve*>(_Curves[i]);
    const QelCrvLimits& limits = *_Limits[i];
    const int arcs = std::max(1, pcurve->GetNumberOfArcs());
    const int samples = kSamplesPerArc * arcs;
    for (int k = 0; k <= samples; ++k) {
      const QelSurParam at =
          pcurve->EvalSurParam(QelCrvParam(static_cast<double>(k) / samples, limits));
      QelMathVector du, dv;
      _Surface->EvalFirstDeriv(at, du, dv);
      largest = std::max(largest, du.SquareNorm() + dv.SquareNorm());
    }
  }
  const double speed = kMargin * std::sqrt(largest);
  return std::isfinite(speed) && speed > 0.0 ? speed : 1.0;
}

/// The output curve of each input curve, from 1 (entry 0 unused): a new one starts at each
/// junction where the result is no more than C1; the merged curves are flagged.
std::vector<int> QelConcatenationCurveCx2::GroupAtBreaks(const QelKnotVector& knots,
                                                         const std::vector<double>& junctions) {
  const int count = _Curves.Size();
  const int degree = knots.GetDegree();
  std::vector<int> owner(count + 1, 0);
  owner[1] = 1;
  for (int j = 1; j < count; ++j) {
    const int rank = knots.FindKnot(junctions[j - 1], Tolerance().GetNoiseLength());
    const bool isBreak = rank != 0 && knots.GetKnotMultiplicity(rank) > degree - 2;
    owner[j + 1] = isBreak ? owner[j] + 1 : owner[j];
    if (!isBreak) _MergeFlags[j] = _MergeFlags[j + 1] = 1;
  }
  for (int i = 1; i <= count; ++i) _OutputIndices[i] = owner[i];
  if (!_MergeFlags[1]) _OutputIndices[1] = 0;  // a lone first curve has the index 0
  return owner;
}

/// Groups the input curves into output curves, and gives each its curve.
void QelConcatenationCurveCx2::Distribute(const QelFrFNurbsMultiForm& result,
                                          const std::vector<double>& junctions) {
  const int count = _Curves.Size();
  const QelKnotVector& knots = *result.GetKnotVector();
  const std::vector<int> owner = GroupAtBreaks(knots, junctions);
  const int outputs = owner[count];

  // The range of each output curve, between the junctions that bound it.
  std::vector<double> bounds{knots.GetFirstKnot()};
  for (int j = 1; j < count; ++j) {
    if (owner[j + 1] != owner[j]) bounds.push_back(junctions[j - 1]);
  }
  bounds.push_back(knots.GetLastKnot());

  // Every piece made here leaves the factory, unless it becomes an output once all are made.
  int pieceCount = 0;
  std::vector<QelTemporary<QelCurve>> pieces;
  if (_Dimension == 3) {
    const std::unique_ptr<QelNurbsCurve*[]> made(
        result.ConvertToC2NurbsCurves(GetFactory(), pieceCount));
    for (int i = 0; i < pieceCount; ++i) pieces.emplace_back(made[i]);
  } else {
    const std::unique_ptr<QelPNurbs*[]> made(
        result.ConvertToC2PNurbs(GetFactory(), _Surface, pieceCount));
    for (int i = 0; i < pieceCount; ++i) pieces.emplace_back(made[i]);
  }
  const bool onePiecePerOutput = pieceCount == outputs;

  // What each output curve is: an input curve, or a curve made here with limits of its own.
  struct Output {
    int input = 0;  // the input curve kept as it is, from 1; 0 for a made curve
    QelTemporary<QelCurve> made;
    std::unique_ptr<QelCrvLimits> limits;
  };
  std::vector<Output> made(outputs);
  for (int k = 1; k <= outputs; ++k) {
    int first = 0, members = 0;
    for (int i = 1; i <= count; ++i) {
      if (owner[i] != k) continue;
      if (!first) first = i;
      ++members;
    }
    Output& output = made[k - 1];
    if (members == 1) {
      output.input = first;
      continue;
    }
    if (onePiecePerOutput) {
      output.made = std::move(pieces[k - 1]);
    } else {
      // An input's own break cut the output: it is made again from its whole range.
      QelFrFNurbsMultiForm range(result.CopyRange(bounds[k - 1], bounds[k]));
      output.made.Reset(_Dimension == 3
                            ? static_cast<QelCurve*>(range.ConvertToNurbsCurve(GetFactory()))
                            : range.ConvertToPNurbs(GetFactory(), _Surface));
    }
    output.limits = std::make_unique<QelCrvLimits>(output.made->GetMaxLimits());
  }

  for (Output& output : made) {
    if (output.input) {
      _OutCurves.Append(_Curves[output.input]);
      _OutLimits.Append(_Limits[output.input]);
      _OutOrientations.Append(_Orientations[output.input]);
      continue;
    }
    _OutCurves.Append(output.made.Release());
    _OutLimits.Append(output.limits.release());
    _OutOrientations.Append(1);
  }
}

int QelConcatenationCurveCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (_HasRun) return 0;
  _HasRun = true;
  const int count = _Curves.Size();
  if (count == 1) {
    _OutCurves.Append(_Curves[1]);
    _OutLimits.Append(_Limits[1]);
    _OutOrientations.Append(_Orientations[1]);
    _MergeFlags.Append(0);
    _OutputIndices.Append(0);
    return 0;
  }
  if (_Dimension == 2) {
    for (int i = 1; i <= count; ++i) {
      const auto* pcurve = QelCast<QelPCurve>(_Curves[i]);
      if (!pcurve || pcurve->GetSupport() != _Surface) {
        QelRaiseInvalidValue(
            kRefusal, "Output Dimension",
            QelDescribeValue("2 asks every curve to lie on the surface set, and "
                             "curve %d of %d is %s",
                             i, count, pcurve ? "on another" : "no curve on a surface"));
      }
    }
  }
  _MergeFlags = QelRawCollint();
  _OutputIndices = QelRawCollint();
  for (int i = 0; i < count; ++i) {
    _MergeFlags.Append(0);
    _OutputIndices.Append(0);
  }
  Chain chain = Concatenate();
  chain.multiform->NormalReparametrisationForC1(0);
  const QelKnotVector reparametrised(*chain.multiform->GetKnotVector(), 1.0, 0.0);
  std::vector<double> junctions;
  for (std::size_t j = 0; j < chain.junctionRanks.size(); ++j) {
    if (chain.junctionRanks[j] == 0) {
      QelRaiseInvalidValue(
          kRefusal, "curves",
          QelDescribeValue("an internal fault: junction %zu of %zu, between curves %zu and %zu, "
                           "carries no knot of their chain of %d arcs of degree %d",
                           j + 1, chain.junctionRanks.size(), j + 1, j + 2,
                           reparametrised.GetNumberOfArcs(), reparametrised.GetDegree()));
    }
    junctions.push_back(reparametrised.GetKnotValue(chain.junctionRanks[j]));
  }
  // P-curves are held to the tolerance in space from this level: the chain of (u, v) was held
  // to it as though a unit of the parameters were a model unit, so that on a surface 3e3 across
  // a unit of (u, v) the merged curves came out hundreds of tolerances off, reported within.
  const bool heldInSpace =
      _Dimension == 2 && GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                             QelVyrVersionLevel_Concatenation_PCurvesHeldInSpace;
  if (heldInSpace) _Speed = LargestSpeedOnTheSurface();
  if (BreaksAcrossGaps()) return RunAcrossGaps(chain, junctions);
  std::unique_ptr<QelFrFNurbsMultiForm> result = OptimiseChain(chain, junctions);
  if (!result) {
    QelVyrnull();
    return 1;
  }
  // The gap mode's second pass moves the merge by a deviation in (u, v) that the speed, read at
  // samples, bounds in space: from its level the merge answered is measured both ways, as the
  // first pass is, unless it is the first pass's own merge, measured already.
  const bool measuredBothWays = heldInSpace && _GapMode != 0 &&
                                GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                                    QelVyrVersionLevel_Concatenation_GapModeRetryMeasuresBothWays;
  const auto measure = [&] {
    if (measuredBothWays) {
      _MaxDeviation = std::max(_MaxDeviation, _MergeMeasuredBothWays >= 0.0
                                                  ? _MergeMeasuredBothWays
                                                  : MeasureBothWays(*result, junctions, true));
    } else {
      MeasureFromInputs(*result);
    }
  };
  measure();
  // The speed is read at samples: where the curves still miss in space, the reading fell short.
  constexpr int kMostRetries = 4;
  for (int retry = 0; heldInSpace && _MaxDeviation > _Tolerance; ++retry) {
    if (retry == kMostRetries) {
      QelRaiseInvalidValue(
          kRefusal, "tolerance",
          QelDescribeValue("%s is below %s, how far the merged p-curves lie from the input ones "
                           "in space",
                           QelNumberText(_Tolerance).c_str(),
                           QelNumberText(_MaxDeviation).c_str()));
    }
    _Speed *= 2.0;
    _MaxDeviation = 0.0;
    result = OptimiseChain(chain, junctions);
    if (!result) {
      QelVyrnull();
      return 1;
    }
    measure();
  }
  Distribute(*result, junctions);
  return 0;
}

/// From its level the default mode keeps the gaps of the chain in its budget and its breaks
/// across them where the input curves end.
bool QelConcatenationCurveCx2::BreaksAcrossGaps() const {
  return _GapMode == 0 && GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                              QelVyrVersionLevel_Concatenation_BreaksAcrossGapsKeepTheirEnds;
}

/// The default mode from the level that counts the gaps. The merge first takes the whole
/// tolerance, as a chain whose curves meet does. Where the curves made then miss the inputs and
/// the chain has gaps, it takes the tolerance less the largest half gap, and else the chain is
/// joined apart across its gaps; a chain that meets is merged again with half the share of the
/// tolerance, a few times, and in the end its curves are handed back as they are, which answers
/// within any tolerance.
int QelConcatenationCurveCx2::RunAcrossGaps(const Chain& chain,
                                            const std::vector<double>& junctions) {
  const int count = _Curves.Size();
  std::vector<int> everyJunction, gaps;
  for (int j = 1; j < count; ++j) {
    everyJunction.push_back(j);
    if (chain.halfGapsInSpace[j - 1] > Tolerance().GetNoiseLength()) gaps.push_back(j);
  }
  // A junction whose half gap alone takes the tolerance stays a break, and the curves on either
  // side of it are joined each on their own, ending where their own curves end.
  std::vector<int> cuts;
  for (int j = 1; j < count; ++j) {
    if (chain.halfGapsInSpace[j - 1] >= _Tolerance) cuts.push_back(j);
  }
  if (!cuts.empty()) return RunInParts(cuts);
  constexpr int kMostTries = 5;
  std::unique_ptr<QelFrFNurbsMultiForm> result;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 1 && gaps.empty()) continue;  // nothing to count
    _HalfGapCounted = attempt > 0;
    _Share = attempt > 1 ? 0.5 * _Share : 1.0;
    const bool noBudget = _HalfGapCounted && _Share * _Tolerance / _Speed <= chain.halfGap;
    if (attempt > 1 && !gaps.empty()) return RunInParts(gaps);
    if (attempt == kMostTries || noBudget) return RunInParts(gaps.empty() ? everyJunction : gaps);
    _MaxDeviation = 0.0;
    result = OptimiseChain(chain, junctions);
    if (!result) {
      QelVyrnull();
      return 1;
    }
    // A chain that meets is the multiform that the optimiser measures from, so that only its
    // samples can fall short: the inputs are measured from the result, as at the level before.
    _MaxDeviation = std::max(_MaxDeviation, MeasureBothWays(*result, junctions, !gaps.empty()));
    if (_MaxDeviation <= _Tolerance) break;
  }
  cuts = BreaksBesideMergedCurves(chain, *result->GetKnotVector(), junctions);
  if (!cuts.empty()) return RunInParts(cuts);
  Distribute(*result, junctions);
  return 0;
}

/// How far `result` and the input curves lie apart, measured from the geometry: each input curve
/// from the whole result, and with `fromTheResult` the stretch of the result that stands for each
/// from that curve and its neighbours. Where the chain merges across a gap, the stretches end
/// near its middle, nearer the one or the other neighbour.
double QelConcatenationCurveCx2::MeasureBothWays(const QelFrFNurbsMultiForm& result,
                                                 const std::vector<double>& junctions,
                                                 bool fromTheResult) const {
  const int count = _Curves.Size();
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const auto asCurve = [&](const QelFrFNurbsMultiForm& multiform) {
    return _Dimension == 3 ? static_cast<QelCurve*>(multiform.ConvertToNurbsCurve(GetFactory()))
                           : multiform.ConvertToPNurbs(GetFactory(), _Surface);
  };
  const QelTemporary<QelCurve> whole(asCurve(result));
  // The inputs within their limits, which their own may exceed.
  std::vector<QelTemporary<QelCurve>> inputs;
  for (int i = 1; fromTheResult && i <= count; ++i) {
    const QelFrFNurbsMultiForm own(configuration, _Curves[i], _Limits[i],
                                   GetFactory()->GetTolerance(), _Dimension == 3);
    inputs.emplace_back(asCurve(own));
  }
  const QelKnotVector& knots = *result.GetKnotVector();
  if (!whole) {
    QelRaiseInvalidValue(kRefusal, "curves",
                         QelDescribeValue("an internal fault: their merged chain of %d arcs of "
                                          "degree %d gives no NURBS curve to be measured by",
                                          knots.GetNumberOfArcs(), knots.GetDegree()));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i]) continue;
    QelRaiseInvalidValue(
        kRefusal, "curves",
        QelDescribeValue("an internal fault: curve %zu of %d within its limits "
                         "[%s, %s] gives no NURBS curve to measure the merge by",
                         i + 1, count, QelNumberText(_Limits[int(i) + 1]->GetLowValue()).c_str(),
                         QelNumberText(_Limits[int(i) + 1]->GetHighValue()).c_str()));
  }
  double largest = 0.0;
  for (int i = 1; i <= count; ++i) {
    largest = std::max(
        largest, QelLargestDistance(GetFactory(), configuration, *_Curves[i], *_Limits[i], *whole));
    if (!fromTheResult) continue;
    const double low = i == 1 ? knots.GetFirstKnot() : junctions[i - 2];
    const double high = i == count ? knots.GetLastKnot() : junctions[i - 1];
    const QelFrFNurbsMultiForm range(result.CopyRange(low, high));
    const QelTemporary<QelCurve> stretch(asCurve(range));
    if (!stretch) {
      QelRaiseInvalidValue(
          kRefusal, "curves",
          QelDescribeValue("an internal fault: the stretch [%s, %s] of their merged chain that "
                           "stands for curve %d of %d gives no NURBS curve to be measured by",
                           QelNumberText(low).c_str(), QelNumberText(high).c_str(), i, count));
    }
    std::vector<const QelCurve*> near;
    for (int k = std::max(1, i - 1); k <= std::min(count, i + 1); ++k) {
      near.push_back(inputs[k - 1].Get());
    }
    largest = std::max(largest, QelLargestDistance(GetFactory(), configuration, *stretch,
                                                   stretch->GetMaxLimits(), near));
  }
  return largest;
}

/// The junctions across a gap that stay breaks beside a merged curve: that curve would end at the
/// middle of the gap, half of it from its own input's end.
std::vector<int> QelConcatenationCurveCx2::BreaksBesideMergedCurves(
    const Chain& chain, const QelKnotVector& knots, const std::vector<double>& junctions) {
  const int count = _Curves.Size();
  const std::vector<int> owner = GroupAtBreaks(knots, junctions);
  std::vector<int> members(owner[count] + 1, 0);
  for (int i = 1; i <= count; ++i) ++members[owner[i]];
  std::vector<int> cuts;
  for (int j = 1; j < count; ++j) {
    if (owner[j + 1] == owner[j]) continue;
    const bool besideMerged = members[owner[j]] > 1 || members[owner[j + 1]] > 1;
    if (besideMerged && chain.halfGapsInSpace[j - 1] > Tolerance().GetNoiseLength()) {
      cuts.push_back(j);
    }
  }
  return cuts;
}

/// Joins the parts of the chain between the junctions `cuts` (junction j between curves j and
/// j + 1), each on its own, and gathers their results as this one's. Answers what Run does.
int QelConcatenationCurveCx2::RunInParts(const std::vector<int>& cuts) {
  const int count = _Curves.Size();
  // The flags and indices are gathered apart and kept only when every part is joined: a part that
  // fails leaves those of Run, one entry per input, all 0.
  QelRawCollint mergeFlagsOfParts, outputIndicesOfParts;
  _MaxDeviation = 0.0;
  // The curves made so far leave the factory unless every part is joined.
  std::vector<QelTemporary<QelCurve>> made;
  std::vector<std::unique_ptr<QelCrvLimits>> madeLimits;
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations;
  int low = 1;
  for (std::size_t c = 0; c <= cuts.size(); ++c) {
    const int high = c < cuts.size() ? cuts[c] : count;
    const int before = curves.Size();
    if (low == high) {
      curves.Append(_Curves[low]);
      limits.Append(_Limits[low]);
      orientations.Append(_Orientations[low]);
      mergeFlagsOfParts.Append(0);
      outputIndicesOfParts.Append(before + 1);
    } else {
      QelList<QelCurve*> partCurves;
      QelList<QelCrvLimits*> partLimits;
      QelRawCollint partOrientations;
      for (int i = low; i <= high; ++i) {
        partCurves.Append(_Curves[i]);
        partLimits.Append(_Limits[i]);
        partOrientations.Append(_Orientations[i]);
      }
      QelConcatenationCurveCx2 part(GetFactory(), _Configuration.GetSoftwareConfiguration(),
                                    partCurves, partLimits, partOrientations);
      part._Tolerance = _Tolerance;
      part.SetSurface(_Surface);
      if (part.Run() != 0) return 1;  // no optimiser: what was made leaves the factory
      QelList<QelCurve*> outCurves;
      QelList<QelCrvLimits*> outLimits;
      QelRawCollint outOrientations, mergeFlags, outputIndices;
      part.GetResult(outCurves, outLimits, outOrientations, mergeFlags, outputIndices);
      for (int k = 1; k <= outCurves.Size(); ++k) {
        curves.Append(outCurves[k]);
        limits.Append(outLimits[k]);
        orientations.Append(outOrientations[k]);
        if (std::find(partCurves.begin(), partCurves.end(), outCurves[k]) == partCurves.end()) {
          made.emplace_back(outCurves[k]);
          madeLimits.emplace_back(outLimits[k]);
        }
      }
      for (int i = 1; i <= mergeFlags.Size(); ++i) {
        mergeFlagsOfParts.Append(mergeFlags[i]);
        outputIndicesOfParts.Append(before + std::max(1, outputIndices[i]));
      }
      _MaxDeviation = std::max(_MaxDeviation, part._MaxDeviation);
    }
    low = high + 1;
  }
  if (!mergeFlagsOfParts[1]) outputIndicesOfParts[1] = 0;  // a lone first curve has the index 0
  _MergeFlags = mergeFlagsOfParts;
  _OutputIndices = outputIndicesOfParts;
  _OutCurves = curves;
  _OutLimits = limits;
  _OutOrientations = orientations;
  for (auto& curve : made) curve.Release();
  for (auto& range : madeLimits) range.release();
  return 0;
}

// The knot removal measures a rational chain at samples of its arcs, which can pass well under
// the largest distance: the result is measured from the inputs themselves, p-curves in space when
// they are held there.
void QelConcatenationCurveCx2::MeasureFromInputs(const QelFrFNurbsMultiForm& result) {
  QelTemporary<QelCurve> curve;
  if (_Dimension == 3) {
    curve.Reset(result.ConvertToNurbsCurve(GetFactory()));
  } else if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
             QelVyrVersionLevel_Concatenation_PCurvesHeldInSpace) {
    curve.Reset(result.ConvertToPNurbs(GetFactory(), _Surface));
  }
  if (!curve) return;
  for (int i = 1; i <= _Curves.Size(); ++i) {
    _MaxDeviation = std::max(
        _MaxDeviation, QelLargestDistance(GetFactory(), _Configuration.GetSoftwareConfiguration(),
                                          *_Curves[i], *_Limits[i], *curve));
  }
}

}  // namespace

QelConcatenationCurve* QelCreateConcatenationCurve(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelList<QelCurve*>& curves,
                                                   const QelList<QelCrvLimits*>& limits,
                                                   const QelRawCollint& orientations) {
  if (!factory) QelRaiseInvalidValue(kRefusal, "factory", "null, where a factory is needed");
  return new QelConcatenationCurveCx2(factory, configuration, curves, limits, orientations);
}

QelConcatenationCurve* QelCreateConcatenationCurve(QelGeoFactory* factory,
                                                   const QelList<QelCurve*>& curves,
                                                   const QelList<QelCrvLimits*>& limits,
                                                   const QelRawCollint& orientations) {
  return QelCreateConcatenationCurve(factory, nullptr, curves, limits, orientations);
}

}  // namespace galvorn
