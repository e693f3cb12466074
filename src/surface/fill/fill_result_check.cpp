// The fill measured against its sides once its patches are built: the distance from each side to
// the patch borders along it and, where tangency was asked, the angle between the normals of the
// fill and of the side's support. The patches of an N-sided fill are measured against each other
// the same way along the inner curves they share, each neighbour standing for a side given as a
// comb. A fill that misses its tolerances raises before its result is made or reshaped, so that
// the earlier result stays.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "fill_surface_cx2.h"
#include "fill_tools.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

// Samples on each span of the side, and between the feet of each pair of border knots on it.
constexpr int kSamplesPerSpan = 4;
constexpr int kSideSamplesPerArc = 16;
// A local peak of the samples is climbed from this share of the tolerance: one that lies lower
// would have to rise 64 times above the samples a quarter of a span away to miss, where the peaks
// of rounding below it are not worth the steps.
constexpr double kClimbedShare = 1.0 / 64.0;
// Golden-section steps about a local peak of the samples: the bracket of two sample steps shrinks
// by 0.618 a step. A first climb of `kCoarseSteps` brings it to 2 % of them, where a smooth top is
// within some 1e-4 of its value; a top that then reaches `kRefinedShare` of the tolerance is
// climbed on to 1e-5 of them, within 1e-10 of its value.
constexpr int kCoarseSteps = 8;
constexpr int kGoldenSteps = 24;
constexpr double kRefinedShare = 0.5;
// The share of a tolerance above which a deviation read by followed feet is read again by the
// global search.
constexpr double kSearchedShare = 0.5;
// The deepest band beside a border in which the normal is read, as a share of the patch's range
// across.
constexpr double kDeepestBand = 1.0 / 16.0;

// One border of a patch as a curve: form 1 of `curve` is the border, form 2 the row of poles next
// to it. On a clamped knot vector the derivative across the border points from the one to the
// other, so their difference and the border's tangent give the fill's normal.
struct BorderCurve {
  std::unique_ptr<QelFrFNurbsMultiForm> curve;
  std::unique_ptr<QelDistanceMinPtMultiForm> distance;
  const QelFrFNurbsBipar* patch = nullptr;
  int border = 0;  // 0: v low, 1: u high, 2: v high, 3: u low
};

BorderCurve MakeBorderCurve(const QelGeoFactory* factory,
                            const QelFillSurfaceCx2::PatchBorder& border) {
  BorderCurve made;
  made.patch = border.patch;
  made.border = border.border;
  const bool alongU = border.border % 2 == 0;
  const QelMathNurbsMultiForm rows(nullptr, *border.patch, alongU ? 1 : 2);
  const bool atLow = border.border == 0 || border.border == 3;
  const int count = rows.GetNumberOfForms();
  made.curve.reset(rows.GetForms(atLow ? 0 : count - 2, 2));  // forms from 0 here
  if (!atLow) made.curve->InvertForms();
  made.distance.reset(
      QelCreateDistanceMin(factory, nullptr, QelMathPoint(), made.curve.get(), QelSkillAdvanced));
  return made;
}

// The foot of `point` on a curve by Newton's steps on (C - P).C' = 0 from `start`, kept within
// [low, high]; `eval` gives the point and the first two derivatives at a parameter. False when they
// do not settle in `kNewtonSteps`. A foot so found may be a local one: its distance is then above
// the least, never below.
constexpr int kNewtonSteps = 12;
template <typename Eval>
bool NewtonFoot(const Eval& eval, const QelMathPoint& point, double start, double low, double high,
                double& foot) {
  const double settled = 1e-13 * (high - low);
  double t = start;
  for (int step = 0; step < kNewtonSteps; ++step) {
    QelMathPoint at;
    QelMathVector d1, d2;
    eval(t, at, d1, d2);
    const QelMathVector off = at - point;
    const double slope = d1.Dot(d1) + off.Dot(d2);
    if (!(slope > 0.0)) return false;
    const double next = std::clamp(t - off.Dot(d1) / slope, low, high);
    const bool done = std::fabs(next - t) <= settled;
    t = next;
    if (done) {
      foot = t;
      return true;
    }
  }
  return false;
}

// The foot on form 1 of the multiform within its knot range, when it lies within `bound`.
bool FollowFoot(const QelFrFNurbsMultiForm& curve, const QelMathPoint& point, double start,
                double bound, double& foot, double& distance) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const auto eval = [&](double t, QelMathPoint& at, QelMathVector& d1, QelMathVector& d2) {
    curve.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &at, &d1, &d2);
  };
  if (!NewtonFoot(eval, point, start, knots.GetFirstKnot(), knots.GetLastKnot(), foot)) {
    return false;
  }
  distance = (curve.EvalPoint(foot) - point).Norm();
  return distance <= bound;
}

// The fill at one point of a side: how far its nearest border lies, and the angle in degrees
// between the fill's normal there and the support's normal at the side's point (0 when none).
struct Deviation {
  double distance = 0.0;
  double angle = 0.0;
};

// A side as the fill must meet it: a curve, whose support gives the normal, or a given comb,
// whose boundary (form 1) and cross vectors (form 2 minus form 1) span the tangent plane.
class SideMeasure {
 public:
  SideMeasure(const QelCurve* side, const QelFrFNurbsMultiForm* comb, bool tangency, double inwards,
              double band, std::vector<BorderCurve>& borders)
      : _Side(side), _Comb(comb), _Borders(borders), _Inwards(inwards), _Band(band) {
    Init(tangency);
  }

  /// Where the side's first derivative over [low, high] gives less than `noise` at an end, the
  /// side's tangent there is the direction in which it leaves that end, not the null derivative;
  /// and where the fill's border stands still, or its cross row is within `noise` of it, the
  /// fill's normal is read inside the border, where it has one.
  void ReadStillEnds(double low, double high, double noise) {
    _Low = low, _High = high, _Still = noise / (high - low), _Noise = noise;
  }

 private:
  void Init(bool tangency) {
    const auto* pcurve = dynamic_cast<const QelPCurve*>(_Side);
    if (tangency && pcurve != nullptr && pcurve->GetSupport() != nullptr) _PCurve = pcurve;
    _Tangency = tangency && (_PCurve != nullptr || _Comb != nullptr);
    _Starts.assign(_Borders.size(), 0.0);
    _Distances.assign(_Borders.size(), 0.0);
    _Points.assign(_Borders.size(), QelMathPoint());
    _Known.assign(_Borders.size(), false);
  }

 public:
  /// The deviation at t; the angle only when asked.
  Deviation At(double t, bool withAngle = true) {
    const QelMathPoint point =
        _Comb != nullptr ? _Comb->EvalPoint(t) : _Side->EvalPoint(_Side->CreateParam(t));
    const Deviation followed = Nearest(t, point, withAngle, true);
    if (!(followed.distance > _SearchedAbove.distance || followed.angle > _SearchedAbove.angle)) {
      return followed;
    }
    const Deviation searched = Nearest(t, point, withAngle, false);
    return searched.distance <= followed.distance ? searched : followed;
  }

  /// A deviation whose distance or angle by followed feet lies above these is taken again from
  /// the global search on every border, where that finds the borders no farther. A followed foot
  /// may be a local one, farther than the least, and its normal another than the nearest point's:
  /// where a border runs through a point at which it all but stands still and turns (its speed a
  /// 35,000th of its mean, as a side of rational arcs with weights 0.2 to 5 gives it), Newton's
  /// steps settle there and the foot stays while the side's samples run on, each within the bound
  /// the last one gives. Searched where a figure nears its tolerance, no refusal rests on such a
  /// foot.
  void SearchAbove(double distance, double angle) { _SearchedAbove = {distance, angle}; }

 private:
  // The nearest of the borders to the side's point at t: with `follow`, from each border's last
  // foot by Newton's steps while it stays within the bound that the last point gives (its distance
  // plus the step); else, and at first, by the global search.
  Deviation Nearest(double t, const QelMathPoint& point, bool withAngle, bool follow) {
    Deviation deviation{1e300, 0.0};
    const BorderCurve* nearest = nullptr;
    double nearestParam = 0.0;
    for (std::size_t b = 0; b < _Borders.size(); ++b) {
      double foot = 0.0;
      double gap = 0.0;
      const double bound = _Known[b] ? _Distances[b] + (point - _Points[b]).Norm() : 0.0;
      if (!follow || !_Known[b] ||
          !FollowFoot(*_Borders[b].curve, point, _Starts[b], bound, foot, gap)) {
        QelDistanceMinPtMultiForm& distance = *_Borders[b].distance;
        distance.SetPoint(point);
        distance.Run();
        foot = distance.GetParam();
        gap = distance.GetDistance();
      }
      _Starts[b] = foot;
      _Distances[b] = gap;
      _Points[b] = point;
      _Known[b] = true;
      if (gap < deviation.distance) {
        deviation.distance = gap;
        nearest = &_Borders[b];
        nearestParam = foot;
      }
    }
    if (withAngle && _Tangency && nearest != nullptr) {
      deviation.angle = AngleAt(t, *nearest, nearestParam, deviation.distance);
    }
    return deviation;
  }

  // The normal that the fill must have at t of the side, turned so that the side's tangent
  // crossed with the way into the hole gives it, and that tangent; false where it has none.
  bool RequiredNormal(double t, QelMathVector& normal, QelMathVector& tangent) const {
    if (_Comb == nullptr) {
      const QelCrvParam param = _Side->CreateParam(t);
      tangent = _Side->EvalFirstDeriv(param);
      if (_Still > 0.0 && tangent.Norm() <= _Still) {
        const bool atHigh = t - _Low > _High - t;
        // A double end pole: the side leaves its end along its second derivative, read forwards.
        tangent = _Side->EvalSecondDeriv(param) * (atHigh ? -1.0 : 1.0);
      }
      if (!_PCurve->GetSupport()->EvalNormal(_PCurve->EvalSurParam(param), normal)) return false;
      // Into the hole is s (n x T); T x (s (n x T)) = s |T|^2 n.
      normal *= _Inwards;
      return true;
    }
    QelMathPoint boundary;
    QelMathVector second;
    _Comb->EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &boundary, &tangent,
                           &second);
    if (_Still > 0.0 && tangent.Norm() <= _Still) {
      // A comb that stands still at an end leaves it along its boundary's second derivative too.
      const bool atHigh = t - _Low > _High - t;
      tangent = second * (atHigh ? -1.0 : 1.0);
    }
    normal = tangent.Cross(_Comb->EvalPoint(t, 2) - boundary);
    return normal.SquareNorm() > 0.0;
  }

  // The angle between the normals of the fill and of the side, each a tangent in the side's sense
  // crossed with the way into the hole (into the patch for the fill): a fill that leaves the
  // border outwards, folded over the support, is 180 degrees off there, not 0.
  double AngleAt(double t, const BorderCurve& border, double along, double distance) const {
    QelMathVector supportNormal, tangent;
    if (!RequiredNormal(t, supportNormal, tangent)) return 0.0;
    QelMathPoint onBorder;
    QelMathVector alongBorder;
    border.curve->EvalAtParameter(along, QelCrvEvalCommand::EvalUpToFirstDerivative, &onBorder,
                                  &alongBorder);
    if (alongBorder.Dot(tangent) < 0.0) alongBorder = -alongBorder;
    const QelMathVector cross = border.curve->EvalPoint(along, 2) - onBorder;
    const QelMathVector fillNormal = alongBorder.Cross(cross);
    if (_Noise > 0.0) {
      // At a corner where the side stands still the border does too, or the neighbour's cross
      // row runs along it: the normal of a patch with a null derivative there is noise.
      const QelKnotVector& knots = *border.curve->GetKnotVector();
      const double range = knots.GetLastKnot() - knots.GetFirstKnot();
      if (alongBorder.Norm() * range <= _Noise || cross.Norm() <= _Noise) {
        return BandAngle(border, along, _Band, cross, supportNormal, tangent) * 180.0 / QelPI;
      }
    }
    if (fillNormal.SquareNorm() == 0.0 || supportNormal.SquareNorm() == 0.0) return 0.0;
    const double onBorderAngle = supportNormal.GetAngleTo(fillNormal);
    // The fill's nearest point to the side's lies within `distance` of it, so within twice that
    // of the border: the normal is read across that band too.
    const double band = std::min(2.0 * distance, _Band);
    return std::max(onBorderAngle, BandAngle(border, along, band, cross, supportNormal, tangent)) *
           180.0 / QelPI;
  }

  // The angle in radians between `required` and the patch's normal at the band's depth inside the
  // border at `along`: the depth across at which the patch lies the band's width from its border,
  // to first order. The border rows give the normal on the border alone, and where the first knot
  // span across is narrow the patch may turn its tangent plane within it, from the border on: a
  // crease along the side that no point of the border shows.
  // `cross` is the row next to the border minus the border there.
  double BandAngle(const BorderCurve& border, double along, double band, const QelMathVector& cross,
                   const QelMathVector& required, const QelMathVector& tangent) const {
    const QelFrFNurbsBipar* patch = border.patch;
    if (patch == nullptr || !(band > 0.0)) return 0.0;
    const bool alongU = border.border % 2 == 0;
    const bool atLow = border.border == 0 || border.border == 3;
    const QelKnotVector& acrossKnots = alongU ? *patch->GetKnotVectorV() : *patch->GetKnotVectorU();
    const double low = acrossKnots.GetFirstKnot(), high = acrossKnots.GetLastKnot();
    const double edge = atLow ? low : high;
    const double inwards = atLow ? 1.0 : -1.0;
    auto eval = [&](double across, QelBiparDerivatives& d) {
      if (alongU) {
        patch->Eval(along, across, 1, d);
      } else {
        patch->Eval(across, along, 1, d);
      }
    };
    QelBiparDerivatives d;
    // The derivative across on a clamped border: p / h times the rows' difference, h the first
    // span across; a rational patch's weights take part, so it is evaluated.
    double rate = 0.0;
    if (patch->IsRational()) {
      eval(edge, d);
      rate = (alongU ? d.dv : d.du).Norm();
    } else {
      const int arcs = acrossKnots.GetNumberOfKnots();
      const double span =
          atLow ? acrossKnots.GetKnotValue(2) - low : high - acrossKnots.GetKnotValue(arcs - 1);
      rate = cross.Norm() * acrossKnots.GetDegree() / span;
    }
    if (!(rate > 0.0)) return 0.0;
    const double depth = std::min(band / rate, kDeepestBand * (high - low));
    eval(edge + inwards * depth, d);
    QelMathVector alongPatch = alongU ? d.du : d.dv;
    if (alongPatch.Dot(tangent) < 0.0) alongPatch = -alongPatch;
    const QelMathVector normal = alongPatch.Cross((alongU ? d.dv : d.du) * inwards);
    return normal.SquareNorm() > 0.0 ? required.GetAngleTo(normal) : 0.0;
  }

  const QelCurve* _Side;
  const QelFrFNurbsMultiForm* _Comb;
  double _Low = 0.0, _High = 0.0, _Still = 0.0, _Noise = 0.0;
  std::vector<BorderCurve>& _Borders;
  const QelPCurve* _PCurve = nullptr;
  bool _Tangency = false;
  Deviation _SearchedAbove{HUGE_VAL, HUGE_VAL};
  double _Inwards = 1.0;  // s: +1 or -1, the sense of n x T that points into the hole
  double _Band = 0.0;     // the widest band beside the side across which the normal is read
  // Per border, the last point measured, its foot and its distance.
  std::vector<double> _Starts;
  std::vector<double> _Distances;
  std::vector<QelMathPoint> _Points;
  std::vector<bool> _Known;
};

// The top of one measure of the deviation in [low, high] by golden sections, from the sample value.
double RefineTop(SideMeasure& measure, bool angle, double low, double high, double best,
                 int steps) {
  constexpr double kRatio = 0.6180339887498949;
  auto value = [&](double t) {
    const Deviation d = measure.At(t, angle);
    return angle ? d.angle : d.distance;
  };
  double a = low, b = high;
  double x1 = b - kRatio * (b - a), x2 = a + kRatio * (b - a);
  double f1 = value(x1), f2 = value(x2);
  for (int step = 0; step < steps; ++step) {
    if (f1 < f2) {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + kRatio * (b - a);
      f2 = value(x2);
    } else {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - kRatio * (b - a);
      f1 = value(x1);
    }
  }
  return std::max({best, f1, f2});
}

// The largest of one measure: the samples, then the top about every local peak of them (a
// sample at or above both neighbours) from `kClimbedShare` of the tolerance. A narrow peak beside
// a knot, where a fit bends most, can rise several times above its samples, so that a peak is
// climbed however far below the highest sample it lies.
double LargestOf(SideMeasure& measure, const std::vector<double>& ts,
                 const std::vector<Deviation>& samples, bool angle, double tolerance) {
  auto of = [&](std::size_t k) { return angle ? samples[k].angle : samples[k].distance; };
  const std::size_t count = samples.size();
  double largest = 0.0;
  for (std::size_t k = 0; k < count; ++k) largest = std::max(largest, of(k));
  for (std::size_t k = 0; k < count; ++k) {
    const bool aboveBefore = k == 0 || of(k) >= of(k - 1);
    const bool aboveAfter = k + 1 == count || of(k) >= of(k + 1);
    if (!aboveBefore || !aboveAfter || !(of(k) >= kClimbedShare * tolerance)) continue;
    const double low = ts[k == 0 ? 0 : k - 1];
    const double high = ts[k + 1 < count ? k + 1 : k];
    if (!(high > low)) continue;
    const double top = RefineTop(measure, angle, low, high, of(k), kCoarseSteps);
    largest = std::max(largest, top >= kRefinedShare * tolerance
                                    ? RefineTop(measure, angle, low, high, top, kGoldenSteps)
                                    : top);
  }
  return largest;
}

// The parameters of the side where it is sampled, rising within [t0, t1]: its own samples
// (`kSideSamplesPerArc` an arc at least), and `kSamplesPerSpan` steps between the feet on the side
// of each two neighbouring knots of each border, so that every span of a border is seen however
// uneven its knots are against the side's parameter.
std::vector<double> SideSamples(const QelGeoFactory* factory, const QelCurve* side,
                                const QelFrFNurbsMultiForm* comb, double t0, double t1,
                                const std::vector<BorderCurve>& borders) {
  const double low = std::min(t0, t1), high = std::max(t0, t1);
  std::vector<double> ts;
  std::unique_ptr<QelDistanceMinPtCrv> toCurve;
  std::unique_ptr<QelDistanceMinPtMultiForm> toComb;
  if (comb != nullptr) {
    const QelKnotVector& knots = *comb->GetKnotVector();
    for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
      const double a = knots.GetKnotValue(arc), b = knots.GetKnotValue(arc + 1);
      for (int k = 0; k <= kSideSamplesPerArc; ++k) {
        ts.push_back(a + (b - a) * k / kSideSamplesPerArc);
      }
    }
    toComb.reset(QelCreateDistanceMin(factory, nullptr, QelMathPoint(), comb, QelSkillAdvanced));
  } else {
    for (const QelCrvParam& param : side->GetSampleParams(QelCrvLimits(t0, t1))) {
      ts.push_back(param.GetParam());
    }
    toCurve.reset(QelCreateDistanceMin(factory, nullptr, QelMathPoint(), side, QelSkillAdvanced));
  }
  // The foot on the side of a point of a border: Newton's steps from the foot of the knot before,
  // the global search for the first knot and where they do not settle.
  const auto evalSide = [&](double t, QelMathPoint& at, QelMathVector& d1, QelMathVector& d2) {
    if (comb != nullptr) {
      comb->EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &at, &d1, &d2);
    } else {
      const QelCrvParam param = side->CreateParam(t);
      at = side->EvalPoint(param);
      d1 = side->EvalFirstDeriv(param);
      d2 = side->EvalSecondDeriv(param);
    }
  };
  auto footOf = [&](const QelMathPoint& point, const double* start) {
    double foot = 0.0;
    if (start != nullptr && NewtonFoot(evalSide, point, *start, low, high, foot)) return foot;
    if (toComb) {
      toComb->SetPoint(point);
      toComb->SetLimits(low, high);
      toComb->Run();
      return toComb->GetParam();
    }
    toCurve->SetPoint(point);
    toCurve->SetLimits(QelCrvLimits(low, high));
    toCurve->Run();
    return toCurve->GetCrvParam().GetParam();
  };
  for (const BorderCurve& border : borders) {
    const QelKnotVector& knots = *border.curve->GetKnotVector();
    double before = footOf(border.curve->EvalPoint(knots.GetKnotValue(1)), nullptr);
    for (int rank = 2; rank <= knots.GetNumberOfKnots(); ++rank) {
      const double foot = footOf(border.curve->EvalPoint(knots.GetKnotValue(rank)), &before);
      for (int k = 0; k <= kSamplesPerSpan; ++k) {
        ts.push_back(before + (foot - before) * k / kSamplesPerSpan);
      }
      before = foot;
    }
  }
  for (double& t : ts) t = std::clamp(t, low, high);
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  return ts;
}

// The border 2 of a patch (v at its high limit) as a comb that faces the patch before it across
// their inner curve: form 1 the border, form 2 the border mirrored over the next row, so that its
// cross vectors point away from the patch, into its neighbour, as the neighbour's own do. The
// mirrored poles keep the border's weights, so that on a polynomial patch, or where the two rows
// share their weights, form 2 minus form 1 is exactly the next row's difference turned round.
std::unique_ptr<QelFrFNurbsMultiForm> FacingComb(const QelFrFNurbsBipar& patch) {
  const QelMathNurbsMultiForm rows(nullptr, patch, 1);
  std::unique_ptr<QelFrFNurbsMultiForm> comb(rows.GetForms(rows.GetNumberOfForms() - 2, 2));
  comb->InvertForms();
  for (int k = 1; k <= comb->GetNumberOfCPsByForm(); ++k) {
    const QelMathPoint border = comb->GetOneControlPoint(k, 1);
    comb->SetOneControlPoint(k, 2, border + (border - comb->GetOneControlPoint(k, 2)));
    if (comb->IsRational()) comb->SetOneWeight(k, 2, comb->GetOneWeight(k, 1));
  }
  return comb;
}

}  // namespace

std::vector<QelFillSurfaceCx2::SideDeviation> QelFillSurfaceCx2::MeasureSides(
    const std::vector<std::vector<PatchBorder>>& bordersBySide, const int* continuities,
    const std::vector<const QelFrFNurbsMultiForm*>& combs) const {
  const int n = static_cast<int>(bordersBySide.size());
  std::vector<SideDeviation> deviations(n);
  // The normal is read across a band beside each side as wide as the fill's nearest points to it
  // can lie, at most the resolution, or the distance asked where it is finer.
  const double band = std::min(_G0Tolerance, _GeoFactory->GetResolution(0));
  for (int i = 0; i < n; ++i) {
    std::vector<BorderCurve> borders;
    for (const PatchBorder& border : bordersBySide[i]) {
      borders.push_back(MakeBorderCurve(_GeoFactory, border));
    }
    const bool tangency = continuities[i] >= 1;
    const QelFrFNurbsMultiForm* comb = combs.empty() ? nullptr : combs[i];
    // The boundary analysis found on which side of n x T the hole lies, with the curve's sense.
    // A comb carries its own way into the hole, and the fills built from combs have no such
    // analysis (nor, with more combs than curves, a curve for every side).
    const QelCurve* curve = comb == nullptr ? _Curves[i] : nullptr;
    const double inwards =
        curve != nullptr ? static_cast<double>(_SupportSides[i] * _Orientations[i]) : 1.0;
    SideMeasure measure(curve, comb, tangency, inwards, band, borders);
    if (Level() >= QelVyrVersionLevel_Fill_FeetSearchedWhereTheyTurnTheVerdict) {
      measure.SearchAbove(kSearchedShare * _G0Tolerance, kSearchedShare * _G1Tolerance);
    }
    double t0 = 0.0, t1 = 0.0;
    if (comb != nullptr) {
      comb->GetLimits(t0, t1);
      // Below it the normal that a comb standing still at an end asks was read across its null
      // derivative there: noise.
      if (Level() >= QelVyrVersionLevel_Fill_GivenCombReadAlongItsGeometryWhereItStandsStill &&
          t1 > t0) {
        measure.ReadStillEnds(t0, t1, Tolerance().GetNoiseLength());
      }
    } else {
      t0 = _Limits[i].GetLowValue();
      t1 = _Limits[i].GetHighValue();
      // A side's derivative is null at an end when the term it gives over the whole range is
      // within the noise length, as the handles read it.
      if (Level() >= QelVyrVersionLevel_Fill_OwnCornerTangentsFromTheSidesGeometry && t1 > t0) {
        measure.ReadStillEnds(t0, t1, Tolerance().GetNoiseLength());
      }
    }
    const std::vector<double> ts = SideSamples(_GeoFactory, curve, comb, t0, t1, borders);
    std::vector<Deviation> samples(ts.size());
    for (std::size_t k = 0; k < ts.size(); ++k) samples[k] = measure.At(ts[k]);
    deviations[i].distance = LargestOf(measure, ts, samples, false, _G0Tolerance);
    deviations[i].angle = tangency ? LargestOf(measure, ts, samples, true, _G1Tolerance) : 0.0;
  }
  return deviations;
}

bool QelFillSurfaceCx2::MeetsSides(const std::vector<SideDeviation>& sides, double g0, double g1,
                                   bool tangency) {
  for (const SideDeviation& side : sides) {
    if (!(side.distance <= g0) || (tangency && !(side.angle <= g1))) return false;
  }
  return true;
}

void QelFillSurfaceCx2::CheckSides(const std::vector<std::vector<PatchBorder>>& bordersBySide,
                                   const int* continuities,
                                   const std::vector<const QelFrFNurbsMultiForm*>& combs) const {
  RefuseSideMissed(MeasureSides(bordersBySide, continuities, combs), 0);
}

void QelFillSurfaceCx2::CheckSidesOnOneArc(
    const std::vector<std::vector<PatchBorder>>& bordersBySide, const int* continuities,
    int degree) const {
  RefuseSideMissed(MeasureSides(bordersBySide, continuities), degree);
}

void QelFillSurfaceCx2::RefuseSideMissed(const std::vector<SideDeviation>& deviations,
                                         int oneArcDegree) const {
  // The worst side of the first order missed; a NaN figure misses too.
  auto worst = [&](auto figure, double tolerance) {
    int side = -1;
    for (int i = 0; i < static_cast<int>(deviations.size()); ++i) {
      const double value = figure(deviations[i]);
      if (value <= tolerance) continue;
      if (side < 0 || !(value <= figure(deviations[side]))) side = i;
    }
    return side;
  };
  const std::string why = oneArcDegree > 0
                              ? ", a surface of degree " + std::to_string(oneArcDegree) +
                                    " being C2 on one arc only, on which the fill is made"
                              : "";
  const int far = worst([](const SideDeviation& d) { return d.distance; }, _G0Tolerance);
  if (far >= 0) {
    const std::string text = "Side " + std::to_string(far + 1) + " lies " +
                             FillFigure(deviations[far].distance) + " from the fill (tolerance " +
                             FillFigure(_G0Tolerance) + ")" + why + ":";
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text.c_str(),
                              oneArcDegree > 0 ? "C2" : "G0", far + 1);
  }
  const int turned = worst([](const SideDeviation& d) { return d.angle; }, _G1Tolerance);
  if (turned >= 0) {
    const std::string text = "Side " + std::to_string(turned + 1) +
                             ": the normals of the fill and of its support lie " +
                             FillFigure(deviations[turned].angle) + " degrees apart (tolerance " +
                             FillFigure(_G1Tolerance) + ")" + why + ":";
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text.c_str(),
                              oneArcDegree > 0 ? "C2" : "G1", turned + 1);
  }
}

std::vector<QelFillSurfaceCx2::SideDeviation> QelFillSurfaceCx2::MeasureInnerCurves(
    const std::vector<const QelFrFNurbsBipar*>& patches) const {
  std::vector<int> curves(patches.size());
  for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<int>(i);
  return MeasureInnerCurves(patches, curves);
}

std::vector<QelFillSurfaceCx2::SideDeviation> QelFillSurfaceCx2::MeasureInnerCurves(
    const std::vector<const QelFrFNurbsBipar*>& patches, const std::vector<int>& curves) const {
  const int n = static_cast<int>(patches.size());
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> facing;
  std::vector<const QelFrFNurbsMultiForm*> combs;
  std::vector<std::vector<PatchBorder>> borders;
  for (const int i : curves) {
    facing.push_back(FacingComb(*patches[(i + 1) % n]));
    combs.push_back(facing.back().get());
    borders.push_back({{patches[i], 1}});
  }
  const std::vector<int> tangency(curves.size(), 1);
  return MeasureSides(borders, tangency.data(), combs);
}

void QelFillSurfaceCx2::CheckInnerCurves(
    const std::vector<const QelFrFNurbsBipar*>& patches) const {
  const std::vector<SideDeviation> deviations = MeasureInnerCurves(patches);
  const int n = static_cast<int>(deviations.size());
  // The worst curve of the first order missed; a NaN figure misses too.
  auto worst = [&](auto figure, double tolerance) {
    int curve = -1;
    for (int i = 0; i < n; ++i) {
      const double value = figure(deviations[i]);
      if (value <= tolerance) continue;
      if (curve < 0 || !(value <= figure(deviations[curve]))) curve = i;
    }
    return curve;
  };
  const auto named = [&](int i, const char* what, double figure, double tolerance,
                         const char* unit) {
    return "Patches " + std::to_string(i + 1) + " and " + std::to_string((i + 1) % n + 1) +
           " of the fill " + what + " " + FillFigure(figure) + unit +
           " along their inner curve (tolerance " + FillFigure(tolerance) + "):";
  };
  const int parted = worst([](const SideDeviation& d) { return d.distance; }, _G0Tolerance);
  if (parted >= 0) {
    const std::string text =
        named(parted, "part by", deviations[parted].distance, _G0Tolerance, "");
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text.c_str(), "Inner G0",
                              parted + 1);
  }
  const int creased = worst([](const SideDeviation& d) { return d.angle; }, _G1Tolerance);
  if (creased >= 0) {
    const std::string text =
        named(creased, "meet at", deviations[creased].angle, _G1Tolerance, " degrees");
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, text.c_str(), "Inner G1",
                              creased + 1);
  }
}

}  // namespace galvorn
