/*
 * Holds what a cleaner of composite curves needs around its computation: options, result arrays,
 * the analysis of connections, and helpers for targets and interval lengths. The chain comes in
 * through the constructor, which derives the tolerances from the factory's resolution.
 * MeasureConnections fills lists that count from 1, and KeepConnectionMeasures copies them into
 * arrays that count from 0 and must be allocated beforehand. The cleaned chain and the new-curve
 * flags go together: the measure of the deformation and the removal of the copy both use the flags
 * to tell rebuilt curves from the others.
 */
#include "curve/cleaning/cleaner/cleaner_v2_base.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"

#include "galvorn/curve/composite/compensated.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/topology/body.h"

namespace galvorn {

// Finds the c of least norm that brings a*c + b nearest to zero, for a 3x3 matrix: b is projected
// on the columns of u, divided by the singular values, and combined through v with the sign
// turned. With a = diag(2, 1, 0), b = (4, 3, 5) and a cut-off of 0.1, c is (-2, -3, 0). When the
// decomposition fails, c is not written.
bool SolvePseudoInverse(const QelMathMxNMatrix& a, const double b[3], double cutOff, double c[3]) {
  QelMathMxNMatrix u, v;
  double w[3] = {0, 0, 0};
  if (a.SVD(u, w, v) != 0) return false;
  double ub[3] = {0, 0, 0};
  for (int j = 0; j < 3; ++j) {
    for (int r = 0; r < 3; ++r) ub[j] += u.GetCoef(r, j) * b[r];
    // A direction whose singular value is below the cut-off is dropped rather than blown up by a
    // tiny divisor. The cut-off must be positive: at 0, a null singular value would pass the test
    // and be divided by.
    ub[j] = w[j] >= cutOff ? ub[j] / w[j] : 0.0;
  }
  for (int r = 0; r < 3; ++r) {
    c[r] = 0;
    for (int j = 0; j < 3; ++j) c[r] -= v.GetCoef(r, j) * ub[j];
  }
  return true;
}

namespace {
constexpr const char* kLevelTag = "QelCCVCleanerV2Cx6::::SetSoftwareConfiguration()";
}  // namespace

QelCCVCleanerV2::QelCCVCleanerV2(QelGeoFactory* factory, const QelTopData* data)
    : QelTopOperator(factory, data, kFreezeOn) {}

QelCCVCleanerV2::~QelCCVCleanerV2() = default;

// ---- Construction ----

QelCCVCleanerV2Cxx::QelCCVCleanerV2Cxx(QelGeoFactory* factory, const QelTopData* data,
                                       QelFrFCompositeCurve* chain)
    : QelCCVCleanerV2(factory, data),
      _Factory(factory),
      _Tolerance(factory && factory->GetTolerance() ? factory->GetTolerance()
                                                    : &QelGetDefaultTolerance()),
      _CCVToClean(chain),
      _AngleTol(QelPI / 360) {
  QelSoftwareConfiguration* configuration = data ? data->GetSoftwareConfiguration() : nullptr;
  if (configuration) {
    _Configuration.SetSoftwareConfiguration(configuration);
    _Level = GetVyrLevel(configuration, kLevelTag);
  }
  _Level = GetVyrLevel(configuration, "");
  if (factory) {
    // One resolution is shared between approximation and deformation, so that both used in full
    // add up to it: 0.003 gives 0.001 and 0.002.
    _DistanceTol = factory->GetResolution(0);
    _TolApprox = _DistanceTol / 3;
    _TolDeform = 2 * _DistanceTol / 3;
  }
}

// The localizer and the chains are deleted only in the kBuiltByLoader mode; in any other they
// belong to someone else, and just the pointers are dropped.
QelCCVCleanerV2Cxx::~QelCCVCleanerV2Cxx() {
  if (_RecordMode == kBuiltByLoader) {
    delete _Localizer;
    // The cleaned chain may be the input itself, which must not be removed twice.
    if (_CleanedCCV != _CCVToClean) Remove(_CleanedCCV);
    Remove(_CCVToClean);
  }
  _Configuration.SetSoftwareConfiguration(nullptr);
  _CleanedCCV = nullptr;
  _CCVToClean = nullptr;
  _Localizer = nullptr;
}

// ---- Options ----

// The data takes the configuration too, so that the whole run, its record and the replay of that
// record answer one level: the base's run holds the data's, and the record writes it. None is
// level 0, as for a cleaner made without configuration.
void QelCCVCleanerV2Cxx::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  if (configuration == _Configuration.GetSoftwareConfiguration()) return;
  // Going back to the state without configuration first means that the early return for null
  // leaves no level from the previous one.
  _Configuration.SetSoftwareConfiguration(nullptr);
  _Level = 0;
  QelTopOperator::SetSoftwareConfiguration(configuration ? configuration
                                                         : GetVyrSoftwareConfiguration(0));
  if (!configuration) return;
  _Configuration.SetSoftwareConfiguration(configuration);
  _Level = GetVyrLevel(configuration, kLevelTag);
}

// Hands the value back so that a setter checks and converts in one expression; when the check
// raises, the option keeps its old value.
double QelCCVCleanerV2Cxx::Finite(double value, const char* what) {
  QelRequireFinite(value, what, QelInputErrorClass::kOperator);
  return value;
}

// Takes degrees and keeps radians: 0.5 gives the QelPI / 360 that the constructor starts from.
void QelCCVCleanerV2Cxx::SetAngleTol(double degrees) {
  _AngleTol = Finite(degrees, "degrees") * QelDegreeToRadian;
}

void QelCCVCleanerV2Cxx::SetG1MinThreshold(double degrees) {
  _G1MinThreshold = Finite(degrees, "degrees") * QelDegreeToRadian;
}

void QelCCVCleanerV2Cxx::SetLocalizer(QelLocalizer2DFrom3D* localizer) {
  if (localizer) _2DRepresentationToImprove = true;
  _Localizer = localizer;
  // The dimension follows the flag and not the pointer, so a null localizer given to a cleaner
  // already in 2D leaves it at 2.
  _CurrentDim = _2DRepresentationToImprove ? 2 : 3;
}

// ---- Results ----

double QelCCVCleanerV2Cxx::GetMaxDeformation() {
  if (!_CCVToClean) {
    QelVyrnull();
    return 0.0;
  }
  // Null until AllocateResults has run, and then there is nothing to report.
  if (!_Deformations) return 0.0;
  // The largest of the measured figure and the recorded ones. The loop goes up to the curve count
  // of the input, so AllocateResults must have been given at least that count.
  double largest = _MeasuredDeformation;
  const int count = _CCVToClean->GetNumberOfCurves();
  for (int k = 0; k < count; ++k) largest = std::max(largest, _Deformations[k]);
  return largest;
}

// The deformations that the laws record leave out the laws themselves when the priority is not 0,
// and the post-optimisation's moves in every mode: a kink of 0.2 degree cleaned within a budget of
// one resolution moved the curves by up to twice it, while 0.54 of it was reported. So the figure
// handed out is also measured on the curves, as the largest distance of each rebuilt curve from
// its input.
void QelCCVCleanerV2Cxx::MeasureDeformations() {
  _MeasuredDeformation = 0.0;
  if (!_CleanedCCV || _CleanedCCV == _CCVToClean || !_CCVToClean || !_Factory) return;
  // Curves are paired by rank, so the count stops at the shortest of the three lists.
  const int count = std::min({_CleanedCCV->GetNumberOfCurves(), _CCVToClean->GetNumberOfCurves(),
                              static_cast<int>(_NewCurveFlags.size())});
  QelSoftwareConfiguration* const configuration = _Configuration.GetSoftwareConfiguration();
  for (int k = 0; k < count; ++k) {
    const QelCurve* const cleaned = _CleanedCCV->GetCurve(k);
    const QelCurve* const input = _CCVToClean->GetCurve(k);
    if (!_NewCurveFlags[k] || !cleaned || !input) continue;
    try {
      _MeasuredDeformation = std::max(_MeasuredDeformation,
                                      QelLargestDistance(_Factory, configuration, *cleaned,
                                                         _CleanedCCV->GetCurveLimits(k), *input));
    } catch (const QelError&) {
      // Later curves cannot bring the figure down again, since it only grows through std::max.
      _MeasuredDeformation = QeldoubleMax;  // a distance that cannot be had is no bound
    }
  }
}

// Removes the flagged curves and then the chain, in that order because the curves are reached
// through the chain. Curves without a flag are left alone. The flags must still be those of this
// copy: AllocateResults sets them to 0, after which no curve would be removed.
void QelCCVCleanerV2Cxx::RemoveCleanedCopy() {
  if (!_CleanedCCV || _CleanedCCV == _CCVToClean) return;
  if (!_NewCurveFlags.empty() && _Factory) {
    const int n =
        std::min(_CleanedCCV->GetNumberOfCurves(), static_cast<int>(_NewCurveFlags.size()));
    for (int k = 0; k < n; ++k) {
      if (_NewCurveFlags[k]) _Factory->Remove(_CleanedCCV->GetCurve(k), 0);
    }
  }
  Remove(_CleanedCCV);
}

void QelCCVCleanerV2Cxx::AllocateMeasures(int count) {
  _Continuities.assign(count, 0);
  // The last entry is for the connection after the last curve, which exists only in a closed
  // chain, so it starts from a value of its own.
  if (count > 0) _Continuities[count - 1] = -2;
  // One block holds the three arrays end to end: with a count of 4, gaps take 0 to 3, angles 4 to
  // 7 and deltas 8 to 11. The pointers hold only until the block is resized or cleared.
  _GErrors.assign(3 * count, 0.0);
  _G0Errors = _GErrors.data();
  _G1Errors = _G0Errors + count;
  _G2Deltas = _G1Errors + count;
}

void QelCCVCleanerV2Cxx::FreeMeasures() {
  _Continuities.clear();
  _GErrors.clear();
  // The pointers lead into the block just cleared and must not outlive its contents.
  _G0Errors = _G1Errors = _G2Deltas = nullptr;
}

// Copies the measures only if the analysis returned 0 and its lists have exactly m entries;
// `allLists` asks the same of the ratios and needed deviations, though they are not copied.
// AllocateMeasures must have been called before with a count of at least m.
bool QelCCVCleanerV2Cxx::KeepConnectionMeasures(int analysed, const ConnectionMeasures& measures,
                                                int m, bool allLists) {
  const bool sized = measures.gaps.Size() == m && measures.angles.Size() == m &&
                     measures.deltas.Size() == m &&
                     (!allLists || (measures.ratios.Size() == m && measures.needed.Size() == m));
  if (analysed != 0 || !sized) {
    // A refusal frees everything, so no measures from an earlier analysis pass for current ones;
    // DumpOutput then finds the continuities empty and stops.
    FreeMeasures();
    return false;
  }
  for (int c = 0; c < m; ++c) {
    // The lists count from 1 and the arrays from 0.
    _G0Errors[c] = measures.gaps[c + 1];
    _G1Errors[c] = measures.angles[c + 1];
    _G2Deltas[c] = measures.deltas[c + 1];
  }
  return true;
}

void QelCCVCleanerV2Cxx::AllocateResults(int count) {
  _NewCurveFlags.assign(count, 0);
  _DeviationBlock.assign(2 * count, 0.0);
  _ApproxDeviations = _DeviationBlock.data();
  _Deformations = _ApproxDeviations + count;
  // A figure measured on earlier curves says nothing about the new results.
  _MeasuredDeformation = 0.0;
  _EndValues.assign(2 * count, QeldoubleMax);
}

// Analyses the chain either as a whole or as separate lists of curves, orientations and limits.
// The measures are read whatever the code returned, so it is for the caller to judge them by it,
// as KeepConnectionMeasures does.
int QelCCVCleanerV2Cxx::MeasureConnections(bool fromLists, bool withNeeded,
                                           ConnectionMeasures& measures) const {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const int n = _CCVToClean->GetNumberOfCurves();
  // The analysis borrows the lists and the limits: they live until it is deleted.
  QelListPtrQelCurve curves(n);
  QelRawCollint orientations(n);
  // Each limit has its own allocation, so the addresses given to the list stay valid while this
  // vector grows.
  std::vector<std::unique_ptr<QelCrvLimits>> copies;
  QelListPtrQelCrvLimits limits(n);
  // Declared after the lists it borrows, so that it is destroyed before them.
  std::unique_ptr<QelCurveGContinuity> analysis;
  if (fromLists) {
    for (int k = 0; k < n; ++k) {
      curves.Append(_CCVToClean->GetCurve(k));
      orientations.Append(_CCVToClean->GetOrientation(k));
      copies.push_back(std::make_unique<QelCrvLimits>(_CCVToClean->GetCurveLimits(k)));
      limits.Append(copies.back().get());
    }
    analysis.reset(
        QelCreateCurveGContinuity(_Factory, curves, orientations, limits, configuration));
  } else {
    analysis.reset(QelCreateCurveGContinuity(_Factory, _CCVToClean, configuration));
  }
  // A code other than 0, so KeepConnectionMeasures refuses the measures, which have not been
  // filled.
  if (!analysis) return -1;
  // Closure and thresholds are inputs of the analysis and have to be set before Run.
  if (_CCVToClean->IsClosed() == 1) analysis->SetClosed();
  analysis->SetG0Threshold(_DistanceTol);
  analysis->SetG1Threshold(_AngleTol);
  analysis->SetG2Threshold(_RatioCourbure);
  const int code = analysis->Run();
  analysis->GetG0Error(measures.gaps);
  analysis->GetG1Error(measures.angles);
  analysis->GetG2Error(measures.ratios);
  analysis->GetG2Delta(measures.deltas);
  // Without this the list stays as it was passed in, and asking KeepConnectionMeasures for all the
  // lists would normally be refused.
  if (withNeeded) {
    measures.needed.Reserve(n);
    analysis->GetGapDeviations(measures.needed);
  }
  return code;
}

// ---- The operator ----

const QelString* QelCCVCleanerV2Cxx::GetOperatorId() const {
  // Shared by all cleaners and alive until the program ends, so a caller may keep the pointer but
  // must not delete it.
  static const QelString identifier("QelCCVCleanerV2");
  return &identifier;
}

void QelCCVCleanerV2Cxx::DumpOptions(QelVyrOutput& output) const {
  output << "Wire   :" << static_cast<const void*>(_InputWireBody) << " #"
         << (_InputWireBody ? _InputWireBody->GetPersistentTag() : 0u) << std::endl;
  const auto line = [&output](const char* label, auto value) {
    output << label << " " << value << std::endl;
  };
  line("MaxDegree                ", _MaxDegree);
  line("CurrentDim               ", _CurrentDim);
  line("2DRepresentationToImprove", static_cast<int>(_2DRepresentationToImprove));
  line("LocalOptimization        ", _LocalOptimization);
  line("ForceLocalOpti3Level     ", _ForceLocalOpti3Level);
  line("LevelContToImprove       ", _LevelContToImprove);
  line("HybridMode2D3D           ", _HybridMode2D3D);
  line("Priority                 ", _Priority);
  line("C1ToC2Management         ", _C1ToC2Management);
  line("DistanceTol              ", _DistanceTol);
  line("G0MinThreshold           ", _G0MinThreshold);
  // Angles are kept in radians; the degrees are printed too, since the setters take them.
  line("AngleTol           (rad) ", _AngleTol);
  line("AngleTol           (deg) ", _AngleTol * QelRadianToDegree);
  line("G1MinThreshold     (rad) ", _G1MinThreshold);
  line("G1MinThreshold     (deg) ", _G1MinThreshold * QelRadianToDegree);
  line("RatioCourbure            ", _RatioCourbure);
  line("G2MaxThreshold           ", _G2MaxThreshold);
  line("TolApprox                ", _TolApprox);
  line("TolDeform                ", _TolDeform);
  line("AllowByPassMaxDef        ", _AllowByPassMaxDef);
  line("FirstIsFixed             ", static_cast<int>(_FirstIsFixed));
  line("LastIsFixed              ", static_cast<int>(_LastIsFixed));
  line("FirstHasReducedInterval  ", static_cast<int>(_FirstHasReducedInterval));
  line("LastHasReducedInterval   ", static_cast<int>(_LastHasReducedInterval));
  output << "CCV                      " << static_cast<const void*>(_CCVToClean) << std::endl;
  if (_CCVToClean) _CCVToClean->Dump("CCV To Clean", &output);
}

void QelCCVCleanerV2Cxx::Dump(QelVyrOutput& output) { DumpOptions(output); }

void QelCCVCleanerV2Cxx::DumpOutput(QelVyrOutput& output) {
  output << "------ QelCCVCleanerCx2 output:" << std::endl;
  output << "Cleaned CCV              " << static_cast<const void*>(_CleanedCCV) << std::endl;
  if (_CleanedCCV) _CleanedCCV->Dump("Cleaned CCV", &output);
  output << "-----------------------------------------------" << std::endl;
  // The chain can exist without its measures, for example after FreeMeasures.
  if (!_CleanedCCV || _Continuities.empty() || _NewCurveFlags.empty()) return;
  const int count =
      std::min({_CleanedCCV->GetNumberOfCurves(), static_cast<int>(_Continuities.size()),
                static_cast<int>(_NewCurveFlags.size())});
  for (int i = 1; i <= count; ++i) {
    output << "Curve number " << i << "Continuity (with next)=" << _Continuities[i - 1]
           << " New= " << _NewCurveFlags[i - 1] << std::endl;
  }
}

// ---- Norms ----

double QelCCVCleanerV2Cxx::Norm(const QelMathVector& v) const {
  // The level picks the arithmetic, so comparisons made with this norm, as in
  // ComputeIntervalLength and ShortenGapToCurve, can fall differently from one level to another
  // when the values are very close.
  if (_Level < QelVyrVersionLevel_CleanCurve_DataReductionStability1) return v.Norm();
  return QelCurvesImprovementUtilities::CompensatedNorm(v);
}

double QelCCVCleanerV2Cxx::Dot(const QelMathVector& a, const QelMathVector& b) const {
  // Compensation keeps digits that a plain sum loses when products of opposite sign nearly cancel.
  if (_Level < QelVyrVersionLevel_CleanCurve_DataReductionStability1) return a.Dot(b);
  return QelCurvesImprovementUtilities::CompensatedDot(a, b);
}

// ---- Interval length ----

namespace {

/// The smaller of two bounds when both are set, else the one that is.
double Tighter(double first, double second) {
  // Zero stands for a bound that is not set, and the bounds are never negative, so the larger of
  // the two is the one that is set: 0 and 5 give 5, while 3 and 5 give 3.
  return first != 0.0 && second != 0.0 ? std::min(first, second) : std::max(first, second);
}

/// The bounds of the deformation of a quintic Hermite arc of length h, C + L h + Q h^2, with two
/// estimates of each term; the factors are the extreme values of the Hermite basis functions.
struct IntervalBounds {
  // M and S estimate the constant term, as the larger of the two ends and as their sum. L1 and L2
  // estimate the factor of h, Q1 and Q2 that of its square; zero means no estimate.
  double M = 0, S = 0, L1 = 0, L2 = 0, Q1 = 0, Q2 = 0;
  // False for a pair of codes without a formula; all the bounds are then zero.
  bool listed = true;
};

// A code tells what an end holds: 0 the position, 1 the first derivative too, 3 the first and
// second. The arguments are the norms of the position, first and second derivative terms at each
// end, and the degree of the arc follows from the pair of codes.
IntervalBounds BoundsOf(int codeA, int codeB, double a1, double a2, double a3, double b1, double b2,
                        double b3) {
  IntervalBounds k;
  const double max2 = std::max(a2, b2);
  const double max3 = std::max(a3, b3);
  k.M = std::max(a1, b1);
  k.S = a1 + b1;
  if (codeA == 0 && codeB == 0) {
    k.S = 0;
  } else if (codeA == 0 && (codeB == 1 || codeB == 3)) {
  } else if (codeA == 1 && codeB == 0) {
    k.L1 = 0.25 * a2;
  } else if (codeA == 1 && codeB == 1) {
    // With t from 0 to 1, t(1-t)^2 peaks at t = 1/3 with 4/27 = 0.14815, which bounds each end's
    // tangent separately. The two tangent functions together make t(1-t), which peaks at 1/4,
    // hence the second estimate with the larger norm.
    k.L1 = 0.14815 * (a2 + b2);
    k.L2 = 0.25 * max2;
  } else if (codeA == 1 && codeB == 3) {
    k.L1 = 0.10547 * a2 + 0.26 * b2;
    k.L2 = 0.3125 * max2;
    k.Q1 = 0.03125 * b3;
  } else if (codeA == 3 && codeB == 0) {
    k.L1 = 0.3849 * a2;
    // The function of the second derivative is (t^2 - t^3)/2, at its largest for t = 2/3: half of
    // 4/27, or 0.07407.
    k.Q1 = 0.07407 * a3;
  } else if (codeA == 3 && codeB == 1) {
    k.L1 = 0.26 * a2 + 0.10547 * b2;
    k.L2 = 0.3125 * max2;
    k.Q1 = 0.03125 * a3;
  } else if (codeA == 3 && codeB == 3) {
    k.L1 = 0.19753 * (a2 + b2);
    k.L2 = 0.3125 * max2;
    // t^2(1-t)^3/2 peaks at t = 0.4 with 0.16 * 0.216 / 2 = 0.01728. Both ends together make
    // t^2(1-t)^2/2, at most 1/32, which gives the second estimate.
    k.Q1 = 0.01728 * (a3 + b3);
    k.Q2 = 0.03125 * max3;
  } else {
    k = IntervalBounds{};
    k.listed = false;
  }
  return k;
}

}  // namespace

// Finds the length h at which the bound C + L h + Q h^2 reaches the tolerance. With codes 1 and 1,
// position norms of 0.001, tangent norms of 0.1 and a tolerance of 0.01, C is 0.001 and L is
// min(0.02963, 0.025), so h = 0.009 / 0.025 = 0.36. The length means something only with
// kIntervalBounded; otherwise it stays -1.
void QelCCVCleanerV2Cxx::ComputeIntervalLength(const QelMathVector& a1, const QelMathVector& a2,
                                               const QelMathVector& a3, const QelMathVector& b1,
                                               const QelMathVector& b2, const QelMathVector& b3,
                                               int codeA, int codeB, const double* tolerance,
                                               double& length, int& status) const {
  status = kIntervalTooLong;
  length = -1;
  const bool firstA = codeA == 1 || codeA == 3;
  const bool firstB = codeB == 1 || codeB == 3;
  const IntervalBounds k =
      BoundsOf(codeA, codeB, Norm(a1), firstA ? Norm(a2) : 0.0, codeA == 3 ? Norm(a3) : 0.0,
               Norm(b1), firstB ? Norm(b2) : 0.0, codeB == 3 ? Norm(b3) : 0.0);
  const bool plainMax = !k.listed || (codeA == 0 && codeB == 0);
  const double constant = plainMax ? std::max(k.M, k.S) : Tighter(k.M, k.S);
  const double tol = tolerance ? *tolerance : 0.0;
  // The constant term alone passes the tolerance, and no length, however short, can make up for
  // that.
  if (constant - tol > 0) return;

  status = kIntervalBounded;
  const double linear = Tighter(k.L1, k.L2);
  const double quadratic = Tighter(k.Q1, k.Q2);
  if (codeA == 3) {
    if (quadratic != 0) {
      // The positive root. The constant is at most the tolerance here, so the square root is no
      // less than `linear` and the length is not negative. With linear 0, quadratic 0.01 and
      // 0.0004 left of the tolerance, it is 0.004 / 0.02 = 0.2.
      length = (std::sqrt(linear * linear - 4 * quadratic * (constant - tol)) - linear) /
               (2 * quadratic);
      return;
    }
    if (linear == 0) {
      // Nothing in the bound grows with the length, so there is nothing to divide by and no limit
      // to give.
      status = kIntervalFree;
      return;
    }
    length = (tol - constant) / linear;
    return;
  }
  if (codeA == 0 || linear == 0) {
    status = kIntervalFree;
    return;
  }
  length = (tol - constant) / linear;
}

// ---- Targets ----

int QelCCVCleanerV2Cxx::ProjectOnGeometry(const double point[3], const QelGeometry* target,
                                          double projected[3]) const {
  if (!target) {
    QelVyrnull();
    return 0;
  }
  const QelMathPoint p(point[0], point[1], point[2]);
  QelMathPoint result;
  // Points come as their kinds (cartesian, on a curve, ...): the test is by family.
  if (target->IsATypeOf(QelPointType)) {
    result = static_cast<const QelPoint*>(target)->GetMathPoint();
  } else if (target->IsATypeOf(QelLineType)) {
    const auto* line = static_cast<const QelLine*>(target);
    const QelMathPoint& origin = line->GetOrigin();
    const QelMathVector direction = line->GetDirection();
    // The foot is right only for a direction of unit length, since the dot product is used
    // directly as the distance along the line.
    result = origin + direction * (p - origin).Dot(direction);
  } else if (target->IsATypeOf(QelPlaneType)) {
    const auto* plane = static_cast<const QelPlane*>(target);
    const QelMathVector normal = plane->GetNormal();
    // Moves the point along the unit normal by its signed distance: with normal (0, 0, 1), a plane
    // at z = 2 and a point at z = 5, the move is -3.
    result = p + normal * (plane->GetOrigin() - p).Dot(normal);
  } else {
    return 1;
  }
  result.GetCoord(projected);
  return 0;
}

// The reference is applied before the plane, so the result lies in the plane even when the
// reference does not. With neither, the direction is left as it came, without being normalized.
int QelCCVCleanerV2Cxx::AdjustDirection(double direction[3], const QelMathPlane* plane,
                                        const double* reference) const {
  if (!plane && !reference) return 0;
  QelMathVector d(direction);
  if (reference) {
    const QelMathVector r(reference);
    // The reference must not be null, as it is divided by its norm. It replaces the direction,
    // which then decides only the sense: a reference pointing backwards is turned round.
    const QelMathVector unit = r / r.Norm();
    d = d.Dot(unit) >= 0 ? unit : -unit;
  }
  if (plane) {
    const QelMathVector u = plane->GetFirstDirection();
    const QelMathVector w = plane->GetSecondDirection();
    const double a = d.Dot(u);
    const double b = d.Dot(w);
    const double epsilon = _Tolerance->GetZeroRatio();
    // A direction almost normal to the plane has next to no projection, and normalizing that would
    // amplify rounding; one of the plane's own directions is taken instead.
    if (std::abs(a) <= epsilon && std::abs(b) <= epsilon) {
      d = a < b ? w : u;
    } else {
      // This is the projection on the plane provided its two directions are orthogonal and of unit
      // length.
      const QelMathVector inPlane = u * a + w * b;
      d = inPlane / inPlane.Norm();
    }
  }
  d.GetCoord(direction);
  return 0;
}

// Returns the tangent ratio of the side asked for, or -1 for a curve without the attribute. The
// targets are pointers into what the attribute refers to, not copies.
double QelCCVCleanerV2Cxx::ReadCleanCurveAttribute(const QelCurve* curve, bool endSide,
                                                   QelCleanCurveTargets& targets) {
  const QelCleanCurveAttrId* attribute = QelCleanCurveAttrId::Find(curve);
  if (!attribute) return -1;
  const QelGeometry* g0 = endSide ? attribute->_EndG0Target : attribute->_StartG0Target;
  const QelMathPlane* plane =
      endSide ? attribute->_EndG1PlaneTarget : attribute->_StartG1PlaneTarget;
  const QelMathVector* tangent =
      endSide ? attribute->_EndG1TangentTarget : attribute->_StartG1TangentTarget;
  // Only targets that are set are written, so calls for the two curves of a connection can fill
  // the same structure; where both set one, the later call wins.
  if (g0) targets.g0 = g0;
  if (plane) targets.g1Plane = plane;
  if (tangent) targets.g1Tangent = tangent;
  return endSide ? attribute->_EndTangentRatio : attribute->_StartTangentRatio;
}

// Merges the ratios of the two sides of a connection, -1 being unset: 2 and 2 give 2, 2 and -1
// give 2, -1 and 3 give 3, but 2 and 3 disagree and give -1.
double QelCCVCleanerV2Cxx::CombineTangentRatios(double first, double second) {
  if (first > 0 && (second == first || second == -1)) return first;
  if (first == -1 && second > 0) return second;
  return -1;
}

QelMathVector QelCCVCleanerV2Cxx::TurnToG1Targets(const QelMathVector& unit,
                                                  const QelMathPlane* plane,
                                                  const QelMathVector* tangent) const {
  if (!plane && !tangent) return unit;
  double d[3], r[3];
  unit.GetCoord(d);
  if (tangent) tangent->GetCoord(r);
  // `r` is filled only when there is a tangent, and so it is passed on only then.
  AdjustDirection(d, plane, tangent ? r : nullptr);
  return QelMathVector(d);
}

// Replaces the gap by the one from the curve's nearest point to the target, and only when that is
// shorter, so the gap never grows. When no distance can be created it stays as it is.
void QelCCVCleanerV2Cxx::ShortenGapToCurve(const QelCurve* curve, const QelMathPoint& target,
                                           QelMathVector& gap) const {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  if (_2DRepresentationToImprove && _LocalOptimization == 0 && curve->IsATypeOf(QelPCurveType)) {
    const QelMathNurbsMultiForm plane(configuration, curve, nullptr, _Tolerance);
    std::unique_ptr<QelDistanceMinPtMultiForm> distance(
        QelCreateDistanceMin(_Factory, configuration, target, &plane));
    if (distance && distance->GetDistance() < Norm(gap)) {
      // Distance and point both come from the form built on the pcurve, so they agree with each
      // other. This branch returns in any case and never falls back on the distance to the curve
      // itself.
      gap = target - plane.EvalPoint(distance->GetParam());
    }
    return;
  }
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(_Factory, configuration, target, curve));
  if (distance && distance->GetDistance() < Norm(gap)) {
    gap = target - curve->EvalPoint(distance->GetCrvParam());
  }
}

}  // namespace galvorn
