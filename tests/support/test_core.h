// The set of machine records the unit tests of the core's internals drive:
// `hw`, passed to the internal functions the way a Machine passes its own.
#pragma once

#include "core/core.h"

inline volarion::core::Core hw{};
