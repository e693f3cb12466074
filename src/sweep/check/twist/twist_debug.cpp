#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/twist_detection.h"

// The twist detection's debug aids: geometry left in the factory so that a viewer can show what a
// scan tested, and the switches that print its tags.

namespace galvorn {
namespace {

std::atomic<bool> formTrace{false};
std::atomic<bool> quinticTrace{false};

constexpr int kQuinticDegree = 5;

/// The Bezier poles, by one coordinate, of the quintic sum c[i] t^i on [0, h]: with s = t / h the
/// coefficients become c[i] h^i, and b[j] = sum over i <= j of C(j, i) / C(5, i) c[i] h^i.
std::array<double, kQuinticDegree + 1> BezierOrdinates(const double* c, double h) {
  constexpr double kBinomial[kQuinticDegree + 1][kQuinticDegree + 1] = {
      {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0},
      {1, 3, 3, 1, 0, 0}, {1, 4, 6, 4, 1, 0}, {1, 5, 10, 10, 5, 1}};
  std::array<double, kQuinticDegree + 1> scaled{};
  double power = 1;
  for (int i = 0; i <= kQuinticDegree; ++i, power *= h) scaled[i] = c[i] * power;
  std::array<double, kQuinticDegree + 1> ordinates{};
  for (int j = 0; j <= kQuinticDegree; ++j) {
    for (int i = 0; i <= j; ++i) {
      ordinates[j] += kBinomial[j][i] / kBinomial[kQuinticDegree][i] * scaled[i];
    }
  }
  return ordinates;
}

}  // namespace

void QelTwistDetectionOnSweep::SetFormTrace(bool on) { formTrace.store(on); }
bool QelTwistDetectionOnSweep::IsFormTraceOn() { return formTrace.load(std::memory_order_relaxed); }
void QelTwistDetectionOnSweep::SetQuinticTrace(bool on) { quinticTrace.store(on); }
bool QelTwistDetectionOnSweep::IsQuinticTraceOn() {
  return quinticTrace.load(std::memory_order_relaxed);
}

unsigned QelTwistDetectionOnSweep::VisuForm(const QelFrFNurbsMultiForm* form,
                                            bool withPoints) const {
  if (!form || !_Factory) return 0;
  int count = 0;
  const std::unique_ptr<QelNurbsCurve*[]> made(form->ConvertToC2NurbsCurves(_Factory, count));
  // The converted pieces leave the factory; only the copy of the first one stays.
  std::vector<QelTemporary<QelNurbsCurve>> pieces;
  for (int i = 0; i < count; ++i) pieces.emplace_back(made[i]);
  if (count == 0 || !made[0]) return 0;
  QelCloneManager clones(_Factory);
  clones.Add(made[0]);
  clones.Run();
  QelNurbsCurve* image = clones.ReadImage(made[0]);
  if (!image) return 0;
  if (withPoints) {
    QelVyrOutput& output = QelVyrOutput::GetOut();
    for (int j = 1; j <= form->GetNumberOfCPsByForm(); ++j) {
      QelCartesianPoint* point = _Factory->CreateCartesianPoint(form->GetOneControlPoint(j, 1));
      output << " Points[" << j - 1 << "]->GetPersistentTag() = " << point->GetPersistentTag()
             << '\n';
    }
  }
  return image->GetPersistentTag();
}

unsigned QelTwistDetectionOnSweep::TraceQuintique(const double* qx, const double* qy,
                                                  const double* qz, double h) const {
  if (!_Factory || !(h > 0)) return 0;
  const auto x = BezierOrdinates(qx, h), y = BezierOrdinates(qy, h), z = BezierOrdinates(qz, h);
  std::array<QelMathPoint, kQuinticDegree + 1> poles;
  for (int j = 0; j <= kQuinticDegree; ++j) poles[j] = QelMathPoint(x[j], y[j], z[j]);
  const QelKnotVector knots(QelKnotVector(kQuinticDegree), h, 0);
  QelNurbsCurve* curve =
      _Factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
  return curve ? curve->GetPersistentTag() : 0;
}

}  // namespace galvorn
