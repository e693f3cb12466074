// The creators of the curve-curve shape.

#include "crv_crv_shape.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "shape_chain_links.h"

namespace galvorn {

namespace {

// Creates curve-curve shapes from checked inputs, reporting a bad one as an input error that
// carries this operator name. CreateCrvCrvShape validates, constructs the shape and attaches its
// factory and configuration. CreateCrvCrvMultiShape builds on it: it also computes the domains,
// records the guide and profile indices, and takes the shape out of the chain again if the domains
// fail.
constexpr const char* kOperator = "CreateFrFSweepShape";

void CheckInput(const void* input, const char* type) {
  if (!input) throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperator, type);
}

}  // namespace

QelFrFSweepShape* CreateCrvCrvShape(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    QelFrFSetOfGuides* guides, QelFrFSetOfBaseCurves* baseCurves,
                                    QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                    QelFrFShapeConstraint** constraints, int nbConstraints,
                                    QelFrFSweepShape* previous) {
  // The coupling, the constraints and the previous shape are not checked here, unlike these four.
  // The guides must pass first because their count is read below.
  CheckInput(guides, "QelFrFSetOfGuides");
  CheckInput(baseCurves, "QelFrFSetOfBaseCurves");
  CheckInput(frame, "QelFrFMovingFrame");
  CheckInput(factory, "QelGeoFactory");
  // The segments lie between guides: a loft without any has none to map (the front-end hands the
  // spine as guide when there is none).
  if (guides->GetNbSecondGuides() < 1)
    throw QelFrFOpeInputError(0x20008, kOperator, "QelFrFSetOfGuides",
                              QelDescribeValue("%d second guides, where at least 1 is needed",
                                               guides->GetNbSecondGuides()));
  // This owner lives on the stack and is gone when the function returns, so the shape receives the
  // factory and configuration itself after construction. A previous shape of another class becomes
  // null in the cast.
  QelFrFObject owner(factory, nullptr);
  owner.SetSoftwareConfiguration(configuration, QelVyrVersionLevel_Sweep_XScaleStep15);
  auto* shape =
      new QelFrFSweepCrvCrvCx2(&owner, guides, baseCurves, frame, coupling, constraints,
                               nbConstraints, dynamic_cast<QelFrFSweepShapeCx2*>(previous), 1);
  shape->SetFactory(factory);
  shape->SetSoftwareConfiguration(configuration);
  return shape;
}

QelFrFSweepShape* CreateCrvCrvMultiShape(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFSetOfGuides* guides,
    QelFrFSetOfBaseCurves* baseCurves, QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
    int guideIndex, int profileIndex, QelFrFShapeConstraint** constraints, int nbConstraints,
    QelFrFSweepShape* previous) {
  // The links are captured before construction, while the chain is still in the state that Unlink
  // has to bring back.
  ChainLinks links(previous);
  QelFrFSweepShape* shape = CreateCrvCrvShape(factory, configuration, guides, baseCurves, frame,
                                              coupling, constraints, nbConstraints, previous);
  if (!shape || !guides || !frame) QelVyrRaiseNull();
  // A shape whose domains cannot be computed leaves the chain as it was.
  try {
    ComputeShapeDomains(shape, factory, configuration, frame, coupling, guideIndex, profileIndex);
  } catch (const QelError&) {
    links.Unlink(shape);
    throw;
  }
  // GetAxisSystem uses this first option as the index of the guide that carries the origin, unless
  // a spine guide has been set.
  shape->SetIntOptionA(guideIndex);
  shape->SetIntOptionB(profileIndex);
  // The curves are compared by address: the flag is set when the frame's master guide is not the
  // very curve at guideIndex.
  if (frame->GetCcvMasterGuide() != guides->GetSecondGuide(guideIndex)) shape->SetSectionFlag();
  return shape;
}

}  // namespace galvorn
