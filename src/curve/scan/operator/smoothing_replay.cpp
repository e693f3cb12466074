/*
 * Writes the settings and results of a smoothing operator to a stream, and rebuilds the operator
 * or its recorded results from that stream. WriteInput puts down the scan, the configuration and
 * the settings; the exported loader reads them back in the same order into a plain record, brings
 * scan and lengths to the replay's scale, and calls the setters of a new operator. WriteOutput
 * stores the curves and deviations, which ReadRecordedOutput restores for the stream dump and for
 * ValidateOutput. Each writer and its reader must change together, because the fields follow one
 * another in a fixed order and some exist only when an earlier flag is set. ValidateOutput gives
 * up the operator's result curves, so whatever needs them must run before it.
 */
#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "interval.h"
#include "replay_scale.h"

// The record, the replay and the dumps of the point-set smoothing.

namespace galvorn {
namespace {

// The loader accepts a record only when its level equals this one exactly.
constexpr short kLevelOfRuntime = 1;
// The highest version that the loader and the validation accept; lower ones pass too, and
// ReadLaterOptions leaves the defaults for what they lack. MaxArcsImposed is an extra field within
// version 2, recognised by the bytes left and not by the number.
constexpr short kVersionOfStream = 2;

/// The continuity code that a record keeps of a constraint kind.
int ContinuityCode(int kind) { return kind == 0 || kind == 1 || kind == 2 ? kind : -1; }

const char* Truth(bool value) { return value ? "True" : "False"; }

/// The degrees that a record may ask for. The fit itself stops at degree 21 and a fixed degree
/// above it is reached by raising the result's, but no stream holds a curve past degree 255;
/// whatever lies outside is a damaged record, whose degree would overflow the counts of poles.
constexpr int kLowestDegree = 1;
constexpr int kHighestDegree = 255;

/// The most arcs that a record may allow. A limit above the points of the scan asks for no more
/// arcs than they give, yet the cutting counts three conditions an arc with the degree in an int.
constexpr int kMostArcs = (std::numeric_limits<int>::max() - kHighestDegree) / 4;

/// Whether the degree and the limit of arcs are values that the smoothing can take.
bool WithinOperatorRange(int degree, int maxArcs) {
  // With a 32-bit int, kMostArcs is (2147483647 - 255) / 4 = 536870848, so three conditions an arc
  // plus degree 255 come to 1610612799, which still fits.
  return degree >= kLowestDegree && degree <= kHighestDegree && maxArcs >= 1 &&
         maxArcs <= kMostArcs;
}

/// A count of Longs that the stream can still hold: each takes more than one byte.
bool FitsInStream(const QelVyrStream& stream, int count) {
  // The bound is loose but costs nothing, and it is tested before a vector is sized from the
  // count: with 40 bytes left a count of 1000 is refused and one of 10 passes. Zero passes even at
  // the end of the stream.
  return count >= 0 && static_cast<std::size_t>(count) <= stream.GetBytesLeft();
}

}  // namespace

const QelString* QelFrFSmoothingOperCx2::GetOperatorId() const {
  // Static, so the returned pointer stays valid after the call. The exported loader's name is
  // "QelLoad" followed by this text.
  static const QelString identifier("QelFrFSmoothingOperCx2");
  return &identifier;
}

QelExtVyrReplay* QelFrFSmoothingOperCx2::IsRecordable(short& levelOfRuntime,
                                                      short& versionOfStream) {
  // Hands over the same two constants that the loader compares a record with.
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

QelVyrOperator::QelCheckDiagnostic QelFrFSmoothingOperCx2::CheckInput(QelVyrOutput& output) {
  // Either source is enough; WriteInput and Dump test for the same pair before they go on.
  if (_ScanToSmooth || _InputPoints) return QelCheckOK;
  output << "ERROR: Scan to Smooth isn't defined."
         << "\n";
  return QelCheckKO;
}

void QelFrFSmoothingOperCx2::WriteInput(QelVyrStream& stream) {
  // Without input nothing at all is written, not even the type of data.
  if (!_ScanToSmooth && !_InputPoints) {
    QelVyrOutput::GetOut() << "ERROR: Input isn't defined."
                           << "\n";
    return;
  }
  // The type is 1 for both sources, since bare points are turned into a scan first. The loader
  // takes no other value.
  stream.WriteLong(1, "TypeOfData");
  if (_ScanToSmooth) {
    stream.WriteGeometry(_ScanToSmooth, "ScanToSmooth");
  } else {
    if (!_Factory) return;
    // A temporary scan carries the bare points, so that the record has a single form of input. It
    // must stay in the factory until WriteGeometry is done, and is then removed so that recording
    // leaves no extra object in the model.
    QelCldScan* scan = _Factory->CreateCldScan();
    for (int i = 0; i < _InputPoints->GetNumberOfPoints(); ++i) {
      scan->AddPoint(_InputPoints->GetPoint3D(i));
    }
    QelVyrDebug::Show(scan);
    stream.WriteGeometry(scan, "ScanToSmooth");
    _Factory->Remove(scan);
  }
  // The flag comes first because the configuration follows only when there is one.
  stream.WriteBoolean(_Configuration != nullptr, "HasConfig");
  if (_Configuration) QelExtVyrReplay::StreamConfig(_Configuration, stream);
  stream.WriteLong(_NbPoints, "NumberOfPts");
  stream.WriteBoolean(_FixedDegree, "FixedDegree");
  // One degree is written, under one of two keys. FixedDegree has to precede it, as
  // ReadFitSettings picks the key, and later the setter, by that flag.
  if (_FixedDegree) {
    stream.WriteLong(_Degree, "degre");
  } else {
    stream.WriteLong(_MaxDegree, "Maxdegre");
  }
  stream.WriteLong(_MaxArcs, "iMaxArcs");
  stream.WriteLong(_InternalContinuity, "InternalContinuity");
  stream.WriteBoolean(_CuttingUntilReachTolerance, "CuttingUntilReachTolerance");
  stream.WriteBoolean(_ImposedCutting, "ImposedCuttingPoints");
  stream.WriteBoolean(_CuttingByCurvatureAnalysis, "CuttingByCurvatureAnalysis");
  stream.WriteLong(_SlideIterations, "SlideIterations");
  stream.WriteDouble(_TolSmoothing, "Tolerance");
  // The test is stored as 1 for the average deviation (0 in the operator) and 2 for the maximal
  // one; MakeSmoothing turns these back.
  stream.WriteLong(_ConvergenceTest == 0 ? 1 : 2, "ConvergenceTest");
  stream.WriteBoolean(_ImposedParameters, "ImposedParameters");
  // The array has no count of its own: the reader sizes it from NumberOfPts.
  if (_ImposedParameters) stream.WriteDouble(_Parameters.data(), _NbPoints, "FixedParameters");

  // Writes a size, then all the indices, then all the codes. For indices 3 and 7 with kinds 1 and
  // 5 at these points, the stream gets 2, then 3 7, then 1 -1, since 5 is not a kind that has a
  // code. An empty list is the size 0 alone, and ReadIndexList stops there likewise.
  const auto writeList = [&](const std::vector<int>& indices, const char* size, const char* index,
                             const char* continuity) {
    const int count = static_cast<int>(indices.size());
    stream.WriteLong(count, size);
    if (count == 0) return;
    std::vector<int> codes;
    for (const int i : indices) {
      // Indices count from 1 and _Continuity from 0. An index outside the points gets the code -1
      // instead of a read beyond the array.
      codes.push_back(i >= 1 && i <= _NbPoints ? ContinuityCode(_Continuity[i - 1]) : -1);
    }
    stream.WriteLong(indices.data(), count, index);
    stream.WriteLong(codes.data(), count, continuity);
  };
  // The constrained points are those whose kind is not -1: kinds -1, 0, -1, 2 give the indices 2
  // and 4 with the codes 0 and 2.
  std::vector<int> constrained;
  for (int i = 1; i <= _NbPoints; ++i) {
    if (_Continuity[i - 1] != -1) constrained.push_back(i);
  }
  writeList(constrained, "SizeOfConstr", "ImposedConstrIndex", "ImposedConstrContinuity");
  // Both cutting lists take their codes from the same per-point kinds as the constraints.
  writeList({_ListOfGeomCutting.begin(), _ListOfGeomCutting.end()}, "SizeOfTopoConstr",
            "TopoConstrIndex", "TopoConstrContinuity");
  writeList({_ListOfImposedCutting.begin(), _ListOfImposedCutting.end()}, "SizeOfParamCutting",
            "ParamCuttingIndex", "ParamCuttingContinuity");
  // The fields from here on are read only for version 2 and above.
  stream.WriteShort(static_cast<short>(_ParamType), "ParamType");
  stream.WriteBoolean(_ReverseMode, "ReverseMode");
  stream.WriteBoolean(_FindPrimitives, "FindPrimitives");
  // The three lengths exist only when the search for primitives is on; ReadLaterOptions makes the
  // same test.
  if (_FindPrimitives) {
    stream.WriteDouble(_TolForCanonicDetection, "TolForCanonicDetection");
    stream.WriteDouble(_RMin, "RMin");
    stream.WriteDouble(_RMax, "RMax");
  }
  // Whether the arcs were limited by the caller: the limit changes the run even at its default
  // values. It follows the record's last field, so a reader that stops there loses nothing else.
  stream.WriteBoolean(_MaxArcsImposed, "MaxArcsImposed");
}

void QelFrFSmoothingOperCx2::WriteOutput(QelVyrStream& stream) {
  stream.WriteLong(_NbResultCurves, "NbResultCurves");
  // One entry is made for each counted result, null if there is no array, so that the block is as
  // long as the count before it says.
  std::vector<const QelGeometry*> curves;
  for (int k = 0; k < _NbResultCurves; ++k)
    curves.push_back(_ResultCurves ? _ResultCurves[k] : nullptr);
  stream.WriteGeometryBlock(curves, "ResultCurves");
  stream.WriteDouble(_MeanDeviation, "Meandeviation");
  stream.WriteDouble(_MaxDeviation, "Maxdeviation");
  stream.WriteLong(_IndexOfMaxDeviation, "IndexOfMaxdeviation");
}

// Restores the recorded curves and deviations, first at the scale of the replay and then, given a
// target, as clones in that factory. Both callers pass the operator's own factory, which lets the
// curves be compared with its results.
void QelFrFSmoothingOperCx2::ReadRecordedOutput(RecordedOutput& output, QelVyrStream& stream,
                                                QelVyrOutput& trace, int /*version*/,
                                                QelGeoFactory* target) {
  const int count = stream.ReadLong("NbResultCurves");
  output.curveCount = count;
  // The count is checked before the block is read, as a damaged one could ask for a huge read. The
  // fields after it are then left unread as well.
  if (!FitsInStream(stream, count)) {
    output.readable = false;  // no curve is read, and the validation fails
    return;
  }
  for (QelGeometry* object : stream.ReadGeometryBlock(count, "ResultCurves")) {
    // An object that is not a curve becomes null but keeps its place, so positions still match the
    // count.
    output.curves.push_back(dynamic_cast<QelCurve*>(object));
  }
  trace << "\n";
  output.meanDeviation = stream.ReadDouble("Meandeviation");
  output.maxDeviation = stream.ReadDouble("Maxdeviation");
  output.indexOfMaxDeviation = stream.ReadLong("IndexOfMaxdeviation");
  double ratio = 1;
  QelGeoFactory* scaledFactory = nullptr;
  // The first curve gives the factory to scale from, so without it the ratio stays 1 and nothing
  // is rescaled.
  if (count >= 1 && output.curves[0]) {
    const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
    scale->SetFactory(output.curves[0]->GetFactory());
    // A nonzero return means that no scale was applied, and the curves stay as they were read.
    if (!scale->ApplyScale()) {
      // Only a factory distinct from the one read is remembered, because it is closed at the end;
      // the curves' own factory must not be.
      if (scale->GetScaledFactory() != output.curves[0]->GetFactory()) {
        scaledFactory = scale->GetScaledFactory();
      }
      ratio = scale->GetScaleRatio();
      for (QelCurve*& curve : output.curves) {
        curve = dynamic_cast<QelCurve*>(scale->ReadImage(curve));
      }
    }
  }
  // Deviations are lengths and follow the curves: with a ratio of 10, a recorded 0.02 becomes 0.2.
  output.meanDeviation *= ratio;
  output.maxDeviation *= ratio;
  if (count != 0 && target) {
    // All curves are added before the single run, and the images can be asked for only after it.
    // Null entries are skipped in both loops and stay null.
    QelCloneManager clones(target);
    for (const QelCurve* curve : output.curves) {
      if (curve) clones.Add(curve);
    }
    clones.Run();
    for (QelCurve*& curve : output.curves) {
      if (curve) curve = clones.ReadImage(curve);
    }
  }
  // Closed last, since the clones are made from curves that may be images in this factory.
  if (scaledFactory) QelCloseVyrContainer(scaledFactory);
}

void QelFrFSmoothingOperCx2::Dump(QelVyrOutput& output) {
  if (!_ScanToSmooth && !_InputPoints) {
    output << "ERROR: Scan to Smooth isn't defined."
           << "\n";
    return;
  }
  // Both degrees are printed, whichever of them is in force.
  output << "NumberOfPts               : " << _NbPoints << "\n"
         << "degre                     : " << _Degree << "\n"
         << "Maxdegre                  : " << _MaxDegree << "\n"
         << "iMaxArcs                  : " << _MaxArcs << "\n"
         << "InternalContinuity        : " << _InternalContinuity << "\n"
         << "SlideIterations           : " << _SlideIterations << "\n"
         << "Tolerance                 : " << _TolSmoothing << "\n"
         << "\n"
         << "CuttingUntilReachTolerance: " << Truth(_CuttingUntilReachTolerance) << "\n"
         << "ImposedCuttingPoints      : " << Truth(_ImposedCutting) << "\n"
         << "CuttingByCurvatureAnalysis: " << Truth(_CuttingByCurvatureAnalysis) << "\n";
  if (_ConvergenceTest != 0) {
    output << "QelFrFTestByMaxDeviation  : True"
           << "\n";
  } else {
    output << "TestByAverageDeviation    : True"
           << "\n";
  }
  output << "\n"
         << "Nb Of TopoConstrIndex     : " << _ListOfGeomCutting.Size() << "\n"
         << "Nb Of ParamCuttingIndex   : " << _ListOfImposedCutting.Size() << "\n";
}

void QelFrFSmoothingOperCx2::DumpOutput(QelVyrOutput& output) {
  // Deviations are held at the model's scale and divided by it for printing: 0.5 at scale 10 shows
  // as 0.05. Without a tolerance object the scale is 1 and the caution below is not printed.
  const double s = _ToleranceObject ? _ToleranceObject->GetScale() : 1.0;
  output << "NbResultCurves is   :" << _NbResultCurves << "\n"
         << "Meandeviation       : " << _MeanDeviation / s << "\n"
         << "Maxdeviation        : " << _MaxDeviation / s << "\n"
         << "IndexOfMaxdeviation : " << _IndexOfMaxDeviation << "\n";
  if (s != 1)
    output << " CAUTION: deviations have been rescaled to scale 1 "
           << "\n";
}

void QelFrFSmoothingOperCx2::DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) {
  RecordedOutput recorded;
  // The whole output is read and its curves are cloned into the operator's factory, though only
  // the numbers are printed.
  ReadRecordedOutput(recorded, stream, output, version, _Factory);
  const double s = _ToleranceObject ? _ToleranceObject->GetScale() : 1.0;
  output << "Expected Nbresults is:" << recorded.curveCount << "\n"
         << "Mean deviation       : " << recorded.meanDeviation / s << "\n"
         << "Max deviation        : " << recorded.maxDeviation / s << "\n"
         << "IndexOfMaxdeviation  : " << recorded.indexOfMaxDeviation << "\n";
  if (s != 1)
    output << " CAUTION: deviations have been rescaled to scale 1 "
           << "\n";
}

bool QelFrFSmoothingOperCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                            int version) {
  // Refused before anything is read, so the results are neither compared nor released in this
  // case.
  if (version > kVersionOfStream) {
    output << "Error: VersionNumber (" << version << ") doesn't match."
           << "\n";
    return false;
  }
  // The recorded curves go into one pack and the operator's into another, and the packs are
  // compared. The deviations and their index have no part in the verdict.
  RecordedOutput recorded;
  ReadRecordedOutput(recorded, stream, output, version, _Factory);
  QelGeometryPack expected(_Configuration, _Factory);
  for (QelCurve* curve : recorded.curves) expected.AddCurve(curve);
  QelGeometryPack obtained(_Configuration, _Factory);
  for (int k = 0; _ResultCurves && k < _NbResultCurves; ++k) obtained.AddCurve(_ResultCurves[k]);
  // An unreadable record fails without a comparison. The comparison must come before the release
  // below, as the obtained pack was filled from those same curves.
  const bool same = recorded.readable && expected.Compare(obtained, output, 0, 0) == QelCheckOK;
  // The results are freed: this must not follow a hand-over of them.
  if (_OwnsResult && _ResultCurves) {
    for (int k = 0; k < _NbResultCurves; ++k) {
      if (_ResultCurves[k]) _Factory->Remove(_ResultCurves[k]);
    }
    delete[] _ResultCurves;
  }
  // Cleared even when the results are not owned, so a later DumpOutput shows no curves and a
  // second validation has none to compare.
  _ResultCurves = nullptr;
  _NbResultCurves = 0;
  return same;
}

namespace {

/// What a smoothing record holds after its scan and configuration, in the order of the stream.
struct SmoothingRecord {
  int n = 0;  ///< the points of the scan
  bool fixedDegree = false;
  // The fixed degree or the highest one, as fixedDegree tells.
  int degree = 0;
  int maxArcs = 0;
  int continuity = 0;
  bool cuttingUntil = false;
  bool byCurvature = false;
  int slide = 0;
  double tolerance = 0;
  // 1 for the mean deviation; another value is taken as the maximal one.
  int test = 0;
  // Empty when no parameters were imposed, otherwise one for each of the n points.
  std::vector<double> parameters;
  // Three pairs of parallel lists: entry k of the codes belongs to entry k of the indices, which
  // count from 1.
  std::vector<int> constrained, constrainedCodes, top, topCodes, cuts, cutCodes;
  // The default stands for records below version 2, and with it MakeSmoothing leaves the type
  // unset.
  short paramType = 1;
  bool reverse = false, primitives = false;
  double detection = 0, rMin = 0, rMax = 0;
  bool maxArcsImposed = true;
};

/// The degree, the arcs, the cutting and the tolerance with its fixed parameters; false when the
/// degree or the arcs are out of range.
bool ReadFitSettings(QelVyrStream& stream, SmoothingRecord& record) {
  record.fixedDegree = stream.ReadBoolean("FixedDegree");
  record.degree = stream.ReadLong(record.fixedDegree ? "degre" : "Maxdegre");
  record.maxArcs = stream.ReadLong("iMaxArcs");
  // Checked before any setter sees the values, and before it is known whether the arcs were
  // imposed at all.
  if (!WithinOperatorRange(record.degree, record.maxArcs)) {
    QelVyrOutput::GetOut() << "Error: the degree or the number of arcs is out of range."
                           << "\n";
    return false;
  }
  record.continuity = stream.ReadLong("InternalContinuity");
  record.cuttingUntil = stream.ReadBoolean("CuttingUntilReachTolerance");
  stream.ReadBoolean("ImposedCuttingPoints");  // the indices alone say it
  record.byCurvature = stream.ReadBoolean("CuttingByCurvatureAnalysis");
  record.slide = stream.ReadLong("SlideIterations");
  record.tolerance = stream.ReadDouble("Tolerance");
  record.test = stream.ReadLong("ConvergenceTest");
  if (stream.ReadBoolean("ImposedParameters")) {
    // The loader has already matched n with the scan's points, so a damaged count cannot size this
    // array.
    record.parameters.resize(record.n);
    stream.ReadDouble(record.parameters.data(), record.n, "FixedParameters");
  }
  return true;
}

/// One list of indices and codes: a size the stream can hold, and indices of points of the scan.
bool ReadIndexList(QelVyrStream& stream, int n, const char* sizeKey, const char* indexKey,
                   const char* codeKey, std::vector<int>& indices, std::vector<int>& codes) {
  const int count = stream.ReadLong(sizeKey);
  // Must precede the resizing below, which would otherwise trust a damaged count.
  if (!FitsInStream(stream, count)) return false;
  if (count == 0) return true;
  indices.resize(count);
  codes.resize(count);
  stream.ReadLong(indices.data(), count, indexKey);
  stream.ReadLong(codes.data(), count, codeKey);
  // For a scan of 5 points an index of 0 or 6 refuses the whole record. The codes are not judged
  // here: MakeSmoothing passes those it uses through ContinuityCode, which turns unknown ones into
  // -1.
  return std::all_of(indices.begin(), indices.end(), [&](int i) { return i >= 1 && i <= n; });
}

/// The constraints, the topological constraints and the imposed cuts.
bool ReadIndexLists(QelVyrStream& stream, SmoothingRecord& r) {
  // The calls follow the order of the stream, and the first list that fails stops the reading.
  return ReadIndexList(stream, r.n, "SizeOfConstr", "ImposedConstrIndex", "ImposedConstrContinuity",
                       r.constrained, r.constrainedCodes) &&
         ReadIndexList(stream, r.n, "SizeOfTopoConstr", "TopoConstrIndex", "TopoConstrContinuity",
                       r.top, r.topCodes) &&
         ReadIndexList(stream, r.n, "SizeOfParamCutting", "ParamCuttingIndex",
                       "ParamCuttingContinuity", r.cuts, r.cutCodes);
}

/// The parametrisation, the reverse mode and the primitives of version 2, and the flag of the
/// imposed arcs, which a record without the field has set, as its writers meant it.
void ReadLaterOptions(QelVyrStream& stream, short versionOfStream, SmoothingRecord& record) {
  if (versionOfStream >= 2) {
    record.paramType = stream.ReadShort("ParamType");
    record.reverse = stream.ReadBoolean("ReverseMode");
    record.primitives = stream.ReadBoolean("FindPrimitives");
    if (record.primitives) {
      record.detection = stream.ReadDouble("TolForCanonicDetection");
      record.rMin = stream.ReadDouble("RMin");
      record.rMax = stream.ReadDouble("RMax");
    }
  }
  // The order of the tests matters: the flag is read only if the version is 2 or more and bytes
  // remain. A version 2 record that ends with its primitives gives true without a read past its
  // end.
  record.maxArcsImposed =
      versionOfStream < 2 || stream.GetBytesLeft() == 0 || stream.ReadBoolean("MaxArcsImposed");
}

/// Carries the scan into the replay's scaled factory, if any, and scales the record's lengths.
void ApplyReplayScale(QelGeoFactory*& factory, QelCldScan*& scan, SmoothingRecord& record) {
  const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
  // Factory and scan are passed by reference and may be replaced by their scaled images, even when
  // the ratio turns out to be 1 and the lengths need no change.
  const double ratio = ScanReplayScaleRatio(scale.get(), factory, scan);
  if (ratio == 1) return;
  // With a ratio of 10 a tolerance of 0.1 becomes 1. The fixed parameters are scaled as lengths
  // too, while degree, arcs and indices are plain numbers and stay.
  record.tolerance *= ratio;
  for (double& p : record.parameters) p *= ratio;
  record.detection *= ratio;
  record.rMin *= ratio;
  record.rMax *= ratio;
}

/// The smoothing of the scan with the record's settings.
QelFrFSmoothingOperCx2* MakeSmoothing(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration, QelCldScan* scan,
                                      SmoothingRecord& r) {
  // Held until it is handed over: a setter that refuses the record's value takes it with it.
  auto smoothing = std::make_unique<QelFrFSmoothingOperCx2>(factory, configuration, scan);
  if (r.fixedDegree) {
    smoothing->SetDegree(r.degree);
  } else {
    smoothing->SetMaxDegree(r.degree);
  }
  // The continuity goes in together with the arcs, so neither is set when the caller had not
  // limited them.
  if (r.maxArcsImposed) smoothing->SetMaxNumberOfArcs(r.maxArcs, r.continuity);
  if (r.cuttingUntil) smoothing->CuttingUntilReachTolerance(r.cuttingUntil);
  if (r.byCurvature) {
    // The record holds only the flag of this analysis, so its settings are given here as
    // constants.
    smoothing->SetCuttingByCurvatureAnalysis(5.0, 0.5, QelFrFInflexionAsExtrema, 0);
  }
  smoothing->SetSlideIterations(r.slide);
  smoothing->SetTolerance(r.tolerance,
                          r.test == 1 ? QelFrFTestMeanDeviation : QelFrFTestMaxDeviation);
  // ReadFitSettings sized the array to n, so the count and the data agree.
  if (!r.parameters.empty()) smoothing->SetParametrization(r.n, r.parameters.data());
  for (std::size_t k = 0; k < r.constrained.size(); ++k) {
    // A record keeps just an index and a code for each constraint; the remaining arguments are
    // fixed here.
    smoothing->SetConstraint(r.constrained[k], ContinuityCode(r.constrainedCodes[k]), nullptr, 1.0);
  }
  for (std::size_t k = 0; k < r.top.size(); ++k) {
    smoothing->SetTopConstraint(r.top[k], ContinuityCode(r.topCodes[k]), nullptr, 1.0, nullptr,
                                0.0);
  }
  if (!r.cuts.empty()) {
    QelRawCollint list(std::vector<int>(r.cuts.begin(), r.cuts.end()));
    smoothing->ImposedCuttingPoints(list, 0);
  }
  if (r.paramType != 1) {
    smoothing->SetParamType(static_cast<QelFrFSmoothingParamType>(r.paramType));
  }
  if (r.reverse) smoothing->SetModeReverse(1);
  if (r.primitives) smoothing->FindCanonicalPrimitives(r.detection, r.rMin, r.rMax);
  // From here the caller owns the operator.
  return smoothing.release();
}

}  // namespace

// Returns the factor for the lengths and swaps factory and scan for their scaled counterparts.
// When there is no manager or no scale applies, it returns 1 and leaves both untouched.
double ScanReplayScaleRatio(QelVyrZmtScaleManager* scale, QelGeoFactory*& factory,
                            QelCldScan*& scan) {
  if (!scale) {
    QelVyrnull();
    return 1;
  }
  scale->SetFactory(factory);
  if (scale->ApplyScale()) return 1;
  if (scale->GetScaledFactory() && scale->GetScaledFactory() != factory) {
    factory = scale->GetScaledFactory();
  }
  // The scan is replaced only if its image is a scan too; otherwise the caller keeps the one it
  // had.
  if (auto* image = dynamic_cast<QelCldScan*>(scale->ReadImage(scan))) scan = image;
  return scale->GetScaleRatio();
}

// Rebuilds the operator from a record, or returns null as soon as a part is missing or out of
// range. The reads must keep the order of WriteInput, and the scaling waits until all lengths have
// been read.
extern "C" QelVyrOperator* QelLoadQelFrFSmoothingOperCx2(QelVyrStream& stream, short levelOfRuntime,
                                                         short versionOfStream) {
  if (levelOfRuntime != kLevelOfRuntime || versionOfStream > kVersionOfStream) {
    QelTraceVersionMismatch(levelOfRuntime, versionOfStream);
    return nullptr;
  }
  QelCldScan* scan = stream.ReadLong("TypeOfData") == 1
                         ? dynamic_cast<QelCldScan*>(stream.ReadGeometry("ScanToSmooth"))
                         : nullptr;
  if (!scan) {
    QelVyrOutput::GetOut() << "Error: failed to load pts."
                           << "\n";
    return nullptr;
  }
  // The new operator works in the factory that holds the scan just read, unless the scaling below
  // puts another in its place.
  QelGeoFactory* factory = const_cast<QelGeoFactory*>(scan->GetFactory());
  // The replay needs a configuration, so a record without one ends here.
  if (!stream.ReadBoolean("HasConfig")) {
    QelVyrOutput::GetOut() << "Error: failed to load SoftwareConfiguration."
                           << "\n";
    return nullptr;
  }
  QelSoftwareConfiguration* configuration = QelExtVyrReplay::UnStreamConfig(stream);
  SmoothingRecord record;
  record.n = stream.ReadLong("NumberOfPts");
  // This equality is what lets later steps use n both as the size of the parameters and as the
  // upper bound of the indices.
  if (record.n != scan->GetNumberOfPoints()) return nullptr;
  if (!ReadFitSettings(stream, record) || !ReadIndexLists(stream, record)) return nullptr;
  ReadLaterOptions(stream, versionOfStream, record);
  ApplyReplayScale(factory, scan, record);
  return MakeSmoothing(factory, configuration, scan, record);
}
QEL_EXPORT_FUNCTION(QelLoadQelFrFSmoothingOperCx2);

}  // namespace galvorn
