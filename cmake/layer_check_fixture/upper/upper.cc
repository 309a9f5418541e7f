// Transitively below: base through mid; a header beside this file and an outside one.
#include "upper.h"

#include "base/base.h"
#include "mid/mid.h"
#include "outside/not_ours.h"
