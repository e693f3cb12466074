// The laws t_i(w) of the imposed-points coupling.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/coupling/imposed_points_coupling.h"

namespace galvorn {

/// K = k + 2 rows: the start limit, the k imposed points, the end limit. `values[r][i]` is the
/// normalised parameter of row r on guide i, `params[r]` its w.
struct QelFrFImposedPointsCoupling::Table {
  int rows = 0;
  std::vector<std::vector<double>> values;
  std::vector<double> params;

  std::vector<double> Column(int i) const {
    std::vector<double> column(rows);
    for (int r = 0; r < rows; ++r) column[r] = values[r][i];
    return column;
  }
};

namespace {

/// The junction report's angle: half a degree.
constexpr double kClosureAngle = 0.5 * std::numbers::pi / 180.0;

struct Piece {
  std::vector<double> x, y;
};

}  // namespace

QelFrFImposedPointsCoupling::Table QelFrFImposedPointsCoupling::BuildTable() const {
  const int n = GetNbGuides();
  const int k = GetNbImposedPoints();
  Table table;
  table.rows = k + 2;
  table.values.assign(table.rows, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    // A guide of orientation 0 counts as reversed here, and as direct when it is evaluated.
    const bool mirrored = GetGuideOrientation(i) <= 0;
    table.values[0][i] = NormalisedParam(i, _Limits[i].GetLimit(mirrored ? 1 : 0), mirrored);
    for (int p = 0; p < k; ++p)
      table.values[p + 1][i] = NormalisedParam(i, _Points[p][i], mirrored);
    table.values[k + 1][i] = NormalisedParam(i, _Limits[i].GetLimit(mirrored ? 0 : 1), mirrored);
  }
  table.params.assign(table.rows, 0.0);
  for (int r = 0; r < table.rows; ++r) {
    for (int i = 0; i < n; ++i) table.params[r] += table.values[r][i];
    table.params[r] /= n;
  }
  const double first = table.params.front();
  const double span = table.params.back() - first;
  for (double& a : table.params) a = (a - first) / span;
  return table;
}

bool QelFrFImposedPointsCoupling::ClosureHolds() const {
  if (!_SmoothMapping &&
      GetVyrLevel() < QelVyrVersionLevel_ImposedPointMapping_ClosureForCompositeLaw)
    return false;
  if (Factory() == nullptr) {
    QelVyrnull();
    return false;
  }
  for (int i = 0; i < GetNbGuides(); ++i) {
    const QelFrFCompositeCurve* guide = GetGuide(i);
    if (!guide->IsClosed()) return false;
    const int curves = guide->GetNumberOfCurves();
    std::vector<int> codes(curves, QelFrFCompositeCurve::kNotConnected);
    guide->GetConnectionContinuity(Factory()->GetResolution(0), kClosureAngle, codes.data());
    const int last = codes[curves - 1];
    if (last != QelFrFCompositeCurve::kG1 && last != QelFrFCompositeCurve::kG2) return false;
  }
  return true;
}

QelSplineLaw* QelFrFImposedPointsCoupling::CreateSpline(const std::vector<double>& x,
                                                        const std::vector<double>& y) const {
  return Factory()->CreateSplineLaw(static_cast<int>(x.size()), x.data(), y.data());
}

void QelFrFImposedPointsCoupling::GivePeriodicEnds(QelSplineLaw* law) const {
  std::vector<double> x, y;
  law->GetPoints(x, y);
  const int n = static_cast<int>(x.size());
  const double dx = x[n - 1] - x[0];
  const double dy = y[n - 1] - y[0];
  // The points once more on each side, one period away, so that the ends see their neighbours.
  std::vector<double> ex, ey;
  for (int p = 0; p + 1 < n; ++p) {
    ex.push_back(x[p] - dx);
    ey.push_back(y[p] - dy);
  }
  ex.insert(ex.end(), x.begin(), x.end());
  ey.insert(ey.end(), y.begin(), y.end());
  for (int p = 1; p < n; ++p) {
    ex.push_back(x[p] + dx);
    ey.push_back(y[p] + dy);
  }
  const QelTemporary<QelSplineLaw> extended(CreateSpline(ex, ey));
  const double first = extended->EvalFirstDeriv(x[0]);
  const double second = extended->EvalSecondDeriv(x[0]);
  law->SetFirstDeriv(0, first);
  law->SetFirstDeriv(n - 1, first);
  law->SetSecondDeriv(0, second);
  law->SetSecondDeriv(n - 1, second);
}

void QelFrFImposedPointsCoupling::ComputeCorrespondence(const Groups* groups) {
  if (!_GuideLaws.empty()) return;
  ReleaseLaws();
  _LawsFromGroups = groups != nullptr;
  const int n = GetNbGuides();
  if (n < 1 || Factory() == nullptr) {
    QelVyrnull();
    return;
  }
  const Table table = BuildTable();
  SetParamRange(table.params.front(), table.params.back());
  _ImposedParams.assign(table.params.begin() + 1, table.params.end() - 1);
  const bool closure = ClosureHolds();
  // On an error the laws and the imposed parameters go; the limits stay, since the coupling
  // remains in use.
  QelScopeExit dropLaws([this] {
    ReleaseLaws();
    _ImposedParams.clear();
  });
  BuildSplineLaws(table, closure);
  if (groups != nullptr) BuildCompositeLaws(table, *groups, closure);
  dropLaws.Dismiss();
}

void QelFrFImposedPointsCoupling::BuildSplineLaws(const Table& table, bool closure) {
  const QelLawUtilities utilities(Factory());
  for (int i = 0; i < GetNbGuides(); ++i) {
    // A guide without a law keeps its slot, so that the laws stay in guide order.
    QelTemporary<QelLaw> law(CreateSpline(table.params, table.Column(i)));
    if (!law) {
      QelVyrnull();
    } else {
      utilities.SetScaleOption(law.Get(), 0, 0, 2);
      if (closure) GivePeriodicEnds(static_cast<QelSplineLaw*>(law.Get()));
    }
    _SplineLaws.push_back(std::move(law));
  }
}

void QelFrFImposedPointsCoupling::BuildCompositeLaws(const Table& table, const Groups& groups,
                                                     bool closure) {
  if (!(_OptionB == 0 || _OptionA < 2 || closure)) return;
  bool anyGroup = false;
  for (const std::vector<int>& row : groups)
    anyGroup = anyGroup || std::any_of(row.begin(), row.end(), [](int g) { return g != 0; });
  if (_OptionA >= 2 && !anyGroup) return;
  const QelLawUtilities utilities(Factory());
  const int n = GetNbGuides();
  _CompositeLaws.resize(n);
  for (int i = 0; i < n; ++i) {
    _CompositeLaws[i] = QelTemporary<QelLaw>(CreateCompositeLawOfGuide(i, table, groups, closure));
    if (_CompositeLaws[i]) utilities.SetScaleOption(_CompositeLaws[i].Get(), 0, 0, 1);
  }
}

namespace {

/// One guide's rows cut into pieces: below continuity option 2 one straight piece per pair of
/// rows; otherwise runs of rows with one group value, where a group is one constant piece and the
/// free rows between groups one smooth piece, cut again at the flagged rows.
std::vector<Piece> SplitIntoPieces(const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<std::vector<int>>& groups, int i,
                                   const std::vector<bool>& flagged, bool straight) {
  const int rows = static_cast<int>(x.size());
  std::vector<Piece> pieces;
  auto addPiece = [&](int from, int to) {
    Piece piece;
    for (int r = from; r <= to; ++r) {
      piece.x.push_back(x[r]);
      piece.y.push_back(y[r]);
    }
    pieces.push_back(std::move(piece));
  };
  if (straight) {
    for (int r = 0; r + 1 < rows; ++r) addPiece(r, r + 1);
    return pieces;
  }
  int previousEnd = -1;
  int start = 0;
  while (previousEnd < rows - 1) {
    const int r = previousEnd + 1;
    const int group = groups[r][i];
    int runEnd = r;
    while (runEnd + 1 <= rows - 1 && groups[runEnd + 1][i] == group) ++runEnd;
    const int u = group == 0 ? std::max(previousEnd, 0) : r;
    const int v = group == 0 ? std::min(runEnd + 1, rows - 1) : runEnd;
    if (start != u) addPiece(start, u);
    if (v != u && v > 0) {
      for (int from = u; from < v;) {
        int cut = v;
        for (int c = from + 1; c < v; ++c)
          if (flagged[c]) {
            cut = c;
            break;
          }
        addPiece(from, cut);
        from = cut;
      }
    }
    start = v;
    previousEnd = runEnd;
  }
  return pieces;
}

/// The first piece preceded by the last one shifted back by a period, and the last piece followed
/// by the first one shifted on. Answers the number of arcs that the head has before the first
/// piece's own.
int ExtendPeriodically(const std::vector<Piece>& pieces, Piece& head, Piece& tail) {
  const Piece& first = pieces.front();
  const Piece& last = pieces.back();
  const int lastCount = static_cast<int>(last.x.size());
  const double dx = last.x.back() - first.x.front();
  const double dy = last.y.back() - first.y.front();
  tail = last;
  for (int p = 0; p + 1 < lastCount; ++p) {
    head.x.push_back(last.x[p] - dx);
    head.y.push_back(last.y[p] - dy);
  }
  head.x.insert(head.x.end(), first.x.begin(), first.x.end());
  head.y.insert(head.y.end(), first.y.begin(), first.y.end());
  for (std::size_t p = 1; p < first.x.size(); ++p) {
    tail.x.push_back(first.x[p] + dx);
    tail.y.push_back(first.y[p] + dy);
  }
  return lastCount - 1;
}

}  // namespace

QelLaw* QelFrFImposedPointsCoupling::CreateCompositeLawOfGuide(int i, const Table& table,
                                                               const Groups& groups,
                                                               bool closure) const {
  const int rows = table.rows;
  std::vector<bool> flagged(rows, false);
  if (GetVyrLevel() >= QelVyrVersionLevel_ImposedPointMapping_Report_G0_Discontinuity)
    for (int r = 0; r < rows; ++r)
      flagged[r] = std::any_of(groups[r].begin(), groups[r].end(), [](int g) { return g != 0; });
  const std::vector<Piece> pieces =
      SplitIntoPieces(table.params, table.Column(i), groups, i, flagged, _OptionA < 2);

  // The laws of the pieces, and of the periodic extensions of the first and the last.
  std::vector<QelTemporary<QelSplineLaw>> laws;
  for (const Piece& piece : pieces) laws.emplace_back(CreateSpline(piece.x, piece.y));
  int firstOffset = 0;
  if (closure) {
    if (pieces.size() < 2) {
      QelVyrnull();
      return nullptr;
    }
    Piece head, tail;
    firstOffset = ExtendPeriodically(pieces, head, tail);
    laws.front().Reset(CreateSpline(head.x, head.y));
    laws.back().Reset(CreateSpline(tail.x, tail.y));
  }
  std::vector<const QelMathFunctionX*> arcs;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const int count = static_cast<int>(pieces[p].x.size()) - 1;
    const int offset = closure && p == 0 ? firstOffset : 0;
    for (int a = 0; a < count; ++a)
      arcs.push_back(laws[p]->GetArcFunction(offset + a + 1));  // arcs count from 1
  }
  if (static_cast<int>(arcs.size()) != rows - 1) {
    QelVyrnull();
    return nullptr;
  }
  return Factory()->CreateCompositeLaw(rows - 1, table.params.data(), arcs.data());
}

void QelFrFImposedPointsCoupling::SetGuideLaws(QelLaw** laws) {
  if (laws == nullptr) {
    QelVyrnull();
    return;
  }
  const int n = GetNbGuides();
  const QelFrFCompositeCurve* first = GetGuide(0);
  if (n < 1 || first == nullptr || Factory() == nullptr) {
    QelVyrnull();
    return;
  }
  const double e2 = QelToleranceOf(Factory()).GetZeroRatio();
  ReleaseLaws();
  _GuideLaws.assign(laws, laws + n);
  _LawOffsets.assign(n, 0.0);
  _LawScales.assign(n, 1.0);
  for (int i = 0; i < n; ++i) {
    _LawOffsets[i] = laws[i]->Eval(0.0);
    _LawScales[i] = 1.0 / (laws[i]->Eval(1.0) - _LawOffsets[i]);
  }
  // The junctions of the curves: their mean parameter over the guides, and on each guide the
  // variable of its law that gives its own.
  const int m = first->GetNumberOfCurves();
  std::vector<std::vector<double>> v(m + 1, std::vector<double>(n, 0.0));
  std::vector<double> a(m + 1, 0.0);
  for (int j = 0; j <= m; ++j) {
    for (int i = 0; i < n; ++i) {
      const int curve = std::max(j - 1, 0);
      const QelCrvParam end = GetGuide(i)->GetCurveExtremityParam(curve, j == 0 ? 0 : 1);
      v[j][i] = _Mappings[i]->GetGlobalParam(curve, &end);
      a[j] += v[j][i];
    }
    a[j] /= n;
  }
  const QelLawUtilities utilities(Factory());
  for (int i = 0; i < n; ++i) {
    std::vector<double> column(m + 1);
    for (int j = 0; j <= m; ++j) {
      std::vector<double> roots;
      if (laws[i]->Solve(v[j][i] / _LawScales[i] + _LawOffsets[i], e2, roots) && roots.size() == 1)
        v[j][i] = roots[0];
      column[j] = v[j][i];
    }
    QelTemporary<QelLaw> junction(CreateSpline(a, column));
    if (junction && GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15)
      utilities.SetScaleOption(junction.Get(), 0, 0, 2);
    _JunctionLaws.push_back(std::move(junction));
  }
}

}  // namespace galvorn
