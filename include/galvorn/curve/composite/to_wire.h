#pragma once

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

/// Makes a wire body with one edge per curve of a chain. It is counted, and ends with `Release`.
class QelFrFConvertCCVToWire {
 public:
  /// Answers 0. A range that is not within the chain raises `QelFrFOpeInputError` 0x20008.
  virtual int Run() = 0;

  /// The body, which belongs to the factory; null before `Run`. It is closed when the chain is
  /// closed and taken whole.
  virtual QelBody* GetResult() const = 0;

  /// Both answer the new count.
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~QelFrFConvertCCVToWire() = default;
};

/// For the curves `first` to `last`, from 0; a `last` of -1 is the last curve. The data and the
/// body play no part. A null factory or chain raises `QelFrFOpeInputError` 0x20003.
QelFrFConvertCCVToWire* QelPGMCreateFrFConvertCCVToWire(QelGeoFactory* factory,
                                                        const QelTopData* data,
                                                        const QelFrFCompositeCurve* chain,
                                                        int first = 0, int last = -1,
                                                        QelBody* body = nullptr);

}  // namespace galvorn
