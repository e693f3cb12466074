// The base's services that evaluate: section curves in a factory, evaluation at a spine position,
// C1 parameters of a chain and the error a failing shape raises.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/pcurve_parameter.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

namespace {

/// Deletes the multiforms of a section and their array.
void DeleteArcs(QelFrFNurbsMultiForm** arcs, int n) {
  // Callers may pass on the null of a failed evaluation. Null entries inside the array are fine
  // too, since delete ignores them.
  if (!arcs) return;
  for (int i = 0; i < n; ++i) delete arcs[i];
  delete[] arcs;
}

QelCurve* CurveOfArc(const QelFrFNurbsMultiForm& arc, QelGeoFactory* factory) {
  // The span only views the poles held by the arc, so the arc must live until the curve has been
  // created.
  std::span<const QelMathPoint> poles(arc.GetControlPoints(), arc.GetNumberOfCPs());
  return factory->CreateNurbsCurve(*arc.GetKnotVector(), arc.IsRational(), poles, arc.GetWeights());
}

}  // namespace

// The array needs one entry for each domain. The caller owns the result, which is null only when
// there is no profile.
QelFrFMultiFormResult* QelFrFSweepShapeCx2::EvalArcsForDomains(
    QelMathSetOfPointsND** parametersPerDomain) {
  if (!_Profile) return nullptr;
  auto* result = new QelFrFMultiFormResult();
  for (int i = 0; i < _NbDomains; ++i) {
    std::unique_ptr<QelFrFShapeResult> part(EvalArcsAtParameters(parametersPerDomain[i]));
    // A domain without a result is skipped, so the position of a part need not be the index of its
    // domain.
    if (part) result->Add(part.get());
  }
  return result;
}

QelCurve** QelFrFSweepShapeCx2::CreateSectionArcs(double w, QelGeoFactory* factory) {
  const int n = GetNbOfArcs();
  QelFrFNurbsMultiForm** arcs = EvalArcs(w);
  // The section is evaluated before the factory is checked, so arcs may exist here and have to be
  // freed.
  if (!arcs || !factory) {
    DeleteArcs(arcs, n);
    QelVyrnull();
    return nullptr;
  }
  // An empty section still gets a one-slot array, which tells it apart from the null of a failure.
  auto** curves = new QelCurve*[n > 0 ? n : 1]();
  for (int i = 0; i < n; ++i) {
    if (!arcs[i]) {
      // The curves belong to the factory and are removed through it. A gap at arc 2 takes back
      // curves 0 and 1, so the caller never gets a partial section.
      for (int j = 0; j < i; ++j) factory->Remove(curves[j]);
      delete[] curves;
      DeleteArcs(arcs, n);
      QelVyrnull();
      return nullptr;
    }
    curves[i] = CurveOfArc(*arcs[i], factory);
  }
  DeleteArcs(arcs, n);
  return curves;
}

QelCurve* QelFrFSweepShapeCx2::CreateSectionArc(int arc, double w, QelGeoFactory* factory) {
  const int n = GetNbOfArcs();
  // A bad index returns null silently, before the section is evaluated.
  if (arc < 0 || arc >= n) return nullptr;
  // The full section is evaluated for a single arc, so a caller that needs them all does less work
  // with CreateSectionArcs.
  QelFrFNurbsMultiForm** arcs = EvalArcs(w);
  QelCurve* curve = nullptr;
  if (!arcs || !arcs[arc] || !factory) {
    QelVyrnull();
  } else {
    curve = CurveOfArc(*arcs[arc], factory);
  }
  DeleteArcs(arcs, n);
  return curve;
}

// The caller owns the returned copy; null means that the shape gives no placement at w.
QelMathTransformation* QelFrFSweepShapeCx2::CreateTransformation(double w) {
  QelMathTransformation placement;
  if (!ComputeTransformation(w, placement, nullptr)) return nullptr;
  return new QelMathTransformation(placement);
}

void QelFrFSweepShapeCx2::MapProfileParam(const QelFrFCCvParam& in, QelFrFCCvParam& out) {
  // Without a current profile the parameter passes through unchanged.
  if (QelFrFProfile* profile = GetCurrentProfile()) {
    profile->ConvertParameter(in, out);
  } else {
    out = in;
  }
}

// ---- Evaluation at a position of the spine ----

QelFrFSweepShapeCx2* QelFrFSweepShapeCx2::LocateSpinePosition(const QelFrFCCvParam& position,
                                                              int& domain) {
  // The search uses the curve index alone, not the parameter on the curve. When two domains touch
  // the same curve, the first one wins.
  const int curve = position.GetCurveIndex();
  auto covers = [curve](const QelFrFSweepShapeCx2* shape, int d) {
    // The first entries of the tables, one for each domain, are the spine's, so d reads the
    // spine's range. Both of its ends are included.
    return shape->_DomainFirstIndices && shape->_DomainLastIndices &&
           shape->_DomainFirstIndices[d] <= curve && curve <= shape->_DomainLastIndices[d];
  };
  QelFrFSweepShapeCx2* first = _FirstShape;
  if (!first) return nullptr;
  // A lone shape is searched over all its domains. In a longer chain each shape is tested on its
  // first entry, and the domain handed back is its place in the chain: 0 for the head, 2 for the
  // third shape.
  if (GetNbShapesInChain() == 1) {
    for (int d = 0; d < first->_NbDomains; ++d) {
      if (covers(first, d)) {
        domain = d;
        return first;
      }
    }
    return nullptr;
  }
  int rank = 0;
  for (QelFrFSweepShapeCx2* shape = first; shape; shape = shape->_NextShape, ++rank) {
    if (covers(shape, 0)) {
      domain = rank;
      return shape;
    }
  }
  return nullptr;
}

// Runs the action on the shape that covers the position, switched to the covering domain, then
// selects the former domain again. Returns false without running the action when no shape covers
// the position.
template <class Action>
bool QelFrFSweepShapeCx2::AtSpinePosition(const QelFrFCCvParam& position, Action&& action) {
  int domain = 0;
  QelFrFSweepShapeCx2* located = LocateSpinePosition(position, domain);
  if (!located) return false;
  const int remembered = located->_CurrentDomain;
  // The switch comes before the conversion to w and the action, because it also moves the located
  // shape's frame and coupling to that domain.
  located->SetCurrentDomain(domain);
  try {
    if (!_Frame) QelVyrRaiseNull();
    double w = 0.0;
    _Frame->GetFrameParam(position, w);
    action(*located, w);
  } catch (const QelError&) {
    // From this level on, a failure also brings the former domain back before the error travels
    // on. Below it, the shape stays on the domain of the failed evaluation.
    if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_RestoreDomainsIfErrorV1) {
      located->SetCurrentDomain(remembered);
    }
    throw;
  }
  located->SetCurrentDomain(remembered);
  return true;
}

QelCurve** QelFrFSweepShapeCx2::CreateSectionArcsAtGuideParam(const QelFrFCCvParam& guideParam,
                                                              QelGeoFactory* factory) {
  // Stays null when no shape covers the position. The arcs come from the located shape, which need
  // not be this one.
  QelCurve** curves = nullptr;
  AtSpinePosition(guideParam, [&](QelFrFSweepShapeCx2& shape, double w) {
    curves = shape.CreateSectionArcs(w, factory);
  });
  return curves;
}

void QelFrFSweepShapeCx2::GetAxisSystemAtGuideParam(const QelFrFCCvParam& guideParam,
                                                    QelMathAxis& axis) {
  // If no shape covers the position, the axis keeps the value the caller gave it.
  AtSpinePosition(guideParam, [&](QelFrFSweepShapeCx2& shape, double w) {
    shape.GetAxisSystem(w, axis, nullptr, nullptr);
  });
}

// ---- C1 parameters ----

void QelFrFSweepShapeCx2::ComputeC1Parameters(QelFrFCoupling* coupling, QelFrFCompositeCurve* chain,
                                              QelFrFMovingFrame* frame, QelRawColldouble& params,
                                              QelRawCollint& curveIndices) {
  // Both lists are emptied before the early returns, so old values never survive. They run in
  // parallel: entry k of one belongs to entry k of the other.
  params.RemoveAll();
  curveIndices.RemoveAll();
  if (coupling) {
    // With a coupling its cuts are the whole answer; chain and frame are not consulted.
    coupling->ComputeC1Cuts(2, params, curveIndices, -1, -1);
    return;
  }
  if (!chain || !frame || !QelVyrC1ModelerIsActive(QelFrFObject::GetFactory(1))) return;

  // Each break keeps its own curve index: the pairs are sorted together, by parameter.
  std::vector<std::pair<double, int>> breaks;
  const bool onSupport = chain->HasPCurves() != 0;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    QelCrvLimits limits = chain->GetCurveLimits(i);
    const QelCurve* curve = chain->GetCurve(i);
    // The limits go in by address, because the analysis below runs over what they hold after this
    // call.
    const QelPCurve* pCurve = onSupport ? chain->GetPCurveWithLimits(i, nullptr, &limits) : nullptr;
    if (pCurve) curve = pCurve;
    if (!curve) continue;
    std::unique_ptr<QelCrvContAnalysis> analysis(
        QelCreateCrvContAnalysis(GetSoftwareConfiguration(), curve, limits));
    analysis->SetOrder(2);
    analysis->Run();
    for (int k = 0; k < analysis->GetNumberOfDiscontinuities(); ++k) {
      QelCrvParam parameter = analysis->GetDiscontinuity(k);
      // A break found on the pcurve is given in the pcurve's parameter. It must become the chain
      // curve's parameter before the frame can turn it into w.
      if (pCurve) parameter = CurveParameterFromPCurve(*chain, i, parameter);
      double w = 0.0;
      frame->GetFrameParam(QelFrFCCvParam(i, parameter), w);
      breaks.emplace_back(w, i);
    }
  }
  // Breaks at the same w keep the order of their curves. The pairs (0.7, 0) and (0.2, 1) give
  // parameters 0.2, 0.7 with indices 1, 0.
  std::stable_sort(breaks.begin(), breaks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [w, i] : breaks) {
    params.Append(w);
    curveIndices.Append(i);
  }
}

// ---- The error of a failing evaluation ----

void QelFrFSweepShapeCx2::CreateSweepError(int withBody, double w,
                                           std::unique_ptr<QelError>& error) {
  // The null message selects the default one.
  CreateSweepError(withBody, nullptr, w, error);
}

void QelFrFSweepShapeCx2::CreateSweepError(int withBody, const char* messageId, double w,
                                           std::unique_ptr<QelError>& error) {
  const char* message = messageId ? messageId : "TopOpInSweepInternalError_ERR_7504";
  QelGeoFactory* factory = QelFrFObject::GetFactory(1);
  // With withBody at 0 an error already present is kept. Without a frame or a factory no plane can
  // be built to show the place of the failure.
  const bool skip = (withBody == 0 && error) || !_Frame || !factory;
  // Becomes true as soon as the call-backs are found and stays so if the build then throws. The
  // test after the handler relies on it to keep the caught error.
  bool withCallBacks = false;
  if (!skip && withBody != 0) {
    try {
      QelAutomaticTopologyCallBacks callBacks;
      if (QelFrFTopologyCallBacks* topology = callBacks.Get()) {
        withCallBacks = true;
        std::unique_ptr<QelMathPlane> plane(_Frame->CreatePlane(w));
        QelSurface* surface = factory->CreatePlane(*plane);
        plane.reset();
        QelBody* body = nullptr;
        topology->CreateBodyFromSurface(factory, GetSoftwareConfiguration(), surface, body);
        if (body) {
          body->SetMode(8);
          QelListPtrQelGeometry bodies;
          bodies.Append(body);
          std::unique_ptr<QelError> built = topology->CreateError(
              message, factory, GetSoftwareConfiguration(), bodies, QelListPtrQelGeometry());
          if (built) error = std::move(built);
        }
      }
    } catch (const QelError& caught) {
      // The caught error ends with this handler, so a clone is stored, and only if the caller has
      // no error yet.
      if (!error) error = caught.Clone();
    }
  }
  // The plain error replaces an existing one when a body was asked for but could not be attempted.
  // With withBody at 0 it only fills an empty slot.
  if ((skip || !withCallBacks) && (withBody != 0 || !error)) {
    error = std::make_unique<QelTopOpInError>(message, "QelTopologicalOperators");
  }
  // A failing shape always has something to raise, even when the call-backs built nothing.
  if (!error) error = std::make_unique<QelTopOpInError>(message, "QelTopologicalOperators");
}

}  // namespace galvorn
