/*
 * Maps a common coupling parameter w to a position on each guide through one law per guide, and
 * back again. A law gives a normalised parameter, which is mirrored on a reversed guide and then
 * turned by the guide's mapping into a curve and a parameter on it. Imposed points are checked for
 * order against each other and the limits, and grouped where they coincide, before the laws are
 * shaped by them. The evaluators read the laws as last built, so a change of points or orientation
 * has to end in `ComputeCorrespondence`.
 */
#include "sweep/coupling/imposed_points_coupling.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

using Points = std::vector<std::vector<QelFrFCCvParam>>;

/// A guide limit whose parameter is no number passes every test of order below, and the laws
/// would be built through it: `QelFrFOpeInputError` 0x20008 "limits" instead.
void RequireFiniteLimit(const QelFrFCCvParam& position) {
  QelRequireFinite(position.GetCrvParam().GetParam(), "limits", QelInputErrorClass::kOperator);
}

[[noreturn]] void RaiseImposedPointError(unsigned code) {
  throw QelFrFOpeInputError(code, "iCCvParam");
}

// The length share and the two flags reach only the speed-following mapping. `kOlder` leaves the
// switch and ends in the last return.
QelFrFCompositeCurveMapping* CreateGuideMapping(QelGuideMappingKind kind,
                                                QelFrFCompositeCurve* guide, double lengthShare,
                                                bool withinLengthAccuracy, bool onOneLengthTable) {
  switch (kind) {
    case QelGuideMappingKind::kPrecise:
      return CreatePreciseCompositeCurveMapping(guide);
    case QelGuideMappingKind::kFollowingSpeed:
      return CreateSpeedFollowingCompositeCurveMapping(guide, lengthShare, withinLengthAccuracy,
                                                       onOneLengthTable);
    case QelGuideMappingKind::kOlder:
      break;
  }
  return CreateDeprecatedUnpreciseCompositeCurveMapping(guide);
}

}  // namespace

QelFrFImposedPointsCoupling::QelFrFImposedPointsCoupling(
    const QelFrFObject& owner, QelGuideMappingKind mappingKind, int n,
    QelFrFCompositeCurve* const* guides, const QelFrFCCvLimits* limits,
    QelFrFCompositeCurveMapping* const* mappings, double lengthShare, bool withinLengthAccuracy,
    bool onOneLengthTable)
    : QelFrFCouplingCx2(owner, n, guides), _OwnsMappings(mappings == nullptr) {
  // Without guides the object stays without mappings and laws, and the evaluators refuse each
  // index.
  if (GetNbGuides() < 1) return;
  try {
    for (int i = 0; i < GetNbGuides(); ++i) {
      QelFrFCompositeCurve* guide = GetGuide(i);
      _Limits.push_back(limits ? limits[i] : QelFrFCCvLimits(guide));
      // Mappings handed in are borrowed: `_OwnsMappings` is then false, and `ReleaseOwned` leaves
      // them alone.
      if (mappings != nullptr)
        _Mappings.push_back(mappings[i]);
      else
        _Mappings.push_back(CreateGuideMapping(mappingKind, guide, lengthShare,
                                               withinLengthAccuracy, onOneLengthTable));
    }
    // The laws come after the loop because they need the limits and mapping of each guide. No
    // point is imposed yet, so there are no groups to pass.
    ComputeCorrespondence(nullptr);
  } catch (...) {
    // The destructor does not run for a constructor that raises (a guide without length refuses
    // its mapping): what was made here goes now.
    ReleaseOwned();
    throw;
  }
}

QelFrFImposedPointsCoupling::~QelFrFImposedPointsCoupling() { ReleaseOwned(); }

void QelFrFImposedPointsCoupling::ReleaseOwned() {
  ReleaseLaws();
  if (_OwnsMappings)
    for (QelFrFCompositeCurveMapping*& mapping : _Mappings) Remove(mapping);
}

void QelFrFImposedPointsCoupling::ReleaseLaws() {
  _SplineLaws.clear();
  _CompositeLaws.clear();
  _JunctionLaws.clear();
}

// `mirrored` reads the position from the other end of the guide, so 0.3 becomes 0.7.
double QelFrFImposedPointsCoupling::NormalisedParam(int i, const QelFrFCCvParam& position,
                                                    bool mirrored) const {
  const double t = _Mappings[i]->GetGlobalParam(position);
  return mirrored ? 1.0 - t : t;
}

// ---- Evaluation ----

double QelFrFImposedPointsCoupling::LawValue(int i, double w) const {
  // Guide laws take precedence, then this guide's composite law, then its spline law. The junction
  // law turns w into the guide law's variable, and offset and scale bring the result to the
  // mapping's parameter: a guide law value of 0.5 with offset 0.25 and scale 2 gives 0.5.
  // `GuideLawInverse` has to undo exactly this formula.
  if (!_GuideLaws.empty())
    return (_GuideLaws[i]->Eval(_JunctionLaws[i]->Eval(w)) - _LawOffsets[i]) * _LawScales[i];
  if (!_CompositeLaws.empty() && _CompositeLaws[i]) return _CompositeLaws[i]->Eval(w);
  return _SplineLaws[i]->Eval(w);
}

void QelFrFImposedPointsCoupling::ConvertOnGuide(int i, double t, int mode, int& curve,
                                                 QelCrvParam& param) const {
  const QelFrFCompositeCurveMapping* mapping = _Mappings[i];
  // Mode 1 holds the curve that the caller chose, even where t alone would lead to a neighbour, as
  // it can at a junction.
  if (mode == 1) {
    param = mapping->GetCrvParamOnCurve(t, curve);
    return;
  }
  if (HasWorkingRanges()) {
    curve = GetWorkingCurve(i);
    param = mapping->GetCrvParamOnCurve(t, curve);
    return;
  }
  param = mapping->GetCrvParam(t, curve);
  const int piece = GetCurrentPiece();
  const QelRawCollint& cuts = GetC1CutDomains();
  // Without a current piece, or without both of its cuts, the curve found from t stands. Cuts of 2
  // and 5 bound a piece made of domains 3 to 5.
  if (piece < 0 || piece + 2 > cuts.Size()) return;
  // The curves of the current C1 piece, from the domain after its first cut to its last cut.
  const int low = GetDomainLowCurve(cuts[piece + 1] + 1, i);
  const int high = GetDomainHighCurve(cuts[piece + 2], i);
  if (low < 0 || high < low) return;
  const int clamped = std::clamp(curve, low, high);
  // At a junction t may name a curve of the neighbouring piece; the same t is then read again on
  // the nearest curve inside this one. With curves 2 to 4 allowed, 5 becomes 4.
  if (clamped != curve) {
    curve = clamped;
    param = mapping->GetCrvParamOnCurve(t, curve);
  }
}

// A false return can come before `curve` and `param` are written, so callers must not read them
// unless they set them beforehand.
bool QelFrFImposedPointsCoupling::EvaluateGuide(double w, int i, int mode, int& curve,
                                                QelCrvParam& param) {
  if (!IsGuideIndex(i)) {
    QelVyrnull();
    return false;
  }
  // From this level on, a w outside 0 to 1 by more than the zero ratio is refused without a
  // report; lower levels pass it on to the laws.
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_RelimitedCoupling) {
    const double e1 = QelToleranceOf(Factory()).GetZeroRatio();
    if (w > 1.0 + e1 || w < -e1) return false;
  }
  // Accepts the same three sources as `LawValue`. One added there has to be added here too, or its
  // guides are refused.
  const bool hasLaw = !_GuideLaws.empty() || (!_CompositeLaws.empty() && _CompositeLaws[i]) ||
                      (!_SplineLaws.empty() && _SplineLaws[i]);
  if (GetGuide(i) == nullptr || _Mappings.empty() || _Mappings[i] == nullptr || !hasLaw) {
    QelVyrnull();
    return false;
  }
  double t = LawValue(i, w);
  // The law of a reversed guide holds mirrored parameters, so its value is mirrored back for the
  // mapping: 0.2 is read at 0.8.
  if (GetGuideOrientation(i) < 0) t = 1.0 - t;
  ConvertOnGuide(i, t, mode, curve, param);
  if (GetGuide(i)->GetCurve(curve) == nullptr) {
    QelVyrnull();
    return false;
  }
  return true;
}

bool QelFrFImposedPointsCoupling::GetCrvParamOnGuide(double w, int i, int& curve,
                                                     QelCrvParam& param) {
  const bool found = EvaluateGuide(w, i, 0, curve, param);
  // Lower levels answer true even after a failed evaluation, so there the result says nothing
  // about `curve` and `param`.
  return GetVyrLevel() >= QelVyrVersionLevel_Blend_RelimitedCoupling ? found : true;
}

bool QelFrFImposedPointsCoupling::GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                                                     const QelMathPoint*) {
  // Still -1 afterwards if the evaluation stopped before finding a curve; `position` then keeps
  // its former index, though its parameter is set all the same.
  int curve = -1;
  QelCrvParam param;
  const bool found = GetCrvParamOnGuide(w, i, curve, param);
  if (curve >= 0) position.SetCurveIndex(curve);
  position.SetCrvParam(param);
  return found;
}

void QelFrFImposedPointsCoupling::GetCrvParamsOnAllGuides(double w, int* curves,
                                                          QelCrvParam* params) {
  bool failed = false;
  // A failure does not end the loop: the remaining guides still get their values, and the report
  // comes once at the end.
  for (int i = 0; i < GetNbGuides(); ++i)
    if (!EvaluateGuide(w, i, 0, curves[i], params[i])) failed = true;
  if (failed && GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15) QelVyrnull();
}

void QelFrFImposedPointsCoupling::GetCrvParamsOnAllGuidesInRange(double w, const int* curves,
                                                                 QelCrvParam* params) {
  bool failed = false;
  for (int i = 0; i < GetNbGuides(); ++i) {
    // A copy, because the evaluation takes the curve by reference and the caller's array is const.
    int curve = curves[i];
    if (!EvaluateGuide(w, i, 1, curve, params[i])) failed = true;
  }
  if (failed && GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15) QelVyrnull();
}

// ---- The inverse ----

bool QelFrFImposedPointsCoupling::GetCouplingParam(int i, int curve, const QelCrvParam& param,
                                                   double& w) {
  if (!IsGuideIndex(i) || GetGuide(i) == nullptr || _Mappings.empty() || _Mappings[i] == nullptr) {
    QelVyrnull();
    return false;
  }
  QelFrFCompositeCurve* guide = GetGuide(i);
  const QelFrFCCvParam position(curve, param);
  // A position outside the guide's limits is an ordinary answer here: false, without a report, and
  // w is not written.
  if (guide->GetPositionInRange(position, _Limits[i].GetLimit(0), _Limits[i].GetLimit(1)) ==
      QelFrFCompositeCurve::kOutside)
    return false;
  // Undoes `EvaluateGuide` in reverse order: position to normalised parameter, mirror on a
  // reversed guide, then the inverse of the law.
  double t = _Mappings[i]->GetGlobalParam(curve, &param);
  if (GetGuideOrientation(i) < 0) t = 1.0 - t;
  if (!_GuideLaws.empty()) return GuideLawInverse(i, t, w);
  return SplineInverse(i, t, w);
}

bool QelFrFImposedPointsCoupling::GuideLawInverse(int i, double t, double& w) const {
  const double e2 = QelToleranceOf(Factory()).GetZeroRatio();
  std::vector<double> roots;
  // The value is brought back to the guide law's own scale: t = 0.5 with scale 2 and offset 0.25
  // gives 0.5 / 2 + 0.25 = 0.5. Exactly one root is accepted, since several would leave w
  // ambiguous.
  if (!_GuideLaws[i]->Solve(t / _LawScales[i] + _LawOffsets[i], e2, roots) || roots.size() != 1) {
    QelVyrnull();
    return false;
  }
  const double x0 = roots[0];
  if (!_JunctionLaws[i]->Solve(x0, e2, roots) || roots.size() != 1) {
    QelVyrnull();
    return false;
  }
  w = roots[0];
  return true;
}

bool QelFrFImposedPointsCoupling::SplineInverse(int i, double t, double& w) const {
  const QelTolerance& tolerance = QelToleranceOf(Factory());
  const double e1 = tolerance.GetZeroRatio();
  const double e2 = tolerance.GetZeroRatio();
  const double functionTolerance = 10.0 * e1;
  if (_SplineLaws.empty() || !_SplineLaws[i]) {
    QelVyrnull();
    return false;
  }
  std::vector<double> x, y;
  // In this table x holds values of w and y the normalised parameters they lead to, one row per
  // support point of the law.
  _SplineLaws[i]->GetPoints(x, y);
  const int last = static_cast<int>(x.size()) - 1;
  // A parameter slightly past the table is moved onto its end row. Sorting the two end values
  // first keeps the bounds of `clamp` in order.
  t = std::clamp(t, std::min(y[0], y[last]), std::max(y[0], y[last]));
  const bool newer = GetVyrLevel() >= QelVyrVersionLevel_Blend_RelimitedCoupling;
  if (newer) {
    int row = -1;
    // The scan runs on after a match, so the last of several equal rows wins: with y = 0, 0.5,
    // 0.5, 1 and t = 0.5, w is x[2].
    for (int r = 0; r <= last; ++r)
      if (std::abs(t - y[r]) <= e2) row = r;
    if (row >= 0) {
      w = x[row];
      return true;
    }
  }
  int interval = -1;
  for (int j = 0; j < last && interval < 0; ++j) {
    // Newer levels have already answered the rows themselves, so both ends are left out. Older
    // ones count the lower end in, and the upper end only for the last interval, so that the end
    // of the table is still found.
    const bool inside = newer ? t - y[j + 1] <= -e2 && t - y[j] >= e2
                              : (y[j] - t <= e2 && t - y[j + 1] < -e2) ||
                                    (j == last - 1 && std::abs(t - y[j + 1]) < e2);
    if (inside) interval = j;
  }
  if (interval < 0) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "QelFrFCompositeCurve",
                         QelDescribeValue("the parameter %.17g lies between none of the %d imposed "
                                          "points, from %.17g to %.17g",
                                          t, last + 1, y[0], y[last]));
  }
  const QelLaw* law =
      !_CompositeLaws.empty() && _CompositeLaws[i] ? _CompositeLaws[i].Get() : _SplineLaws[i].Get();
  const int arc = law->GetNumberOfArcs() == last ? interval : 0;
  const QelMathFunctionX* arcFunction = law->GetArcFunction(arc + 1);  // arcs count from 1
  const double span = x[interval + 1] - x[interval];
  const double one = 1.0;
  // The solver looks for zeros, so t is subtracted from the arc function. That function is
  // borrowed and stays with its law when `shifted` goes.
  std::unique_ptr<QelMathFunctionX> shifted(
      CreateCombination(1, &arcFunction, &one, -t, QelMathOwnership::Borrow));
  QelMathAttrTolObject toleranceAttribute(tolerance);
  QelMathAttrScaleOption scaleOption(1, 0);
  QelMathAttrList attributes;
  attributes.Append(&toleranceAttribute);
  if (QelTolerance_IsScaleNeeded(tolerance) &&
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15)
    attributes.Append(&scaleOption);
  std::vector<double> roots;
  const QelMathDiagnostic diagnostic =
      SolveFunctionX(*shifted, QelMathInterval(0.0, span), roots, &attributes);
  if (diagnostic == 0 && roots.size() == 1) {
    // The root is measured from the start of the interval, so a root of 0.1 in an interval
    // starting at 0.25 gives w = 0.35.
    w = x[interval] + roots[0];
    return true;
  }
  // Rounding can hide a root that lies on an end of the interval. Both ends are therefore tested
  // directly, the upper one first, with ten times the zero ratio.
  if (diagnostic == 0 && roots.empty()) {
    if (std::abs(arcFunction->Eval(span) - t) < functionTolerance) {
      w = x[interval + 1];
      return true;
    }
    if (std::abs(arcFunction->Eval(0.0) - t) < functionTolerance) {
      w = x[interval];
      return true;
    }
  }
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, "QelFrFCompositeCurve",
                       QelDescribeValue("the parameter %.17g is reached by no single place between "
                                        "imposed points %d and %d (%zu found)",
                                        t, interval + 1, interval + 2, roots.size()));
}

// ---- Imposed points ----

QelFrFImposedPointsCoupling::Groups QelFrFImposedPointsCoupling::CheckImposedPoints(
    const Points& points) const {
  const int k = static_cast<int>(points.size());
  const int n = GetNbGuides();
  // A parameter that is no number passes every comparison of order below.
  for (const std::vector<QelFrFCCvParam>& point : points) {
    for (const QelFrFCCvParam& position : point) {
      QelRequireFinite(position.GetCrvParam().GetParam(), "points", QelInputErrorClass::kOperator);
    }
  }
  // Row 0 is the limit where w starts, rows 1 to k are the points, and row k + 1 is the other
  // limit. Equal numbers in a guide's column mark neighbours that coincide there; 0 marks a
  // position that stands alone.
  Groups groups(k + 2, std::vector<int>(n, 0));
  int groupCount = 0;
  for (int p = 0; p + 1 < k; ++p) {
    for (int i = 0; i < n; ++i) {
      const QelFrFCompositeCurve* guide = GetGuide(i);
      const QelFrFCCvParam& a = points[p][i];
      const QelFrFCCvParam& b = points[p + 1][i];
      // Equality is tested before order, because equal positions would also pass
      // `IsGreaterOrEqual` and be refused as crossed. Three points at one place share one number:
      // rows 1 and 2 get it at p = 0, and row 3 takes it over at p = 1.
      if (guide->IsEqual(a, b)) {
        if (groups[p + 1][i] == 0) groups[p + 1][i] = ++groupCount;
        groups[p + 2][i] = groups[p + 1][i];
        continue;
      }
      const int orientation = GetGuideOrientation(i);
      const bool wrong = (orientation > 0 && guide->IsGreaterOrEqual(a, b)) ||
                         (orientation < 0 && guide->IsGreaterOrEqual(b, a));
      if (wrong) RaiseImposedPointError(QelFrFOpeInputError::SetOfImposedPointsCROSSED);
    }
  }
  if (k >= 1) CheckLimits(points, groups, groupCount);
  return groups;
}

void QelFrFImposedPointsCoupling::CheckLimits(const Points& points, Groups& groups,
                                              int& groupCount) const {
  const int k = static_cast<int>(points.size());
  for (int side : {-1, 1}) {
    const int row = side < 0 ? 1 : k;
    const int limitRow = side < 0 ? 0 : k + 1;
    const std::vector<QelFrFCCvParam>& point = points[side < 0 ? 0 : k - 1];
    for (int i = 0; i < GetNbGuides(); ++i) {
      const QelFrFCompositeCurve* guide = GetGuide(i);
      const int orientation = GetGuideOrientation(i);
      const QelFrFCCvParam& start = _Limits[i].GetLimit(0);
      const QelFrFCCvParam& end = _Limits[i].GetLimit(1);
      // The limit on this side of w depends on the direction. For the first point, side -1 with
      // orientation 1 gives the start; with orientation -1 the product is 1 and gives the end.
      const QelFrFCCvParam& limit = side * orientation < 0 ? start : end;
      if (guide->IsEqual(point[i], limit)) {
        // The limit joins the run its nearest point is already in: if rows 1 and 2 hold 1, row 0
        // gets 1 too. A new number is drawn only for a point that stood alone.
        if (groups[row][i] == 0) groups[row][i] = ++groupCount;
        groups[limitRow][i] = groups[row][i];
        continue;
      }
      // Against w the first point must come before the end limit, the last after the start.
      bool wrong = false;
      if (side < 0)
        wrong = orientation < 0 ? guide->IsGreaterOrEqual(point[i], end)
                                : guide->IsGreaterOrEqual(start, point[i]);
      else
        wrong = orientation < 0 ? guide->IsGreaterOrEqual(start, point[i])
                                : guide->IsGreaterOrEqual(point[i], end);
      if (wrong) RaiseImposedPointError(QelFrFOpeInputError::SetOfImposedPointsOUTOFLIMITS);
    }
  }
}

// `_PointArrays` holds the address of each row of `_Points`, so the two are refilled together.
// Pointers obtained earlier from `GetImposedPoint` must not be used after this.
void QelFrFImposedPointsCoupling::SetPoints(Points points) {
  _Points = std::move(points);
  _PointArrays.clear();
  for (std::vector<QelFrFCCvParam>& point : _Points) _PointArrays.push_back(point.data());
}

void QelFrFImposedPointsCoupling::SetImposedPoints(int n, QelFrFCCvParam** points) {
  for (int i = 0; i < GetNbGuides(); ++i)
    if (GetGuide(i) == nullptr) {
      QelVyrnull();
      return;
    }
  // The caller may hand in the coupling's own points: copy them before they are freed.
  Points copied;
  for (int p = 0; p < n; ++p) copied.emplace_back(points[p], points[p] + GetNbGuides());
  ClearImposedPoints();
  // Raises on crossed points or points past the limits, so only an ordered set is stored and
  // reaches the laws.
  const Groups groups = CheckImposedPoints(copied);
  SetPoints(std::move(copied));
  // Refused laws take the points with them.
  QelScopeExit dropPoints([this] { ClearImposedPoints(); });
  ComputeCorrespondence(&groups);
  dropPoints.Dismiss();
}

void QelFrFImposedPointsCoupling::SetImposedPointsByCrvParams(int n, int** curves,
                                                              QelCrvParam** params) {
  Points points(n, std::vector<QelFrFCCvParam>(GetNbGuides()));
  std::vector<QelFrFCCvParam*> arrays;
  for (int p = 0; p < n; ++p) {
    for (int i = 0; i < GetNbGuides(); ++i) {
      points[p][i].SetCurveIndex(curves[p][i]);
      points[p][i].SetCrvParam(params[p][i]);
    }
    arrays.push_back(points[p].data());
  }
  SetImposedPoints(n, arrays.data());
}

void QelFrFImposedPointsCoupling::ImposeCurveJunctions() {
  const int n = GetNbGuides();
  if (n <= 1) return;
  const int m = GetGuide(0) ? GetGuide(0)->GetNumberOfCurves() : 0;
  // Junction p needs a counterpart on each guide; with unequal curve counts nothing is imposed,
  // and earlier points stay.
  for (int i = 0; i < n; ++i)
    if (GetGuide(i) == nullptr || GetGuide(i)->GetNumberOfCurves() != m) return;
  if (m <= 1) return;
  // Only inner junctions count: 4 curves give 3 points, at the ends of curves 0, 1 and 2.
  Points points(m - 1, std::vector<QelFrFCCvParam>(n));
  std::vector<QelFrFCCvParam*> arrays;
  for (int p = 0; p < m - 1; ++p) {
    for (int i = 0; i < n; ++i)
      points[p][i] = QelFrFCCvParam(p, GetGuide(i)->GetCurveExtremityParam(p, 1));
    arrays.push_back(points[p].data());
  }
  SetImposedPoints(m - 1, arrays.data());
}

void QelFrFImposedPointsCoupling::AddImposedPoint(QelFrFCCvParam* point) {
  if (point == nullptr) {
    QelVyrnull();
    return;
  }
  const int n = GetNbGuides();
  auto equalEverywhere = [&](auto positionOf) {
    for (int i = 0; i < n; ++i)
      if (!GetGuide(i)->IsEqual(point[i], positionOf(i))) return false;
    return true;
  };
  // Only a point that coincides on all guides is dropped. One that coincides on some of them still
  // counts, and forms a group there.
  for (const std::vector<QelFrFCCvParam>& existing : _Points)
    if (equalEverywhere([&](int i) { return existing[i]; })) return;
  if (equalEverywhere([&](int i) { return _Limits[i].GetLimit(0); }) ||
      equalEverywhere([&](int i) { return _Limits[i].GetLimit(1); }))
    return;
  int index = static_cast<int>(_Points.size());
  // Finds the first existing point that the new one precedes on at least one guide; guides where
  // the two coincide have no say. Between points at 0.2 and 0.6, one at 0.4 gets index 1. If the
  // guides disagree on the order, the check in `SetImposedPoints` raises.
  for (int p = 0; p < static_cast<int>(_Points.size()) && index == static_cast<int>(_Points.size());
       ++p) {
    for (int i = 0; i < n; ++i) {
      const QelFrFCompositeCurve* guide = GetGuide(i);
      const QelFrFCCvParam& existing = _Points[p][i];
      if (guide->IsEqual(point[i], existing)) continue;
      const bool before = GetGuideOrientation(i) < 0 ? guide->IsGreaterOrEqual(point[i], existing)
                                                     : guide->IsGreaterOrEqual(existing, point[i]);
      if (before) {
        index = p;
        break;
      }
    }
  }
  Points points = _Points;
  points.insert(points.begin() + index, std::vector<QelFrFCCvParam>(point, point + n));
  std::vector<QelFrFCCvParam*> arrays;
  for (std::vector<QelFrFCCvParam>& each : points) arrays.push_back(each.data());
  SetImposedPoints(static_cast<int>(arrays.size()), arrays.data());
}

QelFrFCCvParam* QelFrFImposedPointsCoupling::GetImposedPoint(int k) {
  return k >= 0 && k < GetNbImposedPoints() ? _PointArrays[k] : nullptr;
}

QelFrFCCvParam** QelFrFImposedPointsCoupling::GetImposedPoints() {
  return _PointArrays.empty() ? nullptr : _PointArrays.data();
}

void QelFrFImposedPointsCoupling::RemoveAllImposedPoints() {
  ClearImposedPoints();
  ComputeCorrespondence(nullptr);
}

void QelFrFImposedPointsCoupling::RemoveImposedPoint(int k) {
  const int count = GetNbImposedPoints();
  if (k == 0 && count == 1) {
    RemoveAllImposedPoints();
    return;
  }
  if (k >= 0 && k < count) {
    Points points = _Points;
    points.erase(points.begin() + k);
    ClearImposedPoints();
    SetPoints(std::move(points));
  }
  ComputeCorrespondence(nullptr);
}

void QelFrFImposedPointsCoupling::ReplaceImposedPoint(int k, QelFrFCCvParam* point) {
  // The point may be one of the coupling's own.
  std::vector<QelFrFCCvParam> copied;
  if (point != nullptr) copied.assign(point, point + GetNbGuides());
  // The replacement is inserted by its order along the guides, so it need not end up at index k.
  RemoveImposedPoint(k);
  AddImposedPoint(point != nullptr ? copied.data() : nullptr);
}

// The array is new and belongs to the caller, who frees it with delete[]. Without imposed points
// it is null and n is 0.
void QelFrFImposedPointsCoupling::GetImposedParams(int& n, double*& params) {
  n = GetNbImposedPoints();
  params = nullptr;
  if (n == 0) return;
  params = new double[n];
  std::copy(_ImposedParams.begin(), _ImposedParams.begin() + n, params);
}

QelFrFCompositeCurveMapping** QelFrFImposedPointsCoupling::GetCompositeCurveMappings() {
  return _Mappings.empty() ? nullptr : _Mappings.data();
}

// The table of the laws holds each reversed guide mirrored, its end limit in row 0. Kept from the
// former orientation, a guide turned afterwards ran its limits mirrored (a blend of [0.15, 0.9]
// of a curve covered [0.1, 0.85]) and missed its imposed points. Laws that the imposed points
// shaped are shaped by them again: the points that coincide on a guide hold it still, and a point
// on a limit joins the row of that limit, which the turn may have moved to the other end.
void QelFrFImposedPointsCoupling::SetGuideOrientation(int i, int orientation) {
  if (!IsGuideIndex(i)) {
    QelFrFCouplingCx2::SetGuideOrientation(i, orientation);
    return;
  }
  const int former = GetGuideOrientation(i);
  QelFrFCouplingCx2::SetGuideOrientation(i, orientation);
  if (_Mappings.size() != size_t(GetNbGuides())) return;
  // The laws depend only on the direction, so an orientation of the same sign needs no new ones.
  if ((orientation <= 0) == (former <= 0)) return;
  // Points that run against the guide once turned are refused, and the guide keeps its former
  // orientation and laws; so also points left by `RemoveImposedPoint`, whose laws were built
  // without their groups and are built so again.
  QelScopeExit keepFormer([&] { QelFrFCouplingCx2::SetGuideOrientation(i, former); });
  // Runs after the base class has taken the new orientation, because the check reads it through
  // `GetGuideOrientation`.
  const Groups groups = CheckImposedPoints(_Points);
  keepFormer.Dismiss();
  ComputeCorrespondence(_LawsFromGroups ? &groups : nullptr);
}

void QelFrFImposedPointsCoupling::SetGuidesLimits(const QelFrFCCvLimits* limits) {
  if (limits == nullptr) {
    QelVyrnull();
    return;
  }
  // All limits are tested before the first is stored, so a refused one leaves the former limits
  // and laws in place.
  for (int i = 0; i < GetNbGuides(); ++i) {
    for (const int end : {0, 1}) RequireFiniteLimit(limits[i].GetLimit(end));
  }
  std::copy(limits, limits + GetNbGuides(), _Limits.begin());
  ComputeCorrespondence(nullptr);
}

void QelFrFImposedPointsCoupling::SetGuideLimit(int i, int end, const QelFrFCCvParam& position) {
  if (!IsGuideIndex(i)) {
    QelVyrnull();
    return;
  }
  RequireFiniteLimit(position);
  // Only the limit is stored; the laws keep following the former one until they are next built.
  _Limits[i].SetLimit(end, position);
}

void QelFrFImposedPointsCoupling::SetContinuityOptions(int first, int second) {
  _OptionA = first;
  _OptionB = second;
}

bool QelFrFImposedPointsCoupling::SetSmoothMapping(int on) {
  _SmoothMapping = on > 0;
  return _SmoothMapping;
}

// Empties the points, their addresses and their parameters together, so that none refers to a
// vanished point. The laws are not touched.
void QelFrFImposedPointsCoupling::ClearImposedPoints() {
  _Points.clear();
  _PointArrays.clear();
  _ImposedParams.clear();
}

QelLaw** QelFrFImposedPointsCoupling::CreateMappingLaws() {
  // One composite law on any guide is enough to answer null, and this is settled before anything
  // is allocated.
  for (const QelTemporary<QelLaw>& law : _CompositeLaws)
    if (law) {
      QelVyrnull();
      return nullptr;
    }
  if (_SplineLaws.empty() || Factory() == nullptr) return nullptr;
  // The array is new for the caller and holds copies in guide order, so it does not depend on laws
  // released later.
  QelLaw** laws = new QelLaw*[GetNbGuides()];
  for (int i = 0; i < GetNbGuides(); ++i) laws[i] = Factory()->CopyLaw(_SplineLaws[i].Get());
  return laws;
}

}  // namespace galvorn
