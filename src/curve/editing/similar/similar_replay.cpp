/*
 * Records a similar curve operator to a stream, rebuilds it from such a record, compares its
 * output with a recorded one and prints its state. WriteInput and the loader are mirror images:
 * fields are read back purely by position, so a change to one needs the same change in the other.
 * The loader collects a record in a Reading, makes the operator from it, then applies the recorded
 * targets through the public setters. Writer, loader and dump all work on the operator's
 * similar::State.
 */
#include <memory>
#include <optional>
#include <vector>

#include "curve/editing/replay_dump.h"
#include "curve/editing/similar/similar_state.h"
#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/topology/body.h"

// The record of a similar curve, its loader, its output check and its dump.

namespace galvorn {

using similar::AtEnd;
using similar::AtStart;

namespace {

constexpr short kLevelOfRuntime = 1;
// The stream grew by groups added at its end: orientations and limits in version 2, tangent mode,
// multiform and curvatures in 3, torsions in 4. A new group goes after the torsions, raises this
// number and is read behind a version test in Load.
constexpr short kVersionOfStream = 4;

void WriteVector(QelVyrStream& stream, const QelMathVector& v) {
  for (int c = 0; c < 3; ++c) stream.WriteDouble(v[c], "");
}
QelMathVector ReadVector(QelVyrStream& stream) {
  QelMathVector v;
  for (int c = 0; c < 3; ++c) v[c] = stream.ReadDouble("");
  return v;
}

// The divisor lets Dump print points at scale 1: (20, 0, 50) with divisor 10 prints as 2, 0, 5.
QelVyrOutput& PrintVector(QelVyrOutput& output, const QelMathVector& v, double divisor = 1.0) {
  return output << v[0] / divisor << ", " << v[1] / divisor << ", " << v[2] / divisor;
}

}  // namespace

QelExtVyrReplay* QelFrFSimilarCurve::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

// Writes the values as the caller set them, not the working targets, so that the replay derives
// the targets afresh through the setters.
void QelFrFSimilarCurve::WriteInput(QelVyrStream& stream) {
  similar::State& s = *_State;
  // The support has to exist before the geometry list is built, since it is written as part of
  // that list.
  if (s.similar2D == 1 && !s.support) similar::ComputeSupportSurface(s);
  QelExtVyrReplay::StreamConfig(s.configuration.GetSoftwareConfiguration(), stream);

  // The curve count can exceed the list, because SetMFForSimilar may set it from its argument
  // without supplying curves. Only curves really present are written.
  const int curveCount = std::min(s.curveCount, s.curves.Size());
  std::vector<const QelGeometry*> geometries;
  // QelList counts from 1, unlike the vectors used beside it.
  for (int i = 1; i <= curveCount; ++i) geometries.push_back(s.curves[i]);
  // The support goes directly after the curves; the loader looks for it at the index equal to the
  // curve count.
  if (s.support) geometries.push_back(s.support);
  if (geometries.empty() && s.multiformGivenByUser && s.multiform && GetFactory() &&
      s.multiform->GetNumberOfCPs() > 0) {
    // A point of the factory, so that the replay finds the factory and its scale.
    QelGeometry* point = GetFactory()->CreateCartesianPoint(s.multiform->GetOneControlPoint(1, 1));
    s.createdGeometry.Append(point);
    geometries.push_back(point);
  }
  stream.WriteLong(static_cast<int>(geometries.size()), "");
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(geometries), "InputGeometry");
  stream.WriteLong(curveCount, "");
  stream.WriteLong(s.support ? 1 : 0, "");
  // The order matters: the loader reads similar2D first and then fills Recorded::options with the
  // other four in this sequence.
  for (int option : {s.similar2D, s.alwaysReNormTangent, s.curvilinearTarget,
                     s.forceNormalReparametrisation, s.cuspControl}) {
    stream.WriteLong(option, "");
  }
  stream.WriteBoolean(s.deformComputation, "");
  // Each set of bits precedes its vectors, because it tells the reader which of them follow.
  stream.WriteLong(s.pointBits, "");
  if (AtStart(s.pointBits)) WriteVector(stream, s.startPoint - QelMathPoint());
  if (AtEnd(s.pointBits)) WriteVector(stream, s.endPoint - QelMathPoint());
  stream.WriteLong(s.tangentBits, "");
  if (AtStart(s.tangentBits)) WriteVector(stream, s.tangents.start);
  if (AtEnd(s.tangentBits)) WriteVector(stream, s.tangents.end);
  // Start of the version 2 group. A curve without a stored orientation is written as 1, and one
  // without limits as 0 and 0, so the record has one full entry per curve.
  for (int i = 1; i <= curveCount; ++i) {
    const QelCrvLimits* limits = i <= s.limits.Size() ? s.limits[i] : nullptr;
    stream.WriteShort(static_cast<short>(i <= s.orientations.Size() ? s.orientations[i] : 1), "");
    stream.WriteDouble(limits ? limits->GetLowValue() : 0.0, "");
    stream.WriteDouble(limits ? limits->GetHighValue() : 0.0, "");
  }
  // Start of the version 3 group.
  stream.WriteLong(s.tangentMode, "");
  stream.WriteLong(s.computingMatrix ? 1 : 0, "");
  const bool withMultiform = s.multiformGivenByUser && s.multiform;
  stream.WriteLong(withMultiform ? 1 : 0, "");
  if (withMultiform) QelFrFStreamUtil().WriteFrFNurbsMultiForm(stream, s.level, s.multiform);
  stream.WriteLong(s.curvatureBits, "");
  stream.WriteLong(s.freeIfNullCurvature, "");
  stream.WriteLong(s.directionBits, "");
  const QelMathVector* curvatures[2] = {&s.curvatures.start, &s.curvatures.end};
  const QelMathVector* directions[2] = {&s.directions.start, &s.directions.end};
  // An end with curvature gets its mode, vector, scalar and direction, even when no direction was
  // imposed. The layout thus depends on the curvature bits alone, and the direction bits only tell
  // whether the direction counts.
  for (int side = 0; side < 2; ++side) {
    if (!(side == 0 ? AtStart(s.curvatureBits) : AtEnd(s.curvatureBits))) continue;
    stream.WriteLong(s.curvatureModes[side], "");
    WriteVector(stream, *curvatures[side]);
    stream.WriteDouble(s.scalarCurvatures[side], "");
    WriteVector(stream, *directions[side]);
  }
  // The version 4 group, last in the stream.
  stream.WriteLong(s.torsionBits, "");
  stream.WriteLong(s.freeIfNullTorsion, "");
  if (AtStart(s.torsionBits)) WriteVector(stream, s.torsions.start);
  if (AtEnd(s.torsionBits)) WriteVector(stream, s.torsions.end);
}

namespace {

/// The output curves; without any, the forms of a given multiform as new curves; then the support.
QelGeometryPack CurrentPack(similar::State& s, QelGeoFactory* factory) {
  QelGeometryPack pack(s.configuration.GetSoftwareConfiguration());
  for (QelCurve* curve : s.outputCurves) pack.AddCurve(curve);
  if (s.outputCurves.IsEmpty() && s.multiformGivenByUser && s.multiform) {
    // Every call converts the forms again, so writing and validating each create their own curves.
    // They are listed in createdGeometry so that the destructor can remove them after a replay
    // under the test tool.
    for (int form = 0; form < s.multiform->GetNumberOfForms(); ++form) {
      QelNurbsCurve* curve = s.multiform->ConvertToNthNurbsCurve(factory, form);
      if (!curve) QelVyrRaiseNull();
      s.createdGeometry.Append(curve);
      pack.AddCurve(curve);
    }
  }
  if (s.support) pack.AddSurface(s.support);
  return pack;
}

}  // namespace

void QelFrFSimilarCurve::WriteOutput(QelVyrStream& stream) {
  const QelGeometryPack pack = CurrentPack(*_State, GetFactory());
  // The size is written ahead of the pack, and ValidateOutput must read it before it unpacks the
  // rest.
  stream.WriteLong(pack.GetSize(), "");
  pack.Stream(stream);
}

// Rebuilds the recorded pack and compares it with one made from the present state in the same
// order. An operator that has not produced curves is compared through its multiform, if it was
// given one.
bool QelFrFSimilarCurve::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                        int /*version*/) {
  similar::State& s = *_State;
  // The count is read only to move the stream on to the pack.
  stream.ReadLong("");
  QelGeometryPack recorded(s.configuration.GetSoftwareConfiguration());
  // The flag asks for rescaling when the replay runs at another scale than the record, that is,
  // when the loader found a ratio other than 1.
  recorded.UnStream(stream, s.loadedFromReplay && s.loadScalingFactor != 1.0);
  QelGeometryPack current;
  try {
    current = CurrentPack(s, GetFactory());
  } catch (const QelError&) {
    return false;  // nothing to compare with is no proof of equality
  }
  output << " QelFrFSimilarCurve::ValidateOutput NbGeometries to compare :" << current.GetSize()
         << "\n";
  const double tolerance = similar::EpsilonsOf(*s.tolerance).fitting;
  const QelCheckDiagnostic diagnostic = recorded.Compare(current, output, tolerance, tolerance);
  // A warning counts as a failure, just like KO; any other diagnostic passes.
  return diagnostic != QelCheckWarning && diagnostic != QelCheckKO;
}

// Prints the inputs and options. Points and curve limits are divided by the scale of the run: at
// scale 10, limits of 0 and 50 appear as [0, 5].
void QelFrFSimilarCurve::Dump(QelVyrOutput& output) {
  const similar::State& s = *_State;
  const double scale = s.tolerance->GetScale();
  DumpReplayScales(output, s.configuration.GetSoftwareConfiguration(), s.recordedScale,
                   s.loadedFromReplay, s.loadScalingFactor, scale);
  if (scale != 1.0) {
    output << " *** CAUTION: Dump will be done as for the equivalent Scale 1 operator ***"
           << "\n";
  }
  // Goes by the curve count, not by the list sizes, so entries may be absent. They print as tag 0,
  // orientation 0 and limits [0, 0]; note that WriteInput uses 1 for an absent orientation.
  for (int i = 1; i <= s.curveCount; ++i) {
    const QelCurve* curve = i <= s.curves.Size() ? s.curves[i] : nullptr;
    const QelCrvLimits* limits = i <= s.limits.Size() ? s.limits[i] : nullptr;
    output << " Curve " << i << "                   : "
           << "#" << (curve ? curve->GetPersistentTag() : 0u)
           << " Ori=" << (i <= s.orientations.Size() ? s.orientations[i] : 0) << " Limits=["
           << (limits ? limits->GetLowValue() / scale : 0.0) << ", "
           << (limits ? limits->GetHighValue() / scale : 0.0) << "]"
           << "\n";
  }
  output << " Surface                            : "
         << " #" << (s.support ? s.support->GetPersistentTag() : 0u) << "\n";
  const std::pair<const char*, int> flags[] = {
      {" Similar2D                          : ", s.similar2D},
      {" _AlwaysReNormTgt                   : ", s.alwaysReNormTangent},
      {" _CurvilinearTargetData             : ", s.curvilinearTarget},
      {" _ForceNormalReparametrisationForC1 : ", s.forceNormalReparametrisation},
      {" _CuspControl                       : ", s.cuspControl},
      {" _DeformComputation                 : ", s.deformComputation ? 1 : 0},
      {" _ComputingMatrix                   : ", s.computingMatrix ? 1 : 0},
      {" _MultiFormGivenByUser              : ", s.multiformGivenByUser},
      {" _InputPtSC (point imposition)      : ", s.pointBits}};
  for (const auto& [label, value] : flags) output << label << value << "\n";
  if (AtStart(s.pointBits)) {
    PrintVector(output << " StartPtSC                          : ", s.startPoint - QelMathPoint(),
                scale)
        << "\n";
  }
  if (AtEnd(s.pointBits)) {
    PrintVector(output << " EndPtSC                            : ", s.endPoint - QelMathPoint(),
                scale)
        << "\n";
  }
  output << " _InputTgtSC (tangent imposition)      : " << s.tangentBits << "\n";
  if (AtStart(s.tangentBits)) {
    PrintVector(output << " StartTgtSC                          : ", s.tangents.start) << "\n";
  }
  if (AtEnd(s.tangentBits)) {
    PrintVector(output << " EndTgtSC                            : ", s.tangents.end) << "\n";
  }
  output << " _InputCvtSC (curvature imposition)    : " << s.curvatureBits << "\n"
         << " FreeIfNullCvt                         : " << s.freeIfNullCurvature << "\n";
  if (AtStart(s.curvatureBits)) {
    PrintVector(output << " StartCvtSC                          : ", s.curvatures.start) << "\n";
    output << " StartCvtMode                        : " << s.curvatureModes[0] << "\n"
           << " _StartScalarCvtOnSimilarCurveUS     : " << s.scalarCurvatures[0] << "\n";
    // Nested under the curvature because SetCvtsOnSimilarCurve sets a direction bit only for an
    // end that has a curvature.
    if (AtStart(s.directionBits)) {
      PrintVector(output << " _StartCvtSCDir                      : ", s.directions.start) << "\n";
    }
  }
  if (AtEnd(s.curvatureBits)) {
    PrintVector(output << " EndCvtSC                            : ", s.curvatures.end) << "\n";
    output << " EndCvtMode                          : " << s.curvatureModes[1] << "\n"
           << " _EndScalarCvtOnSimilarCurveUS       : " << s.scalarCurvatures[1] << "\n";
    if (AtEnd(s.directionBits)) {
      PrintVector(output << " _EndCvtSCDir                        : ", s.directions.end) << "\n";
    }
  }
  output << " _InputTorSC (torsion imposition)      : " << s.torsionBits << "\n"
         << " FreeIfNullTor                         : " << s.freeIfNullTorsion << "\n";
  if (AtStart(s.torsionBits)) {
    PrintVector(output << " StartTorSC                            : ", s.torsions.start) << "\n";
  }
  if (AtEnd(s.torsionBits)) {
    PrintVector(output << " EndTorSC                              : ", s.torsions.end) << "\n";
  }
}

namespace similar {

/// What a record holds besides the geometry, read at the scale of the replay.
struct Recorded {
  // The initial values stand in for groups that an older record lacks. A version 1 record, for
  // instance, leaves curvatureBits and torsionBits at 0, and Apply then leaves curvatures and
  // torsions alone.
  int similar2D = 0;
  int options[4] = {0, 0, 0,
                    0};  // renormalisation, curvilinear targets, C1 reparametrisation, cusp
  bool deformComputation = false;
  int pointBits = 0;
  // In the paired arrays, index 0 is the start and index 1 the end.
  QelMathPoint points[2];
  int tangentBits = 0;
  QelMathVector tangents[2];
  int tangentMode = 0;
  int computingMatrix = 0;
  int curvatureBits = 0;
  int freeIfNullCurvature = 3;
  int directionBits = 0;
  int curvatureModes[2] = {0, 0};
  QelMathVector curvatures[2];
  double scalars[2] = {0, 0};
  QelMathVector directions[2];
  int torsionBits = 0;
  int freeIfNullTorsion = 3;
  QelMathVector torsions[2];
};

/// What the loader gathers while it reads a record. The limits become the operator's; until then
/// every way out, a read that raises included, frees them.
struct Reading {
  // Load keeps the Reading on its stack, so this also covers its early returns. In the multiform
  // case the limits are never handed over and are freed here.
  ~Reading() {
    if (!limitsHandedOver)
      for (QelCrvLimits* l : limits) delete l;
  }

  int geometryCount = 0;
  std::vector<QelGeometry*> geometries;
  // Empty until the first geometry has been read, since the scale is worked out from that
  // geometry.
  std::optional<QelReplayScale> scale;
  double ratio = 1.0;
  QelGeoFactory* recordedFactory = nullptr;
  QelGeoFactory* factory = nullptr;  // the scaled one when the replay scales
  // The number of recorded entries. The curves list can be shorter, because entries that are not
  // curves are left out.
  int curveCount = 0;
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations;
  std::vector<int> rankOfCurve;  // a recorded curve's place in the lists, or 0
  bool limitsHandedOver = false;
  QelSurface* support = nullptr;
  Recorded recorded;
  std::unique_ptr<QelFrFNurbsMultiForm> heldMultiform;  // the operator's once it is made
  int multiformFlag = 0;
};

// The Read functions take fields off the stream in the order WriteInput put them there and share
// nothing but the Reading passed along. Load fixes their order; swapping two calls would misread
// everything after them.
class Loader {
 public:
  static QelVyrOperator* Load(QelVyrStream& stream, short versionOfStream);

 private:
  static bool ReadInputGeometry(QelVyrStream& stream, Reading& reading);
  static bool ReadCurvesAndSupport(QelVyrStream& stream, Reading& reading);
  static void ReadPointsAndTangents(QelVyrStream& stream, Reading& reading);
  static void ReadOrientationsAndLimits(QelVyrStream& stream, Reading& reading);
  static void ReadMultiformAndCurvatures(QelVyrStream& stream, Reading& reading);
  static void ReadTorsions(QelVyrStream& stream, Reading& reading);
  static std::unique_ptr<QelFrFSimilarCurve> MakeOperator(Reading& reading,
                                                          QelSoftwareConfiguration* configuration);
  static void Apply(QelFrFSimilarCurve& op, const Recorded& r);
  static void VisuSpecs(QelFrFSimilarCurve& op);
};

// Going through the public setters repeats their checks and rebuilds the working targets. Load
// relies on this when it calls the function a second time to restore targets altered in between.
void Loader::Apply(QelFrFSimilarCurve& op, const Recorded& r) {
  State& s = *op._State;
  if (r.pointBits != 0) {
    const bool start = AtStart(r.pointBits), end = AtEnd(r.pointBits);
    // In the 2D case the first two coordinates of a recorded point are surface parameters, the
    // form in which the parameter setter stored them. This needs the support, so MakeOperator has
    // to set it beforehand.
    if (s.similar2D == 1 && s.support) {
      const QelSurParam a = s.support->CreateParam(r.points[0][0], r.points[0][1]);
      const QelSurParam b = s.support->CreateParam(r.points[1][0], r.points[1][1]);
      // Both parameters are built, but one whose bit is clear is passed as null and so imposes
      // nothing.
      op.SetPointsOnSimilarCurve(start ? &a : nullptr, end ? &b : nullptr);
    } else {
      op.SetPointsOnSimilarCurve(start ? &r.points[0] : nullptr, end ? &r.points[1] : nullptr);
    }
  }
  // Called without testing the bits, so the tangent mode is restored even when no tangent is
  // imposed.
  op.SetTgtsOnSimilarCurve(AtStart(r.tangentBits) ? &r.tangents[0] : nullptr,
                           AtEnd(r.tangentBits) ? &r.tangents[1] : nullptr, r.tangentMode);
  if (r.curvatureBits != 0) {
    op.SetCvtsOnSimilarCurve(AtStart(r.curvatureBits) ? &r.curvatures[0] : nullptr,
                             AtEnd(r.curvatureBits) ? &r.curvatures[1] : nullptr,
                             r.freeIfNullCurvature, r.curvatureModes[0], r.curvatureModes[1],
                             r.scalars[0], r.scalars[1],
                             AtStart(r.directionBits) ? &r.directions[0] : nullptr,
                             AtEnd(r.directionBits) ? &r.directions[1] : nullptr);
  }
  if (r.torsionBits != 0) {
    op.SetTorsOnSimilarCurve(AtStart(r.torsionBits) ? &r.torsions[0] : nullptr,
                             AtEnd(r.torsionBits) ? &r.torsions[1] : nullptr, r.freeIfNullTorsion);
  }
  // This option is only ever switched on here; a recorded 0 leaves the operator's own value.
  if (r.computingMatrix != 0) op.SetMatrixChangeKnotVectorComputation(true);
  op.SetAlwaysReNormExtTgt(r.options[0]);
  op.SetCurvilinearTarget(r.options[1]);
  op.SetNormalReparametrisationForC1Mode(r.options[2]);
  op.SetCuspControl(r.options[3]);
  op.SetComputeDeformation(r.deformComputation);
}

/// Shows the chain and its impositions to the replay tool: the preparation, then marks at the
/// target ends and segments along the imposed tangents and curvature directions.
void Loader::VisuSpecs(QelFrFSimilarCurve& op) {
  State& s = *op._State;
  QelGeoFactory* factory = op.GetFactory();
  // A given multiform brings no input curves to show, and existing pieces mean that the
  // preparation has already been done.
  if (s.multiformGivenByUser || !s.pieces.empty() || !factory) return;
  // InitRun fills the state that the marks below are drawn from and alters the targets. When it
  // reports failure by a negative value, nothing is drawn.
  if (InitRun(s, factory) < 0) return;
  // The chain as a body, for the tool to show.
  if (s.curves.Size() == s.curveCount && s.limits.Size() == s.curveCount &&
      s.orientations.Size() == s.curveCount && s.curveCount > 0) {
    // The composite curve takes a plain array of limits, so they are copied out of the list of
    // pointers; a null entry becomes default limits.
    std::vector<QelCrvLimits> limits;
    for (const QelCrvLimits* l : s.limits) limits.push_back(l ? *l : QelCrvLimits());
    auto chain = QelChainRef::Adopt(QelInternalCreateCompositeCurve(
        s.curveCount, s.curves.Data(), limits.data(), s.orientations.Data(), nullptr));
    const QelAutomaticTopologyCallBacks callBacks;
    // Without topology callbacks no body is made, and the marks below are still drawn.
    if (chain && callBacks) {
      QelBody* body = nullptr;
      callBacks->CreateBodyFromCurve(factory, s.configuration.GetSoftwareConfiguration(),
                                     chain.Get(), body);
      if (body) {
        callBacks->SetBodyName(body, "QelFrFSimilarCurveEquivalentBodyIn");
        s.createdGeometry.Append(body);
      }
    }
  }
  // The segments are a tenth of the distance between the targets: 5 for targets 50 apart. The
  // lower bound keeps them from vanishing when the targets coincide; if GetResolution(0) returns
  // 0.001, they are still 0.1 long.
  const double length = 0.1 * std::max(factory->GetResolution(0) * 1e3,
                                       (s.targetPoints[1] - s.targetPoints[0]).Norm());
  for (int side = 0; side < 2; ++side) {
    const QelMathPoint& at = s.targetPoints[side];
    const bool point = side == 0 ? AtStart(s.pointBits) : AtEnd(s.pointBits);
    if (point) s.createdGeometry.Append(factory->CreateCartesianPoint(at));
    const bool tangent = side == 0 ? AtStart(s.tangentBits) : AtEnd(s.tangentBits);
    // The length is tested before normalising because a zero vector has no direction.
    if (tangent && s.targetTangents[side].Norm() > 0) {
      QelLine* line = factory->CreateLine(at, at + s.targetTangents[side].Normalized() * length);
      QelVyrDebug::PutColor(line, 2, 2, 12);
      s.createdGeometry.Append(line);
    }
    const bool curvature = side == 0 ? AtStart(s.curvatureBits) : AtEnd(s.curvatureBits);
    if (curvature && s.targetSeconds[side].Norm() > 0) {
      QelLine* line = factory->CreateLine(at, at + s.targetSeconds[side].Normalized() * length);
      QelVyrDebug::PutColor(line, 3, 3, 12);
      s.createdGeometry.Append(line);
      // The plane of the imposed curvature: the tangent and the curvature direction. The modes
      // 10 to 19 correct the curvature along another direction and have no such plane.
      const int mode = s.curvatureModes[side];
      // Without an imposed tangent at this end, the tangent of the base curve serves for the
      // plane.
      const QelMathVector along =
          s.targetTangents[side].Norm() > 0 ? s.targetTangents[side] : s.baseTangents[side];
      if ((mode < 10 || mode > 19) && along.Norm() > 0) {
        const QelMathVector t = along.Normalized();
        // Removes the part of the curvature along the tangent, leaving the in-plane normal. With t
        // = (1, 0, 0) and a curvature of (3, 4, 0), n is (0, 4, 0).
        QelMathVector n = s.targetSeconds[side] - t * t.Dot(s.targetSeconds[side]);
        // A curvature almost parallel to the tangent leaves only rounding noise, which would give
        // the plane an arbitrary orientation. The threshold is relative to the size of the
        // curvature, so it holds at any magnitude.
        if (n.Norm() > factory->GetTolerance()->GetNoiseRatio() * s.targetSeconds[side].Norm()) {
          QelPlane* plane = factory->CreatePlane(QelMathPlane(at, t, n.Normalized()));
          QelVyrDebug::PutColor(plane, 3, 3, 12);
          s.createdGeometry.Append(plane);
        }
      }
    }
  }
}

/// Reads the input geometry and brings it to the scale of the replay. False when there is none.
bool Loader::ReadInputGeometry(QelVyrStream& stream, Reading& reading) {
  reading.geometryCount = stream.ReadLong("");
  if (reading.geometryCount < 0) return false;
  if (reading.geometryCount >= 1)
    reading.geometries = stream.ReadGeometryBlock(reading.geometryCount, "InputGeometry");
  // The first geometry is required, as both the scale and the factory are taken from it.
  if (reading.geometries.empty() || !reading.geometries.front()) {
    QelVyrnull();
    return false;
  }
  const QelReplayScale& scale = reading.scale.emplace(*reading.geometries.front());
  reading.ratio = scale.GetScaleRatio();
  reading.recordedFactory = reading.geometries.front()->GetFactory();
  reading.factory = scale.GetScaledFactory() ? scale.GetScaledFactory() : reading.recordedFactory;
  // The geometries are replaced in place by their images, so the later steps see only geometry of
  // the factory in use. A ratio of 1 is not enough to skip this: with a different factory the
  // images are needed too.
  for (QelGeometry*& geometry : reading.geometries) {
    if (reading.ratio != 1.0 || reading.factory != reading.recordedFactory)
      geometry = scale.ImageOf(geometry);
  }
  return true;
}

/// Reads which of the geometries are the curves to make similar, with their limits, and the
/// support surface. False when the counts do not fit the geometry read.
bool Loader::ReadCurvesAndSupport(QelVyrStream& stream, Reading& reading) {
  reading.curveCount = stream.ReadLong("");
  // The curves are the first entries of the geometry list, so their count cannot exceed its size.
  if (reading.curveCount < 0 || reading.curveCount > reading.geometryCount) return false;
  reading.rankOfCurve.assign(reading.curveCount, 0);
  for (int i = 0; i < reading.curveCount; ++i) {
    QelCurve* curve = QelCast<QelCurve>(reading.geometries[i]);
    // An entry that is not a curve keeps rank 0, which tells ReadOrientationsAndLimits to skip its
    // values.
    if (!curve) continue;
    reading.curves.Append(curve);
    // The curve's own limits and orientation 1 are what a version 1 record ends up with. Later
    // versions overwrite both.
    reading.limits.Append(new QelCrvLimits(curve->GetLimits()));
    reading.orientations.Append(1);
    // The size just after appending is the curve's 1-based rank. For entries curve, point, curve
    // the ranks are 1, 0, 2.
    reading.rankOfCurve[i] = reading.curves.Size();
  }
  if (stream.ReadLong("") >= 1) {
    // The support follows the curves, so a record with 2 curves and a support needs at least 3
    // geometries.
    if (reading.curveCount + 1 > reading.geometryCount) return false;
    reading.support = QelCast<QelSurface>(reading.geometries[reading.curveCount]);
  }
  return true;
}

/// Reads the options and the imposed points and tangents.
void Loader::ReadPointsAndTangents(QelVyrStream& stream, Reading& reading) {
  Recorded& r = reading.recorded;
  r.similar2D = stream.ReadLong("");
  for (int& option : r.options) option = stream.ReadLong("");
  r.deformComputation = stream.ReadBoolean("");
  r.pointBits = stream.ReadLong("");
  // Points are lengths and scale with the ratio: at ratio 10, (1, 2, 0) becomes (10, 20, 0). The
  // tangents below are taken as recorded.
  if (AtStart(r.pointBits)) r.points[0] = QelMathPoint(ReadVector(stream) * reading.ratio);
  if (AtEnd(r.pointBits)) r.points[1] = QelMathPoint(ReadVector(stream) * reading.ratio);
  r.tangentBits = stream.ReadLong("");
  if (AtStart(r.tangentBits)) r.tangents[0] = ReadVector(stream);
  if (AtEnd(r.tangentBits)) r.tangents[1] = ReadVector(stream);
}

/// Reads the orientation and limits of every recorded curve; those that are not curves are skipped.
void Loader::ReadOrientationsAndLimits(QelVyrStream& stream, Reading& reading) {
  for (int i = 0; i < reading.curveCount; ++i) {
    // The three values are read before the rank is tested. Skipping the reads for an entry that is
    // not a curve would shift every later field.
    const int orientation = stream.ReadShort("");
    const double low = stream.ReadDouble("") * reading.ratio;
    const double high = stream.ReadDouble("") * reading.ratio;
    if (const int rank = reading.rankOfCurve[i]; rank > 0) {
      reading.orientations[rank] = orientation;
      *reading.limits[rank] = QelCrvLimits(low, high, reading.curves[rank]->GetParamReference());
    }
  }
}

/// Reads the tangent mode, the multiform the operator may start from, and the imposed curvatures.
void Loader::ReadMultiformAndCurvatures(QelVyrStream& stream, Reading& reading) {
  Recorded& r = reading.recorded;
  const double ratio = reading.ratio;
  r.tangentMode = stream.ReadLong("");
  r.computingMatrix = stream.ReadLong("");
  reading.multiformFlag = stream.ReadLong("");
  // The multiform is in the stream only when the flag was written as 1, so reading it in any other
  // case would consume the curvature fields.
  if (reading.multiformFlag == 1) {
    QelFrFStreamUtil util;
    util.ForceScaleRatio(ratio);
    QelFrFNurbsMultiForm* multiform = nullptr;
    util.ReadFrFNurbsMultiForm(stream, multiform);
    // Ownership is taken at once, so that a read that raises further on still frees the multiform.
    reading.heldMultiform.reset(multiform);
    if (multiform && !QelVyrIsUnderZmt::IsUnderZmt()) {
      for (int form = 0; form < multiform->GetNumberOfForms(); ++form) {
        multiform->ConvertToNthNurbsCurve(reading.factory, form);
      }
    }
  }
  r.curvatureBits = stream.ReadLong("");
  r.freeIfNullCurvature = stream.ReadLong("");
  r.directionBits = stream.ReadLong("");
  for (int side = 0; side < 2; ++side) {
    if (!(side == 0 ? AtStart(r.curvatureBits) : AtEnd(r.curvatureBits))) continue;
    r.curvatureModes[side] = stream.ReadLong("");
    // Curvature is the inverse of a length and is divided by the ratio: at ratio 10, 0.5 becomes
    // 0.05. The direction is read unscaled, as it carries no length.
    r.curvatures[side] = ReadVector(stream) / ratio;
    r.scalars[side] = stream.ReadDouble("") / ratio;
    r.directions[side] = ReadVector(stream);
  }
}

/// Reads the imposed torsions.
void Loader::ReadTorsions(QelVyrStream& stream, Reading& reading) {
  Recorded& r = reading.recorded;
  const double ratio = reading.ratio;
  r.torsionBits = stream.ReadLong("");
  r.freeIfNullTorsion = stream.ReadLong("");
  // These vectors go with the inverse square of a length: at ratio 10, a component of 3 becomes
  // 0.03.
  if (AtStart(r.torsionBits)) r.torsions[0] = ReadVector(stream) / (ratio * ratio);
  if (AtEnd(r.torsionBits)) r.torsions[1] = ReadVector(stream) / (ratio * ratio);
}

/// Makes the operator on the recorded multiform, or on the curves, their limits and the support.
/// Null when a multiform was recorded but could not be read.
std::unique_ptr<QelFrFSimilarCurve> Loader::MakeOperator(Reading& reading,
                                                         QelSoftwareConfiguration* configuration) {
  std::unique_ptr<QelFrFSimilarCurve> op;
  if (reading.multiformFlag == 1) {
    if (!reading.heldMultiform) return nullptr;
    // The operator gets a plain pointer here and does not own it yet; the Reading keeps the
    // multiform until Load transfers it.
    op = std::make_unique<QelFrFSimilarCurve>(reading.factory, reading.heldMultiform.get(),
                                              configuration);
  } else {
    op = std::make_unique<QelFrFSimilarCurve>(reading.factory, reading.curves, reading.limits,
                                              reading.orientations, configuration,
                                              reading.recorded.similar2D);
    // The two flags move the limits from the Reading to the operator and must change together, or
    // the limits would be freed twice or not at all.
    op->_State->ownsInputLimits = true;
    reading.limitsHandedOver = true;
    op->_State->support = reading.support;
  }
  return op;
}

// Returns null when the version is below 1, the geometry is missing, the counts do not fit or a
// recorded multiform could not be read. Otherwise the caller owns the new operator.
QelVyrOperator* Loader::Load(QelVyrStream& stream, short versionOfStream) {
  if (versionOfStream > kVersionOfStream) {
    QelVyrOutput::GetOut() << "QelLoadQelFrFSimilarCurve CAUTION data level = " << versionOfStream
                           << " > " << kVersionOfStream << "(software version)"
                           << " ==> data lost or misbehaviour" << std::endl;
    qelvyrerror();
  }
  if (versionOfStream < 1) return nullptr;
  // WriteInput puts the configuration first, so it is read before anything else.
  const auto configuration =
      QelRef<QelSoftwareConfiguration>::Adopt(QelExtVyrReplay::UnStreamConfig(stream));
  Reading reading;
  if (!ReadInputGeometry(stream, reading)) return nullptr;
  if (!ReadCurvesAndSupport(stream, reading)) return nullptr;
  ReadPointsAndTangents(stream, reading);
  // Each test skips a group that the record's version did not have yet; the defaults in Recorded
  // and Reading then remain.
  if (versionOfStream >= 2) ReadOrientationsAndLimits(stream, reading);
  if (versionOfStream >= 3) ReadMultiformAndCurvatures(stream, reading);
  if (versionOfStream >= 4) ReadTorsions(stream, reading);

  QelGeoFactory* recordedFactory = reading.recordedFactory;
  const double recordedScale = recordedFactory ? recordedFactory->GetTolerance()->GetScale()
                                               : QelGetDefaultTolerance().GetScale();
  std::unique_ptr<QelFrFSimilarCurve> op = MakeOperator(reading, configuration.Get());
  if (!op) return nullptr;
  State& s = *op->_State;
  s.loadedFromReplay = 1;  // the operator now deletes the multiform
  // Goes together with the flag set above. The flag without the release would delete the multiform
  // twice; the release without the flag would leak it, since a given multiform is otherwise taken
  // to be the caller's.
  reading.heldMultiform.release();
  // Has to be set before the first Apply, because the point setter decides from it whether to
  // create marks.
  s.underTestTool = QelVyrIsUnderZmt::IsUnderZmt() ? 1 : 0;
  s.loadScalingFactor = reading.ratio;
  // Replaces the scale stored by the constructor, which is that of the factory used for the run.
  s.recordedScale = recordedScale;
  const double runScale = s.tolerance->GetScale();
  QelVyrOutput::GetOut() << " *** XScale. recorded scale = " << recordedScale
                         << " Run scale = " << runScale << " traces scale = " << runScale / runScale
                         << " ***" << std::endl;
  // VisuSpecs needs the targets in place, so they are applied before it as well as after.
  Apply(*op, reading.recorded);
  VisuSpecs(*op);
  // The preparation of the display changed the targets in place.
  Apply(*op, reading.recorded);
  // Until this point the unique_ptr frees the operator if a setter or the display raises.
  return op.release();
}

}  // namespace similar

// The C linkage keeps the exported name unmangled, so the function can be looked up by name. The
// runtime level is ignored; only the stream version decides what is read.
extern "C" QelVyrOperator* QelLoadQelFrFSimilarCurve(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                     short versionOfStream) {
  return similar::Loader::Load(stream, versionOfStream);
}
QEL_EXPORT_FUNCTION(QelLoadQelFrFSimilarCurve);

}  // namespace galvorn
