/*
 * Builds sweep shapes from guides, base curves, a moving frame and a coupling. Each shape is
 * constructed on a short-lived owner object and receives its factory and configuration afterwards.
 * The multi-shape variants go on to compute the domains, and on a QelError they release what they
 * made before passing the error on. A shape can be linked to a previous one, so undoing a failed
 * bi-rail shape also restores the chain, and removing a shape deletes all shapes of its chain.
 */
#include "galvorn/sweep/shape/shape_factories.h"

#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/sweep_domain.h"
#include "galvorn/sweep/shape/untwist_shape.h"
#include "shape_chain_links.h"
#include "unspec_shapes.h"

namespace galvorn {

namespace {

constexpr const char* kOperator = "CreateFrFSweepShape";

[[noreturn]] void RaiseMissing(const char* type, const char* operatorName = kOperator) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, operatorName, type);
}

/// Raises for the first missing input, in the order given.
void CheckInputs(std::initializer_list<std::pair<const void*, const char*>> inputs) {
  for (const auto& [input, type] : inputs) {
    if (!input) RaiseMissing(type);
  }
}

/// The owner a shape is built on: the factory, and the configuration only from the earlier
/// scaled-tolerance level on.
struct TemporaryOwner {
  TemporaryOwner(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
      : object(factory, nullptr) {
    object.SetSoftwareConfiguration(configuration, QelVyrVersionLevel_Sweep_XScaleStep15);
  }
  QelFrFObject object;
};

// Null for a null shape and also for one of another type. The factories pass that null on as the
// previous shape and raise nothing.
QelFrFSweepShapeCx2* AsBase(QelFrFSweepShape* shape) {
  return dynamic_cast<QelFrFSweepShapeCx2*>(shape);
}

QelFrFProfile* FirstProfile(QelFrFSetOfBaseCurves* baseCurves) {
  return baseCurves->GetNumberOfProfiles() > 0 ? baseCurves->GetProfile(0) : nullptr;
}

}  // namespace

// A null coupling is accepted here and goes straight to the constructor. CreateBiRailMultiShape is
// stricter.
QelFrFSweepShape* CreateBiRailShape(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    QelFrFSetOfGuides* guides, QelFrFSetOfBaseCurves* baseCurves,
                                    QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                    QelFrFSweepShape* previous) {
  CheckInputs({{guides, "QelFrFSetOfGuides"},
               {baseCurves, "QelFrFSetOfBaseCurves"},
               {frame, "QelFrFMovingFrame"}});
  // The links have to be recorded before the constructor runs, because it is given the previous
  // shape and can change the chain.
  ChainLinks links(previous);
  std::unique_ptr<QelError> error;
  QelFrFSweepUnspecBiRailCx2* shape = nullptr;
  {
    TemporaryOwner owner(factory, configuration);
    shape = new QelFrFSweepUnspecBiRailCx2(&owner.object, coupling, guides, frame, nullptr, 0,
                                           AsBase(previous), FirstProfile(baseCurves), error);
  }
  // The constructor reports a failure through error and still leaves an object behind. That object
  // has to leave the chain and be deleted before the error is thrown, since the caller never
  // receives it.
  if (error) {
    links.Unlink(shape);
    error->Throw();
  }
  shape->SetProfile(baseCurves);
  // The owner used for the construction no longer exists at this point, so the shape gets the
  // lasting factory and configuration directly.
  shape->SetFactory(factory);
  shape->SetSoftwareConfiguration(configuration);
  return shape;
}

QelFrFSweepShape* CreateBiRailMultiShape(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration,
                                         QelFrFSetOfGuides* guides,
                                         QelFrFSetOfBaseCurves* baseCurves,
                                         QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                         QelFrFSweepShape* previous) {
  if (!coupling) RaiseMissing("QelFrFCoupling");
  // This function needs a record of its own, taken before the shape is made. CreateBiRailShape
  // stays outside the try block because it undoes its own failures; the handler below only deals
  // with a shape that was returned complete.
  ChainLinks links(previous);
  QelFrFSweepShape* shape =
      CreateBiRailShape(factory, configuration, guides, baseCurves, frame, coupling, previous);
  try {
    ComputeShapeDomains(shape, factory, configuration, frame, coupling, 0, 0);
    if (frame->GetCcvMasterGuide() != guides->GetSecondGuide(0)) shape->SetSectionFlag();
  } catch (const QelError&) {
    links.Unlink(shape);
    throw;
  }
  return shape;
}

QelFrFSweepShape* CreateCrvUnspecShape(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelFrFSetOfGuides* guides, QelFrFSetOfBaseCurves* baseCurves,
                                       QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                       QelFrFShapeConstraint** constraints, int nbConstraints,
                                       QelFrFSweepShape* previous) {
  // Unlike the bi-rail factory this one also insists on a geometry factory. The coupling and the
  // previous shape may be null.
  CheckInputs({{guides, "QelFrFSetOfGuides"},
               {baseCurves, "QelFrFSetOfBaseCurves"},
               {frame, "QelFrFMovingFrame"},
               {factory, "QelGeoFactory"}});
  QelFrFSweepShape* shape = nullptr;
  {
    TemporaryOwner owner(factory, configuration);
    shape =
        new QelFrFSweepCrvUnspecCx2(&owner.object, coupling, guides, frame, constraints,
                                    nbConstraints, AsBase(previous), FirstProfile(baseCurves), 0);
  }
  shape->SetFactory(factory);
  shape->SetSoftwareConfiguration(configuration);
  return shape;
}

QelFrFSweepShape* CreateCrvUnspecMultiShape(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFSetOfGuides* guides,
    QelFrFSetOfBaseCurves* baseCurves, QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
    QelFrFShapeConstraint** constraints, int nbConstraints) {
  CheckInputs({{guides, "QelFrFSetOfGuides"},
               {baseCurves, "QelFrFSetOfBaseCurves"},
               {frame, "QelFrFMovingFrame"},
               {factory, "QelGeoFactory"}});
  // Below this level the shape works on its own copy of the moving frame. From it on the caller's
  // frame is used directly and has to live as long as the shape needs it.
  const bool duplicate =
      GetVyrLevel(configuration, "") < QelVyrVersionLevel_Sweep_MappingSubEvalForced;
  QelFrFCompositeCurve* master = frame->GetCcvMasterGuide();
  QelFrFCompositeCurve* firstGuide = guides->GetSecondGuide(0);

  // What this factory makes itself is released on every failure.
  QelFrFMovingFrame* copy = nullptr;
  QelFrFCoupling* ownCoupling = nullptr;
  QelFrFSweepCrvUnspecCx2* shape = nullptr;
  try {
    if (duplicate) {
      copy = CreateMovingFrame(frame, 0);
      if (!copy) QelVyrRaiseNull();
    }
    // The coupling, the shape and the domains must all be built on this one frame. Using the
    // caller's frame for one of them would mix two frames whenever a copy exists.
    QelFrFMovingFrame* used = copy ? copy : frame;
    // The caller's coupling is not handed to the shape. It decides whether a coupling is made at
    // all and lends its configuration to a new one between the master and the first guide. Without
    // it the shape is built with a null coupling.
    if (coupling) {
      QelFrFObject couplingOwner(factory, coupling->GetSoftwareConfiguration());
      QelList<QelFrFCompositeCurve*> list{master, firstGuide};
      ownCoupling = CreateIntersectCoupling(couplingOwner, &list, used, 1);
    }
    {
      TemporaryOwner owner(factory, configuration);
      shape = new QelFrFSweepCrvUnspecCx2(&owner.object, ownCoupling, guides, used, constraints,
                                          nbConstraints, nullptr, FirstProfile(baseCurves), 0);
    }
    shape->SetSoftwareConfiguration(configuration);
    shape->SetProfile(baseCurves);
    shape->SetFactory(factory);
    ComputeShapeDomains(shape, factory, configuration, used, ownCoupling, 1, 0);
    if (master != firstGuide) shape->SetSectionFlag();
  } catch (const QelError&) {
    // The shape goes first because it was built on the frame and the coupling. Whatever had not
    // been created when the error came is still null.
    delete shape;
    Remove(copy);
    Remove(ownCoupling);
    throw;
  }
  // Ownership passes only after the try block, so the handler above cannot release something that
  // the shape already owns.
  shape->SetOwnedCoupling(ownCoupling, 1);
  if (copy) shape->SetOwnedMovingFrame(copy, 1);
  return shape;
}

QelFrFSweepShape* CreateUntwistShape(QelFrFSweepShape* shape) {
  // The error names this operator instead of the default one, so the report points to the right
  // call.
  if (!shape) RaiseMissing("Shape", "CreateUntwistShape");
  return new QelFrFUntwistShapeCx2(shape);
}

void ComputeShapeDomains(QelFrFSweepShape* shape, QelGeoFactory* factory,
                         QelSoftwareConfiguration* configuration, QelFrFMovingFrame* frame,
                         QelFrFCoupling* coupling, int referenceGuide, int option) {
  if (!shape) return;
  QelFrFSweepDomainOpe operation(frame, coupling, referenceGuide, option);
  operation.SetSoftwareConfiguration(configuration);
  operation.Run();
  const QelMathInterval* domains = nullptr;
  const int* first = nullptr;
  const int* last = nullptr;
  int count = 0;
  // The results come back as pointers that are not freed here, so the shape has to receive them
  // while the operation is still alive.
  operation.GetResult(domains, count, first, last);
  operation.Extrapol(factory);
  shape->SetDomains(count, domains, first, last);
}

void Remove(QelFrFSweepShape*& shape) {
  if (shape) {
    int n = 0;
    // The whole chain is listed before the first deletion, since a deleted shape can no longer
    // lead to the next one. Other pointers to shapes of this chain dangle afterwards, as only the
    // one passed in is reset.
    std::unique_ptr<QelFrFSweepShape*[]> chain(shape->GetShapesInChain(n));
    for (int k = 0; chain && k < n; ++k) delete chain[k];
  }
  shape = nullptr;
}

}  // namespace galvorn
