// A path relative to this file is found as the compiler finds it.
#pragma once

#include "../upper/upper.h"
