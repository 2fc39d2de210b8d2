// Many inputs into a folder: each converted under its own name there, none
// overwritten without being asked, several at once.
#pragma once

#include "convert.hpp"

namespace app {

// What -d asks: the folder, the inputs, whether existing outputs may be
// overwritten, how many conversions at once; each input's request is made
// from `each` (its options and rates), its input and output filled in.
struct Batch {
    const char* folder;
    char** inputs;
    int count;
    bool force;
    unsigned jobs;
    Request each;
};

// Converts every input of `b`; returns the worst status.
int convert_all(const Batch& b);

} // namespace app
