/*
 * Fits an edge, or the edges of a wire, to splines and gives back a multiform, sample points, a
 * wire body and, for an edge, a new edge on the fitted curve. The setters store the settings;
 * RunOperator then takes the edge or the wire path, which leaves its results in _ResultEdge,
 * _ResultMultiForm and _Points. MakeResultBody builds on that multiform, so it runs last. The
 * fitting, orienting and joining themselves are done in edge_splines.
 */
#include <memory>
#include <vector>

#include "curve/approximation/edges/conversion_services_imp.h"
#include "curve/approximation/edges/edge_spline.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/to_wire.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"

// The conversion of an edge or a wire to a spline, and of that spline to a wire body.

namespace galvorn {

using edge_splines::Settings;

const QelString QelFrFConversionServicesToSplines::_OperatorId("QelFrFConversionServicesToSplines");

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

}  // namespace

QelFrFConversionServicesToSplinesImp::QelFrFConversionServicesToSplinesImp(QelGeoFactory* factory,
                                                                           const QelTopData* data,
                                                                           QelBody* body,
                                                                           QelEdge* edge)
    : QelFrFConversionServicesToSplines(factory, data),
      _InputBody(body),
      _InputEdge(edge),
      _HasTopData(data != nullptr),
      _Deviation(factory ? factory->GetResolution(0) : 0.001) {}

// The operator keeps the edge until GetResult(QelEdge*&) clears _OwnsResultEdge, so an edge that
// was not fetched is taken out of the factory here.
QelFrFConversionServicesToSplinesImp::~QelFrFConversionServicesToSplinesImp() {
  if (_OwnsResultEdge && _ResultEdge && GetFactory()) GetFactory()->Remove(_ResultEdge);
}

// A maxArcs or maxDegree of 0 or less is stored as given, and FitEdge then sets no such bound.
void QelFrFConversionServicesToSplinesImp::SetConversioParams(double deviation, int maxArcs,
                                                              int maxDegree) {
  QelRequireFinite(deviation, "deviation", QelInputErrorClass::kOperator);
  _Deviation = deviation;
  _MaxArcs = maxArcs;
  _MaxDegree = maxDegree;
}

void QelFrFConversionServicesToSplinesImp::ConstraintsExtremities(int order) {
  _Constraint =
      order == QelFrFTangentCont || order == QelFrFCurvatureCont ? order : QelFrFPointCont;
}

// Ownership passes to the caller, so a second call without a new run gives null.
void QelFrFConversionServicesToSplinesImp::GetResult(QelFrFNurbsMultiForm*& multiform) {
  multiform = _ResultMultiForm.release();
}

void QelFrFConversionServicesToSplinesImp::GetResult(QelEdge*& edge) {
  edge = _ResultEdge;
  _OwnsResultEdge = 0;
}

// Imposes the end constraint, unlike the other conversions here, and asks FitEdge for the
// deviation: the larger of the fit's own figure and the distance measured against the edge.
int QelFrFConversionServicesToSplinesImp::FittingEdge(QelSoftwareConfiguration* configuration) {
  QelGeoFactory* const factory = GetFactory();
  double deviation = 0.0;
  std::unique_ptr<QelFrFNurbsMultiForm> fitted = edge_splines::FitEdge(
      factory, configuration, _InputEdge,
      Settings{_MaxArcs, _MaxDegree, _Deviation, true, _Constraint}, &deviation);
  if (!fitted) return kFailure;
  _AchievedDeviation = deviation;
  QelTemporary<QelNurbsCurve> curve(fitted->ConvertToNurbsCurve(factory));
  fitted.reset();
  if (!curve) return kFailure;
  // A null from Recreate is no failure: the converted curve stays in use.
  if (QelNurbsCurve* const recreated = edge_splines::Recreate(factory, *curve)) {
    curve.Reset(recreated);
  }
  _ResultEdge = edge_splines::CreateEdgeOnCurve(factory, curve.Get());
  if (!_ResultEdge) return kFailure;
  // The new edge lies on this curve, so the temporary has to let go of it, and not before the edge
  // exists.
  curve.Release();
  return kSuccess;
}

int QelFrFConversionServicesToSplinesImp::ConvertEdgeCurveToSpline(
    QelSoftwareConfiguration* configuration) {
  std::unique_ptr<QelFrFNurbsMultiForm> fitted = edge_splines::FitEdge(
      GetFactory(), configuration, _InputEdge, Settings{_MaxArcs, _MaxDegree, _Deviation});
  if (!fitted) return kFailure;
  // Sampling reads *fitted, so it must precede the move, which empties the pointer.
  _Points = edge_splines::SamplePoles(*fitted);
  _ResultMultiForm = std::move(fitted);
  return kSuccess;
}

int QelFrFConversionServicesToSplinesImp::ConvertWireToSpline(
    QelSoftwareConfiguration* configuration) {
  QelGeoFactory* const factory = GetFactory();
  // Cleared first so that an early return leaves no points, which RunOperator reads as failure.
  _Points.RemoveAll();
  const QelWire* const wire = _InputBody ? _InputBody->GetWire() : nullptr;
  if (!factory || !configuration || !wire) return kFailure;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
  for (int rank = 1; rank <= wire->GetNbEdges(); ++rank) {
    std::unique_ptr<QelFrFNurbsMultiForm> piece = edge_splines::FitEdge(
        factory, configuration, wire->GetEdge(rank), Settings{_MaxArcs, _MaxDegree, _Deviation});
    // An edge that gives no spline, as one shorter than the resolution, cannot be chained.
    if (!piece) return kFailure;
    pieces.push_back(std::move(piece));
  }
  const double resolution = factory->GetResolution(0);
  // SnapAndJoin moves the start of each piece onto the end of the one before, so the pieces must
  // run head to tail by then. For the first two, readings within the resolution of the nearest
  // count as ties, and the fewest reversals win.
  edge_splines::OrientPieces(pieces, resolution, edge_splines::TieRule::kFewestReversals);
  std::unique_ptr<QelFrFNurbsMultiForm> joined =
      edge_splines::SnapAndJoin(configuration, pieces, resolution);
  // The size of the angle plays no part here; a value above 0 turns the smoothing on. At degree 5,
  // MakeC2 gives inner knots multiplicity 3 (5 - 2) and the end knots 6.
  if (_SharpnessAngle > 0) edge_splines::MakeC2(*joined, factory->GetTolerance());
  _Points = edge_splines::SamplePoles(*joined);
  _ResultMultiForm = std::move(joined);
  return kSuccess;
}

int QelFrFConversionServicesToSplinesImp::ConvertWireToSpline(
    QelSoftwareConfiguration* configuration, double spacing) {
  if (ConvertWireToSpline(configuration) != kSuccess || _Points.Size() < 2) {
    _Points.RemoveAll();
    return kFailure;
  }
  // With spacing 5 and points at 0, 3, 6 and 8 on a line, 3 is dropped, 6 is kept, then the last
  // point 8 replaces 6, which leaves 0 and 8. The multiform is not thinned, so the body keeps its
  // shape.
  _Points = edge_splines::Thin(_Points, spacing);
  return kSuccess;
}

// Needs _ResultMultiForm to be set, which RunOperator tests before the call.
int QelFrFConversionServicesToSplinesImp::MakeResultBody(QelSoftwareConfiguration* configuration) {
  QelGeoFactory* const factory = GetFactory();
  int count = 0;
  std::unique_ptr<QelNurbsCurve*[]> curves(
      _ResultMultiForm->ConvertToC2NurbsCurves(factory, count, 0.0));
  QelChainRef chain = QelChainRef::Adopt(
      CreateCompositeCurve(count, reinterpret_cast<QelCurve* const*>(curves.get())));
  chain->SetSoftwareConfiguration(configuration);
  QelRef<QelFrFConvertCCVToWire> toWire = QelRef<QelFrFConvertCCVToWire>::Adopt(
      QelPGMCreateFrFConvertCCVToWire(factory, GetTopData(), chain.Get(), 0, -1, nullptr));
  if (!toWire) return kFailure;
  toWire->Run();
  _ResultBody = toWire->GetResult();
  toWire.Reset();
  // The body holds the curves; they leave the factory with the chain.
  chain->SetFactory(factory);
  chain->SetRemoveCurvesOnRelease(1);
  return kSuccess;
}

int QelFrFConversionServicesToSplinesImp::RunOperator() {
  _ResultBody = nullptr;
  QelGeoFactory* const factory = GetFactory();
  if (!factory || (!_InputBody && !_InputEdge) || !_HasTopData) return kFailure;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (_InputBody && QelPGMTopTools::IsAVyrPolyhedralTopology(_InputBody)) {
    out << " Error : check BodyPH in Input ---- "
        << "\n";
    return kFailure;
  }
  QelGeoFactoryProtected* const protectedFactory = GetFactoryProtectedInterface(factory);
  QelSoftwareConfiguration* const configuration = GetTopData()->GetSoftwareConfiguration();
  if (!protectedFactory || !configuration) return kFailure;

  int status = kSuccess;
  // The status comes from the results left behind, not from the return values. An edge run
  // succeeds with either the new edge or the multiform, and without the multiform it has no body.
  // FitEdge can also raise an error, for a deviation below the rounding of the points.
  if (_InputEdge) {
    FittingEdge(configuration);
    ConvertEdgeCurveToSpline(configuration);
    status = !_ResultMultiForm && !_ResultEdge ? kFailure : kSuccess;
  } else if (_InputBody) {
    // A spacing no larger than the resolution, such as the default 0, keeps the full list of
    // points.
    if (_Distribution > factory->GetResolution(0)) {
      ConvertWireToSpline(configuration, _Distribution);
    } else {
      ConvertWireToSpline(configuration);
    }
    status = _Points.IsEmpty() ? kFailure : kSuccess;
  } else {
    out << "invalid data ----"
        << "\n";
    status = kFailure;
  }
  // A failure here overrides the status, even when the new edge was made.
  if (_ResultMultiForm && _Points.Size() >= 2 && MakeResultBody(configuration) != kSuccess) {
    return kFailure;
  }
  return status;
}

QelFrFConversionServicesToSplines* QelCreateConversionServicesToSplines(QelGeoFactory* factory,
                                                                        QelTopData* data,
                                                                        QelBody* wire) {
  return new QelFrFConversionServicesToSplinesImp(factory, data, wire, nullptr);
}

QelFrFConversionServicesToSplines* QelCreateConversionServicesToSplines(QelGeoFactory* factory,
                                                                        QelTopData* data,
                                                                        QelEdge* edge) {
  return new QelFrFConversionServicesToSplinesImp(factory, data, nullptr, edge);
}

}  // namespace galvorn
