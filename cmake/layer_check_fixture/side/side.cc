// A plain name allows that layer alone.
#include "mid/mid.h"
// #include "top/top.h" is a comment, not an include
#include "base/base.h"
#include "upper/upper.h"
