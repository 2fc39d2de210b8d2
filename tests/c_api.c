/* The C API from C: every call of the header, compiled as C99. */
#include "pointup/pointup.h"

#include <stdio.h>
#include <string.h>

int c_api_failures(char* why, size_t size);

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            (void)snprintf(why, size, "line %d: %s", __LINE__, #cond);                             \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

int c_api_failures(char* why, size_t size)
{
    int32_t step = 0;
    CHECK(pointup_step(2, 3, &step) == 0 && step == 43690);
    CHECK(pointup_step(3, 2, &step) != 0 && step == 43690);

    /* 16-bit stereo frames, 2 -> 3: frames a b c give a a b b c. */
    {
        const uint16_t in[6] = {1, 2, 3, 4, 5, 6};
        const uint16_t want[10] = {1, 2, 1, 2, 3, 4, 3, 4, 5, 6};
        uint16_t out[10] = {0};
        pointup_resampler r;
        size_t used = 0;
        size_t made = 0;
        CHECK(pointup_start(&r, step, 4) == 0);
        /* A room of three frames, then the rest. */
        made = pointup_process(&r, in, 3, &used, out, 3);
        CHECK(made == 3 && used == 2);
        made = pointup_process(&r, in + 2 * used, 3 - used, &used, out + 6, 10);
        CHECK(made == 2 && used == 1);
        CHECK(memcmp(out, want, sizeof want) == 0);
        CHECK(pointup_output_frames(3, step) == 5);
        CHECK(strlen(pointup_kernel_name(&r)) > 0);
    }
    {
        pointup_resampler r;
        CHECK(pointup_start(&r, 0, 1) != 0);
        CHECK(pointup_start(&r, 4096, 0) != 0);
        CHECK(pointup_start(&r, 4096, POINTUP_FRAME_MAX + 1) != 0);
        CHECK(strcmp(pointup_kernel_name(&r), "none") == 0);
        CHECK(pointup_process(&r, "x", 1, NULL, NULL, 0) == 0);
    }
    /* Every kernel of the list by name: those this CPU runs start and name
     * themselves (the last, portable, always does); others and unknown
     * names are refused. */
    {
        pointup_resampler r;
        size_t i = 0;
        const char* last = NULL;
        for (; pointup_kernel_at(i) != NULL; ++i) {
            last = pointup_kernel_at(i);
            if (pointup_start_kernel(&r, 40000, 1, last) == 0)
                CHECK(strcmp(pointup_kernel_name(&r), last) == 0);
            else
                CHECK(strcmp(pointup_kernel_name(&r), "none") == 0);
        }
        CHECK(i >= 1 && strcmp(last, "portable") == 0);
        CHECK(pointup_start_kernel(&r, 40000, 1, "portable") == 0);
        CHECK(pointup_start_kernel(&r, 40000, 1, NULL) == 0);
        CHECK(pointup_start_kernel(&r, 40000, 1, "none") != 0);
        CHECK(pointup_start_kernel(&r, 40000, 1, "") != 0);
        CHECK(strcmp(pointup_kernel_name(&r), "none") == 0);
        CHECK(pointup_start_kernel(&r, 0, 1, "portable") != 0);
    }
    CHECK(pointup_output_frames(0, 4096) == 0);
    CHECK(strcmp(pointup_version(), POINTUP_VERSION) == 0);
    return 0;
}
