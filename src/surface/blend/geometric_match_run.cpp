#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/poles_along_chain.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/poles_along.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "surface/blend/geometric_match_run.h"

namespace galvorn {
namespace {

/// Whether a support of the chain has a null partial at an end of one of its curves, by the
/// rounding of coordinates as far out as the point: a pole, beside which the curvature across
/// grows as the inverse of the distance to it.
bool EndsAtAPole(const QelFrFCompositeCurve& chain) {
  for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
    for (const int side : {0, 1}) {
      QelSurface* support = nullptr;
      QelSurParam at;
      QelMathVector normal;
      chain.EvalSupport(chain.GetCurveExtremityPosition(i, side), support, at, normal);
      if (support && support->HasNullPartial(at, QelNullPartial::kCoordinateRounding)) return true;
    }
  }
  return false;
}

bool EndsAtAPole(const QelPLine& line) {
  const QelSurface& support = *line.GetSupport();
  return support.HasNullPartial(line.EvalSurParam(line.GetStartLimit()),
                                QelNullPartial::kCoordinateRounding) ||
         support.HasNullPartial(line.EvalSurParam(line.GetEndLimit()),
                                QelNullPartial::kCoordinateRounding);
}

bool PassesOverAPole(const QelFrFCompositeCurve& chain) {
  return !QelFrFPolesAlongChain(chain).empty();
}

bool PassesOverAPole(const QelPLine& line) {
  const QelCrvLimits limits = line.GetLimits();
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  const auto at = [&](double s) {
    return line.EvalSurParam(line.CreateParam(low + s * (high - low)));
  };
  return !QelPoleSharesAlong(*line.GetSupport(), at).empty();
}

}  // namespace

void QelGeometricMatchSurfaceCx2::PoleIndices(const QelFrFNurbsBipar& bipar, int k, int row,
                                              int& iU, int& iV) const {
  switch (_Side) {
    case 0:
      iU = k, iV = row;
      break;
    case 1:
      iU = row, iV = k;
      break;
    case 2:
      iU = k, iV = bipar.GetNumberOfCPsV() + 1 - row;
      break;
    default:
      iU = bipar.GetNumberOfCPsU() + 1 - row, iV = k;
      break;
  }
}

QelMathPoint QelGeometricMatchSurfaceCx2::BoundaryPole(const QelFrFNurbsBipar& bipar, int k,
                                                       int row) const {
  int iU = 0, iV = 0;
  PoleIndices(bipar, k, row, iU, iV);
  return bipar.GetOneControlPoint(iU, iV);
}

void QelGeometricMatchSurfaceCx2::SetBoundaryPole(QelFrFNurbsBipar& bipar, int k, int row,
                                                  const QelMathPoint& point) const {
  int iU = 0, iV = 0;
  PoleIndices(bipar, k, row, iU, iV);
  bipar.SetOneControlPoint(iU, iV, point);
}

void QelGeometricMatchSurfaceCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  QelVyrOutput::GetOut() << " _PlanarOption = " << _PlanarOption << '\n';
  RunState state;
  state.planarConfiguration =
      _Configuration && Level() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV17
          ? _Configuration
          : nullptr;
  // A target on the very surface to match: nothing to do.
  const auto* first = QelCast<QelPCurve>(_Target->GetCurve(0));
  if (first && first->GetSupport() == _Boundary->GetSupport()) return;
  if (!_RaisedBipar || !_Marching || !_Coupling || !_Shape) QelVyrRaiseNull();
  RefuseCurvatureAtPoles();

  _WorkingBipar = std::make_unique<QelFrFNurbsBipar>(*_RaisedBipar);
  state.continuity = _Continuity;
  state.diffusion = _Diffusion;
  // The rows are put back however the run ends.
  QelScopeExit restore([&] {
    _Continuity = state.continuity;
    _Diffusion = state.diffusion;
  });
  if (_PlanarOption != 0) {
    // Only the border row is fitted; the planar pass builds the others.
    _Continuity = 0;
    _Diffusion = 0;
  }
  MarchSections(state);
  MapSamplesToBoundary(state);
  FitSectionRows(state);
  if (_FreeKnots) {
    _WorkingBipar->ChangeKnotVector(*state.fitted->GetKnotVector(), AlongDirection());
    _PolesU = _WorkingBipar->GetNumberOfCPsU();
    _PolesV = _WorkingBipar->GetNumberOfCPsV();
    _PolesAlong = _IsoKind == 1 ? _PolesV : _PolesU;
    _PolesAcross = _IsoKind == 1 ? _PolesU : _PolesV;
  }
  SetSectionRows(*state.fitted);
  if (_Diffusion) DiffuseDeformation();
  RestoreDegrees(state);
  if (_IsoKind == 1) {
    _WorkingBipar->ChangeParametricSpaceLimitsV(_KnotRangeAlong[0], _KnotRangeAlong[1]);
  } else {
    _WorkingBipar->ChangeParametricSpaceLimitsU(_KnotRangeAlong[0], _KnotRangeAlong[1]);
  }
  _WorkingBipar->SetGlobalNurbsSurface(_InputSurface, 0);
  state.fitted.reset();
  state.sections.reset();
  if (_PlanarOption == 0) {
    _WorkingBipar.reset();
    return;
  }
  _Continuity = state.continuity;
  _Diffusion = state.diffusion;
  RunPlanarPass(state);
}

/// Where the target or the border ends at a pole of its support, no rows keep the curvature
/// across up to it: from the level that takes poles so, curvature continuity is refused there,
/// before anything changes; from the level that looks along the curves, also where one passes
/// over a pole inside its range (a row of its support gathered into a point that it crosses).
/// Before it the rows were fitted through sections whose curvature across grew without bound, and a
/// match onto a curve from a pole missed the target's curvature across by 2.3 to 3.6 times it along
/// the whole border, while its report raised at the pole.
void QelGeometricMatchSurfaceCx2::RefuseCurvatureAtPoles() const {
  if (_Continuity != 2 || Level() < QelVyrVersionLevel_Chain_SupportNormalLimitAtPoles) return;
  const bool atAPole = Level() >= QelVyrVersionLevel_Chain_PolesAlongSupportCurves
                           ? PassesOverAPole(*_Target) || PassesOverAPole(*_Boundary)
                           : EndsAtAPole(*_Target) || EndsAtAPole(*_Boundary);
  if (atAPole) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "GeoMatchContinuity",
                         "2 is refused where the target or the border passes over a pole of its "
                         "support: at most 1 there");
  }
}

void QelGeometricMatchSurfaceCx2::MarchSections(RunState& state) {
  int count = 0;
  QelFrFNurbsMultiForm** forms = _Marching->GetCubicMultiForms(count);
  if (!forms || count < 1 || !forms[0]) {
    for (int i = 0; i < count; ++i) delete forms[i];
    delete[] forms;
    QelVyrRaiseNull();
  }
  state.sections.reset(forms[0]);
  for (int i = 1; i < count; ++i) delete forms[i];
  delete[] forms;
  const QelMathSetOfPointsND* samples = _Marching->GetSampleParameters();
  if (!samples) QelVyrRaiseNull();
  // Marching parameters back to coupling parameters.
  const double scale = _Shape->GetParameterScale();
  const QelMathInterval* domain = _Shape->GetDomain(0);
  if (!domain || scale == 0.0) QelVyrRaiseNull();
  state.count = samples->GetNumberOfPoints();
  state.parameters.resize(state.count);
  for (int i = 0; i < state.count; ++i) {
    state.parameters[i] = samples->GetPoint(i)[0] / scale + domain->GetStart();
  }
  state.rows = _MovedRows;
  if (state.sections->GetNumberOfForms() != state.count ||
      state.sections->GetNumberOfCPsByForm() < state.rows) {
    QelVyrRaiseNull();
  }
}

void QelGeometricMatchSurfaceCx2::MapSamplesToBoundary(RunState& state) {
  const int n = state.count;
  std::vector<QelFrFCCvParam> positions(4);
  _Coupling->GetCcvParamsOnAllGuides(state.parameters.front(), positions.data());
  QelFrFCCvParam targetFirst = positions[0];
  const QelFrFCCvParam rowFirst = positions[2];
  _Coupling->GetCcvParamsOnAllGuides(state.parameters.back(), positions.data());
  QelFrFCCvParam targetLast = positions[0];
  const QelFrFCCvParam rowLast = positions[2];
  // Lengths along the whole target chain, whichever way it runs against the border.
  const bool reversed = targetLast < targetFirst;
  if (reversed) std::swap(targetFirst, targetLast);
  const double targetLength = _Target->GetLength(targetFirst, targetLast);
  const double rowLength = _BoundaryRowCurve->GetLength(rowFirst, rowLast);
  const double rowStart = _BoundaryRowCurve->GetLength(
      QelFrFCCvLimits(_BoundaryRowCurve).GetLimit(QelFrFCompositeCurve::kStart), rowFirst);
  state.boundaryParameters.resize(n);
  for (int i = 0; i < n; ++i) {
    _Coupling->GetCcvParamsOnAllGuides(state.parameters[i], positions.data());
    const double l = reversed ? _Target->GetLength(positions[0], targetLast)
                              : _Target->GetLength(targetFirst, positions[0]);
    const double fraction = targetLength > 0.0 ? l / targetLength : 0.0;
    QelFrFCCvParam onRow = rowFirst;
    _BoundaryRowCurve->GetParamFromLength(rowStart + fraction * rowLength, onRow);
    state.boundaryParameters[i] = onRow.GetCrvParam().GetParam();
  }
  if (_KnotCountAlong <= 2) return;
  // The samples that lie on interior knots take the knots' places in the fit.
  const double eps = Tolerance().GetNoiseLength();
  std::size_t knot = 0;
  for (int i = 0; i < n && knot < _StopParameters.size(); ++i) {
    if (std::abs(state.parameters[i] - _StopParameters[knot]) < eps) {
      _StopKnotIndices[knot] = i + 1;
      ++knot;
    }
  }
}

void QelGeometricMatchSurfaceCx2::FitSectionRows(RunState& state) {
  const int n = state.count, rows = state.rows;
  const QelMathPoint* poles = state.sections->GetControlPoints();
  std::unique_ptr<QelFitting> fitting(
      CreateFitting(nullptr, _Factory->GetResolution(0), QelSkillAdvanced, _Factory));
  if (!fitting) QelVyrRaiseNull();
  if (!_FreeKnots) fitting->SetDegree(_DegreeAlongUsed);
  fitting->SetSizes(rows, n);
  for (int r = 1; r <= rows; ++r) {
    QelMathSetOfPointsNDTwoTangents row(3, n);
    for (int i = 0; i < n; ++i) row.AddPoint(poles[(r - 1) * n + i]);
    fitting->SetPoints(r, row);
  }
  fitting->SetParameters(state.boundaryParameters.data());
  if (!_FreeKnots) {
    if (_KnotCountAlong > 2) {
      fitting->SetImposedKnots(_KnotCountAlong - 2, _StopKnotIndices.data(),
                               _StopContinuities.data());
    }
    fitting->FreezeKnots();
  }
  try {
    fitting->Run();
  } catch (const QelError&) {
    _WorkingBipar.reset();
    throw;
  }
  state.fitted.reset(fitting->GetMultiForm());
  if (!state.fitted) QelVyrRaiseNull();
}

void QelGeometricMatchSurfaceCx2::SetSectionRows(const QelFrFNurbsMultiForm& rows) {
  const bool rational = _WorkingBipar->IsRational();
  const auto replace = [&](int k, int row) {
    int iU = 0, iV = 0;
    PoleIndices(*_WorkingBipar, k, row, iU, iV);
    _WorkingBipar->SetOneControlPoint(iU, iV, rows.GetOneControlPoint(k, row));
    // The fitted rows are polynomial: on a rational surface they take weight 1. The rows that
    // diffusion or the planar pass move later keep their weights.
    if (rational) _WorkingBipar->SetOneWeight(iU, iV, 1.0);
  };
  for (int k = 1; k <= _PolesAlong; ++k) {
    replace(k, 1);
    if (_Continuity >= 1) replace(k, 2);
    if (_Continuity == 2) replace(k, 3);
  }
}

void QelGeometricMatchSurfaceCx2::DiffuseDeformation() {
  const int m = _PolesAcross - _OppositeContinuity - _Continuity;
  const int n = m - 2;
  QelFrFNurbsBipar before(*_RaisedBipar);
  const QelKnotVector* knots =
      _IsoKind == 1 ? _WorkingBipar->GetKnotVectorV() : _WorkingBipar->GetKnotVectorU();
  before.ChangeKnotVector(*knots, AlongDirection(), 2, 2);
  if (n <= 0) return;
  const int last = _Continuity + 1;
  for (int k = 1; k <= _PolesAlong; ++k) {
    // The displacement of the last moved row.
    const QelMathVector delta = GetBoundaryPole(k, _Continuity) - BoundaryPole(before, k, last);
    for (int i = 0; i < n; ++i) {
      const int row = _Continuity + 2 + i;
      const QelMathPoint moved =
          BoundaryPole(*_WorkingBipar, k, row) + delta * (double(n - 1 - i) / n);
      SetBoundaryPole(*_WorkingBipar, k, row, moved);
    }
  }
}

void QelGeometricMatchSurfaceCx2::RestoreDegrees(RunState& state) {
  _ResultDegreeAcross = _DegreeAcrossUsed;
  const int targetAcross = _RequestedDegreeAcross != 0 ? _RequestedDegreeAcross : _DegreeAcross;
  if (_DegreeAcrossUsed > targetAcross) {
    int count = _DegreeAcrossUsed - targetAcross;
    if (_IsoKind == 1) {
      _WorkingBipar->DecreaseDegreeU(count, 0, 0);
    } else {
      _WorkingBipar->DecreaseDegreeV(count, 0, 0);
    }
    _ResultDegreeAcross -= count;
    state.removedAcross = count;
  }
  if (_FreeKnots) return;
  _ResultDegreeAlong = _DegreeAlongUsed;
  const int targetAlong = _RequestedDegreeAlong != 0 ? _RequestedDegreeAlong : _DegreeAlong;
  if (_DegreeAlongUsed > targetAlong) {
    int count = _DegreeAlongUsed - targetAlong;
    if (_IsoKind == 1) {
      _WorkingBipar->DecreaseDegreeV(count, 0, 0);
    } else {
      _WorkingBipar->DecreaseDegreeU(count, 0, 0);
    }
    _ResultDegreeAlong -= count;
  }
}

}  // namespace galvorn
