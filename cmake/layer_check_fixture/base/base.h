// The bottom layer.
#pragma once

struct Base {};
