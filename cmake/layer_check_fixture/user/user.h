// The user layer's header.
#pragma once

struct User {};
