/*
 * Finds where a scan of points should be cut, from the extrema of its discrete curvature.
 * AnalysisOfScan reads the points, thins them on request, gives them parameters, smooths them, and
 * then computes, smooths and interpolates the curvature. Its helpers share one ScanAnalysis and
 * depend on that order, since each step reads what the one before left there. Extrema are split
 * into cuts and inflexions and handed over in arrays made with new[]. LocalizeCuttingPoint stands
 * apart and places a cut at a given share of the summed curvature.
 */
#include "galvorn/curve/scan/cutting_analysis.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

// Number of passes over the curvature, and the starting value of the count that SmoothDataFunction
// may lower.
constexpr int kCurvaturePasses = 25;
// Upper bound on the passes over the points, for input that never moves farther than the
// tolerance.
constexpr int kDataPasses = 500;

/// The working data of one analysis. Kept points are 1-based positions in read order.
struct ScanAnalysis {
  double resolution = 0;
  double scale = 1;
  const QelTolerance* tolerance = nullptr;
  QelSoftwareConfiguration* configuration = nullptr;
  std::vector<QelMathPoint> points;
  std::vector<double> readParameters;  // one per point read, when filtering
  // Stays empty without filtering. Entry k, from 1, is the read position of points[k - 1].
  QelRawCollint kept;
  std::vector<double> parameters;
  std::vector<double> curvature;
  // Both normals keep this default for a scan of two points, which has no inner point to compute
  // them from.
  QelMathVector startNormal{1, 0, 0};
  QelMathVector endNormal{1, 0, 0};
  // A failure to fill the parameters is noted here; the analysis goes on and returns it at the
  // end.
  int code = 0;
};

/// The earlier curvature is the angle between the legs, traced when the chord vanishes.
bool UsesAngleCurvature(const QelSoftwareConfiguration* configuration) {
  // Both conditions must hold, so setting the environment variable selects the cosine form
  // whatever the level is.
  return GetVyrLevel(configuration, "QelFrFSmoothing::SetSoftwareConfiguration()") <
             QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_1 &&
         !QelGetEnv("Activate_Smooth_Versionning");
}

// A zero vector has a zero dot product with any other, so Classify, which asks for a negative one,
// sees no turn there.
QelMathVector UnitOrZero(QelMathVector v) {
  v.NormalizeOrZero();
  return v;
}

/// The parameters of the given points: the caller's (through the kept points, when `kept` is not
/// null) or the default ones of that type.
int FillParameters(const ScanAnalysis& data, const std::vector<QelMathPoint>& points,
                   const double* given, const QelRawCollint* kept, QelFrFSmoothingParamType type,
                   std::vector<double>& parameters) {
  const int n = static_cast<int>(points.size());
  // The zeros remain when the default parameters cannot be computed, so the list has n entries
  // even on failure.
  parameters.assign(n, 0.0);
  if (given) {
    // The caller's array is indexed by read position. With kept points 1, 4 and 6, the second kept
    // point takes given[3].
    for (int i = 0; i < n; ++i) parameters[i] = given[kept ? (*kept)[i + 1] - 1 : i];
    return 0;
  }
  return QelFrFCuttingAnalysis::ComputeDefaultParameters(data.tolerance, n, points.data(),
                                                         parameters.data(), type);
}

/// Drops every point within L r / s of the last point kept, L being the length of the scan.
void FilterPoints(ScanAnalysis& data, std::vector<QelMathPoint>& read) {
  double length = 0;
  for (std::size_t i = 1; i < read.size(); ++i) length += (read[i] - read[i - 1]).Norm();
  // A length of 100 with resolution 0.01 and scale 1 gives a threshold of 1. Points at 0, 0.6 and
  // 1.2 on a line then leave 0 and 1.2, because the distance is taken from the last point kept,
  // not from the last one read.
  const double threshold = length * data.resolution / data.scale;
  data.points.clear();
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (i == 0 || (read[i] - data.points.back()).Norm() > threshold) {
      data.points.push_back(read[i]);
      data.kept.Append(static_cast<int>(i) + 1);
    }
  }
}

/// The discrete curvature 2 sin(theta) / chord at every inner point, with the normals at both
/// ends of the scan from weighted legs.
void ComputeCurvatureAndNormals(ScanAnalysis& data) {
  // Twice the sine of the turning angle over the chord is the inverse radius of the circle through
  // the three points. For (0,0), (1,0), (1,1) the sine is 1 and the chord 1.414, so the curvature
  // is 1.414 and the radius 0.707.
  const int n = static_cast<int>(data.points.size());
  const std::vector<QelMathPoint>& p = data.points;
  const double s = data.scale;
  const bool angleForm = UsesAngleCurvature(data.configuration);
  data.curvature.assign(n, 0.0);
  for (int i = 1; i <= n - 2; ++i) {
    const QelMathVector u = p[i] - p[i - 1];
    const QelMathVector v = p[i + 1] - p[i];
    const double chord = (p[i + 1] - p[i - 1]).Norm();
    if (angleForm) {
      const double theta = u.GetAngleTo(v);
      // A chord this short would blow up the division; the curvature stays 0 and the angle is
      // traced in degrees.
      if (chord > s * 1e-9) {
        data.curvature[i] = 2 * std::sin(theta) / chord;
      } else {
        QelVyrOutput::GetOut() << " angle    " << theta * 180 / std::numbers::pi << '\n';
      }
    } else {
      const double legs = u.Norm() * v.Norm();
      // The product of the legs is an area and is compared with the square of the scale, the chord
      // with the scale itself.
      if (legs > s * s * 1e-9 && chord > s * 1e-9) {
        // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN and
        // spoil the smoothing that follows.
        const double cosine = std::clamp(u.Dot(v) / legs, -1.0, 1.0);
        data.curvature[i] = 2 * std::sin(std::acos(cosine)) / chord;
      }
    }
    // With three points there is a single pair of legs, so both ends share its normal.
    if (n == 3) {
      data.startNormal = data.endNormal = UnitOrZero(u.Cross(v));
      continue;
    }
    // The start normal comes from two sums of three successive legs, one leg apart. The weight of
    // 50 lets the middle leg rule while its neighbours keep the sums from being parallel too
    // easily. The fourth leg needs p[4], hence the test on five points.
    if (i == 2) {
      const QelMathVector a = n >= 5 ? p[4] - p[3] : QelMathVector();
      const QelMathVector t1 = (p[1] - p[0]) + 50 * (p[2] - p[1]) + (p[3] - p[2]);
      const QelMathVector t2 = (p[2] - p[1]) + 50 * (p[3] - p[2]) + a;
      data.startNormal = UnitOrZero(t1.Cross(t2));
    }
    // The same construction at the other end, on the last legs; with four points there is no leg
    // before u and b takes its place as a default vector.
    if (i == n - 3) {
      const QelMathVector b = i >= 2 ? p[i - 1] - p[i - 2] : QelMathVector();
      const QelMathVector s1 = b + 50 * u + v;
      const QelMathVector s2 = u + 50 * v + (p[i + 2] - p[i + 1]);
      data.endNormal = UnitOrZero(s1.Cross(s2));
    }
  }
  // An end has no neighbour on one side and borrows the curvature of the nearest inner point. With
  // two points both values stay 0.
  data.curvature[0] = data.curvature[1 < n ? 1 : 0];
  data.curvature[n - 1] = data.curvature[n >= 2 ? n - 2 : 0];
}

/// The global maximum or minimum of the curvature function; r / s^2 when the search fails.
double GlobalExtremum(const ScanAnalysis& data, const QelMathFunctionX& function, bool maximum) {
  QelMathAttrString brent("BrentMethod", 1);
  QelMathAttrString absolute(AttrFunctionXAbsoluteExtremum, 1);
  QelMathAttrScaleOption scaleOption(-1, 1);
  scaleOption.SetFlag(1);
  QelMathAttrTolObject toleranceAttribute(*data.tolerance);
  QelMathAttrList attributes;
  // The list receives the addresses of local objects, which must live until the search below has
  // returned.
  attributes.Append(&brent);
  attributes.Append(&absolute);
  if (QelTolerance_IsScaleNeeded(*data.tolerance)) {
    attributes.Append(&scaleOption);
    attributes.Append(&toleranceAttribute);
  }
  const QelMathInterval range(data.parameters.front(), data.parameters.back());
  QelMathSetOfPointsND found(1);
  const QelMathDiagnostic diagnostic =
      maximum ? MaximizeFunctionX(function, range, found, &attributes, data.configuration)
              : MinimizeFunctionX(function, range, found, &attributes, data.configuration);
  if (diagnostic != 0 || found.GetNumberOfPoints() == 0) {
    return data.resolution / (data.scale * data.scale);
  }
  // The search yields a position, so the value is read from the function again.
  return function.Eval(found.GetLastPoint()[0]);
}

/// The ratio of the larger end curvature to the smaller, or the larger itself when the smaller
/// is negligible.
double EndCurvatureRatio(const ScanAnalysis& data) {
  // With resolution 0.01 and scale 1 an end curvature up to 0.0001 counts as negligible. Ends of
  // 0.5 and 2 give the ratio 4; ends of 0 and 2 give 2, the larger value, which avoids a division
  // by almost nothing.
  const double smallEnd = data.resolution * data.resolution / std::pow(data.scale, 3);
  const double a = std::fabs(data.curvature.front());
  const double b = std::fabs(data.curvature.back());
  if (b > a) return a > smallEnd ? b / a : b;
  return b > smallEnd ? a / b : a;
}

/// Runs of rising, falling or flat curvature; the end of each run is an extremum when the
/// function is not negligible there. Sorted, with both ends.
QelRawCollint FindExtrema(const ScanAnalysis& data, const QelMathFunctionX& function,
                          double smallExtremum) {
  const std::vector<double>& k = data.curvature;
  const int n = static_cast<int>(k.size());
  const double flatSlope = 0.001 / data.scale;
  // The start is put in without a test. For curvatures 1, 1, 3, 2, 1, 1 and a small threshold, the
  // rise ends at 2 and the fall at 4, so the result is 0, 2, 4, 5.
  QelRawCollint extrema{0};
  int i = 1;
  while (i < n - 2) {
    int j = i;
    while (j < n - 1 && k[j + 1] - k[j] > 0) ++j;
    if (j == i) {
      while (j < n - 1 && k[j + 1] - k[j] < 0) ++j;
    }
    if (j == i) {
      while (j < n - 1 && std::fabs(k[j + 1] - k[j]) <= flatSlope) ++j;
    }
    // A difference that is not a number passes none of the three tests; stepping on by hand keeps
    // the loop from standing still.
    if (j == i) {
      ++i;
      continue;
    }
    if (!extrema.Locate(j) && std::fabs(function.Eval(data.parameters[j])) > smallExtremum) {
      extrema.Append(j);
    }
    i = j;
  }
  // The last run may already have ended on the last point, which must not be listed twice.
  if (!extrema.Locate(n - 1)) extrema.Append(n - 1);
  std::sort(extrema.begin(), extrema.end());
  return extrema;
}

/// Inner extrema where the normal of the extremum polygon turns over, at a local minimum of the
/// curvature (or alone), are inflexions; the others and both ends are cuts.
void Classify(const ScanAnalysis& data, const QelRawCollint& extrema, QelRawCollint& cuts,
              QelRawCollint& inflexions) {
  const int m = extrema.Size();
  std::vector<QelMathVector> normals(m);
  normals.front() = data.startNormal;
  normals.back() = data.endNormal;
  // The list counts from 1 and the points from 0; this accessor and the one for the curvature hide
  // the shift.
  const auto at = [&](int k) { return data.points[extrema[k + 1]]; };
  for (int k = 1; k <= m - 2; ++k)
    normals[k] = UnitOrZero((at(k) - at(k - 1)).Cross(at(k + 1) - at(k)));
  const auto curvature = [&](int k) { return data.curvature[extrema[k + 1]]; };
  for (int k = 0; k < m; ++k) {
    const bool inner = k > 0 && k < m - 1;
    // The normals of the two neighbours are compared, not the extremum's own: opposite ones mean
    // that the polygon bends to the other side across it. The cosine form of the curvature is
    // never negative, so an inflexion shows as a dip rather than a change of sign. With m equal to
    // 3 the neighbours are the ends, and the dip is not asked for.
    if (inner && normals[k - 1].Dot(normals[k + 1]) < 0 &&
        (m == 3 || (curvature(k) < curvature(k - 1) && curvature(k) < curvature(k + 1)))) {
      inflexions.Append(extrema[k + 1]);
    } else {
      cuts.Append(extrema[k + 1]);
    }
  }
}

/// A new array with the entries of the list, each mapped through the kept points when filtering;
/// null for an empty list.
int* HandOver(const QelRawCollint& list, const QelRawCollint* kept) {
  if (list.IsEmpty()) return nullptr;
  int* array = new int[list.Size()];
  // Entries are positions from 0 among the kept points and become positions from 0 among the
  // points read. With kept points 1, 4 and 6, entry 2 becomes 5.
  for (int k = 0; k < list.Size(); ++k)
    array[k] = kept ? (*kept)[list[k + 1] + 1] - 1 : list[k + 1];
  return array;
}

double* HandOver(const std::vector<double>& values) {
  double* array = new double[values.size()];
  std::copy(values.begin(), values.end(), array);
  return array;
}

}  // namespace

int QelFrFCuttingAnalysis::AnalysisOfScan(
    double resolution, const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
    unsigned char filtering, double smoothingTolerance, QelCldScan* scan, int& count,
    const double* givenParameters, QelFrFSmoothingParamType type, double& endCurvatureRatio,
    QelMathFunctionX*& curvature, double*& parameters, int& cuttingCount, int*& cuttings,
    int& inflexionCount, int*& inflexions, int& extremumCount, int*& extrema,
    double*& curvatureValues) {
  // Cleared before the first check, so an early return leaves zero counts with null arrays.
  cuttingCount = inflexionCount = extremumCount = 0;
  cuttings = inflexions = extrema = nullptr;
  curvatureValues = nullptr;
  endCurvatureRatio = 0;
  if (!scan || !tolerance) return 1;

  const std::vector<int> ids = scan->GetPointIds();
  if (ids.empty()) return 1;
  // On entry count must equal the number of points of the scan; with filtering it leaves as the
  // number kept.
  if (static_cast<int>(ids.size()) != count) return 2;

  ScanAnalysis data;
  data.resolution = resolution;
  data.scale = tolerance->GetScale();
  data.tolerance = tolerance;
  data.configuration = configuration;
  std::vector<QelMathPoint> read;
  read.reserve(ids.size());
  for (const int id : ids) read.push_back(scan->GetPoint(id));

  if (filtering) {
    // Covers each point read, because this is the list the caller gets back when filtering.
    data.code = FillParameters(data, read, givenParameters, nullptr, type, data.readParameters);
    FilterPoints(data, read);
    count = static_cast<int>(data.points.size());
  } else {
    data.points = std::move(read);
  }
  const int n = static_cast<int>(data.points.size());
  // Filtering can lead here: if the points all coincide, length and threshold are 0 and the first
  // point alone is kept.
  if (n < 2) {
    QelVyrOutput::GetOut() << " Error : Lissage avec Nbpts = " << n << '\n';
    return 1;
  }
  const int code = FillParameters(data, data.points, givenParameters,
                                  filtering ? &data.kept : nullptr, type, data.parameters);
  // A later success must not wipe out the failure noted while filtering.
  if (code != 0) data.code = code;

  int passes = kCurvaturePasses;
  // Moves the points in place after the parameters were taken from them, so the parameters follow
  // the raw points while the curvature and the extremum polygon follow the smoothed ones.
  SmoothDataFunction(smoothingTolerance, n, data.points.data(), passes);
  ComputeCurvatureAndNormals(data);
  SmoothCurvatureFunction(n, data.parameters.data(), kCurvaturePasses, data.curvature.data());
  // Handed over before the interpolation, so both arrays already belong to the caller if that step
  // fails and 1 is returned.
  parameters = HandOver(data.parameters);
  curvatureValues = HandOver(data.curvature);

  curvature = QelMathFunctionX::CreateCubicInterpolation(n, data.parameters.data(),
                                                         data.curvature.data(), *tolerance);
  if (!curvature) return 1;

  const double largest = GlobalExtremum(data, *curvature, true);
  const double smallest = GlobalExtremum(data, *curvature, false);
  // With curvatures from 0 to 2, resolution 0.01 and scale 1, extrema up to 0.02 are passed over.
  const double smallExtremum = (largest - smallest) * resolution / data.scale;
  endCurvatureRatio = EndCurvatureRatio(data);

  const QelRawCollint all = FindExtrema(data, *curvature, smallExtremum);
  QelRawCollint cuts;
  QelRawCollint turns;
  Classify(data, all, cuts, turns);

  const QelRawCollint* kept = filtering ? &data.kept : nullptr;
  extremumCount = all.Size();
  extrema = HandOver(all, kept);
  cuttingCount = cuts.Size();
  cuttings = HandOver(cuts, kept);
  inflexionCount = turns.Size();
  inflexions = HandOver(turns, kept);
  // The indices were mapped back to the points read, so the parameters must cover those points
  // too; the curvature values keep one entry per kept point.
  if (filtering) {
    delete[] parameters;
    parameters = HandOver(data.readParameters);
  }
  return data.code;
}

int QelFrFCuttingAnalysis::ComputeDefaultParameters(const QelTolerance* tolerance, int count,
                                                    const QelMathPoint* points, double* parameters,
                                                    QelFrFSmoothingParamType type) {
  if (!points || (type != QelFrFParamUniform && type != QelFrFParamChord)) return 1;
  // An empty set is a success and writes nothing.
  if (count < 1) return 0;
  const double scale = tolerance ? tolerance->GetScale() : 1.0;
  parameters[0] = 0;
  for (int i = 0; i + 1 < count; ++i) {
    // For points at 0, 3 and 7 on a line the chord type gives 0, 3, 7, and the uniform type with
    // scale 1 gives 0, 1, 2.
    const double step = type == QelFrFParamUniform ? scale : (points[i + 1] - points[i]).Norm();
    parameters[i + 1] = parameters[i] + step;
  }
  return 0;
}

int QelFrFCuttingAnalysis::LocalizeCuttingPoint(int count, const double* params,
                                                const QelMathFunctionX* curvature, const int* range,
                                                double fraction, int& index, double& param) {
  if (!params || !curvature || !range || count < 2) return 1;
  const int first = range[0];
  const int last = range[1];
  const int m = last - first + 1;
  if (m < 2) return 1;
  // The range holds positions from 1, both included, so t[0] is the parameter of the first one.
  const double* t = params + first - 1;
  double total = 0;
  // A sum of rectangles, each as high as the absolute curvature at its right end. The loop below
  // must add the same terms for the target to be comparable.
  for (int k = 1; k < m; ++k) total += std::fabs(curvature->Eval(t[k])) * (t[k] - t[k - 1]);
  const double target = total * fraction;
  // These values stand when the sum never reaches the target, as with a fraction above 1.
  param = t[m - 1];
  index = last;
  double sum = 0;
  for (int k = 1; k < m; ++k) {
    sum += std::fabs(curvature->Eval(t[k])) * (t[k] - t[k - 1]);
    if (std::fabs(sum) >= std::fabs(target)) {
      // For parameters 0, 1, 2, 3, a constant curvature of 1 and the range 1 to 4, the total is 3.
      // A fraction of 0.5 is passed at k = 2 with the sum 2, so the point before is taken:
      // parameter 1, index 2. A fraction of 2/3 is met exactly there and gives parameter 2, index
      // 3.
      const bool reached = std::fabs(sum - target) <= 1e-6;
      param = reached ? t[k] : t[k - 1];
      index = reached ? first + k : first + k - 1;
      break;
    }
  }
  return 0;
}

void QelFrFCuttingAnalysis::SmoothCurvatureFunction(int count, const double* /*params*/, int passes,
                                                    double* values) {
  if (!values) return;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 1; i <= count - 2; ++i) {
      // Works in place, so the left neighbour already has its new value: 0, 4, 0, 0 becomes 0, 2,
      // 0.5, 0 after one pass. The two ends never change.
      values[i] = 0.25 * values[i - 1] + 0.5 * values[i] + 0.25 * values[i + 1];
    }
  }
}

void QelFrFCuttingAnalysis::SmoothDataFunction(double tolerance, int count, QelMathPoint* points,
                                               int& passes) {
  if (!points || count < 1) return;
  // The copy keeps the displacement measured from the input rather than from the pass before.
  const std::vector<QelMathPoint> input(points, points + count);
  for (int k = 1; k <= kDataPasses; ++k) {
    double sum = 0;
    for (int i = 1; i <= count - 2; ++i) {
      points[i] = 0.25 * points[i - 1] + 0.5 * points[i] + 0.25 * points[i + 1];
      sum += (points[i] - input[i]).Norm();
    }
    const double mean = count > 2 ? sum / (count - 2) : sum;
    // The pass that goes beyond the tolerance is kept, and passes can be lowered to its number but
    // not raised. If no pass goes beyond it, passes is left as given.
    if (mean > tolerance) {
      passes = std::min(passes, k);
      return;
    }
  }
}

}  // namespace galvorn
