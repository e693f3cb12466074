/*
 * Clamps a multiform NURBS curve by way of an operator, so that a call can be recorded and
 * replayed. The two public functions build the operator over the caller's arrays, run it and take
 * its result. For a recording, WriteInput and WriteOutput store the raw numbers and the result.
 * For a replay, the exported loader rebuilds the operator from the stream, with arrays of its own
 * and a scale ratio, and ValidateOutput compares the new result with the recorded one. The order
 * of the writes in WriteInput and of the reads in Load and ReadNumbers must stay the same.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/clamping/raw_nurbs.h"
#include "galvorn/core/clamping.h"
#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/record_items.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/replay/scale_manager.h"

namespace galvorn {
namespace {

constexpr short kLevelOfRuntime = 1;
// Used in three places: for recording, for writing the result, and by the loader to notice a
// record newer than this code.
constexpr short kVersionOfStream = 1;
constexpr double kScratchResolution = 0.001;
constexpr int kKnotsPerDumpedLine = 10;

/// The arrays of an operator that was read from a record.
struct RecordedArrays {
  std::vector<double> knots, poles, weights;
};

/// The number of poles of all forms; 0 for counts that make no sense.
std::int64_t TotalPoleCount(const RawNurbs& raw) {
  // Widened before the product, since 100000 forms of 100000 poles exceed an int. Clamping each
  // count first keeps two negative ones, such as -2 and -3, from giving 6.
  return std::int64_t{std::max(raw.formCount, 0)} * std::max(raw.poleCount, 0);
}

/// The clamping as an operator, so that it can be recorded.
class QelClampNurbsCurve : public QelVyrOperator {
 public:
  QelClampNurbsCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     const RawNurbs& raw)
      : QelVyrOperator(factory), _Configuration(configuration), _Raw(raw) {
    // The exported loader at the end carries this id after the prefix QelLoad, so the two names
    // change together.
    SetOperatorId("QelClampNurbsCurve");
  }

  /// Null, after a report, when the record cannot be right.
  static std::unique_ptr<QelClampNurbsCurve> Load(QelVyrStream& stream);

  // Ownership goes to the caller. Null when the run built nothing, and null again on a second
  // call.
  QelFrFNurbsMultiForm* TakeResult() { return _Result.release(); }

  int RunOperator() override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                               kVersionOfStream);
  }
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  void Dump(QelVyrOutput& output) override;
  using QelVyrOperator::DumpOutput;
  // The using-declaration above keeps the base's other overloads visible, which this override
  // would otherwise hide. Nothing is written without a result.
  void DumpOutput(QelVyrOutput& output) override {
    if (_Result) QelMathNurbsMultiFormDump(*_Result, output);
  }

 private:
  void WritePolesAsPoints(QelVyrStream& stream) const;
  bool ReadNumbers(QelVyrStream& stream);
  void DumpForm(int form, QelVyrOutput& output) const;

  QelSoftwareConfiguration* _Configuration;
  // Holds bare pointers: to the caller's arrays in a direct call, which must outlive the operator,
  // or into _Recorded after loading.
  RawNurbs _Raw;
  // Only ReadNumbers fills it, so it also tells a replay from a direct call. Its vectors must not
  // be resized afterwards, as _Raw points into them.
  std::optional<RecordedArrays> _Recorded;
  // Stays 1 in a direct call. Load sets it before any number is read, and ValidateOutput applies
  // it to the recorded result too.
  double _ScaleRatio = 1.0;
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
};

int QelClampNurbsCurve::RunOperator() {
  // Lives to the end of the function, so it spans both the clamping and the conversion.
  const QelRunLevel runLevel(_Configuration);
  _Result = BuildClampedNurbsMultiForm(GetFactory(), _Configuration, _Raw);
  // Outside a test harness, a replay leaves its result in the factory to be looked at.
  if (_Result && _Recorded && !QelVyrIsUnderZmt::IsUnderZmt()) {
    _Result->ConvertToNurbsCurve(GetFactory());
  }
  return 0;
}

/// These points only carry the factory and its scale to a replay.
void QelClampNurbsCurve::WritePolesAsPoints(QelVyrStream& stream) const {
  // MakeNurbsCurveClamped passes no factory, yet the points need one to be created in, so a
  // container is opened for the time of the writing.
  QelGeoFactory* const scratch =
      GetFactory() ? nullptr : QelVyrDebug::QelCreateVyrContainer(kScratchResolution);
  const QelScopeExit closeScratch([&] {
    if (scratch) QelVyrDebug::QelCloseVyrContainer(scratch);
  });
  const QelGeoFactory& factory = scratch ? *scratch : *GetFactory();

  // Declared after closeScratch, hence destroyed before it runs: the temporaries go while their
  // container is still open. They also have to live until the block is written, because points
  // holds bare pointers to them.
  std::vector<QelTemporary<QelGeometry>> held;
  std::vector<const QelGeometry*> points;
  // Null poles or a dimension below 1 give no points. Coordinates past the third are left out:
  // with dimension 4, the pole with i = 2 starts at value 8 and gives values 8, 9 and 10.
  for (std::int64_t i = 0; _Raw.poles && _Raw.dimension > 0 && i < TotalPoleCount(_Raw); ++i) {
    QelMathPoint pole;
    std::copy_n(_Raw.poles + i * _Raw.dimension, std::min(_Raw.dimension, 3), pole.Data());
    points.push_back(held.emplace_back(factory.CreateCartesianPoint(pole)).Get());
  }
  stream.WriteLong(static_cast<int>(points.size()));
  stream.WriteGeometryBlock(points, "InputGeometry");
}

void QelClampNurbsCurve::WriteInput(QelVyrStream& stream) {
  // The sequence is configuration, points, six integers, tolerance, then the three arrays. Load
  // takes them back with UnStreamConfig, ReadReplayFactory and ReadNumbers in that order.
  const QelStreamHeader header = stream.OpenWriteStreamHeader();
  QelExtVyrReplay::StreamConfig(_Configuration, stream);
  WritePolesAsPoints(stream);
  // The same six fields, in the same order, as the list in ReadNumbers. The knot count is not
  // among them: on reading it comes from the length of the knot array.
  for (const int value : {_Raw.order, _Raw.dimension, _Raw.isRational, _Raw.isPeriodic,
                          _Raw.formCount, _Raw.poleCount}) {
    stream.WriteLong(value);
  }
  stream.WriteDouble(_Raw.knotTolerance);
  WriteRecordedDoubles(stream, _Raw.knots, _Raw.knotCount);
  WriteRecordedDoubles(stream, _Raw.poles, _Raw.dimension * TotalPoleCount(_Raw));
  // For a curve that is not rational, null is passed even if the caller gave weights, so they do
  // not enter the record.
  WriteRecordedDoubles(stream, _Raw.isRational ? _Raw.weights : nullptr, TotalPoleCount(_Raw));
  stream.CloseWriteStreamHeader(header);
}

bool QelClampNurbsCurve::ReadNumbers(QelVyrStream& stream) {
  for (int* value : {&_Raw.order, &_Raw.dimension, &_Raw.isRational, &_Raw.isPeriodic,
                     &_Raw.formCount, &_Raw.poleCount}) {
    *value = stream.ReadLong();
  }
  // The tolerance is scaled like the knots it compares. With a ratio of 1000, a tolerance of
  // 0.000001 becomes 0.001, while the weights below keep a ratio of 1.
  _Raw.knotTolerance = _ScaleRatio * stream.ReadDouble();
  RecordedArrays& arrays = _Recorded.emplace();
  if (!ReadRecordedDoubles(stream, _ScaleRatio, arrays.knots) ||
      !ReadRecordedDoubles(stream, _ScaleRatio, arrays.poles) ||
      !ReadRecordedDoubles(stream, 1.0, arrays.weights)) {
    return false;
  }

  // An array may be missing, but not partly filled. Two forms of 4 poles in dimension 3 need 24
  // values: 24 % 3 is 0 and 24 / 3 is 8, the total. Dividing avoids a product that a bad record
  // could make overflow, and the test for a positive divisor comes first to prevent a division by
  // zero.
  const auto isAbsentOrWhole = [&](const std::vector<double>& array, int valuesPerPole) {
    return array.empty() || (valuesPerPole > 0 && std::ssize(array) % valuesPerPole == 0 &&
                             std::ssize(array) / valuesPerPole == TotalPoleCount(_Raw));
  };
  // data() of an empty vector need not be null, while Dump and WritePolesAsPoints take a null
  // pointer as the sign of a missing array.
  const auto dataOf = [](const std::vector<double>& array) {
    return array.empty() ? nullptr : array.data();
  };
  _Raw.knotCount = static_cast<int>(arrays.knots.size());
  _Raw.knots = dataOf(arrays.knots);
  _Raw.poles = dataOf(arrays.poles);
  _Raw.weights = dataOf(arrays.weights);
  // The counts are tested on their own because TotalPoleCount turns a negative one into 0, which
  // the array checks alone could accept.
  return _Raw.formCount >= 0 && _Raw.poleCount >= 0 &&
         isAbsentOrWhole(arrays.poles, _Raw.dimension) && isAbsentOrWhole(arrays.weights, 1);
}

std::unique_ptr<QelClampNurbsCurve> QelClampNurbsCurve::Load(QelVyrStream& stream) {
  const auto refuse = [] {
    QelVyrnull();
    return nullptr;
  };
  QelSoftwareConfiguration* const configuration = QelExtVyrReplay::UnStreamConfig(stream);
  const std::optional<QelReplayFactory> replay = ReadReplayFactory(stream);
  // Without a factory from the record there is nowhere to replay, so reading stops before the
  // numbers.
  if (!replay) return refuse();
  auto op = std::make_unique<QelClampNurbsCurve>(replay->factory, configuration, RawNurbs{});
  // Has to precede ReadNumbers, which scales the tolerance, knots and poles by it.
  op->_ScaleRatio = replay->scaleRatio;
  if (!op->ReadNumbers(stream)) return refuse();
  return op;
}

void QelClampNurbsCurve::WriteOutput(QelVyrStream& stream) {
  // The flag tells ValidateOutput whether there is a result to read.
  stream.WriteLong(_Result != nullptr);
  QelFrFStreamUtil().WriteFrFNurbsMultiForm(stream, kVersionOfStream, _Result.get());
}

bool QelClampNurbsCurve::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                        int /*version*/) {
  QelFrFStreamUtil reader;
  // Brings the recorded result to the scale of the replay, whose input was scaled in the same way.
  reader.ForceScaleRatio(_ScaleRatio);
  QelFrFNurbsMultiForm* read = nullptr;
  if (stream.ReadLong()) reader.ReadFrFNurbsMultiForm(stream, read);
  // Takes ownership at once, so the recorded form is freed on each of the returns below.
  const std::unique_ptr<QelFrFNurbsMultiForm> recorded(read);
  QelGeoFactory* const factory = GetFactory();
  // With no recorded result, or no factory to build curves in, there is nothing to compare and the
  // replay counts as valid.
  if (!recorded || !factory) return true;
  if (!_Result) return false;  // the replay lost a result that the record holds

  // Both results become curves of one factory, so the comparison is between geometries and not
  // between raw coefficients. The resolution of that factory serves as both tolerances.
  const QelTemporary<QelCurve> expected(recorded->ConvertToNurbsCurve(factory));
  const QelTemporary<QelCurve> actual(_Result->ConvertToNurbsCurve(factory));
  QelGeometryPack expectedPack(_Configuration, factory), actualPack(_Configuration, factory);
  expectedPack.AddCurve(expected.Get());
  actualPack.AddCurve(actual.Get());
  const double resolution = factory->GetResolution();
  return expectedPack.Compare(actualPack, output, resolution, resolution) == QelCheckOK;
}

// Expects poles that are not null, which Dump checks before calling.
void QelClampNurbsCurve::DumpForm(int form, QelVyrOutput& output) const {
  output << " Form " << form << " poles :\n";
  for (int pole = 0; pole < _Raw.poleCount; ++pole) {
    // Forms lie one after another. With 4 poles per form, pole 2 of form 1 has index 6; in
    // dimension 3 its coordinates are values 18 to 20, and its weight is value 6.
    const std::int64_t index = std::int64_t{form} * _Raw.poleCount + pole;
    for (int axis = 0; axis < _Raw.dimension; ++axis) {
      output << ' ' << _Raw.poles[index * _Raw.dimension + axis];
    }
    if (_Raw.weights) output << "    weight = " << _Raw.weights[index];
    output << '\n';
  }
}

void QelClampNurbsCurve::Dump(QelVyrOutput& output) {
  output << " Order            : " << _Raw.order << '\n'
         << " Dim              : " << _Raw.dimension << '\n'
         << " IsRational       : " << _Raw.isRational << '\n'
         << " IsPeriodic       : " << _Raw.isPeriodic << '\n'
         << " Number of Form   : " << _Raw.formCount << '\n'
         << " Number of Pole   : " << _Raw.poleCount << '\n'
         << " Tol equal knots  : " << _Raw.knotTolerance << '\n'
         << " Knots            : \n";
  // Counts from 1 so that the remainder marks full lines: 23 knots break after ranks 10, 20 and
  // 23. With 20 knots the last rank meets both conditions and still gives a single break.
  for (int rank = 1; _Raw.knots && rank <= _Raw.knotCount; ++rank) {
    output << ' ' << _Raw.knots[rank - 1];
    if (rank % kKnotsPerDumpedLine == 0 || rank == _Raw.knotCount) output << '\n';
  }
  for (int form = 0; _Raw.poles && form < _Raw.formCount; ++form) DumpForm(form, output);
}

}  // namespace

QelFrFNurbsMultiForm* QelMakeNurbsCurveClamped(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration, int order,
                                               int knotCount, const double* knots, int dimension,
                                               int isRational, int isPeriodic, int formCount,
                                               int poleCount, const double* poles,
                                               const double* weights, double knotTolerance) {
  // The braces fill RawNurbs by position, so their order must follow its fields. No array is
  // copied, which is enough because the operator ends with this call.
  QelClampNurbsCurve clamping(factory, configuration,
                              {order, knotCount, knots, dimension, isRational, isPeriodic,
                               formCount, poleCount, poles, weights, knotTolerance});
  // Goes through the base's Run and not RunOperator, since the class is an operator for the sake
  // of recording.
  clamping.Run();
  return clamping.TakeResult();
}

QelFrFNurbsMultiForm* MakeNurbsCurveClamped(int order, int knotCount, const double* knots,
                                            int dimension, int isRational, int isPeriodic,
                                            int formCount, int poleCount, const double* poles,
                                            const double* weights, double knotTolerance) {
  return QelMakeNurbsCurveClamped(nullptr, nullptr, order, knotCount, knots, dimension, isRational,
                                  isPeriodic, formCount, poleCount, poles, weights, knotTolerance);
}

extern "C" QelVyrOperator* QelLoadQelClampNurbsCurve(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                     short versionOfStream) {
  QelCautionIfNewerRecord("QelLoadQelClampNurbsCurve", versionOfStream, kVersionOfStream);
  const QelStreamHeader header = stream.OpenReadStreamHeader();
  // A version below 1 is not read at all and gives an operator without data; from 1 on, Load may
  // answer null.
  auto op = versionOfStream >= 1
                ? QelClampNurbsCurve::Load(stream)
                : std::make_unique<QelClampNurbsCurve>(nullptr, nullptr, RawNurbs{});
  // Reached after a refused record as well, so the header that was opened is closed on each of
  // these paths.
  stream.CloseReadStreamHeader(header);
  // The caller owns the operator, or receives null if the record was refused.
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelClampNurbsCurve);

}  // namespace galvorn
