#include <algorithm>
#include <cmath>

#include "galvorn/core/debug_trace.h"
#include "galvorn/core/numerics/bezier_ends.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "surface/blend/analytic_blend_cx2.h"
#include "surface/blend/analytic_blend_rational_rows.h"

namespace galvorn {

namespace {

constexpr const char* kOperator = "QelAnalyticBlendSurface";

[[noreturn]] void RaiseNotIsoparametric() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput, kOperator);
}

[[noreturn]] void RaiseNoSurface() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Surface", "GetSurface");
}

const QelPCurve* AsPCurve(const QelCurve* curve) {
  return curve != nullptr && curve->IsATypeOf(QelPCurveType) ? static_cast<const QelPCurve*>(curve)
                                                             : nullptr;
}

double Middle(const QelCrvLimits& limits) {
  return 0.5 * (limits.GetLowValue() + limits.GetHighValue());
}

QelMathVector UnitOrZero(const QelMathVector& vector, double smallest) {
  const double norm = vector.Norm();
  return norm > smallest ? vector * (1 / norm) : QelMathVector(0, 0, 0);
}

/// The support points before a curvature pole, mirrored through the border pole when the blend
/// leaves towards the support: b becomes 2c - b, and a is mirrored through the line along c - b.
void MirrorSupportPoints(const QelMathPoint& c, QelMathPoint& b, QelMathPoint& a,
                         double tolerance) {
  const QelMathVector leg = c - b;
  b = c + leg;
  const QelMathPoint reflected = c + (c - a);
  if (leg.Norm() < tolerance) {
    a = reflected;
    return;
  }
  const QelMathVector unit = leg * (1 / leg.Norm());
  const QelMathPoint q = c + unit * (a - c).Dot(unit);
  a = q + (q - reflected);
}

/// Length of the polyline of 16 pieces along an edge of the patch, from (u0, v0) to (u1, v1).
double EdgeLength(const QelMathNurbsBipar& bipar, double u0, double v0, double u1, double v1) {
  double length = 0;
  QelMathPoint previous = bipar.EvalPoint(u0, v0);
  for (int k = 1; k <= 16; ++k) {
    const double s = k / 16.0;
    const QelMathPoint point = bipar.EvalPoint(u0 + s * (u1 - u0), v0 + s * (v1 - v0));
    length += (point - previous).Norm();
    previous = point;
  }
  return length;
}

/// The strip of degree 1 across between a border row of poles and the next, along `along`. At
/// the border its normal is that of any surface with those two rows first, whatever its degree
/// across: the derivative across there is a positive multiple of the strip's.
QelNurbsSurface* Strip(const QelGeoFactory& factory, const QelKnotVector& along,
                       const std::vector<QelMathPoint>& border,
                       const std::vector<double>& borderWeights,
                       const std::vector<QelMathPoint>& next,
                       const std::vector<double>& nextWeights) {
  const int n = static_cast<int>(border.size());
  QelMathGridOfPoints poles(2, n);
  std::vector<double> weights(2 * static_cast<std::size_t>(n));
  bool rational = false;
  for (int j = 0; j < n; ++j) {
    poles.SetPoint(border[j], 0, j);
    poles.SetPoint(next[j], 1, j);
    weights[j] = borderWeights[j];
    weights[n + j] = nextWeights[j];
    rational = rational || borderWeights[j] != 1.0 || nextWeights[j] != 1.0;
  }
  return factory.CreateNurbsSurface(QelKnotVector::CreateOneArc(1, 0, 1, factory.GetTolerance()),
                                    along, rational, poles, rational ? weights.data() : nullptr);
}

}  // namespace

// Shared steps ----------------------------------------------------------------------------------

void QelAnalyticBlendSurfaceCx2::CheckIsoBoundary(int index) const {
  const QelCurve* curve = _WorkingCurves[index];
  if (curve == nullptr || !curve->IsATypeOf(QelPLineType)) RaiseNotIsoparametric();
  const int iso = static_cast<const QelPLine*>(curve)->GetIsoParameter();
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) RaiseNotIsoparametric();
}

void QelAnalyticBlendSurfaceCx2::ComputeSideSigns() {
  for (int index = 0; index < 2; ++index) {
    const QelPCurve* curve = AsPCurve(_WorkingCurves[index]);
    if (curve == nullptr || _Continuities[index] < 1) continue;
    const QelCrvParam middle = curve->CreateParam(Middle(_WorkingLimits[index]));
    QelSurParam at;
    QelMathVector2D speed;
    curve->EvalUV(middle, QelCrvEvalCommand::EvalUpToFirstDerivative, &at, &speed);
    QelMathVector su, sv, normal;
    curve->GetSupport()->EvalFirstDeriv(at, su, sv);
    curve->GetSupport()->EvalNormal(at, normal);
    const QelMathVector tangent =
        static_cast<double>(_CurveOrientations[index]) * (speed.GetX() * su + speed.GetY() * sv);
    const QelMathVector crossing = std::fabs(speed.GetX()) > std::fabs(speed.GetY()) ? sv : su;
    // Support orientation +1 sends the blend along N x T, as the proposed configuration does (with
    // T x N here its proposal would fold the blend back over both supports). The sign is +1 when
    // the crossing derivative points the way the blend leaves; the curve's place on its knot
    // span turns it into the rows sign.
    const double side = _SupportOrientations[index] * normal.Cross(tangent).Dot(crossing);
    _SupportSigns[index] = _RowsSigns[index] = side < 0 ? -1 : 1;
  }
}

std::unique_ptr<QelFrFNurbsMultiForm> QelAnalyticBlendSurfaceCx2::CurveMultiForm(int index) const {
  auto multiform = std::make_unique<QelFrFNurbsMultiForm>(
      GetSoftwareConfiguration(), _WorkingCurves[index], &_WorkingLimits[index], GetTolerance());
  if (_CurveOrientations[index] == -1) multiform->Invert();
  return multiform;
}

std::unique_ptr<QelFrFNurbsBipar> QelAnalyticBlendSurfaceCx2::TrimmedSupport(
    int index, const QelFrFNurbsBipar& whole, const QelSurLimits& box, int along, double iso,
    int position) const {
  const int across = 1 - along;
  // The part of the support that the blend leaves aside, from the curve to the far border:
  // the span's side when the blend leaves the span (rows sign 1), the other side when it runs
  // over it. Cut at the span's end, a support of several spans would lose the spans beyond.
  double trimmed[2][2] = {{box.GetULow(), box.GetUHigh()}, {box.GetVLow(), box.GetVHigh()}};
  const bool spanSide = _RowsSigns[index] == 1;
  if ((position == 1) == spanSide) {
    trimmed[across][0] = iso;
  } else {
    trimmed[across][1] = iso;
  }
  auto part = std::make_unique<QelFrFNurbsBipar>(whole);
  part->ActiveSplit(trimmed[0], trimmed[1]);
  const double resolution = _GeoFactoryHeld->GetResolution();
  const bool wide = along == 1 ? EdgeLength(*part, trimmed[0][0], trimmed[1][0], trimmed[0][1],
                                            trimmed[1][0]) >= resolution &&
                                     EdgeLength(*part, trimmed[0][0], trimmed[1][1], trimmed[0][1],
                                                trimmed[1][1]) >= resolution
                               : EdgeLength(*part, trimmed[0][0], trimmed[1][0], trimmed[0][0],
                                            trimmed[1][1]) >= resolution &&
                                     EdgeLength(*part, trimmed[0][1], trimmed[1][0], trimmed[0][1],
                                                trimmed[1][1]) >= resolution;
  if (wide) return part;
  if (_Curves[1 - index] != nullptr && AsPCurve(_WorkingCurves[1 - index]) == nullptr) {
    return std::make_unique<QelFrFNurbsBipar>(whole);  // the curve-surface blend
  }
  return nullptr;
}

QelAnalyticBlendSurfaceCx2::PreparedSupport QelAnalyticBlendSurfaceCx2::PrepareSupportSide(
    int index) {
  QelNurbsSurface* support = _Supports[index];
  if (support == nullptr) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidSupport, "QelCurve", "QelNurbsSurface",
                              kOperator);
  }
  CheckIsoBoundary(index);
  const auto* line = static_cast<const QelPLine*>(_WorkingCurves[index]);
  const QelSurParam p0 = line->EvalSurParam(line->CreateParam(_WorkingLimits[index].GetLowValue()));
  const QelSurParam p1 =
      line->EvalSurParam(line->CreateParam(_WorkingLimits[index].GetHighValue()));
  const QelSurLimits& box = support->GetLimits();
  double range[2][2] = {{box.GetULow(), box.GetUHigh()}, {box.GetVLow(), box.GetVHigh()}};

  // The curve runs along `along` (0 u, 1 v) at the constant value of the other parameter.
  const bool constantU = line->GetIsoParameter() == QelIsoParameterU;
  const int along = constantU ? 1 : 0;
  const int across = 1 - along;
  const double start = constantU ? p0.GetV() : p0.GetU();
  const double end = constantU ? p1.GetV() : p1.GetU();
  const int reversal = end < start ? -1 : 1;
  range[along][0] = std::min(start, end);
  range[along][1] = std::max(start, end);
  const double iso = constantU ? p0.GetU() : p0.GetV();
  const QelKnotVector& knots = constantU ? *support->GetKnotVectorU() : *support->GetKnotVectorV();
  _SupportDegrees[index] = knots.GetDegree();
  _IsoDirections[index] = along + 1;

  // The knot span that holds the curve; the last one that matches wins.
  int span = knots.GetNumberOfArcs();
  for (int rank = 1; rank < knots.GetNumberOfKnots(); ++rank) {
    if (knots.GetKnotValue(rank) <= iso && iso < knots.GetKnotValue(rank + 1)) span = rank;
  }
  const double low = knots.GetKnotValue(span);
  const double high = knots.GetKnotValue(span + 1);
  PreparedSupport prepared;
  prepared.alongDirection = along + 1;
  if (iso - low <= high - iso) {
    prepared.position = 1;
    range[across][0] = iso;
    range[across][1] = high;
    _RowsSigns[index] = -_SupportSigns[index];
  } else {
    prepared.position = 2;
    range[across][0] = low;
    range[across][1] = iso;
  }

  QelSoftwareConfiguration* configuration = DeployedConfiguration();
  const QelFrFNurbsBipar whole(configuration, support, nullptr, GetTolerance());
  prepared.restricted = std::make_unique<QelFrFNurbsBipar>(whole);
  prepared.restricted->ActiveSplit(range[0], range[1]);

  if (_TrimmedOutput == 1) {
    prepared.trimmed = TrimmedSupport(index, whole, box, along, iso, prepared.position);
  }
  if (_CurveOrientations[index] * reversal == -1) {
    prepared.restricted->Invert(prepared.alongDirection);
  }
  return prepared;
}

QelAnalyticBlendSurfaceCx2::SideRows QelAnalyticBlendSurfaceCx2::ReadSupportRows(
    int index, PreparedSupport& support) const {
  QelFrFNurbsBipar& bipar = *support.restricted;
  const int c = _Continuities[index];
  const bool alongV = support.alongDirection == 2;
  const int countAcross = alongV ? bipar.GetNumberOfCPsU() : bipar.GetNumberOfCPsV();
  if (countAcross < c + 1) {
    if (alongV) {
      bipar.SetDegreeU(c);
    } else {
      bipar.SetDegreeV(c);
    }
  }
  const int across = alongV ? bipar.GetNumberOfCPsU() : bipar.GetNumberOfCPsV();
  const int n = alongV ? bipar.GetNumberOfCPsV() : bipar.GetNumberOfCPsU();
  SideRows rows;
  for (int k = 0; k <= c; ++k) {
    const int rank = support.position == 1 ? 1 + k : across - k;
    std::vector<QelMathPoint> poles(n);
    std::vector<double> weights(n);
    for (int j = 1; j <= n; ++j) {
      const int iU = alongV ? rank : j;
      const int iV = alongV ? j : rank;
      poles[j - 1] = bipar.GetOneControlPoint(iU, iV);
      weights[j - 1] = bipar.GetOneWeight(iU, iV);
    }
    rows.poles.push_back(std::move(poles));
    rows.weights.push_back(std::move(weights));
  }
  return rows;
}

QelAnalyticBlendSurfaceCx2::SideRows QelAnalyticBlendSurfaceCx2::ReadCurveRow(
    const QelFrFNurbsMultiForm& multiform) {
  const int n = multiform.GetNumberOfCPsByForm();
  SideRows rows;
  rows.poles.emplace_back(n);
  rows.weights.emplace_back(n);
  for (int j = 1; j <= n; ++j) {
    rows.poles[0][j - 1] = multiform.GetOneControlPoint(j, 1);
    rows.weights[0][j - 1] = multiform.GetOneWeight(j, 1);
  }
  return rows;
}

// The pole grid ---------------------------------------------------------------------------------

/// The working data of one pole grid: the two sides, the legs of their support rows, and the
/// homogeneous continuation of a rational side.
struct QelAnalyticBlendSurfaceCx2::PoleGridWork {
  PoleGridWork(const SideRows& first, const SideRows& second, int count, int c1, int c2, double s1,
               double s2, const int degrees[2], bool aboutFirstPole,
               std::vector<std::vector<QelMathPoint>>& poles,
               std::vector<std::vector<double>>& rowWeights)
      : a(first),
        b(second),
        n(count),
        rows(c1 + c2 + 2),
        grid(poles),
        weights(rowWeights),
        legs1(count),
        legs2(count),
        units1(count),
        units2(count),
        circle1(count, 0.0),
        circle2(count, 0.0),
        rational1(first.poles, first.weights, c1, s1, degrees[0], rows - 1, aboutFirstPole),
        rational2(second.poles, second.weights, c2, s2, degrees[1], rows - 1, aboutFirstPole),
        homogeneous1(c1 > 0 && RationalSideRows::IsRational(first.weights, c1)),
        homogeneous2(c2 > 0 && RationalSideRows::IsRational(second.weights, c2)) {}

  const SideRows& a;
  const SideRows& b;
  const int n;
  const int rows;
  std::vector<std::vector<QelMathPoint>>& grid;
  std::vector<std::vector<double>>& weights;
  std::vector<QelMathVector> legs1, legs2, units1, units2;
  /// In tangent-length mode 1, each column's tangent row as a factor of its support leg.
  std::vector<double> circle1, circle2;
  int counted = 0;
  double sum1 = 0, sum2 = 0;
  // A rational side is continued in homogeneous coordinates; its rows are written at the end.
  RationalSideRows rational1, rational2;
  const bool homogeneous1, homogeneous2;
};

void QelAnalyticBlendSurfaceCx2::BuildPoleGrid(const SideRows& a, const SideRows& b, int n,
                                               const QelKnotVector& along,
                                               std::vector<std::vector<QelMathPoint>>& grid,
                                               std::vector<std::vector<double>>& weights) const {
  const int c1 = _Continuities[0];
  const int c2 = _Continuities[1];
  const int rows = c1 + c2 + 2;
  const double e = GetTolerance()->GetNoiseLength();
  const double t1 = _Tensions[0], t2 = _Tensions[1];
  const double s1 = _RowsSigns[0], s2 = _RowsSigns[1];
  grid.assign(rows, std::vector<QelMathPoint>(n));
  weights.assign(rows, std::vector<double>(n, 1.0));
  for (int k = 0; k <= c1; ++k) weights[k] = a.weights[k];
  for (int k = 0; k <= c2; ++k) weights[rows - 1 - k] = b.weights[k];
  const bool aboutFirstPole =
      GetVyrLevel() >= QelVyrVersionLevel_AnalyticBlend_RationalRowsAboutFirstPole;
  PoleGridWork work(a, b, n, c1, c2, s1, s2, _SupportDegrees, aboutFirstPole, grid, weights);
  std::vector<QelMathVector>&legs1 = work.legs1, &legs2 = work.legs2;
  std::vector<QelMathVector>&units1 = work.units1, &units2 = work.units2;
  for (int k = 0; k < n; ++k) {
    const QelMathPoint& a0 = a.poles[0][k];
    const QelMathPoint& b0 = b.poles[0][k];
    grid[0][k] = a0;
    grid[rows - 1][k] = b0;
    if (c1 == 0 && c2 == 0) continue;
    const QelMathVector chord = b0 - a0;
    const double l = chord.Norm();
    const QelMathVector unit = UnitOrZero(chord, e);
    if (c1 > 0) legs1[k] = s1 * (a0 - a.poles[1][k]);
    if (c2 > 0) legs2[k] = s2 * (b.poles[1][k] - b0);
    units1[k] = UnitOrZero(legs1[k], e);
    units2[k] = UnitOrZero(legs2[k], e);
    const double a1 = std::acos(std::clamp(units2[k].Dot(unit), 0.0, 1.0));
    const double a2 = std::acos(std::clamp(units1[k].Dot(unit), 0.0, 1.0));
    const double length = 2 * l / ((1 + std::cos(0.5 * (a1 + a2))) * (rows - 1));
    if (_TangentLengthMode == 1 && c1 < 2 && c2 < 2) {
      if (c1 == 1) grid[1][k] = a0 + length * t1 * units1[k];
      if (c2 == 1) grid[rows - 2][k] = b0 - length * t2 * units2[k];
      // The same rows as factors of the support's legs, for a rational side.
      const double leg1 = legs1[k].Norm(), leg2 = legs2[k].Norm();
      work.circle1[k] = leg1 > e ? length * t1 / leg1 : 0.0;
      work.circle2[k] = leg2 > e ? length * t2 / leg2 : 0.0;
      if (work.homogeneous1) work.rational1.Continue(k, work.circle1[k]);
      if (work.homogeneous2) work.rational2.Continue(k, work.circle2[k]);
    } else if (length > e) {
      ++work.counted;
      work.sum1 += legs1[k].Norm() / length;
      work.sum2 += legs2[k].Norm() / length;
    }
  }
  const bool scaled = (_TangentLengthMode == 0 && (c1 >= 1 || c2 >= 1)) || c1 == 2 || c2 == 2;
  if (scaled) PlaceScaledRows(work);
  if (work.homogeneous1) WriteRationalRows(work.rational1, c1, n, false, grid, weights);
  if (work.homogeneous2) WriteRationalRows(work.rational2, c2, n, true, grid, weights);
  const bool circleRows = _TangentLengthMode == 1 && c1 < 2 && c2 < 2 && (c1 == 1 || c2 == 1);
  if (circleRows && GetVyrLevel() >= QelVyrVersionLevel_AnalyticBlend_TangentRowsKeepTangency) {
    KeepTangency(work, along);
  }
}

// Each column's tangent row at its own length leaves the border's normal where the columns meet
// in the tangent plane only where the lengths, as factors of the support's legs, are equal: as
// they spread (a gap that widens along the curve) and the support turns along it, the normals
// part. On supports that wave along the curve, with a gap that trebles from one end to the other,
// they parted by up to 13 angle resolutions. The factors are drawn towards their mean, by halves,
// until the border meets each support within half the angle resolution (the margin stands for
// what falls between the samples); at the mean they keep it exactly, as mode 0 does.
void QelAnalyticBlendSurfaceCx2::KeepTangency(PoleGridWork& work,
                                              const QelKnotVector& along) const {
  for (const double share : kTowardsMean) {
    if (MeetsTangency(work, along)) return;
    DrawTangentRowsTowardsMean(work, share);
  }
}

bool QelAnalyticBlendSurfaceCx2::MeetsTangency(const PoleGridWork& work,
                                               const QelKnotVector& along) const {
  const double allowed = kTangencyMargin * GetTolerance()->GetAngleResolution();
  const int last = work.rows - 1;
  const std::vector<std::vector<QelMathPoint>>& grid = work.grid;
  const std::vector<std::vector<double>>& weights = work.weights;
  if (_Continuities[0] == 1 &&
      BorderAngle(along, grid[0], weights[0], grid[1], weights[1], work.a) > allowed) {
    return false;
  }
  return _Continuities[1] != 1 || !(BorderAngle(along, grid[last], weights[last], grid[last - 1],
                                                weights[last - 1], work.b) > allowed);
}

double QelAnalyticBlendSurfaceCx2::BorderAngle(const QelKnotVector& along,
                                               const std::vector<QelMathPoint>& border,
                                               const std::vector<double>& borderWeights,
                                               const std::vector<QelMathPoint>& next,
                                               const std::vector<double>& nextWeights,
                                               const SideRows& support) const {
  const QelTemporary<QelNurbsSurface> blend(
      Strip(*_GeoFactoryHeld, along, border, borderWeights, next, nextWeights));
  const QelTemporary<QelNurbsSurface> own(Strip(*_GeoFactoryHeld, along, support.poles[0],
                                                support.weights[0], support.poles[1],
                                                support.weights[1]));
  if (!blend || !own) QelVyrRaiseNull();
  const double* knots = along.GetKnots();
  double largest = 0.0;
  for (int span = 0; span + 1 < along.GetNumberOfKnots(); ++span) {
    for (int k = 0; k < kTangencySamples; ++k) {
      const double v = knots[span] + (knots[span + 1] - knots[span]) * (k + 0.5) / kTangencySamples;
      QelMathVector bu, bv, su, sv;
      blend->EvalFirstDeriv(blend->CreateParam(0.0, v), bu, bv);
      own->EvalFirstDeriv(own->CreateParam(0.0, v), su, sv);
      const QelMathVector n1 = bu.Cross(bv), n2 = su.Cross(sv);
      const double angle = std::atan2(n1.Cross(n2).Norm(), std::fabs(n1.Dot(n2)));
      // A normal that is no number misses.
      largest = std::max(largest, angle >= 0.0 ? angle : HUGE_VAL);
    }
  }
  return largest;
}

void QelAnalyticBlendSurfaceCx2::DrawTangentRowsTowardsMean(PoleGridWork& work,
                                                            double share) const {
  const int c1 = _Continuities[0], c2 = _Continuities[1];
  const int last = work.rows - 1;
  // A side's factors all have the sign of its tension, which may be negative; a column whose leg
  // or chord vanishes has none (0) and keeps its row on the border.
  const auto mean = [](const std::vector<double>& factors) {
    double sum = 0.0;
    int count = 0;
    for (const double factor : factors) {
      if (factor != 0.0) sum += factor, ++count;
    }
    return count > 0 ? sum / count : 0.0;
  };
  const double mean1 = mean(work.circle1), mean2 = mean(work.circle2);
  // On a rational side a column gathered into a pole has a null leg but not a null homogeneous
  // one, its weights changing across: it takes the mean, or the side's cross derivative beside
  // the pole leaves the support's tangent plane (by 0.010 rad where the mean of the others met it
  // exactly).
  const bool keepPoles = GetVyrLevel() >= QelVyrVersionLevel_AnalyticBlend_GatheredColumnsAtPoles;
  const double e = GetTolerance()->GetNoiseLength();
  const auto none = [keepPoles, e](bool homogeneous, const QelMathVector& leg, double average) {
    return keepPoles && homogeneous && leg.Norm() <= e ? average : 0.0;
  };
  for (int k = 0; k < work.n; ++k) {
    if (c1 == 1) {
      const double f = work.circle1[k] != 0.0 ? mean1 + share * (work.circle1[k] - mean1)
                                              : none(work.homogeneous1, work.legs1[k], mean1);
      work.grid[1][k] = work.a.poles[0][k] + f * work.legs1[k];
      if (work.homogeneous1) work.rational1.Continue(k, f);
    }
    if (c2 == 1) {
      const double f = work.circle2[k] != 0.0 ? mean2 + share * (work.circle2[k] - mean2)
                                              : none(work.homogeneous2, work.legs2[k], mean2);
      work.grid[last - 1][k] = work.b.poles[0][k] - f * work.legs2[k];
      if (work.homogeneous2) work.rational2.Continue(k, f);
    }
  }
  if (work.homogeneous1)
    WriteRationalRows(work.rational1, c1, work.n, false, work.grid, work.weights);
  if (work.homogeneous2)
    WriteRationalRows(work.rational2, c2, work.n, true, work.grid, work.weights);
}

void QelAnalyticBlendSurfaceCx2::PlaceScaledRows(PoleGridWork& work) const {
  const int c1 = _Continuities[0];
  const int c2 = _Continuities[1];
  const int rows = work.rows, n = work.n;
  const double e = GetTolerance()->GetNoiseLength();
  const double second = GetTolerance()->GetZeroRatio();
  const double t1 = _Tensions[0], t2 = _Tensions[1];
  const double s1 = _RowsSigns[0], s2 = _RowsSigns[1];
  const SideRows &a = work.a, &b = work.b;
  std::vector<std::vector<QelMathPoint>>& grid = work.grid;
  const std::vector<QelMathVector>&legs1 = work.legs1, &legs2 = work.legs2;
  const double r1 = work.counted > 0 ? work.sum1 / work.counted : work.sum1;
  const double r2 = work.counted > 0 ? work.sum2 / work.counted : work.sum2;
  const double f1 = r1 > second ? t1 / r1 : 0.0;
  const double f2 = r2 > second ? t2 / r2 : 0.0;
  // A polynomial side's column gathered into a pole (its leg null) has no curvature row of its
  // own: the G2 pole is the quotient of two null legs. As a column gathers, its rows beside the
  // border tend to the border pole, so the column stays gathered, and its null direction gives
  // no energy norm.
  const bool keepPoles = GetVyrLevel() >= QelVyrVersionLevel_AnalyticBlend_GatheredColumnsAtPoles;
  const auto gathered = [&](int side, int k) {
    const bool homogeneous = side == 0 ? work.homogeneous1 : work.homogeneous2;
    return keepPoles && !homogeneous && (side == 0 ? legs1 : legs2)[k].Norm() <= e;
  };
  double norms1 = 0, norms2 = 0;
  int normed1 = 0, normed2 = 0;
  const int tensionDegrees[2][2] = {{_SupportDegrees[0], rows - 1}, {_SupportDegrees[1], rows - 1}};
  const double unitSpans[4] = {1, 1, 1, 1};
  std::vector<QelMathPoint> column(rows);
  for (int k = 0; k < n; ++k) {
    const QelMathPoint& a0 = a.poles[0][k];
    const QelMathPoint& b0 = b.poles[0][k];
    if (c1 > 0) grid[1][k] = a0 + f1 * legs1[k];
    if (c2 > 0) grid[rows - 2][k] = b0 - f2 * legs2[k];
    if (work.homogeneous1) {
      work.rational1.Continue(k, f1);
      grid[1][k] = work.rational1.Point(k, 1);
    }
    if (work.homogeneous2) {
      work.rational2.Continue(k, f2);
      grid[rows - 2][k] = work.rational2.Point(k, 1);
    }
    if (c1 == 2) {
      QelMathPoint points[5] = {a.poles[2][k], a.poles[1][k], a0, grid[1][k], {}};
      if (s1 == -1) MirrorSupportPoints(points[2], points[1], points[0], e);
      if (!gathered(0, k)) ComputeG2ContinuityPole(points, tensionDegrees[0], unitSpans);
      grid[2][k] = work.homogeneous1 ? work.rational1.Point(k, 2) : gathered(0, k) ? a0 : points[4];
    }
    if (c2 == 2) {
      QelMathPoint points[5] = {b.poles[2][k], b.poles[1][k], b0, grid[rows - 2][k], {}};
      if (s2 == -1) MirrorSupportPoints(points[2], points[1], points[0], e);
      if (!gathered(1, k)) ComputeG2ContinuityPole(points, tensionDegrees[1], unitSpans);
      grid[rows - 3][k] = work.homogeneous2 ? work.rational2.Point(k, 2)
                          : gathered(1, k)  ? b0
                                            : points[4];
    }
    if (c1 == 2 || c2 == 2) {
      for (int row = 0; row < rows; ++row) column[row] = grid[row][k];
      double values[2] = {0, 0};
      ComputeOptimalEndDerivativeNorms(_GeoFactoryHeld, column.data(), c1, c2, 1, &work.units1[k],
                                       1, &work.units2[k], values);
      int next = 0;
      if (c1 == 2 && !gathered(0, k)) norms1 += values[next], ++normed1;
      if (c1 == 2) ++next;
      if (c2 == 2 && !gathered(1, k)) norms2 += values[next], ++normed2;
    }
  }
  if (c1 != 2 && c2 != 2) return;
  const double m1 = keepPoles ? norms1 / std::max(normed1, 1) : norms1 / n;
  const double m2 = keepPoles ? norms2 / std::max(normed2, 1) : norms2 / n;
  ShiftCurvatureRows(work, m1, m2);
}

// The shifts along each side's own leg, s (X0 - X1), by the mean energy norms m1 and m2 and the
// curvature offsets: legs2 runs the other way. The norms are lengths along unit directions, and
// the legs are lengths too, so that the shift grows with the square of the model's scale. On a
// rational side it moves the curvature row's weights as well, and a thousand times too far it
// drives them to their floor, where the row's poles fly off and the curvature across is lost to
// rounding; on a polynomial side the row keeps the curvature across but flies off along the
// tangent across, and the blend bulges far beyond its gap. From their levels a rational side,
// then a polynomial one, takes the norms in units of the model's scale, which changes nothing at
// scale 1.
void QelAnalyticBlendSurfaceCx2::ShiftCurvatureRows(PoleGridWork& work, double m1,
                                                    double m2) const {
  const int c1 = _Continuities[0];
  const int c2 = _Continuities[1];
  const int rows = work.rows, n = work.n;
  std::vector<std::vector<QelMathPoint>>& grid = work.grid;
  const std::vector<QelMathVector>&legs1 = work.legs1, &legs2 = work.legs2;
  const short level = GetVyrLevel();
  const double scale = GetTolerance()->GetScale();
  const double polynomialUnit =
      level >= QelVyrVersionLevel_AnalyticBlend_PolynomialShiftInModelUnits ? scale : 1.0;
  const double unit =
      level >= QelVyrVersionLevel_AnalyticBlend_RationalRowsAboutFirstPole ? scale : 1.0;
  for (int k = 0; k < n; ++k) {
    if (c1 == 2) {
      grid[2][k] = grid[2][k] + (m1 / polynomialUnit + _CurvatureOffsets[0]) * legs1[k];
    }
    if (c2 == 2) {
      grid[rows - 3][k] =
          grid[rows - 3][k] + (m2 / polynomialUnit - _CurvatureOffsets[1]) * legs2[k];
    }
  }
  if (work.homogeneous1 && c1 == 2) work.rational1.Shift(m1 / unit + _CurvatureOffsets[0]);
  if (work.homogeneous2 && c2 == 2) work.rational2.Shift(-(m2 / unit - _CurvatureOffsets[1]));
}

void QelAnalyticBlendSurfaceCx2::WriteRationalRows(
    RationalSideRows& side, int continuity, int n, bool fromEnd,
    std::vector<std::vector<QelMathPoint>>& grid, std::vector<std::vector<double>>& weights) const {
  const int level = GetVyrLevel();
  const bool placed = level >= QelVyrVersionLevel_AnalyticBlend_RationalRowsLeastScaling
                          ? side.ChooseLift()
                      : level >= QelVyrVersionLevel_AnalyticBlend_RationalCurvatureRowLifted
                          ? side.ChooseScalingOrLift()
                          : side.ChooseScaling();
  if (!placed) {
    // No common factor keeps the weights positive: the rows cannot be placed.
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "GeoBlendContinuity",
                         QelDescribeValue("%d on a rational side: no common factor keeps the "
                                          "weights of its rows positive",
                                          continuity));
  }
  const int rows = static_cast<int>(grid.size());
  for (int r = 1; r <= continuity; ++r) {
    const int row = fromEnd ? rows - 1 - r : r;
    for (int k = 0; k < n; ++k) {
      grid[row][k] = side.FinalPoint(k, r);
      weights[row][k] = side.FinalWeight(k, r);
    }
  }
}

QelKnotVector QelAnalyticBlendSurfaceCx2::KeepRange(const QelKnotVector& along) const {
  const double first = along.GetFirstKnot();
  const double last = along.GetLastKnot();
  if (!(last > first) || !(_LastKnot > _FirstKnot)) return along;
  const double factor = (_LastKnot - _FirstKnot) / (last - first);
  return QelKnotVector(along, factor, _FirstKnot - factor * first, GetTolerance());
}

bool QelAnalyticBlendSurfaceCx2::StoreSurface(const std::vector<std::vector<QelMathPoint>>& grid,
                                              const std::vector<std::vector<double>>& weights,
                                              QelKnotVector along,
                                              const QelFrFNurbsBipar* firstTrimmed,
                                              const QelFrFNurbsBipar* secondTrimmed) {
  const int rows = static_cast<int>(grid.size());
  const int n = static_cast<int>(grid[0].size());
  const QelKnotVector across = QelKnotVector::CreateOneArc(rows - 1, 0, 1, GetTolerance());
  QelMathGridOfPoints poles(rows, n);
  std::vector<double> flat(static_cast<std::size_t>(rows) * n);
  bool rational = false;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < n; ++j) {
      poles.SetPoint(grid[i][j], i, j);
      flat[static_cast<std::size_t>(i) * n + j] = weights[i][j];
      rational = rational || weights[i][j] != 1.0;
    }
  }
  _RowSize = n;
  _RowCount = rows;
  const bool first = _Result == nullptr;
  if (first) {
    _FirstKnot = along.GetFirstKnot();
    _LastKnot = along.GetLastKnot();
    QelNurbsSurface* surface = _GeoFactoryHeld->CreateNurbsSurface(
        across, along, rational, poles, rational ? flat.data() : nullptr);
    if (surface == nullptr) QelVyrRaiseNull();
    QelNurbsSurface* trimmed1 =
        firstTrimmed ? firstTrimmed->ConvertToNurbsSurface(_GeoFactoryHeld, 0) : nullptr;
    QelNurbsSurface* trimmed2 =
        secondTrimmed ? secondTrimmed->ConvertToNurbsSurface(_GeoFactoryHeld, 0) : nullptr;
    _Result = new QelBlendSurfaceResult(surface, trimmed1, trimmed2);
    _NbSurfaces = 1;
    return true;
  }
  _Result->GetSurface()->Set(across, KeepRange(along), rational, poles,
                             rational ? flat.data() : nullptr);
  const QelFrFNurbsBipar* trimmed[2] = {firstTrimmed, secondTrimmed};
  for (int slot = 0; slot < 2; ++slot) {
    if (trimmed[slot] == nullptr) continue;
    QelNurbsSurface* existing =
        slot == 0 ? _Result->GetFirstTrimmedSurface() : _Result->GetSecondTrimmedSurface();
    if (existing != nullptr) {
      trimmed[slot]->SetGlobalNurbsSurface(existing, 1);
      continue;
    }
    QelNurbsSurface* made = trimmed[slot]->ConvertToNurbsSurface(_GeoFactoryHeld, 0);
    if (slot == 0) {
      _Result->SetFirstTrimmedSurface(made);
    } else {
      _Result->SetSecondTrimmedSurface(made);
    }
  }
  return false;
}

// The runs ----------------------------------------------------------------------------------------

void QelAnalyticBlendSurfaceCrvCrvCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  const std::unique_ptr<QelFrFNurbsMultiForm> first = CurveMultiForm(0);
  const std::unique_ptr<QelFrFNurbsMultiForm> second = CurveMultiForm(1);
  const QelFrFNurbsMultiForm* const rows[2] = {first.get(), second.get()};
  QelFrFNurbsBipar ruled(DeployedConfiguration(), rows, 2, kAlongU, GetTolerance());
  ruled.ExchangeUV();
  _RowSize = ruled.GetNumberOfCPsU();
  _RowCount = 2;
  if (_Result == nullptr) {
    _FirstKnot = ruled.GetKnotVectorU()->GetFirstKnot();
    _LastKnot = ruled.GetKnotVectorU()->GetLastKnot();
    QelNurbsSurface* surface = ruled.ConvertToNurbsSurface(_GeoFactoryHeld, 0);
    if (surface == nullptr) QelVyrRaiseNull();
    _Result = new QelBlendSurfaceResult(surface);
    _NbSurfaces = 1;
    return;
  }
  ruled.ChangeParametricSpaceLimitsU(_FirstKnot, _LastKnot);
  ruled.SetGlobalNurbsSurface(_Result->GetSurface(), 1);
}

void QelAnalyticBlendSurfaceCrvSurCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  const int support = AsPCurve(_WorkingCurves[0]) != nullptr ? 0 : 1;
  const int free = 1 - support;
  CheckIsoBoundary(support);
  _Continuities[free] = 0;
  ComputeSideSigns();

  std::unique_ptr<QelFrFNurbsMultiForm> curve = CurveMultiForm(free);
  PreparedSupport prepared = PrepareSupportSide(support);
  QelFrFNurbsMultiForm* multiforms[1] = {curve.get()};
  QelFrFNurbsBipar* bipars[1] = {prepared.restricted.get()};
  const int directions[1] = {prepared.alongDirection};
  QelFrFHomogenization(multiforms, 1, bipars, 1, directions, 0);

  SideRows sides[2];
  sides[free] = ReadCurveRow(*curve);
  sides[support] = ReadSupportRows(support, prepared);
  std::vector<std::vector<QelMathPoint>> grid;
  std::vector<std::vector<double>> weights;
  BuildPoleGrid(sides[0], sides[1], curve->GetNumberOfCPsByForm(), *curve->GetKnotVector(), grid,
                weights);
  const bool made =
      StoreSurface(grid, weights, *curve->GetKnotVector(), nullptr, prepared.trimmed.get());
  if (GetQualityStatus() == 0) {
    if (made) DropNewResult();
    RaiseNoSurface();
  }
}

void QelAnalyticBlendSurfaceSurSurCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  qelfrfblenddebug("QelAnalyticBlendSurfaceSurSurCx2::Run", QelFrFDebugEnter);
  CheckIsoBoundary(0);
  CheckIsoBoundary(1);
  ComputeSideSigns();
  PreparedSupport prepared[2] = {PrepareSupportSide(0), PrepareSupportSide(1)};
  QelFrFHomogenization(prepared[0].restricted.get(), prepared[1].restricted.get(),
                       prepared[0].alongDirection, prepared[1].alongDirection, 0);
  const auto alongCount = [](const PreparedSupport& side) {
    return side.alongDirection == 2 ? side.restricted->GetNumberOfCPsV()
                                    : side.restricted->GetNumberOfCPsU();
  };
  const int n = alongCount(prepared[0]);
  if (n != alongCount(prepared[1])) RaiseNoSurface();

  SideRows sides[2] = {ReadSupportRows(0, prepared[0]), ReadSupportRows(1, prepared[1])};
  std::vector<std::vector<QelMathPoint>> grid;
  std::vector<std::vector<double>> weights;
  const QelKnotVector& along = *prepared[0].restricted->GetKnotVector(prepared[0].alongDirection);
  BuildPoleGrid(sides[0], sides[1], n, along, grid, weights);
  StoreSurface(grid, weights, along, prepared[0].trimmed.get(), prepared[1].trimmed.get());
  qelfrfblenddebug("QelAnalyticBlendSurfaceSurSurCx2::Run", QelFrFDebugExit);
}

}  // namespace galvorn
