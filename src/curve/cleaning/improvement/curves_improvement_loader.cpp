#include <cstring>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "curve/cleaning/improvement/curves_improvement_recorder.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/cleaning/cleaner/replay_objects.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/topology/cells.h"

// The loader of the records of the curves improvement: it rebuilds the operator, with its options,
// owned by a recorder that replays it.

namespace galvorn {

namespace {

/// Reads the labelled values and echoes them on the trace stream.
class EchoedReader {
 public:
  explicit EchoedReader(QelVyrStream& stream) : _Stream(stream) {}
  short Short(const char* label) {
    Announce("(short)   ");
    return Echo(_Stream.ReadShort(label), label);
  }
  int Long(const char* label) {
    Announce("(long)    ");
    return Echo(_Stream.ReadLong(label), label);
  }

 private:
  static void Announce(const char* kind) {
    QelVyrOutput::GetOut() << "read  in stream, " << kind << "   ";
  }
  template <class T>
  static T Echo(T value, const char* label) {
    QelVyrOutput::GetOut() << value << " " << label << std::endl;
    return value;
  }
  QelVyrStream& _Stream;
};

/// A record that cannot be read as this loader reads it.
struct BadRecord {};

/// A count of the record: a negative one makes the record unreadable.
int CheckedCount(int count) {
  if (count < 0) throw BadRecord{};
  return count;
}

/// A 1-based curve index of the record, within the `curveCount` curves of the input chain.
int CheckedIndex(int index, int curveCount) {
  if (index < 1 || index > curveCount) throw BadRecord{};
  return index;
}

QelMathVector ReadVector(QelVyrStream& stream) {
  const double x = stream.ReadDouble();
  const double y = stream.ReadDouble();
  const double z = stream.ReadDouble();
  return QelMathVector(x, y, z);
}

/// A recorded direction of a plane: unit as it stands, (1, 0, 0) when null.
QelMathVector NormalisedDirection(const QelMathVector& direction) {
  const double squared = direction.SquareNorm();
  if (squared == 1.0) return direction;
  if (squared == 0.0) return QelMathVector(1, 0, 0);
  return direction.Normalized();
}

/// The options of the record, in the order of the record.
struct RecordedOptions {
  short shorts[15] = {};
  bool flags[6] = {};
  double values[10] = {};
  std::vector<int> fixedCurves;
  struct FixedPoint {
    int index;
    int arc;
    double local;
  };
  std::vector<FixedPoint> fixedPoints;
  bool hasLocalizer = false;
  QelList<QelFace*> faces;
  QelList<QelPCurve*> pcurves;
  std::vector<double> tangentRatios;
  QelListPtrQelGeometry g0Targets;
  std::vector<std::unique_ptr<QelMathPlane>> planes;
  std::vector<std::unique_ptr<QelMathVector>> tangents;
  bool hasG0Targets = false;
};

/// Reads rows 9 on of the record into `options`, at the scale `ratio`. Raises `BadRecord` on a
/// negative count or an index outside the input chain, and the stream's error on a failed read.
void ReadOptions(QelVyrStream& stream, int version, double ratio, int curveCount,
                 QelGeoFactory* factory, RecordedOptions& options) {
  for (short& value : options.shorts) value = stream.ReadShort();
  for (bool& flag : options.flags) flag = stream.ReadBoolean();
  for (double& value : options.values) value = stream.ReadDouble();
  // The maximal deformation, the length threshold, the G0 threshold and minimum are lengths.
  for (const int length : {0, 1, 3, 7}) options.values[length] *= ratio;
  if (options.flags[0]) options.values[2] *= ratio;

  if (version >= 3) {
    const int fixedCurveCount = CheckedCount(stream.ReadShort());
    for (int k = 0; k < fixedCurveCount; ++k) {
      options.fixedCurves.push_back(CheckedIndex(stream.ReadShort(), curveCount));
    }
    const int fixedPointCount = CheckedCount(stream.ReadShort());
    for (int k = 0; k < fixedPointCount; ++k) {
      const int index = CheckedIndex(stream.ReadShort(), curveCount);
      const int arc = stream.ReadShort();
      const double local = stream.ReadDouble() * ratio;
      options.fixedPoints.push_back({index, arc, local});
    }
  }
  EchoedReader in(stream);
  const auto byTag = [&](int tag) {
    return FindReplayObjectFromTag(factory, nullptr, static_cast<unsigned>(tag));
  };
  if (version >= 4) {
    options.hasLocalizer = in.Short("LocalizerType") == 1;
    if (options.hasLocalizer) {
      const int faceCount = CheckedCount(in.Long("NbLocalizerFaces"));
      for (int f = 0; f < faceCount; ++f) {
        options.faces.Append(QelCast<QelFace>(byTag(in.Long("CellFaceTag"))));
      }
      const int pcurveCount = CheckedCount(in.Long("NbLocalizerPCurves"));
      for (int p = 0; p < pcurveCount; ++p) {
        options.pcurves.Append(QelCast<QelPCurve>(byTag(in.Long("CurveTag"))));
      }
    }
  }
  if (version >= 5) {
    const int ratioCount = CheckedCount(in.Short("NbTgtRatio"));
    for (int k = 0; k < ratioCount; ++k) options.tangentRatios.push_back(stream.ReadDouble());
  }
  if (version >= 6) {
    const int targetCount = CheckedCount(in.Short("NbG0Target"));
    options.hasG0Targets = targetCount > 0;
    for (int k = 0; k < targetCount; ++k) options.g0Targets.Append(byTag(in.Long("TargetTag")));
    const int planeCount = CheckedCount(in.Short("NbG1PlaneTarget"));
    for (int k = 0; k < planeCount; ++k) {
      const QelMathVector position = ReadVector(stream) * ratio;
      const QelMathPoint origin(position.GetX(), position.GetY(), position.GetZ());
      const QelMathVector first = NormalisedDirection(ReadVector(stream));
      const QelMathVector second = NormalisedDirection(ReadVector(stream));
      // A null plane was written with two equal directions; it comes back as a null entry.
      options.planes.push_back(first.IsParallel(second)
                                   ? nullptr
                                   : std::make_unique<QelMathPlane>(origin, first, second));
    }
    const int tangentCount = CheckedCount(in.Short("NbG1TgtTarget"));
    for (int k = 0; k < tangentCount; ++k) {
      const QelMathVector tangent = ReadVector(stream);
      // A null tangent was written as (0, 0, 0).
      options.tangents.push_back(
          tangent.SquareNorm() == 0.0 ? nullptr : std::make_unique<QelMathVector>(tangent));
    }
  }
}

/// The recorded switches and thresholds, through the operator's setters.
void ApplySettings(QelCurvesImprovementCx2& op, const RecordedOptions& options) {
  const short* s = options.shorts;
  op.SetMaxDegree(s[0]);
  op.SetLocalOptimization(s[1]);
  op.SetGlobalOptimization(s[2]);
  if (s[3] != 0) op.SetForceLocalOpti3Level(s[3]);
  op.SetFixedLines(s[4]);
  op.SetFixedCanonics(s[5]);
  op.SetHybridMode2D3D(s[6]);
  op.SetFixedTransitions(s[7]);
  op.SetForceSuppressSmall2D(s[8]);
  op.SetC1ToC2Management(s[9]);
  op.SetSmallCurvesManagement(s[10]);
  op.SetPriority(s[11]);
  op.SetLevelContinuityToImprove(s[12]);
  op.SetStartConstraint(s[13]);
  op.SetEndConstraint(s[14]);
  const bool* f = options.flags;
  const double* v = options.values;
  // A relative small length is applied too: without it the replay would use the default.
  op.SetSmallLength(v[2], f[0]);
  op.SetDataReduction(f[1]);
  op.SetClosed(f[2]);
  op.SetC3Cutting(f[3]);
  if (f[4]) op.SetForceCleanOneCurve();
  if (f[5]) op.SetModeReportVertices(1);
  op.SetMaxDeformation(v[0]);
  op.SetG0Threshold(v[3]);
  op.SetG1Threshold(v[4]);
  op.SetG2Threshold(v[5]);
  op.SetC3Threshold(v[6]);
  op.SetG0MinThreshold(v[7]);
  op.SetG1MinThreshold(v[8]);
  op.SetG2MaxThreshold(v[9]);
}

/// Gives the rebuilt operator the recorded options, through its setters. Each list it gets is
/// new and becomes its own.
void ApplyOptions(QelCurvesImprovementCx2& op, RecordedOptions& options,
                  const QelFrFCompositeCurve& chain, QelLocalizer2DFrom3D* localizer) {
  ApplySettings(op, options);
  auto* fixedCurves = new QelListPtrQelCurve();
  for (const int index : options.fixedCurves) fixedCurves->Append(chain.GetCurve(index - 1));
  op.SetFixedCurves(fixedCurves);
  auto* fixedPoints = new QelListPtrQelCrvParam();
  for (const RecordedOptions::FixedPoint& point : options.fixedPoints) {
    const QelCrvParam start = chain.GetCurveExtremityParam(point.index - 1, 0);
    fixedPoints->Append(new QelCrvParam(point.arc, point.local, start.GetReference()));
  }
  op.SetFixedPoints(fixedPoints);
  if (localizer) op.SetLocalizer(localizer);
  if (!options.tangentRatios.empty()) {
    auto* ratios = new QelRawColldouble();
    for (const double ratio : options.tangentRatios) ratios->Append(ratio);
    if (op.SetTangentRatios(ratios) != 0) delete ratios;
  }
  QelListPtrQelGeometry* targets =
      options.hasG0Targets ? new QelListPtrQelGeometry(options.g0Targets) : nullptr;
  if (!options.planes.empty() || !options.tangents.empty()) {
    QelListPtrQelMathPlane* planes = nullptr;
    if (!options.planes.empty()) {
      planes = new QelListPtrQelMathPlane();
      for (std::unique_ptr<QelMathPlane>& plane : options.planes) planes->Append(plane.release());
    }
    QelListPtrQelMathVector* tangents = nullptr;
    if (!options.tangents.empty()) {
      tangents = new QelListPtrQelMathVector();
      for (std::unique_ptr<QelMathVector>& tangent : options.tangents) {
        tangents->Append(tangent.release());
      }
    }
    if (op.SetG1Target(targets, planes, tangents) != 0) {
      // Refused lists stay the loader's.
      delete targets;
      if (planes) {
        for (QelMathPlane* plane : *planes) delete plane;
      }
      delete planes;
      if (tangents) {
        for (QelMathVector* tangent : *tangents) delete tangent;
      }
      delete tangents;
    }
  } else if (targets && op.SetG0Target(targets) != 0) {
    delete targets;
  }
}

}  // namespace

extern "C" QelVyrOperator* QelLoadQelCurvesImprovementCx2(QelVyrStream& stream,
                                                          short /*levelOfRuntime*/,
                                                          short versionOfStream) {
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  int version = versionOfStream;
  if (version > QelCurvesImprovementCx2Recorder::kVersionOfStream) {
    QelVyrOutput::GetOut() << "QelLoadQelCurvesImprovementCx2 CAUTION data level = " << version
                           << " > " << QelCurvesImprovementCx2Recorder::kVersionOfStream
                           << "(software version)"
                           << " ==> data lost or misbehaviour" << std::endl;
    qelvyrerror();
    version = QelCurvesImprovementCx2Recorder::kVersionOfStream;
  }
  if (version < 1) return nullptr;

  std::unique_ptr<QelCurvesImprovementCx2Recorder> recorder;
  try {
    stream.ReadShort();
    QelSoftwareConfiguration* configuration =
        stream.ReadShort() == 1 ? QelExtVyrReplay::UnStreamConfig(stream) : nullptr;
    const int objectCount = CheckedCount(stream.ReadLong());
    QelGeoFactory* factory = nullptr;
    if (objectCount > 0) {
      const std::vector<QelGeometry*> objects =
          stream.ReadGeometryBlock(objectCount, "InputGeometry");
      for (const QelGeometry* object : objects) {
        if (object) {
          factory = object->GetFactory();
          break;
        }
      }
    }
    stream.ReadShort();

    // The operator makes its own input chain from the recorded one.
    QelChainRef chain;
    double ratio = 1.0;
    if (stream.ReadShort() == 1)
      chain = QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(stream, 1, ratio));
    const int curveCount = chain ? chain->GetNumberOfCurves() : 0;
    // At another scale the chain lies in the scaled factory, where every object read before it
    // has its image under the same tag: the targets and the localizer are found there, so that
    // they lie at the scale of the chain.
    if (chain && curveCount > 0 && chain->GetCurve(0)) factory = chain->GetCurve(0)->GetFactory();

    RecordedOptions options;
    ReadOptions(stream, version, ratio, curveCount, factory, options);
    stream.CloseReadStreamHeader(header);
    if (!chain || curveCount == 0) return nullptr;

    chain->SetSoftwareConfiguration(configuration);
    recorder = QelCurvesImprovementCx2Recorder::AdoptReplayed(
        new QelCurvesImprovementCx2(configuration, chain.Get()), configuration, versionOfStream);
    QelCurvesImprovementCx2& improvement = *recorder->GetImprovement();
    // A chain with a null curve gives the operator no input.
    if (!improvement.GetInputCCV()) return nullptr;

    QelLocalizer2DFrom3D* localizer = nullptr;
    if (options.hasLocalizer) {
      QelAutomaticTopologyCallBacks callBacks;
      if (callBacks) {
        localizer =
            callBacks->CreateLocalizer(factory, configuration, options.faces, options.pcurves);
      }
    }
    ApplyOptions(improvement, options, *improvement.GetInputCCV(), localizer);
  } catch (const BadRecord&) {
    return nullptr;
  } catch (const QelStreamError&) {
    return nullptr;
  }
  return recorder.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelCurvesImprovementCx2);

}  // namespace galvorn
