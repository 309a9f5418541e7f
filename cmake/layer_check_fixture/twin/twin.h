// Two targets in one folder.
#pragma once

#include "mid/mid.h"
#include "vocab/vocab.h"

struct Twin {
  Mid mid;
  Word word;
};
