// The cross-boundary combs of the fill's sides: boundary analysis, position combs from the corner
// vectors, and support combs tangent to a side's surface.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fill_surface_cx2.h"
#include "fill_tools.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/multi_form_comb.h"
#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/comb_extraction.h"

namespace galvorn {
namespace {

// The trace form of a point or vector: "(x=.., y=.., z=..)".
void TraceCoordinates(QelVyrOutput& out, double x, double y, double z) {
  out << "(x=" << x << ", y=" << y << ", z=" << z << ")";
}

// The signed angle about the axis, in (-pi, pi].
double SignedAngle(const QelMathVector& from, const QelMathVector& to, const QelMathVector& axis) {
  const double angle = from.GetAngleTo(to, axis);
  return angle > QelPI ? angle - 2.0 * QelPI : angle;
}

int Sign(double value) { return value > 0.0 ? 1 : value < 0.0 ? -1 : 0; }

// The curve's point and first derivative at a ratio of its limits.
struct EndData {
  QelMathPoint point;
  QelMathVector derivative;
};

EndData EvalAtRatio(const QelCurve& curve, const QelCrvLimits& limits, double ratio) {
  const QelCrvParam param(ratio, limits);
  return {curve.EvalPoint(param), curve.EvalFirstDeriv(param)};
}

// A corner of a side: the curve there and the corner vector with its neighbour's handle length.
struct CombCornerData {
  EndData end;
  QelMathVector vector;
  double length;
};

// Three samples (t, vector) at the quarters of the side that turn the start vector into the end
// one about the side. The angle and the length lean on the end values where the normal leans on
// the start ones.
void AddTurningSamples(const QelCurve& curve, const QelCrvLimits& limits,
                       const CombCornerData& start, const CombCornerData& end,
                       QelMathSetOfPointsND& samples) {
  const QelMathVector n0 = Normalised(start.vector.Cross(start.end.derivative));
  const QelMathVector n1 = Normalised(end.vector.Cross(end.end.derivative));
  const double theta0 = SignedAngle(start.vector, start.end.derivative.Cross(n0), n0);
  const double theta1 = SignedAngle(end.vector, end.end.derivative.Cross(n1), n1);
  const double t0 = limits.GetLowValue();
  const double h = limits.GetLength() / 4.0;
  for (int k = 1; k <= 3; ++k) {
    const double t = t0 + k * h;
    const QelMathVector normal = n0 * (4.0 - k) + n1 * static_cast<double>(k);
    QelMathVector d = curve.EvalFirstDeriv(curve.CreateParam(t));
    const QelMathVector q = Normalised(d.Cross(normal));
    d = Normalised(d);
    const double angle = ((4.0 - k) * theta1 + k * theta0) / 4.0;
    const double length = ((4.0 - k) * end.length + k * start.length) / 4.0;
    const QelMathVector v = (q * std::cos(angle) + d * std::sin(angle)) * length;
    const double sample[4] = {t, v.GetX(), v.GetY(), v.GetZ()};
    samples.AddPoint(sample);
  }
}

// Where two sides' ends lie farther apart than this share of the distance tolerance, no corner
// point of the patches lies within the tolerance of both.
constexpr double kOpenCornerShare = 2.0;

// A side whose ends are not finite has no corner to read; the run refuses it.
bool EndsAreFinite(const QelMathPoint& start, const QelMathPoint& end) {
  for (const QelMathPoint& point : {start, end}) {
    if (!std::isfinite(point.GetX()) || !std::isfinite(point.GetY()) ||
        !std::isfinite(point.GetZ())) {
      return false;
    }
  }
  return true;
}

int Previous(int i, int n) { return i == 0 ? n - 1 : i - 1; }
int Following(int i, int n) { return i == n - 1 ? 0 : i + 1; }

}  // namespace

// ---- Boundary analysis ----

int QelFillSurfaceCx2::MatchCurveEnds(const QelMathPoint (&first)[2],
                                      const QelMathPoint (&second)[2]) const {
  const double distances[4] = {
      (first[0] - second[0]).SquareNorm(), (first[0] - second[1]).SquareNorm(),
      (first[1] - second[0]).SquareNorm(), (first[1] - second[1]).SquareNorm()};
  constexpr int kCodes[4] = {11, 12, 21, 22};
  const double least = *std::min_element(distances, distances + 4);
  const double resolution = Tolerance().GetResolution();
  const double eps = resolution * resolution;
  for (int k = 0; k < 4; ++k) {
    if (distances[k] - least < eps) return kCodes[k];
  }
  QelVyrnull();
  return 0;
}

// A side's parameter need not follow its length: a rational side, or one on uneven knots, runs
// at a speed that may vary a thousand times from one end to the other, and a side may be given on
// any range. The middle of a side and the handle it lends its neighbours are lengths of the side,
// read as such from the level that reads the sides by length; before it they were read from the
// parameter, so that a side held rationally took its middle near a corner and handles twelve
// times too long or too short, and its comb was turned outwards or folded the fill.
bool QelFillSurfaceCx2::ReadsSidesByLength() const {
  return Level() >= QelVyrVersionLevel_Fill_SidesReadByLength;
}

QelCrvParam QelFillSurfaceCx2::SideParamAt(int side, double share) const {
  const QelCrvParam ratio(share, _Limits[side]);
  if (!ReadsSidesByLength() || share <= 0.0 || share >= 1.0) return ratio;
  const QelMassProperties1D measure(Configuration(), _Curves[side]);
  return measure.GetParamFromLength(_Limits[side].GetLow(), share * _SideLengths[side]);
}

QelMathVector QelFillSurfaceCx2::HandleOf(int side, const QelMathVector& derivative) const {
  if (!ReadsSidesByLength()) return derivative * (_Limits[side].GetLength() / 3.0);
  return Normalised(derivative) * (_SideLengths[side] / 3.0);
}

// Near an end t1 a curve whose first k - 1 derivatives vanish there runs as
// C(t1) + D_k (t - t1)^k / k!, so that it leaves the low end along D_k and the high one, back along
// its parameter, along (-1)^k D_k: forwards, (-1)^(k - 1) D_k. A derivative is null when the term
// it gives over the whole range, |D_k| h^k / k!, is within the noise length.
QelMathVector QelFillSurfaceCx2::EndTangentOf(int side, const QelCrvParam& end, bool atHigh) const {
  const QelCurve& curve = *_Curves[side];
  if (Level() < QelVyrVersionLevel_Fill_HandlesFromTheSidesGeometry) {
    return curve.EvalFirstDeriv(end);
  }
  QelMathPoint point;
  QelMathVector derivatives[3];
  curve.Eval(end, QelCrvEvalCommand::EvalUpToThirdDerivative, &point, &derivatives[0],
             &derivatives[1], &derivatives[2]);
  const double range = _Limits[side].GetLength();
  const double noise = Tolerance().GetNoiseLength();
  double reach = range;
  for (int k = 1; k <= 3; ++k) {
    if (k > 1) reach *= range / k;
    const QelMathVector& d = derivatives[k - 1];
    if (d.Norm() * reach <= noise) continue;
    return atHigh && k % 2 == 0 ? -d : d;
  }
  const QelMathPoint low = curve.EvalPoint(_Limits[side].GetLow());
  const QelMathPoint high = curve.EvalPoint(_Limits[side].GetHigh());
  return high - low;
}

QelMathVector QelFillSurfaceCx2::OwnEndDerivative(int side, bool atHigh) const {
  const QelCrvParam end = atHigh ? _Limits[side].GetHigh() : _Limits[side].GetLow();
  const QelMathVector first = _Curves[side]->EvalFirstDeriv(end);
  if (Level() < QelVyrVersionLevel_Fill_OwnCornerTangentsFromTheSidesGeometry) return first;
  const double range = _Limits[side].GetLength();
  if (first.Norm() * range > Tolerance().GetNoiseLength()) return first;
  // A side that stands still at its end still leaves it along its geometry: its comb is asked
  // across that direction, at the speed it keeps on average, and not across a null vector.
  const double length = static_cast<int>(_SideLengths.size()) > side
                            ? _SideLengths[side]
                            : (_Curves[side]->EvalPoint(_Limits[side].GetHigh()) -
                               _Curves[side]->EvalPoint(_Limits[side].GetLow()))
                                  .Norm();
  return Normalised(EndTangentOf(side, end, atHigh)) * (length / range);
}

bool QelFillSurfaceCx2::IsC2OnItsKnots(const QelFrFNurbsMultiForm& comb) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    if (knots.GetDegree() - knots.GetKnotMultiplicity(rank) < 2) return false;
  }
  return true;
}

std::vector<double> QelFillSurfaceCx2::ParameterSharesAtPoles(const QelFrFNurbsMultiForm& comb) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  const int poles = comb.GetNumberOfCPsByForm();
  const double first = knots.GetFirstKnot(), range = knots.GetLastKnot() - first;
  std::vector<double> shares(poles, 0.0);
  for (int k = 1; k <= poles; ++k) {
    shares[k - 1] =
        std::clamp((knots.ParameterAssociatedToVertexRank(k) - first) / range, 0.0, 1.0);
  }
  return shares;
}

std::vector<int> QelFillSurfaceCx2::OrientationsAlongTheLoop(
    const std::vector<QelMathPoint>& starts, const std::vector<QelMathPoint>& ends) const {
  const int n = static_cast<int>(starts.size());
  std::vector<int> orientations(n, 1);
  for (int i = 0; i < n; ++i) {
    const QelMathPoint side[2] = {starts[i], ends[i]};
    if (i == 0) {
      const QelMathPoint next[2] = {starts[1 % n], ends[1 % n]};
      const int code = MatchCurveEnds(side, next);
      orientations[0] = code == 11 || code == 12 ? -1 : 1;
    } else {
      const QelMathPoint before[2] = {starts[i - 1], ends[i - 1]};
      const int code = MatchCurveEnds(side, before);
      orientations[i] = code == 11 || code == 22 ? -orientations[i - 1] : orientations[i - 1];
    }
  }
  return orientations;
}

// The patches of the fill meet at each corner of the hole in one point, which lies within the
// distance tolerance of both sides' ends there only where those lie within twice the tolerance of
// each other: a loop open wider at a corner is refused before any comb is made, where the run
// would build its patches, and make them again for their folds, to refuse them for the side they
// miss (three sides of a square whose fourth is missing, 2.84e4 open for a tolerance of 1, took
// 0.19 s in release to be refused so, loops like it 5 to 6 s under the fuzzing build's
// instrumentation).
void QelFillSurfaceCx2::RefuseLoopThatDoesNotClose() const {
  if (Level() < QelVyrVersionLevel_Fill_LoopThatDoesNotCloseRefusedAtOnce) return;
  const int n = _NbSides;
  std::vector<QelMathPoint> starts(n), ends(n);
  for (int i = 0; i < n; ++i) {
    starts[i] = _Curves[i]->EvalPoint(QelCrvParam(0.0, _Limits[i]));
    ends[i] = _Curves[i]->EvalPoint(QelCrvParam(1.0, _Limits[i]));
    if (!EndsAreFinite(starts[i], ends[i])) return;
  }
  RefuseOpenCorner(starts, ends);
}

// The boundaries of the multiforms given for the sides meet at the corners of the patches as the
// curves of the fills from curves do: a loop of them open wider than twice the tolerance at a
// corner cannot be filled within it either, where the run built its patches, and the N-sided fill
// its spread pulls, before it measured them.
void QelFillSurfaceCx2::RefuseGivenLoopThatDoesNotClose(
    const std::vector<const QelFrFNurbsMultiForm*>& given) const {
  if (Level() < QelVyrVersionLevel_Fill_GivenFormsLoopThatDoesNotCloseRefusedAtOnce) return;
  const int n = static_cast<int>(given.size());
  std::vector<QelMathPoint> starts(n), ends(n);
  for (int i = 0; i < n; ++i) {
    const QelKnotVector* knots = given[i]->GetKnotVector();
    if (knots == nullptr) return;
    starts[i] = given[i]->EvalPoint(knots->GetKnotValue(1));
    ends[i] = given[i]->EvalPoint(knots->GetKnotValue(knots->GetNumberOfKnots()));
    if (!EndsAreFinite(starts[i], ends[i])) return;
  }
  RefuseOpenCorner(starts, ends);
}

void QelFillSurfaceCx2::RefuseOpenCorner(const std::vector<QelMathPoint>& starts,
                                         const std::vector<QelMathPoint>& ends) const {
  const int n = static_cast<int>(starts.size());
  const std::vector<int> orientations = OrientationsAlongTheLoop(starts, ends);
  // Corner i: where side i - 1 ends and side i starts, each in the loop's sense.
  int widest = -1;
  double gap = 0.0;
  for (int i = 0; i < n; ++i) {
    const int before = Previous(i, n);
    const QelMathPoint& last = orientations[before] > 0 ? ends[before] : starts[before];
    const QelMathPoint& first = orientations[i] > 0 ? starts[i] : ends[i];
    const double apart = (first - last).Norm();
    if (apart > gap) widest = i, gap = apart;
  }
  if (widest < 0 || !(gap > kOpenCornerShare * _G0Tolerance)) return;
  const std::string text = "Side " + std::to_string(widest + 1) + " starts " + FillFigure(gap) +
                           " from where side " + std::to_string(Previous(widest, n) + 1) +
                           " ends (tolerance " + FillFigure(_G0Tolerance) +
                           "): the loop does not close:";
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text.c_str(), "G0",
                            widest + 1);
}

void QelFillSurfaceCx2::AnalyseBoundary() {
  const int n = _NbSides;
  std::vector<QelMathPoint> starts(n), ends(n);
  QelMathVector sum;
  _SideLengths.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const QelMassProperties1D measure(Configuration(), _Curves[i]);
    _SideLengths[i] =
        std::fabs(measure.GetLengthFromParams(_Limits[i].GetLow(), _Limits[i].GetHigh()));
  }
  for (int i = 0; i < n; ++i) {
    _MidPoints[i] = _Curves[i]->EvalPoint(SideParamAt(i, 0.5));
    sum += QelMathVector(_MidPoints[i]);
    starts[i] = _Curves[i]->EvalPoint(QelCrvParam(0.0, _Limits[i]));
    ends[i] = _Curves[i]->EvalPoint(QelCrvParam(1.0, _Limits[i]));
  }
  _Orientations = OrientationsAlongTheLoop(starts, ends);

  const double scale = Tolerance().GetScale();
  _Barycentre = QelMathPoint(sum / static_cast<double>(n));
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "\n"
      << "Barycentre = ";
  TraceCoordinates(out, _Barycentre.GetX() / scale, _Barycentre.GetY() / scale,
                   _Barycentre.GetZ() / scale);
  out << "\n";

  for (int i = 0; i < n; ++i) {
    _SupportSides[i] = 1;
    const auto* pcurve = dynamic_cast<const QelPCurve*>(_Curves[i]);
    if (!_Curves[i]->IsATypeOf(QelPCurveType) || pcurve == nullptr) continue;
    const QelSurface* support = pcurve->GetSupport();
    if (support == nullptr) continue;
    const QelCrvParam middle = SideParamAt(i, 0.5);
    QelMathVector normal;
    support->EvalNormal(pcurve->EvalSurParam(middle), normal);
    const QelMathVector tangent = Normalised(pcurve->EvalFirstDeriv(middle));
    out << "\n"
        << "normsur = ";
    TraceCoordinates(out, normal.GetX(), normal.GetY(), normal.GetZ());
    out << "BoundTg = ";
    TraceCoordinates(out, tangent.GetX(), tangent.GetY(), tangent.GetZ());
    const QelMathVector w =
        Normalised(normal.Cross(tangent) * static_cast<double>(_Orientations[i]));
    const QelMathVector d = Normalised(_Barycentre - _MidPoints[i]);
    const double s = w.Dot(d);
    out << "prdsca = " << s << "\n";
    _SupportSides[i] = s >= 0.0 ? 1 : -1;
  }
}

void QelFillSurfaceCx2::OrientCombInwards(QelFrFNurbsMultiForm& comb, int side) const {
  const QelMathVector inwards = _Barycentre - _MidPoints[side];
  const int poles = comb.GetNumberOfCPsByForm();
  int towards = 0;
  int away = 0;
  for (int k = 1; k <= poles; ++k) {
    const QelMathVector cross = comb.GetOneControlPoint(k, 2) - comb.GetOneControlPoint(k, 1);
    if (cross.Dot(inwards) > 0.0) {
      ++towards;
    } else {
      ++away;
    }
  }
  if (towards >= away) return;
  for (int k = 1; k <= poles; ++k) {
    const QelMathPoint& boundary = comb.GetOneControlPoint(k, 1);
    const QelMathPoint mirrored =
        boundary + (boundary - comb.GetOneControlPoint(k, 2));  // 2 P1 - P2
    comb.SetOneControlPoint(k, 2, mirrored);
  }
}

namespace {

// A comb whose first (or last) arc is shorter than the hard limit loses it.
QelFrFNurbsMultiForm* DropSliverEnds(QelFrFNurbsMultiForm* comb) {
  constexpr double kSliver = QelHardTol(1e-7);
  std::unique_ptr<QelFrFNurbsMultiForm> kept(comb);
  for (bool atStart : {true, false}) {
    const QelKnotVector& knots = *kept->GetKnotVector();
    const int count = knots.GetNumberOfKnots();
    if (count < 3) continue;
    const double outer = knots.GetKnotValue(atStart ? 1 : count);
    const double inner = knots.GetKnotValue(atStart ? 2 : count - 1);
    if (std::fabs(inner - outer) >= kSliver) continue;
    QelFrFNurbsMultiForm** pieces = kept->Explode(&inner, 1);
    kept.reset(pieces[atStart ? 1 : 0]);
    delete pieces[atStart ? 0 : 1];
    delete[] pieces;
  }
  return kept.release();
}

}  // namespace

QelFrFNurbsMultiForm** QelFillSurfaceCx2::ComputeCombs() {
  CheckSidesAskedOutsideARun();
  const SidesAsRead read(*this, QelVyrVersionLevel_Fill_CombsAskedOfTheSidesAsRead);
  AnalyseBoundary();
  const int n = _NbSides;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs(n);
  for (int i = 0; i < n; ++i) {
    const QelCurve* curve = _Curves[i];
    QelFrFNurbsMultiForm* comb = nullptr;
    if (!curve->IsATypeOf(QelPCurveType) || _SideContinuities[i] < 1) {
      _SideContinuities[i] = 0;
      comb = ComputePositionComb(i, nullptr);
    } else if (const auto* line = dynamic_cast<const QelPLine*>(curve);
               curve->IsATypeOf(QelPLineType) && line != nullptr &&
               line->GetIsoParameter() != QelIsoParameterNone) {
      comb = ExtrairePeigne(_GeoFactory, Configuration(), line, _Limits[i], _Orientations[i],
                            _SupportSides[i], 1);
    } else {
      comb = ComputeSupportComb(i);
    }
    if (comb == nullptr) {
      QelVyrnull();
      return nullptr;
    }
    comb->ChangeParametricSpace(0.0, 1.0);
    OrientCombInwards(*comb, i);
    if (Level("Fill_ConfusionNodeDetection") >= QelVyrVersionLevel_Fill_ConfusionNodeDetection) {
      comb = DropSliverEnds(comb);
    }
    combs[i].reset(comb);
  }
  auto result = std::make_unique<QelFrFNurbsMultiForm*[]>(n);
  for (int i = 0; i < n; ++i) result[i] = combs[i].release();
  return result.release();
}

// ---- Position combs ----

void QelFillSurfaceCx2::ComputeCornerVectors(int side, QelMathVector& startVector,
                                             QelMathVector& endVector, const double* normal,
                                             QelMathSetOfPointsND* samples) {
  if (_GeoFactory == nullptr) QelVyrnull();
  const double r0 = _GeoFactory != nullptr ? _GeoFactory->GetResolution(0) : 0.0;
  const double r1 = _GeoFactory != nullptr ? _GeoFactory->GetResolution(1) : 0.0;
  const int n = _NbSides;
  const int prev = Previous(side, n);
  const int next = Following(side, n);
  const QelCurve& curve = *_Curves[side];
  EndData a = EvalAtRatio(curve, _Limits[side], 0.0);
  EndData b = EvalAtRatio(curve, _Limits[side], 1.0);
  a.derivative = OwnEndDerivative(side, false);
  b.derivative = OwnEndDerivative(side, true);
  const bool straight = a.derivative.GetAngleTo(b.derivative) < r1;

  // The neighbours' tangents at the corners, pointing away from them along the loop.
  QelMathVector v0 =
      EndTangentOf(prev, QelCrvParam(_Orientations[prev] == 1 ? 1.0 : 0.0, _Limits[prev]),
                   _Orientations[prev] == 1);
  if (_Orientations[prev] == 1) v0 = -v0;
  v0 = HandleOf(prev, v0);
  QelMathVector v1 =
      EndTangentOf(next, QelCrvParam(_Orientations[next] == 1 ? 0.0 : 1.0, _Limits[next]),
                   _Orientations[next] != 1);
  if (_Orientations[next] == -1) v1 = -v1;
  v1 = HandleOf(next, v1);
  const double lenPrev = v0.Norm();
  const double lenNext = v1.Norm();

  QelMathVector vs = _Orientations[side] == 1 ? v0 : v1;
  QelMathVector ve = _Orientations[side] == 1 ? v1 : v0;
  if (normal != nullptr) {
    const QelMathVector nv(normal);
    auto across = [&](QelMathVector& v, const QelMathVector& tangent) {
      v = v.OrthogonalPart(nv);
      if (v.SquareNorm() <= r0 * r0) v = nv.Cross(tangent);
    };
    across(vs, a.derivative);
    across(ve, b.derivative);
  }
  const QelMathVector w0 = _Barycentre - a.point;
  const QelMathVector w1 = _Barycentre - b.point;
  if (straight || _CornerCombMode == 1) {
    auto alongSide = [&](const QelMathVector& v, const QelMathVector& tangent) {
      const double angle = v.GetAngleTo(tangent);
      return angle < r1 || std::fabs(angle - QelPI) < r1;
    };
    if (alongSide(vs, a.derivative)) vs = w0 * 0.3;
    if (alongSide(ve, b.derivative)) ve = w1 * 0.3;
  }
  if (vs.GetAngleTo(ve) > QelPI - 2.0 * r1) {
    if (Level("Vyr_Versionning_Fill_Stabilize3DComb") >= QelVyrVersionLevel_Fill_Stabilize3DComb &&
        samples != nullptr && _SideContinuities[side] == 0) {
      const double l0 = _Orientations[side] == 1 ? lenPrev : lenNext;
      const double l1 = _Orientations[side] == 1 ? lenNext : lenPrev;
      AddTurningSamples(curve, _Limits[side], {a, vs, l0}, {b, ve, l1}, *samples);
    } else {
      vs = w0 * 0.3;
      ve = w1 * 0.3;
    }
  }
  startVector = vs;
  endVector = ve;
}

std::unique_ptr<QelFrFNurbsMultiForm> QelFillSurfaceCx2::BuildSimilarityStrip(
    const QelMathPoint& a0, const QelMathPoint& a1, const QelMathPoint& b0, const QelMathPoint& b1,
    const QelFrFNurbsMultiForm& boundary) {
  return galvorn::BuildSimilarityStrip(a0, a1, b0, b1, boundary, Tolerance().GetZeroLength());
}

QelFrFNurbsMultiForm* QelFillSurfaceCx2::ComputePositionComb(int side, const double* normal) {
  if (_GeoFactory == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  std::unique_ptr<NurbsBoundary> boundary =
      BuildNurbsBoundary(*_GeoFactory, Configuration(), *_Curves[side], _Limits[side], &Tolerance(),
                         _G0Tolerance, false);
  if (_SidesAtAnEvenSpeed &&
      SpeedSpread(*boundary->multiform, Tolerance().GetNoiseLength()) > kUnevenSpeed) {
    std::unique_ptr<NurbsBoundary> even =
        BuildEvenSpeedBoundary(*_GeoFactory, Configuration(), *_Curves[side], _Limits[side],
                               &Tolerance(), (1.0 - kEvenSpeedShare) * _G0Tolerance,
                               kEvenSpeedFirstSteps, kEvenSpeedShare * _G0Tolerance);
    if (even != nullptr) boundary = std::move(even);
  }
  QelMathVector vs, ve;
  ComputeCornerVectors(side, vs, ve, normal, nullptr);
  const QelMathPoint a = _Curves[side]->EvalPoint(QelCrvParam(0.0, _Limits[side]));
  const QelMathPoint b = _Curves[side]->EvalPoint(QelCrvParam(1.0, _Limits[side]));
  std::unique_ptr<QelFrFNurbsMultiForm> first =
      BuildSimilarityStrip(a, b, a + vs, b + vs, *boundary->multiform);
  const std::unique_ptr<QelFrFNurbsMultiForm> second =
      BuildSimilarityStrip(a, b, a + ve, b + ve, *boundary->multiform);
  if (first == nullptr || second == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const int poles = first->GetNumberOfCPsByForm();
  const std::vector<double> shares =
      CombLawInTheParameter(side, *first) ? ParameterSharesAtPoles(*first) : std::vector<double>();
  for (int k = 1; k <= poles; ++k) {
    const double t = !shares.empty() ? shares[k - 1] : poles > 1 ? (k - 1.0) / (poles - 1.0) : 0.0;
    const QelMathPoint& p = first->GetOneControlPoint(k, 2);
    const QelMathPoint& q = second->GetOneControlPoint(k, 2);
    first->SetOneControlPoint(k, 2, p * (1.0 - t) + q * t);
  }
  if (_Orientations[side] == -1) first->Invert();
  return first.release();
}

// The cross vector runs linearly from the start vector to the end one, by pole index. Where the
// side's knots leave it less than C2 (a side of degree 2 on inner knots), a law by index breaks
// at each knot and the patch is not C2: from the level that reads the sides by length such a
// comb takes the law linear in the parameter, its coefficients at the poles' Greville abscissae,
// which keeps it as smooth as its side. Read C2 at its knots by its quintic, such a side has its
// poles crowded around its former knots and at its ends, where a law by index turns the vectors
// as fast per pole as elsewhere, so that much faster per length: over crowded poles it takes the
// law in the parameter too (`RemakeOverCrowdedPoles`).
bool QelFillSurfaceCx2::CombLawInTheParameter(int side, const QelFrFNurbsMultiForm& comb) const {
  if (!ReadsSidesByLength()) return false;
  if (!IsC2OnItsKnots(comb)) return true;
  return _OverCrowdedPoles && SideReadC2AtItsKnots(side);
}

bool QelFillSurfaceCx2::SideReadC2AtItsKnots(int side) const {
  return side >= 0 && static_cast<std::size_t>(side) < _SidesMadeC2AtTheirKnots.size() &&
         _SidesMadeC2AtTheirKnots[side];
}

// ---- Support combs ----

bool QelFillSurfaceCx2::IsPlanarSupport(const QelSurface* surface, double normal[3]) const {
  if (surface == nullptr) return false;
  if (_GeoFactory == nullptr) {
    QelVyrnull();
    return false;
  }
  const QelSurface* basic = surface->GetBasicSurface();
  if (basic->IsATypeOf(QelPlaneType)) {
    if (const auto* plane = dynamic_cast<const QelPlane*>(basic)) {
      plane->GetNormal().GetCoord(normal);
      return true;
    }
  }
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surface);
  if (!surface->IsATypeOf(QelNurbsSurfaceType) || nurbs == nullptr) return false;
  const QelTolerance& rank = Level() >= QelVyrVersionLevel_Sweep_XScaleStep20
                                 ? *_GeoFactory->GetTolerance()
                                 : QelGetDefaultTolerance();
  QelMathVector unit;
  if (!PlaneOfNurbsPoles(*nurbs, rank, _GeoFactory->GetResolution(0), unit)) return false;
  unit.GetCoord(normal);
  return true;
}

int QelFillSurfaceCx2::GetThinDirection(const QelCurve* curve) {
  const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
  if (pcurve == nullptr) return 0;
  const QelSurLimits box = pcurve->GetUVBox();
  const double du = std::fabs(box.GetUHigh() - box.GetULow());
  const double dv = std::fabs(box.GetVHigh() - box.GetVLow());
  if (dv < 0.1 * du) return 2;
  if (du < 0.1 * dv) return 1;
  return 0;
}

namespace {

// The neighbour's handle at a corner of the side (end e of the side, end p of the neighbour).
struct CornerHandle {
  int end = 0;        // 0 the side's start A, 1 its end B
  int neighbour = 0;  // 0 the neighbour's start, 1 its end
};

CornerHandle DecodeCorner(int code) {
  switch (code) {
    case 12:
      return {0, 1};
    case 21:
      return {1, 0};
    case 22:
      return {1, 1};
    default:
      return {0, 0};
  }
}

}  // namespace

QelFrFNurbsMultiForm* QelFillSurfaceCx2::ComputeSupportComb(int side) {
  const QelCurve* curve = _Curves[side];
  const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
  if (!curve->IsATypeOf(QelPCurveType) || pcurve == nullptr || pcurve->GetSupport() == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const QelSurface& support = *pcurve->GetSupport();
  const QelCrvLimits& limits = _Limits[side];
  const QelCrvParam t0 = limits.GetLow();
  const QelCrvParam t1 = limits.GetHigh();
  const QelMathPoint ends[2] = {curve->EvalPoint(t0), curve->EvalPoint(t1)};
  const QelMathVector tangents[2] = {OwnEndDerivative(side, false), OwnEndDerivative(side, true)};
  QelMathVector normals[2];
  support.EvalNormal(pcurve->EvalSurParam(t0), normals[0]);
  support.EvalNormal(pcurve->EvalSurParam(t1), normals[1]);
  const double o = _Orientations[side];
  const QelMathVector cross[2] = {normals[0].Cross(tangents[0]) * o,
                                  normals[1].Cross(tangents[1]) * o};

  // The neighbours' handles at the two corners, turned into the surface when nearly tangent.
  QelMathVector handles[2];
  bool marked[2] = {false, false};
  CornerHandle first;
  const int n = _NbSides;
  for (const bool isPrevious : {true, false}) {
    const int neighbour = isPrevious ? Previous(side, n) : Following(side, n);
    const QelCrvLimits& other = _Limits[neighbour];
    const QelMathPoint otherEnds[2] = {_Curves[neighbour]->EvalPoint(other.GetLow()),
                                       _Curves[neighbour]->EvalPoint(other.GetHigh())};
    const int code = MatchCurveEnds(ends, otherEnds);
    CornerHandle corner = DecodeCorner(code);
    if (code == 0 && !isPrevious) corner = first;
    if (isPrevious) first = corner;
    QelMathVector handle = HandleOf(
        neighbour, EndTangentOf(neighbour, corner.neighbour == 0 ? other.GetLow() : other.GetHigh(),
                                corner.neighbour != 0));
    if (corner.neighbour == 0) handle = -handle;
    double angle = cross[corner.end].GetAngleTo(handle);
    if (angle > QelPI / 2.0) angle = QelPI - angle;
    if (angle > 88.0 * QelPI / 180.0) {
      handle = Normalised(cross[corner.end]) * handle.Norm();
      marked[corner.end] = true;
    }
    handles[corner.end] = handle;
  }
  if (marked[0] != marked[1]) {
    const int r = marked[0] ? 0 : 1;
    const int s = 1 - r;
    if (Sign(handles[s].Dot(cross[s])) != Sign(handles[r].Dot(cross[r]))) handles[r] = -handles[r];
  }

  double planeNormal[3];
  if (IsPlanarSupport(&support, planeNormal)) return ComputePositionComb(side, planeNormal);

  auto* mutableCurve = const_cast<QelPCurve*>(pcurve);
  if (Level("Vyr_Versionning_Fill_NSidesCombs") < QelVyrVersionLevel_Fill_NSidesCombs) {
    QelFrFExtractTangentMultiForm extraction(Configuration(), mutableCurve, &limits,
                                             _Orientations[side], _G0Tolerance, &handles[0],
                                             &handles[1], nullptr);
    extraction.Run();
    return extraction.GetTangentMultiForm();
  }
  return ApproximateSupportComb(side, handles);
}

// A side thin in its support's parameters takes its cross direction along an iso line of the
// support. That serves a side that runs along the iso lines of the other parameter, not one that
// is thin only because its support is parametrised unevenly: on a support stretched six to one
// the iso direction of such a side ran 125 degrees from the neighbour's handle at one corner, and
// the fill folded over the side. As the four-sided fill does, the iso mode is removed when its
// direction at either end lies more than 0.95 of a right angle from the handle there. Below the
// level Fill_NSidesIsoModeAlongHandles the iso mode stays, as records made before it expect.
void QelFillSurfaceCx2::KeepIsoModeAlongHandles(QelFrFMultiComb& multiComb, int side,
                                                const QelMathVector* handles) const {
  QelMathVector e0, e1;
  multiComb.EvalDirectionForG1(1, _Limits[side].GetLow(), &e0);
  multiComb.EvalDirectionForG1(1, _Limits[side].GetHigh(), &e1);
  const double s = handles[0].Dot(e0) < 0.0 ? -1.0 : 1.0;
  const double limit = 0.95 * QelPI / 2.0;
  if (e0.GetAngleTo(handles[0] * s) > limit || e1.GetAngleTo(handles[1] * s) > limit) {
    multiComb.RemoveIsoparMode(0);
  }
}

QelFrFNurbsMultiForm* QelFillSurfaceCx2::ApproximateSupportComb(int side,
                                                                const QelMathVector* handles) {
  const QelCurve* curves[] = {_Curves[side]};
  int continuity = _SideContinuities[side];
  QelRawCollint orientations;
  orientations.Append(_Orientations[side]);
  QelSoftwareConfiguration* combConfiguration =
      Level() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4 ? Configuration() : nullptr;
  QelFrFMultiComb multiComb(_GeoFactory, combConfiguration, curves, &_Limits[side], &continuity,
                            &orientations, 0);
  multiComb.Set3DCombCreationOption(1, nullptr);
  multiComb.SetDirection(1, _Limits[side].GetLow(), handles[0], -1.0);
  multiComb.SetDirection(1, _Limits[side].GetHigh(), handles[1], -1.0);
  const int iso = GetThinDirection(_Curves[side]);
  if (iso != 0) {
    multiComb.SetIsoparMode(0, iso);
    if (Level("Vyr_Versionning_Fill_NSidesIsoModeAlongHandles") >=
        QelVyrVersionLevel_Fill_NSidesIsoModeAlongHandles) {
      KeepIsoModeAlongHandles(multiComb, side, handles);
    }
  }
  multiComb.UpdateComb();

  const QelTolerance& tolerance =
      Level() >= QelVyrVersionLevel_Sweep_XScaleStep13 ? Tolerance() : QelGetDefaultTolerance();
  const QelFrFMultiComb* chains[] = {&multiComb};
  QelMultiFormComb approximation(nullptr, _GeoFactory, 1, chains, tolerance);
  approximation.SetSoftwareConfiguration(Configuration());
  approximation.SetG0MaxDeviation(_G0Tolerance * _SupportCombFitShare);
  approximation.SetKindOfApprox(1);
  QelFrFNurbsMultiForm* comb = approximation.GetMultiForm(nullptr);
  if (comb == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  comb->ChangeParametricSpace(0.0, 1.0);
  return comb;
}

}  // namespace galvorn
