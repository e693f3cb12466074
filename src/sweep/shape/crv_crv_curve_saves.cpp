// The debug saves of the section curves that a section solver returned: as recorded and, for
// models whose scale is not 1, copied back to scale 1 in a container of their own. Nothing here
// changes a result.

#include <cmath>
#include <cstdio>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"

namespace galvorn {

namespace {

/// The manager type of a copy by homothety.
constexpr int kScalingManagerType = 90;

}  // namespace

/// One save at scale 1: the container is made on first need and closed by the save.
struct QelFrFSweepCrvCrvCx2::UnscaleContext {
  // Stays null until ScaleIntoNewContainer makes it; SaveUnscaled then has to empty and close it.
  QelGeoFactory* container = nullptr;
  QelGeoFactory* source = nullptr;
  // The homothety ratio, the inverse of the recorded scale.
  double factor = 1.0;
  QelSoftwareConfiguration* configuration = nullptr;
  QelListPtrQelIVyrObject created;
};

// Writes up to three saves: the curves as recorded, their copies at scale 1, and the same copies
// ordered by parameter.
void QelFrFSweepCrvCrvCx2::FlushCurveSaves() {
  if (!_EvalRecorder || _EvalRecorder->Geometries.Size() == 0) return;
  const QelListPtrQelGeometry& recorded = _EvalRecorder->Geometries;
  if (const QelCX_NVyr* saver = QelCX_NVyr::GetDebug("Vyr_ADAPTIVESWEEP_SaveCCV"))
    saver->Save(recorded, "");
  SaveUnscaled("Vyr_ADAPTIVESWEEP_SaveCCV_UnScaled", recorded, 0);

  const QelRawColldouble& params = _EvalRecorder->Parameters;
  const int count = recorded.Size();
  // Ordering needs one parameter for each curve; when the counts differ, the ordered save is
  // skipped.
  if (params.Size() != count) return;
  std::vector<double> keys(static_cast<std::size_t>(count));
  // The recorded collections count from 1 and the sort arrays from 0, hence the + 1 here and on
  // the sorted positions below.
  for (int i = 0; i < count; ++i) keys[i] = params[i + 1];
  std::vector<int> order(static_cast<std::size_t>(count));
  QelMathSortedArray::QelMathDoubleExtSort(count, keys.data(), order.data());
  QelListPtrQelGeometry sorted;
  for (int i = 0; i < count; ++i) sorted.Append(recorded[order[i] + 1]);
  SaveUnscaled("Vyr_ADAPTIVESWEEP_SaveCCVByParam_UnScaled", sorted, 1);
}

// With force at 0, a model already at scale 1 is skipped, as its copy would repeat the plain save.
// The ordered save passes 1 because its order is new even at scale 1.
void QelFrFSweepCrvCrvCx2::SaveUnscaled(const char* name, const QelListPtrQelGeometry& list,
                                        int force) {
  if (list.Size() == 0) return;
  const double scale = _EvalRecorder->Scale;
  if (!force && std::abs(scale - 1.0) <= QelGetDefaultTolerance().GetZeroRatio()) return;
  UnscaleContext context;
  context.source = _EvalRecorder->Factory;
  // A recorded scale of 1000 gives the factor 0.001, so a length of 2000 becomes 2.
  context.factor = 1.0 / scale;
  context.configuration = _EvalRecorder->Configuration;
  // This reference is held while the copy manager uses the configuration and is given back by the
  // Release below; an early return between the two would leak it.
  if (context.configuration) context.configuration->AddRef();

  QelListPtrQelGeometry copies;
  if (ScaleIntoNewContainer(context, list, copies)) {
    // The images are appended in the order of the input, so copies[i] belongs to list[i]. Elements
    // that are not bodies keep no special name.
    for (int i = 1; i <= copies.Size(); ++i) {
      auto* body = dynamic_cast<QelBody*>(copies[i]);
      const auto* source = dynamic_cast<const QelBody*>(list[i]);
      if (!body || !source) continue;
      QelString sourceName = QelBodyGetName(source);
      // A body without a name is identified by its persistent tag: tag 42 gives the name
      // Scale1_Tag42.
      if (sourceName.str().empty()) {
        char tag[32];
        std::snprintf(tag, sizeof(tag), "Tag%d", static_cast<int>(source->GetPersistentTag()));
        sourceName = QelString(tag);
      }
      QelBodyPutName(body, QelString("Scale1_") + sourceName);
    }
    if (const QelCX_NVyr* saver = QelCX_NVyr::GetDebug(name)) saver->Save(copies, "");
  }
  if (context.configuration) context.configuration->Release();
  // Two entries of the list can share one image, and an object must be removed from the container
  // just once.
  context.created.RemoveDuplicates();
  if (context.container) {
    // The copies are removed after the save has used them and before their container is closed.
    for (int i = 1; i <= context.created.Size(); ++i) context.container->Remove(context.created[i]);
    QelCloseVyrContainer(context.container);
  }
}

int QelFrFSweepCrvCrvCx2::ScaleIntoNewContainer(UnscaleContext& context,
                                                const QelListPtrQelGeometry& in,
                                                QelListPtrQelGeometry& out) {
  // The container's scale category comes from the source's scale times the factor: 1000 * 0.001
  // gives 1. Without a source tolerance the source scale is taken as 1.
  if (!context.container) {
    const double sourceScale = context.source && context.source->GetTolerance()
                                   ? context.source->GetTolerance()->GetScale()
                                   : 1.0;
    const double scale = sourceScale * context.factor;
    context.container =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(scale));
  }
  int made = 0;
  if (context.container && in.Size() > 0) {
    QelTransfoManager manager(QelMathTransformation::Homothety(QelMathPoint(), context.factor),
                              context.container, kScalingManagerType, context.configuration);
    // The whole list is added before the single Run, and the images can be read only afterwards.
    for (int i = 1; i <= in.Size(); ++i) manager.Add(in[i]);
    manager.Run();
    for (int i = 1; i <= in.Size(); ++i) out.Append(manager.ReadImage(in[i]));
    made = 1;
  }
  for (int i = 1; i <= out.Size(); ++i) context.created.Append(out[i]);
  // 1 when the copy was run, 0 when the container could not be made or the list was empty; the
  // caller then saves nothing.
  return made;
}

}  // namespace galvorn
