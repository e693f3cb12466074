#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/stream/configuration.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

std::vector<QelMathPoint> Drawn(const QelCurve& curve, double shift) {
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= 300; ++i) {
    const QelMathPoint p = curve.EvalPoint(QelCrvParam(i / 300.0, curve.GetLimits()));
    points.emplace_back(p.GetX() + shift, p.GetZ() + 0.4 * p.GetY(), 0);
  }
  return points;
}

}  // namespace

Panel RecordAndReplay() {
  Panel panel;
  panel.title = "A fitting recorded, turned to bytes and replayed";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  // One turn and a half of a helix of radius 10 and pitch 12, fitted within 1e-4 while recording.
  const QelHelix* helix = factory->CreateHelix(QelMathLine(QelMathPoint(), QelMathVector(0, 0, 1)),
                                               QelMathPoint(10, 0, 0), 0, 3 * QelPI, 12, 1);
  QelVyrReplayRecord::Start();
  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
      factory.get(), newest, helix, helix->GetLimits(), 1e-4, 0, QelSkillAdvanced));
  fitting->Run();
  const QelNurbsCurve* original = fitting->GetNurbsCurve();
  const QelVyrRecording recording = QelVyrReplayRecord::Stop();

  // The bytes are what a user would attach to a report; they are read back as another process
  // would, and the run is made again from them alone.
  const QelBytes bytes = recording.records.at(0).ToBytes();
  const QelVyrRecord record = QelVyrRecord::FromBytes(bytes);
  std::ostringstream why;
  QelVyrOutput output(&why);
  QelVyrReplayer replayer(record);
  auto* replayed = dynamic_cast<QelCrvFittingToNurbsCrv*>(replayer.Load());
  if (!replayed) throw std::runtime_error("the recorded fitting cannot be loaded");
  replayer.Run(output);
  const bool same = replayer.Validate(output);
  const QelNurbsCurve* again = replayed->GetNurbsCurve();

  // The replayed curve against the first one, point by point at the same parameters.
  for (int i = 0; i <= 1000; ++i) {
    const double t = i / 1000.0;
    const QelMathPoint a = original->EvalPoint(QelCrvParam(t, original->GetLimits()));
    const QelMathPoint b = again->EvalPoint(QelCrvParam(t, again->GetLimits()));
    panel.deviation = std::max(panel.deviation, (a - b).Norm());
  }
  if (!same) panel.deviation = std::max(panel.deviation, 1.0);  // the replay itself disagrees
  panel.tolerance = 1e-12;  // the same code on the same data gives the same curve

  panel.lines.push_back(Drawn(*original, 0));
  panel.lines.push_back(Drawn(*again, 30));
  panel.asked = "record a fitting, replay it from bytes";
  panel.size = std::to_string(bytes.size()) + " bytes";
  char caption[200];
  std::snprintf(
      caption, sizeof caption, "recorded (left) and replayed (right), %d poles each; the replay %s",
      again->GetNumberOfControlPoints(), same ? "gives the recorded result" : why.str().c_str());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
