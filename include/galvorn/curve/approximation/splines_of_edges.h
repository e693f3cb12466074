#pragma once

#include <memory>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/topology/forward.h"
#include "galvorn/platform/topology/top_operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;

/// The continuity orders of the ends of a conversion of edges.
enum QelFrFContinuityOrder : int {
  QelFrFPointCont = 0,
  QelFrFTangentCont = 1,
  QelFrFCurvatureCont = 2,
};

/// Turns the geometry of one edge, or of a wire body, into a smooth NURBS within a deviation, with
/// a bound on its degree and its arcs, and rebuilds a wire body on its C2 curves.
///
/// For an edge it also gives a new edge on the refitted curve, the multiform and sample points; for
/// a wire the joined multiform and points along it. `Run` answers 0, or 1 on failure with a trace
/// of the reason. A deviation below the rounding of an edge's points (256 units of the last place
/// of their largest coordinate), which no spline can meet, is refused before any fit with
/// `QelFrFOpeInputError` 0x20008 "deviation", naming the deviation and that rounding, by the
/// operator and the static services alike. Runs can be recorded.
class QelFrFConversionServicesToSplines : public QelTopOperator {
  QEL_DECLARE_CLASS(QelFrFConversionServicesToSplines, QelTopOperator);

 public:
  /// The identifier of the operator in records.
  static const QelString _OperatorId;

  using QelTopOperator::GetResult;

  /// 0.001 times the scale, 20 and 5 by default.
  virtual void SetConversioParams(double deviation, int maxArcs, int maxDegree) = 0;
  /// A `QelFrFContinuityOrder`.
  virtual void ConstraintsExtremities(int order) = 0;
  /// A positive angle makes the joined spline of a wire C2 at its joins; 60 by default.
  virtual void SetSharpnessAngle(double angle) = 0;
  /// The least spacing of the points of a wire.
  virtual void SetDistributionOfPoints(double spacing) = 0;

  /// The wire body of the result, which stays in the factory.
  virtual QelBody* GetBody() = 0;
  /// Replaces the list's content by the sample points.
  virtual void GetResult(QelListValQelMathPoint& points) = 0;
  /// Hands the multiform over: the operator no longer deletes it.
  virtual void GetResult(QelFrFNurbsMultiForm*& multiform) = 0;
  /// Hands the edge over: the operator no longer removes it.
  virtual void GetResult(QelEdge*& edge) = 0;

 protected:
  QelFrFConversionServicesToSplines(QelGeoFactory* factory, const QelTopData* data)
      : QelTopOperator(factory, data, kFreezeOn, std::make_unique<QelExtTopOperator>()) {}
};

/// Creates the conversion of a wire body, not run; the caller deletes it.
QelFrFConversionServicesToSplines* QelCreateConversionServicesToSplines(QelGeoFactory* factory,
                                                                        QelTopData* data,
                                                                        QelBody* wire);
/// Creates the conversion of an edge, not run.
QelFrFConversionServicesToSplines* QelCreateConversionServicesToSplines(QelGeoFactory* factory,
                                                                        QelTopData* data,
                                                                        QelEdge* edge);

/// Rebuilds a recorded conversion, not run; null for a record without edge and body.
extern "C" QelVyrOperator* QelLoadQelFrFConversionServicesToSplines(QelVyrStream& stream,
                                                                    short levelOfRuntime,
                                                                    short versionOfStream);

/// The same services as static functions. They answer 0 on success and 1 on failure. A null
/// factory, data, edge or configuration fails. Curves made on the way leave the factory.
class QelFrFUtilitiesForConversion {
 public:
  /// The spline of an edge, for the caller, and its points at the parameters of its poles.
  static int ConvertEdgeCurveToSpline(QelGeoFactory* factory, QelTopData* data, QelEdge* edge,
                                      int maxArcs, int maxDegree, double tolerance,
                                      QelFrFNurbsMultiForm*& spline,
                                      QelListValQelMathPoint& points);
  /// The points of the joined spline of the edges of a wire. A positive join flag makes it C2 at
  /// the joins.
  static int ConvertWireToSpline(QelGeoFactory* factory, QelTopData* data, QelBody* wire,
                                 int maxArcs, int maxDegree, double tolerance, double joinFlag,
                                 QelListValQelMathPoint& points);
  /// The same points, thinned so that neighbours lie at least `minStep` apart; both ends stay.
  static int ConvertWireToSpline(QelGeoFactory* factory, QelTopData* data, QelBody* wire,
                                 int maxArcs, int maxDegree, double tolerance, double joinFlag,
                                 double minStep, QelListValQelMathPoint& points);
  /// A new edge of the factory on the fitted curve, and the deviation of the fit.
  static int FittingEdge(QelGeoFactory* factory, QelTopData* data, QelEdge* edge, int maxArcs,
                         int maxDegree, double tolerance, QelEdge*& newEdge, double& maxDeviation,
                         int continuity);

 private:
  static QelEdge* CreateEdgeFromCurve(QelGeoFactory* factory, QelCurve* curve, short unused);
  static int Eval_multiform(const QelFrFNurbsMultiForm* multiform, double u, double margin,
                            QelMathPoint& point);
  static int Eval_multiform_ends(const QelFrFNurbsMultiForm* multiform, QelMathPoint& start,
                                 QelMathPoint& end);
};

}  // namespace galvorn
