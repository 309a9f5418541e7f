// Below the target twin: mid and base, but not vocab.
#include "base/base.h"
#include "mid/mid.h"
#include "twin/twin.h"
#include "vocab/vocab.h"
