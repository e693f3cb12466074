/*
 * Supplies topology services to curve operators: it turns curves and surfaces into bodies, bodies
 * back into composite curves, and failures into errors that carry a diagnosis with bodies as its
 * location. Error creation runs each geometry through BodiesOf and BodyOf, which fall back on the
 * two body creation methods. The object controls its own lifetime through a list of owners and a
 * removal flag, so it must live on the heap. A create-or-remove function fills or empties the
 * caller's slot, and the exported entry point registers that function.
 */
#include "galvorn/curve/query/default_topology_call_backs.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/to_wire.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"

namespace galvorn {

// An owner attached twice is listed twice and has to detach twice, because DetachObject erases one
// entry per call.
void QelDefaultTopologyCallBacks::AttachObject(const void* owner) { _Owners.push_back(owner); }

void QelDefaultTopologyCallBacks::DetachObject(const void* owner) {
  const auto found = std::find(_Owners.begin(), _Owners.end(), owner);
  if (found != _Owners.end()) _Owners.erase(found);
  // After a removal request the last owner to detach destroys the object, so nothing may touch a
  // member past this point.
  if (_Removed && _Owners.empty()) delete this;
}

// Deletes at once when nobody is attached; otherwise it only sets the flag and leaves the deletion
// to DetachObject.
void QelDefaultTopologyCallBacks::RemoveWhenFree() {
  _Removed = true;
  if (_Owners.empty()) delete this;
}

void QelDefaultTopologyCallBacks::CreateBodyFromCurve(QelGeoFactory* factory,
                                                      QelSoftwareConfiguration* /*configuration*/,
                                                      QelFrFCompositeCurve* chain, QelBody*& body) {
  body = nullptr;
  if (!factory || !chain) return;
  QelFrFConvertCCVToWire* wire = QelPGMCreateFrFConvertCCVToWire(factory, nullptr, chain);
  // The scope guard releases the operator even when Run throws.
  const QelScopeExit release([wire] { wire->Release(); });
  wire->Run();
  body = wire->GetResult();
}

void QelDefaultTopologyCallBacks::CreateBodyFromSurface(QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* /*configuration*/,
                                                        QelSurface* surface, QelBody*& body) {
  body = nullptr;
  if (!factory || !surface) return;
  // An unbounded surface gets a face of 100 times the scale about its origin.
  const double modelSize = factory->GetModelSize();
  const double cut = 100 * factory->GetTolerance()->GetScale();
  // Each limit is tested by itself and keeps its sign: with a scale of 1, a low limit at minus the
  // model size becomes -100, while a limit inside the model size stays as it is.
  const auto bound = [&](double value) {
    return std::abs(value) >= modelSize ? std::copysign(cut, value) : value;
  };
  const QelSurLimits& limits = surface->GetLimits();
  // The constructor takes both low limits first, then both high ones.
  const QelSurLimits face(bound(limits.GetULow()), bound(limits.GetVLow()),
                          bound(limits.GetUHigh()), bound(limits.GetVHigh()));
  body = QelCreateFaceBody(factory, surface, face);
}

// Joins the edges of all wires of the body, in domain order, into a single composite curve.
// Domains that are not wires are skipped, and a body without wire edges gives null.
QelFrFCompositeCurve* QelDefaultTopologyCallBacks::CreateCurveFromBody(QelTopData* /*data*/,
                                                                       QelBody* body) {
  if (!body) return nullptr;
  std::vector<const QelEdge*> edges;
  std::vector<short> orientations;
  // Domains and edges are both ranked from 1.
  for (int rank = 1; rank <= body->GetNbDomains(); ++rank) {
    const auto* wire = dynamic_cast<const QelWire*>(body->GetDomain(rank));
    if (!wire) continue;
    for (int edge = 1; edge <= wire->GetNbEdges(); ++edge) {
      short orientation = 1;
      edges.push_back(wire->GetEdge(edge, &orientation));
      // Pushed in step with the edge, since the two arrays are read in parallel by index.
      orientations.push_back(orientation);
    }
  }
  if (edges.empty()) return nullptr;
  return QelInternalCreateCompositeCurve(edges.data(), orientations.data(),
                                         static_cast<int>(edges.size()));
}

void QelDefaultTopologyCallBacks::SetBodyName(QelBody* body, const char* name, int rank) {
  if (!body) return;
  QelString full(name);
  // Only a positive rank is appended: "Rib" with rank 3 becomes "Rib3", with rank 0 it stays
  // "Rib".
  if (rank > 0) full += QelString::FromInt(rank);
  body->SetName(full);
}

int QelDefaultTopologyCallBacks::CompareBodies(QelSoftwareConfiguration* configuration,
                                               QelBody* first, QelBody* second, double tolerance) {
  return QelCompareBodies(configuration, first, second, tolerance);
}

void QelDefaultTopologyCallBacks::AddDiagnosis(const QelVyrDiagnosis* diagnosis) {
  // Stores a copy, so the caller's diagnosis need not outlive the call.
  if (diagnosis) _Diagnoses.push_back(*diagnosis);
}

QelLocalizer2DFrom3D* QelDefaultTopologyCallBacks::CreateLocalizer(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelList<QelFace*>& faces,
    const QelList<QelPCurve*>& pCurves) {
  // A list holding nothing but null faces counts as empty.
  const bool anyFace = std::any_of(faces.begin(), faces.end(), [](QelFace* f) { return f; });
  if (!anyFace) return nullptr;
  return new QelFaceLocalizer2DFrom3D(factory, configuration, faces, pCurves);
}

// A body comes back as it is, not copied, whereas a curve or surface gets a newly built one. Null
// or any other geometry yields null.
QelBody* QelDefaultTopologyCallBacks::BodyOf(QelGeometry* geometry, QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration) {
  if (auto* body = dynamic_cast<QelBody*>(geometry)) return body;
  QelBody* body = nullptr;
  if (auto* curve = dynamic_cast<QelCurve*>(geometry)) {
    // The temporary chain is adopted, so its reference is dropped once the body has been built.
    const QelChainRef chain = QelChainRef::Adopt(QelInternalCreateCompositeCurve(curve));
    CreateBodyFromCurve(factory, configuration, chain.Get(), body);
  } else if (auto* surface = dynamic_cast<QelSurface*>(geometry)) {
    CreateBodyFromSurface(factory, configuration, surface, body);
  }
  return body;
}

QelList<QelBody*> QelDefaultTopologyCallBacks::BodiesOf(const QelListPtrQelGeometry& geometries,
                                                        QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* configuration) {
  QelList<QelBody*> bodies;
  for (QelGeometry* geometry : geometries) {
    // Geometries without a body are left out, so positions in the result need not match those in
    // the input.
    if (QelBody* body = BodyOf(geometry, factory, configuration)) bodies.Append(body);
  }
  return bodies;
}

std::unique_ptr<QelError> QelDefaultTopologyCallBacks::CreateError(
    const QelString& messageId, QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelListPtrQelGeometry& first, const QelListPtrQelGeometry& second) {
  auto error = std::make_unique<QelTopOpInError>(messageId, "QelTopologicalOperators");
  QelVyrDiagnosis diagnosis(messageId, "QelTopologicalOperators");
  diagnosis.SetLocation(BodiesOf(first, factory, configuration),
                        BodiesOf(second, factory, configuration));
  error->SetDiagnosisList({diagnosis});
  return error;
}

// Works as a toggle on the caller's slot: an empty slot receives a new object, a filled one is
// cleared. The return value is what the slot then holds.
QelFrFTopologyCallBacks* QelCreateOrRemoveDefaultTopologyCallBacks(
    QelFrFTopologyCallBacks** callBacks) {
  if (!callBacks) return nullptr;
  if (!*callBacks) return *callBacks = new QelDefaultTopologyCallBacks();
  // The creator removes only what it made.
  if (auto* ours = dynamic_cast<QelDefaultTopologyCallBacks*>(*callBacks)) ours->RemoveWhenFree();
  return *callBacks = nullptr;
}

extern "C" void QelAdvancedTopologicalOpeDummy() {
  // Only the function pointer is handed over here; no call back object exists until it is called
  // with an empty slot.
  SetCreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(QelCreateOrRemoveDefaultTopologyCallBacks);
}
QEL_EXPORT_FUNCTION_IN("QelAdvancedTopologicalOpe", QelAdvancedTopologicalOpeDummy);

}  // namespace galvorn
