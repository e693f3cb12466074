/*
 * Tells whether a parameter point lies inside a face, outside it or on its boundary. Run moves the
 * point to the turn of a periodic surface that is nearest to the face, then measures the distance
 * to the borders in space. Only a point clear of them is decided by the winding of the loops about
 * it in the parameter plane. The borders and their searches are prepared at the first run and kept
 * until SetFace drops them, so further runs on the same face reuse them.
 */
#include "galvorn/platform/topology/point_in_face.h"

#include <cmath>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/domains.h"
#include "platform/topology/checks.h"

namespace galvorn {

using namespace topology_checks;

namespace {

/// By then a piece is shorter than the rounding of its parameter.
constexpr int kMaxHalvings = 60;

// WindingNumber needs this angle signed, so that a path that goes out and comes back adds up to
// nothing.
double AngleSeenFrom(const QelSurParam& point, const QelSurParam& from, const QelSurParam& to) {
  return (from - point).GetAngleTo(to - point);
}

/// The angle that a piece of p-curve sweeps about the point. Once its box leaves the point out, it
/// lies in a half-plane and its chord sweeps the same angle.
double SweptAngle(const QelSurParam& point, const QelPCurve& pcurve, const QelCrvLimits& piece,
                  const QelSurLimits& box, int halvingsLeft) {
  if (!box.IsContaining(point) || halvingsLeft == 0) {
    return AngleSeenFrom(point, pcurve.EvalSurParam(piece.GetLow()),
                         pcurve.EvalSurParam(piece.GetHigh()));
  }
  const QelCrvParam middle(0.5, piece);
  double angle = 0;
  for (const QelCrvLimits& half :
       {QelCrvLimits(piece.GetLow(), middle), QelCrvLimits(middle, piece.GetHigh())}) {
    // When the middle rounds to an end of the piece, one half is the piece again and cutting gets
    // no further. The chord of the whole piece then replaces the sum.
    if (half == piece) return SweptAngle(point, pcurve, piece, box, 0);
    angle += SweptAngle(point, pcurve, half, pcurve.GetUVBox(half), halvingsLeft - 1);
  }
  return angle;
}

/// t on the turn nearest to the middle of a range, unless it is in the range already.
double IntoRange(double t, double period, double low, double high) {
  // A period of 0 stands for a direction that does not repeat, and must not reach the division
  // below.
  if (period == 0 || (low <= t && t <= high)) return t;
  // With period 10 and range 0 to 4, t = 13 gives (2 - 13) / 10 = -1.1, rounded to -1, and so
  // moves to 3. The result can still lie outside the range when no turn falls into it.
  return t + period * std::round((0.5 * (low + high) - t) / period);
}

}  // namespace

/// The borders of a face, with their boxes and their distance searches.
class QelPositionPtFaceOperator::Boundary {
 public:
  /// The distances to the edges run at the level given.
  Boundary(const QelFace& face, short level) {
    for (int rank = 1; rank <= face.GetNbDomains(); ++rank) {
      std::vector<Piece>& loop = _Loops.emplace_back();
      for (const QelFace::Border& border : face.GetBorders(rank)) loop.emplace_back(border, level);
    }
  }

  bool IsNear(const QelMathPoint& point, double tolerance) {
    for (std::vector<Piece>& loop : _Loops) {
      for (Piece& piece : loop) {
        // The box is never farther away than the curve within it, so a piece whose box is too far
        // can be skipped without the costly search.
        if (piece.box.DistanceTo(point) <= tolerance && piece.DistanceTo(point) <= tolerance) {
          return true;
        }
      }
    }
    return false;
  }

  /// A straight step bridges each gap between two borders.
  long WindingNumber(const QelSurParam& point) const {
    double angle = 0;
    for (const std::vector<Piece>& loop : _Loops) {
      // Starting from the end of the last piece makes the gap that closes the loop count as well.
      // A loop has at least one edge, so `back` is valid.
      QelSurParam reached = loop.back().end;
      for (const Piece& piece : loop) {
        const QelFace::Border& border = piece.border;
        angle += AngleSeenFrom(point, reached, piece.start);
        // SweptAngle follows the p-curve from low to high, so its angle changes sign when the loop
        // runs the other way.
        angle += border.sense *
                 SweptAngle(point, *border.pcurve, border.limits, piece.uvBox, kMaxHalvings);
        reached = piece.end;
      }
    }
    // A closed path sweeps whole turns, and rounding only removes numerical noise. A square run
    // counter-clockwise about the point sweeps four angles that add up to 2 pi, which gives 1; a
    // hole run clockwise about it adds -1.
    return std::lround(angle / Qel2PI);
  }

 private:
  struct Piece {
    Piece(const QelFace::Border& source, short searchLevel)
        : border(source),
          level(searchLevel),
          start(source.pcurve->EvalSurParam(source.limits.GetLow())),
          end(source.pcurve->EvalSurParam(source.limits.GetHigh())),
          uvBox(source.pcurve->GetUVBox(source.limits)),
          box(source.pcurve->GetBoundingBox(source.limits)) {
      // Only the end points are swapped. The limits stay in the order of the p-curve, which is why
      // the sense is still needed when angles are added.
      if (source.sense < 0) std::swap(start, end);
    }

    double DistanceTo(const QelMathPoint& point) {
      // The search is made at the first point that comes near the box of the piece, then kept and
      // moved to each new point. Pieces that no point comes near never get one.
      if (!search) {
        const QelSoftwareConfiguration* configuration =
            level > 0 ? GetVyrSoftwareConfiguration(level) : nullptr;
        search.reset(
            QelCreateDistanceMin(nullptr, configuration, point, border.pcurve, QelSkillAdvanced));
        search->SetLimits(border.limits);
      }
      search->SetPoint(point);
      search->Run();
      return search->GetDistance();
    }

    QelFace::Border border;
    short level;
    QelSurParam start;  ///< in the direction of the loop
    QelSurParam end;
    QelSurLimits uvBox;
    QelMathBox box;
    std::unique_ptr<QelDistanceMinPtCrv> search;
  };

  std::vector<std::vector<Piece>> _Loops;
};

QelPositionPtFaceOperator* QelCreatePositionPtFaceOperator(
    const QelSoftwareConfiguration* configuration, const QelSurParam& param, const QelFace* face) {
  return new QelPositionPtFaceOperator(configuration, param, face);
}

QelPositionPtFaceOperator::QelPositionPtFaceOperator(const QelSurParam& param, const QelFace* face)
    : QelPositionPtFaceOperator(nullptr, param, face) {}

QelPositionPtFaceOperator::QelPositionPtFaceOperator(const QelSoftwareConfiguration* configuration,
                                                     const QelSurParam& param, const QelFace* face)
    : _Param(param), _Level(GetVyrLevel(configuration)) {
  SetFace(face);
}

QelPositionPtFaceOperator::~QelPositionPtFaceOperator() = default;

void QelPositionPtFaceOperator::SetFace(const QelFace* face) {
  _Face = RequireOperand(face, "face");
  // The pieces belong to the former face; the next run builds those of the new one.
  _Boundary.reset();
}

int QelPositionPtFaceOperator::Run() {
  // An infinite or undefined parameter has no nearest turn and would spoil the angles, so it is
  // refused before any work.
  Require(std::isfinite(_Param.GetU()) && std::isfinite(_Param.GetV()), "parameter");
  if (!_Boundary) _Boundary = std::make_unique<Boundary>(*_Face, _Level);
  const QelSurface& surface = *_Face->GetSurface();
  const QelSurLimits& box = _Face->Get2DBoundingBox();
  const QelSurParam point(
      IntoRange(_Param.GetU(), surface.GetPeriodU(), box.GetULow(), box.GetUHigh()),
      IntoRange(_Param.GetV(), surface.GetPeriodV(), box.GetVLow(), box.GetVHigh()));

  const double tolerance = _Tolerance.value_or(_Face->GetFactory()->GetResolution());
  // The boundary is tested first because the winding number jumps there, and rounding would decide
  // the answer. The test is made in space, as the tolerance is a length and not a parameter
  // difference.
  if (_Boundary->IsNear(surface.EvalPoint(point), tolerance)) {
    _Position = kOnBoundary;
  } else {
    // Without an outer loop the face covers its surface except for the holes, so the count starts
    // at 1: a hole about the point adds -1 and gives 0, outside. With an outer loop the count
    // starts at 0 and that loop brings the 1.
    const int enclosing = _Face->GetDomain(1)->IsOuter() ? 0 : 1;
    const bool inside = box.IsContaining(point) && enclosing + _Boundary->WindingNumber(point) > 0;
    _Position = inside ? kInside : kOutside;
  }
  return 0;
}

int QelPositionPtFaceOperator::GetPosition() const {
  // There is no position before the first run, and asking for one is refused.
  Require(_Position.has_value(), "run");
  return *_Position;
}

}  // namespace galvorn
