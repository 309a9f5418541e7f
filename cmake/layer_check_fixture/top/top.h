// The top may use every row above it.
#pragma once

#include "base/base.h"
#include "side/relative.h"
#include "twin/twin.h"
#include "user/user.h"
#include "vocab/vocab.h"

struct Top {};
