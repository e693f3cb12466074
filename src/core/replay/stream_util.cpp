/*
 * Writes NURBS multiforms, bipars, point sets, vector sets, number lists and software
 * configurations to a stream and reads them back. A reader takes the fields in exactly the order
 * its writer puts them, so a change on one side needs the same change on the other. Objects start
 * with a flag that tells whether one follows; lists start with their count. Geometry is multiplied
 * by `_ScaleRatio` while it is read, so `ForceScaleRatio` has to come before the reads it should
 * affect. Counts read here are checked against the bytes left before memory is taken, and a failed
 * check is reported and leaves the output null or empty.
 */
#include "galvorn/core/replay/stream_util.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"

namespace galvorn {
namespace {

// Stands at the head of multiform and bipar records. The readers take it off the stream to reach
// the next field, and nothing in them branches on it.
constexpr int kRecordVersion = 1;

// The numbers that stand between the poles and the knots of a record.
constexpr int kMultiFormMarker = 220362;
constexpr int kBiparMarker = 170858;

/// Passes the condition on, after a report when it fails.
bool Expect(bool condition) {
  // Reports but does not throw, so the caller has to test the returned value and leave by itself.
  if (!condition) QelVyrnull();
  return condition;
}

/// Whether the rest of the stream has room for that many items of that size.
bool CanHold(const QelVyrStream& stream, std::int64_t count, std::size_t itemBytes) {
  // A negative count is refused before the cast, which would turn it into a huge unsigned value.
  // Dividing the bytes left, instead of multiplying the count, cannot overflow: with 100 bytes
  // left and items of 24 bytes, 100 / 24 gives room for 4.
  return count >= 0 && static_cast<std::size_t>(count) <= stream.GetBytesLeft() / itemBytes;
}

struct Limits {
  double low = 0.0;
  double high = 0.0;
};

// The flag is written in both cases and the two values only after a true one, so `limits` may hold
// anything when `isLimited` is false.
void WriteLimits(QelVyrStream& stream, bool isLimited, const Limits& limits) {
  stream.WriteLong(isLimited);
  if (!isLimited) return;
  stream.WriteDouble(limits.low);
  stream.WriteDouble(limits.high);
}

std::optional<Limits> ReadLimits(QelVyrStream& stream, double ratio) {
  if (!stream.ReadLong()) return std::nullopt;
  // Two statements fix the order of the reads; as arguments of one function call they could be
  // evaluated in either order. Limits are scaled by the same ratio as the knots they refer to:
  // with a ratio of 10, limits 0 and 2 become 0 and 20.
  const double low = ratio * stream.ReadDouble();
  const double high = ratio * stream.ReadDouble();
  return Limits{low, high};
}

struct Poles {
  std::vector<QelMathPoint> points;
  std::vector<double> weights;  ///< empty unless rational

  const double* GetWeights() const { return weights.empty() ? nullptr : weights.data(); }
};

// The weights follow the points as a block of their own, and only when there are some. The reader
// decides by the rational flag written earlier, so that flag must agree with `weights` being
// non-null.
void WritePoles(QelVyrStream& stream, const QelMathPoint* points, const double* weights, int count,
                int marker) {
  for (int i = 0; i < count; ++i) stream.WritePoint(points[i]);
  for (int i = 0; weights && i < count; ++i) stream.WriteDouble(weights[i]);
  stream.WriteLong(marker);
}

// Reads `rows * columns` points, then as many weights if the record is rational, then the marker.
// The result is empty when the count does not fit or the marker differs; the stream then stays
// where reading stopped.
std::optional<Poles> ReadPoles(QelVyrStream& stream, int rows, int columns, bool isRational,
                               double ratio, int marker) {
  // The product is formed in 64 bits, as two large 32-bit counts could overflow an `int` before
  // the check sees them.
  const std::int64_t count = std::int64_t{rows} * columns;
  if (!Expect(rows >= 0 && columns >= 0 && CanHold(stream, count, sizeof(QelMathPoint)))) {
    return std::nullopt;
  }
  Poles poles{std::vector<QelMathPoint>(count), std::vector<double>(isRational ? count : 0)};
  for (QelMathPoint& point : poles.points) {
    // Only the points are scaled. Weights are ratios without a length and are taken as they stand.
    point = QelMathPoint(ratio * QelMathVector(stream.ReadPoint()));
  }
  for (double& weight : poles.weights) weight = stream.ReadDouble();
  // A marker in the wrong place shows that the points and weights were not laid out as the counts
  // said, so the knots that follow could not be trusted to start here.
  if (!Expect(stream.ReadLong() == marker)) return std::nullopt;
  return poles;
}

/// 2 for a set with vectors, 1 for one with end tangents, else 0.
short VectorialKindOf(const QelMathSetOfPointsND& points) {
  // The set with vectors is tested first, so a type that answers to both names counts as 2.
  if (points.IsAKindOf("QelMathSetOfPointsNDWithVectors")) return 2;
  return points.IsAKindOf("QelMathSetOfPointsNDTwoTangents") ? 1 : 0;
}

}  // namespace

// Changes the tolerance and the ratio together, since objects read later are built with both. From
// a tolerance of scale 1, a ratio of 1000 selects the tolerance of scale 1000.
void QelFrFStreamUtil::ForceScaleRatio(double ratio) {
  _Tolerance = &QelGetScaledTolerance(_Tolerance->GetScale() * ratio);
  _ScaleRatio = ratio;
}

// Works in place on the flat coordinate array: 3 points of dimension 2 are 6 numbers. A null set
// is accepted, so `ReadSetOfPointsND` can pass on what it got without a test.
void QelFrFStreamUtil::ApplyScaling(QelMathSetOfPointsND* points, double ratio) {
  if (!points) return;
  const int count = points->GetDimension() * points->GetNumberOfPoints();
  for (double& coordinate : std::span(points->GetCoords(), count)) coordinate *= ratio;
}

QelKnotVector QelFrFStreamUtil::ReadScaledKnots(QelVyrStream& stream) const {
  return QelKnotVector(stream.ReadKnotVector(), _ScaleRatio, 0.0, _Tolerance);
}

// The number of poles by form and the number of forms go out separately, because the reader
// multiplies them to know how many points follow. Their product must therefore equal the
// `GetNumberOfCPs` points written below.
void QelFrFStreamUtil::WriteFrFNurbsMultiForm(QelVyrStream& stream, int /*level*/,
                                              const QelFrFNurbsMultiForm* multiform) const {
  stream.WriteBoolean(multiform != nullptr);
  if (!multiform) return;

  stream.WriteLong(kRecordVersion);
  stream.WriteLong(multiform->GetDimension());
  stream.WriteLong(multiform->GetNumberOfForms());
  stream.WriteLong(multiform->GetIndexOffset());
  stream.WriteLong(multiform->IsRational());
  stream.WriteLong(multiform->GetNumberOfCPsByForm());
  Limits limits;
  if (multiform->IsLimited()) multiform->GetLimits(limits.low, limits.high);
  WriteLimits(stream, multiform->IsLimited(), limits);
  WritePoles(stream, multiform->GetControlPoints(), multiform->GetWeights(),
             multiform->GetNumberOfCPs(), kMultiFormMarker);
  // An empty multiform gets a default knot vector in place of its own, so the record keeps the
  // same fields for the reader.
  stream.WriteKnotVector(multiform->IsEmpty() ? QelKnotVector() : *multiform->GetKnotVector());
}

// Sets `multiform` to null first and fills it only once the whole record has been read and
// checked. A null result thus stands for an absent object as well as for a refused record, and the
// latter has been reported.
void QelFrFStreamUtil::ReadFrFNurbsMultiForm(QelVyrStream& stream,
                                             QelFrFNurbsMultiForm*& multiform) const {
  multiform = nullptr;
  if (!stream.ReadBoolean()) return;

  stream.ReadLong();  // the version
  const int dimension = stream.ReadLong();
  const int formCount = stream.ReadLong();
  const int indexOffset = stream.ReadLong();
  const bool isRational = stream.ReadLong();
  const int poleCount = stream.ReadLong();
  const std::optional<Limits> limits = ReadLimits(stream, _ScaleRatio);
  const std::optional<Poles> poles =
      ReadPoles(stream, poleCount, formCount, isRational, _ScaleRatio, kMultiFormMarker);
  if (!poles) return;
  const QelKnotVector knots = ReadScaledKnots(stream);
  // The pole count has to match the knots before construction, since the constructor receives the
  // bare pole array without its length.
  if (!Expect(formCount > 0 && poleCount == knots.GetNumberOfControlPoints() && dimension >= 2 &&
              dimension <= 4)) {
    return;
  }

  auto result =
      std::make_unique<QelFrFNurbsMultiForm>(_Config, poles->points.data(), isRational, knots,
                                             dimension, formCount, poles->GetWeights(), _Tolerance);
  result->SetIndexOffset(indexOffset);
  if (limits) result->SetLimits(limits->low, limits->high);
  // The caller takes over the object here. Until then the unique pointer frees it if a setter
  // throws.
  multiform = result.release();
}

void QelFrFStreamUtil::WriteFrFNurbsBipar(QelVyrStream& stream, int /*level*/,
                                          const QelFrFNurbsBipar* bipar) const {
  stream.WriteBoolean(bipar != nullptr);
  if (!bipar) return;

  stream.WriteLong(kRecordVersion);
  stream.WriteLong(bipar->GetNumberOfCPsU());
  stream.WriteLong(bipar->GetNumberOfCPsV());
  stream.WriteLong(bipar->GetIndexOffsetU());
  stream.WriteLong(bipar->GetIndexOffsetV());
  stream.WriteLong(bipar->IsRational());
  // One variable serves both directions. Values left over from U do no harm when V is not limited,
  // because `WriteLimits` then writes the flag alone.
  Limits limits;
  if (bipar->IsLimitedU()) bipar->GetLimitsU(limits.low, limits.high);
  WriteLimits(stream, bipar->IsLimitedU(), limits);
  if (bipar->IsLimitedV()) bipar->GetLimitsV(limits.low, limits.high);
  WriteLimits(stream, bipar->IsLimitedV(), limits);
  WritePoles(stream, bipar->GetControlPoints(), bipar->GetWeights(),
             bipar->GetNumberOfCPsU() * bipar->GetNumberOfCPsV(), kBiparMarker);
  stream.WriteKnotVector(bipar->IsEmpty() ? QelKnotVector() : *bipar->GetKnotVectorU());
  stream.WriteKnotVector(bipar->IsEmpty() ? QelKnotVector() : *bipar->GetKnotVectorV());
}

// Follows the pattern of `ReadFrFNurbsMultiForm` with two directions. Both limits come before the
// poles and both knot vectors after them, U before V each time.
void QelFrFStreamUtil::ReadFrFNurbsBipar(QelVyrStream& stream, QelFrFNurbsBipar*& bipar) const {
  bipar = nullptr;
  if (!stream.ReadBoolean()) return;

  stream.ReadLong();  // the version
  const int countU = stream.ReadLong();
  const int countV = stream.ReadLong();
  const int indexOffsetU = stream.ReadLong();
  const int indexOffsetV = stream.ReadLong();
  const bool isRational = stream.ReadLong();
  const std::optional<Limits> limitsU = ReadLimits(stream, _ScaleRatio);
  const std::optional<Limits> limitsV = ReadLimits(stream, _ScaleRatio);
  const std::optional<Poles> poles =
      ReadPoles(stream, countU, countV, isRational, _ScaleRatio, kBiparMarker);
  if (!poles) return;
  const QelKnotVector knotsU = ReadScaledKnots(stream);
  const QelKnotVector knotsV = ReadScaledKnots(stream);
  // Each direction is compared with its own knots. Comparing the product alone would let 2 by 6
  // pass for 3 by 4.
  if (!Expect(countU == knotsU.GetNumberOfControlPoints() &&
              countV == knotsV.GetNumberOfControlPoints())) {
    return;
  }

  auto result =
      std::make_unique<QelFrFNurbsBipar>(_Config, poles->points.data(), isRational, knotsU, knotsV,
                                         countU, countV, poles->GetWeights(), _Tolerance);
  result->SetIndexOffsetU(indexOffsetU);
  if (limitsU) result->SetLimitsU(limitsU->low, limitsU->high);
  result->SetIndexOffsetV(indexOffsetV);
  if (limitsV) result->SetLimitsV(limitsV->low, limitsV->high);
  bipar = result.release();
}

void QelFrFStreamUtil::WriteSetOfPointsND(QelVyrStream& stream, int level,
                                          const QelMathSetOfPointsND* points) const {
  // A set that refuses this level is written as absent, so it reads back as null.
  const bool isPresent = points && points->IsStreamable(level);
  stream.WriteBoolean(isPresent);
  if (!isPresent) return;

  // The message is a notice only: the set is still streamed below.
  if (const short kind = VectorialKindOf(*points)) {
    QelVyrOutput::GetOut() << "QelFrFStreamUtil::WriteSetOfPointsND lost vectorial data for type "
                              "QelMathSetOfPointsND "
                           << kind << '\n';
  }
  points->Stream(stream);
}

void QelFrFStreamUtil::ReadSetOfPointsND(QelVyrStream& stream,
                                         QelMathSetOfPointsND*& points) const {
  points = nullptr;
  if (!stream.ReadBoolean()) return;
  points = QelMathSetOfPointsND::UnStream(stream);
  // The streamed coordinates are unscaled, so the ratio is applied once, after the set is
  // complete.
  ApplyScaling(points, _ScaleRatio);
}

void QelFrFStreamUtil::WriteSetOfVectors(QelVyrStream& stream, int /*level*/,
                                         const QelMathSetOfVectors* vectors) const {
  stream.WriteBoolean(vectors != nullptr);
  if (!vectors) return;
  stream.WriteLong(vectors->GetNumberOfElements());
  for (const QelMathVector& vector : vectors->GetElements()) stream.WriteVector(vector);
}

void QelFrFStreamUtil::ReadSetOfVectors(QelVyrStream& stream, QelMathSetOfVectors*& vectors) const {
  vectors = nullptr;
  if (!stream.ReadBoolean()) return;
  const int count = stream.ReadLong();
  // A count of zero is not an error and is not reported, but it leaves null: an empty set that was
  // written comes back as no set.
  if (!Expect(CanHold(stream, count, sizeof(QelMathVector))) || count == 0) return;

  auto result = std::make_unique<QelMathSetOfVectors>(count);
  for (QelMathVector& vector : result->GetElements()) vector = _ScaleRatio * stream.ReadVector();
  vectors = result.release();
}

void QelFrFStreamUtil::WriteListOfInt(QelVyrStream& stream, const QelRawCollint& list) const {
  stream.WriteLong(list.Size());
  for (const int value : list) stream.WriteLong(value);
}

void QelFrFStreamUtil::ReadListOfInt(QelVyrStream& stream, QelRawCollint& list) const {
  // Clearing first means that a refused count leaves an empty list and not the earlier contents.
  list.RemoveAll();
  const int count = stream.ReadLong();
  if (!Expect(CanHold(stream, count, sizeof(int)))) return;
  for (int i = 0; i < count; ++i) list.Append(stream.ReadLong());
}

void QelFrFStreamUtil::WriteListOfDouble(QelVyrStream& stream, const QelRawColldouble& list) const {
  stream.WriteLong(list.Size());
  for (const double value : list) stream.WriteDouble(value);
}

void QelFrFStreamUtil::ReadListOfDouble(QelVyrStream& stream, QelRawColldouble& list) const {
  list.RemoveAll();
  const int count = stream.ReadLong();
  if (!Expect(CanHold(stream, count, sizeof(double)))) return;
  for (int i = 0; i < count; ++i) list.Append(stream.ReadDouble());
}

void QelFrFStreamUtil::WriteSoftwareConfiguration(
    QelVyrStream& stream, const QelSoftwareConfiguration* configuration) const {
  // The presence flag is a long here, unlike the boolean of the geometry records, and the reader
  // has to take it as a long too.
  stream.WriteLong(configuration != nullptr);
  if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);
}

void QelFrFStreamUtil::ReadSoftwareConfiguration(QelVyrStream& stream,
                                                 QelSoftwareConfiguration*& configuration) const {
  configuration = nullptr;
  if (stream.ReadLong()) configuration = QelExtVyrReplay::UnStreamConfig(stream);
}

}  // namespace galvorn
