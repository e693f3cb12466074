#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/foreign_curve.h"

namespace galvorn::replay_samples {

using Factory = std::unique_ptr<QelGeoFactory>;

inline Factory NewFactory(double scale = 1.0) {
  return std::make_unique<QelGeoFactory>(&QelGetScaledTolerance(scale));
}

/// Every kind that can be scaled. Many rest on each other, and some are trimmed.
std::vector<QelGeometry*> OneOfEachKind(const QelGeoFactory& factory);

/// A foreign parabola, moved off its place. With a bend of 0 its data refuses to be streamed.
QelForeignCurve* ForeignParabola(const QelGeoFactory& factory, double bend);

/// An attribute that names another geometry.
class Link : public QelVyrAttribute {
 public:
  explicit Link(QelGeometry* linked = nullptr) : target(linked) {}

  static const QelVyrAttrId* Identifier();
  const QelVyrAttrId* GetVyrAttrId() const override { return Identifier(); }
  bool IsStreamable(int, unsigned char& answer) const override {
    answer = 1;
    return true;
  }
  void Stream(QelMathStream& stream) const override;
  void UnStream(QelMathStream& stream) override;

  QelGeometry* target;
  /// The ratio that a scale manager gave while the attribute was read.
  double ratioWhileRead = 0;
};

}  // namespace galvorn::replay_samples
