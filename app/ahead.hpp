// A coded input decoded on a thread of its own, a few blocks ahead of the
// pump that takes them: decoding, holding and encoding run at once.
#pragma once

#include "container.hpp"

#include <cstddef>

namespace app {

// Starts decoding with `codec`, begun, on its thread.
void start_ahead(const container::Codec& codec);

// Up to `size` bytes of what the thread decoded, in its order: their
// count, 0 at the end, or -1 with errno set (0 where the stream was bad,
// why in `problem`).
std::ptrdiff_t take_ahead(void* data, std::size_t size, const char** problem);

// Stops the thread, however far it got, and waits for it; nothing where
// none runs.
void stop_ahead();

} // namespace app
