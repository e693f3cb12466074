/*
 * Grades how smoothly two neighbouring edges of a wire join at a vertex: -1 for no continuity or
 * nothing to judge, otherwise 0, 1 or 2 for G0, G1 or G2. EvalContinuity turns the vertex into an
 * index, and EdgesAt turns the index into two edge ranks. One evaluation then compares the
 * surfaces carrying the edges, the other the edge curves chained into a composite curve. The lower
 * grade wins when the surfaces give one. Wire data is read on the first call and kept, so the wire
 * must not change between calls.
 */
#include "galvorn/surface/blend/wire_continuity_checker.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/sweep/check/local_connection_checker.h"

namespace galvorn {

namespace {

/// Return codes of `EvalContinuity`.
enum WireCheckCode : int {
  kDone = 0,
  // A null input, or a null edge, curve, surface or composite curve met on the way.
  kMissing = -666,
  kNotInWire = -1,
  // The two edges share no vertex, or their vertex parameters could not be read.
  kNotConnected = 1,
};

/// A curve on a surface of an edge, with the vertex's parameter on it.
struct SupportCurve {
  const QelPCurve* curve;
  QelCrvParam param;
};

/// Collects the curves on surfaces among the pieces of an edge curve, the pieces that are edge
/// curves themselves walked in turn, with the parameter mapped onto each.
void CollectSupportCurves(const QelEdgeCurve& edgeCurve, const QelCurve& root,
                          const QelCrvParam& param, std::vector<SupportCurve>& found) {
  for (const QelCurve* piece = edgeCurve.GetNextCurve(nullptr); piece != nullptr;
       piece = edgeCurve.GetNextCurve(piece)) {
    if (piece->IsATypeOf(QelEdgeCurveType)) {
      CollectSupportCurves(*static_cast<const QelEdgeCurve*>(piece), root, param, found);
    } else if (piece->IsATypeOf(QelPCurveType)) {
      const auto& top = static_cast<const QelEdgeCurve&>(root);
      // The parameter belongs to the root curve at every depth of the recursion, so a nested piece
      // is converted from the root in one step and not level by level.
      const QelCrvParam mapped = top.ConvertParam(param, &root, piece);
      // Drops pieces that do not reach the vertex. The resolution keeps a piece whose very end
      // lies at the vertex, where rounding could put the parameter just outside.
      if (piece->GetMaxLimits().IsContaining(mapped, piece->GetFactory()->GetResolution(0))) {
        found.push_back({static_cast<const QelPCurve*>(piece), mapped});
      }
    }
  }
}

}  // namespace

/// The checker behind `QelFrFWireContinuityChecker`. Its status, once non-zero, is answered by
/// every later call.
class QelFrFWireContinuityCheckerImpl final : public QelFrFWireContinuityChecker {
 public:
  QelFrFWireContinuityCheckerImpl(QelSoftwareConfiguration* configuration,
                                  const QelGeoFactory* factory, const QelWire* wire,
                                  const double tolerances[3])
      : _Configuration(configuration),
        _Factory(factory),
        _Wire(wire),
        _Tolerances{tolerances[0], tolerances[1], tolerances[2]} {}
  ~QelFrFWireContinuityCheckerImpl() override {
    _Factory = nullptr;
    _Initialised = false;
    _Wire = nullptr;
  }

  // The grade in continuity is meaningful only when the returned code is kDone.
  int EvalContinuity(const QelVertex* vertex, int& continuity) override;

 private:
  /// The two edges at vertex i, from 1, or false at an end of an open wire.
  bool EdgesAt(int index, int& first, int& second) const;
  int EvalGeometricErrorWRTCurves(const QelVertex* vertex, int index, int& result) const;
  int EvalGeometricErrorWRTSurfaces(const QelVertex* vertex, int index, int& result) const;

  QelSoftwareConfiguration* _Configuration;
  const QelGeoFactory* _Factory;
  bool _Initialised = false;
  bool _Closed = false;
  const QelWire* _Wire;
  // Set only when the factory is missing. A failure at one vertex is not stored, so other vertices
  // can still be asked about.
  int _Status = 0;
  double _Tolerances[3];  // G0 distance, G1 angle, G2 value
  int _NbEdges = 0;
};

int QelFrFWireContinuityCheckerImpl::EvalContinuity(const QelVertex* vertex, int& continuity) {
  continuity = -1;
  if (_Status != 0) return _Status;
  if (vertex == nullptr || _Wire == nullptr) return kMissing;
  if (!_Initialised) {
    _Initialised = true;
    if (_Factory == nullptr) {
      _Status = kMissing;
      QelVyrOutput::GetOut()
          << "@@@@ Erreur dans QelFrFWireContinuityCheckerImpl::InitializeOperator"
          << "\n";
      return kMissing;
    }
    _Closed = _Wire->IsClosed();
    _NbEdges = _Wire->GetNbEdges();
  }
  // A wire with fewer than two edges has no joint between different edges: the call succeeds and
  // the grade stays -1.
  if (_NbEdges < 2) return kDone;
  continuity = 2;
  const int index = _Wire->GetVertexIndex(vertex);
  if (index == -1) {
    QelVyrOutput::GetOut() << "@@@@ Erreur : le vertex ne peut pas être trouvé dans le wire\n";
    return kNotInWire;
  }
  // Surfaces and curves are judged separately, and a failure code from either ends the call.
  int surfaces = -1;
  int code = EvalGeometricErrorWRTSurfaces(vertex, index, surfaces);
  if (code != kDone) {
    QelVyrOutput::GetOut()
        << "@@@@ Erreur dans QelFrFWireContinuityCheckerImpl::EvalGeometricErrorWRTSurfaces\n";
    return code;
  }
  int curves = -1;
  code = EvalGeometricErrorWRTCurves(vertex, index, curves);
  if (code != kDone) {
    QelVyrOutput::GetOut()
        << "@@@@ Erreur dans QelFrFWireContinuityCheckerImpl::EvalGeometricErrorWRTCurves\n";
    return code;
  }
  // With curves at 2 and surfaces at 1 the answer is 1. A surface grade of -1, as when the edges
  // have no curves on surfaces, leaves the curve grade alone.
  continuity = surfaces >= 0 ? std::min(curves, surfaces) : curves;
  return kDone;
}

// In a closed wire of 4 edges, index 0 and index 4 both give edges 4 and 1, while index 2 gives
// edges 2 and 3. In an open wire 0 and 4 are the free ends; the callers then return kDone and
// leave their result at -1.
bool QelFrFWireContinuityCheckerImpl::EdgesAt(int index, int& first, int& second) const {
  if (!_Closed && (index == 0 || index == _NbEdges)) return false;
  if (index == 0 || index == _NbEdges) {
    first = _NbEdges;
    second = 1;
  } else {
    first = index;
    second = index + 1;
  }
  return true;
}

// Chains the two edge curves, each cut to its edge and turned to run through the common vertex,
// and lets the composite curve analysis grade the joint.
int QelFrFWireContinuityCheckerImpl::EvalGeometricErrorWRTCurves(const QelVertex* /*vertex*/,
                                                                 int index, int& result) const {
  int ranks[2] = {0, 0};
  if (!EdgesAt(index, ranks[0], ranks[1])) return kDone;
  QelCurve* curves[2] = {nullptr, nullptr};
  QelCrvLimits limits[2];
  int signs[2] = {1, 1};
  QelVertex* ends[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  for (int k = 0; k < 2; ++k) {
    const QelEdge* edge = _Wire->GetEdge(ranks[k]);
    if (edge == nullptr) return kMissing;
    short orientation = 1;
    curves[k] = edge->GetCurve(&orientation);
    if (curves[k] == nullptr) return kMissing;
    signs[k] = orientation == 1 ? 1 : -1;
    QelCrvParam start, end;
    try {
      edge->GetVerticesParamsOnEdgeCurve(start, end);
    } catch (const QelError&) {
      QelVyrOutput::GetOut()
          << "QelFrFWireContinuityCheckerImpl::EvalGeometricErrorWRTCurves"
          << " : @@@@ exception caught from QelEdge::GetVerticesParamsOnEdgeCurve"
          << "\n";
      return kNotConnected;
    }
    // Only the stretch between the edge's vertices enters the chain; the curve beneath may run
    // further.
    limits[k] = QelCrvLimits(start, end);
    edge->GetVertices(ends[k][0], ends[k][1]);
  }
  int orientations[2];
  // The first edge must end and the second must start at the common vertex, so an edge that runs
  // the other way has its sign negated. For edges A to B and C to B the second test matches: the
  // first keeps its sign and the second is reversed.
  if (ends[0][1] == ends[1][0]) {
    orientations[0] = signs[0], orientations[1] = signs[1];
  } else if (ends[0][1] == ends[1][1]) {
    orientations[0] = signs[0], orientations[1] = -signs[1];
  } else if (ends[0][0] == ends[1][0]) {
    orientations[0] = -signs[0], orientations[1] = signs[1];
  } else if (ends[0][0] == ends[1][1]) {
    orientations[0] = -signs[0], orientations[1] = -signs[1];
  } else {
    return kNotConnected;
  }
  const int sides[2] = {1, 1};
  QelFrFCompositeCurve* chain =
      QelInternalCreateCompositeCurve(2, curves, limits, orientations, sides);
  if (chain == nullptr) return kMissing;
  chain->SetSoftwareConfiguration(_Configuration);
  // The factory cannot be null here, because EvalContinuity returns before this point when it is.
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  // From this level on the limit for a null curvature follows the model scale: at a scale of 1000
  // it is 1e-10 in place of 1e-07.
  const double nullCurvature =
      GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep15
          ? 1e-07 / tolerance.GetScale()
          : 1e-07;
  {
    // The inner block destroys the analysis before the chain it works on is removed. If no
    // analysis can be created, result keeps its -1.
    const std::unique_ptr<QelCurveGContinuity> analysis(
        QelCreateCurveGContinuity(const_cast<QelGeoFactory*>(_Factory), chain, _Configuration));
    if (analysis != nullptr) {
      analysis->SetG0Threshold(_Tolerances[0]);
      analysis->SetG1Threshold(_Tolerances[1]);
      // The threshold is the complement of the tolerance: 0.02 is passed on as 0.98, so a tighter
      // tolerance raises it.
      analysis->SetG2Threshold(1.0 - _Tolerances[2]);
      analysis->SetNullCurvatureThreshold(nullCurvature);
      analysis->Run();
      result = analysis->GetContinuity(1);
    }
  }
  Remove(chain);
  return kDone;
}

// Compares every surface under the first edge with every surface under the second and keeps the
// best grade, so one smooth pair is enough.
int QelFrFWireContinuityCheckerImpl::EvalGeometricErrorWRTSurfaces(const QelVertex* vertex,
                                                                   int index, int& result) const {
  result = -1;
  int ranks[2] = {0, 0};
  if (!EdgesAt(index, ranks[0], ranks[1])) return kDone;
  QelFrFSurLocalConnectChecker checker(
      _Configuration, _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance());
  checker.SetContinuityToCheck(7);
  std::vector<SupportCurve> found[2];
  for (int k = 0; k < 2; ++k) {
    const QelEdge* edge = _Wire->GetEdge(ranks[k]);
    if (edge == nullptr) return kMissing;
    // An edge may start or end at the vertex. The end side is only assumed here, and the check
    // below rejects an edge that has the vertex on neither side.
    const short side = edge->GetVertex(QelSideStart) == vertex ? QelSideStart : QelSideEnd;
    const QelEdgeCurve* curve = edge->GetCurve();
    if (curve == nullptr || edge->GetVertex(side) != vertex) return kMissing;
    CollectSupportCurves(*curve, *curve, vertex->GetParamOnEdge(edge, side), found[k]);
  }
  bool counted = false;
  for (const SupportCurve& a : found[0]) {
    for (const SupportCurve& b : found[1]) {
      QelSurface* first = a.curve->GetSupport();
      QelSurface* second = b.curve->GetSupport();
      if (first == nullptr || second == nullptr) return kMissing;
      QelSurParam at1 = a.curve->EvalSurParam(a.param);
      QelSurParam at2 = b.curve->EvalSurParam(b.param);
      // A pair the checker cannot handle is skipped and does not fail the whole vertex.
      if (checker.Run(at1, at2, first, second) != 0) continue;
      // Grades are tested from the weakest up, so a good G2 error cannot hide a gap or an angle.
      // With a G2 tolerance of 0.02 the limit is 100 * 0.02 = 2: a pair within the G0 and G1
      // tolerances but with a G2 error of 3 stays at 1.
      int level = 1;
      if (checker.GetG0Error() > _Tolerances[0]) {
        level = -1;
      } else if (checker.GetG1Error() > _Tolerances[1]) {
        level = 0;
      } else if (checker.GetG2Error() <= 100 * _Tolerances[2]) {
        level = 2;
      }
      result = counted ? std::max(result, level) : level;
      counted = true;
    }
  }
  // The flag tells a pair graded -1 from no graded pair at all; only the second case gives the
  // warning, and neither is an error.
  if (!counted) {
    QelVyrOutput::GetOut() << "QelFrFWireContinuityCheckerImpl::EvalGeometricErrorWRTSurfaces"
                           << " : Warning no support found for QelVertex#"
                           << static_cast<int>(vertex->GetPersistentTag()) << "\n";
  }
  return kDone;
}

// The caller owns the returned checker. The tolerances are copied, but the wire and the factory
// are only pointed to and must outlive it.
QelFrFWireContinuityChecker* QelCreateFrFWireContinuityChecker(
    QelSoftwareConfiguration* configuration, const QelGeoFactory* factory, const QelWire* wire,
    const double tolerances[3]) {
  // Every comparison with a tolerance that is no number fails, so that each vertex would pass as
  // G2; a tolerance at or below zero has no meaning here.
  if (!tolerances)
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "tolerances",
                         "null, where three tolerances are needed");
  for (int k = 0; k < 3; ++k) {
    QelRequirePositive(tolerances[k], "tolerances", QelInputErrorClass::kOperator);
  }
  return new QelFrFWireContinuityCheckerImpl(configuration, factory, wire, tolerances);
}

}  // namespace galvorn
