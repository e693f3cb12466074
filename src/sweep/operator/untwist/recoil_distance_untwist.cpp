/*
 * Follows one end pole of the sweep's sections, projects its path onto a plane taken from the
 * viewing direction, and finds at each corner the parameters at which a small corner of fixed
 * radius meets the two sides. Run calls Init, cuts the path into pieces between the corner zones,
 * projects them, classifies each gap between neighbours, fits and merges the corners, and stores a
 * start and an end for each. The curves made on the way stay in _Made until the destructor. A
 * return of 0 means success; a negative code means unusable data or no solution, and 1 an error
 * caught in Init.
 */
#include "galvorn/sweep/operator/recoil_distance_untwist.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/core/results.h"
#include "galvorn/platform/analysis/corner.h"
#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

constexpr double kPi = 3.14159265358979323846;

/// The followed pole's samples of one stretch: parameter, point, first and second derivative.
struct Samples {
  std::vector<double> t;
  std::vector<QelMathPoint> point;
  std::vector<QelMathVector> first, second;
  // The four vectors grow together here, so one index addresses the same sample in each and Size
  // can ask any one of them.
  void Add(double ti, const QelMathPoint& p, const QelMathVector& d1, const QelMathVector& d2) {
    t.push_back(ti), point.push_back(p), first.push_back(d1), second.push_back(d2);
  }
  int Size() const { return static_cast<int>(t.size()); }
};

}  // namespace

/// One piece of the followed trajectory between two corner zones, and its projection.
struct QelFrFSweepRecoilDistanceUnTwist::Piece {
  // The piece does not own its two curves; _Made holds them for removal, so pieces can be copied
  // freely.
  int domain = 0;
  QelCurve* spline = nullptr;
  QelPCurve* projection = nullptr;
  /// The spline's parameters at the ends of the projection, which is affine in them.
  double splineLow = 0.0, splineHigh = 1.0;

  /// The spline parameter of a parameter of the projection.
  double SplineParameter(double q) const {
    const QelCrvLimits limits = projection->GetLimits();
    const double q0 = limits.GetLow().GetParam(), q1 = limits.GetHigh().GetParam();
    // With a projection running from 0 to 2 and spline ends 10 and 14, q = 0.5 gives 10 + 0.5 * 4
    // / 2 = 11. A projection of no length would divide by zero, so it gives the low end.
    return q1 == q0 ? splineLow : splineLow + (q - q0) * (splineHigh - splineLow) / (q1 - q0);
  }
};

/// A corner zone between piece `first` and piece `first + 1`, and what was found for it.
struct QelFrFSweepRecoilDistanceUnTwist::Corner {
  // The pair starts at or near the gap and moves outwards when FitCorner widens it. `start` is a
  // spline parameter on the first piece and `end` one on the second.
  int domain = 0;
  int first = 0, second = 0;  ///< the pieces the corner is built between
  int kind = 0;               ///< 1 crossing, 2 cusp, 3 no crossing, 4 several, 6 merged
  double start = 0.0, end = 0.0;
  bool solved = false;
};

QelFrFSweepRecoilDistanceUnTwist::QelFrFSweepRecoilDistanceUnTwist(
    QelGeoFactory* factory, QelFrFShapeResult* shapeResult, int* extra, int n, int* cornerCounts,
    double** zoneStarts, double** zoneEnds, const QelRawCollint& first, const QelRawCollint& second,
    int** poleChoice, QelFrFMovingFrame* frame)
    : _Factory(factory),
      _ShapeResult(shapeResult),
      _Extra(extra),
      _DomainCount(n),
      _CornerCounts(cornerCounts),
      _ZoneStarts(zoneStarts),
      _ZoneEnds(zoneEnds),
      _First(first),
      _Second(second),
      _PoleChoice(poleChoice),
      _Frame(frame) {
  if (factory == nullptr) {
    QelVyrnull();
  } else {
    // With a length resolution of 0.001 the corner radius is 0.1.
    _Radius = 100.0 * factory->GetResolution(0);
  }
}

QelFrFSweepRecoilDistanceUnTwist::~QelFrFSweepRecoilDistanceUnTwist() {
  if (_Factory != nullptr) {
    // The projections are curves on _Plane, so they are removed before the plane itself.
    for (QelCurve* curve : _Made) _Factory->Remove(curve, 0);
    if (_Plane != nullptr) _Factory->Remove(_Plane, 0);
  }
  if (_Configuration != nullptr) _Configuration->Release();
}

void QelFrFSweepRecoilDistanceUnTwist::SetSoftwareConfig(QelSoftwareConfiguration* configuration) {
  // The new reference is taken before the old one is released, so setting the same configuration
  // again cannot drop its last reference.
  if (configuration != nullptr) configuration->AddRef();
  if (_Configuration != nullptr) _Configuration->Release();
  _Configuration = configuration;
}

int QelFrFSweepRecoilDistanceUnTwist::Init() {
  if (_Factory == nullptr || _ShapeResult == nullptr) {
    QelVyrnull();
    return -9999;
  }
  try {
    // The type is checked here once; BuildSplines and StoreResults rely on it with a static_cast,
    // which is why Run does not go on when Init fails.
    auto* result = dynamic_cast<QelFrFMultiFormResult*>(_ShapeResult);
    if (result == nullptr || _DomainCount <= 0 || result->GetNumberOfMultiForm() < _DomainCount) {
      return -1;
    }
    // Run calls Init each time, so the sections of an earlier call must go or the indices by
    // domain would no longer match.
    _Sections.clear();
    for (int d = 0; d < _DomainCount; ++d) {
      const QelFrFNurbsMultiForm* m = result->GetNurbsMultiForm(d);
      if (m == nullptr || result->GetShapeParam(d) == nullptr || result->GetTang(d) == nullptr ||
          result->GetSecondDeriv(d) == nullptr) {
        return -1;
      }
      const int poles = m->GetNumberOfCPsByForm();
      const bool rational = m->IsRational();
      // Each section becomes one row: x, y, z for each pole, followed by the weight when rational.
      // Five poles take 15 numbers, or 20 with weights.
      auto sections = std::make_unique<QelMathSetOfPointsND>((rational ? 4 : 3) * poles);
      std::vector<double> row;
      for (int f = 1; f <= m->GetNumberOfForms(); ++f) {
        row.clear();
        for (int p = 1; p <= poles; ++p) {
          const QelMathPoint& pole = m->GetOneControlPoint(p, f);
          row.insert(row.end(), {pole.GetX(), pole.GetY(), pole.GetZ()});
          if (rational) row.push_back(m->GetOneWeight(p, f));
        }
        sections->AddPoint(row.data());
      }
      _Sections.push_back(std::move(sections));
    }
    const QelMathDirection* direction = _Frame != nullptr ? _Frame->GetViewingDirection() : nullptr;
    if (direction != nullptr) {
      _HasDirection = true;
      _ViewingDirection = *direction;
      // The plane passes through the first pole of the first section and is perpendicular to the
      // viewing direction.
      const QelMathPoint origin = result->GetNurbsMultiForm(0)->GetOneControlPoint(1, 1);
      if (_Plane != nullptr) _Factory->Remove(_Plane, 0);
      _Plane = _Factory->CreatePlane(QelMathPlane(origin, _ViewingDirection));
    }
  } catch (const QelError&) {
    return 1;
  }
  return 0;
}

int QelFrFSweepRecoilDistanceUnTwist::Run() {
  if (_Factory == nullptr) {
    QelVyrnull();
    return -9999;
  }
  // A Run on missing data would read what Init could not make.
  const int init = Init();
  if (init != 0) return init;
  // The plane exists only when the frame gave a viewing direction; without it there is nothing to
  // project on.
  if (_Plane == nullptr) return -1;
  _WrapStarts.RemoveAll();
  _WrapEnds.RemoveAll();
  std::vector<Piece> pieces;
  if (const int built = BuildSplines(pieces); built != 0) return built;
  // A single piece has no corner, which is a success with empty result lists.
  if (pieces.size() < 2) return 0;
  if (const int projected = ProjectPieces(pieces); projected != 0) return projected;
  std::vector<Corner> corners;
  ClassifyCorners(pieces, corners);
  for (Corner& corner : corners) {
    if (corner.kind != 1 && corner.kind != 2) continue;
    // One corner without a solution ends the whole run before StoreResults, so the wrap lists stay
    // empty.
    if (const int fitted = FitCorner(pieces, corner); fitted != 0) return fitted;
  }
  MergeCorners(pieces, corners);
  StoreResults(corners);
  return 0;
}

/// One spline a stretch of the followed pole between corner zones, domain by domain.
int QelFrFSweepRecoilDistanceUnTwist::BuildSplines(std::vector<Piece>& pieces) {
  auto* result = static_cast<QelFrFMultiFormResult*>(_ShapeResult);
  int choice = 0;
  for (int d = 0; d < _DomainCount; ++d) {
    // The choice of the first zone in the first domain that has zones holds for every domain, so
    // the same end of the sections is followed throughout.
    if (_CornerCounts != nullptr && _CornerCounts[d] > 0) {
      choice = _PoleChoice != nullptr && _PoleChoice[d] != nullptr ? _PoleChoice[d][0] : 0;
      break;
    }
  }
  const double epsilon = _Factory->GetTolerance()->GetNoiseLength();
  for (int d = 0; d < _DomainCount; ++d) {
    const QelFrFNurbsMultiForm* m = result->GetNurbsMultiForm(d);
    const QelMathSetOfPointsND* params = result->GetShapeParam(d);
    const QelMathSetOfPointsND* tangents = result->GetTang(d);
    const QelMathSetOfPointsND* seconds = result->GetSecondDeriv(d);
    const int poles = m->GetNumberOfCPsByForm();
    // Zero follows the first pole, any other choice the last. For the last of five rational poles
    // the point begins at 4 * 4 = 16 and the derivatives at 3 * 4 = 12.
    const int pole = choice == 0 ? 0 : poles - 1;
    // A rational section holds four numbers a pole; its derivatives hold three.
    const int pointOffset = (m->IsRational() ? 4 : 3) * pole, derivativeOffset = 3 * pole;
    Samples all;
    for (int k = 0; k < params->GetNumberOfPoints(); ++k) {
      all.Add(params->GetPoint(k)[0], QelMathPoint(_Sections[d]->GetPoint(k) + pointOffset),
              QelMathVector(tangents->GetPoint(k) + derivativeOffset),
              QelMathVector(seconds->GetPoint(k) + derivativeOffset));
    }
    if (all.Size() < 2) return -1;
    const auto splineOf = [&](const Samples& s) -> QelCurve* {
      QelMathSetOfPointsND p(3), d1(3), d2(3);
      for (int k = 0; k < s.Size(); ++k) {
        p.AddPoint(s.point[k]);
        d1.AddPoint(QelMathPoint(s.first[k].GetX(), s.first[k].GetY(), s.first[k].GetZ()));
        d2.AddPoint(QelMathPoint(s.second[k].GetX(), s.second[k].GetY(), s.second[k].GetZ()));
      }
      QelCurve* spline = _Factory->CreateSplineCurve(s.t.data(), p, d1, d2);
      // The spline is noted at once, so the destructor removes it even if a later step fails.
      _Made.push_back(spline);
      return spline;
    };
    const int zones = _CornerCounts != nullptr ? _CornerCounts[d] : 0;
    if (zones == 0) {
      pieces.push_back({d, splineOf(all), nullptr});
      continue;
    }
    // The spline over the full domain supplies point and derivatives where a zone ends between two
    // samples.
    QelCurve* whole = splineOf(all);
    const auto sampleAt = [&](double t, Samples& into) {
      QelMathPoint point;
      QelMathVector first, second;
      whole->Eval(QelCrvParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &first,
                  &second);
      into.Add(t, point, first, second);
    };
    int k = 0;
    Samples piece;
    for (int z = 0; z < zones; ++z) {
      const double start = _ZoneStarts[d][z], end = _ZoneEnds[d][z];
      // `k` only moves forward, so the zones of a domain must come in rising order without
      // overlap. For samples 0, 1, 2, 3 and a zone from 1.4 to 2.2, the first piece gets 0, 1 and
      // an evaluated 1.4; sample 2 is passed over, and the next piece begins with an evaluated 2.2
      // and goes on with 3.
      for (; k < all.Size() && all.t[k] <= start + epsilon; ++k) {
        piece.Add(all.t[k], all.point[k], all.first[k], all.second[k]);
      }
      if (piece.Size() == 0 || std::fabs(piece.t.back() - start) > epsilon) sampleAt(start, piece);
      pieces.push_back({d, splineOf(piece), nullptr});
      piece = Samples();
      for (; k < all.Size() && all.t[k] < end - epsilon; ++k) {
      }
      // A sample that lies on the zone's end is left for the next loop to add; evaluating here as
      // well would put the same parameter in twice.
      if (k >= all.Size() || std::fabs(all.t[k] - end) > epsilon) sampleAt(end, piece);
    }
    // What remains after the last zone forms the closing piece, so a domain with three zones has
    // four pieces.
    for (; k < all.Size(); ++k) piece.Add(all.t[k], all.point[k], all.first[k], all.second[k]);
    pieces.push_back({d, splineOf(piece), nullptr});
  }
  return 0;
}

int QelFrFSweepRecoilDistanceUnTwist::ProjectPieces(std::vector<Piece>& pieces) {
  for (Piece& piece : pieces) {
    const QelCrvLimits limits = piece.spline->GetLimits();
    std::unique_ptr<QelProjectionCrvSur> projection(
        QelCreateProjection(_Factory, _Configuration, piece.spline, &limits, _Plane, nullptr));
    projection->Run();
    projection->BeginCurves();
    // The first projected curve is the one used; a piece without any makes the run fail.
    if (projection->GetNumberOfCurves() < 1 || !projection->NextCurve()) {
      QelVyrOutput::GetOut() << "QelFrFSweepRecoilDistanceUnTwist: projection failed" << std::endl;
      return -1;
    }
    piece.projection = projection->GetPCurve();
    const QelCrvLimits stretch = projection->GetCurveLimits();
    // The projection may have its own parametrisation, so the matching ends on the spline are kept
    // for SplineParameter to convert back.
    piece.splineLow = stretch.GetLow().GetParam();
    piece.splineHigh = stretch.GetHigh().GetParam();
    _Made.push_back(piece.projection);
  }
  const QelMathPoint start =
      pieces.front().projection->EvalPoint(pieces.front().projection->GetStartLimit());
  const QelMathPoint end =
      pieces.back().projection->EvalPoint(pieces.back().projection->GetEndLimit());
  // The ends are compared in the projection, not in space. FitCorner uses the answer to try the
  // first piece against the last.
  _Closed = start.DistanceTo(end) <= _Factory->GetResolution(0);
  return 0;
}

void QelFrFSweepRecoilDistanceUnTwist::ClassifyCorners(std::vector<Piece>& pieces,
                                                       std::vector<Corner>& corners) {
  const int count = static_cast<int>(pieces.size());
  for (int i = 0; i + 1 < count; ++i) {
    // The joint between two domains is no corner and gets no entry, so the results hold one entry
    // for each zone, in order.
    if (pieces[i].domain != pieces[i + 1].domain) continue;
    Corner corner;
    corner.domain = pieces[i].domain;
    QelPCurve* a = pieces[i].projection;
    QelPCurve* b = pieces[i + 1].projection;
    const QelMathPoint pa = a->EvalPoint(a->GetEndLimit()), pb = b->EvalPoint(b->GetStartLimit());
    const QelMathVector ta = a->EvalFirstDeriv(a->GetEndLimit()).Normalized();
    const QelMathVector tb = b->EvalFirstDeriv(b->GetStartLimit()).Normalized();
    const QelMathVector chord = (pb - pa).Normalized();
    // Going back along the first curve and ahead along the second, the two lines form a triangle
    // with the chord when they meet. Its angles, say 60, 50 and 70 degrees, then add up to pi,
    // which suggests that the projections cross. A sum off by more than 0.0436 radians, about 2.5
    // degrees, makes the corner a cusp.
    const double sum = (-ta).GetAngleTo(chord) + tb.GetAngleTo(-chord) + ta.GetAngleTo(-tb);
    if (std::fabs(sum - kPi) <= 0.0436) {
      corner.kind = 3;
      // The search can reach out equally far on both sides before one runs out of pieces. With six
      // pieces and i = 2 that is min(2, 2) = 2, so the indices stay between 0 and 5.
      const int available = std::min(i, count - 2 - i);
      // Near pairs are tried before distant ones, and any pair that meets ends all three loops,
      // since the kind is then no longer 3.
      for (int k = 0; k <= available && (corner.kind == 3); ++k) {
        for (int s = 0; s <= k && corner.kind == 3; ++s) {
          for (int t = 0; t <= k && corner.kind == 3; ++t) {
            std::unique_ptr<QelIntersectionCrvCrv> meet(QelCreateIntersection(
                _Factory, _Configuration, pieces[i - s].projection, pieces[i + 1 + t].projection));
            meet->Run();
            const int found = meet->GetNumberOfPoints();
            // Only a single meeting point names a pair; with several it is not clear which one
            // belongs to the corner, so no corner is fitted there.
            if (found == 1) {
              corner.kind = 1, corner.first = i - s, corner.second = i + 1 + t;
            } else if (found > 1) {
              corner.kind = 4;
            }
          }
        }
      }
    } else {
      corner.kind = 2, corner.first = i, corner.second = i + 1;
    }
    corners.push_back(corner);
  }
}

/// The planar corner of the radius between the corner's two pieces, widening the pair one piece
/// at a time until it has a solution.
int QelFrFSweepRecoilDistanceUnTwist::FitCorner(std::vector<Piece>& pieces, Corner& corner) {
  const int count = static_cast<int>(pieces.size());
  const QelMathVector normal = static_cast<QelPlane*>(_Plane)->GetPlane().GetNormal();
  double firstTotal = 0.0, secondTotal = 0.0;
  bool triedEnds = false;
  for (int step = 0;; ++step) {
    QelPCurve* a = pieces[corner.first].projection;
    QelPCurve* b = pieces[corner.second].projection;
    const QelMathVector ta = a->EvalFirstDeriv(a->GetEndLimit());
    const QelMathVector tb = b->EvalFirstDeriv(b->GetStartLimit());
    // The turn from one tangent to the other, seen along the plane's normal, tells on which side
    // the corner lies; both curves get the same side.
    const int side = normal.Dot(ta.Cross(tb)) < 0 ? -1 : 1;
    std::unique_ptr<QelCornerPCrvPCrv> fit(
        QelCreateCornerPCrvPCrv(_Factory, a, b, _Radius, side, side, QelSkillAdvanced));
    fit->Run();
    bool any = false;
    for (fit->BeginPoints(); fit->NextPoint();) {
      try {
        // Both parameters are converted before either bound changes, so an error leaves the corner
        // as it was and passes over this solution alone.
        const double s = pieces[corner.first].SplineParameter(fit->GetCrvParam(1).GetParam());
        const double e = pieces[corner.second].SplineParameter(fit->GetCrvParam(2).GetParam());
        // Several solutions are combined into the widest zone: starts of 4.2 and 4.0 give 4.0, and
        // ends of 5.1 and 5.3 give 5.3.
        corner.start = any ? std::min(corner.start, s) : s;
        corner.end = any ? std::max(corner.end, e) : e;
        any = true;
      } catch (const QelError&) {
      }
    }
    if (any) {
      corner.solved = true;
      return 0;
    }
    // The pair of first and last piece is the last resort, so there is no widening after it.
    if (triedEnds) return -2;
    bool moved = false;
    if (step == 0) {
      // Across a crossing, the side whose stretch beyond the corner's reach is longer widens.
      std::unique_ptr<QelIntersectionCrvCrv> meet(
          QelCreateIntersection(_Factory, _Configuration, a, b));
      meet->Run();
      bool moveSecond = false, moveFirst = false;
      for (meet->BeginPoints(); meet->NextPoint();) {
        const QelCrvParam pa = meet->GetCrvParam(1), pb = meet->GetCrvParam(2);
        const double c = a->EvalFirstDeriv(pa).Normalized().Dot(b->EvalFirstDeriv(pb).Normalized());
        const double reach = _Radius * std::tan((kPi - c) / 2);
        const QelMathPoint x = a->EvalPoint(pa);
        firstTotal += x.DistanceTo(a->EvalPoint(a->GetStartLimit()));
        secondTotal += x.DistanceTo(b->EvalPoint(b->GetEndLimit()));
        moveSecond = moveSecond || firstTotal > reach;
        moveFirst = moveFirst || secondTotal > reach;
      }
      if (moveFirst) {
        --corner.first, moved = true;
      } else if (moveSecond) {
        ++corner.second, moved = true;
      }
    }
    if (!moved) {
      const auto chordOf = [](QelPCurve* c) {
        return c->EvalPoint(c->GetStartLimit()).DistanceTo(c->EvalPoint(c->GetEndLimit()));
      };
      // The totals carry on from step to step, so the side whose pieces add up to the greater
      // length moves outwards; a tie moves the first.
      firstTotal += chordOf(a);
      secondTotal += chordOf(b);
      if (secondTotal > firstTotal) {
        ++corner.second;
      } else {
        --corner.first;
      }
    }
    // Every step without a solution moves one index outwards, so the loop ends either with a
    // solution or here.
    if (corner.first < 0 || corner.second >= count) {
      if (!_Closed) return -2;
      // A closed trajectory gets one try between its first and its last piece.
      corner.first = 0;
      corner.second = count - 1;
      triedEnds = true;
    }
  }
}

/// Consecutive corners on the same first piece become one corner.
void QelFrFSweepRecoilDistanceUnTwist::MergeCorners(std::vector<Piece>& pieces,
                                                    std::vector<Corner>& corners) {
  for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
    Corner& earlier = corners[k];
    Corner& later = corners[k + 1];
    // Corners that were not fitted, or that begin on different pieces, stay as they are.
    if (!earlier.solved || !later.solved || earlier.first != later.first) continue;
    // The fit works on a copy, because FitCorner may move the pair of pieces even when it fails.
    Corner merged = earlier;
    merged.second = later.second;
    // FitCorner only ever raises this flag, so the copied value has to be cleared for the check
    // below to mean anything.
    merged.solved = false;
    const bool solved = FitCorner(pieces, merged) == 0 && merged.solved;
    if (!solved) {
      // Without a common corner the two zones are joined: 4 to 6 and 5 to 8 become 4 to 8.
      earlier.start = std::min(earlier.start, later.start);
      earlier.end = std::max(earlier.end, later.end);
    } else if (merged.start <= std::min(earlier.start, later.start) &&
               merged.end >= std::max(earlier.end, later.end)) {
      // The new corner covers both zones, so it replaces them.
      earlier.start = merged.start, earlier.end = merged.end;
    } else {
      earlier.start = std::min(merged.start, earlier.start);
      earlier.end = std::max(merged.end, earlier.end);
    }
    // The later corner keeps its place in the list, but StoreResults writes -1 for it since the
    // earlier one now stands for both.
    later.kind = 6;
  }
}

void QelFrFSweepRecoilDistanceUnTwist::StoreResults(const std::vector<Corner>& corners) {
  auto* result = static_cast<QelFrFMultiFormResult*>(_ShapeResult);
  const double smallest = _Factory->GetTolerance()->GetZeroRatio();
  for (const Corner& corner : corners) {
    if (corner.kind != 1 && corner.kind != 2) {
      // The pair of -1 keeps the two lists in step with the corners, so an index still names the
      // same gap.
      _WrapStarts.Append(-1.0);
      _WrapEnds.Append(-1.0);
      continue;
    }
    // The frame cannot be null here: Run stops without a plane, and Init makes the plane only from
    // a frame.
    const QelMathInterval* domain = _Frame->GetDomain(corner.domain);
    const double last = result->GetShapeParam(corner.domain)->GetLastPoint()[0];
    const double a = domain != nullptr ? domain->GetStart() : 0.0;
    const double b = domain != nullptr ? domain->GetEnd() : last;
    const auto normalise = [&](double p) {
      // Maps the frame's domain onto 0 to `last`. For a domain from 2 to 6 and `last` = 1, the
      // parameter 3 gives (3 - 2) * 1 / 4 = 0.25. Without a domain the parameter comes back
      // unchanged, and a domain of negligible length gives 1 instead of a division by almost
      // nothing.
      return std::fabs((b - a) / last) > smallest ? (p - a) * last / (b - a) : 1.0;
    };
    _WrapStarts.Append(normalise(corner.start));
    _WrapEnds.Append(normalise(corner.end));
  }
}

}  // namespace galvorn
