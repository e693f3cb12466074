#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_knots.h"

namespace galvorn {

namespace {

/// Appends to a table of fixed size; a full table takes nothing more.
struct TableWriter {
  std::vector<int>& table;
  int written = 0;
  void Append(int value) {
    if (written < static_cast<int>(table.size())) table[written] = value;
    ++written;
  }
};

/// The first rank or knot k within the tolerance of a curve's parameter is not the curve's where a
/// knot of the other family lies as close beside it: 1.4e-4 before a profile's at a resolution of
/// 1e-3, or a knot of a profile kept whole 2.2e-6 before a guide's crossing, where the parameter
/// threshold of a model of size 1e3 is 3.2e-5 (the corrections then made that knot C2 and left
/// the guide's C0). The nearest of those that follow k is, of the values `valueAt(k)` up to `end`.
template <class ValueAt>
int NearestFollowing(const ValueAt& valueAt, int k, int end, double target) {
  while (k + 1 < end && std::abs(valueAt(k + 1) - target) < std::abs(valueAt(k) - target)) ++k;
  return k;
}

/// Whether the mode puts the ends of the reference curve in the parameter array, the first and
/// last curves then possibly lying on them.
bool EndsAreListed(int fillMode, bool extremity) {
  return fillMode == 1 || fillMode == 2 || fillMode == 3 || (fillMode == 0 && !extremity);
}

void MatchProfilesToRanks(NetFillData& data) {
  const double* p = data.profileParameters;
  const int pCount = data.ProfileParameterCount();
  const int n = data.nbProfiles;
  const double resolution = FactoryTolerance(data.factory).GetResolution();
  const bool ends = EndsAreListed(data.fillMode, data.uExtremity);
  TableWriter ranks{data.uRanks};
  data.matchCount = 0;
  int j = 0;
  for (int k = 0; k < data.countU && j < pCount; ++k) {
    double& g = data.greville[k];
    const bool inner = k != 0 && k != data.countU - 1;
    if (inner && std::abs(g - p[j]) < data.squaredResolution) g = p[j];
    if (!(std::abs(g - p[j]) < data.parameterThreshold)) continue;
    ranks.Append(k);
    ++data.matchCount;
    ++j;
    if (k == 0 && ends && j < pCount && std::abs(g - p[j]) < data.parameterThreshold) {
      ranks.Append(0);
      ++j;
    }
    if (k == data.countU - 1 && ends && n + 1 < pCount &&
        std::abs(p[n + 1] - p[n]) < data.parameterThreshold &&
        std::abs(g - p[n + 1]) < data.parameterThreshold) {
      ranks.Append(k);
    }
  }
  data.uRankEntries = ranks.written;

  // One U knot per profile: every profile has its rank, the nearest within the matching length.
  if (data.nbGuides >= 2 && n >= 2 && data.knotsU->GetNumberOfKnots() == n) {
    data.matchCount = n;
    for (int e = 0; e < n && e < pCount; ++e) {
      if (data.uRanks[e] != 0) continue;
      int nearest = -1;
      double best = std::numeric_limits<double>::infinity();
      for (int k = 0; k < data.countU; ++k) {
        const double gap = std::abs(data.greville[k] - p[e]);
        if (gap < resolution && gap < best) {
          best = gap;
          nearest = k;
        }
      }
      // A profile with no rank would be written before the grid.
      if (nearest < 0) {
        throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                               "QelFrFNetFill-Internal Error");
      }
      data.uRanks[e] = nearest;
    }
  }
  data.innerProfileRanks = data.matchCount - 2;
}

void AllocateSupportGrids(NetFillData& data) {
  auto grids = std::make_unique<NetFillData::SupportGrids>();
  const size_t perRank = static_cast<size_t>(data.countU) * data.nbGuides;
  grids->guideDerivatives.assign(perRank, QelMathVector());
  grids->normals.assign(perRank, QelMathVector());
  grids->transformedNormals.assign(perRank, QelMathVector());
  grids->surfaceDerivatives.assign(perRank * 5, QelMathVector());
  grids->frameSurfaceDerivatives.assign(static_cast<size_t>(data.nbGuides) * 5, QelMathVector());
  grids->firstDerivatives.assign(static_cast<size_t>(data.countU) * 4, QelMathVector());
  grids->secondDerivatives.assign(static_cast<size_t>(data.countU) * 4, QelMathVector());
  data.supports = std::move(grids);
}

/// The support under guide i at rank k: the normal and the five partial derivatives of its surface
/// where the guide point projects onto support curve i.
void ReadSupportAt(NetFillData& data, int k, int i, const QelMathPoint& point) {
  QelFrFCompositeCurve* curve = data.guideSupports[i];
  if (!curve) return;
  QelFrFDistanceMinPtCcv projection(data.factory, curve, point);
  projection.Run();
  QelSurface* surface = nullptr;
  QelSurParam parameter;
  QelMathVector chainNormal;
  curve->EvalSupport(projection.GetCCvParam(), surface, parameter, chainNormal);
  if (!surface) return;
  NetFillData::SupportGrids& grids = *data.supports;
  QelMathVector& normal = grids.normals[k * data.nbGuides + i];
  normal = QelMathVector(1.0, 0.0, 0.0);
  surface->EvalNormal(parameter, normal);
  QelSurEvalLocal local;
  surface->Eval(parameter, 2, local);
  QelMathVector* derivatives =
      &grids.surfaceDerivatives[(static_cast<size_t>(i) * data.countU + k) * 5];
  derivatives[0] = local.GetDu();
  derivatives[1] = local.GetDv();
  derivatives[2] = local.GetDuu();
  derivatives[3] = local.GetDuv();
  derivatives[4] = local.GetDvv();
}

}  // namespace

void ComputeRankTables(NetFillData& data) {
  const QelKnotVector& knotsU = *data.knotsU;
  data.greville.resize(data.countU);
  for (int k = 0; k < data.countU; ++k) {
    data.greville[k] = knotsU.ParameterAssociatedToVertexRank(k + 1);
  }
  data.uRanks.assign(data.nbProfiles + 2, 0);
  data.vRanks.assign(data.nbGuides + 2, 0);
  data.uKnotIndices.assign(data.nbProfiles + 2, 0);
  data.vKnotIndices.assign(data.nbGuides + 2, 0);
  MatchProfilesToRanks(data);

  data.guideEvaluations.assign(static_cast<size_t>(data.countU) * data.nbGuides, QelMathPoint());
  if (data.HasSupports()) AllocateSupportGrids(data);
  for (int k = 0; k < data.countU; ++k) {
    for (int i = 0; i < data.nbGuides; ++i) {
      QelMathPoint& point = data.guideEvaluations[k * data.nbGuides + i];
      if (!data.supports) {
        point = data.GuideForm(i).EvalPoint(data.greville[k]);
        continue;
      }
      QelMathVector& derivative = data.supports->guideDerivatives[k * data.nbGuides + i];
      data.GuideForm(i).EvalAtParameter(
          data.greville[k], QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &derivative);
      if (data.guideSupportData->GetOrders(i) > 0) ReadSupportAt(data, k, i, point);
    }
  }
}

namespace {

/// The ranks of the V poles whose Greville abscissae are the guides' parameters; guides that lie
/// together at an end count once among the inner guides.
void GuideRanksAlongV(NetFillData& data, const QelKnotVector& knotsV) {
  const double* q = data.guideParameters;
  const int qCount = data.GuideParameterCount();
  const int nG = data.nbGuides;
  const double thr = data.parameterThreshold;
  const auto greville = [&knotsV](int k) { return knotsV.ParameterAssociatedToVertexRank(k + 1); };
  TableWriter ranks{data.vRanks};
  int j = 0;
  for (int k = 0; k < knotsV.GetNumberOfControlPoints() && j < qCount; ++k) {
    const double h = knotsV.ParameterAssociatedToVertexRank(k + 1);
    if (!(std::abs(h - q[j]) < thr)) continue;
    k = NearestFollowing(greville, k, knotsV.GetNumberOfControlPoints(), q[j]);
    ranks.Append(k);
    ++j;
    if (ranks.written == 1 && qCount > 1 && std::abs(q[1] - q[0]) < thr) {
      ++j;
      --data.innerGuideCount;
    }
  }
  const bool ends = data.fillMode == 2 || data.fillMode == 3 || !data.vExtremity;
  if (ends && nG + 1 < qCount && std::abs(q[nG + 1] - q[nG]) < thr) --data.innerGuideCount;
  data.vRankEntries = ranks.written;
}

}  // namespace

void ComputeKnotTables(NetFillData& data, const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                       bool keepUKnots) {
  const double* p = data.profileParameters;
  const double* q = data.guideParameters;
  const int pCount = data.ProfileParameterCount();
  const int qCount = data.GuideParameterCount();
  const int nG = data.nbGuides;
  const double thr = data.parameterThreshold;
  // Parameters are matched within a tenth of the resolution that the factory would have at scale
  // 1: in a factory of scale 1e3 a tenth of its resolution would take the rank just before a
  // profile for the profile's where the net's parameters are short.
  const QelTolerance& tolerance = FactoryTolerance(data.factory);
  const double near = 0.1 * tolerance.GetResolution() / tolerance.GetScale();
  const bool vModes = data.fillMode == 0 || data.fillMode == 2 || data.fillMode == 3;

  if (data.fillMode == 0) data.innerGuideCount = data.vExtremity ? nG - 2 : nG;
  if (data.fillMode == 2 || data.fillMode == 3) data.innerGuideCount = nG;
  if (data.fillMode == 1) data.innerGuideCount = 0;
  if (vModes) GuideRanksAlongV(data, knotsV);

  const auto greville = [&knotsU](int k) { return knotsU.ParameterAssociatedToVertexRank(k + 1); };
  const auto knot = [&knotsU](int k) { return knotsU.GetKnotValue(k + 1); };

  TableWriter uRanks{data.uRanks};
  int j = 0;
  for (int k = 0; k < knotsU.GetNumberOfControlPoints() && j < pCount; ++k) {
    const double h = knotsU.ParameterAssociatedToVertexRank(k + 1);
    if (!(std::abs(h - p[j]) < near)) continue;
    k = NearestFollowing(greville, k, knotsU.GetNumberOfControlPoints(), p[j]);
    uRanks.Append(k);
    ++j;
    if (k == 0 && pCount > 1 && std::abs(p[0] - p[1]) < thr) {
      uRanks.Append(0);
      ++j;
    }
  }
  data.uRankEntries = uRanks.written;

  data.tableKnotsV = &knotsV;
  if (keepUKnots) return;
  data.tableKnotsU = &knotsU;
  TableWriter uKnots{data.uKnotIndices};
  j = 0;
  for (int k = 0; k < knotsU.GetNumberOfKnots() && j < pCount; ++k) {
    if (!(std::abs(knotsU.GetKnotValue(k + 1) - p[j]) < near)) continue;
    k = NearestFollowing(knot, k, knotsU.GetNumberOfKnots(), p[j]);
    uKnots.Append(k);
    ++j;
    if (k == 0 && pCount > 1 && std::abs(p[0] - p[1]) < thr) ++j;
  }
  if (!vModes) return;
  const auto knotV = [&knotsV](int k) { return knotsV.GetKnotValue(k + 1); };
  TableWriter vKnots{data.vKnotIndices};
  j = 0;
  for (int k = 0; k < knotsV.GetNumberOfKnots() && j < qCount; ++k) {
    if (!(std::abs(knotsV.GetKnotValue(k + 1) - q[j]) < thr)) continue;
    k = NearestFollowing(knotV, k, knotsV.GetNumberOfKnots(), q[j]);
    vKnots.Append(k);
    ++j;
    if (vKnots.written == 1 && qCount > 1 && std::abs(q[1] - q[0]) < thr) ++j;
  }
}

void ComputeCommonPoint(NetFillData& data) {
  QelFrFCompositeCurve* first = nullptr;
  QelFrFCompositeCurve* last = nullptr;
  const QelFrFNurbsMultiForm* form = nullptr;
  int count = 0;
  if (data.nbProfiles >= 2) {
    first = data.profiles[0];
    last = data.profiles[data.nbProfiles - 1];
    form = data.profileForms[0].get();
    count = data.countV;
  } else if (data.nbGuides >= 2) {
    first = data.guides[0];
    last = data.guides[data.nbGuides - 1];
    form = data.guideForms[0].get();
    count = data.countU;
  } else {
    return;
  }
  const double resolution = FactoryTolerance(data.factory).GetResolution();
  QelFrFDistanceMinCcvCcv distance(data.factory, first, last, data.configuration);
  distance.Run();
  data.curvesMeet = distance.GetMinDist() <= resolution;
  data.commonPoint = first->EvalPoint(*distance.GetResultingCCVParam(1));
  data.meetingIndex =
      form->GetOneControlPoint(1, 1).DistanceTo(data.commonPoint) > resolution ? count - 1 : 0;
}

void ComputeLocalWeights(NetFillData& data) {
  const int n = data.nbProfiles;
  std::vector<double>& a = data.localWeightsA;
  std::vector<double>& b = data.localWeightsB;
  a.assign(n + 2, 0.0);
  b.assign(n + 2, 0.0);
  // Entry k is profile k only where the rank table starts with the first profile; without the U
  // extremity the table starts with the start row, as in the other modes.
  if (data.fillMode == 0 && data.uExtremity) {
    for (int k = 1; k <= n - 2; ++k) a[k] = b[k] = 1.0;
    return;
  }
  int first = 1;
  int last = n;
  if (data.uRanks[0] != data.uRanks[1]) {
    a[1] = 1.0;
    b[1] = 0.0;
    first = 2;
  }
  if (data.uRanks[n] != data.uRanks[n + 1]) {
    a[n] = 0.0;
    b[n] = 1.0;
    last = n - 1;
  }
  for (int k = first; k <= last; ++k) a[k] = b[k] = 1.0;
}

}  // namespace galvorn
