#pragma once

#include <string>
#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

namespace galvorn::gallery {

/// One picture of the gallery: polylines and dots in model units, seen from above (x right, y up).
struct Panel {
  std::string title;
  std::string caption;   ///< one line of figures under the picture
  std::string asked;     ///< what the example asked of the library
  std::string size;      ///< the size of the result
  double deviation = 0;  ///< measured by the example itself, not read from the operator
  double tolerance = 0;  ///< what the deviation may reach
  std::vector<std::vector<QelMathPoint>> lines;  ///< drawn in order
  std::size_t inputs = 1;  ///< how many of the first lines show the input, drawn in grey
  std::vector<QelMathPoint> dots;
};

/// The distance from a point to the nearest segment of a polyline.
double DistanceToPolyline(const QelMathPoint& point, const std::vector<QelMathPoint>& polyline);

/// The distance from a point to the nearest of the surfaces, by the library's own search.
double DistanceToNearestSurface(const QelGeoFactory* factory, const QelMathPoint& point,
                                const std::vector<const QelSurface*>& surfaces);

/// A view from the front and above: x right, y going back and up, z up.
QelMathPoint SeenFromFront(const QelMathPoint& p);

/// Iso lines of a surface, `count` + 1 in each direction, seen from the front.
void DrawFrontIsoLines(const QelSurface& surface, int count, Panel& panel);

/// Writes the panels side by side into an SVG file. Answers false when the file cannot be written.
bool WriteSvg(const std::vector<Panel>& panels, const char* path);

/// Noisy samples of a wave, smoothed into a NURBS curve within a tolerance.
Panel SmoothNoisySamples();

/// A noisy scan smoothed into curves, with its straight and circular stretches recognised.
Panel ScanWithLinesAndCircles();
/// A wave on a plane, its parallel curves, and their least distances to it.
Panel ParallelsOfAWave();

/// A helix drawn as a line on a cylinder, converted into one NURBS curve.
Panel HelixToNurbs();

/// A chain of curves with gaps and kinks, repaired by deforming the curves at its joints.
Panel RepairAChain();

/// A curvature-continuous blend between two curves, and a curve end matched onto another.
Panel BlendAndMatch();

/// A profile revolved about an axis, and a wave extruded along a line.
Panel RevolveAndExtrude();

/// A patch deformed from a plane onto a curved target surface.
Panel DeformOntoABump();

/// The half-turn torus patch fitted to a NURBS surface within a tolerance.
Panel FitTorusPatch();

/// A wavy NURBS patch offset by a constant distance within a tolerance.
Panel OffsetAWavyPatch();

/// A five-sided hole in a terrain filled with surfaces tangent to it.
Panel FillAHole();

/// A curve fitting recorded, written to bytes, read back and run again.
Panel RecordAndReplay();

/// A chain of a torus and a straight fillet face replaced by NURBS surfaces.
Panel ChainOfFillets();

/// A profile arc swept between a straight rail and a rising curved rail.
Panel BiRailSweep();

/// A circle swept about a spine that climbs and turns: a pipe of constant radius.
Panel PipeAlongACurve();

/// Four profiles of different shapes swept along one guide.
Panel LoftAlongAGuide();

/// A surface blend between a curve on a cylinder and a curve on a plane, tangent to both.
Panel TangentSurfaceBlend();

/// A patch border matched onto the border of another patch with curvature continuity.
Panel AnalyticG2Match();

/// A quarter frustum developed onto a plane: its rulings and directrices keep their lengths.
Panel DevelopAFrustum();

/// A surface through a net of three guides and four profiles, meshed then filled.
Panel FillANet();

/// A refused input: the error caught and its message shown.
Panel RefusedInput();

}  // namespace galvorn::gallery
