/* A program of someone else's, built against the installed library: holds
 * three 16-bit stereo frames from 2 to 3 frames a second and prints them. */
#include <pointup/pointup.h>

#include <stdio.h>

int main(void)
{
    const unsigned short in[6] = {1, 2, 3, 4, 5, 6};
    unsigned short out[10];
    pointup_resampler r;
    int32_t step = 0;
    size_t used = 0;
    size_t made = 0;
    size_t i = 0;
    if (pointup_step(2, 3, &step) != 0 || pointup_start(&r, step, sizeof in[0] * 2) != 0)
        return 1;
    made = pointup_process(&r, in, 3, &used, out, 10);
    for (i = 0; i < 2 * made; ++i)
        printf("%u ", (unsigned)out[i]);
    printf("%s\n", pointup_version());
    return used == 3 ? 0 : 1;
}
