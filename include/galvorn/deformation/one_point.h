#pragma once

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelTkvBase;
class QelMathPoint;
class QelMathVector;
class QelMathDirection;

/// Carries one point, and vectors and normals with it, through an analysis frame and one
/// synthesis frame (both borrowed). Call `Update` after a frame changed.
class QelTkvOnePoint : public QelVyrVirtual {
 public:
  /// Links the analysis frame to the synthesis frame and updates it.
  QelTkvOnePoint(QelTkvBase* analysis, QelTkvBase* synthesis);
  /// Shares the frames; the link is not redone.
  QelTkvOnePoint(const QelTkvOnePoint& other) = default;
  QelTkvOnePoint& operator=(const QelTkvOnePoint&) = delete;
  ~QelTkvOnePoint() override;

  /// The point to carry. A coordinate that is not finite, or a point past the infinite length of
  /// the analysis frame's model, raises `QelFrFOpeInputError` 0x20008 and keeps the former point.
  void SetPoint(const QelMathPoint* point);
  /// 1 when both frames ran; 0 when the analysis failed (the synthesis is then not run).
  int Run();
  void GetPoint(QelMathPoint* point) const;
  void TransformDeriv(const QelMathVector* d, QelMathVector* out) const;
  void TransformNormal(const QelMathDirection* n, QelMathDirection* out) const;
  /// The columns of the modification matrix: the images of the canonical axes.
  void GetTransformedCanonicalAxes(QelMathVector* x, QelMathVector* y, QelMathVector* z) const;
  void Update();

 private:
  QelTkvBase* _Analysis;
  QelTkvBase* _Synthesis;
};

}  // namespace galvorn
