/*
 * Prepares closed chains for a net: it moves a seam to a crossing, cuts guides open, ranks
 * profiles along a guide, sorts imposed points and renumbers support data. Much of it works on a
 * chain's multiform, whose single parameter lets places on different curves of the chain be
 * compared as plain numbers. The two functions that open guides shorten this form, build a chain
 * of C2 pieces from it and put that in the caller's array. Imposed points are first assigned to
 * guides and then sorted along them, in sets indexed by set and then by guide. The functions share
 * no state; what passes between them goes through their arguments.
 */
#include "surface/net/mesh/closed_curves.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

namespace {

// Returns a parameter of the multiform, not of a single curve. When the distance operator cannot
// be created it traces and throws, so callers need no test for a missing result.
double ProjectOnMultiForm(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelMathNurbsMultiForm& multiForm, const QelMathPoint& point) {
  QelSoftwareConfiguration* passed =
      GetVyrLevel(configuration) >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12
          ? configuration
          : nullptr;
  std::unique_ptr<QelDistanceMinPtMultiForm> distance(
      QelCreateDistanceMin(factory, passed, point, &multiForm, QelSkillAdvanced));
  if (!distance) {
    QelVyrOutput::GetOut() << " !!!!!! Error !!!!!! " << '\n';
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetMesh",
                           " !!!!!! Error !!!!!! ");
  }
  distance->SetPoint(point);
  distance->Run();
  return distance->GetParam();
}

}  // namespace

// The multiform is built anew at each call and freed on return; code that already holds the form
// projects on it directly.
double ProjectOnChain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      QelFrFCompositeCurve* chain, const QelMathPoint& point) {
  const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
      ChainMultiForm(factory, configuration, chain));
  return ProjectOnMultiForm(factory, configuration, *multiForm, point);
}

QelFrFCompositeCurve* MoveSeam(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               QelFrFCompositeCurve* crossing, QelFrFCompositeCurve* closed,
                               const QelTolerance* tolerance, double arcLengthTolerance) {
  QelFrFDistanceMinCcvCcv distance(factory, crossing, closed, configuration);
  distance.SetArcLengthTolerance(arcLengthTolerance);
  distance.Run();
  // Argument 2 selects the place on the second chain given to the operator, which is `closed`.
  const QelFrFCCvParam position = *distance.GetResultingCCVParam(2);
  const QelMathPoint x = closed->EvalPoint(position);
  const int a = position.GetCurveIndex();
  const int n = closed->GetNumberOfCurves();
  const QelCrvLimits limits = closed->GetCurveLimits(a);
  const double lo = limits.GetLowValue();
  const double hi = limits.GetHighValue();
  // Only the curve that is met gets a multiform, within its limits in the chain; the other curves
  // are never converted.
  const QelFrFNurbsMultiForm multiForm(configuration, closed->GetCurve(a), &limits, tolerance);
  // The meeting is projected again because the split below is made in the parameter of this
  // multiform.
  const double w = ProjectOnMultiForm(factory, configuration, multiForm, x);
  const double r = factory->GetResolution(0);
  // The margin is the square of the resolution, far tighter than r itself: r = 0.001 would give
  // 0.000001.
  const double r2 = r * r;
  const int orientation = closed->GetOrientation(a);

  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> curveLimits;
  std::vector<int> orientations;
  std::vector<int> sides;
  // A shared curve keeps its limits, orientation and support side, so the four lists must grow
  // together.
  const auto take = [&](int i) {
    curves.push_back(closed->GetCurve(i));
    curveLimits.push_back(closed->GetCurveLimits(i));
    orientations.push_back(closed->GetOrientation(i));
    sides.push_back(closed->GetSupportSide(i));
  };
  // CopyRange leaves the multiform whole, so both pieces can be cut from it. A piece runs in the
  // direction of its source curve and therefore takes over its orientation and side, but its
  // limits are its own.
  const auto takePiece = [&](double from, double to) {
    QelNurbsCurve* piece = multiForm.CopyRange(from, to).ConvertToNurbsCurve(factory);
    curves.push_back(piece);
    curveLimits.push_back(piece->GetLimits());
    orientations.push_back(orientation);
    sides.push_back(closed->GetSupportSide(a));
  };
  if (std::fabs(w - lo) > r2 && std::fabs(w - hi) > r2) {
    // The chain leaves X along its direction: on [w, hi] forwards, on [lo, w] backwards.
    if (orientation == 1)
      takePiece(w, hi);
    else
      takePiece(lo, w);
    // Goes once round the other curves, starting after curve a. With n = 4 and a = 2 it takes 3, 0
    // and 1; with a piece of curve 2 at each end the new chain has five curves.
    for (int k = 1; k < n; ++k) take((a + k) % n);
    // The remaining piece comes last and brings the chain back to X.
    if (orientation == 1)
      takePiece(lo, w);
    else
      takePiece(w, hi);
  } else {
    // The start is meant along the chain, so a curve used backwards starts at its high limit.
    const double start = orientation == 1 ? lo : hi;
    // When the meeting is not at the start of curve a it is at its end, where the next curve
    // begins; the modulo leads from the last curve back to curve 0.
    const int first = std::fabs(start - w) < r2 ? a : (a + 1) % n;
    for (int k = 0; k < n; ++k) take((first + k) % n);
  }
  QelFrFCompositeCurve* moved =
      CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(), curveLimits.data(),
                           orientations.data(), sides.data());
  moved->SetSoftwareConfiguration(configuration);
  return moved;
}

// Each profile is reduced to one number, the smaller parameter of its two projected ends, so the
// direction in which a profile runs does not matter.
std::vector<int> RankProfilesAlong(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelMathNurbsMultiForm& guide, int nP,
                                   QelFrFCompositeCurve** profiles) {
  std::vector<double> values(nP);
  for (int j = 0; j < nP; ++j) {
    QelFrFCCvParam start;
    QelFrFCCvParam end;
    profiles[j]->GetLimits(start, end);
    values[j] =
        std::min(ProjectOnMultiForm(factory, configuration, guide, profiles[j]->EvalPoint(start)),
                 ProjectOnMultiForm(factory, configuration, guide, profiles[j]->EvalPoint(end)));
  }
  // Sorts a copy and then finds which profile owns each sorted value. Values 5, 1, 3 sort to 1, 3,
  // 5 and give ranks 1, 2, 0.
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const double unbounded = factory->GetTolerance()->GetInfiniteLength();
  std::vector<int> ranks(nP, 0);
  for (int k = 0; k < nP; ++k) {
    double best = unbounded;
    for (int j = 0; j < nP; ++j) {
      const double gap = std::fabs(values[j] - sorted[k]);
      // The strict comparison keeps the first of equal values. Two profiles at 2 both yield rank
      // 0, and the count of distinct ranks below exposes the clash.
      if (gap < best) {
        best = gap;
        ranks[k] = j;
      }
    }
  }
  const int distinct = static_cast<int>(std::set<int>(ranks.begin(), ranks.end()).size());
  if (distinct != nP) {
    QelVyrOutput::GetOut()
        << " We can not reorder the Profiles(exp. duplicate Curves) _NbOfBases = " << nP
        << "      Reorder Size = " << distinct << '\n';
    return {};
  }
  return ranks;
}

// Guide 0 sets the direction: its reference point is projected on every later guide, so it has to
// be handled first. The guides are replaced one by one in the caller's array.
void CutClosedGuidesOpen(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nG,
                         QelFrFCompositeCurve** guides, int dominantGuide, int nP,
                         QelFrFCompositeCurve** profiles, std::vector<int>& profileRanks) {
  const double r = factory->GetResolution(0);
  QelMathPoint reference;
  for (int i = 0; i < nG; ++i) {
    std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
        ChainMultiForm(factory, configuration, guides[i]));
    const double t0 = multiForm->GetKnotVector()->GetFirstKnot();
    const double tm = multiForm->GetKnotVector()->GetLastKnot();
    // With r = 0.001 a span of 50 gives max(0.05, 0.1) = 0.1, and a span of 200 gives 0.2; the
    // second term keeps the gap from vanishing on short spans.
    const double d = std::max((tm - t0) * r, 100 * r);
    double from = t0;
    double to = tm - d;
    bool reversed = false;
    if (i == 0) {
      // The point is taken off the middle so that it can tell directions apart. On a form from 0
      // to 8 it lies at 2; on a guide running the other way it projects near 6, closer to the end
      // than to the start.
      reference = multiForm->EvalPoint((t0 + tm) * 0.25);
    } else {
      const double t = ProjectOnMultiForm(factory, configuration, *multiForm, reference);
      // A guide that runs the other way loses its beginning instead of its end, so that after the
      // inversion its gap also lies at the end.
      if (tm - t < t - t0) {
        from = t0 + d;
        to = tm;
        reversed = true;
      }
    }
    // The bounds are parameters of the form as it stands, so the split has to come before the
    // inversion.
    multiForm->ActiveSplit(from, to);
    if (reversed) multiForm->Invert();
    QelFrFCompositeCurve* open = C2PiecesChain(factory, configuration, *multiForm, nullptr, false);
    RetireChain(factory, guides[i], open);
    if (i != dominantGuide - 1) continue;
    // Read again from guides[i], now the opened chain, so that the profiles are ranked along the
    // final direction.
    const std::unique_ptr<QelFrFNurbsMultiForm> dominant(
        ChainMultiForm(factory, configuration, guides[i]));
    std::vector<int> ranks = RankProfilesAlong(factory, configuration, *dominant, nP, profiles);
    // An empty answer leaves the caller's ranks untouched.
    if (!ranks.empty()) profileRanks = std::move(ranks);
  }
}

void OpenClosedGuides(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                      QelFrFCompositeCurve** guides) {
  const double r = factory->GetResolution(0);
  QelMathVector reference;
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
        ChainMultiForm(factory, configuration, guides[i]));
    const double t0 = multiForm->GetKnotVector()->GetFirstKnot();
    const double tm = multiForm->GetKnotVector()->GetLastKnot();
    const double d = std::max((tm - t0) * r, 100 * r);
    // The short chord from the closing point back to the point d before it. Its direction on guide
    // 0 becomes the reference for the others.
    const QelMathVector closing = multiForm->EvalPoint(tm - d) - multiForm->EvalPoint(tm);
    bool fromStart = false;
    if (i == 0) {
      reference = closing;
    } else if (closing.Dot(reference) < 0) {
      QelVyrOutput::GetOut() << " Attention : fermeture mal orientee : " << '\n';
      fromStart = true;
    }
    // A guide whose chord points against the reference is cut after its start instead of before
    // its end. It is not inverted, unlike in CutClosedGuidesOpen.
    multiForm->ActiveSplit(fromStart ? t0 + d : t0, fromStart ? tm : tm - d, 0.0);
    QelFrFCompositeCurve* open = C2PiecesChain(factory, configuration, *multiForm, nullptr, false);
    RetireChain(factory, guides[i], open);
  }
}

std::vector<std::vector<QelMathPoint>> AssignImposedPoints(QelGeoFactory* factory, int n,
                                                           QelFrFCompositeCurve** guides,
                                                           const QelMathPoint* points, int count) {
  // Whole sets only: 7 points for 3 guides make 2 sets, and the seventh point is not read.
  const int sets = count / n;
  std::vector<std::vector<QelMathPoint>> result(sets, std::vector<QelMathPoint>(n));
  const double unbounded = factory->GetTolerance()->GetInfiniteLength();
  int index = 0;
  for (int s = 0; s < sets; ++s) {
    for (int k = 0; k < n; ++k) {
      const QelMathPoint& point = points[index++];
      int nearest = 0;
      double best = unbounded;
      for (int g = 0; g < n; ++g) {
        QelFrFDistanceMinPtCcv distance(factory, guides[g], point);
        distance.Run();
        // Strictly smaller, so a point equally far from two guides goes to the one with the lower
        // index.
        if (distance.GetDistance() < best) {
          best = distance.GetDistance();
          nearest = g;
        }
      }
      result[s][nearest] = point;
    }
  }
  return result;
}

// Because each guide is sorted by itself, set k may end up with points that came from different
// sets on different guides.
void SortImposedPoints(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                       QelFrFCompositeCurve** guides,
                       std::vector<std::vector<QelMathPoint>>& sets) {
  const std::size_t count = sets.size();
  const double unbounded = factory->GetTolerance()->GetInfiniteLength();
  std::vector<double> along(count);
  std::vector<double> sorted(count);
  std::vector<QelMathPoint> points(count);
  for (int i = 0; i < n; ++i) {
    for (std::size_t s = 0; s < count; ++s) {
      // The points are copied out first, since the loop below overwrites sets[k][i] while it still
      // has to read them.
      points[s] = sets[s][i];
      along[s] = ProjectOnChain(factory, configuration, guides[i], points[s]);
    }
    sorted = along;
    std::sort(sorted.begin(), sorted.end());
    // Parameters 0.7 and 0.2 sort to 0.2 and 0.7, so set 0 receives the second point and set 1 the
    // first.
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t nearest = 0;
      double best = unbounded;
      for (std::size_t s = 0; s < count; ++s) {
        if (std::fabs(along[s] - sorted[k]) < best) {
          best = std::fabs(along[s] - sorted[k]);
          nearest = s;
        }
      }
      sets[k][i] = points[nearest];
    }
  }
}

void PutInDebugContainer(QelGeoFactory* container, QelGeoFactory* factory,
                         QelSoftwareConfiguration* configuration, int n,
                         QelFrFCompositeCurve** chains,
                         const std::vector<std::vector<QelMathPoint>>& sets) {
  for (int i = 0; i < n; ++i) {
    const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
        ChainMultiForm(factory, configuration, chains[i]));
    int count = 0;
    // The array is freed here, while the curves are created in the container.
    const std::unique_ptr<QelNurbsCurve*[]> curves(
        multiForm->ConvertToC2NurbsCurves(container, count, 0.0));
    if (count == 0) continue;
    for (const std::vector<QelMathPoint>& set : sets) {
      QelVyrDebug::PutColor(container->CreateCartesianPoint(set[i]), 15, 0, 0);
    }
  }
}

namespace {

/// What a support holds at one node.
struct NodeData {
  // A copy by value, so that a whole row of nodes can be held while the support is rewritten in
  // place.
  QelMathVector normal, d1, d2;
  QelMathVector derivatives[QelFrFNetSupport::kDerivativesOnSupport];
};

NodeData ReadNode(QelFrFNetSupport& support, int i, int j) {
  NodeData node{support.GetMainNormal(i, j), support.GetMainD1(i, j), support.GetMainD2(i, j), {}};
  const QelMathVector* derivatives = support.GetMainDerivOnSupport(i, j);
  // The derivatives are copied rather than kept by pointer, so the node stays as it was read once
  // WriteNode changes the support.
  std::copy(derivatives, derivatives + QelFrFNetSupport::kDerivativesOnSupport, node.derivatives);
  return node;
}

void WriteNode(QelFrFNetSupport& support, int i, int j, const NodeData& node) {
  support.SetMainNormal(i, j, node.normal);
  support.SetMainD1(i, j, node.d1);
  support.SetMainD2(i, j, node.d2);
  for (int k = 0; k < QelFrFNetSupport::kDerivativesOnSupport; ++k) {
    support.SetMainDerivOnSupport(i, j, k, node.derivatives[k]);
  }
}

}  // namespace

// Here order[i] is the destination of i, whereas RankProfilesAlong gives the source for each
// place. It must name each index once, or one node is written twice and another keeps its old
// data.
void PermuteSupportCrossCurves(QelFrFNetSupport& support, const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  if (n != support.GetNumberOfCrossCurves()) return;  // a support of another net
  for (int j = 0; j < support.GetNumberOfCurves(); ++j) {
    std::vector<NodeData> nodes(n);
    // All nodes are read before the first is written. With order 2, 0, 1 node 0 goes to 2, whose
    // own data is still needed for 1.
    for (int i = 0; i < n; ++i) nodes[i] = ReadNode(support, i, j);
    for (int i = 0; i < n; ++i) WriteNode(support, order[i], j, nodes[i]);
  }
}

// Needs one entry in `order` for each curve of the support. The values held per curve move first,
// then the nodes along each crossing curve, both by reading everything before writing.
void PermuteSupportCurves(QelFrFNetSupport& support, const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  struct CurveData {
    int order;
    int orderForAdaptation;
    double tolerances[3];
  };
  std::vector<CurveData> curves(n);
  for (int j = 0; j < n; ++j) {
    const double* t = support.GetTolerance(j);
    // The three tolerances are copied out of the support's array, because the next loop sets them
    // anew.
    curves[j] = {support.GetOrders(j), support.GetOrdersForAdaptation(j), {t[0], t[1], t[2]}};
  }
  for (int j = 0; j < n; ++j) {
    const CurveData& c = curves[j];
    support.SetOrders(order[j], c.order);
    support.SetOrdersForAdaptation(order[j], c.orderForAdaptation);
    support.SetTolerance(order[j], c.tolerances[0], c.tolerances[1], c.tolerances[2]);
  }
  for (int i = 0; i < support.GetNumberOfCrossCurves(); ++i) {
    std::vector<NodeData> nodes(n);
    for (int j = 0; j < n; ++j) nodes[j] = ReadNode(support, i, j);
    for (int j = 0; j < n; ++j) WriteNode(support, i, order[j], nodes[j]);
  }
}

}  // namespace galvorn
