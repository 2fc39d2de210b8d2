// The row of each container's room, for the table that lists them.
#pragma once

#include "container.hpp"

namespace container {

extern const Container RAW;
extern const Container WAV;
extern const Container RIFX;
extern const Container AIFF;
extern const Container AIFC;
extern const Container SVX;
extern const Container W64;
extern const Container AU;
#ifdef POINTUP_FLAC
extern const Container FLAC;
#endif
extern const Container CAF;

} // namespace container
