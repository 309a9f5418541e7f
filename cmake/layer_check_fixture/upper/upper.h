// The header of the upper layer.
#pragma once

struct Upper {};
