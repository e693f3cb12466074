/*
 * Reads and writes the head of a surface operator's replay record and compares recorded results
 * with new ones. Reading and writing mirror each other: configuration, count, geometry block, in
 * that order, while a pack is preceded by one long that validation has to consume first. On
 * reading, the geometries pass through a scale manager, so the caller receives their images in the
 * scaled factory. Validation compares the packs as a whole and can then go down to degrees, poles,
 * weights and knots, printing the differences and returning false.
 */
#include "surface/editing/vertex/surface_record.h"

#include <cmath>
#include <memory>
#include <span>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

// Null stands both for an empty list and for a first geometry of another type, so one test by the
// caller covers an unusable record too.
QelNurbsSurface* SurfaceRecordHead::FirstNurbsSurface() const {
  return geometries.empty() ? nullptr : QelCast<QelNurbsSurface>(geometries.front());
}

SurfaceRecordHead ReadSurfaceRecordHead(QelVyrStream& stream, const char* loaderName,
                                        short versionOfStream) {
  // No return follows the caution, so a newer record is read with the same layout as version 1.
  if (versionOfStream > 1) {
    QelVyrOutput::GetOut() << loaderName << " CAUTION data level = " << versionOfStream << " > "
                           << 1 << "(software version)"
                           << " ==> data lost or misbehaviour" << std::endl;
    qelvyrerror();
  }
  SurfaceRecordHead head;
  if (versionOfStream < 1) return head;
  head.configuration.SetSoftwareConfiguration(QelExtVyrReplay::UnStreamConfig(stream));
  const int count = stream.ReadCount("");
  // From here on an early return leaves geometries empty although the configuration is already
  // set, so a caller has to judge the record by geometries and not by the other fields.
  if (count < 1) {
    QelVyrnull();
    return head;
  }
  std::vector<QelGeometry*> read = stream.ReadGeometryBlock(count, "InputGeometry");
  // The first geometry supplies the factory for the whole block, so a null first entry makes the
  // record unusable, while later null entries are accepted.
  if (!read.front()) {
    QelVyrnull();
    return head;
  }
  QelGeoFactory* factory = read.front()->GetFactory();
  if (!factory) {
    QelVyrnull();
    return head;
  }
  // Taken before scaling, because head.factory may end up as a different factory with its own
  // tolerance.
  head.recordedScale = factory->GetTolerance()->GetScale();
  const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
  scale->SetFactory(factory);
  // A nonzero result of ApplyScale counts as failure, as does a missing scaled factory.
  if (scale->ApplyScale() || !scale->GetScaledFactory()) {
    QelVyrnull();
    return head;
  }
  QelGeoFactory* scaled = scale->GetScaledFactory();
  // Needed only when scaling led to a second factory with another build version: the version of
  // the recorded factory is then the one forced.
  if (scaled != factory &&
      QelVyrDebug::GetVyrBuildVersion(scaled) != QelVyrDebug::GetVyrBuildVersion(factory)) {
    QelExtVyrReplayForceUnstreamVersion(1, QelVyrDebug::GetVyrBuildVersion(factory));
  }
  head.factory = scaled;
  head.ratio = scale->GetScaleRatio();
  // Null entries stay null, so a geometry keeps its recorded position. A single geometry without
  // an image empties the list, so a caller never gets a partial set of inputs; factory and ratio
  // remain filled in that case.
  for (QelGeometry* geometry : read) {
    QelGeometry* image = geometry ? scale->ReadImage(geometry) : nullptr;
    if (geometry && !image) {
      QelVyrnull();
      head.geometries.clear();
      return head;
    }
    head.geometries.push_back(image);
  }
  return head;
}

void WriteSurfaceRecordHead(QelVyrStream& stream, QelSoftwareConfiguration* configuration,
                            const std::vector<const QelGeometry*>& geometries) {
  QelExtVyrReplay::StreamConfig(configuration, stream);
  // The count has to precede the block, since the reader passes it to ReadGeometryBlock. Changing
  // the order here means changing ReadSurfaceRecordHead as well.
  stream.WriteLong(int(geometries.size()), "");
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(geometries), "InputGeometry");
}

void WriteSurfacePack(QelVyrStream& stream, const QelSurface* surface,
                      QelSoftwareConfiguration* configuration) {
  QelGeometryPack pack(configuration);
  pack.AddSurface(const_cast<QelSurface*>(surface));
  // ValidateSurfacePack reads this long and drops its value; removing it on one side only would
  // shift what is read after it.
  stream.WriteLong(1, "");
  pack.Stream(stream);
}

bool ValidateSurfacePack(QelVyrStream& stream, QelVyrOutput& output, const QelSurface* surface,
                         QelSoftwareConfiguration* configuration, bool rescale, bool compareNets) {
  stream.ReadLong("");
  QelGeometryPack recorded(configuration), current(configuration);
  // The rescale flag concerns the recorded pack alone; the current pack takes the surface as it
  // stands.
  recorded.UnStream(stream, rescale);
  current.AddSurface(const_cast<QelSurface*>(surface));
  const QelTolerance* tolerance =
      surface->GetFactory() ? surface->GetFactory()->GetTolerance() : &QelGetDefaultTolerance();
  const double length = tolerance->GetResolution();
  const auto diagnostic = recorded.Compare(current, output, length, length);
  // A warning fails the validation just as a KO does.
  if (diagnostic == QelVyrOperator::QelCheckWarning || diagnostic == QelVyrOperator::QelCheckKO) {
    return false;
  }
  // The net comparison needs exactly one geometry on each side, both NURBS. Otherwise the pack
  // comparison above has already decided and the answer is true.
  if (!compareNets || recorded.GetSize() != 1 || current.GetSize() != 1) return true;
  const auto* r = QelCast<QelNurbsSurface>(recorded.GetGeometry(1));
  const auto* n = QelCast<QelNurbsSurface>(current.GetGeometry(1));
  if (!r || !n) return true;
  return CompareNurbsNets(r, n, configuration, output);
}

namespace {

// Compares exactly, without tolerance, which suits flags, degrees and counts. Callers put the call
// before "&& same" so that it still runs and prints after an earlier mismatch; the other order
// would stop at the first difference.
template <class Value>
bool SameField(QelVyrOutput& output, const char* what, const char* field, Value reference,
               Value current) {
  if (reference == current) return true;
  output << what << field << " ref = " << reference << " new = " << current << "\n";
  return false;
}

bool CompareKnots(const QelKnotVector* r, const QelKnotVector* n, double tolerance,
                  QelVyrOutput& output) {
  // A missing reference accepts whatever the new side holds, while a missing new vector against an
  // existing reference fails without a printed line.
  if (!r) return true;
  if (!n) return false;
  const char* what = " Validate KnotVector KO output field ";
  bool same = SameField(output, what, "IsPeriodic()", r->IsPeriodic(), n->IsPeriodic());
  same = SameField(output, what, "IsUniform()", r->IsUniform(), n->IsUniform()) && same;
  same = SameField(output, what, "GetDegree()", r->GetDegree(), n->GetDegree()) && same;
  same =
      SameField(output, what, "GetNumberOfKnots()", r->GetNumberOfKnots(), n->GetNumberOfKnots()) &&
      same;
  same = SameField(output, what, "GetNumberOfControlPoints()", r->GetNumberOfControlPoints(),
                   n->GetNumberOfControlPoints()) &&
         same;
  same = SameField(output, what, "GetNumberOfArcs()", r->GetNumberOfArcs(), n->GetNumberOfArcs()) &&
         same;
  same =
      SameField(output, what, "GetIndexOffset()", r->GetIndexOffset(), n->GetIndexOffset()) && same;
  // The loop below indexes both vectors with the knot count of r, so it may start only once the
  // counts agree.
  if (!same) return false;
  for (int k = 1; k <= r->GetNumberOfKnots(); ++k) {
    const double vr = r->GetKnotValue(k), vn = n->GetKnotValue(k);
    const int mr = r->GetKnotMultiplicity(k), mn = n->GetKnotMultiplicity(k);
    // Value and multiplicity are judged separately: with a tolerance of 0.001, values 0.5 and
    // 0.5004 pass, but multiplicities 1 and 2 fail even at equal values.
    if (std::abs(vr - vn) > tolerance || mr != mn) {
      output << " Validate KnotVector KO Knot N" << k << " : "
             << " Multiplicity ref = " << mr << " new = " << mn << " Value ref = " << vr
             << " new = " << vn << " delta = " << vn - vr << "\n";
      same = false;
    }
  }
  return same;
}

}  // namespace

bool CompareNurbsNets(const QelNurbsSurface* recordedSurface, const QelNurbsSurface* currentSurface,
                      QelSoftwareConfiguration* configuration, QelVyrOutput& output) {
  // The recorded surface decides the tolerance for both sides, with the default one when it has no
  // factory. Neither surface may be null, as the caller has checked.
  const QelTolerance* tolerance = recordedSurface->GetFactory()
                                      ? recordedSurface->GetFactory()->GetTolerance()
                                      : &QelGetDefaultTolerance();
  const QelMathNurbsBipar r(configuration, recordedSurface, nullptr, tolerance);
  const QelMathNurbsBipar n(configuration, currentSurface, nullptr, tolerance);
  const double length = tolerance->GetResolution();
  const double weightTolerance = tolerance->GetNoiseRatio();
  const double knotTolerance = tolerance->GetNoiseLength();
  const char* what = " Validate MultiForm KO output field ";
  bool same = SameField(output, what, "IsRational()", r.IsRational(), n.IsRational());
  same = SameField(output, what, "GetDegreeU()", r.GetDegreeU(), n.GetDegreeU()) && same;
  same = SameField(output, what, "GetDegreeV()", r.GetDegreeV(), n.GetDegreeV()) && same;
  same = SameField(output, what, "IsLimitedU()", r.IsLimitedU(), n.IsLimitedU()) && same;
  same = SameField(output, what, "IsLimitedV()", r.IsLimitedV(), n.IsLimitedV()) && same;
  same = SameField(output, what, "GetIndexOffsetU()", r.GetIndexOffsetU(), n.GetIndexOffsetU()) &&
         same;
  same = SameField(output, what, "GetIndexOffsetV()", r.GetIndexOffsetV(), n.GetIndexOffsetV()) &&
         same;
  same = SameField(output, what, "GetNumberOfCPsU()", r.GetNumberOfCPsU(), n.GetNumberOfCPsU()) &&
         same;
  same = SameField(output, what, "GetNumberOfCPsV()", r.GetNumberOfCPsV(), n.GetNumberOfCPsV()) &&
         same;
  // The loops below use the pole counts of r to index n, so differing counts have to end the
  // comparison here.
  if (!same) return false;
  for (int i = 1; i <= r.GetNumberOfCPsU(); ++i) {
    for (int j = 1; j <= r.GetNumberOfCPsV(); ++j) {
      const QelMathPoint& pr = r.GetOneControlPoint(i, j);
      const QelMathPoint& pn = n.GetOneControlPoint(i, j);
      const double distance = pr.DistanceTo(pn);
      if (distance * distance > length * length) {
        output << " Validate Bipar     KO"
               << " U" << i << " V" << j << " Ref = " << pr << " New = " << pn
               << " Dist = " << distance << "\n";
        same = false;
      }
      // Both sides agree on being rational at this point, so testing r is enough to read the
      // weights of n.
      if (r.IsRational()) {
        const double wr = r.GetOneWeight(i, j), wn = n.GetOneWeight(i, j);
        if (std::abs(wr - wn) > weightTolerance) {
          output << " Validate Bipar     KO"
                 << " U" << i << " V" << j << " Weight Ref = " << wr << " New = " << wn
                 << " Delta = " << wn - wr << "\n";
          same = false;
        }
      }
    }
  }
  // Knots are compared even after pole differences, so a single run lists the differences of the
  // poles, the weights and both knot vectors.
  same = CompareKnots(r.GetKnotVectorU(), n.GetKnotVectorU(), knotTolerance, output) && same;
  same = CompareKnots(r.GetKnotVectorV(), n.GetKnotVectorV(), knotTolerance, output) && same;
  return same;
}

void TraceSurfaceReplayScale(double recordedScale, double runScale) {
  QelVyrOutput::GetOut() << " *** XScale. recorded scale = " << recordedScale
                         << " Run scale = " << runScale << " traces scale = " << runScale / runScale
                         << " ***" << std::endl;
}

void DumpSurfaceReplayScales(QelVyrOutput& output, QelSoftwareConfiguration* configuration,
                             double recordedScale, int loadedFromReplay, double loadScalingFactor,
                             double scale) {
  // A null configuration is accepted and shown as text, so the scales are still dumped.
  if (configuration) {
    configuration->Dump(output);
  } else {
    output << "Config = NULL";
  }
  output << "\n"
         << "XScale: RecordedScale = " << recordedScale << " LoadedFromReplay ? (0/1) "
         << loadedFromReplay << " LoadScalingFactor = " << loadScalingFactor << " Scale = " << scale
         << "\n";
}

}  // namespace galvorn
