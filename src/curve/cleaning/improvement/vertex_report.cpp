#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/arc_length_engine.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

using Side = QelFrFCompositeCurve::Side;

namespace {

/// Pieces of curves from which a chain is assembled, in chain order.
struct PieceLists {
  QelListPtrQelCurve curves;
  std::vector<std::unique_ptr<QelCrvLimits>> owned;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations;

  /// `start` and `end` in the chain's direction of travel.
  void Append(QelCurve* curve, const QelCrvParam& start, const QelCrvParam& end, int orientation) {
    curves.Append(curve);
    owned.push_back(std::make_unique<QelCrvLimits>(start, end, 1));
    limits.Append(owned.back().get());
    orientations.Append(orientation);
  }
  void AppendWhole(const QelFrFCompositeCurve* chain, int i) {
    Append(chain->GetCurve(i), chain->GetCurveExtremityParam(i, Side::kStart),
           chain->GetCurveExtremityParam(i, Side::kEnd), chain->GetOrientation(i));
  }
  int Size() const { return curves.Size(); }
};

double GlobalG0Error(QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                     QelSoftwareConfiguration* configuration) {
  const std::unique_ptr<QelCurveGContinuity> analysis(
      QelCreateCurveGContinuity(factory, chain, configuration));
  if (!analysis || analysis->Run() != 0) return 0;
  return analysis->GetGlobalG0Error();
}

}  // namespace

// ---- Fixed points after a conversion ----

int QelCurvesImprovementCx2::ReportFixedPoints(const QelFrFCompositeCurve* input,
                                               const QelFrFCompositeCurve* converted) {
  if (!input || !converted) {
    QelVyrnull();
    return 1;
  }
  if (!_FixedPoints || _FixedPoints->IsEmpty()) return 0;
  const int n = std::min(input->GetNumberOfCurves(), converted->GetNumberOfCurves());
  for (QelCrvParam* point : *_FixedPoints) {
    if (!point) continue;
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i) {
      if (input->GetCurveExtremityParam(i, Side::kEnd).GetReference() == point->GetReference()) {
        found = i;
      }
    }
    if (found < 0) return 1;
    const QelCurve* curve = input->GetCurve(found);
    if (!curve) {
      QelVyrnull();
      return 1;
    }
    const QelMathPoint p = curve->EvalPoint(*point);
    const double toEnd = (converted->GetEndPoint(found) - p).SquareNorm();
    const double toStart = (converted->GetStartPoint(found) - p).SquareNorm();
    *point = converted->GetCurveExtremityParam(found, toEnd < toStart ? Side::kEnd : Side::kStart);
  }
  return 0;
}

// ---- Hybrid mode: the vertices that one reduction kept ----

int QelCurvesImprovementCx2::RemainingPointsOnOnlyOneReducedCCV(
    int count, const int* history3D, const int* history2D, const QelFrFCompositeCurve* reduced3D,
    const QelFrFCompositeCurve* reduced2D, std::vector<QelMathPoint>& cuts3D,
    QelRawCollint& curves3D, std::vector<QelMathPoint>& cuts2D, QelRawCollint& curves2D) {
  if (!history3D || !history2D || !reduced3D || !reduced2D) return 1;
  const int n3D = reduced3D->GetNumberOfCurves();
  const int n2D = reduced2D->GetNumberOfCurves();
  const int* a = history3D;
  const int* b = history2D;
  auto inconsistent = [](const int* h, int i) {
    return (h[i] == 0 && h[i + 1] == -2) || (h[i + 1] > 0 && h[i] >= h[i + 1]);
  };
  auto gone = [](const int* h, int i) { return h[i + 1] == -2 && (h[i] > 0 || h[i] == -2); };
  int k = 0;
  int j = 0;
  for (int i = 0; i + 1 < count; ++i) {
    if (inconsistent(a, i) || inconsistent(b, i)) return 2;
    const bool gone3D = gone(a, i);
    const bool gone2D = gone(b, i);
    if (gone3D && !gone2D) {
      if (j + 1 >= n2D) break;  // the counts below disagree
      cuts3D.push_back((reduced2D->GetEndPoint(j) + reduced2D->GetStartPoint(j + 1)) * 0.5);
      curves3D.Append(k);
      ++j;
    } else if (gone2D && !gone3D) {
      if (k + 1 >= n3D) break;
      cuts2D.push_back((reduced3D->GetEndPoint(k) + reduced3D->GetStartPoint(k + 1)) * 0.5);
      curves2D.Append(j);
      ++k;
    } else if (!gone3D && !gone2D) {
      ++k;
      ++j;
    }
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (k + 1 != n3D) {
    out << " QelCurvesImprovementCx2::RemainingPointsOnOnlyOneReducedCCV :                 ERREUR "
           "index+1 nbRed3D "
        << k + 1 << "  " << n3D << "\n";
    return 3;
  }
  if (j + 1 != n2D) {
    out << " QelCurvesImprovementCx2::RemainingPointsOnOnlyOneReducedCCV :                 ERREUR "
           "pindex+1 nbPRed "
        << j + 1 << "  " << n2D << "\n";
    return 4;
  }
  return 0;
}

namespace {

/// Cuts each curve of one side at its points, projected and snapped to a nearby knot. Answers 0,
/// or 2 when a distance operator cannot be made.
int CutSide(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int level,
            const QelFrFCompositeCurve* chain, const std::vector<QelMathPoint>& points,
            const QelRawCollint& indexes, PieceLists& pieces) {
  const bool perCurve =
      level >= QelVyrVersionLevel_CleanCurve_HybridModeCorrectifsReportRemainingPointsV2;
  const int count = std::min(static_cast<int>(points.size()), indexes.Size());
  int cursor = 0;  // the indexes never decrease along the list
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    QelCurve* curve = chain->GetCurve(i);
    QelCrvParam start = chain->GetCurveExtremityParam(i, Side::kStart);
    while (cursor < count && indexes[cursor + 1] < i) ++cursor;
    std::unique_ptr<QelDistanceMinPtCrv> distance;
    for (; cursor < count && indexes[cursor + 1] == i; ++cursor) {
      const QelMathPoint& point = points[cursor];
      if (!perCurve || !distance) {
        distance.reset(QelCreateDistanceMin(factory, configuration, point, curve));
        if (!distance) {
          QelVyrnull();
          return 2;
        }
        if (perCurve) distance->SetLimits(chain->GetCurveLimits(i));
      } else {
        distance->SetPoint(point);
      }
      distance->Run();
      QelCrvParam cut = distance->GetCrvParam();
      double value = cut.GetParam();
      if (QelCurvesImprovementUtilities::SnapNode(factory, level, curve, value,
                                                  QelCurvesImprovementUtilities::kAvoidEnds)) {
        cut = curve->CreateParam(value);
      }
      pieces.Append(curve, start, cut, chain->GetOrientation(i));
      start = cut;
      if (!perCurve) distance.reset();
    }
    pieces.Append(curve, start, chain->GetCurveExtremityParam(i, Side::kEnd),
                  chain->GetOrientation(i));
  }
  return 0;
}

/// A chain with the points where it is cut and the curves they lie on.
struct CutChain {
  const QelFrFCompositeCurve* chain;
  const std::vector<QelMathPoint>* points;
  const QelRawCollint* indexes;
};

/// The two chains of a hybrid curve cut into pieces, as many on either side: 0, or 2 when a side
/// cannot be cut or the sides give different counts.
int CutBothSides(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int level,
                 const CutChain& side3D, const CutChain& side2D, PieceLists& pieces3D,
                 PieceLists& pieces2D) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  bool cutFailed = false;
  try {
    if (CutSide(factory, configuration, level, side3D.chain, *side3D.points, *side3D.indexes,
                pieces3D) != 0 ||
        CutSide(factory, configuration, level, side2D.chain, *side2D.points, *side2D.indexes,
                pieces2D) != 0) {
      return 2;
    }
  } catch (const QelError&) {
    out << " QelCurvesImprovementCx2::ReportRemPtsAndBuildMC \n";
    out << "             ==>  Erreur dans le report de decoupe \n";
    cutFailed = true;
  }
  if (cutFailed || pieces3D.Size() != pieces2D.Size()) {
    out << " QelCurvesImprovementCx2::ReportRemPtsAndBuildMC : " << pieces3D.Size()
        << " != " << pieces2D.Size() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

int QelCurvesImprovementCx2::ReportRemPtsAndBuildMC(
    const QelFrFCompositeCurve* chain3D, const std::vector<QelMathPoint>& cuts3D,
    const QelRawCollint& curves3D, const QelFrFCompositeCurve* chain2D,
    const std::vector<QelMathPoint>& cuts2D, const QelRawCollint& curves2D, double gapTolerance,
    QelFrFCompositeCurve*& merged) {
  if (!chain3D || !chain2D) return 1;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  PieceLists pieces3D;
  PieceLists pieces2D;
  if (CutBothSides(_Factory, configuration, _Level, {chain3D, &cuts3D, &curves3D},
                   {chain2D, &cuts2D, &curves2D}, pieces3D, pieces2D) != 0) {
    return 2;
  }

  const double largestLinearGap = _Level >= QelVyrVersionLevel_CleanCurve_C1Hybride
                                      ? _MaxDeformation
                                      : std::numeric_limits<double>::max();
  PieceLists fused;
  // A fusion that stops half-way leaves no merged curve behind; their members are the two sides'
  // curves, which stay.
  QelScopeExit dropFused([&] {
    QelListPtrQelCurve kept;
    QelCurvesImprovementUtilities::ExtractCurvesOfCCV(chain3D, kept);
    QelCurvesImprovementUtilities::ExtractCurvesOfCCV(chain2D, kept);
    QelCurvesImprovementUtilities::DelMCListCurV(_Factory, fused.curves, kept);
  });
  try {
    for (int j = 1; j <= pieces3D.Size(); ++j) {
      const QelCrvLimits* limits3D = pieces3D.limits[j];
      if (!limits3D) {
        QelVyrnull();
        return 3;
      }
      const double low = limits3D->GetLowValue();
      const double high = limits3D->GetHighValue();
      const auto* pcurve = dynamic_cast<const QelPCurve*>(pieces2D.curves[j]);
      QelMergedCurve* curve = nullptr;
      const int code = QelCurvesImprovementUtilities::BuildMergedCurve(
          configuration, _Factory, pieces3D.curves[j], limits3D, pcurve, pieces2D.limits[j], low,
          high, 0, gapTolerance, curve, largestLinearGap);
      if (code != 0) return 4;
      if (!curve) {
        QelVyrnull();
        return 4;
      }
      // The merged piece runs like its 3D curve, so it keeps that curve's orientation.
      fused.Append(curve, curve->CreateParam(low), curve->CreateParam(high),
                   pieces3D.orientations[j]);
    }
  } catch (const QelError&) {
    out << " QelCurvesImprovementCx2::ReportRemPtsAndBuildMC \n";
    out << "             ==>  Erreur dans le BuildMergedCurve \n";
    return 5;
  }
  const int n = fused.Size();
  std::vector<QelCurve*> curves(n);
  std::vector<QelCrvLimits> limits(n);
  std::vector<int> orientations(n);
  std::vector<int> sides(n, 0);
  for (int j = 0; j < n; ++j) {
    curves[j] = fused.curves[j + 1];
    limits[j] = *fused.limits[j + 1];
    orientations[j] = fused.orientations[j + 1];
  }
  merged = CreateCompositeCurve(n, curves.data(), limits.data(), orientations.data(), sides.data());
  dropFused.Dismiss();
  merged->SetSoftwareConfiguration(configuration);
  if (_Level >= QelVyrVersionLevel_CleanCurve_HybridModeCorrectifsReportRemainingPointsV2 &&
      chain3D->IsClosed()) {
    merged->SetClosed(1);
  }
  return 0;
}

// ---- Vertex report ----

namespace {

/// The walk over the history: one entry per input curve, read and written only inside.
class HistoryCursor {
 public:
  explicit HistoryCursor(std::vector<int>& history) : _History(history) {}

  int Position() const { return _Position; }
  bool Failed() const { return _Failed; }
  int Size() const { return static_cast<int>(_History.size()); }

  void SkipAbsorbed() {
    while (_Position < Size() && _History[_Position] == -1) ++_Position;
  }
  /// The entry at the cursor begins a piece of its own; the cursor moves past it and the -1 after.
  void Consume() {
    if (!Inside(_Position)) return;
    int& entry = _History[_Position];
    if (entry == -2 || entry == _Position + 1) entry = _Position + 1;
    ++_Position;
    SkipAbsorbed();
  }
  void Write(int index, int value) {
    if (Inside(index)) _History[index] = value;
  }
  void Advance(int count) { _Position += count; }

 private:
  bool Inside(int index) {
    if (index >= 0 && index < Size()) return true;
    _Failed = true;
    return false;
  }
  std::vector<int>& _History;
  int _Position = 0;
  bool _Failed = false;
};

/// Consumes one entry from a cluster's own cursor, `hc`, with the skipping of -1 entries.
int ConsumeFrom(std::vector<int>& history, int hc) {
  const int size = static_cast<int>(history.size());
  if (hc < size && (history[hc] == -2 || history[hc] == hc + 1)) history[hc] = hc + 1;
  ++hc;
  while (hc < size && history[hc] == -1) ++hc;
  return hc;
}

}  // namespace

/// The report of the reduction's vertices onto the result: the positions, clustered, become
/// cuts of the result's curves, and the history follows the pieces. Codes as `ReportVertex`.
struct QelCurvesImprovementCx2::VertexReport {
  VertexReport(QelCurvesImprovementCx2& owner, QelFrFCompositeCurve* chain,
               std::vector<int>& entries)
      : op(owner),
        result(chain),
        history(entries),
        h(entries),
        engine(chain),
        positions(owner._ReductionParameters),
        nOut(chain->GetNumberOfCurves()),
        threshold(owner._LengthThreshold),
        referenceAdvance(owner._Level >= QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3) {}

  QelCurvesImprovementCx2& op;
  QelFrFCompositeCurve* result;
  std::vector<int>& history;
  HistoryCursor h;
  QelG2IntoC2CommonEngine engine;
  QelRawColldouble& positions;  // relative positions, then arc lengths, then the cuts (from 1)
  const int nOut;
  const double threshold;
  const bool referenceAdvance;
  int m = 0;
  PieceLists pieces;
  int cur = 0;          // the result curve being cut
  double s = 0, e = 0;  // its arc-length extremities
  QelVyrOutput& out = QelVyrOutput::GetOut();

  void Follow() { engine.GetGlobalExtremitiesOfCrv(std::min(cur, nOut - 1), s, e); }
  bool ParamAt(int curve, double length, QelCrvParam& param, bool snap);
  bool ToArcLengths();
  int PlaceCluster(int& read, int v);
  double GatherCluster(int& read);
  bool EmitPiecesBefore(int c0, int v);
  int CutAtCluster(int c0, int v, double mean);
  int EmitTail();
  int CheckPieces() const;
};

bool QelCurvesImprovementCx2::VertexReport::ParamAt(int curve, double length, QelCrvParam& param,
                                                    bool snap) {
  double t = 0;
  if (engine.GlobalCurvLinParamToLocalParam(curve, length, t) != 0) return false;
  if (snap) {
    QelCurvesImprovementUtilities::SnapNode(op._Factory, op._Level, result->GetCurve(curve), t,
                                            QelCurvesImprovementUtilities::kLeaveEnds);
  }
  param = result->GetCurve(curve)->CreateParam(t);
  return true;
}

// Relative positions become arc lengths along the result; the lists are never read past. False
// when none is left.
bool QelCurvesImprovementCx2::VertexReport::ToArcLengths() {
  const QelRawCollint& counts = op._ReductionIndices;
  engine.GetTotalCCVLength();
  int converted = 0;
  for (int i = 0; i < std::min(counts.Size(), nOut); ++i) {
    double low = 0;
    double high = 0;
    engine.GetGlobalExtremitiesOfCrv(i, low, high);
    for (int k = 0; k < counts[i + 1] && converted < m; ++k) {
      ++converted;
      positions[converted] = low + (high - low) * positions[converted];
    }
  }
  if (converted != m) {
    out << "Erreur dans ReportVertex (Size 2)\n";
    positions.Resize(converted);
    m = converted;
  }
  return m != 0;
}

// Gathers the positions from `read` on that lie closer than the threshold to one another, and
// stops at a curve change. Moves `read` past them and `cur` to the curve of their mean, which it
// answers.
double QelCurvesImprovementCx2::VertexReport::GatherCluster(int& read) {
  double sum = positions[read];
  int count = 1;
  int last = read;
  int hc = h.Position();
  // The reference of the test below may move past the curve where the cluster starts.
  int reference = cur;
  double mean = positions[read];
  for (int w = read + 1; w <= m; ++w) {
    if (positions[w] - positions[last] > threshold) break;
    if (referenceAdvance && last == 1) {
      while (reference < nOut - 1 && positions[2] > e) {
        hc = ConsumeFrom(history, hc);
        ++reference;
        cur = reference;
        Follow();
      }
    }
    while (positions[w] > e && cur < nOut - 1) {
      ++cur;
      Follow();
    }
    if (cur > reference) {
      mean = std::fabs(positions[w] - s) <= threshold ? s : e;
      h.Write(hc + 1, -1);
      break;
    }
    ++count;
    ++hc;
    h.Write(hc, -1);
    last = w;
    sum += positions[w];
    mean = sum / count;
  }
  read = last + 1;
  while (mean > e && cur < nOut - 1) {
    ++cur;
    Follow();
  }
  return mean;
}

// The pieces from the previous cut at `v - 1` to the curve of the cluster: the tail of curve
// `c0` where the previous cut lay, then the curves passed on the way, whole. False on a failure.
bool QelCurvesImprovementCx2::VertexReport::EmitPiecesBefore(int c0, int v) {
  int nextWhole = c0;
  if (v > 1 && s > positions[v - 1]) {
    QelCrvParam from;
    if (!ParamAt(c0, positions[v - 1], from, false)) {
      out << "Erreur dans ReportVertex\n";
      return false;
    }
    pieces.Append(result->GetCurve(c0), from, result->GetCurveExtremityParam(c0, Side::kEnd),
                  result->GetOrientation(c0));
    h.Consume();
    nextWhole = c0 + 1;
  }
  h.SkipAbsorbed();
  for (int k = nextWhole; k < cur; ++k) {
    pieces.AppendWhole(result, k);
    h.Consume();
  }
  return true;
}

// The cluster's own cut at its mean, snapped to an end of its curve within the threshold, and
// the piece of that curve up to it. Answers 0, or the code of the failure.
int QelCurvesImprovementCx2::VertexReport::CutAtCluster(int c0, int v, double mean) {
  h.SkipAbsorbed();
  double p = mean;
  QelCrvParam start = result->GetCurveExtremityParam(cur, Side::kStart);
  if (v > 1 && cur == c0 && !ParamAt(cur, positions[v - 1], start, true)) {
    out << "Erreur dans ReportVertex : " << v << "\n";
    return 2;
  }
  if (std::fabs(p - e) <= threshold) {
    p = e;
    pieces.Append(result->GetCurve(cur), start, result->GetCurveExtremityParam(cur, Side::kEnd),
                  result->GetOrientation(cur));
    h.Write(h.Position(), h.Position() + 1);
    h.Write(h.Position() + 1, -1);
    h.Advance(2);
    positions[v] = p;
    ++cur;
    Follow();
  } else if (std::fabs(p - s) <= threshold) {
    p = s;
    h.Write(h.Position(), -1);
    h.Advance(1);
    positions[v] = p;
  } else {
    positions[v] = p;
    QelCrvParam end;
    if (p == e) {
      end = result->GetCurveExtremityParam(cur, Side::kEnd);
    } else if (!ParamAt(cur, p, end, true)) {
      out << "Erreur dans ReportVertex : " << v << "\n";
      return 2;
    }
    pieces.Append(result->GetCurve(cur), start, end, result->GetOrientation(cur));
    h.Consume();
  }
  return 0;
}

// One cluster, read from `read` on and placed at `v` (v <= read: the list is compacted in
// place), with the pieces before it and its own cut. Answers 0, or the code of the failure.
int QelCurvesImprovementCx2::VertexReport::PlaceCluster(int& read, int v) {
  h.SkipAbsorbed();
  // The curve where the cluster starts: the curves passed on the way are emitted whole from here.
  const int c0 = cur;
  const double mean = GatherCluster(read);
  if (!EmitPiecesBefore(c0, v)) return 2;
  return CutAtCluster(c0, v, mean);
}

// After the last cut: the rest of its curve, then the curves after it whole.
int QelCurvesImprovementCx2::VertexReport::EmitTail() {
  h.SkipAbsorbed();
  if (cur < nOut) {
    QelCrvParam from;
    if (!ParamAt(cur, positions[m], from, true)) {
      out << "Erreur dans ReportVertex : " << m + 1 << "\n";
      return 2;
    }
    pieces.Append(result->GetCurve(cur), from, result->GetCurveExtremityParam(cur, Side::kEnd),
                  result->GetOrientation(cur));
    h.Consume();
    ++cur;
  }
  for (; cur < nOut; ++cur) {
    pieces.AppendWhole(result, cur);
    h.Consume();
  }
  h.SkipAbsorbed();
  return 0;
}

int QelCurvesImprovementCx2::VertexReport::CheckPieces() const {
  if (pieces.curves.Size() != pieces.limits.Size() ||
      pieces.curves.Size() != pieces.orientations.Size()) {
    out << "Erreur dans ReportVertex : Error listes de taille differentes\n";
    return 7;
  }
  const double resolution = op._Tolerance->GetResolution();
  int failing = 0;
  for (int j = 1; j <= pieces.Size(); ++j) {
    const QelCurve* curve = pieces.curves[j];
    const QelCrvLimits* limits = pieces.limits[j];
    if (!curve) {
      out << "No Curve ??? !!! " << j << "\n";
      ++failing;
    } else if (!limits || limits->IsEmpty() || limits->GetLength() <= 0) {
      out << "Empty Limits !!! " << j << "\n";
      ++failing;
    } else if (!curve->GetMaxLimits().IsContaining(*limits, resolution / 100)) {
      out << "Limits Not Inside Max Limits !!! " << j << "\n";
      ++failing;
    }
  }
  if (failing > 0) {
    out << "Erreur dans ReportVertex : Limites Incorrectes " << failing << "\n";
    return 8;
  }
  return 0;
}

int QelCurvesImprovementCx2::ReportVertex(QelFrFCompositeCurve*& result,
                                          std::vector<int>& history) {
  if (!result || !_InputCCV || history.empty()) {
    QelVyrnull();
    return 1;
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const int nOut = result->GetNumberOfCurves();
  const int nIn = _InputCCV->GetNumberOfCurves();
  const QelRawCollint& counts = _ReductionIndices;
  const int m = _ReductionParameters.Size();
  if (nIn == nOut || m == 0) return 0;

  if (counts.Size() != nOut) out << "Erreur dans ReportVertex (Size 1)\n";
  int total = 0;
  for (int c : counts) total += c;
  if (total != m) out << "Erreur dans ReportVertex (Size 0)\n";

  const double before = nOut > 1 ? GlobalG0Error(_Factory, result, configuration) : 0;
  VertexReport report(*this, result, history);
  report.m = m;
  if (!report.ToArcLengths()) return 0;
  report.Follow();
  int read = 1;
  int v = 1;
  while (read <= report.m) {
    if (report.cur >= nOut) {
      // Positions beyond the last curve cannot be placed on it.
      out << "Erreur dans ReportVertex : " << v << "\n";
      return 2;
    }
    if (const int code = report.PlaceCluster(read, v)) return code;
    if (report.h.Failed()) break;
    ++v;
  }
  report.m = v - 1;
  _ReductionParameters.Resize(report.m);
  if (!report.h.Failed()) {
    if (const int code = report.EmitTail()) return code;
  }
  if (report.h.Failed() || report.h.Position() != nIn) {
    out << "Erreur dans ReportVertex : ERREUR GRAVE DANS LA CONSTRUCTION DE L'HISTORIQUE\n";
    return 5;
  }
  if (const int code = report.CheckPieces()) return code;

  QelFrFCompositeCurve* rebuilt = QelCurvesImprovementUtilities::MakeCCVFromLists(
      configuration, report.pieces.curves, report.pieces.limits, report.pieces.orientations);
  if (!rebuilt) return 8;
  if (rebuilt->GetNumberOfCurves() > 1) {
    const double after = GlobalG0Error(_Factory, rebuilt, configuration);
    if (after > before + _Tolerance->GetZeroLength()) {
      out << "Erreur dans ReportVertex : Probleme de definition de limites (G0GapAvant : " << before
          << " apres : " << after << " )\n";
      Remove(rebuilt);
      return 6;
    }
  }
  Remove(result);
  result = rebuilt;
  return 0;
}

}  // namespace galvorn
