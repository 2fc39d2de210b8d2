/* pointup: point (sample-and-hold) up-sampling of PCM frames, over memory. */
#ifndef POINTUP_POINTUP_H
#define POINTUP_POINTUP_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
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
 * The input position advances by `step` per output frame, in 16.16 fixed
 * point: POINTUP_PHASE_ONE is one whole input frame. The rule every call
 * keeps: for N >= 1 input frames there are ceil(N * 65536 / step) output
 * frames, and output frame i is input frame floor(i * step / 65536), the
 * latest one at or before its time.
 */
#define POINTUP_PHASE_ONE 65536
/* The steps for which the rule holds: at most one input frame per output
 * frame, at least 1/65536 of one. */
#define POINTUP_STEP_MIN 1
#define POINTUP_STEP_MAX 65536
/* The widest frame a conversion takes, in bytes. */
#define POINTUP_FRAME_MAX 256

/* One conversion's state: plain data owned by the caller, holding no
 * pointer, so any number of conversions can run at once, on any threads,
 * and a state may be copied, or saved and loaded by another process of the
 * same library version, and go on converting exactly. A state that is
 * garbled, never started, from another version or naming a kernel this
 * CPU cannot run converts nothing, and its kernel name is "none". Its
 * fields are private. */
typedef struct pointup_resampler {
    uint64_t private_state[40];
} pointup_resampler;

/* The step from `from` to `to` frames per second: floor(from * 65536 /
 * to). Returns 0 and sets *step, or nonzero (leaving *step alone) unless
 * 0 < from <= to <= 65536 * from. */
POINTUP_API int pointup_step(int32_t from, int32_t to, int32_t* step);

/* Starts a conversion at `step` over frames of `frame_bytes` bytes, with
 * the fastest code this CPU runs, chosen once here. Returns 0, or nonzero
 * when the step lies outside POINTUP_STEP_MIN..POINTUP_STEP_MAX or the
 * frame outside 1..POINTUP_FRAME_MAX; a refused resampler converts
 * nothing. */
POINTUP_API int pointup_start(pointup_resampler* r, int32_t step, size_t frame_bytes);

/* The name of the i-th kernel built for this target, fastest first,
 * whether or not this CPU runs it; NULL past the end. The last is always
 * "portable", which runs everywhere. */
POINTUP_API const char* pointup_kernel_at(size_t i);

/* Starts a conversion as pointup_start does, with the kernel named
 * `kernel` (or, when it is NULL, the fastest). Returns nonzero, and the
 * resampler converts nothing, when the name is none of pointup_kernel_at's,
 * this CPU cannot run it, or pointup_start would refuse. A kernel without
 * a loop for the frame's width converts with the portable one; a step of
 * one whole frame and long holds take "copy" and "runs" whatever the
 * kernel. For benchmarks and bug reports: the output is the same. */
POINTUP_API int pointup_start_kernel(pointup_resampler* r, int32_t step, size_t frame_bytes,
                                     const char* kernel);

/* Converts as many of the `in_frames` frames at `in` as fit in the room of
 * `out_frames` frames at `out`; returns the frames made and sets
 * *frames_used (when not NULL) to the input frames taken. It returns fewer
 * than `out_frames` only when every input frame was used and nothing is
 * pending, so a caller converts a piece by calling until a call makes less
 * than its room. Any split of the input and any room give the frames of one
 * pass. `in` and `out` must not overlap. */
POINTUP_API size_t pointup_process(pointup_resampler* r, const void* in, size_t in_frames,
                                   size_t* frames_used, void* out, size_t out_frames);

/* The output frames of `input_frames` frames: ceil(N * 65536 / step), 0
 * for 0 or a step outside the range; UINT64_MAX where that does not fit. */
POINTUP_API uint64_t pointup_output_frames(uint64_t input_frames, int32_t step);

/* What converts: "copy" for a step of one whole frame, "runs" for holds of
 * 64 frames or more, else the per-output kernel, one of pointup_kernel_at's;
 * "none" for a refused resampler. */
POINTUP_API const char* pointup_kernel_name(const pointup_resampler* r);

/* The library's version, as "X.Y.Z". */
POINTUP_API const char* pointup_version(void);

#ifdef __cplusplus
}
#endif

#endif
