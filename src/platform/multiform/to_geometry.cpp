// Curves and surfaces from multiforms and bipars.

#include <algorithm>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_reduction.h"
#include "platform/multiform/continuous_pieces.h"

namespace galvorn {
namespace {

// The span copies no poles: it points at the ones the form holds and is good only while that form
// lives unchanged. That is why SetGlobalNurbsCurve keeps its copied form in a local.
std::span<const QelMathPoint> Poles(const QelMathNurbsMultiForm& form) {
  return {form.GetControlPoints(), static_cast<std::size_t>(form.GetNumberOfCPs())};
}

// Only x and y are kept, as the u and v of a p-curve: poles (1, 2, 0) and (3, 4, 0) give 1, 2, 3,
// 4.
std::vector<double> InterleavedUV(const QelMathNurbsMultiForm& form) {
  std::vector<double> uv;
  uv.reserve(2 * Poles(form).size());
  for (const QelMathPoint& pole : Poles(form)) uv.insert(uv.end(), {pole.GetX(), pole.GetY()});
  return uv;
}

// An unlimited form leaves the curve with the limits it was created with. Otherwise the form's
// limits are paired with the curve's own parameter reference, so the curve must exist first.
void ApplyLimits(const QelMathNurbsMultiForm& form, QelCurve& curve) {
  if (!form.IsLimited()) return;
  double start, end;
  form.GetLimits(start, end);
  curve.SetLimits(QelCrvLimits(start, end, curve.GetParamReference()));
}

/// The plane for p-curves that were given no surface. It dies with the last of them.
QelTemporary<QelPlane> PlaneUnless(const QelSurface* surface, const QelGeoFactory& factory) {
  // With a given surface the temporary is empty, so callers must pick between the surface and the
  // temporary's plane themselves.
  return QelTemporary<QelPlane>(surface ? nullptr : factory.CreatePlane(QelMathPlane()));
}

/// A new array of the curves that `convert` makes from the C2 pieces of the first form.
template <class Curve, class Convert>
Curve** ConvertC2Pieces(const QelMathNurbsMultiForm& multiform, double tolerance, int& count,
                        const Convert& convert) {
  // Reduction and split share this order. If they differed, knots would be reduced for one
  // continuity and the pieces cut at another.
  constexpr int kContinuity = 2;
  // The reduction edits its form in place, so it works on a copy and the caller's multiform keeps
  // its knots.
  QelMathNurbsMultiForm form = multiform.CopyForms(0, 1);
  // A zero or negative tolerance skips the reduction, and the form is split with its knots as they
  // are.
  if (tolerance > 0.0) {
    QelKnotReduction reduction;
    reduction.tolerance = tolerance;
    reduction.continuity = kContinuity;
    QelReduceKnots(form, reduction);
  }

  // Temporaries own the curves until all pieces are converted, so an exception from a later piece
  // does not lose the earlier ones.
  std::vector<QelTemporary<Curve>> curves;
  for (const QelMathNurbsMultiForm& piece : QelContinuousPieces(form, kContinuity)) {
    curves.emplace_back(convert(piece));
  }
  // Allocated before any curve is released: if this throws, the temporaries still own them all.
  // The caller ends up owning both the array, which comes from new[], and the curves.
  Curve** array = new Curve*[curves.size()];
  std::transform(curves.begin(), curves.end(), array, [](auto& curve) { return curve.Release(); });
  count = static_cast<int>(curves.size());
  return array;
}

/// A new array of the objects, which leave the temporaries' care.
template <class T>
T** HandOver(std::vector<QelTemporary<T>>& objects) {
  // The same order as in ConvertC2Pieces: allocate first, release after.
  T** array = new T*[objects.size()];
  // Releasing empties the temporaries but does not shorten the vector, so callers can still take
  // the count from its size.
  std::transform(objects.begin(), objects.end(), array,
                 [](auto& object) { return object.Release(); });
  return array;
}

QelMathGridOfPoints Poles(const QelMathNurbsBipar& bipar) {
  QelMathGridOfPoints grid;
  bipar.GetGridOfPoints(grid);
  return grid;
}

}  // namespace

// Index 0 is the first form; any further forms are ignored.
QelNurbsCurve* QelMathNurbsMultiForm::ConvertToNurbsCurve(const QelGeoFactory* factory) const {
  return ConvertToNthNurbsCurve(factory, 0);
}

QelNurbsCurve* QelMathNurbsMultiForm::CreateCurve(const QelGeoFactory* factory) const {
  return ConvertToNurbsCurve(factory);
}

QelNurbsCurve* QelMathNurbsMultiForm::ConvertToNthNurbsCurve(const QelGeoFactory* factory,
                                                             int formIndex) const {
  if (!factory || IsEmpty()) return nullptr;
  // A wanted form is first copied out alone, then converted through a second pass with index 0.
  // With three forms and index 2, the copy has one form, so that pass skips this branch and the
  // recursion ends.
  if (_FormCount > 1 || formIndex != 0) return CopyForms(formIndex, 1).ConvertToNurbsCurve(factory);
  // Just one form is left here, so the whole pole and weight arrays belong to this curve.
  QelNurbsCurve* curve =
      factory->CreateNurbsCurve(_Knots, IsRational(), Poles(*this), GetWeights());
  ApplyLimits(*this, *curve);
  return curve;
}

// Converts the first form only, reading its poles as (u, v) points on the surface.
QelPNurbs* QelMathNurbsMultiForm::ConvertToPNurbs(const QelGeoFactory* factory,
                                                  QelSurface* surface) const {
  if (!factory || IsEmpty()) return nullptr;
  const QelMathNurbsMultiForm form = CopyForms(0, 1);
  const QelTemporary<QelPlane> plane = PlaneUnless(surface, *factory);
  // The unnamed uv vector lives to the end of this statement, so its pointer serves this call
  // only. The knots come from the multiform itself, as its forms share them.
  QelPNurbs* curve = factory->CreatePNurbs(_Knots, IsRational(), InterleavedUV(form).data(),
                                           form.GetWeights(), surface ? surface : plane.Get());
  ApplyLimits(form, *curve);
  return curve;
}

QelNurbsCurve** QelMathNurbsMultiForm::ConvertToC2NurbsCurves(const QelGeoFactory* factory,
                                                              int& count, double tolerance) const {
  // Cleared before the early return, so a null result comes with a count of zero.
  count = 0;
  if (!factory || IsEmpty()) return nullptr;
  return ConvertC2Pieces<QelNurbsCurve>(
      *this, tolerance, count,
      [&](const QelMathNurbsMultiForm& piece) { return piece.ConvertToNurbsCurve(factory); });
}

QelPNurbs** QelMathNurbsMultiForm::ConvertToC2PNurbs(const QelGeoFactory* factory,
                                                     QelSurface* surface, int& count,
                                                     double tolerance) const {
  count = 0;
  if (!factory || IsEmpty()) return nullptr;
  // Made once, outside the conversion, so that all pieces lie on the same plane. Passing null on
  // would have ConvertToPNurbs make a separate plane for each piece.
  const QelTemporary<QelPlane> plane = PlaneUnless(surface, *factory);
  return ConvertC2Pieces<QelPNurbs>(
      *this, tolerance, count, [&](const QelMathNurbsMultiForm& piece) {
        return piece.ConvertToPNurbs(factory, surface ? surface : plane.Get());
      });
}

// Redefines an existing curve from the first form. Unlike ConvertToNurbsCurve, it does not pass on
// the form's limits.
void QelMathNurbsMultiForm::SetGlobalNurbsCurve(QelNurbsCurve* curve, int /*option*/) const {
  QelMathRequire(curve != nullptr, "curve", "null, where a curve is needed");
  const QelMathNurbsMultiForm form = CopyForms(0, 1);
  curve->Set(_Knots, IsRational(), Poles(form), form.GetWeights());
}

void QelMathNurbsMultiForm::SetGlobalPNurbs(QelPNurbs* curve, int /*option*/) const {
  QelMathRequire(curve != nullptr, "curve", "null, where a curve is needed");
  const QelMathNurbsMultiForm form = CopyForms(0, 1);
  curve->Set(_Knots, IsRational(), InterleavedUV(form).data(), form.GetWeights());
}

void QelMathNurbsMultiForm::VisuPoles(const QelGeoFactory* factory, QelCartesianPoint**& points,
                                      int& pointCount, QelLine**& lines, int& lineCount) const {
  // The outputs are reset before the guard, so an early return leaves null arrays and zero counts.
  points = nullptr;
  lines = nullptr;
  pointCount = lineCount = 0;
  if (!factory || IsEmpty()) return;

  std::vector<QelTemporary<QelCartesianPoint>> madePoints;
  for (const QelMathPoint& pole : Poles(*this)) {
    madePoints.emplace_back(factory->CreateCartesianPoint(pole));
  }
  // The legs along each form, then those across the forms.
  std::vector<QelTemporary<QelLine>> madeLines;
  // Coincident poles get no line, so lineCount can be lower than the number of legs.
  const auto addLeg = [&](const QelMathPoint& start, const QelMathPoint& end) {
    if (start.DistanceTo(end) > GetTolerance()->GetZeroLength())
      madeLines.emplace_back(factory->CreateLine(start, end));
  };
  // Poles and forms are numbered from 1 here. Two forms of three poles give 2 * 2 = 4 legs along
  // and 3 * 1 = 3 across, at most 7 lines.
  for (int form = 1; form <= _FormCount; ++form) {
    for (int pole = 1; pole < GetNumberOfCPsByForm(); ++pole) {
      addLeg(GetOneControlPoint(pole, form), GetOneControlPoint(pole + 1, form));
    }
  }
  for (int pole = 1; pole <= GetNumberOfCPsByForm(); ++pole) {
    for (int form = 1; form < _FormCount; ++form) {
      addLeg(GetOneControlPoint(pole, form), GetOneControlPoint(pole, form + 1));
    }
  }
  points = HandOver(madePoints);
  lines = HandOver(madeLines);
  pointCount = static_cast<int>(madePoints.size());
  lineCount = static_cast<int>(madeLines.size());
}

QelNurbsSurface* QelMathNurbsBipar::ConvertToNurbsSurface(const QelGeoFactory* factory,
                                                          int /*option*/) const {
  // Must come before the U knot vector is dereferenced below.
  if (!factory || IsEmpty()) return nullptr;
  QelNurbsSurface* surface = factory->CreateNurbsSurface(*GetKnotVectorU(), _KnotsV, IsRational(),
                                                         Poles(*this), GetWeights());
  // SetLimits takes both directions together, so one limited direction is enough to read both
  // pairs. QelSurLimits wants the two lows first, then the two highs.
  if (IsLimitedU() || IsLimitedV()) {
    double lowU, highU, lowV, highV;
    GetLimitsU(lowU, highU);
    GetLimitsV(lowV, highV);
    surface->SetLimits(QelSurLimits(lowU, lowV, highU, highV, surface->GetParamReference()));
  }
  return surface;
}

// Redefines an existing surface; the bipar's limits are not passed on. An empty bipar is refused,
// not skipped as in ConvertToNurbsSurface.
void QelMathNurbsBipar::SetGlobalNurbsSurface(QelNurbsSurface* surface, int /*option*/) const {
  QelMathRequire(surface != nullptr, "surface", "null, where a surface is needed");
  QelMathRequire(!IsEmpty(), "empty bipar", "empty, where poles are needed");
  surface->Set(*GetKnotVectorU(), _KnotsV, IsRational(), Poles(*this), GetWeights());
}

}  // namespace galvorn
