#pragma once

#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

/// The links of a chain before a new shape joined it, so that a failing factory can take the new
/// shape out again and leave the caller's shapes as they were.
class ChainLinks {
 public:
  explicit ChainLinks(QelFrFSweepShape* previous)
      : _Previous(dynamic_cast<QelFrFSweepShapeCx2*>(previous)) {
    if (_Previous) {
      _Next = _Previous->GetNextShape();
      _Last = _Previous->GetLastShape();
    }
  }
  /// Destroys the new shape alone.
  void Unlink(QelFrFSweepShape* shape) {
    if (_Previous) {
      _Previous->SetNextShape(_Next);
      for (QelFrFSweepShapeCx2* each = _Previous->GetFirstShape(); each;
           each = each->GetNextShape()) {
        each->SetLastShape(_Last);
        if (each == _Last) break;
      }
    }
    delete shape;
  }

 private:
  QelFrFSweepShapeCx2* _Previous = nullptr;
  QelFrFSweepShapeCx2* _Next = nullptr;
  QelFrFSweepShapeCx2* _Last = nullptr;
};

}  // namespace galvorn
