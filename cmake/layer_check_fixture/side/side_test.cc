// Tests follow their folder's row.
#include "base/base.h"
#include "mid/mid.h"
