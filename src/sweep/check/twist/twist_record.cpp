/*
 * Two streams carry a detection: an input record, written by WriteInput and rebuilt into an
 * operator by LoadTwistDetection, and an output record, which passes through
 * TwistDetectionOutputData. That struct is filled either from a live operator by Of or from a
 * stream by Read, so printing and comparing work on one form whatever the source. Both records are
 * positional: the reader must take the values in the order the writer put them, and version
 * numbers tell it which parts are present. While loading, small holder structs own what has been
 * read, so an early return releases it, and ownership moves to the operator once that is built.
 * The bodies made for display and comparison need the topology call-backs; without them the lists
 * of bodies stay empty on both sides.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/sweep/check/twist_detection.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

// The record of a twist detection: its inputs, its results and their comparison, the dumps, and
// the loader that rebuilds it for replay.

namespace galvorn {

namespace {

// Handed with kStreamVersion to the stream factory in IsRecordable, which answers with the level
// and version to record at.
constexpr short kLevelOfRuntime = 1;
/// Version 5 adds the list of discontinuous pairs, last.
constexpr short kStreamVersion = 5;
// Version 1 ends at the first marker, version 2 adds the sharp forms, both area lists, the twisted
// domain and the point index, and version 3 adds the bodies. Read returns early at each of these
// limits, so a new part belongs at the end, with a higher version.
constexpr int kOutputVersion = 3;
// The three markers are stored in the records themselves, so a changed value would make existing
// records report a mismatch when they are read.
constexpr int kSharpMarker = 231084;
constexpr int kWrapMarker = 81287;
constexpr int kTwistMarker = 151212;

// Markers stand between the parts of the output record, so a reader that has lost step with the
// writer is noticed at the next one. The long is consumed whether or not it matches.
void ExpectMarker(QelVyrStream& stream, int marker) {
  if (stream.ReadLong() != marker) QelVyrnull();  // reported; the reading goes on
}

// The five lists have no tags of their own: ReadArea must take them in exactly this order.
void WriteArea(QelVyrStream& stream, const QelFrFStreamUtil& util,
               const QelTwistDetectionOnSweep::AreaData& area) {
  util.WriteListOfDouble(stream, area.start);
  util.WriteListOfDouble(stream, area.end);
  util.WriteListOfDouble(stream, area.mappedStart);
  util.WriteListOfDouble(stream, area.mappedEnd);
  util.WriteListOfInt(stream, area.type);
}

// Mirror of WriteArea; a list added or moved in one has to be added or moved in the other.
void ReadArea(QelVyrStream& stream, const QelFrFStreamUtil& util,
              QelTwistDetectionOnSweep::AreaData& area) {
  util.ReadListOfDouble(stream, area.start);
  util.ReadListOfDouble(stream, area.end);
  util.ReadListOfDouble(stream, area.mappedStart);
  util.ReadListOfDouble(stream, area.mappedEnd);
  util.ReadListOfInt(stream, area.type);
}

/// Whether two area lists agree: their counts, and their images on the frame within the value.
bool SameAreas(const QelTwistDetectionOnSweep::AreaData& a,
               const QelTwistDetectionOnSweep::AreaData& b, double value) {
  // Equal counts come first because the loop indexes both lists with the same i.
  if (a.Size() != b.Size()) return false;
  // These lists are numbered from 1. The start, end and type of an area are not compared, so two
  // areas with the same image on the frame agree even when those differ.
  for (int i = 1; i <= a.Size(); ++i) {
    if (std::fabs(a.mappedStart[i] - b.mappedStart[i]) > value ||
        std::fabs(a.mappedEnd[i] - b.mappedEnd[i]) > value) {
      return false;
    }
  }
  return true;
}

}  // namespace

/// The results of a run, as they are written, read, dumped and compared.
struct TwistDetectionOutputData {
  // Of replaces this with the operator's tolerance, while Read leaves it, so a recorded output is
  // printed with the default tolerance's scale.
  const QelTolerance* tolerance = &QelGetDefaultTolerance();
  int version = kOutputVersion;
  unsigned char twisted = 0, wrapped = 0, sharp = 0, turningBack = 0;
  QelTwistDetectionOnSweep::AreaData wrapAreas, twistAreas;
  // The domain and the point index stay at -1 when a record stops before them, as a version 1
  // record does.
  int domain[2] = {-1, -1};
  int pointIndex = -1;
  QelRawCollint sharpForms;
  // Plain pointers that are not released here: the bodies outlive this struct. Null is never
  // stored, since Of and Read both skip a missing body, and Print relies on that.
  std::vector<QelBody*> bodies;

  /// The results of the operator, the diagnostics by the rules of its getters; bodies of its
  /// twisted surfaces, named with the label, when the call-backs are there.
  static TwistDetectionOutputData Of(QelTwistDetectionOnSweep& op, const std::string& label) {
    TwistDetectionOutputData data;
    data.tolerance = op._Tolerance;
    // The two getters run before the plain fields are copied. ValidateOutput calls them too before
    // it looks at the fields, so that both sides of the comparison have gone through the same
    // rules.
    data.twisted = op.IsTwisted();
    data.wrapped = op.IsWrapped();
    data.sharp = op._TooSharp;
    data.turningBack = op._TurningBack;
    for (const int flag : op._SharpForms) data.sharpForms.Append(flag);
    data.wrapAreas = op._WrapAreas;
    data.twistAreas = op._TwistAreas;
    data.domain[0] = op._TwistedDomain[0];
    data.domain[1] = op._TwistedDomain[1];
    data.pointIndex = op._TwistedPointIndex;
    // When the call-backs are absent no body is made, and the results are still complete apart
    // from the bodies.
    const QelAutomaticTopologyCallBacks callBacks;
    if (callBacks && op._TwistedSurfaces.Size() > 0) {
      const std::string name = "TwistedBody_" + label + "_";
      for (int i = 1; i <= op._TwistedSurfaces.Size(); ++i) {
        QelBody* body = nullptr;
        callBacks->CreateBodyFromSurface(op._Factory, op.GetSoftwareConfiguration(),
                                         op._TwistedSurfaces[i], body);
        // A surface that gives no body is skipped but keeps its number: if the second of three
        // fails, the bodies are numbered 1 and 3, and two are stored.
        if (!body) continue;
        callBacks->SetBodyName(body, name.c_str(), i);
        data.bodies.push_back(body);
      }
    }
    return data;
  }

  void Write(QelVyrStream& stream) const {
    const QelFrFStreamUtil util;
    stream.WriteLong(version);
    // Four booleans in this fixed order, matched one by one in Read.
    for (const unsigned char flag : {twisted, wrapped, sharp, turningBack}) {
      stream.WriteBoolean(flag != 0);
    }
    stream.WriteLong(kSharpMarker);
    util.WriteListOfInt(stream, sharpForms);
    WriteArea(stream, util, wrapAreas);
    stream.WriteLong(kWrapMarker);
    WriteArea(stream, util, twistAreas);
    stream.WriteLong(kTwistMarker);
    stream.WriteLong(domain[0]);
    stream.WriteLong(domain[1]);
    stream.WriteLong(pointIndex);
    // The count goes out twice because Read takes two numbers: how many objects are to be named as
    // bodies, then how many objects the geometry block holds. Here they are equal.
    const int count = static_cast<int>(bodies.size());
    stream.WriteLong(count);
    stream.WriteLong(count);
    // The block takes pointers to the base geometry class, so the bodies are copied into a list of
    // that type, which must live until the call is over.
    std::vector<const QelGeometry*> objects(bodies.begin(), bodies.end());
    stream.WriteGeometryBlock(std::span<const QelGeometry* const>(objects), "InputGeometry");
  }

  /// A recorded output; the bodies are cloned into the factory when one is given.
  static TwistDetectionOutputData Read(QelVyrStream& stream, QelGeoFactory* factory, int tag) {
    const QelFrFStreamUtil util;
    TwistDetectionOutputData data;
    data.version = stream.ReadLong();
    // Nothing more is read for a version below 1: the result keeps its initial values, with all
    // flags 0 and empty lists.
    if (data.version < 1) return data;
    data.twisted = stream.ReadBoolean();
    data.wrapped = stream.ReadBoolean();
    data.sharp = stream.ReadBoolean();
    data.turningBack = stream.ReadBoolean();
    ExpectMarker(stream, kSharpMarker);
    // A version 1 record has been read in full at this point, the marker being its last value.
    if (data.version < 2) return data;
    util.ReadListOfInt(stream, data.sharpForms);
    ReadArea(stream, util, data.wrapAreas);
    ExpectMarker(stream, kWrapMarker);
    ReadArea(stream, util, data.twistAreas);
    ExpectMarker(stream, kTwistMarker);
    data.domain[0] = stream.ReadLong();
    data.domain[1] = stream.ReadLong();
    data.pointIndex = stream.ReadLong();
    if (data.version < 3) return data;
    const int named = stream.ReadLong();
    const int count = stream.ReadCount();
    std::vector<QelGeometry*> objects;
    // With a count of 0 the block is not read at all, and the steps below find an empty list and
    // do nothing.
    if (count != 0) objects = stream.ReadGeometryBlock(count, "InputGeometry");
    // The first object's factory serves for the whole block, so the scaling is skipped when that
    // object is null or has no factory.
    if (!objects.empty() && objects[0] && objects[0]->GetFactory()) {
      const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
      scale->SetFactory(objects[0]->GetFactory());
      if (!scale->ApplyScale() && scale->GetScaleRatio() != 1.0) {
        for (QelGeometry*& object : objects) {
          // An object without a scaled image keeps its own pointer instead of becoming null.
          if (QelGeometry* image = scale->ReadImage(object)) object = image;
        }
      }
    }
    // Cloning comes after the scaling, so the copies are made from the scaled images where there
    // are any.
    if (factory && !objects.empty()) {
      QelCloneManager clones(factory);
      for (const QelGeometry* object : objects) {
        if (object) clones.Add(object);
      }
      // The order matters: every object is added before the run, and the images are asked for
      // after it. Objects that depend on each other are thus cloned in a single pass.
      clones.Run();
      for (QelGeometry*& object : objects) {
        if (object) object = clones.ReadImage<QelGeometry>(object);
      }
    }
    const QelAutomaticTopologyCallBacks callBacks;
    // Only the objects read can be named.
    const int bodies = std::min(named, static_cast<int>(objects.size()));
    // The call-backs are part of the loop condition, so without them the list of bodies stays
    // empty, just as in Of, and the two counts still agree in ValidateOutput.
    for (int i = 0; i < bodies && callBacks; ++i) {
      // The cast gives null for an object that is not a body and also for a clone image that came
      // back null; both are passed over.
      auto* body = dynamic_cast<QelBody*>(objects[i]);
      if (!body) continue;
      std::string name = "ReferenceTwistedGeometry_";
      // The tag keeps the names of successive reads apart: tag 2 gives
      // "ReferenceTwistedGeometry_Read2_", while tag 0, used by ValidateOutput, leaves the part
      // out.
      if (tag != 0) name += "Read" + std::to_string(tag) + "_";
      callBacks->SetBodyName(body, name.c_str(), i + 1);
      // Three colours in turn: 15, 0, 3 for the first body, then 14, 1, 2, then 13, 2, 1, and the
      // fourth body starts again.
      QelVyrDebug::PutColor(body, 15 - i % 3, i % 3, 3 - i % 3);
      data.bodies.push_back(body);
    }
    return data;
  }

  void Print(QelVyrOutput& out) const;
};

namespace {

void PrintAreas(QelVyrOutput& out, const char* title, const QelTwistDetectionOnSweep::AreaData& a,
                double scale) {
  out << title << "\n";
  out << "  Nb = " << a.Size() << "\n";
  // The bounds on the shape are divided by the scale, the bounds on the moving frame are printed
  // as stored. At scale 1000 a shape bound of 2500 shows as 2.5.
  for (int i = 1; i <= a.Size(); ++i) {
    out << "   " << i << " Shape [" << a.start[i] / scale << ", " << a.end[i] / scale << "]"
        << " MF    [" << a.mappedStart[i] << ", " << a.mappedEnd[i] << "]"
        << "\n";
  }
}

void PrintScaleCaution(QelVyrOutput& out, double scale) {
  if (scale != 1) {
    out << " CAUTION Scale is " << scale << " Dump unscaled at scale 1 with unscale factor "
        << 1 / scale << "\n";
  }
}

}  // namespace

void TwistDetectionOutputData::Print(QelVyrOutput& out) const {
  // The scale is taken from the tolerance the data points to, not from a parameter, so the same
  // method serves live and recorded results.
  const double scale = tolerance->GetScale();
  PrintScaleCaution(out, scale);
  out << " Twist                      : " << static_cast<int>(twisted) << "\n";
  out << " Wrap                       : " << static_cast<int>(wrapped) << "\n";
  out << " Sharp                      : " << static_cast<int>(sharp) << "\n";
  out << " TurnBack                   : " << static_cast<int>(turningBack) << "\n";
  out << " Forme en pointe            : ";
  for (int i = 1; i <= sharpForms.Size(); ++i) {
    if (i % 10 == 0) out << " <-- " << i - 9 << " - " << i << "\n                            : ";
    out << sharpForms[i] << " ";
  }
  out << "\n";
  // The domain and the point index are shown under the same condition as ValidateOutput compares
  // them: at least one of the two diagnostics is set.
  if (twisted || wrapped) {
    out << " TwistedDomain              :[" << domain[0] << "," << domain[1] << "]"
        << "\n";
    out << " TwistedPointIndex          : " << pointIndex << "\n";
  }
  out << " Twisted bodies number      : " << static_cast<int>(bodies.size()) << "\n";
  for (std::size_t i = 1; i <= bodies.size(); ++i) {
    if (i % 5 == 0)
      out << " <-- " << static_cast<int>(i) - 4 << " - " << static_cast<int>(i) << "\n";
    out << "#" << bodies[i - 1]->GetPersistentTag() << " ";
  }
  out << "\n";
  PrintAreas(out, " Twist areas                : ", twistAreas, scale);
  PrintAreas(out, " Wrap  areas                : ", wrapAreas, scale);
}

// ---- The operator's side ----

QelExtVyrReplay* QelTwistDetectionOnSweep::IsRecordable(short& levelOfRuntime,
                                                        short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kStreamVersion);
}

void QelTwistDetectionOnSweep::WriteInput(QelVyrStream& stream) {
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  stream.WriteShort(kStreamVersion);
  // The factory has to make the point below and the multiform supplies its position, so the
  // contents are written when both are there.
  if (_Factory && _MultiForm) {
    QelFrFStreamUtil util;
    const int level = kStreamVersion;
    QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
    // The loader uses the level to find a configuration for version 1 records; for later versions
    // it reads the value and moves on.
    stream.WriteLong(_Level);
    stream.WriteLong(configuration ? 1 : 0);
    if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);
    stream.WriteLong(_UnTwistMode);
    // Two members share one number: 0 without the mode, 1 with it, 2 with the mode and its
    // warning. A warning flag without the mode is written as 0. The loader hands the number
    // unchanged to SetWrapMode.
    stream.WriteLong(_WrapMode ? (_WrapWarning ? 2 : 1) : 0);
    stream.WriteLong(_OnlyTurnBack);
    // What is kept is whether a draft type is set, not its value: a type of 2 is written as true
    // and comes back as 1 through ApplySwitches.
    stream.WriteBoolean(_DraftType != 0);
    stream.WriteLong(_MicroCurvatureRadiusCheck);
    stream.WriteDouble(_CurvatureRadiusTolerance);
    util.WriteSetOfPointsND(stream, level, _Params);
    util.WriteSetOfPointsND(stream, level, _NewParams);
    util.WriteSetOfPointsND(stream, level, _Deriv);
    util.WriteSetOfPointsND(stream, level, _Deriv2);
    // The frame goes before the multiform because the loader learns the scale ratio from the frame
    // and needs it to read the multiform. Versions 1 and 2 had the opposite order, which
    // LoadTwistDetection still handles.
    util.WriteMovingFrame(stream, level, _Frame);
    util.WriteFrFNurbsMultiForm(stream, level, _MultiForm);
    // The number of objects in the geometry block that follows, read back with ReadCount in
    // ReadInputGeometry.
    stream.WriteLong(1);
    // A point of the factory tells the loader where the geometry goes; it leaves at once.
    const QelMathPoint first =
        _MultiForm->GetNumberOfCPs() > 0 ? _MultiForm->GetOneControlPoint(1, 1) : QelMathPoint();
    const QelGeometry* point = _Factory->CreateCartesianPoint(first);
    stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&point, 1), "InputGeometry");
    _Factory->Remove(point);
    // Last in the record, after the geometry block, so that a reader of versions up to 4 simply
    // stops before it.
    util.WriteListOfInt(stream, _Discontinuities);
  }
  stream.CloseWriteStreamHeader(header);
}

void QelTwistDetectionOnSweep::WriteOutput(QelVyrStream& stream) {
  TwistDetectionOutputData::Of(*this, "WriteOutput").Write(stream);
}

void QelTwistDetectionOnSweep::DumpOutput(QelVyrOutput& output) {
  output << " ----------------------------------\n! QelTwistDetectionOnSweep (output)!\n"
         << " ----------------------------------\n\n";
  // The counter goes into the names of the bodies, so a second dump does not reuse those of the
  // first: "TwistedBody_DumpOutput1_", then "TwistedBody_DumpOutput2_".
  ++_OutputDumps;
  TwistDetectionOutputData::Of(*this, "DumpOutput" + std::to_string(_OutputDumps)).Print(output);
}

void QelTwistDetectionOnSweep::DumpOutput(QelVyrStream& stream, QelVyrOutput& output,
                                          int /*version*/) {
  output << " ----------------------------------\n! QelTwistDetectionOnSweep (output ref)\n"
         << " ----------------------------------\n\n";
  // Raised before the read, so the tag is at least 1 after the first call and the names differ
  // from those ValidateOutput gives with tag 0.
  ++_ReferenceDumps;
  const TwistDetectionOutputData recorded =
      TwistDetectionOutputData::Read(stream, _Factory, _ReferenceDumps);
  // The output counter moves on here as well: an output dump numbered 1, followed by this one,
  // makes the next output dump number 3.
  ++_OutputDumps;
  recorded.Print(output);
}

bool QelTwistDetectionOnSweep::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                              int /*version*/) {
  // The whole record is read before anything is compared, so the stream is consumed to the same
  // place whether the outputs agree or not.
  const TwistDetectionOutputData recorded = TwistDetectionOutputData::Read(stream, _Factory, 0);
  // The getters' rules first, as the record applied them.
  IsTwisted();
  IsWrapped();
  const double value = QelGetDefaultTolerance().GetFineRatio();
  // Gives the first difference found, as a code and its reason, or code 0 when there is none. The
  // tests go from the flags to the bodies, and each code is tied to its test, so a new test should
  // take a new code.
  const auto differs = [&]() -> std::pair<int, const char*> {
    if (recorded.twisted != _Twisted) return {1, "Twist"};
    if (recorded.wrapped != _Wrapped) return {2, "Wrap"};
    if (recorded.sharp != _TooSharp) return {3, "Sharp"};
    if (recorded.turningBack != _TurningBack) return {4, "TurnBack"};
    // An older record is compared on what it holds: version 1 on the four flags, version 2 on
    // everything except the bodies.
    if (recorded.version < 2) return {0, ""};
    // The recorded list counts from 1 and the operator's from 0, hence the shift by one below. The
    // size test also keeps the loop from indexing past the shorter list.
    bool sameSharp = recorded.sharpForms.Size() == static_cast<int>(_SharpForms.size());
    for (int i = 1; sameSharp && i <= recorded.sharpForms.Size(); ++i) {
      sameSharp = recorded.sharpForms[i] == _SharpForms[i - 1];
    }
    if (!sameSharp) return {5, "FormePointe"};
    if (!SameAreas(recorded.wrapAreas, _WrapAreas, value)) return {6, "WrapArea"};
    if (!SameAreas(recorded.twistAreas, _TwistAreas, value)) return {7, "TwistArea"};
    if ((recorded.twisted || recorded.wrapped) &&
        (recorded.domain[0] != _TwistedDomain[0] || recorded.domain[1] != _TwistedDomain[1] ||
         recorded.pointIndex != _TwistedPointIndex)) {
      return {8, "TwistedDomain"};
    }
    if (recorded.version < 3) return {0, ""};
    // Creates new bodies for the twisted surfaces, which is why it waits until all the tests that
    // need none have passed.
    const TwistDetectionOutputData now = TwistDetectionOutputData::Of(*this, "NewRun");
    // Equal counts are required before the loop, which uses the same index in both lists.
    if (now.bodies.size() != recorded.bodies.size()) return {9, "NbTwistBodies"};
    const QelAutomaticTopologyCallBacks callBacks;
    for (std::size_t i = 0; callBacks && i < now.bodies.size(); ++i) {
      if (callBacks->CompareBodies(GetSoftwareConfiguration(), recorded.bodies[i], now.bodies[i]) !=
          0) {
        output << "Bodies mapping error on twisted body number " << static_cast<int>(i + 1) << "\n";
        return {10, "TwistBodiesMapping"};
      }
    }
    return {0, ""};
  };
  const auto [code, reason] = differs();
  if (code == 0) return true;
  output << " Set comparison diag to " << code << " Reason: " << reason << "\n";
  output << "Comparison diagnostic : " << code << "\n";
  return false;
}

namespace {

// The factor is applied to each coordinate at printing time and leaves the set as it is. A null
// set prints as a set of 0 points.
void PrintPointSet(QelVyrOutput& out, const QelMathSetOfPointsND* set, double factor) {
  if (!set) {
    out << "   Set of 0 points\n";
    return;
  }
  out << "   Set of " << set->GetNumberOfPoints() << " points in a space of dimension "
      << set->GetDimension() << "\n";
  for (int i = 0; i < set->GetNumberOfPoints(); ++i) {
    out << "   point number " << (i < 10 ? " " : "") << i << "\n";
    const double* point = set->GetPoint(i);
    for (int c = 0; c < set->GetDimension(); ++c) {
      // Five coordinates to a line: the indent comes before c = 0, and a line break with the
      // indent before c = 5, 10 and so on.
      if (c % 5 == 0) out << (c == 0 ? "" : "\n") << "            ";
      const double value = point[c] * factor;
      out << " X[" << (c < 10 ? " " : "") << c << "] = " << (value >= 0 ? " " : "") << value << " ";
    }
    out << "\n";
  }
}

}  // namespace

void QelTwistDetectionOnSweep::Dump(QelVyrOutput& out) {
  const double scale = _Tolerance->GetScale();
  out << " --------------------------\n! QelTwistDetectionOnSweep !\n"
      << " --------------------------\n\n";
  out << "-------- Configuration and management data\n";
  out << " VyrLevel                   : " << _Level << "\n";
  // The first number is the version this code writes, the second the one the operator was loaded
  // from: after loading a version 3 record they read 5 and 3.
  out << " Software VyrReplay version : " << kStreamVersion << "\n";
  out << " Data     VyrReplay version : " << _DataVersion << "\n\n";
  PrintScaleCaution(out, scale);
  out << "-------- Options data\n";
  out << " Untwist      mode          : " << _UnTwistMode << "\n";
  out << " Wrap         mode          : " << _WrapMode << "\n";
  out << " Wrap Warning mode          : " << _WrapWarning << "\n";
  out << " Micro Curvature Check      : " << _MicroCurvatureRadiusCheck << "\n";
  out << " Only turn back             : " << _OnlyTurnBack << "\n";
  out << " IsADraftType               : " << static_cast<int>(_DraftType) << "\n";
  out << " Curvature Radius Tolerance : " << _CurvatureRadiusTolerance / scale << "\n\n\n";
  out << "-------- Moving frame\n";
  // The frame may be null, and its section then stays empty under the title.
  if (_Frame) QelFrFStreamUtil().Dump(out, _Frame);
  out << "\n-------- Geometrical data\n";
  out << " Dimension                  : " << _Dimension << "\n\n";
  out << " Discontinuity domain number: \n   Size = " << _Discontinuities.Size() << "\n";
  for (int i = 1; i <= _Discontinuities.Size(); ++i) {
    if ((i - 1) % 10 == 0) out << (i == 1 ? "" : "\n") << "            ";
    out << " X[" << i << "] = " << _Discontinuities[i] << " ";
  }
  out << "\n";
  out << " Params                     : \n";
  // The factors follow the dimensions: parameters are divided by the scale, first derivatives do
  // not change, and second derivatives are multiplied by it. At scale 1000 a parameter of 2000
  // prints as 2 and a second derivative of 0.0005 as 0.5. PrepareInputs scales the same quantities
  // on loading.
  PrintPointSet(out, _Params, 1 / scale);
  out << " NewParams                  : \n";
  PrintPointSet(out, _NewParams, 1 / scale);
  out << " Deriv                      : \n";
  PrintPointSet(out, _Deriv, 1);
  out << " Deriv 2nd                  : \n";
  PrintPointSet(out, _Deriv2, scale);
}

// ---- The loader ----

namespace {

/// What a record holds, released unless an operator takes it.
struct LoadedInputs {
  std::unique_ptr<QelMathSetOfPointsND> params, newParams, deriv, deriv2;
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFConfiguration configuration;

  LoadedInputs() = default;
  LoadedInputs(const LoadedInputs&) = delete;
  LoadedInputs& operator=(const LoadedInputs&) = delete;
  ~LoadedInputs() {
    if (!frame) return;
    // The coupling and its kind are fetched while the frame still exists, since they are reached
    // through it and it is removed just below.
    QelFrFCoupling* coupling = frame->GetType() == 7 ? frame->GetCoupling() : nullptr;
    int kind = 0;
    if (coupling) coupling->GetCouplingType(kind);
    Remove(frame);
    // A coupling with imposed points is removed separately, after the frame that refers to it. For
    // other kinds the frame's removal is the last step.
    if (coupling && kind == QelFrFCoupling::kImposedPoints) Remove(coupling);
  }

  template <class T>
  static std::unique_ptr<T> Adopt(T* object) {
    return std::unique_ptr<T>(object);
  }
};

/// The geometry block of an input record: it only tells the loader its factory, and leaves the
/// factory with the loader, whatever the outcome.
struct LoadedObjects {
  std::vector<QelGeometry*> objects;

  LoadedObjects() = default;
  LoadedObjects(const LoadedObjects&) = delete;
  LoadedObjects& operator=(const LoadedObjects&) = delete;
  ~LoadedObjects() {
    // The factory is asked for object by object, so null entries and objects without a factory are
    // skipped.
    for (QelGeometry* object : objects)
      if (object && object->GetFactory()) object->GetFactory()->Remove(object);
  }
};

/// The switches of an input record, in the order they are read.
struct LoadedSwitches {
  int untwist = 0;
  int wrap = 0;
  int onlyTurnBack = 0;
  bool draft = false;
  int microCheck = 0;
  double curvatureTolerance = 0;
};

/// The software configuration of the record: the level's own at version 1, else the stream's when
/// it says there is one, read whole from version 4 on.
void ReadConfiguration(QelVyrStream& stream, short version, LoadedInputs& in) {
  // The level is read for every version, even where it is not used, because it stands first in the
  // record.
  const int level = stream.ReadLong();
  if (version == 1) {
    // Version 1 has no flag for a configuration, so none is read here; reading one would take the
    // first switch instead.
    in.configuration.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
  } else if (stream.ReadLong() != 0) {
    if (version >= 4) {
      in.configuration.SetSoftwareConfiguration(QelExtVyrReplay::UnStreamConfig(stream));
    } else {
      QelSoftwareConfiguration* created = QelCreateSoftwareConfiguration(4);
      in.configuration.SetSoftwareConfiguration(created);
      // The creator's hold is given up once the holder has the configuration. The read that
      // follows uses the same object, so it counts on the holder to keep it alive: setting it must
      // stay ahead of the release.
      QelSoftwareConfigurationRelease(created);
      stream.ReadConfig(created);
    }
  }
}

// Seven values were written from the untwist mode to the curvature tolerance counting none twice
// is not assumed here: the order below is simply that of WriteInput.
LoadedSwitches ReadSwitches(QelVyrStream& stream) {
  LoadedSwitches switches;
  switches.untwist = stream.ReadLong();
  switches.wrap = stream.ReadLong();
  switches.onlyTurnBack = stream.ReadLong();
  switches.draft = stream.ReadBoolean();
  switches.microCheck = stream.ReadLong();
  switches.curvatureTolerance = stream.ReadDouble();
  return switches;
}

/// The parameters, new parameters and both derivative sets, in that order.
void ReadPointSets(QelVyrStream& stream, QelFrFStreamUtil& util, LoadedInputs& in) {
  QelMathSetOfPointsND* read = nullptr;
  for (auto* target : {&in.params, &in.newParams, &in.deriv, &in.deriv2}) {
    util.ReadSetOfPointsND(stream, read);
    target->reset(read);
    // The target owns the set now. Clearing the pointer prevents a second target from adopting the
    // same set, and so deleting it twice, if the next read sets nothing.
    read = nullptr;
  }
}

/// Gives the inputs the record's configuration and, without a factory of the stream's, the
/// factory's tolerance; then brings the parameters and curvatures back from the record's scale.
void PrepareInputs(LoadedInputs& in, QelFrFCompositeCurve* guide,
                   QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                   bool toleranceFound, double ratio, LoadedSwitches& switches) {
  if (in.multiform && configuration) in.multiform->SetSoftwareConfiguration(configuration);
  if (guide && configuration) guide->SetSoftwareConfiguration(configuration);
  // The tolerance was not found when the factory came only from the geometry block, too late for
  // the reading of the multiform, so it is supplied here. The factory is not null by then:
  // ReadInputGeometry has made sure of it.
  if (in.multiform && !toleranceFound) in.multiform->SetTolerance(factory->GetTolerance());
  if (ratio != 1.0) {
    QelFrFStreamUtil::ApplyScaling(in.params.get(), ratio);
    QelFrFStreamUtil::ApplyScaling(in.newParams.get(), ratio);
    // Second derivatives vary as the inverse of a length, so they take the inverse ratio. With a
    // ratio of 1000, a parameter of 2 becomes 2000 and a second derivative of 0.5 becomes 0.0005.
    // First derivatives are left out because the ratio cancels in them.
    QelFrFStreamUtil::ApplyScaling(in.deriv2.get(), 1 / ratio);
    switches.curvatureTolerance *= ratio;
  }
}

void ApplySwitches(QelTwistDetectionOnSweep& op, const LoadedSwitches& switches,
                   QelSoftwareConfiguration* configuration, const QelRawCollint& discontinuities) {
  if (configuration) op.SetSoftwareConfiguration(configuration);
  // A switch of 0 is not passed on, so the operator keeps the state its constructor gave it. The
  // curvature tolerance and the discontinuities are set whatever their value.
  if (switches.untwist) op.SetUnTwistMode(switches.untwist);
  if (switches.wrap) op.SetWrapMode(switches.wrap);
  if (switches.onlyTurnBack) op.SetCheckOnlyTurnBack(switches.onlyTurnBack);
  if (switches.draft) op.SetSweepDraftType(1);
  if (switches.microCheck) op.SetMicroCurvatureRadiusCheck(switches.microCheck);
  op.SetCurvatureRadiusTolerance(switches.curvatureTolerance);
  op.SetDiscontinuity(discontinuities);
}

/// Puts the moving frame's master guide in a named body, where the topology is there to hold it.
void ShowMasterGuide(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     QelFrFCompositeCurve* guide) {
  const QelAutomaticTopologyCallBacks callBacks;
  if (!callBacks) return;
  QelBody* body = nullptr;
  callBacks->CreateBodyFromCurve(factory, configuration, guide, body);
  if (body) callBacks->SetBodyName(body, "MovingFrameMasterGuideBody");
}

/// Reads the input geometry block into `block`; without a factory yet, the factory is its first
/// object's. False, with a null report, when nothing stands for the guide or no factory is found.
bool ReadInputGeometry(QelVyrStream& stream, const QelCurve* guideCurve, LoadedObjects& block,
                       QelGeoFactory*& factory) {
  const int count = stream.ReadCount();
  block.objects = stream.ReadGeometryBlock(count, "InputGeometry");
  const QelGeometry* first = !block.objects.empty() ? block.objects[0] : nullptr;
  // Either one is enough to go on: a guide curve allows an empty block, and a first object allows
  // a missing guide.
  if (!guideCurve && !first) {
    QelVyrnull();
    return false;  // everything read goes with the caller's inputs and `block`
  }
  // The loader has already tried the stream and the guide curve, so a factory still missing here
  // means there is no guide curve, and the first object is the last source.
  if (!factory) {
    factory = first ? first->GetFactory() : nullptr;
    if (!factory) {
      QelVyrnull();
      return false;
    }
  }
  return true;
}

}  // namespace

// Rebuilds an operator from an input record and passes it to the caller, who owns it; null means
// that the version was below 1 or that no usable geometry or factory was found. The reading order
// depends on the version, and the operator is created after the whole record has been read.
QelVyrOperator* LoadTwistDetection(QelVyrStream& stream) {
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  const short version = stream.ReadShort();
  // The tolerance comes from the stream's factory, else from the guide's.
  QelGeoFactory* factory = stream.GetAssociatedContainer();
  // Stays false when the factory is found later, in the geometry block; PrepareInputs then gives
  // the multiform its tolerance.
  bool toleranceFound = factory != nullptr;
  if (version > kStreamVersion) qelvyrerror();
  if (version < 1) {
    QelVyrnull();
    return nullptr;
  }
  // Declared before the geometry block, so it is destroyed after it: on an early return the
  // block's objects leave the factory first, then the inputs are released.
  LoadedInputs in;
  ReadConfiguration(stream, version, in);
  QelSoftwareConfiguration* configuration = in.configuration.GetSoftwareConfiguration();
  LoadedSwitches switches = ReadSwitches(stream);
  QelFrFStreamUtil util;
  ReadPointSets(stream, util, in);
  double ratio = 1.0;
  // The ratio is captured by reference, so the value in force at the time of the call counts:
  // still 1 for versions 1 and 2, the frame's ratio from version 3 on.
  const auto readMultiForm = [&] {
    util.ForceScaleRatio(ratio);
    QelFrFNurbsMultiForm* multiform = nullptr;
    util.ReadFrFNurbsMultiForm(stream, multiform);
    in.multiform.reset(multiform);
  };
  if (version <= 2) readMultiForm();
  util.ReadMovingFrame(stream, in.frame);
  // Known once the frame has been read; PrepareInputs uses it later for the point sets, which were
  // read before it.
  ratio = util.GetScaleRatio();
  // The guide is reached through the frame and stays in use until the end of the function, so the
  // frame must not be removed before then.
  QelFrFCompositeCurve* guide = in.frame ? util.GetMovingFrameRealMasterGuide(in.frame) : nullptr;
  const QelCurve* guideCurve = guide ? guide->GetCurve(0) : nullptr;
  if (guideCurve && !factory) {
    factory = guideCurve->GetFactory();
    if (!factory) {
      QelVyrnull();
      return nullptr;
    }
    toleranceFound = true;
  }
  if (version >= 3) readMultiForm();
  LoadedObjects block;
  if (!ReadInputGeometry(stream, guideCurve, block, factory)) return nullptr;
  QelRawCollint discontinuities;
  // Older records have no such list, and the operator then receives an empty one.
  if (version >= 5) util.ReadListOfInt(stream, discontinuities);
  PrepareInputs(in, guide, configuration, factory, toleranceFound, ratio, switches);
  stream.CloseReadStreamHeader(header);

  // The operator is given plain pointers while the holders still own them, so if its creation
  // throws, the holders release the inputs.
  auto op = std::make_unique<QelTwistDetectionOnSweep>(factory, in.params.get(), in.newParams.get(),
                                                       in.multiform.get(), in.deriv.get(),
                                                       in.deriv2.get());
  op->_DataVersion = version;  // it owns its inputs from here
  // From here on each holder has to let go, otherwise its destructor would delete an input that
  // the operator also owns.
  in.params.release();
  in.newParams.release();
  in.deriv.release();
  in.deriv2.release();
  in.multiform.release();
  // Emptying the holder's pointer makes its destructor return at once, without removing the frame
  // the operator now has.
  QelFrFMovingFrame* frame = std::exchange(in.frame, nullptr);
  op->_Frame = frame;
  ApplySwitches(*op, switches, configuration, discontinuities);
  // Dumped after the switches, so the options shown are those the operator will run with.
  op->Dump(QelVyrOutput::GetOut());
  // Outside the replay tool the surfaces between the forms stay for inspection.
  if (!QelVyrIsUnderZmt::IsUnderZmt() && op->SizesFit()) {
    // One surface for each pair of neighbouring forms: four forms give k = 1, 2, 3, with the new
    // parameters k - 1 and k, which count from 0.
    for (int k = 1; k < op->_FormCount; ++k) {
      QelNurbsSurface* surface =
          op->ComputeSurfBetween2Forms(k, QelTwistDetectionOnSweep::ValueOf(op->_NewParams, k - 1),
                                       QelTwistDetectionOnSweep::ValueOf(op->_NewParams, k));
      // The modulo keeps the colour parts between 0 and 15: k = 1 gives 0, 3, 6 and k = 5 gives
      // 12, 15, 2.
      if (surface) QelVyrDebug::PutColor(surface, (3 * k - 3) % 16, 3 * k % 16, (3 * k + 3) % 16);
    }
  }
  if (guide) ShowMasterGuide(factory, configuration, guide);
  return op.release();
}

// The entry point for replay. The level and version passed in are ignored, as the loader reads the
// version from the record itself.
QelVyrOperator* QelLoadQelTwistDetectionOnSweep(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                short /*versionOfStream*/) {
  return LoadTwistDetection(stream);
}
QEL_EXPORT_FUNCTION(QelLoadQelTwistDetectionOnSweep);

const QelString* GetQelTwistDetectionOnSweepDefaultOperatorId() {
  // A local static, built at the first call: every caller gets the same pointer, valid until the
  // program ends, and must not delete it.
  static const QelString identifier("QelTwistDetectionOnSweep");
  return &identifier;
}
QEL_EXPORT_FUNCTION(GetQelTwistDetectionOnSweepDefaultOperatorId);

}  // namespace galvorn
