#include <algorithm>
#include <cmath>
#include <string>

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/connect_rows.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "surface/blend/analytic_match_cx2.h"

namespace galvorn {

namespace {

QelMathVector UnitOr(const QelMathVector& vector, const QelMathVector& fallback) {
  const double norm = vector.Norm();
  return norm > 0 ? vector * (1 / norm) : fallback;
}

/// The free-edge switch: the integer value of the variable, read at each run; 1 from the level
/// that makes it the rule.
int FreeEdgeSwitch(int level) {
  if (level >= QelVyrVersionLevel_MatchingFreeEdge) return 1;
  const std::optional<std::string> value = QelGetEnvValue("Vornix_Orvo_MATCHING_FREE_EDGE");
  if (!value) return 0;
  try {
    return std::stoi(*value);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

/// The result patch being written and the patch before the rows were written.
struct QelAnalyticMatchSurfaceCx2::RunData {
  std::unique_ptr<QelFrFNurbsBipar> result;
  std::unique_ptr<QelFrFNurbsBipar> reference;
};

void QelAnalyticMatchSurfaceCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  SaveDump("AnalyticMatchRun", "AnalyticMatchRun-");
  if (_WorkingPatch == nullptr) QelVyrRaiseNull();
  RunData run;
  run.result = std::make_unique<QelFrFNurbsBipar>(*_WorkingPatch);
  run.reference = std::make_unique<QelFrFNurbsBipar>(*_WorkingPatch);
  WriteMatchedRows(run);
  if (_Diffusion != 0) DiffuseDisplacement(run);
  RestoreDegreeAcross(run);
  RestoreDegreeAlong(run);
  RestoreKnotsAlong(run);
}

// Matched rows
// -------------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::WriteMatchedRows(RunData& run) const {
  // The circle-like rule reads the third pole across, so it needs three at least.
  if (_CircularTangent == 1 && _Continuity == 1 && _PolesAcross >= 3) {
    WriteCircleLikeRows(run);
    return;
  }
  if (_RowsBuilder == nullptr) QelVyrRaiseNull();
  // The curvature row stands for a second derivative across, which a patch of degree 1 across
  // lacks (the connection formula divides by the degree minus 1). Such a patch keeps its degree
  // when its poles across are enough for the rows; G2 there is refused by name, before the
  // surface is touched, and `SetTransversalDegree` gives it the degree it needs.
  if (_Continuity == 2 && _CurrentDegreeAcross < 2) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "GeoMatchContinuity",
                         QelDescribeValue("2 needs degree 2 across, where the surface has %d: "
                                          "SetTransversalDegree gives it",
                                          _CurrentDegreeAcross));
  }
  _RowsBuilder->SetTangentRatios(_TangentRatios[0], _TangentRatios[1]);
  _RowsBuilder->SetEndAngles(_EndAngles[0], _EndAngles[1]);
  _RowsBuilder->SetCurvatureRatios(_CurvatureRatios);
  _RowsBuilder->BuildRows();
  QelFrFNurbsMultiForm* raw = nullptr;
  _RowsBuilder->GetResult(raw);
  const std::unique_ptr<QelFrFNurbsMultiForm> rows(raw);
  if (rows == nullptr) QelVyrRaiseNull();
  const int n = std::min(_PolesAlong, rows->GetNumberOfCPsByForm());
  for (int k = 1; k <= _Continuity + 1; ++k) {
    for (int i = 1; i <= n; ++i) {
      SetSidePole(*run.result, i, k, rows->GetOneControlPoint(i, k));
      if (_PatchRational) SetSideWeight(*run.result, i, k, rows->GetOneWeight(i, k));
    }
  }
}

/// The tangent pole at the length of a circle-like arc: from the third pole (and the fourth when
/// there is one) the cross column is bent as an arc through the border along the comb's tangent.
void QelAnalyticMatchSurfaceCx2::WriteCircleLikeRows(RunData& run) const {
  const double cosineThreshold = Tolerance()->GetZeroRatio();
  const int n = std::min(_PolesAlong, _WorkingComb->GetNumberOfCPsByForm());
  for (int i = 1; i <= n; ++i) {
    const QelMathPoint c1 = _WorkingComb->GetOneControlPoint(i, 1);
    const QelMathPoint c2 = _WorkingComb->GetOneControlPoint(i, 2);
    const QelMathVector t = UnitOr(c2 - c1, QelMathVector(1, 0, 0));
    const QelMathPoint p3 = SidePole(*run.result, i, 3);
    double d = 0;
    if (_PolesAcross < 4) {
      const QelMathVector toThird = p3 - c1;
      const double length = toThird.Norm();
      const QelMathVector u = UnitOr(toThird, QelMathVector(1, 0, 0));
      const double cosine = std::clamp(t.Dot(u), 0.0, 1.0);
      d = length;
      if (cosine >= cosineThreshold && length / (2 * cosine) <= length) {
        d = length / (2 * cosine);
      }
    } else {
      const QelMathPoint p4 = SidePole(*run.result, i, 4);
      const QelMathVector a = UnitOr(c1 - p4, QelMathVector(1, 0, 0));
      const QelMathVector b = UnitOr(p3 - p4, QelMathVector(1, 0, 0));
      const double length = (c1 - p4).Norm();
      const double alpha1 = std::acos(std::clamp(b.Dot(a), 0.0, 1.0));
      const double alpha2 = std::acos(std::clamp(t.Dot(-a), 0.0, 1.0));
      d = 2 * length / (3 * (1 + std::cos(0.5 * (alpha1 + alpha2))));
    }
    SetSidePole(*run.result, i, 1, c1);
    SetSidePole(*run.result, i, 2, c1 + d * t);
    if (_PatchRational) {
      SetSideWeight(*run.result, i, 1, 1.0);
      SetSideWeight(*run.result, i, 2, 1.0);
    }
  }
}

// Diffusion
// ------------------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::DiffuseDisplacement(RunData& run) const {
  const int level = GetVyrLevel(_Configuration, "");
  const int c = _Continuity;
  const int o = _OppositeContinuity;
  const bool freeEdge =
      level >= QelVyrVersionLevel_SubdivMatchJournal && o == -1 && FreeEdgeSwitch(level) != 0;
  const int shares = freeEdge ? _PolesAcross - c - 1 : _PolesAcross - c - 2;
  if (shares <= 0) return;
  const int lastMoved = freeEdge ? _PolesAcross : c + 1 + shares - o;
  std::vector<QelMathVector> displacements(_PolesAlong);
  for (int i = 1; i <= _PolesAlong; ++i) {
    const QelMathVector delta =
        SidePole(*run.result, i, c + 1) - SidePole(*run.reference, i, c + 1);
    displacements[i - 1] = delta;
    for (int k = c + 2, j = 0; k <= lastMoved; ++k, ++j) {
      const double share = freeEdge ? 1.0 : double(shares - j) / (shares + 1);
      SetSidePole(*run.result, i, k, SidePole(*run.result, i, k) + share * delta);
    }
  }
  if (o != 0) KeepOppositeBorder(run, displacements, shares);
}

/// The rows before the opposite border come from the vertex modification, which keeps the
/// opposite continuity there while it moves them by the last shares of the displacement.
void QelAnalyticMatchSurfaceCx2::KeepOppositeBorder(RunData& run,
                                                    const std::vector<QelMathVector>& displacements,
                                                    int shares) const {
  const int o = _OppositeContinuity;
  QelMathGridOfVectors grid(_PolesU, _PolesV);
  for (int i = 1; i <= _PolesAlong; ++i) {
    for (int m = 1; m <= 3; ++m) {
      if (m > std::max(o, 1)) break;
      const int k = _PolesAcross - m;
      if (k < 1) break;
      int iU = 0, iV = 0;
      SideToPatch(i, k, iU, iV);
      grid.SetVector(displacements[i - 1] * (double(m) / (shares + 1)), iU - 1, iV - 1);
    }
  }
  QelNurbsSurface* surface = run.result->ConvertToNurbsSurface(_ImplicitFactory, 0);
  if (surface == nullptr) QelVyrRaiseNull();
  // Borders in the order v min, v max, u min, u max, that is sides 0, 2, 1, 3.
  static constexpr int kSideOfBorder[4] = {0, 2, 1, 3};
  const int opposite = (_MatchedSide + 2) % 4;
  int borders[4];
  for (int b = 0; b < 4; ++b) borders[b] = kSideOfBorder[b] == opposite ? o : -1;
  {
    const std::unique_ptr<QelSurVertexG2Modification> modification(
        QelCreateSurVertexG2Modification(_ImplicitFactory, _Configuration, surface, borders[0],
                                         borders[1], borders[2], borders[3], &grid));
    if (modification == nullptr) QelVyrRaiseNull();
    modification->Run();
  }
  if (o >= 1) {
    const QelFrFNurbsBipar modified(PatchConfiguration(), surface, nullptr, Tolerance());
    for (int i = 1; i <= _PolesAlong; ++i) {
      for (int m = 1; m <= o; ++m) {
        const int k = _PolesAcross - m;
        if (k < 1) break;
        SetSidePole(*run.result, i, k, SidePole(modified, i, k));
      }
    }
  }
  _ImplicitFactory->Remove(surface);
}

// Degrees and knots
// -----------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::RestoreDegreeAcross(RunData& run) {
  const int target = _RequestedDegreeAcross > 0 ? _RequestedDegreeAcross : _InitialDegreeAcross;
  _ResultDegreeAcross = _CurrentDegreeAcross;
  if (_CurrentDegreeAcross <= target) return;
  QelMathPoint origin;
  QelMathVector direction;
  const bool line = FindCornerLine(*run.result, origin, direction);
  int count = _CurrentDegreeAcross - target;
  if (_IsoKind == QelIsoParameterU) {
    run.result->DecreaseDegreeU(count);
  } else {
    run.result->DecreaseDegreeV(count);
  }
  _ResultDegreeAcross -= count;
  if (!line) return;
  const auto project = [&](int iU, int iV) {
    const QelMathPoint& pole = run.result->GetOneControlPoint(iU, iV);
    run.result->SetOneControlPoint(iU, iV, origin + direction * (pole - origin).Dot(direction));
  };
  if (_IsoKind == QelIsoParameterU) {
    project(2, 1);
    project(2, 2);
  } else {
    project(1, 2);
    project(2, 2);
  }
}

/// A patch of one arc, linear along and raised to a cubic across, whose two border rows each lie
/// in a plane: when the planes are about perpendicular, their line is where the second row
/// belongs once the degree across is lowered again.
bool QelAnalyticMatchSurfaceCx2::FindCornerLine(const QelFrFNurbsBipar& patch, QelMathPoint& origin,
                                                QelMathVector& direction) const {
  if (_InitialDegreeAlong != 1 || _InitialSpansAlong != 1 || _InitialSpansAcross != 1 ||
      _RequestedDegreeAcross != 2) {
    return false;
  }
  const QelTolerance& tolerance = *Tolerance();
  const double threshold =
      GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep15
          ? tolerance.GetNoiseRatio() * tolerance.GetNoiseRatio() * tolerance.GetSquaredScale()
          : tolerance.GetNoiseLength() * tolerance.GetNoiseLength();
  const double angleLimit = 2 * _Factory->GetResolution(1);
  const bool isoU = _IsoKind == QelIsoParameterU;
  if ((isoU ? patch.GetDegreeU() : patch.GetDegreeV()) != 3) return false;
  const auto pole = [&](int a, int b) -> const QelMathPoint& {
    return isoU ? patch.GetOneControlPoint(a, b) : patch.GetOneControlPoint(b, a);
  };
  // Across index a (1 to 4), along index b (1 to 2).
  const auto rowPlane = [&](int border, int inner, QelMathVector& normal) {
    const QelMathVector e = pole(border, 2) - pole(border, 1);
    const QelMathVector n1 = (pole(inner, 1) - pole(border, 1)).Cross(e);
    const QelMathVector n2 = (pole(inner, 2) - pole(border, 2)).Cross(e);
    if (n1.Dot(n1) <= threshold || n2.Dot(n2) <= threshold) return false;
    if (n1.GetAngleTo(n2) >= angleLimit) return false;
    normal = n1 + n2;
    return true;
  };
  QelMathVector normal1, normal2;
  if (!rowPlane(1, 2, normal1) || !rowPlane(4, 3, normal2)) return false;
  const double angle = normal1.GetAngleTo(normal2);
  constexpr double kPi = 3.14159265358979323846;
  if (angle < kPi / 2 - kPi / 8 || angle > kPi / 2 + kPi / 8) return false;
  // The line of the planes through pole(1, 1) and pole(4, 1).
  const QelMathVector along = normal1.Cross(normal2);
  const double squared = along.Dot(along);
  if (!(squared > 0)) return false;
  const double h1 = normal1.Dot(QelMathVector(pole(1, 1)));
  const double h2 = normal2.Dot(QelMathVector(pole(4, 1)));
  const QelMathVector point =
      (h1 * normal2.Cross(along) + h2 * along.Cross(normal1)) * (1 / squared);
  origin = QelMathPoint(point);
  direction = along * (1 / std::sqrt(squared));
  return true;
}

void QelAnalyticMatchSurfaceCx2::RestoreDegreeAlong(RunData& run) {
  _ResultDegreeAlong = _CurrentDegreeAlong;
  const int decrease =
      _RequestedDegreeAlong > 0
          ? _CurrentDegreeAlong - std::max(_RequestedDegreeAlong, _InitialDegreeAlong)
          : _CurrentDegreeAlong - _InitialDegreeAlong;
  if (_FreeKnots != 0 || decrease <= 0) return;
  int count = decrease;
  if (_IsoKind == QelIsoParameterU) {
    run.result->DecreaseDegreeV(count);
  } else {
    run.result->DecreaseDegreeU(count);
  }
  _ResultDegreeAlong -= count;
}

/// Whether the target comb is a fit of the target rather than its support's own rows: the comb of
/// a rational support comes out polynomial, on more spans than the support has. The rows written
/// on its knots are then not held by the support's knots along, and the fit back onto them left
/// the border up to 1.8 resolutions from the target and its normal 2 degrees off.
bool QelAnalyticMatchSurfaceCx2::IsTargetCombFitted() const {
  if (!_TargetIsPLine || _TargetSupport == nullptr || _TargetComb == nullptr) return false;
  if (!_TargetSupport->IsATypeOf(QelNurbsSurfaceType)) return false;
  return static_cast<const QelNurbsSurface*>(_TargetSupport)->IsRational() &&
         !_TargetComb->IsRational();
}

void QelAnalyticMatchSurfaceCx2::RestoreKnotsAlong(RunData& run) {
  QelFrFNurbsMultiForm border(PatchConfiguration(), *run.result, _AlongDirection, Tolerance());
  border.ChangeParametricSpace(_AlongRange[0], _AlongRange[1]);
  if (_FreeKnots == 0 && _RequestedDegreeAlong > 0) {
    QelKnotVector knots = *_SupportKnotsAlong;
    if (_RequestedDegreeAlong > knots.GetDegree()) knots.SetDegree(_RequestedDegreeAlong);
    border.ChangeKnotVector(knots);
    if (_RequestedDegreeAlong < _InitialDegreeAlong) {
      border.DecreaseDegree(_InitialDegreeAlong - _RequestedDegreeAlong);
    }
    _ResultDegreeAlong = border.GetDegree();
  } else if (_FreeKnots == 0 && !IsTargetCombFitted()) {
    border.ChangeKnotVector(*_SupportKnotsAlong);
  } else if (_CombKnotsAlong != nullptr) {
    border.ChangeKnotVector(*_CombKnotsAlong);
  }
  run.result->SetGlobal(border, _AlongDirection);
  run.result->SetGlobalNurbsSurface(_Support, 1);
}

// End transitions
// -------------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::GetEndTransitions(QelMathDirection& start, QelMathDirection& end,
                                                   double* angles) {
  if (angles != nullptr) {
    angles[0] = _MeasuredAngles[0];
    angles[1] = _MeasuredAngles[1];
  }
  const int former = _Continuity;
  SetContinuity(1);
  Run();
  const QelFrFNurbsBipar patch(PatchConfiguration(), _Support, nullptr);  // default tolerance
  const int along =
      _MatchedSide == 0 || _MatchedSide == 2 ? patch.GetNumberOfCPsU() : patch.GetNumberOfCPsV();
  // The side coordinates of the caller's surface, which may have other counts than the working
  // patch's.
  const auto pole = [&](int i, int k) -> const QelMathPoint& {
    const int nU = patch.GetNumberOfCPsU(), nV = patch.GetNumberOfCPsV();
    switch (_MatchedSide) {
      case 0:
        return patch.GetOneControlPoint(i, k);
      case 2:
        return patch.GetOneControlPoint(i, nV + 1 - k);
      case 1:
        return patch.GetOneControlPoint(k, i);
      default:
        return patch.GetOneControlPoint(nU + 1 - k, i);
    }
  };
  const QelMathVector first = UnitOr(pole(1, 2) - pole(1, 1), QelMathVector(1, 0, 0));
  const QelMathVector last = UnitOr(pole(along, 2) - pole(along, 1), QelMathVector(1, 0, 0));
  start = QelMathDirection(_BoundarySign == 1 ? first : last);
  end = QelMathDirection(_BoundarySign == 1 ? last : first);
  SetContinuity(former);
  Run();
}

}  // namespace galvorn
