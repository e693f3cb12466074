#pragma once

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFMovingFrame;
class QelGeoFactory;
enum QelMovingFrameType : int;

/// A moving frame along one curve of a net, coupled to all the net's curves by their parameters.
///
/// Create, set the directions, `Run` once, read the frame, delete. The curves are borrowed and
/// must outlive the object; the frame and its coupling belong to it.
class QelFrFNetMF {
 public:
  virtual ~QelFrFNetMF() = default;

  /// Builds the coupling and the frame; does nothing when the inputs are not usable.
  virtual void Run() = 0;
  /// The frame's viewing direction, (x, y, z); copied.
  virtual void SetReferenceDirection(const double* direction) = 0;
  /// The plane of a frame parallel to a plane (type 1), (x, y, z); copied.
  virtual void SetPlaneDirection(const double* direction) = 0;
  /// The coupling parameter of a position on the chosen curve; 0 without a coupling or a frame.
  virtual double GetCouplingParameter(const QelFrFCCvParam& position) = 0;
  /// The frame, owned by this object; null before `Run` or when it built none.
  virtual QelFrFMovingFrame* GetMovingFrame() = 0;
};

/// The frame of the given type (1 to 5) along curve `index` (from 1) of the n curves. Raises
/// nothing and does not run: an index outside 1 to n, a null array or entry, another type, or the
/// types driven by the coupling (4 and 5) with fewer than two curves give an object that builds no
/// frame.
QelFrFNetMF* QelFrFCreateNetMF(QelGeoFactory* factory, int n, QelFrFCompositeCurve** curves,
                               int index, QelMovingFrameType type);

}  // namespace galvorn
