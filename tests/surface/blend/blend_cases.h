#pragma once

// Cases of blends between two sheets that face each other across a gap, and of the borders on
// them, shared by the family tests.

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "joint_measures.h"
#include "support/families.h"

namespace galvorn::blend_cases {

using joint_measures::SheetShape;

/// The supports of one row: the family sheet and its copy moved across a gap beyond the border,
/// along u (the border an iso u) or along v, and the curves that face each other across it.
struct Supports {
  QelNurbsSurface* first;
  QelNurbsSurface* second;
  QelPLine* onFirst;   ///< the border of the first sheet on the side of the gap
  QelPLine* onSecond;  ///< the border of the copy on the side of the gap
};

inline Supports FacingSupports(const QelGeoFactory& model, const test::FamilyRow& row,
                               bool alongU) {
  Supports supports;
  supports.first = test::FamilySurface(model, row);
  const int countU = supports.first->GetNumberOfControlPointsU();
  const int countV = supports.first->GetNumberOfControlPointsV();
  // The sheet's poles stand 1.6 apart along its u and 1.3 along its v, at size 1: the copy lies
  // 3 beyond.
  const QelMathVector across = alongU ? QelMathVector(1.6 * (countU - 1) + 3, 0.4, 0.5)
                                      : QelMathVector(0.3, 1.3 * (countV - 1) + 3, 0.5);
  supports.second = joint_measures::MovedCopy(model, *supports.first, row.Turn(across) * row.size);
  const auto border = [&](const QelNurbsSurface* sheet, bool nearSide) {
    const QelSurLimits& l = sheet->GetLimits();
    if (alongU) {
      // The last u lies on the side of the gap, the first u for a reversed row.
      const bool last = row.reversed == nearSide;
      const double u = last ? l.GetUHigh() : l.GetULow();
      return model.CreatePLine(QelSurParam(u, l.GetVLow()), QelSurParam(u, l.GetVHigh()), sheet);
    }
    const double v = nearSide ? l.GetVLow() : l.GetVHigh();
    return model.CreatePLine(QelSurParam(l.GetULow(), v), QelSurParam(l.GetUHigh(), v), sheet);
  };
  supports.onFirst = border(supports.first, false);
  supports.onSecond = border(supports.second, true);
  return supports;
}

/// Owns an analytic blend for one test.
struct AnalyticBlendHolder {
  QelAnalyticBlendSurface* blend = nullptr;
  ~AnalyticBlendHolder() { Remove(blend); }
  QelAnalyticBlendSurface* operator->() const { return blend; }
};

/// One side of a surface-surface blend: a sheet and where its border lies.
struct BlendSide {
  SheetShape sheet;
  bool atLastU = false;   ///< the border is the last u of the sheet, not its first
  bool reversed = false;  ///< the border runs towards decreasing v
  double inside = 0;      ///< the border lies this far inside the sheet, as a share of its u range
};

struct BlendCase {
  std::string name;
  BlendSide first, second;
  int continuity;
  int tangentLengthMode;
};

/// The sheet P beyond x = 0 and the sheet Q beyond x = -1, facing it across; the size and the
/// origin scale and move both.
inline SheetShape FacingSheet(bool second, double size, const QelMathVector& origin) {
  SheetShape shape;
  shape.size = size;
  shape.origin = origin;
  if (second) {
    shape.map = [](double a, double b) {
      return QelMathPoint(-1 - 2.5 * a + 0.3 * b, 2 * b + 0.1 * a * a,
                          0.2 * std::cos(2 * a - b) + 0.4 * a);
    };
  }
  return shape;
}

/// A sheet gathered into a pole: at b = 0 every a maps to the origin, so that the row along the
/// border a = 0 at its start is one point, its leg across null, and its normal there a limit.
inline QelMathPoint PoleSheetPoint(double a, double b) {
  return QelMathPoint(3 * a * b + 0.2 * b * b, 2 * b + 0.1 * a * a * b,
                      0.3 * std::sin(1.3 * a * b + 2 * b) + 0.2 * a * b);
}

/// Turns a sheet so that its border a = 0 lies at the last u: a runs backwards.
inline SheetShape AtLastU(SheetShape shape) {
  const auto inner = shape.map;
  shape.map = [inner](double a, double b) {
    return inner ? inner(1 - a, b)
                 : QelMathPoint(3 * (1 - a) + 0.2 * b * b, 2 * b + 0.1 * (1 - a) * (1 - a),
                                0.3 * std::sin(1.3 * (1 - a) + 2 * b) + 0.2 * (1 - a) * b);
  };
  return shape;
}

inline QelPLine* Border(const QelGeoFactory& factory, const QelNurbsSurface* sheet,
                        const BlendSide& side) {
  const QelSurLimits& l = sheet->GetLimits();
  const double width = l.GetUHigh() - l.GetULow();
  const double u =
      side.atLastU ? l.GetUHigh() - side.inside * width : l.GetULow() + side.inside * width;
  const double v0 = side.reversed ? l.GetVHigh() : l.GetVLow();
  const double v1 = side.reversed ? l.GetVLow() : l.GetVHigh();
  return factory.CreatePLine(QelSurParam(u, v0), QelSurParam(u, v1), sheet);
}

/// A case on the facing sheets at `size` and `origin`, of uneven knots: P of degrees 3 x 4, Q of
/// 5 x `secondDegreeV` on a v range of its own.
inline BlendCase FacingCase(std::string name, double size, const QelMathVector& origin,
                            int continuity, int secondDegreeV, int tangentLengthMode = 0) {
  BlendCase row{std::move(name),
                {FacingSheet(false, size, origin)},
                {FacingSheet(true, size, origin)},
                continuity,
                tangentLengthMode};
  row.first.sheet.degreeU = 3;
  row.first.sheet.degreeV = 4;
  row.first.sheet.innerU = {0.15, 0.55};
  row.first.sheet.innerV = {0.3, 0.42, 0.8};
  row.second.sheet.degreeU = 5;
  row.second.sheet.degreeV = secondDegreeV;
  row.second.sheet.innerU = {0.62};
  row.second.sheet.innerV = {0.5};
  row.second.sheet.firstV = 2;
  row.second.sheet.lastV = 5.5;
  return row;
}

/// The same case turned: P rational with its border at its last u, Q's border reversed.
inline BlendCase Turned(BlendCase row) {
  row.name += ", rational, reversed, last u";
  row.first.sheet.rational = true;
  row.first.sheet = AtLastU(row.first.sheet);
  row.first.atLastU = true;
  row.second.reversed = true;
  return row;
}

/// Where a family lies: "size s" near the origin, "far, size s" away from it.
inline std::string Where(double size, const QelMathVector& origin) {
  return (origin.Norm() > 0 ? "far, size " : "size ") + std::to_string(size);
}

/// The geometric blend between two chains at continuity G1 or G2 with both, or without a second
/// chain the extrapolation beyond the first, in its default configuration: not yet run.
inline std::unique_ptr<QelGeometricBlendSurface> GeometricBlendOf(
    QelGeoFactory* model, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* first,
    QelFrFCompositeCurve* second, int continuity) {
  std::unique_ptr<QelGeometricBlendSurface> blend(
      second ? CreateGeometricBlendSurface(model, configuration, first, second, QelSkillAdvanced)
             : CreateGeometricExtrapolSurface(model, configuration, first, nullptr, nullptr,
                                              QelSkillAdvanced));
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  blend->SetContinuity(1, continuity);
  if (second) blend->SetContinuity(2, continuity);
  return blend;
}

/// Runs the blend: false, with the error's text, where it is refused.
inline bool Runs(QelGeometricBlendSurface& blend, std::string& error) {
  try {
    blend.Run();
  } catch (const QelError& refusal) {
    error = refusal.what();
    return false;
  }
  return true;
}

}  // namespace galvorn::blend_cases
