// A planted include of a higher layer.
#include "base/base.h"
#include "top/top.h"
