// A bottom layer that one of the two targets of twin/ uses.
#pragma once

struct Word {};
