/* pointup: point (sample-and-hold) up-sampling of PCM frames, over memory. */
#ifndef POINTUP_POINTUP_H
#define POINTUP_POINTUP_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the calls come from pointup.dll, unless POINTUP_STATIC says
 * the static library is linked (CMake's pointup::pointup_static says it). */
#if defined(_WIN32) && !defined(POINTUP_STATIC)
#ifdef POINTUP_BUILDING
#define POINTUP_API __declspec(dllexport)
#else
#define POINTUP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define POINTUP_API __attribute__((visibility("default")))
#else
#define POINTUP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A frame is one instant of audio: `frame_bytes` bytes (every channel's
 * sample), copied unchanged, so any sample format and byte order works.
 *
 * Two rules, one engine. By default the input position advances by `step`
 * per output frame, in 16.16 fixed point: POINTUP_PHASE_ONE is one whole
 * input frame. The rule every call keeps: for N >= 1 input frames there are
 * ceil(N * 65536 / step) output frames, and output frame i is input frame
 * floor(i * step / 65536), the latest one at or before its time. The step
 * is truncated, so the output runs long: +52 ppm at 8000 -> 44100 Hz, +20 ppm
 * at 44100 -> 96000, +3.3 ppm at 44100 -> 48000. This is the tool's historic
 * rule, byte for byte the files made before.
 *
 * The exact rule (the _exact calls) takes the two rates themselves: output
 * frame i is input frame floor(i * from / to), and N input frames give
 * ceil(N * to / from) output frames, so durations are kept; `to` may lie
 * below `from`, each output still the latest input frame at or before its
 * time (nothing is filtered). Raising the rate between the usual rates
 * (8000, 11025, 16000, 22050, 32000, 44100 to 44100, 48000, 96000, 192000),
 * it is FFmpeg's point output (aresample with filter_size=1:phase_shift=0:
 * linear_interp=0) byte for byte; not where FFmpeg rounds its phases
 * (44100 to 44101) or filters (lowering the rate).
 */
#define POINTUP_PHASE_ONE 65536
/* The steps for which the rule holds: at most one input frame per output
 * frame, at least 1/65536 of one. */
#define POINTUP_STEP_MIN 1
#define POINTUP_STEP_MAX 65536
/* The widest frame a conversion takes, in bytes. */
#define POINTUP_FRAME_MAX 256

/* The library's version, X.Y.Z, as numbers: X * 10000 + Y * 100 + Z. The
 * build takes its own version from these lines. */
#define POINTUP_VERSION_MAJOR 1
#define POINTUP_VERSION_MINOR 2
#define POINTUP_VERSION_PATCH 0
#define POINTUP_VERSION_NUMBER                                                                     \
    (POINTUP_VERSION_MAJOR * 10000 + POINTUP_VERSION_MINOR * 100 + POINTUP_VERSION_PATCH)

/* What the calls that can refuse return: POINTUP_OK, or why not, a
 * negative code that pointup_strerror puts in words. */
#define POINTUP_OK 0
/* Rates not 0 < from <= to <= 65536 * from; for the exact rule, not both
 * above 0 with each at most 65536 times the other. */
#define POINTUP_ERROR_RATES (-1)
#define POINTUP_ERROR_STEP (-2)       /* outside POINTUP_STEP_MIN..POINTUP_STEP_MAX */
#define POINTUP_ERROR_FRAME (-3)      /* outside 1..POINTUP_FRAME_MAX bytes */
#define POINTUP_ERROR_KERNEL (-4)     /* none of pointup_kernel_at's names */
#define POINTUP_ERROR_KERNEL_CPU (-5) /* a kernel this CPU cannot run */

/* One conversion's state: plain data owned by the caller, holding no
 * pointer, so a state may be copied, or saved and loaded by another process
 * of the same library version, and go on converting exactly. Its size (320
 * bytes) and alignment (that of uint64_t) are part of the ABI. A state that
 * is garbled, never started (all zeros, say), from another version or
 * naming a kernel this CPU cannot run converts nothing, and its kernel name
 * is "none". Its fields are private.
 *
 * Threads: the library keeps no state of its own, so conversions on
 * different states run on any threads at once; one state is used by one
 * thread at a time. A call takes up to POINTUP_STACK_MAX bytes of the
 * caller's stack, whole: 16 KiB of it the table of a hold pattern that
 * repeats, rebuilt by each call that uses it (measured at 17.3 KiB at most
 * in an optimised build, 18.4 KiB unoptimised; sanitizers take more). */
#define POINTUP_STACK_MAX 20480 /* 20 KiB */
typedef struct pointup_resampler {
    uint64_t private_state[40];
} pointup_resampler;

/* The step from `from` to `to` frames per second: floor(from * 65536 /
 * to). Returns POINTUP_OK and sets *step, or POINTUP_ERROR_RATES (leaving
 * *step alone) unless 0 < from <= to <= 65536 * from. */
POINTUP_API int pointup_step(int32_t from, int32_t to, int32_t* step);

/* Starts a conversion at `step` over frames of `frame_bytes` bytes, with
 * the fastest code this CPU runs, chosen once here. Returns POINTUP_OK, or
 * POINTUP_ERROR_STEP when the step lies outside
 * POINTUP_STEP_MIN..POINTUP_STEP_MAX, POINTUP_ERROR_FRAME when the frame
 * lies outside 1..POINTUP_FRAME_MAX (the step is checked first); a refused
 * resampler converts nothing. */
POINTUP_API int pointup_start(pointup_resampler* r, int32_t step, size_t frame_bytes);

/* The name of the i-th kernel built for this target, fastest first,
 * whether or not this CPU runs it; NULL past the end. The last is always
 * "portable", which runs everywhere. */
POINTUP_API const char* pointup_kernel_at(size_t i);

/* Starts a conversion as pointup_start does, with the kernel named
 * `kernel` (or, when it is NULL, the fastest). Returns what pointup_start
 * would refuse with, else POINTUP_ERROR_KERNEL when the name is none of
 * pointup_kernel_at's, POINTUP_ERROR_KERNEL_CPU when this CPU cannot run
 * it; a refused resampler converts nothing. A kernel without a loop
 * for the frame's width converts with the next one after it in the list
 * that has one and this CPU runs, else the portable one
 * (pointup_kernel_name says which); a step of
 * one whole frame and long holds take "copy" and "runs" whatever the
 * kernel. For benchmarks and bug reports: the output is the same. */
POINTUP_API int pointup_start_kernel(pointup_resampler* r, int32_t step, size_t frame_bytes,
                                     const char* kernel);

/* Starts an exact conversion from `from` to `to` frames per second, as
 * pointup_start does: POINTUP_OK, or POINTUP_ERROR_RATES unless both are
 * positive and each at most 65536 times the other, POINTUP_ERROR_FRAME
 * (the rates are checked first). */
POINTUP_API int pointup_start_exact(pointup_resampler* r, int32_t from, int32_t to,
                                    size_t frame_bytes);

/* pointup_start_kernel for the exact rule. Vector kernels take ratios of at
 * most one input frame per output frame whose reduced `to` is at most
 * 65536; the rest convert with the portable kernel. */
POINTUP_API int pointup_start_kernel_exact(pointup_resampler* r, int32_t from, int32_t to,
                                           size_t frame_bytes, const char* kernel);

/* Converts as many of the `in_frames` frames at `in` as fit in the room of
 * `out_frames` frames at `out`; returns the frames made and sets
 * *frames_used (when not NULL) to the input frames taken. Any split of the
 * input and any room give the frames of one pass. `in` and `out` must not
 * overlap; `in` may be NULL where `in_frames` is 0, and `out` where
 * `out_frames` is 0 (a call that only takes input into the frame held).
 *
 * No latency: every output frame that the input given so far determines
 * is made as soon as there is room for it; none waits for later input, so
 * there is no delay to ask for and nothing to flush at the end.
 * The drain rule: a call returns fewer than `out_frames` only when every
 * input frame was used and nothing is pending, so a caller converts a piece
 * by calling until a call makes less than its room.
 * The bound: one call makes at most pointup_output_frames(in_frames + 1,
 * step) frames (the frame held from the call before counts as one), so a
 * room of that size takes a whole piece in one call; for the exact rule,
 * pointup_output_frames_exact(in_frames + 1, from, to).
 * Positions stay exact over any length of input: a state counts only
 * within the frame held. */
POINTUP_API size_t pointup_process(pointup_resampler* r, const void* in, size_t in_frames,
                                   size_t* frames_used, void* out, size_t out_frames);

/* The output frames of `input_frames` frames: ceil(N * 65536 / step), 0
 * for 0 or a step outside the range; UINT64_MAX where that does not fit. */
POINTUP_API uint64_t pointup_output_frames(uint64_t input_frames, int32_t step);

/* The output frames of `input_frames` frames by the exact rule:
 * ceil(N * to / from), 0 for 0 or rates pointup_start_exact refuses;
 * UINT64_MAX where that does not fit. */
POINTUP_API uint64_t pointup_output_frames_exact(uint64_t input_frames, int32_t from, int32_t to);

/* What converts: "copy" for a step of one whole frame, "runs" for holds of
 * 64 frames or more, else the per-output kernel, one of pointup_kernel_at's;
 * "none" for a refused resampler. */
POINTUP_API const char* pointup_kernel_name(const pointup_resampler* r);

/* The library's version, as "X.Y.Z". */
POINTUP_API const char* pointup_version(void);

/* The library's version as POINTUP_VERSION_NUMBER says it: that of the
 * library running, which may be newer than the header compiled against. */
POINTUP_API unsigned pointup_version_number(void);

/* What a code of this library means, in words that fit after a colon:
 * "there is no such kernel" and the like; for a code it does not return,
 * "it is not a code of pointup's". Never NULL; the text is static. */
POINTUP_API const char* pointup_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
