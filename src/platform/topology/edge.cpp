/*
 * Ties a curve to an orientation and two ends, each a vertex paired with a point on that curve.
 * SetCurve and SetEnd keep the points and the curve in agreement, and the limits and the length
 * follow from the points. Questions about a face start from the side on which its loop uses the
 * edge, then pick the p-curve on the face's surface, which takes a choice when the edge is a seam.
 * Parameters are on the edge's curve and are converted before a p-curve is evaluated.
 */
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/topology/domains.h"
#include "platform/topology/checks.h"

namespace galvorn {

using namespace topology_checks;

namespace {

bool Contains(const QelMacroPoint& macroPoint, const QelPoint* point) {
  for (int rank = 1; rank <= macroPoint.GetNumberOfPoints(); ++rank) {
    if (macroPoint.GetPoint(rank) == point) return true;
  }
  return false;
}

}  // namespace

QelEdge::QelEdge(const QelGeoFactory* factory, const QelEdgeCurve* curve, short orientation)
    : QelCell(factory), _Curve(curve), _Orientation(RequireSign(orientation)) {}

QelGeometry* QelEdge::GetGeometry() const { return _Curve.Get(); }

void QelEdge::SetCurve(const QelEdgeCurve* curve, short orientation) {
  // Once an end is set, the curve can only be replaced by itself, as the points would otherwise
  // lie on another curve. The orientation can still change.
  for (const End* end : {&_Start, &_End}) {
    Require(!end->point || end->point->GetEdgeCurve() == curve, "curve of a bounded edge");
  }
  // The sign is checked before either field is written, so a refusal leaves the edge as it was.
  _Orientation = RequireSign(orientation);
  _Curve.Reset(curve);
}

QelEdgeCurve* QelEdge::GetCurve(short* orientation) const {
  if (orientation) *orientation = _Orientation;
  return _Curve.Get();
}

const QelEdge::End& QelEdge::EndAt(short side) const {
  return RequireSign(side) == QelSideStart ? _Start : _End;
}

void QelEdge::SetEnd(const QelVertex* vertex, short side, const QelPointOnEdgeCurve* point) {
  RequireOperand(vertex, "vertex");
  // An edge without a curve accepts a point on any edge curve and takes that curve over below; the
  // other end must then lie on it too.
  Require(point && (!_Curve || point->GetEdgeCurve() == _Curve.Get()), "point of the edge");
  End& end = RequireSign(side) == QelSideStart ? _Start : _End;
  end.vertex.Reset(vertex);
  end.point.Reset(point);
  _Curve.Reset(point->GetEdgeCurve());
}

void QelEdge::AddBoundingVertex(QelVertex* vertex, short side, const QelPointOnEdgeCurve* point) {
  // SetEnd goes first because it refuses a null vertex, which the next lines dereference. A vertex
  // shared by several edges gathers their points in one macro point, made when the first of them
  // arrives.
  SetEnd(vertex, side, point);
  if (vertex->GetMacroPoint() == nullptr) {
    vertex->SetMacroPoint(QelHoldAsOperand(GetFactory()->CreateMacroPoint()).Get());
  }
  // Setting the same point again must not list it twice. Points are compared by identity, not by
  // position.
  if (!Contains(*vertex->GetMacroPoint(), point)) vertex->GetMacroPoint()->Append(point);
}

void QelEdge::GetVertices(QelVertex*& start, QelVertex*& end) const {
  start = _Start.vertex.Get();
  end = _End.vertex.Get();
}

void QelEdge::GetVerticesParamsOnEdgeCurve(QelCrvParam& start, QelCrvParam& end) const {
  Require(IsBounded(), "bounded edge");
  start = _Start.point->GetParam();
  end = _End.point->GetParam();
}

QelCrvLimits QelEdge::GetLimits() const {
  // With one end missing, the edge counts as unbounded and takes the whole range of its curve.
  if (IsBounded()) return {_Start.point->GetParam(), _End.point->GetParam()};
  return RequireOperand(_Curve.Get(), "curve of the edge")->GetLimits();
}

double QelEdge::GetLength() const {
  // GetLimits must come first: it refuses an edge without a curve before the length computation is
  // given one.
  const QelCrvLimits limits = GetLimits();
  return QelMassProperties1D(_Curve.Get()).GetLengthFromParams(limits.GetLow(), limits.GetHigh());
}

short QelEdge::GetSideOnFace(const QelFace* face) const {
  short side = 0;
  for (int i = 1; i <= RequireOperand(face, "face")->GetNbDomains(); ++i) {
    const QelLoop* loop = face->GetDomain(i);
    for (int j = 1; j <= loop->GetNbEdges(); ++j) {
      short orientation = 0;
      // A seam is used both ways by its face, and +1 wins whatever the order of the uses: -1 then
      // +1 gives 1, and so does +1 then -1. Zero is left only when no loop of the face has the
      // edge, which is refused.
      if (loop->GetEdge(j, &orientation) == this && side != 1) side = orientation;
    }
  }
  Require(side != 0, "edge of the face");
  return side;
}

QelPCurve* QelEdge::ChoosePCurve(const QelSurface* surface, short side) const {
  QelPCurve* found[2] = {};
  QelEdgeCurveIterator leaves(_Curve.Get());
  while (QelCurve* leaf = leaves.Next()) {
    QelPCurve* pcurve = QelCast<QelPCurve>(leaf);
    if (pcurve && pcurve->GetSupport() == surface) found[found[0] ? 1 : 0] = pcurve;
  }
  // No p-curve on the surface gives null and a single one needs no choice; only a seam goes on to
  // the geometry.
  if (found[1] == nullptr) return found[0];

  // The face lies between the two p-curves of a seam, and on the left of the one that is asked for.
  const QelCrvParam middle(0.5, GetLimits());
  QelSurParam onFirst;
  QelMathVector2D tangent;
  found[0]->EvalUV(_Curve->ConvertParam(middle, _Curve.Get(), found[0]),
                   QelCrvEvalCommand::EvalUpToFirstDerivative, &onFirst, &tangent);
  const QelSurParam onSecond =
      found[1]->EvalSurParam(_Curve->ConvertParam(middle, _Curve.Get(), found[1]));
  // The product turns the tangent of the first p-curve into the direction of the loop. Take a
  // first p-curve at u = 0 and a second at u = 6, both running along +v: the tangent (0, 1)
  // crossed with (6, 0) is -6. Sense +1 then picks the second, whose left is towards u = 0, and
  // sense -1 the first, run downward with its left towards u = 6.
  const int sense = side * _Orientation * _Curve->GetCurveOrientation(found[0]);
  return sense * tangent.Cross(onSecond - onFirst) >= 0 ? found[0] : found[1];
}

QelPCurve* QelEdge::GetPCurveOnFace(const QelFace* face, short side, short* orientation,
                                    QelCrvParam* start, QelCrvParam* end) const {
  QelPCurve* pcurve = face ? ChoosePCurve(face->GetSurface(), side) : nullptr;
  // Without a p-curve, or without a face, the outputs stay untouched, so callers must test the
  // result before they read them.
  if (pcurve == nullptr) return nullptr;
  const QelCrvLimits onEdge = GetLimits();
  const QelCrvLimits limits(_Curve->ConvertParam(onEdge.GetLow(), _Curve.Get(), pcurve),
                            _Curve->ConvertParam(onEdge.GetHigh(), _Curve.Get(), pcurve));
  // This is the edge against the p-curve; the sense of the loop is not in it and must be
  // multiplied in by the caller.
  if (orientation) *orientation = _Orientation * _Curve->GetCurveOrientation(pcurve);
  if (start) *start = limits.GetLow();
  if (end) *end = limits.GetHigh();
  return pcurve;
}

QelMathVector QelEdge::DirectionIntoFace(const QelFace* face, short side,
                                         const QelCrvParam& param) const {
  const QelPCurve* pcurve = RequireOperand(ChoosePCurve(face->GetSurface(), side), "p-curve");
  const QelSurParam uv = pcurve->EvalSurParam(_Curve->ConvertParam(param, _Curve.Get(), pcurve));
  QelMathVector normal;
  Require(face->GetSurface()->EvalNormal(uv, normal), "normal of the face");
  // Normal cross direction of travel points to the left, where the face lies: normal +z and travel
  // along +x give +y. The normal is the surface's own, whatever the orientation of the face in a
  // shell.
  return normal.Cross(_Curve->EvalFirstDeriv(param) * (side * _Orientation));
}

double QelEdge::GetAngleBetweenFaces(const QelFace* first, const QelFace* second,
                                     const QelCrvParam& param) const {
  const short firstSide = GetSideOnFace(first);
  // One face on both sides: the edge is its seam.
  const short secondSide = second == first ? -firstSide : GetSideOnFace(second);
  // Faces that continue each other flatly have opposite directions, an angle of pi between them
  // and a result of 0. A square corner gives pi/2, and faces folded onto each other give pi.
  return QelPI - DirectionIntoFace(first, firstSide, param)
                     .GetAngleTo(DirectionIntoFace(second, secondSide, param));
}

QelGeometry* QelEdge::CreateImage(QelCloneManager& manager) const {
  manager.Unshare(_Curve.Get());
  const QelEdgeCurve* curve = manager.ImageOfComponent(_Curve.Get());
  // A negative scale means that the image curve runs against the original. Flipping the
  // orientation keeps the direction of the edge, while each vertex stays on its side.
  const bool reversed = curve && manager.GetParameterMap(_Curve.Get()).GetScale() < 0;
  const short orientation = reversed ? -_Orientation : _Orientation;
  QelTemporary<QelEdge> image(manager.GetFactory()->Make<QelEdge>(curve, orientation));
  for (const short side : {QelSideStart, QelSideEnd}) {
    if (GetVertex(side) == nullptr) continue;
    // SetEnd is used rather than AddBoundingVertex, which would also append to the macro points of
    // the image vertices. An end that is not set stays unset.
    image->SetEnd(manager.ImageOfComponent(GetVertex(side)), side,
                  manager.ImageOfComponent(GetEndPoint(side)));
  }
  return image.Release();
}

}  // namespace galvorn
