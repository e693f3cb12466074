/*
 * Prepares knot vectors for approximating rows of points. ComputeSegmentation fits the first and
 * the last row, approximates both curves jointly, and returns the joint knot vector with its inner
 * multiplicities lowered; the rows in between are not read. The fitted curves belong to the
 * SegmentationRun, which must outlive the joint step because that step works on plain pointers to
 * them. CheckKnots stands apart: it thins a knot vector so that spans without samples disappear.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "surface/fillet/least_squares/curve_least_squares.h"

namespace galvorn {

QelFrFFSFilletUtilities::~QelFrFFSFilletUtilities() = default;

// Walks the spans and the samples together, so the parameters must be ascending. Answers 1 when
// knots were removed and 0 when `out` receives the input knots unchanged; with a null factory,
// `in` or `out` it answers 0 and writes nothing. Example: knots 0, 1, 2, 3 with samples 0.5, 2.5,
// 3 lose knot 2, because no sample lies between 1 and 2, and become 0, 1, 3.
unsigned char QelFrFFSFilletUtilities::CheckKnots(QelGeoFactory* factory, const QelKnotVector* in,
                                                  int parameterCount, const double* parameters,
                                                  QelKnotVector* out) {
  if (!factory || !in || !out) return 0;
  if (!parameters || parameterCount < 1) {
    out->Set(*in, 1.0, 0.0);
    return 0;
  }
  std::vector<double> knots(in->GetKnots(), in->GetKnots() + in->GetNumberOfKnots());
  std::vector<int> multiplicities(in->GetMultiplicities(),
                                  in->GetMultiplicities() + in->GetNumberOfKnots());
  bool removed = false;
  int cursor = 0, advanced = 0;
  for (int i = 0; i + 1 < static_cast<int>(knots.size());) {
    while (knots[i + 1] > parameters[cursor] && cursor < parameterCount - 1) ++cursor, ++advanced;
    // The cursor moved, so this span holds a sample below its end knot; a sample exactly on the
    // end knot is left for the next span.
    if (advanced > 0) {
      advanced = 0;
      ++i;
      continue;
    }
    // No sample in this span: its end knot goes, or its start knot for the last span.
    if (knots.size() <= 2) break;
    // After a removal i stays put, so the widened span is tested again. In the last span the start
    // knot goes instead, which merges it with the span before and keeps the end of the range.
    const int drop = i + 2 == static_cast<int>(knots.size()) ? i : i + 1;
    if (drop == 0) break;  // the first knot stays
    knots.erase(knots.begin() + drop);
    // Both arrays must shrink together, since they are matched by index when the vector is
    // rebuilt.
    multiplicities.erase(multiplicities.begin() + drop);
    removed = true;
  }
  if (!removed) {
    out->Set(*in, 1.0, 0.0);
    return 0;
  }
  std::unique_ptr<QelError> error;
  const QelKnotVector rebuilt(factory->GetTolerance(), error, in->GetDegree(),
                              in->IsPeriodic() ? 1 : 0, static_cast<int>(knots.size()),
                              knots.data(), multiplicities.data(), 0);
  // Thrown before `out` is written, so a failed rebuild leaves it as it was.
  if (error) error->Throw();
  *out = rebuilt;
  return 1;
}

namespace {

/// The data of a segmentation and the curves that its row fits leave in the factory.
struct SegmentationRun {
  // The pointers are borrowed from the arguments of ComputeSegmentation; only the curves in `made`
  // are owned here.
  QelGeoFactory* factory;
  QelSoftwareConfiguration* configuration;
  int dimension, rowPoints;
  const double* rows[2];
  const double* parameters[2];
  int emphasisedCount;
  const int* emphasised;
  const double* tangents;  // per row, or null
  double smoothing, tolerance;
  int maxSpans;
  // Holds every fitted curve, including those replaced by a later fit, until the run ends.
  std::vector<QelTemporary<QelCurve>> made;

  /// Fits row 0 (the first) or 1 (the last) from the knots; the curve stays in `made`.
  QelCurve* FitRow(int row, const QelKnotVector& knots) {
    const int tangentIndex = 0;
    // With tangents, a single one is imposed, at index 0; each row has its own block of four
    // doubles, so row 1 reads from offset 4.
    QelFrFFSBlsCurve fit(factory, configuration, knots, emphasisedCount, emphasised, dimension,
                         rowPoints, rows[row], parameters[row], tangents ? 1 : 0,
                         tangents ? &tangentIndex : nullptr,
                         tangents ? tangents + 4 * row : nullptr, smoothing);
    fit.Run(tolerance, maxSpans);
    QelCurve* curve = fit.MakeCurve();
    if (curve) made.emplace_back(curve);
    return curve;
  }
};

int CountC2Breaks(const QelSoftwareConfiguration* configuration, const QelCurve* curve) {
  std::unique_ptr<QelCrvContAnalysis> analysis(
      QelCreateCrvContAnalysis(configuration, curve, curve->GetLimits()));
  // Without an analysis the curve counts as free of breaks, and the joint approximation then asks
  // for internal continuity 2.
  if (!analysis) return 0;
  analysis->SetOrder(2);
  analysis->Run();
  const int count = analysis->GetNumberOfDiscontinuities();
  QelVyrOutput::GetOut() << "Nombre de discontinuites C2 de Row2 : " << count << "\n";
  return count;
}

/// The largest distance from the points of a row to a curve; -1 when it cannot be measured.
double RowDeviation(const SegmentationRun& work, int row, const QelCurve* curve) {
  try {
    std::unique_ptr<QelDistanceMinPtCrv> distance(QelCreateDistanceMin(
        work.factory, work.configuration, QelMathPoint(), curve, QelSkillAdvanced));
    double largest = 0;
    for (int i = 0; i < work.rowPoints; ++i) {
      // Points lie `dimension` doubles apart and only the first three are used, which is why
      // ComputeSegmentation refuses a dimension below 3.
      const double* p = work.rows[row] + static_cast<size_t>(i) * work.dimension;
      distance->SetPoint(QelMathPoint(p[0], p[1], p[2]));
      distance->Run();
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  } catch (const QelError&) {
    // A negative value can never win the maximum that JointKnots forms, so a row that was not
    // measured does not count as a miss.
    return -1;
  }
}

/// The source knots with every inner multiplicity above degree - 2 lowered to it, but never
/// below 1.
QelKnotVector* LowerInnerMultiplicities(const QelKnotVector& source) {
  const int count = source.GetNumberOfKnots(), degree = source.GetDegree();
  std::vector<int> multiplicities(source.GetMultiplicities(), source.GetMultiplicities() + count);
  // An inner knot of multiplicity m leaves a spline of that degree with continuity degree - m, so
  // this ceiling gives C2 from degree 3 on. For degree 5 the multiplicities 6, 4, 2, 6 become 6,
  // 3, 2, 6; the end knots are left alone.
  const int ceiling = std::max(degree - 2, 1);
  for (int k = 1; k + 1 < count; ++k) multiplicities[k] = std::min(multiplicities[k], ceiling);
  return new QelKnotVector(degree, source.IsPeriodic() ? 1 : 0, count, source.GetKnots(),
                           multiplicities.data(), source.GetTolerance());
}

// Any limit other than 1000 is used as it is. For 1000 the count follows the spans of the fitted
// curve: 20 spans give 20 with keepSpans, 11 above degree 4, and 16 otherwise. For one span or
// more the derived count never exceeds the spans.
int SegmentCount(int maxSpans, int spans, int degree, int keepSpans) {
  if (maxSpans != 1000) return maxSpans;
  if (keepSpans) return spans;
  return degree > 4 ? spans / 2 + 1 : (3 * spans) / 4 + 1;
}

/// Fits the first row (curve a) and the last row (curve b) on one knot vector: the first row's,
/// or, from the symmetrical level on, that of the row that needs more knots. False when a fit
/// gives no curve.
bool FitRows(SegmentationRun& work, const QelKnotVector& initialKnots, short level, QelCurve*& a,
             QelCurve*& b) {
  a = work.FitRow(0, initialKnots);
  if (!a || !a->GetKnotVector()) return false;
  if (level < QelVyrVersionLevel_Fillet_SymmetricalSegmentation) {
    b = work.FitRow(1, *a->GetKnotVector());
  } else {
    QelCurve* last = work.FitRow(1, initialKnots);
    if (!last || !last->GetKnotVector()) return false;
    // On equal counts the first row's knots win and the last row is fitted again on them.
    if (a->GetKnotVector()->GetNumberOfKnots() >= last->GetKnotVector()->GetNumberOfKnots()) {
      b = work.FitRow(1, *a->GetKnotVector());
    } else {
      // The last row needs more knots, so its fit is kept and the first row is redone on its knot
      // vector.
      a = work.FitRow(0, *last->GetKnotVector());
      b = last;
      if (!a) return false;
    }
  }
  return b && b->GetKnotVector();
}

/// The knot vector of the joint approximation of both rows, retried with more segments when it
/// is far off; that of b when the approximation breaks down. Null when it gives no curve for b.
/// `code` becomes 12 when the joint curves miss a row by more than a tenth of the resolution.
std::unique_ptr<QelKnotVector> JointKnots(const SegmentationRun& work, QelCurve* a, QelCurve* b,
                                          int breaks, int joinInternal, int keepSpans,
                                          QelFrFFSError::Error& code) {
  const double resolution = work.factory->GetResolution(0);
  const QelKnotVector& bKnots = *b->GetKnotVector();
  const int degree = bKnots.GetDegree(), spans = bKnots.GetNumberOfArcs();
  QelCrvLimits limitsB = b->GetLimits(), limitsA = a->GetLimits();
  // The order fixes the results below: number 1 belongs to b and number 2 to a. The limits must be
  // listed in the same order, and they point to locals that have to live through both runs.
  const QelList<QelCurve*> curves = {b, a};
  const QelList<QelCrvLimits*> limits = {&limitsB, &limitsA};
  std::unique_ptr<QelFrFMultiCurveApprox> joint(QelCreateMultiCurveApprox(
      work.factory, work.configuration, resolution / 10, curves, limits, {}, {}, QelSkillAdvanced));
  if (!joint) return nullptr;
  // If b has C2 breaks, asking for C2 inside the joint curves would work against its shape, so
  // continuity 1 is enough then.
  joint->SetInternalContinuity(breaks == 0 ? 2 : 1);
  joint->SetSideContinuity(1);
  joint->SetMaxDegree(degree);
  int segments = SegmentCount(work.maxSpans, spans, degree, keepSpans);
  joint->SetMaxNbArcs(segments);
  try {
    joint->Run();
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " FilletUtilities MultiApprox: sortie violente\n";
    // The copy is returned with `code` unchanged, so this fallback counts as a success for the
    // caller.
    return std::make_unique<QelKnotVector>(bKnots);
  }

  double deviation = joint->GetMaxDeviation();
  int retry = 0;
  // With a resolution of 0.001, 20 spans and 11 segments, a deviation of 0.2 retries with all 20.
  // A deviation of 0.02 retries only with joinInternal set, adding a quarter of the gap rounded
  // up: 11 + (9 + 3) / 4 = 14.
  if (deviation > 100 * resolution && spans > segments) {
    retry = spans;
  } else if (deviation > 10 * resolution && joinInternal && spans - segments > 4) {
    retry = segments + (spans - segments + 3) / 4;
    QelVyrOutput::GetOut() << " JoinInternal et mauvaise approx, on passe a : " << retry
                           << " au lieu de : " << segments << "\n";
  }
  if (retry > 0) {
    joint->SetMaxNbArcs(retry);
    joint->Run();  // a platform error here passes, after the clean-up of the temporaries
    deviation = joint->GetMaxDeviation();
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> forB(joint->GetResult(1));
  const std::unique_ptr<QelFrFNurbsMultiForm> forA(joint->GetResult(2));
  // Only b's form is required; without a's form the first row is simply not measured.
  if (!forB) return nullptr;
  double firstRow = -1, lastRow = -1;
  {
    QelTemporary<QelCurve> curveB(forB->CreateCurve(work.factory));
    QelTemporary<QelCurve> curveA(forA ? forA->CreateCurve(work.factory) : nullptr);
    if (curveA) firstRow = RowDeviation(work, 0, curveA.Get());
    lastRow = RowDeviation(work, 1, curveB.Get());
  }
  // The rows are measured as well because `deviation` compares the joint curves with the fitted
  // ones, not with the original points. The knots are still returned when this fails.
  if (std::max({deviation, firstRow, lastRow}) > resolution / 10) {
    code = QelFrFFSError::ApproxTolNotRespected;
  }
  return std::make_unique<QelKnotVector>(*forB->GetKnotVector());
}

}  // namespace

QelFrFFSError::Error QelFrFFSFilletUtilities::ComputeSegmentation(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int dimension, int rowPoints,
    int rowCount, const double* data, int emphasisedCount, const int* emphasised,
    int separateParameters, const double* commonParameters, const double* firstRowParameters,
    const double* lastRowParameters, const QelKnotVector* initialKnots, double tolerance,
    int maxSpans, QelKnotVector*& knotsOut, double smoothing, int tangentFlag,
    const double* tangents, int joinInternal, int keepSpans) {
  // Cleared first, so every failure leaves the caller with null. A vector delivered at the end
  // belongs to the caller and may come with ApproxTolNotRespected.
  knotsOut = nullptr;
  if (!factory) return QelFrFFSError::GeometryFailed;
  if (!data || !initialKnots || rowCount < 1 || rowPoints < 1 || dimension < 3) {
    return QelFrFFSError::GeometryFailed;
  }
  // A smoothing outside the open range 0 to 0.1 is replaced by 0.01: 0.05 is kept, while 0 and 0.1
  // are not. Tangents count only when the flag is set as well.
  SegmentationRun work{factory,
                       configuration,
                       dimension,
                       rowPoints,
                       {},
                       {},
                       emphasisedCount,
                       emphasised,
                       tangentFlag ? tangents : nullptr,
                       0 < smoothing && smoothing < 0.1 ? smoothing : 0.01,
                       tolerance,
                       maxSpans,
                       {}};
  work.rows[0] = data;
  // With 4 rows of 10 points in dimension 3 the last row starts at 3 * 10 * 3 = 90. With a single
  // row both pointers are the same.
  work.rows[1] = data + static_cast<size_t>(rowCount - 1) * rowPoints * dimension;
  work.parameters[0] = separateParameters ? firstRowParameters : commonParameters;
  work.parameters[1] = separateParameters ? lastRowParameters : commonParameters;
  if (!work.parameters[0] || !work.parameters[1]) return QelFrFFSError::GeometryFailed;

  QelCurve *a = nullptr, *b = nullptr;
  if (!FitRows(work, *initialKnots, GetVyrLevel(configuration), a, b)) {
    return QelFrFFSError::ApproxFailed;
  }

  QelFrFFSError::Error code = QelFrFFSError::NoError;
  std::unique_ptr<QelKnotVector> source =
      JointKnots(work, a, b, CountC2Breaks(configuration, b), joinInternal, keepSpans, code);
  if (!source) return QelFrFFSError::ApproxFailed;
  knotsOut = LowerInnerMultiplicities(*source);
  return code;
}

}  // namespace galvorn
