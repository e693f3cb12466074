/*
 * Cleans one connection of a curve chain by deforming the two curves that meet there and putting
 * the rebuilt curves into the chain. CleanConnection prepares both sides, which yields their
 * limits, end constraints and merged-curve data, obtains the laws from ComputeDeformation, and
 * applies them to curve 1 and then curve 2. A flag per curve tells whether the curve in the chain
 * was made here, and the removal of replaced curves depends on it. The constructor sets up one
 * history buffer shared by the bounds and errors of the iterations. The remaining code marks
 * cleaned curves with knot bounds, hands out point lists and prints diagnostics.
 */
#include "curve/cleaning/cleaner/newer_cleaner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

namespace {

/// The trace level, read once per process; -1 until read, and when the switch is unset.
int ReadTraceLevel() {
  // The static initialiser runs once, so a later change of the environment has no effect. A
  // negative value sets the output precision to 16 and then counts as positive: -2 gives level 2.
  // Text that is not a number gives level 0.
  static const int level = [] {
    const std::optional<std::string> value = QelGetEnvValue("QelDBGCCVCleaner");
    if (!value) return -1;
    int read = std::atoi(value->c_str());
    if (read < 0) {
      QelVyrOutput::GetOut().SetPrecision(16);
      read = -read;
    }
    return read;
  }();
  return level;
}

}  // namespace

int QelCCVCleanerV2Cx6::TraceLevel() { return ReadTraceLevel(); }

void QelCCVCleanerV2Cx6ReturnCode(int code) {
  // Level 0 is enough for this message, whereas the traces of the cleaner ask for a level above 0.
  if (QelCCVCleanerV2Cx6::TraceLevel() < 0) return;
  QelVyrOutput::GetOut() << "QelCCVCleanerV2Cx6ReturnCode() " << code
                         << "(use this method as breakpoint)" << std::endl;
}

void QelCCVCleanerV2Cx6PFS::Dump() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "_Pt : " << _Pt.GetX() << " " << _Pt.GetY() << " " << _Pt.GetZ() << std::endl;
  out << "_FirstDer : " << _FirstDer.GetX() << " " << _FirstDer.GetY() << " " << _FirstDer.GetZ()
      << std::endl;
  out << "_SndDer : " << _SndDer.GetX() << " " << _SndDer.GetY() << " " << _SndDer.GetZ()
      << std::endl;
}

// ---- Construction ----

QelCCVCleanerV2Cx6::QelCCVCleanerV2Cx6(QelGeoFactory* factory, const QelTopData* data,
                                       QelFrFCompositeCurve* chain)
    : QelCCVCleanerV2Cxx(factory, data, chain) {
  // Without a factory nothing below is set, neither the tolerances nor the history.
  if (!factory) return;
  _WorkingLength = _Tolerance->GetResolution();
  _SmallNorm = _Tolerance->GetSquaredZeroRatio();
  _EqualityEpsilon = _Tolerance->GetZeroLength();
  _LengthResolution = _Tolerance->GetResolution();
  _SquaredEpsilon = _Tolerance->GetSquaredZeroRatio();
  // The counts must be final before the history is allocated, because its size and the four block
  // starts come from them.
  if (Level() >= QelVyrVersionLevel_CleanCurve_LocalOpti2) {
    _IterationCount = 18;
    _SecondCount = 9;
  }
  // One buffer in four blocks of equal size: with 18 iterations it has 72 values, and the blocks
  // start at 0, 18, 36 and 54. The pointers lead into the vector, so it may be refilled but not
  // resized without setting them again.
  _History.assign(4 * _IterationCount, 0.0);
  _Bounds1 = _History.data();
  _Bounds2 = _Bounds1 + _IterationCount;
  _Errors1 = _Bounds2 + _IterationCount;
  _Errors2 = _Errors1 + _IterationCount;
  ReadTraceLevel();
}

QelCCVCleanerV2Cx6::~QelCCVCleanerV2Cx6() {
  ReleasePointLists();
  // The loop variable is a reference to the stored pointer, so Remove works on the array entry
  // itself.
  for (QelDistanceMinPtCrv*& op : _DistanceOperators) Remove(op);
  // The curves are only let go of here, not deleted.
  _LeftCurve = _RightCurve = nullptr;
}

// ---- Point lists ----

int QelCCVCleanerV2Cx6::GetFirstPointList(QelListPtrQelMathPoint& points) {
  // The points pass to the caller by pointer. The member list still holds them, but the flag keeps
  // ReleasePointLists from deleting them.
  points.Append(_FirstPointList);
  _FirstListHandedOver = true;
  return 0;
}

int QelCCVCleanerV2Cx6::GetSecondPointList(QelListPtrQelMathPoint& points) {
  points.Append(_SecondPointList);
  _SecondListHandedOver = true;
  return 0;
}

// Deletes the points of a list that was not handed over and empties it, so a second call finds
// nothing to delete. A list that was handed over is left untouched.
void QelCCVCleanerV2Cx6::ReleasePointLists() {
  const auto release = [](QelListPtrQelMathPoint& list, bool handedOver) {
    if (handedOver) return;
    for (QelMathPoint* point : list) delete point;
    list.RemoveAll();
  };
  release(_FirstPointList, _FirstListHandedOver);
  release(_SecondPointList, _SecondListHandedOver);
}

// ---- Fixed curves ----

bool QelCCVCleanerV2Cx6::IsFirstCurveFixed(int i) const {
  // Without a chain no curve counts as fixed.
  if (!_CCVToClean) return false;
  const int n = _CCVToClean->GetNumberOfCurves();
  // At the closing connection of a closed chain, curve 1 is the last curve.
  return (_FirstIsFixed && i == 0) || (_LastIsFixed && i == n - 1);
}

bool QelCCVCleanerV2Cx6::IsSecondCurveFixed(int i) const {
  if (!_CCVToClean) return false;
  const int n = _CCVToClean->GetNumberOfCurves();
  // Curve 2 follows curve 1 and wraps round at the end: in a chain of 4, connection 2 has curve 3
  // and connection 3 has curve 0. With a single curve both indices are 0, so either flag fixes it.
  const int j = i == n - 1 ? 0 : i + 1;
  // At the closing connection curve 2 is the first curve; on a closed chain of one curve it is
  // also the last.
  return (_LastIsFixed && j == n - 1) || (_FirstIsFixed && i == n - 1);
}

// ---- One connection ----

// Curve 1 at its end, then curve 2 at its start; each curve's clean-curve attribute is read
// before its preparation may replace it, and the targets of curve 2 take precedence. Answers 0 or
// a legend code, with the combined tangent ratio.
int QelCCVCleanerV2Cx6::PrepareConnectionSides(int i, int j, double tolerance,
                                               QelCCVCleanerV2Cx6Side& one,
                                               QelCCVCleanerV2Cx6Side& two,
                                               QelCleanCurveTargets& targets, double& ratio) {
  one.curve = _CleanedCCV->GetCurve(i);
  if (!one.curve) {
    QelVyrnull();
    return 666;
  }
  const double ratio1 = ReadCleanCurveAttribute(one.curve, true, targets);
  if (const int code = PrepareSide(i, true, tolerance, one)) return code;
  // Read only after side one is prepared: on a closed chain of one curve j equals i, and the
  // preparation may have put another curve in this place.
  two.curve = _CleanedCCV->GetCurve(j);
  if (!two.curve) {
    QelVyrnull();
    return 666;
  }
  ratio = CombineTangentRatios(ratio1, ReadCleanCurveAttribute(two.curve, false, targets));
  return PrepareSide(j, false, tolerance, two);
}

void QelCCVCleanerV2Cx6::TraceInputConstraints(const QelCCVCleanerV2Cx6Side& one,
                                               const QelCCVCleanerV2Cx6Side& two) const {
  const double scale = _Tolerance->GetScale();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const auto dump = [&](const char* title, const QelCCVCleanerV2Cx6PFS& e) {
    // Points are divided by the scale, second derivatives are multiplied by it and first
    // derivatives stay as they are, as suits derivatives by arc length. With scale 10, a
    // coordinate of 50 prints as 5 and a second derivative of 0.2 as 2.
    const QelMathPoint p = e._Pt / scale;
    const QelMathVector s = e._SndDer * scale;
    out << title << std::endl;
    out << "Pt   : " << p.GetX() << " " << p.GetY() << " " << p.GetZ() << std::endl;
    out << "Der1 : " << e._FirstDer.GetX() << " " << e._FirstDer.GetY() << " " << e._FirstDer.GetZ()
        << std::endl;
    out << "Der2 : " << s.GetX() << " " << s.GetY() << " " << s.GetZ() << std::endl;
  };
  dump("Curve 1 Input Constraints", one.end);
  dump("Curve 2 Input Constraints", two.end);
}

// Curve 1, then curve 2. When both are one curve, the second law goes onto the curve that the
// first has just put in the chain, and in hybrid mode onto the parts of that new merged curve.
// Answers 0 or a legend code.
int QelCCVCleanerV2Cx6::ReplaceConnectionCurves(int i, int j, const QelCCVCleanerV2Cx6Side& one,
                                                QelCCVCleanerV2Cx6Side& two,
                                                const QelMathNurbsMultiForm* law1,
                                                const QelMathNurbsMultiForm* law1b,
                                                const QelMathNurbsMultiForm* law2,
                                                const QelMathNurbsMultiForm* law2b) {
  // A fixed curve keeps its place in the chain, and only the space curve that its preparation may
  // have made is disposed of.
  if (IsFirstCurveFixed(i)) {
    RemovePreparedCurve3D(i, one);
  } else if (const int code = ReplaceByDeformed(i, true, one, law1, law1b)) {
    return code;
  }
  if (j == i) {
    two.curve = _CleanedCCV->GetCurve(j);
    if (two.hybrid.done) {
      // The merged parts held by side two are those of the curve just replaced, so they are read
      // again before the second law is applied.
      if (const int code = ReadMergedCurve(two.curve, two.hybrid.curve3D, two.hybrid.pcurve,
                                           two.hybrid.mergeTolerance)) {
        return code;
      }
    }
  }
  if (IsSecondCurveFixed(i)) {
    RemovePreparedCurve3D(j, two);
  } else if (const int code = ReplaceByDeformed(j, false, two, law2, law2b)) {
    // Curve 1 is already replaced at this point, so a code returned from here comes with a chain
    // that has changed.
    return code;
  }
  return 0;
}

int QelCCVCleanerV2Cx6::CleanConnection(int i) {
  if (!_CCVToClean || !_CleanedCCV || !_Factory) {
    QelVyrnull();
    return 666;
  }
  // Keeps the preparation within a factor of ten of the working length: with 0.001, a tolerance of
  // 0.00005 becomes 0.0001 and 0.05 becomes 0.01.
  const double tolerance = std::clamp(_TolApprox, _WorkingLength / 10, 10 * _WorkingLength);
  const int n = _CCVToClean->GetNumberOfCurves();
  const int j = i == n - 1 ? 0 : i + 1;

  QelCCVCleanerV2Cx6Side one, two;
  QelCleanCurveTargets targets;
  double ratio = 0;
  // Returned directly, not through result: there are no laws yet, and PrepareSide has already
  // reported its own codes.
  if (const int code = PrepareConnectionSides(i, j, tolerance, one, two, targets, ratio))
    return code;
  if (TraceLevel() > 0) TraceInputConstraints(one, two);

  QelMathNurbsMultiForm *law1 = nullptr, *law1b = nullptr, *law2 = nullptr, *law2b = nullptr;
  // Runs on normal exits too, after result has released the laws. That does no harm, because
  // ReleaseObjects leaves the pointers null.
  const QelScopeExit releaseLaws([&] { ReleaseObjects(law1, law1b, law2, law2b); });  // on a raise
  const auto result = [&](int code) {
    ReleaseObjects(law1, law1b, law2, law2b);
    if (code) QelCCVCleanerV2Cx6ReturnCode(code);
    return code;
  };
  // Any failure here becomes code 1 for the caller; the original code appears only in the message,
  // which is printed at every trace level.
  if (const int code = ComputeDeformation(
          i, one.low, one.third, one.high, one.end, j, two.low, two.third, two.high, two.end, ratio,
          targets.g0, targets.g1Plane, targets.g1Tangent, law1, law1b, law2, law2b)) {
    QelVyrOutput::GetOut() << "Error (Type : " << code << ") Dans ComputeDeformation on connexion "
                           << i << std::endl;
    return result(1);
  }
  // The argument is evaluated first, so the laws are still alive while the curves are replaced and
  // are released once the code is known.
  return result(ReplaceConnectionCurves(i, j, one, two, law1, law1b, law2, law2b));
}

void QelCCVCleanerV2Cx6::RemovePreparedCurve3D(int k, const QelCCVCleanerV2Cx6Side& side) {
  // An approximation in space made by the preparation goes; the curve in space of a merged curve
  // goes only when the cleaner made that merged curve.
  if (side.hybrid.curve3D && (!side.hybrid.done || _NewCurveFlags[k])) {
    // This is the counterpart for fixed curves of the clean-up in ReplaceByDeformed, which does
    // not run for them.
    _Factory->Remove(side.hybrid.curve3D, 1);
  }
}

int QelCCVCleanerV2Cx6::PrepareSide(int k, bool atHigh, double tolerance,
                                    QelCCVCleanerV2Cx6Side& side) {
  // Both are read before the preparation, which may replace the curve, and are given back to the
  // chain when the deformed curve goes in.
  side.orientation = _CleanedCCV->GetOrientation(k);
  side.curveFlag = _CCVToClean->GetSupportSide(k);
  if (const int code = PrepareCurve(k, tolerance, side.curve, side.orientation,
                                    side.hybrid.deviation, side.hybrid.done, side.hybrid.curve3D,
                                    side.hybrid.pcurve, side.hybrid.mergeTolerance)) {
    QelCCVCleanerV2Cx6ReturnCode(code);
    return code;
  }
  // Fetched again because the preparation may have put a new curve in the chain; the limits below
  // belong to that one.
  side.curve = _CleanedCCV->GetCurve(k);
  const QelCrvLimits limits = _CleanedCCV->GetCurveLimits(k);
  side.low = limits.GetLowValue();
  side.high = limits.GetHighValue();
  const double connection = atHigh ? side.high : side.low;
  if (const int code = ComputeInputConstraints(side.curve, side.curve->CreateParam(connection), k,
                                               atHigh ? 0 : 1, side.end)) {
    QelCCVCleanerV2Cx6ReturnCode(code);
    return code;
  }
  // A third of the way from the connection into the curve.
  const double far = atHigh ? side.low : side.high;
  // With limits 0 and 9 this is 6 for a connection at the high end and 3 for one at the low end.
  side.third = connection + (far - connection) / 3;
  return 0;
}

int QelCCVCleanerV2Cx6::ReplaceByDeformed(int k, bool first, const QelCCVCleanerV2Cx6Side& side,
                                          const QelMathNurbsMultiForm* law,
                                          const QelMathNurbsMultiForm* law3D) {
  const QelCurve* curve = side.curve;
  const QelCCVCleanerV2Cx6Hybrid& hybrid = side.hybrid;
  // A merged curve is deformed through its p-curve and its curve in space.
  const bool merged = hybrid.done != 0 && hybrid.pcurve;
  const QelCurve* toDeform = merged ? static_cast<const QelCurve*>(hybrid.pcurve) : curve;
  // Read before this call marks the curve as new, since it decides whether the replaced objects
  // may be removed.
  const int flagBefore = _NewCurveFlags[k];
  QelCurve* rebuilt = nullptr;
  ComputeBSplineCurve(toDeform, k, law, rebuilt);
  // Codes of this method: 6 when no deformed curve results, 7 when the law in space or its knots
  // are missing, 8 when the merged curve cannot be built.
  if (!rebuilt) return 6;
  // Decides whether a replaced curve is removed before the chain receives the new one or only
  // afterwards, when the chain no longer refers to it.
  const bool removeBefore = Level() < QelVyrVersionLevel_Sweep_SecurityCurveRemoval;
  const bool wasNew = _NewCurveFlags[k] != 0;
  if (merged) {
    if (!law3D || !law3D->GetKnotVector()) return 7;
    const QelKnotVector& knots = *law3D->GetKnotVector();
    // Picks the knot interval next to the connection. With knots 0, 0.6 and 1, curve 1 takes [0.6,
    // 1] and curve 2 takes [0, 0.6]; with only two knots both take the single interval.
    const bool shifted = knots.GetNumberOfKnots() == 3 && first;
    const double knot0 = knots.GetKnotValue(shifted ? 2 : 1);
    const double knot1 = knots.GetKnotValue(shifted ? 3 : 2);
    QelCurve* rebuilt3D = nullptr;
    ComputeBSplineCurve(hybrid.curve3D, k, law3D, rebuilt3D);
    if (!rebuilt3D) return 6;
    // The curve in space of a merged curve of the input stays the caller's.
    if (flagBefore) _Factory->Remove(hybrid.curve3D, 0);
    QelMergedCurve* joined = nullptr;
    // The deviation given to the merged curve adds up what the preparation, the merge and the
    // approximation of this curve contributed.
    const double added = hybrid.deviation + hybrid.mergeTolerance + _ApproxDeviations[k];
    const int code = QelCurvesImprovementUtilities::BuildMergedCurve(
        _Configuration.GetSoftwareConfiguration(), _Factory, rebuilt3D, nullptr,
        static_cast<const QelPCurve*>(rebuilt), nullptr, knot0, knot1, hybrid.mergeTolerance, added,
        joined, QelMathInfinite);
    if (code != 0) {
      QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::CleanConnection : "
                             << " Courbe " << (first ? 1 : 2)
                             << ", erreur en sortie de BuildMergedCurve" << std::endl;
      return 8;
    }
    if (!joined) return 8;
    // From here the merged curve takes the place of the rebuilt p-curve, so the steps on the chain
    // are the same for both kinds.
    rebuilt = joined;
  } else if (wasNew && removeBefore) {
    _Factory->Remove(curve, 0);
  }
  // The limits keep their old parameter values but are created on the new curve, so it has to
  // cover the same range.
  const QelCrvLimits limits(rebuilt->CreateParam(side.low), rebuilt->CreateParam(side.high), 1);
  _CleanedCCV->ReplaceCurve(rebuilt, k, side.orientation, &limits, side.curveFlag);
  // Curves that came with the input are not removed; both removals here ask for the flag of a
  // curve made by the cleaner.
  if (!merged && wasNew && !removeBefore) _Factory->Remove(curve, 0);
  if (merged && flagBefore) _Factory->Remove(curve, 1);
  // Set last, so that a later connection that replaces this curve again knows it may remove it.
  _NewCurveFlags[k] = 1;
  return 0;
}

// ---- Marks ----

void QelCCVCleanerV2Cx6::AddCleanCurveAttributes() {
  if (!_CleanedCCV) return;
  const int n = _CleanedCCV->GetNumberOfCurves();
  for (int k = 0; k < n; ++k) {
    QelCurve* curve = _CleanedCCV->GetCurve(k);
    // The values come in pairs, start at 2k and end at 2k + 1. A curve without a full pair is
    // skipped: five values serve curves 0 and 1 only.
    if (!curve || 2 * k + 1 >= static_cast<int>(_EndValues.size())) continue;
    double start = _EndValues[2 * k];
    double end = _EndValues[2 * k + 1];
    // Below this level the values go into the attribute as they are. From it on they are both
    // dropped, or at the later level checked against the knots. QeldoubleMax stands for no bound.
    if (Level() >= QelVyrVersionLevel_CleanCurve_LocalOpti2) {
      const QelKnotVector* knots = curve->GetKnotVector();
      if (!knots || Level() < QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3) {
        start = end = QeldoubleMax;
      } else {
        // A bound keeps its value only when it lies on an inner knot.
        bool startFound = false, endFound = false;
        const int count = knots->GetNumberOfKnots();
        // Knots are numbered from 1, so running from 2 to count - 1 leaves out both end knots. The
        // loop ends early once both bounds are found.
        for (int r = 2; r < count && !(startFound && endFound); ++r) {
          const double knot = knots->GetKnotValue(r);
          startFound = startFound || std::abs(start - knot) <= _EqualityEpsilon;
          endFound = endFound || std::abs(end - knot) <= _EqualityEpsilon;
        }
        if (!startFound) start = QeldoubleMax;
        if (!endFound) end = QeldoubleMax;
      }
    }
    // Two bounds on the same knot are one bound, so only the start is kept: 0.5 and 0.5 become 0.5
    // and no end.
    if (start != QeldoubleMax && end != QeldoubleMax && std::abs(end - start) <= _EqualityEpsilon) {
      end = QeldoubleMax;
    }
    // The curve may carry the attribute of the improvement already: the one in force takes them.
    QelCleanCurveAttrId* attribute = curve->PutAttribute(new QelCleanCurveAttrId());
    attribute->_StartKnotBound = start;
    attribute->_EndKnotBound = end;
  }
}

void QelCCVCleanerV2Cx6::CheckMatrixConditioning(const QelTolerance& tolerance,
                                                 const QelMathMxNMatrix& matrix, int count,
                                                 int scaled) const {
  const double s = tolerance.GetScale();
  // Powers of the inverse scale, applied by column when scaled is 1: column 0 prints as stored,
  // column 1 divided by s, column 2 by s squared.
  const double factors[4] = {1, 1 / s, 1 / (s * s), 1 / (s * s * s)};
  double largest = 0, smallest = QeldoubleMax;
  // count must not exceed the number of coefficients, as it is not checked against the matrix.
  for (int k = 0; k < count; ++k) {
    const double value = std::abs(matrix.GetCoef(k));
    largest = std::max(largest, value);
    smallest = std::min(smallest, value);
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // A rough measure, the ratio of the largest to the smallest absolute coefficient: 4, -2 and 0.5
  // give 8. A zero coefficient gives QeldoubleMax instead of a division by zero.
  out << "Conditionnement Matrice = " << (smallest > 0 ? largest / smallest : QeldoubleMax)
      << std::endl;
  // At most the upper left 3 by 3 corner is printed, and less for a smaller matrix.
  const int rows = std::min(3, matrix.GetNumberOfRows());
  const int columns = std::min(3, matrix.GetNumberOfColumns());
  for (int r = 0; r < rows; ++r) {
    out << "Mat : ";
    for (int c = 0; c < columns; ++c) {
      const double value = matrix.GetCoef(r, c) * (scaled == 1 ? factors[c] : 1.0);
      out << value << (c + 1 < columns ? " | " : "");
    }
    out << std::endl;
  }
}

void QelCCVCleanerV2Cx6::ReleaseObjects(QelMathNurbsMultiForm*& a, QelMathNurbsMultiForm*& b,
                                        QelMathNurbsMultiForm*& c, QelMathNurbsMultiForm*& d) {
  // Works on the caller's pointers and sets each to null after deletion, so the call can be
  // repeated, as CleanConnection does. A law that was never made is null, and deleting null does
  // nothing.
  for (QelMathNurbsMultiForm** law : {&a, &b, &c, &d}) {
    delete *law;
    *law = nullptr;
  }
}

}  // namespace galvorn
