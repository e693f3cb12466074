/*
 * Runs an analyser on a sweep surface to find a cone, cylinder or torus of the same shape, and
 * works out how the u and v of the two surfaces correspond. Setup picks the tolerance and the
 * shapes to search, and the run keeps the found surface with its bilinear mapping. The orientation
 * is then read from that mapping or, without one, from comparing corners. The remaining methods
 * write the inputs to a stream, dump them, and rebuild a detector from such a stream, so Setup has
 * to come before the run in a replay too.
 */
#include <cmath>
#include <memory>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/analysis/surface_to_canonic.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/operator/canonic_recognition.h"

namespace galvorn {

namespace {

// Zero stands for no usable surface; the loader skips its lookup for tag 0 and sets the detector
// up with a null surface.
int TagOf(const QelSurface* surface) {
  return surface != nullptr && IsValidGeometricObject(surface)
             ? static_cast<int>(surface->GetPersistentTag())
             : 0;
}

/// The corners of the parameter domain and the unit diagonal into the surface at each.
struct Corners {
  QelMathPoint points[4];
  QelMathVector diagonals[4];
};

/// Corner c: bit 0 for u high, bit 1 for v high.
Corners CornersOf(const QelSurface* surface) {
  Corners corners;
  double u0, v0, u1, v1;
  surface->GetLimits().GetExtremities(u0, v0, u1, v1);
  for (int c = 0; c < 4; ++c) {
    const QelSurParam param((c & 1) ? u1 : u0, (c & 2) ? v1 : v0);
    QelMathVector du, dv;
    surface->EvalFirstDeriv(param, du, dv);
    corners.points[c] = surface->EvalPoint(param);
    // At the high end of a parameter its derivative points out of the domain, so the sign is
    // turned. Corner 0 adds the two unit derivatives, corner 3 (u and v high) adds their
    // opposites, and corner 1 turns du alone.
    const QelMathVector inward =
        du.Normalized() * ((c & 1) ? -1.0 : 1.0) + dv.Normalized() * ((c & 2) ? -1.0 : 1.0);
    corners.diagonals[c] = inward.Normalized();
  }
  return corners;
}

}  // namespace

const QelString* GetQelSweepCanonicSurfaceDetectorDefaultOperatorId() {
  static const QelString identifier("QelSweepCanonicSurfaceDetector");
  return &identifier;
}

QelSweepCanonicSurfaceDetector::QelSweepCanonicSurfaceDetector(QelGeoFactory* factory,
                                                               const QelTopData* data)
    : QelTopOperator(factory, data), _Factory(factory) {
  _Configuration = data != nullptr ? data->GetSoftwareConfiguration() : nullptr;
  // This reference is given back in the destructor, so the configuration outlives the detector's
  // use of it.
  if (_Configuration != nullptr) _Configuration->AddRef();
  _Level = GetVyrLevel(_Configuration, "");
}

QelSweepCanonicSurfaceDetector::~QelSweepCanonicSurfaceDetector() {
  // The analyser is destroyed first, so it no longer exists when the surface it handed out is
  // removed from the factory.
  _Analyser.reset();
  if (_OutputOwned && _Canonical != nullptr && _Factory != nullptr) _Factory->Remove(_Canonical, 0);
  _Canonical = nullptr;
  if (_Configuration != nullptr) _Configuration->Release();
  _SweepSurface = nullptr;
}

const QelString* QelSweepCanonicSurfaceDetector::GetOperatorId() const {
  return GetQelSweepCanonicSurfaceDetectorDefaultOperatorId();
}

void QelSweepCanonicSurfaceDetector::Setup(QelSurface* sweepSurface, int mode) {
  _SweepSurface = sweepSurface;
  _Mode = mode;
  const double resolution = _Factory != nullptr ? _Factory->GetResolution(0) : 0.0;
  // MatchCorners uses the same tolerance for its corner distances. With a resolution of 0.001,
  // levels below the threshold work with 0.0005 and the others with 0.001.
  _Tolerance = _Level >= QelVyrVersionLevel_Sweep_CanonicSurfacesDetectionTolerance
                   ? resolution
                   : 0.5 * resolution;
  _Analyser.reset(QelCreateSurfaceToCanonic(_Factory, _Configuration, sweepSurface, _Tolerance,
                                            QelSkillAdvanced));
  _TryTorus = _Level >= QelVyrVersionLevel_Sweep_TorusDetection ? 1 : 0;
  // The mode is read by decimal digits. A zero units digit asks for no search, and a non-zero tens
  // digit adds the general cylinder. Mode 1 therefore searches the iso cone and iso cylinder, mode
  // 11 adds SearchCylinder, and mode 10 requests nothing; the torus depends on the level instead.
  if (_Analyser && _Mode % 10 != 0) {
    _Analyser->SearchIsoCone();
    _Analyser->SearchIsoCylinder();
    if ((_Mode / 10) % 10 != 0) _Analyser->SearchCylinder();
    if (_TryTorus) {
      _Analyser->SearchTorus();
      _Analyser->SearchNoIsoTore();
    }
  }
}

int QelSweepCanonicSurfaceDetector::RunOperator() {
  // There is no analyser before Setup or when its creation gave none; the run then ends with 1 and
  // leaves earlier results alone.
  if (!_Analyser) return 1;
  const int answer = _Analyser->Run();
  // The surface of a former run is removed before its pointer is overwritten, or nothing would be
  // left to remove it later.
  if (_OutputOwned && _Canonical != nullptr) _Factory->Remove(_Canonical, 0);
  _Canonical = _Analyser->GetSurface();
  // From here on the detector owns the surface and removes it at the next run or in the
  // destructor, as long as this flag stays set.
  _OutputOwned = 1;
  _MappingFound = _Analyser->GetBilinearMapping(_Mapping) ? 1 : 0;
  return answer;
}

// Asks the analyser rather than handing out _Canonical, which the detector removes when it is
// destroyed. RecognizeCanonicSurface passes the surface it gets here to a piece that outlives its
// local detector.
QelSurface* QelSweepCanonicSurfaceDetector::GetCandidate() const {
  return _Analyser ? _Analyser->GetSurface() : nullptr;
}

bool QelSweepCanonicSurfaceDetector::GetBilinearMapping(QelMathTransformation2D& map) const {
  // The argument is left untouched in this case, so callers must test the return value before they
  // read the mapping.
  if (!_MappingFound) return false;
  map = _Mapping;
  return true;
}

bool QelSweepCanonicSurfaceDetector::GetCanonicOrientation(bool& swap, int& orientU, int& orientV) {
  swap = false;
  orientU = orientV = 1;
  if (_MappingFound) {
    double a, b, c, d, t1, t2;
    _Mapping.GetCoef(a, b, c, d, t1, t2);
    // The mapping is regular when each parameter of one surface depends on a single parameter of
    // the other: a and d zero means exchanged axes, b and c zero means matching ones. The
    // comparison with zero is exact, so even a tiny mixed term makes the method return false.
    swap = a == 0.0 && d == 0.0;
    if (!(swap || (b == 0.0 && c == 0.0))) return false;
    // The signs come from the two coefficients that are in use. With a = d = 0, b = -2 and c = 3
    // the result is a swap with orientU -1 and orientV 1.
    orientU = (swap ? b : a) < 0.0 ? -1 : 1;
    orientV = (swap ? c : d) < 0.0 ? -1 : 1;
    return true;
  }
  return MatchCorners(swap, orientU, orientV);
}

/// The first of the eight ways of laying the canonical surface's corners on the sweep surface's
/// that puts every corner within the tolerance (and, in the first of two passes, the diagonals
/// within 30 degrees).
bool QelSweepCanonicSurfaceDetector::MatchCorners(bool& swap, int& orientU, int& orientV) {
  QelSurface* canonical = _Canonical != nullptr ? _Canonical : nullptr;
  if (canonical == nullptr || _SweepSurface == nullptr) return false;
  const Corners sweep = CornersOf(_SweepSurface), target = CornersOf(canonical);
  // On a closed surface some corners coincide, so positions alone can fit several layouts. Newer
  // levels therefore compare the diagonals as well in a first pass, and fall back to positions
  // alone in the second.
  const int passes =
      _Level >= QelVyrVersionLevel_Sweep_EquivalentPointOnClosedCanonicSurface ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    const bool withDiagonals = passes == 2 && pass == 1;
    // The unswapped layout with both signs positive is tried first, so it wins when several
    // layouts fit.
    for (int s = 0; s < 2; ++s) {
      for (int ou : {1, -1}) {
        for (int ov : {1, -1}) {
          bool all = true;
          for (int c = 0; c < 4 && all; ++c) {
            const int su = (c & 1) ? 1 : 0, sv = (c & 2) ? 1 : 0;
            // The canonical corner that the sweep corner (su, sv) falls on.
            int tu = s ? sv : su, tv = s ? su : sv;
            // The signs apply to the canonical parameters, after the swap. With s = 1, ou = -1 and
            // ov = 1, sweep corner 1 (su 1, sv 0) gives tu 0 and tv 1; turning tu makes it 1, so
            // the target is corner 3.
            if (ou < 0) tu = 1 - tu;
            if (ov < 0) tv = 1 - tv;
            const int t = tu | (tv << 1);
            all = sweep.points[c].DistanceTo(target.points[t]) <= _Tolerance;
            if (all && withDiagonals) all = sweep.diagonals[c].Dot(target.diagonals[t]) > 0.866;
          }
          if (all) {
            swap = s == 1;
            orientU = ou;
            orientV = ov;
            return true;
          }
        }
      }
    }
  }
  return false;
}

// ---- Record and replay ----

QelExtVyrReplay* QelSweepCanonicSurfaceDetector::IsRecordable(short& levelOfRuntime,
                                                              short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 1, 1);
}

void QelSweepCanonicSurfaceDetector::RequireDefinitionOfInputAndOutputObjects() {
  if (_SweepSurface != nullptr) AddInputObject(_SweepSurface, kInputRole);
}

void QelSweepCanonicSurfaceDetector::WriteInput(QelVyrStream& stream) {
  QelTopOperator::WriteInput(stream);
  _Recorded = 1;
  const int tag = TagOf(_SweepSurface);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "write in stream, "
      << "(long)   "
      << "   " << tag << " SweepSurface" << std::endl;
  // The loader reads a long and then a short under these names, so order, type and name have to
  // change in both places together.
  stream.WriteLong(tag, "SweepSurface");
  out << "write in stream, "
      << "(short)  "
      << "   " << _Mode << " Mode" << std::endl;
  stream.WriteShort(static_cast<short>(_Mode), "Mode");
}

void QelSweepCanonicSurfaceDetector::Dump(QelVyrOutput& output) {
  output << "----- QelSweepCanonicSurfaceDetector" << std::endl;
  output << " VyrLevel        :" << _Level << std::endl;
  output << " SweepSurfaceTag :" << TagOf(_SweepSurface) << std::endl;
  output << " Mode            :" << _Mode << std::endl;
  output << " Try torus       :" << _TryTorus << std::endl;
  output << " Tolerance       :" << _Tolerance << std::endl;
  if (_Analyser) {
    output << "----- (QelSurfaceToCanonic) (dump may be partial)" << std::endl;
    _Analyser->Dump(output);
  }
  output << "----------------------------------------" << std::endl;
}

void QelSweepCanonicSurfaceDetector::DumpOutput(QelVyrOutput& output) {
  output << "QelSweepCanonicSurfaceDetector output" << std::endl;
  // When nothing was recognised the sweep surface itself is shown; GetResult falls back in the
  // same way.
  const QelSurface* shown = _Canonical != nullptr ? _Canonical : _SweepSurface;
  output << " canonicity found          : " << (shown != nullptr ? shown->ClassName() : "none")
         << " #" << TagOf(shown) << std::endl;
  output << " bilinear mapping found     : " << _MappingFound << std::endl;
  if (_MappingFound) {
    double a, b, c, d, t1, t2;
    _Mapping.GetCoef(a, b, c, d, t1, t2);
    output << "  " << a << " " << b << " " << c << " " << d << " " << t1 << " " << t2 << std::endl;
  }
  bool swap = false;
  int orientU = 1, orientV = 1;
  const bool regular = GetCanonicOrientation(swap, orientU, orientV);
  output << " regular canonic            : " << (regular ? 1 : 0) << std::endl;
  if (regular) {
    output << " U/V Swap                   : " << (swap ? 1 : 0) << std::endl;
    output << " canonic orientation along U: " << orientU << std::endl;
    output << " canonic orientation along V: " << orientV << std::endl;
  }
  if (_Analyser) {
    output << "  QelSurfaceToCanonic output" << std::endl;
    _Analyser->DumpOutput(output);
  }
}

QelBody* QelSweepCanonicSurfaceDetector::GetResult() {
  // The body is built once and kept. A detector not marked as recorded, which WriteInput does,
  // builds none and returns the pointer as it stands.
  if (_ResultBody != nullptr || !_Recorded) return _ResultBody;
  QelFrFTopologyCallBacks* callBacks = nullptr;
  CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks);
  if (callBacks == nullptr) return nullptr;
  QelSurface* surface = _Canonical != nullptr ? _Canonical : _SweepSurface;
  callBacks->CreateBodyFromSurface(_Factory, _Configuration, surface, _ResultBody);
  // The first call got a null pointer and created the callbacks; this one gets the pointer set and
  // removes them.
  CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks);
  return _ResultBody;
}

QelVyrOperator* QelLoadQelSweepCanonicSurfaceDetector(QelVyrStream& stream,
                                                      short /*levelOfRuntime*/,
                                                      short /*versionOfStream*/) {
  auto manager = std::make_unique<QelVyrZmtScaleManager>();
  QelGeoFactory* factory = nullptr;
  QelTopData data;
  int freezeMode = 0;
  QelListPtrQelGeometry inputs, outputs;
  QelBody* result = nullptr;
  // This reads what the base class wrote ahead of the tag and the mode, and supplies the factory
  // and manager needed to turn the tag into a surface.
  QelTopOperator::LoadInOutput(stream, factory, data, freezeMode, inputs, outputs, result,
                               manager.get());
  if (factory == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const int tag = stream.ReadLong("SweepSurface");
  out << "read  in stream, "
      << "(long)   "
      << "   " << tag << " SweepSurface" << std::endl;
  QelSurface* surface = nullptr;
  if (tag != 0) {
    // The manager is asked before the factory, so its object is taken when both know the tag.
    QelGeometry* found = manager->FindObjectFromTag(static_cast<unsigned>(tag));
    if (found == nullptr) found = factory->FindObjectFromTag(static_cast<unsigned>(tag));
    surface = QelCast<QelSurface>(found);
  }
  const short mode = stream.ReadShort("Mode");
  out << "read  in stream, "
      << "(short)  "
      << "   " << mode << " Mode" << std::endl;
  auto detector = std::make_unique<QelSweepCanonicSurfaceDetector>(factory, &data);
  detector->Setup(surface, mode);
  detector->SetRecorded();
  // The manager is handed over only now; until here the unique_ptr frees it on an early return.
  detector->SetVyrZmtScaleManager(manager.release());
  return detector.release();
}

QEL_EXPORT_FUNCTION(QelLoadQelSweepCanonicSurfaceDetector);

}  // namespace galvorn
