// Uses the bottom layer.
#pragma once

#include "base/base.h"

struct Mid {
  Base base;
};
