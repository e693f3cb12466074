/*
 * Creates implicit spines, choosing the generation from the software level of the configuration.
 * Both overloads go through CreateAndRun, which reads the level, builds the common owner object,
 * lets a callback construct the right class and runs the result if asked to. The overload with
 * planes checks them before anything is constructed; the other takes composite curves alone. The
 * spine returned belongs to the caller.
 */
#include "galvorn/sweep/spine/implicit_spine.h"

#include <memory>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/spine/implicit_spine_cx10.h"
#include "sweep/spine/implicit_spine_cx2.h"

namespace galvorn {

QelFrFImplicitSpine::QelFrFImplicitSpine(const QelFrFObject& owner) : QelFrFObject(owner) {}

QelFrFImplicitSpine::QelFrFImplicitSpine(const QelFrFImplicitSpine& other) : QelFrFObject(other) {}

QelFrFImplicitSpine::~QelFrFImplicitSpine() = default;

namespace {

// Without a configuration the level is 0. Only QelSkillBasic runs the spine here; with another
// skill it comes back not yet run.
template <typename Make>
QelFrFImplicitSpine* CreateAndRun(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                  QelSkillValue skill, Make make) {
  const int level = configuration ? GetVyrLevel(configuration, "CreateImplicitSpine") : 0;
  const QelFrFObject owner(factory, configuration);
  // Holds the spine while Run works, so that an exception from it does not leak the object;
  // release then hands it over.
  std::unique_ptr<QelFrFImplicitSpine> spine(make(owner, level));
  if (spine && skill == QelSkillBasic) spine->Run();
  return spine.release();
}

/// Refuses a plane with a coordinate that is no finite number, or an origin past the model's
/// infinite length: the spine would march from it into errors that name other causes.
void RequirePlanes(const QelFrFObject& owner, int count, const QelMathPlane* planes) {
  // A null array passes, whatever the count.
  if (!planes) return;
  const QelTolerance* tolerance = owner.GetTolerance();
  for (int i = 0; i < count; ++i) {
    QelRequireFinite(planes[i], "planes", QelInputErrorClass::kOperator);
    // Without a tolerance there is no infinite length to compare with, so only the finiteness
    // check applies.
    if (tolerance)
      QelRequireWithin(planes[i].GetOrigin(), tolerance->GetInfiniteLength(), "planes",
                       QelInputErrorClass::kOperator);
  }
}

}  // namespace

QelFrFImplicitSpine* CreateImplicitSpine(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration, int nbCCVs,
                                         QelFrFCompositeCurve** ccvs, int* orderCCVs, int nbPlanes,
                                         QelMathPlane* planes, int* orderPlanes,
                                         QelSkillValue skill) {
  return CreateAndRun(factory, configuration, skill,
                      [&](const QelFrFObject& owner, int level) -> QelFrFImplicitSpine* {
                        RequirePlanes(owner, nbPlanes, planes);
                        // Levels below the threshold keep the Cx2 generation, so a model at an
                        // older level is still computed by the older class.
                        if (level < QelVyrVersionLevel_ImplicitSpine_VersionCx10)
                          return new QelFrFImplicitSpineCx2(owner, nbCCVs, ccvs, orderCCVs,
                                                            nbPlanes, planes, orderPlanes);
                        return new QelFrFImplicitSpineCx10(owner, nbCCVs, ccvs, orderCCVs, nbPlanes,
                                                           planes, orderPlanes);
                      });
}

QelFrFImplicitSpine* CreateImplicitSpine(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration, int nbCCVs,
                                         QelFrFCompositeCurve** ccvs, QelSkillValue skill) {
  return CreateAndRun(factory, configuration, skill,
                      [&](const QelFrFObject& owner, int level) -> QelFrFImplicitSpine* {
                        // The same threshold as in the overload with planes, so one level selects
                        // one generation whichever way the spine is created.
                        if (level < QelVyrVersionLevel_ImplicitSpine_VersionCx10)
                          return new QelFrFImplicitSpineCx2(owner, nbCCVs, ccvs);
                        return new QelFrFImplicitSpineCx10(owner, nbCCVs, ccvs);
                      });
}

}  // namespace galvorn
