/* Goes on with a conversion whose state another process saved: reads the
 * state and the rest of the input, converts it all, writes the output.
 * Usage: state_reload STATE INPUT FRAME_BYTES OUTPUT; exits 3 when the
 * state converts nothing. */
#include "pointup/pointup.h"

#include <stdio.h>
#include <stdlib.h>

static size_t slurp(const char* path, unsigned char* data, size_t size)
{
    FILE* f = fopen(path, "rb");
    size_t n = 0;
    if (f != NULL) {
        n = fread(data, 1, size, f);
        (void)fclose(f);
    }
    return n;
}

int main(int argc, char* argv[])
{
    static unsigned char in[1 << 16];
    static unsigned char out[1 << 20];
    pointup_resampler r;
    if (argc != 5 || slurp(argv[1], (unsigned char*)&r, sizeof r) != sizeof r)
        return 2;
    const size_t frame = (size_t)strtoul(argv[3], NULL, 10);
    const size_t frames = slurp(argv[2], in, sizeof in) / frame;
    size_t used = 0;
    const size_t made = pointup_process(&r, in, frames, &used, out, sizeof out / frame);
    FILE* o = fopen(argv[4], "wb");
    if (o == NULL || fwrite(out, frame, made, o) != made || fclose(o) != 0)
        return 2;
    return made == 0 && frames > 0 ? 3 : 0;
}
