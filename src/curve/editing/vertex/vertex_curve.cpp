/*
 * Gives pole-level access to a curve that is either a NURBS curve with poles in space or a p-NURBS
 * with poles in the (u, v) of its support, and reads, writes and compares such curves in replay
 * records. Both kinds pass their poles as `QelMathPoint`; for a p-NURBS the first two coordinates
 * are u and v and the third is 0. The accessors test `_Nurbs` first and fall back on `_PNurbs`.
 * Writing and validation share one layout, a number followed by a geometry pack, so the two must
 * change together.
 */
#include "curve/editing/vertex/vertex_curve.h"

#include <algorithm>
#include <memory>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

// Null when neither pointer is set.
QelCurve* VertexCurve::Curve() const {
  return _Nurbs ? static_cast<QelCurve*>(_Nurbs) : static_cast<QelCurve*>(_PNurbs);
}

QelSurface* VertexCurve::Support() const { return _PNurbs ? _PNurbs->GetSupport() : nullptr; }

const QelKnotVector* VertexCurve::Knots() const {
  if (_Nurbs) return _Nurbs->GetKnotVector();
  return _PNurbs ? _PNurbs->GetKnotVector() : nullptr;
}

// Without a curve the count is 0, which also keeps the loop in `Weights` from touching a null
// pointer.
int VertexCurve::Count() const {
  if (_Nurbs) return _Nurbs->GetNumberOfControlPoints();
  return _PNurbs ? _PNurbs->GetNumberOfControlPoints() : 0;
}

bool VertexCurve::IsRational() const {
  return _Nurbs ? _Nurbs->IsRational() : _PNurbs && _PNurbs->IsRational();
}

// The weight of rank i lands at index i - 1, in the order `SetAll` passes them back.
std::vector<double> VertexCurve::Weights() const {
  std::vector<double> weights;
  for (int i = 1; i <= Count(); ++i) {
    weights.push_back(_Nurbs ? _Nurbs->GetOneWeight(i) : _PNurbs->GetOneWeight(i));
  }
  return weights;
}

// The rank counts from 1, and one of the two curves must be set: unlike `Count`, this has no
// fallback.
QelMathPoint VertexCurve::Get(int rank) const {
  if (_Nurbs) return _Nurbs->GetOneControlPoint(rank);
  const QelSurParam uv = _PNurbs->GetOneControlPoint(rank);
  return {uv.GetU(), uv.GetV(), 0.0};
}

// Keeps a p-NURBS pole within the limits of its support. With u in [0, 1] and v in [0, 2], the
// pole (1.3, -0.5) becomes (1, 0). A NURBS curve has no support here, so its pole comes back
// unchanged.
QelMathPoint VertexCurve::Clamp(const QelMathPoint& pole) const {
  const QelSurface* support = Support();
  if (!support) return pole;
  const QelSurLimits& box = support->GetLimits();
  return {std::clamp(pole[0], box.GetULow(), box.GetUHigh()),
          std::clamp(pole[1], box.GetVLow(), box.GetVHigh()), 0.0};
}

void VertexCurve::Set(int rank, const QelMathPoint& pole) const {
  if (_Nurbs) {
    _Nurbs->SetOneControlPoint(rank, pole);
    return;
  }
  const QelMathPoint inside = Clamp(pole);
  _PNurbs->SetOneControlPoint(rank, QelSurParam(inside[0], inside[1]));
}

// Replaces the poles and keeps knots, weights and rationality, so `poles` must hold as many
// entries as the curve has now. Knots and weights are copied out first, so that `Set` is not given
// references into the curve it rewrites.
void VertexCurve::SetAll(const std::vector<QelMathPoint>& poles) const {
  const QelKnotVector knots = *Knots();
  const bool rational = IsRational();
  const std::vector<double> weights = Weights();
  if (_Nurbs) {
    _Nurbs->Set(knots, rational, poles, rational ? weights.data() : nullptr, 1);
    return;
  }
  QelSurface* support = Support();
  if (!support) QelVyrRaiseNull();
  // The poles go in as one flat array u1, v1, u2, v2, two numbers for each pole.
  std::vector<double> uv;
  for (const QelMathPoint& pole : poles) {
    const QelMathPoint inside = Clamp(pole);
    uv.push_back(inside[0]);
    uv.push_back(inside[1]);
  }
  _PNurbs->Set(knots, rational, uv.data(), rational ? weights.data() : nullptr, 1);
}

VertexRecordHead ReadVertexRecordHead(QelVyrStream& stream, const char* loaderName,
                                      short versionOfStream) {
  if (versionOfStream > 1) {
    QelVyrOutput::GetOut() << loaderName << " CAUTION data level = " << versionOfStream << " > "
                           << 1 << "(software version)"
                           << " ==> data lost or misbehaviour" << std::endl;
    qelvyrerror();
  }
  VertexRecordHead head;
  if (versionOfStream < 1) return head;  // such a record holds no input
  head.configuration.SetSoftwareConfiguration(QelExtVyrReplay::UnStreamConfig(stream));
  const int count = stream.ReadLong("");
  // `front()` is undefined on an empty vector, so a count below 1 stops here; the head then
  // carries the configuration but no curve.
  if (count < 1) {
    QelVyrnull();
    return head;
  }
  const std::vector<QelGeometry*> geometries = stream.ReadGeometryBlock(count, "InputGeometry");
  QelCurve* curve = QelCast<QelCurve>(geometries.front());
  if (!curve) {
    QelVyrnull();
    return head;
  }
  // The curve at the scale of the replay. Without its factory, a scaled factory or an image the
  // record cannot be replayed: that is raised.
  QelGeoFactory* factory = curve->GetFactory();
  if (!factory) QelVyrRaiseNull();
  // Taken from the curve's own factory, before scaling may put another one in its place.
  head.recordedScale = factory->GetTolerance()->GetScale();
  const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
  scale->SetFactory(factory);
  // A non-zero return counts as failure.
  if (scale->ApplyScale()) QelVyrRaiseNull();
  QelGeoFactory* scaled = scale->GetScaledFactory();
  if (!scaled) QelVyrRaiseNull();
  // A separate scaled factory can carry another build version than the recorded one; the recorded
  // version is then forced. When both are the same factory there is nothing to align.
  if (scaled != factory &&
      QelVyrDebug::GetVyrBuildVersion(scaled) != QelVyrDebug::GetVyrBuildVersion(factory)) {
    QelExtVyrReplayForceUnstreamVersion(1, QelVyrDebug::GetVyrBuildVersion(factory));
  }
  head.factory = scaled;
  head.ratio = scale->GetScaleRatio();
  // The head gets the image and the scaled factory together, not the curve that was read from the
  // stream.
  head.curve = QelCast<QelCurve>(scale->ReadImage(curve));
  if (!head.curve) QelVyrRaiseNull();
  return head;
}

void WriteVertexCurve(QelVyrStream& stream, const VertexCurve& curve,
                      QelSoftwareConfiguration* configuration) {
  QelGeometryPack pack(configuration);
  pack.AddCurve(curve.Curve());
  // The number of curves, ahead of the pack; `ValidateVertexCurve` has to consume it before it
  // unstreams.
  stream.WriteLong(1, "");
  pack.Stream(stream);
}

bool ValidateVertexCurve(QelVyrStream& stream, QelVyrOutput& output, const VertexCurve& curve,
                         QelSoftwareConfiguration* configuration, bool rescale) {
  // Read only to move the stream on to the pack.
  stream.ReadLong("");
  QelGeometryPack recorded(configuration), current(configuration);
  recorded.UnStream(stream, rescale);
  current.AddCurve(curve.Curve());
  // The resolution of the current curve's factory serves as both tolerances of the comparison.
  const double length = curve.Curve()->GetFactory()->GetResolution(0);
  const auto diagnostic = recorded.Compare(current, output, length, length);
  // A warning fails the validation just as a KO does; any other diagnostic passes.
  return diagnostic != QelVyrOperator::QelCheckWarning && diagnostic != QelVyrOperator::QelCheckKO;
}

// The last figure is a quotient: a run scale of 1000 with an operator scale of 10 prints 100.
void TraceReplayScale(double recordedScale, double runScale, double operatorScale) {
  QelVyrOutput::GetOut() << " *** XScale. recorded scale = " << recordedScale
                         << " Run scale = " << runScale
                         << " traces scale = " << runScale / operatorScale << " ***" << std::endl;
}

}  // namespace galvorn
