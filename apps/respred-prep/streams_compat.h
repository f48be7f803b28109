// The library's stream layer, wherever its declarations live.
#pragma once

#if __has_include("streams.h")
#include "streams.h"
#else
#include "strutils.h"
#endif
