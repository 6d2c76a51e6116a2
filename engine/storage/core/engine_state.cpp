// Process-wide switches of the engine.

#include "engine/storage/core/engine_state.h"

bool DesignTimeMode = false;
