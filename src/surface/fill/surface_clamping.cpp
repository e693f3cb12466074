/*
 * Clamps the knot vectors of a NURBS surface by running the curve clamping twice, along V and then
 * along U, each time with all the rows of poles together as one multi-form. Both entry points wrap
 * the caller's arrays in an operator on the stack, run it and hand over its result, which the
 * caller then owns. The rest of the operator serves record and replay: it writes its input and
 * result to a stream, and the exported loader builds an operator back from such a record. The
 * fields are read in the order in which they were written, so `WriteInput`, `Load` and
 * `ReadNumbers` have to change together.
 */
#include "galvorn/surface/fill/surface_clamping.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/core/clamping.h"
#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/record_items.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/replay/scale_manager.h"

namespace galvorn {
namespace {

constexpr short kLevelOfRuntime = 1;
// The loader reads a record of version 1 or above in one way, so a change to the written fields
// needs a higher number here and a branch there.
constexpr short kVersionOfStream = 1;
constexpr double kScratchResolution = 0.001;
constexpr int kKnotsPerDumpedLine = 10;

/// The raw data; the arrays are the caller's, or the loader's in a rebuilt operator.
struct RawSurface {
  // `QelMakeNurbsSurfaceClamped` fills this aggregate by position: two members of like type
  // swapped here would still compile and mix the U and V data.
  int orderU = 0, knotSizeU = 0;
  const double* knotsU = nullptr;
  int orderV = 0, knotSizeV = 0;
  const double* knotsV = nullptr;
  int isRational = 0, isPeriodic = 0, nU = 0, nV = 0;
  // Three coordinates a pole, the U index running fastest: pole (i, j) starts at 3 (j nU + i), so
  // with nU = 4 pole (1, 2) is number 9 and starts at 27. The weights follow the same order, one a
  // pole.
  const double* poles = nullptr;
  const double* weights = nullptr;
  double knotTolerance = 0.0;
};

// A negative count is taken as 0. The product is formed in 64 bits, since 50000 by 50000 poles
// would already overflow an int.
std::int64_t PoleCount(const RawSurface& raw) {
  return std::int64_t{std::max(raw.nU, 0)} * std::max(raw.nV, 0);
}

/// The V step then the U step of the clamping; null when the data give nothing.
std::unique_ptr<QelFrFNurbsBipar> ClampSurface(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               const RawSurface& raw) {
  // These cases end in a null result, not in an error; a surface said to be rational must bring
  // its weights.
  if (!raw.poles || (raw.isRational && !raw.weights) || raw.nU <= 0 || raw.nV <= 0) return nullptr;
  const int nU = raw.nU, nV = raw.nV;
  // Along V: form i holds poles (i, 0) to (i, nV - 1).
  std::vector<double> rows(static_cast<std::size_t>(3) * nU * nV);
  std::vector<double> rowWeights(raw.isRational ? static_cast<std::size_t>(nU) * nV : 0);
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      // The input has U running fastest, while the clamping wants the poles of one form side by
      // side, so the net is transposed. With nU = 4 and nV = 3, pole (1, 2) moves from 2 * 4 + 1 =
      // 9 to 1 * 3 + 2 = 5.
      const std::int64_t from = std::int64_t{j} * nU + i;
      const std::int64_t to = std::int64_t{i} * nV + j;
      std::copy_n(raw.poles + 3 * from, 3, rows.data() + 3 * to);
      if (raw.isRational) rowWeights[to] = raw.weights[from];
    }
  }
  // All nU rows go through one call and so come back on one common V knot vector, without which
  // they could not form a surface.
  const std::unique_ptr<QelFrFNurbsMultiForm> alongV(
      QelMakeNurbsCurveClamped(factory, configuration, raw.orderV, raw.knotSizeV, raw.knotsV, 3,
                               raw.isRational, raw.isPeriodic, nU, nV, rows.data(),
                               raw.isRational ? rowWeights.data() : nullptr, raw.knotTolerance));
  rows.clear();
  rowWeights.clear();
  if (!alongV) return nullptr;

  // Pole j of form i of the V result is at j nU + i: read as forms j of nU poles each.
  const int clampedV = alongV->GetNumberOfCPsByForm();
  // This is the layout of the input again, so the U step needs no second transposition. The pole
  // count comes from the V result, not from nV, because the clamping decides it.
  const double* coordinates = alongV->GetCoordinates();
  const std::vector<double> columns(coordinates,
                                    coordinates + static_cast<std::size_t>(3) * nU * clampedV);
  std::vector<double> columnWeights;
  if (raw.isRational && alongV->GetWeights()) {
    columnWeights.assign(alongV->GetWeights(),
                         alongV->GetWeights() + static_cast<std::size_t>(nU) * clampedV);
  }
  // The counts change roles here: clampedV forms of nU poles each, on the U knots.
  const std::unique_ptr<QelFrFNurbsMultiForm> alongU(QelMakeNurbsCurveClamped(
      factory, configuration, raw.orderU, raw.knotSizeU, raw.knotsU, 3, raw.isRational,
      raw.isPeriodic, clampedV, nU, columns.data(),
      columnWeights.empty() ? nullptr : columnWeights.data(), raw.knotTolerance));
  if (!alongU) return nullptr;
  // The factory may be null, as it is for calls through `MakeNurbsSurfaceClamped`.
  const QelTolerance* tolerance = factory ? factory->GetTolerance() : &QelGetDefaultTolerance();
  // The poles and the U knots come from the second step, the V knots from the first, which is why
  // `alongV` is kept until here.
  return std::make_unique<QelFrFNurbsBipar>(configuration, *alongU, *alongV->GetKnotVector(), 1,
                                            tolerance);
}

/// The surface clamping as an operator, so that it can be recorded.
class QelClampNurbsSurface : public QelVyrOperator {
 public:
  // Only the pointers in `raw` are copied, so the arrays behind them must outlive the operator's
  // use.
  QelClampNurbsSurface(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const RawSurface& raw)
      : QelVyrOperator(factory), _Configuration(configuration), _Raw(raw) {
    SetOperatorId("QelClampNurbsSurface");
  }
  ~QelClampNurbsSurface() override;

  /// Null, after a report, when the record cannot be right.
  static std::unique_ptr<QelClampNurbsSurface> Load(QelVyrStream& stream);

  // Gives up ownership: afterwards `GetResult` is null, and `WriteOutput` would record that there
  // is no result.
  QelFrFNurbsBipar* TakeResult() { return _Result.release(); }
  const QelFrFNurbsBipar* GetResult() const { return _Result.get(); }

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
  // The result is not dumped. The using declaration above keeps any other overloads of the base
  // visible, which this one would otherwise hide.
  void DumpOutput(QelVyrOutput& /*output*/) override {}

 private:
  void WritePolesAsPoints(QelVyrStream& stream) const;
  bool ReadNumbers(QelVyrStream& stream);
  void DumpKnots(const double* knots, int count, QelVyrOutput& output) const;

  QelSoftwareConfiguration* _Configuration;
  RawSurface _Raw;
  // In a loaded operator these own the arrays that `_Raw` points into, so they must not be resized
  // or reassigned once `ReadNumbers` has set the pointers. They stay unset in a direct call.
  std::optional<std::vector<double>> _RecordedKnotsU, _RecordedKnotsV, _RecordedPoles,
      _RecordedWeights;
  bool _Loaded = false;
  // Multiplies the lengths read from a record, to bring them to the scale of the replay's factory.
  double _ScaleRatio = 1.0;
  // The operator's until a caller takes it.
  std::unique_ptr<QelFrFNurbsBipar> _Result;
  // Made in the factory by a replay, to be looked at or compared.
  QelNurbsSurface* _ResultSurface = nullptr;
};

QelClampNurbsSurface::~QelClampNurbsSurface() {
  // Under a test harness a replay leaves nothing behind.
  if (_Loaded && QelVyrIsUnderZmt::IsUnderZmt() && _ResultSurface && GetFactory()) {
    GetFactory()->Remove(_ResultSurface, 1);
  }
}

// Returns 0 even when the clamping gave nothing; a null result is the only sign of that.
int QelClampNurbsSurface::RunOperator() {
  const QelRunLevel runLevel(_Configuration);
  _Result = ClampSurface(GetFactory(), _Configuration, _Raw);
  // Outside a test harness, a replay leaves its result in the factory to be looked at.
  if (_Result && _Loaded && !QelVyrIsUnderZmt::IsUnderZmt() && GetFactory()) {
    // Only `Load` sets `_Loaded`, so a direct call adds no surface to its caller's factory here.
    _ResultSurface = _Result->ConvertToNurbsSurface(GetFactory(), 0);
  }
  return 0;
}

/// These points only carry the factory and its scale to a replay.
void QelClampNurbsSurface::WritePolesAsPoints(QelVyrStream& stream) const {
  QelGeoFactory* const scratch =
      GetFactory() ? nullptr : QelVyrDebug::QelCreateVyrContainer(kScratchResolution);
  // Declared before `held`, so that it is destroyed after it: the points go first, then the
  // container they were made in.
  const QelScopeExit closeScratch([&] {
    if (scratch) QelVyrDebug::QelCloseVyrContainer(scratch);
  });
  const QelGeoFactory* factory = scratch ? scratch : GetFactory();
  std::vector<QelTemporary<QelGeometry>> held;
  std::vector<const QelGeometry*> points;
  for (std::int64_t i = 0; factory && _Raw.poles && i < PoleCount(_Raw); ++i) {
    const QelMathPoint pole(_Raw.poles + 3 * i);
    // The bare pointers lead to the geometry and not to its holders, so they stay good when `held`
    // grows and moves its elements.
    points.push_back(held.emplace_back(factory->CreateCartesianPoint(pole)).Get());
  }
  stream.WriteLong(static_cast<int>(points.size()));
  stream.WriteGeometryBlock(points, "InputGeometry");
}

// The poles are written twice: first as points, from which a replay gets its factory and scale,
// then as the plain numbers that the run reads.
void QelClampNurbsSurface::WriteInput(QelVyrStream& stream) {
  const QelStreamHeader header = stream.OpenWriteStreamHeader();
  QelExtVyrReplay::StreamConfig(_Configuration, stream);
  WritePolesAsPoints(stream);
  stream.WriteLong(_Raw.isRational);
  stream.WriteLong(_Raw.isPeriodic);
  stream.WriteDouble(_Raw.knotTolerance);
  stream.WriteLong(_Raw.orderU);
  WriteRecordedDoubles(stream, _Raw.knotsU, _Raw.knotSizeU);
  stream.WriteLong(_Raw.orderV);
  WriteRecordedDoubles(stream, _Raw.knotsV, _Raw.knotSizeV);
  stream.WriteLong(_Raw.nU);
  stream.WriteLong(_Raw.nV);
  WriteRecordedDoubles(stream, _Raw.poles, 3 * PoleCount(_Raw));
  // Weights passed with a non-rational surface are kept out of the record; `ReadNumbers` accepts a
  // record that has none.
  WriteRecordedDoubles(stream, _Raw.isRational ? _Raw.weights : nullptr, PoleCount(_Raw));
  stream.CloseWriteStreamHeader(header);
}

bool QelClampNurbsSurface::ReadNumbers(QelVyrStream& stream) {
  _Raw.isRational = stream.ReadLong();
  _Raw.isPeriodic = stream.ReadLong();
  // The tolerance compares knots, so it is scaled as they are: at a ratio of 1000, knots 0 and 5
  // become 0 and 5000, and a tolerance of 0.001 becomes 1.
  _Raw.knotTolerance = _ScaleRatio * stream.ReadDouble();
  _Raw.orderU = stream.ReadLong();
  if (!ReadRecordedDoubles(stream, _ScaleRatio, _RecordedKnotsU.emplace())) return false;
  _Raw.orderV = stream.ReadLong();
  if (!ReadRecordedDoubles(stream, _ScaleRatio, _RecordedKnotsV.emplace())) return false;
  _Raw.nU = stream.ReadLong();
  _Raw.nV = stream.ReadLong();
  if (!ReadRecordedDoubles(stream, _ScaleRatio, _RecordedPoles.emplace())) return false;
  // Weights are not lengths and keep their values whatever the scale.
  if (!ReadRecordedDoubles(stream, 1.0, _RecordedWeights.emplace())) return false;

  // An empty vector may still return a pointer that is not null, whereas `ClampSurface` and the
  // dumps test for null to see that an array is absent.
  const auto dataOf = [](const std::vector<double>& array) {
    return array.empty() ? nullptr : array.data();
  };
  _Raw.knotSizeU = static_cast<int>(_RecordedKnotsU->size());
  _Raw.knotsU = dataOf(*_RecordedKnotsU);
  _Raw.knotSizeV = static_cast<int>(_RecordedKnotsV->size());
  _Raw.knotsV = dataOf(*_RecordedKnotsV);
  _Raw.poles = dataOf(*_RecordedPoles);
  _Raw.weights = dataOf(*_RecordedWeights);
  // The run reads 3 nU nV coordinates and nU nV weights: a record holds all or none of them.
  const std::int64_t poles = std::ssize(*_RecordedPoles);
  const std::int64_t weights = std::ssize(*_RecordedWeights);
  // With nU = 4 and nV = 3 this takes 36 coordinates or none, and 12 weights or none. The signs
  // are tested apart because `PoleCount` turns a negative count into 0.
  return _Raw.nU >= 0 && _Raw.nV >= 0 && (poles == 0 || poles == 3 * PoleCount(_Raw)) &&
         (weights == 0 || weights == PoleCount(_Raw));
}

std::unique_ptr<QelClampNurbsSurface> QelClampNurbsSurface::Load(QelVyrStream& stream) {
  const auto refuse = [] {
    QelVyrnull();
    return nullptr;
  };
  QelSoftwareConfiguration* const configuration = QelExtVyrReplay::UnStreamConfig(stream);
  const std::optional<QelReplayFactory> replay = ReadReplayFactory(stream);
  if (!replay) return refuse();
  auto op = std::make_unique<QelClampNurbsSurface>(replay->factory, configuration, RawSurface{});
  // Must be set before `ReadNumbers`, which scales each array as it reads it.
  op->_ScaleRatio = replay->scaleRatio;
  op->_Loaded = true;
  if (!op->ReadNumbers(stream)) return refuse();
  return op;
}

// The flag comes first, so that a run without a result can be recorded too; `ValidateOutput` reads
// the surface only when it is set.
void QelClampNurbsSurface::WriteOutput(QelVyrStream& stream) {
  stream.WriteLong(_Result != nullptr);
  if (_Result) QelFrFStreamUtil().WriteFrFNurbsBipar(stream, kVersionOfStream, _Result.get());
}

bool QelClampNurbsSurface::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                          int /*version*/) {
  QelFrFStreamUtil reader;
  // Set before the read, so that the recorded surface arrives at the same scale as the replayed
  // one.
  reader.ForceScaleRatio(_ScaleRatio);
  QelFrFNurbsBipar* read = nullptr;
  if (stream.ReadLong()) reader.ReadFrFNurbsBipar(stream, read);
  const std::unique_ptr<QelFrFNurbsBipar> recorded(read);
  QelGeoFactory* const factory = GetFactory();
  // Without a recorded result, or a factory to build the surfaces in, there is nothing to compare
  // and the replay passes.
  if (!recorded || !factory) return true;
  if (!_Result) return false;  // the replay lost a result that the record holds

  const QelTemporary<QelSurface> expected(recorded->ConvertToNurbsSurface(factory, 0));
  const QelTemporary<QelSurface> actual(_Result->ConvertToNurbsSurface(factory, 0));
  if (!expected.Get() || !actual.Get()) return false;
  QelGeometryPack expectedPack(_Configuration, factory), actualPack(_Configuration, factory);
  expectedPack.AddSurface(expected.Get());
  actualPack.AddSurface(actual.Get());
  const double resolution = factory->GetResolution();
  return expectedPack.Compare(actualPack, output, resolution, resolution) == QelCheckOK;
}

// Ranks count from 1 so that a line ends after every tenth knot and after the last: 23 knots give
// lines of 10, 10 and 3, and 20 give two lines with no empty one after them.
void QelClampNurbsSurface::DumpKnots(const double* knots, int count, QelVyrOutput& output) const {
  for (int rank = 1; knots && rank <= count; ++rank) {
    output << ' ' << knots[rank - 1];
    if (rank % kKnotsPerDumpedLine == 0 || rank == count) output << '\n';
  }
}

void QelClampNurbsSurface::Dump(QelVyrOutput& output) {
  output << " IsRational       : " << _Raw.isRational << '\n'
         << " IsPeriodic       : " << _Raw.isPeriodic << '\n'
         << " Tol equal knots  : " << _Raw.knotTolerance << '\n'
         << " OrderU           : " << _Raw.orderU << '\n'
         << " KnotSizeU        : " << _Raw.knotSizeU << '\n'
         << " Number of PoleU  : " << _Raw.nU << '\n'
         << " KnotsU           : \n";
  DumpKnots(_Raw.knotsU, _Raw.knotSizeU, output);
  output << " OrderV           : " << _Raw.orderV << '\n'
         << " KnotSizeV        : " << _Raw.knotSizeV << '\n'
         << " Number of PoleV  : " << _Raw.nV << '\n'
         << " KnotsV           : \n";
  DumpKnots(_Raw.knotsV, _Raw.knotSizeV, output);
  for (std::int64_t i = 0; _Raw.poles && i < PoleCount(_Raw); ++i) {
    for (int axis = 0; axis < 3; ++axis) output << ' ' << _Raw.poles[3 * i + axis];
    // Depends on the array alone, so a non-rational direct call shows weights that the clamping
    // ignores.
    if (_Raw.weights) output << "    weight = " << _Raw.weights[i];
    output << '\n';
  }
}

}  // namespace

QelFrFNurbsBipar* QelMakeNurbsSurfaceClamped(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* configuration, int orderU,
                                             int knotSizeU, double* knotsU, int orderV,
                                             int knotSizeV, double* knotsV, int isRational,
                                             int isPeriodic, int nbPolesU, int nbPolesV,
                                             double* poles, double* weights, double tolEqualKnots) {
  QelClampNurbsSurface clamping(factory, configuration,
                                {orderU, knotSizeU, knotsU, orderV, knotSizeV, knotsV, isRational,
                                 isPeriodic, nbPolesU, nbPolesV, poles, weights, tolEqualKnots});
  clamping.Run();
  // Released before the operator goes out of scope, which would otherwise delete the result.
  return clamping.TakeResult();
}

// With no factory, the result takes the default tolerance, and a recording makes its points in a
// scratch container.
QelFrFNurbsBipar* MakeNurbsSurfaceClamped(int orderU, int knotSizeU, double* knotsU, int orderV,
                                          int knotSizeV, double* knotsV, int isRational,
                                          int isPeriodic, int nbPolesU, int nbPolesV, double* poles,
                                          double* weights, double tolEqualKnots) {
  return QelMakeNurbsSurfaceClamped(nullptr, nullptr, orderU, knotSizeU, knotsU, orderV, knotSizeV,
                                    knotsV, isRational, isPeriodic, nbPolesU, nbPolesV, poles,
                                    weights, tolEqualKnots);
}

extern "C" QelVyrOperator* QelLoadQelClampNurbsSurface(QelVyrStream& stream,
                                                       short /*levelOfRuntime*/,
                                                       short versionOfStream) {
  QelCautionIfNewerRecord("QelLoadQelClampNurbsSurface", versionOfStream, kVersionOfStream);
  const QelStreamHeader header = stream.OpenReadStreamHeader();
  // A record below version 1 is not read: it gives an operator without poles, whose run yields
  // null. The header is closed on each path, also when `Load` has refused the record and null is
  // returned.
  auto op = versionOfStream >= 1
                ? QelClampNurbsSurface::Load(stream)
                : std::make_unique<QelClampNurbsSurface>(nullptr, nullptr, RawSurface{});
  stream.CloseReadStreamHeader(header);
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelClampNurbsSurface);

}  // namespace galvorn
