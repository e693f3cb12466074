#pragma once

namespace galvorn {

/// Says whether a creator runs the operator that it makes. Any value but basic leaves it unrun.
enum QelSkillValue : int {
  QelSkillBasic = 0,     ///< the operator has run when the creator returns
  QelSkillAdvanced = 1,  ///< the caller sets options, then calls `Run`
};

}  // namespace galvorn
