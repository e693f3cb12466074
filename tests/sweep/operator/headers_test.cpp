// Every public header of the folder compiles on its own.
#include "galvorn/sweep/operator/extruded_sweep_factories.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/generalized_sweep.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "sweep/operator/engine/sweep_engine.h"
