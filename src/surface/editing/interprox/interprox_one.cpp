#include "surface/editing/interprox/interprox_one.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "galvorn/core/numerics/parameters.h"
#include "galvorn/curve/fitting/energy_solver.h"
#include "galvorn/platform/analysis/direction_projection.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/band_least_squares.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The multiplicity of a rebuilt or reinserted inner knot: degree - 2, at least 1.
int InnerMultiplicity(int degree) { return std::max(1, degree - 2); }

// Merges the sparse arc a (from 1) of `arcs` with its neighbours: the first into the second, the
// last into the one before, a middle one with both. Takes the knots out of t (distinct, from 0)
// into `removed`, in removal order, adds the counts (from 1) into the arc that remains and moves
// the later counts down with their arcs. Answers the number of arcs lost.
int MergeArc(int a, int arcs, std::vector<double>& t, std::vector<int>& counts,
             std::vector<double>& removed) {
  if (a == 1) {
    removed.push_back(t[1]);
    t.erase(t.begin() + 1);
    counts[1] += counts[2];
    counts.erase(counts.begin() + 2);
    return 1;
  }
  if (a < arcs) {
    removed.push_back(t[a - 1]);
    removed.push_back(t[a]);
    t.erase(t.begin() + a - 1, t.begin() + a + 1);
    counts[a - 1] += counts[a] + counts[a + 1];
    counts.erase(counts.begin() + a, counts.begin() + a + 2);
    return 2;
  }
  removed.push_back(t[arcs - 1]);
  t.erase(t.begin() + arcs - 1);
  counts[arcs - 1] += counts[arcs];
  counts.erase(counts.begin() + arcs);
  return 1;
}

/// The (dU + 1)(dV + 1) basis values at (u, v) on two knot vectors, rational with the weights that
/// `weightOf(iU, iV)` (poles from 1) gives where `rational`, and their columns iU + nU iV (poles
/// from 0). Answers their count. A rational surface keeps its weights, so its points are sums of
/// the poles with the basis N w / W, W the sum of N w: a least squares on its poles uses that
/// basis, or the poles it finds describe another surface than the one they are written into.
template <class WeightOf>
int BasisAtParameters(const QelKnotVector& knotsU, const QelKnotVector& knotsV, bool rational,
                      const WeightOf& weightOf, double u, double v, std::vector<int>& columns,
                      std::vector<double>& values) {
  const int nU = knotsU.GetNumberOfControlPoints();
  const int dU = knotsU.GetDegree(), dV = knotsV.GetDegree();
  std::vector<double> basisU(dU + 1), basisV(dV + 1);
  double localU = 0, localV = 0;
  int arcU = 0, arcV = 0;
  knotsU.ConvertGlobalToLocalParameter(u, localU, arcU);
  knotsV.ConvertGlobalToLocalParameter(v, localV, arcV);
  arcU = std::clamp(arcU, 1, knotsU.GetNumberOfArcs());
  arcV = std::clamp(arcV, 1, knotsV.GetNumberOfArcs());
  localU = u - knotsU.GetKnotValue(arcU);
  localV = v - knotsV.GetKnotValue(arcV);
  knotsU.EvalBasis(arcU, localU, 0, basisU.data());
  knotsV.EvalBasis(arcV, localV, 0, basisV.data());
  const int firstU = knotsU.GetFirstControlPointOfArc(arcU) - 1;
  const int firstV = knotsV.GetFirstControlPointOfArc(arcV) - 1;
  int m = 0;
  for (int b = 0; b <= dV; ++b) {
    for (int a = 0; a <= dU; ++a, ++m) {
      values[m] = basisU[a] * basisV[b];
      columns[m] =
          knotsU.WrapControlPointIndex(firstU + a) + nU * knotsV.WrapControlPointIndex(firstV + b);
    }
  }
  if (!rational) return m;
  double denominator = 0;
  for (int r = 0; r < m; ++r) {
    values[r] *= weightOf(columns[r] % nU + 1, columns[r] / nU + 1);
    denominator += values[r];
  }
  for (int r = 0; r < m; ++r) values[r] /= denominator;
  return m;
}

}  // namespace

QelInterproxSurOne::QelInterproxSurOne(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelNurbsSurface* surface, const QelMathSetOfPointsND* points,
                                       const QelMathSetOfVectors* vectors, double tension,
                                       double smoothness, double tolerance,
                                       const int impositions[4], const QelMathDirection* direction,
                                       std::unique_ptr<QelError>& error, int loadedFromReplay)
    : QelVyrOperator(factory),
      _Configuration(configuration),
      _Surface(surface),
      _Vectors(vectors),
      _Points(points),
      _Direction(direction),
      _Tension(tension),
      _Smoothness(smoothness),
      _LoadedFromReplay(loadedFromReplay) {
  error.reset();
  for (int k = 0; k < 4; ++k) _Impositions[k] = impositions[k];
  _RecordedScale = Tolerance().GetScale();
  _Tolerance = std::max(tolerance, Tolerance().GetResolution());
  if (!points) QelVyrRaiseNull();
  Init(error);
}

QelInterproxSurOne::~QelInterproxSurOne() {
  if (QelVyrIsUnderZmt::IsUnderZmt() && GetFactory()) {
    if (_RecordClone) GetFactory()->Remove(_RecordClone);
    for (QelGeometry* geometry : _DebugGeometries) GetFactory()->Remove(geometry);
  }
}

const QelTolerance& QelInterproxSurOne::Tolerance() const {
  return GetFactory() && GetFactory()->GetTolerance() ? *GetFactory()->GetTolerance()
                                                      : QelGetDefaultTolerance();
}

const QelString* QelInterproxSurOne::GetOperatorId() const {
  static const QelString identifier("QelInterproxSurOne");
  return &identifier;
}

QelGeoOpTimer* QelInterproxSurOne::GetTimer() {
  static QelGeoOpTimer timer("QelInterproxSurOne");
  return &timer;
}

/// The preparation: parameters, thinning, the normal equations and the solver. A platform error
/// is left in `error`.
void QelInterproxSurOne::Init(std::unique_ptr<QelError>& error) {
  if (!GetFactory() || !_Points || !_Surface) QelVyrRaiseNull();
  const short level = _Configuration.GetLevel();
  const QelTolerance& reframing =
      level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? Tolerance() : QelGetDefaultTolerance();
  // Made again for other weights, the preparation starts from nothing.
  _Prepared = false;
  _Solver.reset();
  _PreparedForNoEnergy = AskedForNoEnergy();
  for (std::vector<double>* values :
       {&_U, &_V, &_Distances, &_FeetU, &_FeetV, &_RemovedU, &_RemovedV}) {
    values->clear();
  }
  _PointIndex.clear();
  _RemovedMultiplicitiesU.clear();
  _RemovedMultiplicitiesV.clear();
  try {
    ReadCoordinates();
    RequireWorkableSurface();
    _Bipar = std::make_unique<QelFrFNurbsBipar>(
        QelMathNurbsBipar(GetSoftwareConfiguration(), _Surface, nullptr, &Tolerance()));
    const int knotsU = _Bipar->GetKnotVectorU()->GetNumberOfKnots();
    const int knotsV = _Bipar->GetKnotVectorV()->GetNumberOfKnots();
    _ArcCountsU.assign(knotsU + 1, 0);
    _ArcCountsV.assign(knotsV + 1, 0);
    if (_Direction) {
      ComputeParamsByDirection();
    } else {
      ComputeParamsByDistance();
    }
    _FeetU = _U;
    _FeetV = _V;
    const int dU = _Bipar->GetDegreeU(), dV = _Bipar->GetDegreeV();
    _InitialDegreeU = dU;
    _InitialDegreeV = dV;

    // An arc of one direction stays when it holds as many points as the poles it brings: a row
    // of poles across it. The former count, the coefficients of a whole row of patches across it,
    // asks (dU + 1)(dV + 1) points a patch and merged ordinary, well-sampled inputs down to an
    // arc or two, on which the fit could not follow the surface it began from.
    const bool byPoles = level >= QelVyrVersionLevel_InterproxSur_ThinningCountsThePolesAcross;
    const int thresholdU = byPoles ? _Bipar->GetNumberOfCPsV() : (dU + 1) * (dV + 1) * (knotsV - 1);
    const int thresholdV = byPoles ? _Bipar->GetNumberOfCPsU() : (dV + 1) * (dU + 1) * (knotsU - 1);
    if (MayThin(1)) {
      QelFrFNurbsMultiForm rowsU(_Bipar->CopyRows(1));
      MergeSparseArcs(thresholdU, rowsU, _ArcCountsU, _RemovedU, _RemovedMultiplicitiesU,
                      EndsOfThinning(1));
      _Bipar->SetGlobal(rowsU, 1);
    }
    if (MayThin(2)) {
      QelFrFNurbsMultiForm rowsV(_Bipar->CopyRows(2));
      MergeSparseArcs(thresholdV, rowsV, _ArcCountsV, _RemovedV, _RemovedMultiplicitiesV,
                      EndsOfThinning(2));
      _Bipar->SetGlobal(rowsV, 2);
    }

    if (_Impositions[0] == 0 && _Impositions[1] == 0 && _Impositions[2] == 0 &&
        _Impositions[3] == 0) {
      // An arc left with one foot, or feet too close to be stretched over it, keeps them from
      // `InterproxSur_NarrowArcKeepsItsFeet` on: they are the points' own feet on the surface, and
      // the solve needs no more of them. Before it the pull was refused "Fit".
      const int n = int(_PointIndex.size());
      const NarrowArcs narrowArcs = level >= QelVyrVersionLevel_InterproxSur_NarrowArcKeepsItsFeet
                                        ? NarrowArcs::kKept
                                        : NarrowArcs::kRefused;
      ReframeParams(reframing, GetSoftwareConfiguration(), _Bipar->GetKnotVectorU(), n, _U.data(),
                    narrowArcs);
      ReframeParams(reframing, GetSoftwareConfiguration(), _Bipar->GetKnotVectorV(), n, _V.data(),
                    narrowArcs);
    }
    AssembleNormalEquations();
    _Solver = std::make_unique<QelFrFSolveur>(Tolerance(), GetSoftwareConfiguration(), *_Bipar,
                                              _Impositions.data(), QelSkillAdvanced);
    _Solver->UnSetL2Term();
    _Solver->SetOtherMatrix(_Normal, _Rhs.data());
    _Prepared = true;
  } catch (const QelError& raised) {
    error = raised.Clone();
  }
}

/// Past the infinite length of the model the rounding of a coordinate outgrows the resolution: no
/// projection nor fit can be told apart within it there, and the searches would halve the patches
/// near such a pole to their depth bound for every point.
void QelInterproxSurOne::RequireWorkableSurface() const {
  QelRequirePolesWithin(*_Surface, Tolerance().GetInfiniteLength(),
                        "pole of the surface past the model size", QelInputErrorClass::kMath);
}

void QelInterproxSurOne::ReadCoordinates() {
  const int count = _Points->GetNumberOfPoints();
  const bool planar = _Points->GetDimension() == 2;
  _Coordinates.assign(3 * std::size_t(count), 0.0);
  for (int k = 0; k < count; ++k) {
    const double* p = _Points->GetPoint(k);
    for (int c = 0; c < (planar ? 2 : 3); ++c) _Coordinates[3 * k + c] = p[c];
  }
}

void QelInterproxSurOne::AddFoot(int index, double distance, double u, double v) {
  _PointIndex.push_back(index);
  _Distances.push_back(distance);
  _U.push_back(u);
  _V.push_back(v);
  const QelKnotVector& knotsU = *_Bipar->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Bipar->GetKnotVectorV();
  ++_ArcCountsU[std::clamp(knotsU.SearchArcFromParameter(u), 1, knotsU.GetNumberOfArcs())];
  ++_ArcCountsV[std::clamp(knotsV.SearchArcFromParameter(v), 1, knotsV.GetNumberOfArcs())];
}

void QelInterproxSurOne::ComputeParamsByDistance() {
  const short level = _Configuration.GetLevel();
  const bool pinned = level >= QelVyrVersionLevel_InterproxSur_AustralianGoFast &&
                      level >= QelVyrVersionLevel_AnalysisPtSurGen_BestSolutionInit &&
                      level < QelVyrVersionLevel_AnalysisPtSurGen_BestSolutionInitV2;
  const bool collect = _LoadedFromReplay && !QelVyrIsUnderZmt::IsUnderZmt();
  std::vector<QelMathPoint> missed;
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  std::unique_ptr<QelDistanceMinPtSur> distance;
  const int count = _Points->GetNumberOfPoints();
  try {
    for (int k = 0; k < count; ++k) {
      const QelMathPoint p(_Coordinates[3 * k], _Coordinates[3 * k + 1], _Coordinates[3 * k + 2]);
      if (!distance) {
        if (pinned) {
          configuration =
              GetVyrSoftwareConfiguration(QelVyrVersionLevel_AnalysisPtSurGen_BestSolutionInit - 1);
          QelVyrOutput::GetOut()
              << " *** ANTI-REG Internal software configuration for QelInterproxSurOne/DistanceMin "
              << " VyrLevel:" << level << "-->"
              << QelVyrVersionLevel_AnalysisPtSurGen_BestSolutionInit - 1 << std::endl;
          qelvyrerror();
        }
        distance.reset(
            QelCreateDistanceMin(GetFactory(), configuration, p, _Surface, QelSkillAdvanced));
      }
      distance->SetPoint(p);
      distance->Run();
      if (!distance->HasSolution()) {
        if (collect) missed.push_back(p);
        continue;
      }
      const QelSurParam foot = distance->GetSurParam();
      AddFoot(k, distance->GetDistance(), foot.GetU(), foot.GetV());
    }
  } catch (const QelError&) {
    // Dropped: the points handled so far keep their feet.
  }
  if (!missed.empty()) {
    QelCldScan* cloud = GetFactory()->CreateCldScan();
    for (const QelMathPoint& p : missed) cloud->AddPoint(p);
    QelVyrDebug::PutColor(cloud, 14, 1, 1);
    _DebugGeometries.Append(cloud);
  }
}

void QelInterproxSurOne::ComputeParamsByDirection() {
  const int count = _Points->GetNumberOfPoints();
  QelMathSetOfPoints points(count);
  for (int k = 0; k < count; ++k) {
    points[k] = QelMathPoint(_Coordinates[3 * k], _Coordinates[3 * k + 1], _Coordinates[3 * k + 2]);
  }
  QelSoftwareConfiguration* configuration =
      _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15
          ? GetSoftwareConfiguration()
          : nullptr;
  const std::unique_ptr<QelProjectionInDirectionPtSur> projection(
      QelCreateProjectionInDirectionPtSur(GetFactory(), configuration, *_Direction, points,
                                          _Surface, QelSkillAdvanced));
  if (!projection) QelVyrRaiseNull();
  projection->Run();
  for (int k = 0; k < count; ++k) {
    if (projection->GetNumberOfSolutions(k + 1) < 1) continue;
    double u = 0, v = 0, w = 0;
    projection->GetSolution(k + 1, 1, u, v, w);
    AddFoot(k, std::abs(w), u, v);
  }
}

// A merge fits the rows on fewer knots, and so moves every row that runs along its direction and
// the rows next to its ends: held there, the solve would hold the fitted rows in place of the
// caller's. So a direction along which a held side runs keeps its knots, and a merge keeps the end
// derivatives of the held sides across it, up to their order.
//
// Asked for no energy, a surface that holds rows keeps its knots: the thinning would refit the rows
// between the held ones on fewer knots, a surface that no longer holds the input's shape, and the
// solve, left one free row or two there, could end farther from the points than the input began.
// Where the points then leave the solve no single minimum, its second solve weighs the energy
// against them.
bool QelInterproxSurOne::MayThin(int direction) const {
  const short level = _Configuration.GetLevel();
  if (level < QelVyrVersionLevel_Interprox_ThinningKeepsHeldRows) return true;
  if (level >= QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints && AskedForNoEnergy() &&
      std::any_of(_Impositions.begin(), _Impositions.end(), [](int rows) { return rows > 0; })) {
    return false;
  }
  // Along u the sides 0 and 2 (v min and v max) run; along v the sides 1 and 3.
  return direction == 1 ? _Impositions[0] == 0 && _Impositions[2] == 0
                        : _Impositions[1] == 0 && _Impositions[3] == 0;
}

QelInterproxSurOne::ThinningEnds QelInterproxSurOne::EndsOfThinning(int direction) const {
  if (_Configuration.GetLevel() < QelVyrVersionLevel_Interprox_ThinningKeepsHeldRows) return {};
  // The sides at the start and the end of u are 1 and 3, those of v are 0 and 2. A side that
  // holds k rows keeps its point and k - 1 derivatives across.
  const int start = direction == 1 ? _Impositions[1] : _Impositions[0];
  const int end = direction == 1 ? _Impositions[3] : _Impositions[2];
  ThinningEnds ends{std::max(start - 1, 0), std::max(end - 1, 0), true};
  // Keeping k - 1 derivatives at each end takes start + end poles where both ends are held, and
  // the solve needs one more, free, between the held rows.
  ends.leastPoles = ends.startOrder + ends.endOrder + 2;
  if (_Configuration.GetLevel() >= QelVyrVersionLevel_Interprox_ThinningLeavesAFreeRow) {
    ends.leastPoles = std::max(ends.leastPoles, start + end + 1);
  }
  return ends;
}

/// Merges every arc that holds fewer than `threshold` points with its neighbours, until each
/// reaches it or one arc is left. Each merge rebuilds the inner knots with multiplicity
/// max(1, d - 2), or from `InterproxSur_ThinningKeepsTheKnots` on with the multiplicity each had;
/// the removed knots and their multiplicities are kept for the run to put back. A guarded thinning
/// stops before a merge whose knots hold too few poles for its end orders, or whose fit loses the
/// weights.
void QelInterproxSurOne::MergeSparseArcs(int threshold, QelFrFNurbsMultiForm& rows,
                                         std::vector<int>& counts, std::vector<double>& removed,
                                         std::vector<int>& removedMultiplicities,
                                         const ThinningEnds& ends) const {
  const int degree = rows.GetDegree();
  const bool keepsTheKnots =
      _Configuration.GetLevel() >= QelVyrVersionLevel_InterproxSur_ThinningKeepsTheKnots;
  const auto distinctKnots = [&rows] {
    const QelKnotVector& knots = *rows.GetKnotVector();
    std::vector<double> values;
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) values.push_back(knots.GetKnotValue(k));
    return values;
  };
  // The multiplicity of each distinct knot of the rows as they came, by value.
  const QelKnotVector& given = *rows.GetKnotVector();
  std::vector<std::pair<double, int>> givenMultiplicities;
  for (int k = 1; k <= given.GetNumberOfKnots(); ++k) {
    givenMultiplicities.emplace_back(given.GetKnotValue(k), given.GetKnotMultiplicity(k));
  }
  const auto multiplicityOf = [&](double knot) {
    if (!keepsTheKnots) return InnerMultiplicity(degree);
    for (const auto& [value, multiplicity] : givenMultiplicities) {
      if (value == knot) return multiplicity;
    }
    return InnerMultiplicity(degree);
  };
  std::vector<double> t = distinctKnots();
  int arcs = int(t.size()) - 1;
  int a = 1;
  while (a <= arcs && arcs >= 2) {
    if (counts[a] >= threshold) {
      ++a;
      continue;
    }
    std::vector<double> kept = t;
    std::vector<int> merged = counts;
    std::vector<double> gone;
    const int lost = MergeArc(a, arcs, kept, merged, gone);
    std::vector<int> multiplicities(kept.size());
    for (std::size_t k = 1; k + 1 < kept.size(); ++k) multiplicities[k] = multiplicityOf(kept[k]);
    multiplicities.front() = multiplicities.back() = degree + 1;
    const QelKnotVector knots(degree, 0, int(kept.size()), kept.data(), multiplicities.data(),
                              &Tolerance());
    if (ends.guarded && knots.GetNumberOfControlPoints() < ends.leastPoles) break;
    QelFrFNurbsMultiForm fitted(rows);
    fitted.ChangeKnotVector(knots, ends.startOrder, ends.endOrder);
    // A fit whose weights would change sign gives Cartesian rows: the surface is no longer
    // rational, and its rows across, the held ones among them, lose their shape.
    if (ends.guarded && rows.IsRational() && !fitted.IsRational()) break;
    rows = std::move(fitted);
    counts = std::move(merged);
    removed.insert(removed.end(), gone.begin(), gone.end());
    for (double knot : gone) removedMultiplicities.push_back(multiplicityOf(knot));
    arcs -= lost;
    t = distinctKnots();
    if (a > 1 && a > arcs) a = arcs;  // the last arc merged backwards: look at it once more
  }
  // Fewer points than poles and nothing held: solve at degree 3 at most.
  const bool free =
      _Impositions[0] == 0 && _Impositions[1] == 0 && _Impositions[2] == 0 && _Impositions[3] == 0;
  const int poles = _Surface->GetNumberOfControlPointsU() * _Surface->GetNumberOfControlPointsV();
  if (free && int(_PointIndex.size()) < poles && degree > 3) rows.DecreaseDegree(degree - 3, 0, 0);
}

/// The basis of the working bipar at foot k, rational where it is.
int QelInterproxSurOne::BasisAtFoot(std::size_t k, std::vector<int>& columns,
                                    std::vector<double>& values) const {
  const auto weightOf = [this](int iU, int iV) { return _Bipar->GetOneWeight(iU, iV); };
  return BasisAtParameters(*_Bipar->GetKnotVectorU(), *_Bipar->GetKnotVectorV(),
                           _Bipar->IsRational(), weightOf, _U[k], _V[k], columns, values);
}

/// G = M^T M and b = M^T P from the (dU + 1)(dV + 1) basis values that each point has, column
/// iU + nU iV (poles from 0), as the solver orders its poles.
void QelInterproxSurOne::AssembleNormalEquations() {
  const QelKnotVector& knotsU = *_Bipar->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Bipar->GetKnotVectorV();
  const int nU = knotsU.GetNumberOfControlPoints(), nV = knotsV.GetNumberOfControlPoints();
  const int dU = knotsU.GetDegree(), dV = knotsV.GetDegree();
  const int poles = nU * nV;
  _Normal = QelMathNxNFullSymMatrix(poles);
  _Rhs.assign(3 * std::size_t(poles), 0.0);
  std::vector<double> values((dU + 1) * (dV + 1));
  std::vector<int> columns((dU + 1) * (dV + 1));
  for (std::size_t k = 0; k < _PointIndex.size(); ++k) {
    const int m = BasisAtFoot(k, columns, values);
    const double* p = &_Coordinates[3 * std::size_t(_PointIndex[k])];
    for (int r = 0; r < m; ++r) {
      for (int c = 0; c < 3; ++c) _Rhs[c * poles + columns[r]] += values[r] * p[c];
      for (int s = 0; s <= r; ++s) {
        const double product = values[r] * values[s];
        if (columns[r] == columns[s]) {
          _Normal.AddToCoef(columns[r], columns[r], product * (r == s ? 1.0 : 2.0));
        } else {
          _Normal.AddToCoef(columns[r], columns[s], product);
        }
      }
    }
  }
}

bool QelInterproxSurOne::SetTarget(int side, const QelFrFNurbsMultiForm& target) {
  if (!_Prepared) return true;
  const bool alongU = side == 0 || side == 2;
  const int row = alongU ? _Bipar->GetNumberOfCPsU() : _Bipar->GetNumberOfCPsV();
  if (target.GetNumberOfCPsByForm() != row) return false;
  _TargetFlags[side] = 1;
  _Targets[side] = target;
  return true;
}

void QelInterproxSurOne::SetTolerance(double tolerance) {
  if (!_Solver) QelVyrRaiseNull();
  _Tolerance = tolerance;
  _PointTermWeighed = true;
  double mean = 0.0;
  for (double d : _Distances) mean += d;
  if (!_Distances.empty()) mean /= double(_Distances.size());
  const double factor = mean * mean != 0.0 ? 1.0 + tolerance / (mean * mean) : 1.0;
  // The whole point term is weighed: its right-hand sides with its matrix. Weighing the matrix
  // alone would turn the term |A x - b|^2 into one whose least value lies at b / factor: the poles
  // would be drawn towards the origin, by more the farther the model lies from it. Scaled
  // together, the term keeps its least value at the points and only gains weight against the
  // smoothing energy, which is what a smaller tolerance asks for.
  QelMathNxNFullSymMatrix weighted(_Normal);
  weighted *= factor;
  std::vector<double> rhs(_Rhs);
  for (double& value : rhs) value *= factor;
  _Solver->SetOtherMatrix(weighted, rhs.data());
}

/// Whether the points leave some free poles open: the least singular value of the basis at the
/// feet on the free poles below `kDecided` of the root mean square of its columns, so that some
/// combination of free poles bears on the points a hundred times less than a single pole does on
/// average, and the least squares would move it a hundred times farther than the points lie from
/// the surface. Such poles are placed by the points' rounding and the normal matrix's, not by the
/// points: near the corners, along a border or a diagonal, five points on the four free poles of a
/// bicubic holding two rows at every side sent poles 17 to 1654 away from a patch 1.2 across, and
/// 5 to 10 on a patch 10 across with points within 0.05 of it. The determined fits of the families
/// measured lie at 0.03 or more, the open ones at 0.007 or less.
bool QelInterproxSurOne::PointsLeaveFreePolesOpen() const {
  constexpr double kDecided = 1e-2;
  const int nU = _Bipar->GetNumberOfCPsU(), nV = _Bipar->GetNumberOfCPsV();
  const int freeU = nU - _Impositions[1] - _Impositions[3];
  const int freeV = nV - _Impositions[0] - _Impositions[2];
  const int freePoles = freeU * freeV;
  const int dU = _Bipar->GetDegreeU(), dV = _Bipar->GetDegreeV();
  std::vector<double> values((dU + 1) * (dV + 1));
  std::vector<int> columns((dU + 1) * (dV + 1));
  // Each foot's values on the free poles, numbered iU + freeU iV from the first free one.
  struct Equation {
    int first = 0;
    std::vector<std::pair<int, double>> entries;
  };
  std::vector<Equation> equations;
  int band = 1;
  double size = 0;  // squared, of the free poles' columns
  for (std::size_t k = 0; k < _PointIndex.size(); ++k) {
    const int m = BasisAtFoot(k, columns, values);
    Equation equation;
    for (int r = 0; r < m; ++r) {
      const int iU = columns[r] % nU - _Impositions[1], iV = columns[r] / nU - _Impositions[0];
      if (iU < 0 || iU >= freeU || iV < 0 || iV >= freeV || values[r] == 0.0) continue;
      equation.entries.emplace_back(iU + freeU * iV, values[r]);
      size += values[r] * values[r];
    }
    if (equation.entries.empty()) continue;
    const auto [lowest, highest] =
        std::minmax_element(equation.entries.begin(), equation.entries.end(),
                            [](const auto& a, const auto& b) { return a.first < b.first; });
    equation.first = lowest->first;
    band = std::max(band, highest->first - lowest->first + 1);
    equations.push_back(std::move(equation));
  }
  if (equations.empty()) return true;
  std::stable_sort(equations.begin(), equations.end(),
                   [](const Equation& a, const Equation& b) { return a.first < b.first; });
  std::vector<double> unknowns(freePoles, 0.0), factors(band), target{0.0};
  QelBandLeastSquares squares(unknowns.data(), freePoles, 1, band, 0, 0);
  for (const Equation& equation : equations) {
    std::fill(factors.begin(), factors.end(), 0.0);
    for (const auto& [pole, value] : equation.entries) factors[pole - equation.first] += value;
    squares.AddEquation(equation.first, factors.data(), target.data());
  }
  return !(squares.EstimateLeastSingularValue() >= kDecided * std::sqrt(size / freePoles));
}

/// The weight of both energies where the caller asked for none and there are fewer points than
/// free poles, which the energy alone can settle: its diagonal a tenth of the points' own, so that
/// the surface is drawn through the points, fair where they leave it free, and not flung far to
/// reach points that its free poles barely bear on. Weights of 1 weigh more or less than the points
/// by the size of the surface: on a patch of unit size they outweigh five points 50 to 3000 times.
double QelInterproxSurOne::FallbackWeight() const {
  constexpr double kShareOfThePoints = 0.1;
  const QelFrFSolveur::DiagonalSums sums = _Solver->SumDiagonals(0);
  if (!(sums.energy > 0) || !(sums.other > 0)) return 1.0;
  return kShareOfThePoints * sums.other / sums.energy;
}

/// The solve, whose error is handed back rather than raised.
std::unique_ptr<QelError> QelInterproxSurOne::RunSolver() {
  try {
    _Solver->Run();
  } catch (const QelError& error) {
    return error.Clone();
  }
  return nullptr;
}

/// The weight of both energies for the second solve, once the first found no single minimum: 1, or,
/// from `Interprox_PullEndsNearerItsPoints` on where the caller asked for no energy and the first
/// solve had none, the energy weighed against the points. Weights of 1 outweigh the points on a
/// small model: sparse points on a surface 1e-3 wide ended 2.4 times farther than it began.
double QelInterproxSurOne::RetryWeight(bool askedForNoEnergy) const {
  const bool firstHadNoEnergy = _Tension == 0.0 && _Smoothness == 0.0;
  if (_Configuration.GetLevel() >= QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints &&
      askedForNoEnergy && firstHadNoEnergy) {
    return FallbackWeight();
  }
  return 1.0;
}

int QelInterproxSurOne::RunOperator() {
  if (!_Solver || !_Bipar) QelVyrRaiseNull();
  if (PreparedForOtherWeights()) PrepareAgain();
  const int nU = _Bipar->GetNumberOfCPsU(), nV = _Bipar->GetNumberOfCPsV();
  const int freeU = nU - _Impositions[1] - _Impositions[3];
  const int freeV = nV - _Impositions[0] - _Impositions[2];
  const int n = int(_PointIndex.size());
  for (int side = 0; side < 4; ++side) {
    if (_TargetFlags[side]) _Solver->SetTargetBoundary(side, _Targets[side], 1);
  }
  if (_RecordedLevel >= kInterproxLevelModelUnitEnergy) _Solver->WeighPatchEnergyInModelUnits();
  const bool askedForNoEnergy = AskedForNoEnergy();
  if (askedForNoEnergy && n <= 0) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelInterproxSur",
                              "Pas assez de points par rapport au degre ");
  }
  if (TakesTheLeastMove()) {
    MoveThePolesOntoThePoints();
    return 0;
  }
  if (askedForNoEnergy && n < freeU * freeV) {
    if (_Configuration.GetLevel() >= QelVyrVersionLevel_Interprox_FallbackEnergyScaledToPoints) {
      _Tension = _Smoothness = FallbackWeight();
    } else {
      _Tension = _Smoothness = 1.0;
    }
  }
  // Points that leave free poles open are solved as a failed solve is solved again, without the
  // solve whose poles the rounding would place.
  const short level = _Configuration.GetLevel();
  const bool mayBeOpen = askedForNoEnergy && n >= freeU * freeV &&
                         level >= QelVyrVersionLevel_InterproxSur_OpenFitsTakeTheRetryEnergy;
  if (mayBeOpen && level >= QelVyrVersionLevel_InterproxSur_OpenFitsJudgedByThePolesMoves) {
    SolveWeakFit(askedForNoEnergy);
  } else if (mayBeOpen && PointsLeaveFreePolesOpen()) {
    SolveWithRetryEnergy(askedForNoEnergy);
  } else {
    _Solver->ComputeEnergy(_Tension, _Smoothness, 0);
    if (RunSolver()) SolveWithRetryEnergy(askedForNoEnergy);
  }
  WriteResult();
  return 0;
}

/// A least singular value small against the columns says that some combination of free poles is
/// weakly borne on, not that the points place it by their noise: a basis of degree 7 bears so on
/// its inner poles however densely they are sampled, and points lying on a surface of the input's
/// space give that surface back to 1e-8 whatever it is. So the least squares is solved, and solved
/// again with the retry energy only where it moved a pole more than `kOutrun` times as far as the
/// farthest point lies from the surface and the points leave free poles open: there the points'
/// distances were multiplied into the poles. The estimate reads only the knots, the weights and
/// the feet, which the solve keeps, so it is made after the solve and only where a pole went far.
void QelInterproxSurOne::SolveWeakFit(bool askedForNoEnergy) {
  constexpr double kOutrun = 10;
  const int nU = _Bipar->GetNumberOfCPsU(), nV = _Bipar->GetNumberOfCPsV();
  std::vector<QelMathPoint> given;
  for (int j = 1; j <= nV; ++j) {
    for (int i = 1; i <= nU; ++i) given.push_back(_Bipar->GetOneControlPoint(i, j));
  }
  _Solver->ComputeEnergy(_Tension, _Smoothness, 0);
  if (RunSolver()) return SolveWithRetryEnergy(askedForNoEnergy);
  double farthest = 0, move = 0;
  for (double distance : _Distances) farthest = std::max(farthest, distance);
  for (int j = 1, k = 0; j <= nV; ++j) {
    for (int i = 1; i <= nU; ++i, ++k) {
      move = std::max(move, (_Bipar->GetOneControlPoint(i, j) - given[k]).Norm());
    }
  }
  if (!(move <= kOutrun * farthest) && PointsLeaveFreePolesOpen()) {
    SolveWithRetryEnergy(askedForNoEnergy);
  }
}

/// The solve with the retry energy, once the first found no single minimum or was not made; its
/// failure is the caller's.
void QelInterproxSurOne::SolveWithRetryEnergy(bool askedForNoEnergy) {
  const double weight = RetryWeight(askedForNoEnergy);
  _Solver->ComputeEnergy(weight, weight, 0);
  if (const std::unique_ptr<QelError> error = RunSolver()) error->Throw();
}

bool QelInterproxSurOne::TakesTheLeastMove() const {
  if (_Configuration.GetLevel() < QelVyrVersionLevel_InterproxSur_NoEnergyMovesThePolesAtTheFeet ||
      !AskedForNoEnergy()) {
    return false;
  }
  // A target replaces a held row of the working bipar, whose knots the thinning may have changed.
  if (std::any_of(_TargetFlags.begin(), _TargetFlags.end(), [](int flag) { return flag != 0; })) {
    return false;
  }
  const int freeU = _Surface->GetNumberOfControlPointsU() - _Impositions[1] - _Impositions[3];
  const int freeV = _Surface->GetNumberOfControlPointsV() - _Impositions[0] - _Impositions[2];
  return !_FeetU.empty() && freeU >= 1 && freeV >= 1;
}

// Asked for no energy, a surface that holds rows keeps its knots, and asked for energy it may thin
// them: made for the weights given at creation, the preparation would answer a run given others by
// the setters unlike a run created with them, as its record is replayed.
bool QelInterproxSurOne::PreparedForOtherWeights() const {
  return _Configuration.GetLevel() >=
             QelVyrVersionLevel_InterproxSur_NoEnergyMovesThePolesAtTheFeet &&
         AskedForNoEnergy() != _PreparedForNoEnergy && !TakesTheLeastMove() &&
         std::any_of(_Impositions.begin(), _Impositions.end(), [](int rows) { return rows > 0; });
}

void QelInterproxSurOne::PrepareAgain() {
  std::unique_ptr<QelError> error;
  Init(error);
  if (error) error->Throw();
  if (_PointTermWeighed) SetTolerance(_Tolerance);
}

/// The move of the free poles that brings the surface nearest each point at its foot, in the sense
/// of least squares, and of those the least, where fewer feet than free poles, or feet that bear
/// alike on several, leave poles free: the pseudo-inverse's, which changes the surface least. The
/// feet are those found on the surface as given and stay
/// its parameters of the points; its knots, degrees and weights are kept, so the surface is linear
/// in its poles and the move is exact: S(u_k, v_k) + B d = P_k, B the basis at the feet on the free
/// poles. A combination of poles that the points bear on weakly (feet close together with points
/// apart, or a foot beside rows held, where the free poles' basis is small) would be flung far to
/// reach them: where the least move takes a pole more than `kOutrun` times as far as the farthest
/// point lies from its foot, the move is damped, least squares weighed against its own size by
/// the least weight that keeps every pole within that. A damped move still brings the surface at
/// the feet nearer the points, root mean square, wherever the points bear on a free pole at all:
/// each direction keeps the share w^2 / (w^2 + l^2) of its reach.
void QelInterproxSurOne::MoveThePolesOntoThePoints() {
  constexpr double kOutrun = 10;
  const QelKnotVector knotsU = *_Surface->GetKnotVectorU();
  const QelKnotVector knotsV = *_Surface->GetKnotVectorV();
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  const int firstU = _Impositions[1], firstV = _Impositions[0];
  const int freeU = nU - _Impositions[1] - _Impositions[3];
  const int freeV = nV - _Impositions[0] - _Impositions[2];
  const int freePoles = freeU * freeV;
  const int n = int(_FeetU.size());
  const bool rational = _Surface->IsRational();
  const auto weightOf = [this](int iU, int iV) { return _Surface->GetOneWeight(iU, iV); };
  const int dU = knotsU.GetDegree(), dV = knotsV.GetDegree();
  std::vector<double> values((dU + 1) * (dV + 1));
  std::vector<int> columns((dU + 1) * (dV + 1));
  QelMathMxNMatrix basis(n, freePoles);
  std::vector<QelMathVector> residuals(n);
  double farthest = 0;
  for (int k = 0; k < n; ++k) {
    const int m = BasisAtParameters(knotsU, knotsV, rational, weightOf, _FeetU[k], _FeetV[k],
                                    columns, values);
    QelMathVector point(0, 0, 0);
    for (int r = 0; r < m; ++r) {
      const QelMathPoint& pole =
          _Surface->GetOneControlPoint(columns[r] % nU + 1, columns[r] / nU + 1);
      for (int c = 0; c < 3; ++c) point[c] += values[r] * pole[c];
      const int iU = columns[r] % nU - firstU, iV = columns[r] / nU - firstV;
      if (iU < 0 || iU >= freeU || iV < 0 || iV >= freeV) continue;
      basis.AddToCoef(k, iU + freeU * iV, values[r]);
    }
    const double* p = &_Coordinates[3 * std::size_t(_PointIndex[k])];
    for (int c = 0; c < 3; ++c) residuals[k][c] = p[c] - point[c];
    farthest = std::max(farthest, residuals[k].Norm());
  }
  // B = U diag(w) V^T, w falling; the move is V diag(w / (w^2 + l^2)) U^T r, l = 0 the
  // pseudo-inverse's, over the directions above the rounding of the largest.
  QelMathMxNMatrix left, right;
  std::vector<double> singular(std::min(n, freePoles));
  basis.SVD(left, singular.data(), right);
  const int directions = int(singular.size());
  const double rounding = std::max(n, freePoles) * 2.2e-16 * (directions > 0 ? singular[0] : 0.0);
  std::vector<QelMathVector> shares(directions, QelMathVector(0, 0, 0));  // U^T r
  int kept = 0;
  for (int i = 0; i < directions && singular[i] > rounding; ++i, ++kept) {
    for (int k = 0; k < n; ++k) shares[i] += residuals[k] * left.GetCoef(k, i);
  }
  std::vector<QelMathVector> moves(freePoles);
  const auto largestMove = [&](double damping) {
    double largest = 0;
    for (int a = 0; a < freePoles; ++a) {
      moves[a] = QelMathVector(0, 0, 0);
      for (int i = 0; i < kept; ++i) {
        const double w = singular[i];
        moves[a] += shares[i] * (right.GetCoef(a, i) * w / (w * w + damping * damping));
      }
      largest = std::max(largest, moves[a].Norm());
    }
    return largest;
  };
  const double bound = kOutrun * farthest;
  if (kept > 0 && !(largestMove(0) <= bound)) {
    // The least damping that keeps every pole within the bound, by halving its logarithm between
    // none to speak of and one that leaves every direction a millionth of its move.
    double low = std::log(rounding > 0 ? rounding : 1e-300), high = std::log(1e3 * singular[0]);
    for (int step = 0; step < 60; ++step) {
      const double middle = 0.5 * (low + high);
      (largestMove(std::exp(middle)) <= bound ? high : low) = middle;
    }
    largestMove(std::exp(high));
  }
  QelMathGridOfPoints poles = _Surface->GetControlPoints();
  for (int iV = 0; iV < freeV; ++iV) {
    for (int iU = 0; iU < freeU; ++iU) {
      QelMathPoint& pole = poles(firstU + iU, firstV + iV);
      pole = pole + moves[iU + freeU * iV];
    }
  }
  std::vector<double> weights;
  if (rational) weights.assign(_Surface->GetWeights(), _Surface->GetWeights() + nU * nV);
  _Surface->Set(knotsU, knotsV, rational, poles, rational ? weights.data() : nullptr);
}

/// The working bipar with its removed knots and former degrees back, written into the caller's
/// surface. A removed knot goes back with the multiplicity the thinning noted, or before
/// `InterproxSur_ThinningKeepsTheKnots` with max(1, d - 2) whatever it had: the surface across it
/// is one polynomial, so either gives the same surface, but the latter with more poles than it had.
/// From `InterproxSur_KnotsBackAtTheirDegree` on, a surface solved at a lowered degree takes the
/// knot with that multiplicity less the degrees taken, as the lowering left the kept knots.
void QelInterproxSurOne::WriteResult() {
  QelFrFNurbsBipar result(*_Bipar);
  const short level = _Configuration.GetLevel();
  const bool keepsTheKnots = level >= QelVyrVersionLevel_InterproxSur_ThinningKeepsTheKnots;
  const bool atTheLoweredDegree = level >= QelVyrVersionLevel_InterproxSur_KnotsBackAtTheirDegree;
  // A noted multiplicity is the input's, at its degree. On a lowered surface the knot goes in as
  // the lowering left the kept ones, with the continuity it had, so that raising the degree back
  // gives it its own multiplicity again.
  const auto back = [&](int noted, int degree, int initialDegree) {
    if (!keepsTheKnots) return InnerMultiplicity(degree);
    return atTheLoweredDegree ? std::max(1, noted - (initialDegree - degree)) : noted;
  };
  for (std::size_t k = 0; k < _RemovedU.size(); ++k) {
    result.KnotInsertionU(_RemovedU[k],
                          back(_RemovedMultiplicitiesU[k], result.GetDegreeU(), _InitialDegreeU));
  }
  for (std::size_t k = 0; k < _RemovedV.size(); ++k) {
    result.KnotInsertionV(_RemovedV[k],
                          back(_RemovedMultiplicitiesV[k], result.GetDegreeV(), _InitialDegreeV));
  }
  if (result.GetDegreeU() != _InitialDegreeU) {
    result.IncreaseDegreeU(_InitialDegreeU - result.GetDegreeU());
  }
  if (result.GetDegreeV() != _InitialDegreeV) {
    result.IncreaseDegreeV(_InitialDegreeV - result.GetDegreeV());
  }
  result.SetGlobalNurbsSurface(_Surface, 1);
}

}  // namespace galvorn
