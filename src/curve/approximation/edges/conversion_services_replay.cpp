/*
 * Writes the operator's inputs and settings to a replay stream, rebuilds the operator from such a
 * stream, and prints its dumps. WriteInput and the loader at the end form a pair with the same
 * fields in the same order and under the same labels, so a change to one needs the matching change
 * in the other. The order in which the input objects are added matters too, because the loader
 * walks their list edge first. The stored tags tell it which inputs to expect, while the objects
 * come from the list.
 */
#include <memory>

#include "curve/approximation/edges/conversion_services_imp.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"

// The record, the replay and the dumps of the conversion of edges and wires to splines.

namespace galvorn {

namespace {

constexpr short kLevelOfRuntime = 1;
// The same number as _RecordVersion in the class, which WriteInput stores as iVersion.
constexpr short kVersionOfStream = 2;

// 0 stands for no object, and the loader passes over an input whose stored tag is 0.
unsigned TagOf(const QelGeometry* object) { return object ? object->GetPersistentTag() : 0u; }

}  // namespace

QelExtVyrReplay* QelFrFConversionServicesToSplinesImp::IsRecordable(short& levelOfRuntime,
                                                                    short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

void QelFrFConversionServicesToSplinesImp::RequireDefinitionOfInputAndOutputObjects() {
  AddInputObject(_InputEdge, kInputRole);
  AddInputObject(_InputBody, kInputRole);
  QelFrFConversionServicesToSplines::RequireDefinitionOfInputAndOutputObjects();
}

void QelFrFConversionServicesToSplinesImp::WriteInput(QelVyrStream& stream) {
  // The base part goes first, as the loader calls LoadInOutput before it reads iVersion.
  QelTopOperator::WriteInput(stream);
  stream.WriteShort(static_cast<short>(_RecordVersion), "iVersion");
  stream.WriteULong(TagOf(_InputEdge), "InputEdgeTag");
  stream.WriteULong(TagOf(_InputBody), "InputBodyTag");
  // The loader casts back to int, so with 32 bits a bound of -1 is stored as 4294967295 and read
  // as -1 again.
  stream.WriteULong(static_cast<unsigned>(_MaxDegree), "ImposedMaxDegree");
  stream.WriteULong(static_cast<unsigned>(_MaxArcs), "ImposedMaxarcs");
  stream.WriteDouble(_Deviation, "ImposedDeviation");
  stream.WriteULong(static_cast<unsigned>(_Constraint), "ImposedConstraintsExtremities");
  stream.WriteDouble(_SharpnessAngle, "ImposedSharpnessAngle");
  stream.WriteDouble(_Distribution, "ImposedDistributionOfPoints");
}

QelVyrOperator::QelCheckDiagnostic QelFrFConversionServicesToSplinesImp::CheckInput(
    QelVyrOutput& /*output*/) {
  // The factory is the one thing required at this point; a missing input or missing topological
  // data shows up later, as the failure status of RunOperator.
  if (!GetFactory()) QelFatalError("AssertionFailed:Factory");
  return QelCheckOK;
}

void QelFrFConversionServicesToSplinesImp::Dump(QelVyrOutput& output) {
  output << "Operator QelFrFConversionServicesToSplinesImp"
         << "\n"
         << "- VyrReplay Version: " << _RecordVersion << "\n"
         << "- _InputBody : " << TagOf(_InputBody) << "\n"
         << "- _InputEdge : " << TagOf(_InputEdge) << "\n"
         << "--- Imposed Max Degree                  : " << _MaxDegree << "\n"
         << "--- Imposed Nb Max of arcs              : " << _MaxArcs << "\n"
         << "--- Imposed deviation                   : " << _Deviation << "\n";
  // ConstraintsExtremities has already turned unknown orders into QelFrFPointCont, so the last
  // branch stands for that value alone.
  if (_Constraint == QelFrFTangentCont) {
    output << "--- Imposed Constraints Extremities : "
           << " QelFrFTangentCont"
           << "\n";
  } else if (_Constraint == QelFrFCurvatureCont) {
    output << "--- Imposed Constraints Extremities   : "
           << " QelFrFCurvatureCont"
           << "\n";
  } else {
    output << "--- Imposed Constraints Extremities     : "
           << " QelFrFPointCont"
           << "\n";
  }
  output << "--- Imposed Sharpness Angle             : " << _SharpnessAngle << "\n"
         << "--- Imposed Distribution Of Points      : " << _Distribution << "\n";
  QelFrFConversionServicesToSplines::Dump(output);
}

void QelFrFConversionServicesToSplinesImp::DumpOutput(QelVyrOutput& output) {
  // Without a body the base dump is left out and just the pointer line is printed, even if the run
  // made an edge.
  if (_ResultBody) {
    output << " Infos Body ---> Nb faces: " << _ResultBody->GetNbFaces() << "\n";
    QelFrFConversionServicesToSplines::DumpOutput(output);
  }
  output << " Infos Body ---> ptr body: " << static_cast<const void*>(_ResultBody) << "\n";
}

extern "C" QelVyrOperator* QelLoadQelFrFConversionServicesToSplines(QelVyrStream& stream,
                                                                    short /*levelOfRuntime*/,
                                                                    short /*versionOfStream*/) {
  QelVyrOutput::GetOut() << " on rentre dans Load "
                         << "\n";
  QelGeoFactory* factory = nullptr;
  QelTopData data;
  int freezeMode = 0;
  QelListPtrQelGeometry inputs, outputs;
  QelBody* result = nullptr;
  QelTopOperator::LoadInOutput(stream, factory, data, freezeMode, inputs, outputs, result);
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  // The value is dropped, but the read has to stay: it moves the stream on to the edge tag.
  stream.ReadShort("iVersion");
  const unsigned edgeTag = stream.ReadULong("InputEdgeTag");
  const unsigned bodyTag = stream.ReadULong("InputBodyTag");
  const int maxDegree = static_cast<int>(stream.ReadULong("ImposedMaxDegree"));
  const int maxArcs = static_cast<int>(stream.ReadULong("ImposedMaxarcs"));
  const double deviation = stream.ReadDouble("ImposedDeviation");
  const unsigned constraint = stream.ReadULong("ImposedConstraintsExtremities");
  const double angle = stream.ReadDouble("ImposedSharpnessAngle");
  const double distribution = stream.ReadDouble("ImposedDistributionOfPoints");

  // The list counts from 1. For a recorded wire the edge tag is 0, so next stays 1 and inputs[1]
  // is tried as the body; for a recorded edge, inputs[1] is taken and next becomes 2.
  int next = 1;
  QelEdge* edge = nullptr;
  QelBody* body = nullptr;
  if (edgeTag != 0 && next <= inputs.Size()) {
    QelGeometry* const first = inputs[next];
    // An object of another type leaves next alone, so the body step can still look at the same
    // entry.
    if (first && first->IsATypeOf(QelEdgeType)) {
      edge = QelCast<QelEdge>(first);
      ++next;
    }
  }
  if (bodyTag != 0 && next <= inputs.Size()) {
    QelGeometry* const candidate = inputs[next];
    if (candidate && candidate->IsATypeOf(QelBodyType)) body = QelCast<QelBody>(candidate);
  }
  // Held by a unique_ptr so that the operator is freed if a setter raises on a value that is not
  // finite; release() hands it to the caller at the end.
  std::unique_ptr<QelFrFConversionServicesToSplinesImp> op;
  if (edge) {
    op = std::make_unique<QelFrFConversionServicesToSplinesImp>(factory, &data, nullptr, edge);
  } else if (body) {
    op = std::make_unique<QelFrFConversionServicesToSplinesImp>(factory, &data, body, nullptr);
  } else {
    QelVyrnull();
    return nullptr;
  }
  op->SetConversioParams(deviation, maxArcs, maxDegree);
  // A stored constraint other than those known reads as a point constraint.
  op->ConstraintsExtremities(constraint <= 2u ? static_cast<int>(constraint) : 0);
  // The recorded angle stands as it was, also 0, which the default would otherwise replace.
  op->SetSharpnessAngle(angle);
  // Skipping 0 or less leaves the default spacing of 0, with which RunOperator does no thinning.
  if (distribution > 0) op->SetDistributionOfPoints(distribution);
  op->DefineInputAndOutputObjects();
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelFrFConversionServicesToSplines);

}  // namespace galvorn
