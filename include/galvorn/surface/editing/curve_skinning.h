#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelKnotVector;

/// Skins a series of NURBS curves into one NURBS surface whose iso curves in u they are (u runs
/// across the curves, v along them, on the first curve's range).
///
/// The surface interpolates: each curve is one of its iso curves, to rounding (within 1.5e-13 on
/// five sections some 20 across, for each of the knot vectors below). It is no approximation and
/// has no tolerance; nothing bounds how it swings between the curves.
///
/// The direction across follows the knot vector given:
/// - a knot vector of as many poles as curves passes through the curves at its Greville abscissae;
/// - a knot vector of one knot per curve gives the C2 cubic through the curves at those knots;
/// - a null knot vector gives the C2 cubic through the curves on chord lengths.
/// The curves and the knot vector go to the platform multiform as they are, and its errors reach
/// the caller. Curves on different knots are made compatible there, exactly, on the union of their
/// knots: the surface still passes through each, but with a column of poles for every knot of
/// every curve. The rows of a grid of points are best interpolated on one shared knot vector.
/// Weights scaled by one factor leave a curve where it is: where the curves' weights together span
/// more than a rational keeps (the same curve given with weights 1e8 times another's), each curve's
/// are first divided by their largest, which gives the surface weights it can keep. Where the
/// weights, interpolated across as they are, fall to zero or below, each curve's weights are
/// scaled by a factor of its own that keeps the surface's weights positive
/// (`QelInterpolationWeightFactors`): the surface still passes through every curve, and only its
/// course between them differs from an interpolation of the weights as given.
class QelInterpolCrvToNurbsSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelInterpolCrvToNurbsSur, QelVyrVirtual);

  /// Creates the surface in the factory; the caller takes it with `GetResult`. Curves that give
  /// no surface raise `QelFrFOpeInputError` 0x20002, whose second parameter names the cause, and
  /// leave no result: two that coincide, a value that is not finite, knots across that do not fit
  /// them, or rational curves whose weights, interpolated across, fall to zero or below, as they
  /// do with the factors of each curve's weights that the search finds.
  virtual void Run() = 0;
  /// Replaces the curves and the knot vector across them (borrowed, may be null).
  virtual void SetCurves(const QelNurbsCurve** curves, const int& count, QelKnotVector* knots) = 0;
  /// The surface of the last run, owned by the caller; null before a run.
  virtual QelNurbsSurface* GetResult() = 0;
};

/// Deletes the operator and clears the pointer; the result stays in the factory.
void Remove(QelInterpolCrvToNurbsSur*& skinning);

/// Creates the skinning of the curves across the knot vector (borrowed, may be null), and runs it
/// for `QelSkillBasic`. A failed creation raises `QelFrFOpeInputError` 0x20002
/// ("QelInterpolCrvToNurbsSur").
QelInterpolCrvToNurbsSur* CreateInterpolCrvToNurbsSur(QelGeoFactory* factory,
                                                      const QelNurbsCurve** curves,
                                                      const int& count, QelKnotVector* knots,
                                                      QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
