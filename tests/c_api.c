/* The C API from C: every call of the header, compiled as C99. */
#include "pointup/pointup.h"

#include <stdio.h>
#include <string.h>

/* Returns 0 when the checks hold; the first one that fails returns 1 and leaves its line and
   condition in why. c_api_failures converts frames and starts kernels by name, then ends with
   c_api_codes for error codes, texts and versions, so one call covers both. Each function takes
   why and size under these names because CHECK uses them. */
int c_api_failures(char* why, size_t size);

/* Returns from the function it stands in, so nothing after a failed check runs. The do-while makes
   it a single statement, which lets it stand unbraced before an else. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            (void)snprintf(why, size, "line %d: %s", __LINE__, #cond);                             \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

/* Each refusal's code and its text, the version as numbers, and a state
 * that was never started. */
static int c_api_codes(char* why, size_t size)
{
    /* The texts are compared whole. The last two rows, 1 and -6, lie outside the defined codes and
       share one text. */
    static const struct {
        int code;
        const char* text;
    } codes[] = {
        {POINTUP_OK, "it succeeded"},
        {POINTUP_ERROR_RATES, "need 0 < from <= to <= 65536 * from, or for the exact rule rates "
                              "above 0, each at most 65536 times the other"},
        {POINTUP_ERROR_STEP, "the step is not 1 to 65536"},
        {POINTUP_ERROR_FRAME, "the frame is not 1 to 256 bytes"},
        {POINTUP_ERROR_KERNEL, "there is no such kernel"},
        {POINTUP_ERROR_KERNEL_CPU, "this CPU cannot run it"},
        {1, "it is not a code of pointup's"},
        {-6, "it is not a code of pointup's"},
    };
    char version[32];
    pointup_resampler r;
    /* 7 is a mark: a refused pointup_step must leave the caller's step as it was. */
    int32_t step = 7;
    size_t i;
    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i)
        CHECK(strcmp(pointup_strerror(codes[i].code), codes[i].text) == 0);
    CHECK(POINTUP_OK == 0 && POINTUP_ERROR_RATES < 0 && POINTUP_ERROR_KERNEL_CPU < 0);
    CHECK(pointup_step(0, 8000, &step) == POINTUP_ERROR_RATES && step == 7);
    /* One past the highest ratio. 8000 * 65536 + 1 is 524288001, which still fits in 32 bits, so
       the ratio is refused and not an overflow. */
    CHECK(pointup_step(8000, 8000 * 65536 + 1, &step) == POINTUP_ERROR_RATES);
    CHECK(pointup_start(&r, 0, 1) == POINTUP_ERROR_STEP);
    CHECK(pointup_start(&r, 65537, 1) == POINTUP_ERROR_STEP);
    CHECK(pointup_start(&r, 4096, 0) == POINTUP_ERROR_FRAME);
    CHECK(pointup_start(&r, 0, 0) == POINTUP_ERROR_STEP); /* the step first */
    CHECK(pointup_start_kernel(&r, 4096, 1, "no such") == POINTUP_ERROR_KERNEL);
    /* Frame and kernel are both wrong here: the frame is reported first. */
    CHECK(pointup_start_kernel(&r, 4096, 0, "no such") == POINTUP_ERROR_FRAME);
    CHECK(pointup_start_kernel(&r, 4096, 1, "portable") == POINTUP_OK);
    /* The list also names kernels this CPU cannot run, so either code is right here. */
    for (i = 0; pointup_kernel_at(i) != NULL; ++i) {
        const int code = pointup_start_kernel(&r, 4096, 1, pointup_kernel_at(i));
        CHECK(code == POINTUP_OK || code == POINTUP_ERROR_KERNEL_CPU);
    }
    /* Version 1.2.3, for example, would be 10203. */
    CHECK(POINTUP_VERSION_NUMBER ==
          POINTUP_VERSION_MAJOR * 10000 + POINTUP_VERSION_MINOR * 100 + POINTUP_VERSION_PATCH);
    CHECK(pointup_version_number() == POINTUP_VERSION_NUMBER);
    (void)snprintf(version, sizeof version, "%d.%d.%d", POINTUP_VERSION_MAJOR,
                   POINTUP_VERSION_MINOR, POINTUP_VERSION_PATCH);
    CHECK(strcmp(pointup_version(), version) == 0);
    /* A room of the bound takes every piece whole, at any split. */
    {
        unsigned char in[40];
        unsigned char out[40 * 3];
        size_t at = 0;
        size_t n = 1;
        CHECK(pointup_step(2, 5, &step) == POINTUP_OK);
        CHECK(pointup_start(&r, step, 1) == POINTUP_OK);
        memset(in, 1, sizeof in);
        /* Pieces run 1, 2, 3, 4, 5 and start over: two rounds take 30 frames, then 1 to 4 take the
           last 10. Each call writes from the start of out again, and its bound is 16 frames at
           most. */
        for (; at + n <= sizeof in; at += n, n = n % 5 + 1) {
            const size_t bound = (size_t)pointup_output_frames(n + 1, step);
            size_t used = 0;
            const size_t made = pointup_process(&r, in + at, n, &used, out, bound);
            CHECK(used == n && made < bound + 1);
        }
    }
    /* A state of zeros was never started: it converts nothing. */
    memset(&r, 0, sizeof r);
    CHECK(strcmp(pointup_kernel_name(&r), "none") == 0);
    /* version serves as a one-byte output here; its text was compared above. */
    CHECK(pointup_process(&r, "x", 1, NULL, version, 1) == 0);
    return 0;
}

int c_api_failures(char* why, size_t size)
{
    int32_t step = 0;
    /* floor(2 * 65536 / 3) is 43690. The refused call on the next line must not change it. */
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
        /* The room ends after a a b. Frame b counts as used although a second copy is due; the
           state keeps it for the next call. */
        CHECK(made == 3 && used == 2);
        /* Pointers advance in 16-bit elements, two to a frame, while counts are in frames: two
           frames used means in + 4, three written means out + 6. */
        made = pointup_process(&r, in + 2 * used, 3 - used, &used, out + 6, 10);
        CHECK(made == 2 && used == 1);
        CHECK(memcmp(out, want, sizeof want) == 0);
        /* ceil(3 * 65536 / 43690) is 5, the 3 and 2 frames made above. */
        CHECK(pointup_output_frames(3, step) == 5);
        CHECK(strlen(pointup_kernel_name(&r)) > 0);
    }
    {
        pointup_resampler r;
        CHECK(pointup_start(&r, 0, 1) != 0);
        CHECK(pointup_start(&r, 4096, 0) != 0);
        CHECK(pointup_start(&r, 4096, POINTUP_FRAME_MAX + 1) != 0);
        /* After refused starts the state names no kernel and converts nothing. */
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
        /* i >= 1 comes first, as last is NULL if the list is empty. */
        CHECK(i >= 1 && strcmp(last, "portable") == 0);
        CHECK(pointup_start_kernel(&r, 40000, 1, "portable") == 0);
        /* A NULL name is accepted, while an empty one is refused like an unknown one. */
        CHECK(pointup_start_kernel(&r, 40000, 1, NULL) == 0);
        CHECK(pointup_start_kernel(&r, 40000, 1, "none") != 0);
        CHECK(pointup_start_kernel(&r, 40000, 1, "") != 0);
        /* The refused start also undoes the successful one before it. */
        CHECK(strcmp(pointup_kernel_name(&r), "none") == 0);
        CHECK(pointup_start_kernel(&r, 0, 1, "portable") != 0);
    }
    CHECK(pointup_output_frames(0, 4096) == 0);
    CHECK(strcmp(pointup_version(), POINTUP_VERSION) == 0);
    return c_api_codes(why, size);
}
