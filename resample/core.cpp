// The engine's core and its C API: the state over spans of frames, the rest
// of the held frame, whole-frame copies, runs, and the picker chosen when a
// conversion starts and found again from the state at every call, for a
// 16.16 step and for an exact ratio alike.
#include "kernels.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <numeric>
#include <type_traits>

namespace pointup {

namespace {

// What converts: the picker is found again from these at every call, so
// that the state holds no pointer and may be copied, saved and loaded.
enum Mode : std::uint32_t { COPY = 1, RUNS, KERNEL, PORTABLE };

// FNV-1a over the bytes of `v`, on from `h`.
constexpr std::uint32_t fnv(std::uint32_t h, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        h = (h ^ ((v >> (8 * i)) & 0xFF)) * 16777619U;
    return h;
}

// Marks a state started by this version of the library: FNV-1a of the
// version text, so another version's state (or garbled bytes) is told.
constexpr std::uint32_t stamp(const char* text)
{
    std::uint32_t h = 2166136261U;
    for (; *text != '\0'; ++text)
        h = (h ^ static_cast<unsigned char>(*text)) * 16777619U;
    return h;
}
constexpr std::uint32_t STAMP = stamp("pointup " POINTUP_VERSION);

// The state behind pointup_resampler: plain data. Positions count in
// 1/unit of a frame: unit is ONE for a 16.16 step, and an exact ratio's
// denominator, its step the numerator.
struct State {
    // The check of a started conversion: STAMP and the fields below that
    // stay as they started, hashed, so that a field changed to another
    // valid value (a frame of 8 bytes made 16) is told at the next call
    // and converts nothing, rather than reach past the caller's buffers.
    // 0 for a refused one.
    std::uint32_t stamp;
    std::uint32_t step;
    std::uint32_t unit;
    std::uint32_t frame;
    std::uint32_t mode;
    std::uint32_t kernel; // the kernel's place in kernels(), for KERNEL
    // 1 for an exact ratio, whose unit may be ONE too (65537 / 65536, say).
    std::uint32_t exact;
    // Where the next output lies, counted from the start of the frame held;
    // at `unit` or beyond it needs the next input frame (a ratio above one
    // may skip some).
    std::uint64_t phase;
    unsigned char held[POINTUP_FRAME_MAX];
};

// Input frames the pickers see at a time: positions within them, in
// 1/65536 of a frame, stay far below 2^64 (on 32-bit targets every span
// does).
constexpr std::size_t WINDOW =
    static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 40, SIZE_MAX));

static_assert(sizeof(State) <= sizeof(pointup_resampler), "pointup_resampler must hold State");
static_assert(alignof(State) <= alignof(pointup_resampler), "pointup_resampler must align State");
static_assert(std::is_trivially_copyable_v<State>, "State is copied as bytes");

// The check of `s`, never 0.
std::uint32_t check_of(const State& s)
{
    const std::initializer_list<std::uint32_t> fields{s.step, s.unit,   s.frame,
                                                      s.mode, s.kernel, s.exact};
    const std::uint32_t h = std::accumulate(fields.begin(), fields.end(), STAMP, fnv);
    return h != 0 ? h : 1;
}

State& state(pointup_resampler* r)
{
    return *std::launder(reinterpret_cast<State*>(r->private_state));
}

const State& state(const pointup_resampler* r)
{
    return *std::launder(reinterpret_cast<const State*>(r->private_state));
}

} // namespace

// Doubles what is written already, so that a long run takes few copies.
void fill(unsigned char* out, const unsigned char* from, std::size_t frame, std::size_t count)
{
    // An output of no room may be null, which no memset or memcpy takes.
    if (count == 0)
        return;
    if (frame == 1) {
        std::memset(out, *from, count);
        return;
    }
    std::memcpy(out, from, frame);
    for (std::size_t done = 1; done < count;) {
        const std::size_t n = done < count - done ? done : count - done;
        std::memcpy(out + done * frame, out, n * frame);
        done += n;
    }
}

// At the start of a frame the position's offset into it lies in [0, step),
// so the frame is held `whole` times, or once more when the offset is below
// `rest` (the "runs" that pointup_kernel_name names).
std::size_t fill_holds(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                       std::uint32_t step, std::uint32_t unit, std::size_t frame,
                       unsigned char* out, std::size_t room)
{
    const std::uint32_t whole = unit / step;
    const std::uint32_t rest = unit % step;
    auto at = static_cast<std::size_t>(pos / unit);
    auto offset = static_cast<std::uint32_t>(pos % unit);
    std::size_t made = 0;
    for (; at < frames; ++at) {
        const std::uint32_t run = whole + (offset < rest ? 1 : 0);
        if (room - made < run) {
            // The part of the run that fits; the rest follows from the held
            // frame on the next call.
            const std::size_t part = room - made;
            fill(out + made * frame, in + at * frame, frame, part);
            made += part;
            offset += static_cast<std::uint32_t>(part) * step;
            break;
        }
        fill(out + made * frame, in + at * frame, frame, run);
        made += run;
        offset = offset + run * step - unit;
    }
    pos = std::uint64_t{at} * unit + offset;
    return made;
}

namespace {

std::size_t runs(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                 std::uint32_t step, std::size_t frame, unsigned char* out, std::size_t room)
{
    return fill_holds(in, frames, pos, step, ONE, frame, out, room);
}

std::size_t ratio_runs(const unsigned char* in, std::size_t frames, std::uint64_t& pos, Ratio r,
                       std::size_t frame, unsigned char* out, std::size_t room)
{
    return fill_holds(in, frames, pos, r.num, r.den, frame, out, room);
}

// A step of one whole frame: the output is the input.
std::size_t copy(const unsigned char* in, std::size_t frames, std::uint64_t& pos,
                 std::uint32_t /*step*/, std::size_t frame, unsigned char* out, std::size_t room)
{
    const auto from = static_cast<std::size_t>(pos / ONE);
    const std::size_t count = frames - from < room ? frames - from : room;
    if (count > 0)
        std::memcpy(out, in + from * frame, count * frame);
    pos += std::uint64_t{count} * ONE;
    return count;
}

} // namespace

namespace {

// The picker of a state (over a step, or over a ratio), and its name; null
// and "none" for a state that is not one this library started here:
// refused, garbled, of another version, or naming a kernel this CPU cannot
// run.
struct Picker {
    PickFn pick;       // cppcheck-suppress unusedStructMember
    RatioPickFn ratio; // cppcheck-suppress unusedStructMember
    const char* name;  // cppcheck-suppress unusedStructMember
};

// Whether num / den is a ratio that a state holds: reduced, within the
// range, and no 16.16 step (whose den divides ONE and num is at most den).
bool is_ratio(std::uint32_t num, std::uint32_t den)
{
    return num >= 1 && den >= 1 && (ONE % den != 0 || num > den) &&
           std::uint64_t{num} <= std::uint64_t{den} * ONE &&
           std::uint64_t{den} <= std::uint64_t{num} * ONE && std::gcd(num, den) == 1;
}

Picker over_step(const State& s)
{
    const Picker none{nullptr, nullptr, "none"};
    if (s.step < POINTUP_STEP_MIN || s.step > POINTUP_STEP_MAX || s.phase > std::uint64_t{2} * ONE)
        return none;
    switch (s.mode) {
    case COPY:
        return s.step == ONE ? Picker{copy, nullptr, "copy"} : none;
    case RUNS:
        return s.step <= RUN_STEP_MAX ? Picker{runs, nullptr, "runs"} : none;
    case PORTABLE:
        return Picker{portable_picker(s.frame), nullptr, "portable"};
    case KERNEL: {
        const auto built = kernels();
        if (s.kernel >= built.size() || !built[s.kernel].runs_here())
            return none;
        const PickFn pick = built[s.kernel].picker(s.frame);
        return pick != nullptr ? Picker{pick, nullptr, built[s.kernel].name} : none;
    }
    default:
        return none;
    }
}

Picker over_ratio(const State& s)
{
    const Picker none{nullptr, nullptr, "none"};
    const Ratio r{s.step, s.unit};
    if (!is_ratio(r.num, r.den) || s.phase > std::uint64_t{r.den} + r.num)
        return none;
    switch (s.mode) {
    case RUNS:
        return std::uint64_t{r.num} * 64 <= r.den ? Picker{nullptr, ratio_runs, "runs"} : none;
    case PORTABLE:
        return Picker{nullptr, portable_ratio_picker(s.frame), "portable"};
    case KERNEL: {
        const auto built = kernels();
        if (s.kernel >= built.size() || !built[s.kernel].runs_here() || !groups_take(r))
            return none;
        const RatioPickFn pick = built[s.kernel].ratio_picker(s.frame);
        return pick != nullptr ? Picker{nullptr, pick, built[s.kernel].name} : none;
    }
    default:
        return none;
    }
}

Picker picker_of(const State& s)
{
    if (s.stamp != check_of(s) || s.frame < 1 || s.frame > POINTUP_FRAME_MAX)
        return Picker{nullptr, nullptr, "none"};
    switch (s.exact) {
    case 0:
        return s.unit == ONE ? over_step(s) : Picker{nullptr, nullptr, "none"};
    case 1:
        return over_ratio(s);
    default:
        return Picker{nullptr, nullptr, "none"};
    }
}

} // namespace

namespace {

// Why a conversion at `step` over frames of `frame` bytes is refused, or
// POINTUP_OK.
int refusal(std::int32_t step, std::size_t frame)
{
    if (step < POINTUP_STEP_MIN || step > POINTUP_STEP_MAX)
        return POINTUP_ERROR_STEP;
    if (frame < 1 || frame > POINTUP_FRAME_MAX)
        return POINTUP_ERROR_FRAME;
    return POINTUP_OK;
}

// The kernel that converts frames of `frame` bytes for `k`: `k` itself
// where it has a loop for them, else the next one after it in the list (the
// next fastest) that this CPU runs and that has one; null where none has
// (the portable loop then). `ratio` asks for the loops over a ratio.
const Kernel* with_loop_for(const Kernel& k, std::size_t frame, bool ratio)
{
    const auto built = kernels();
    for (auto i = static_cast<std::size_t>(&k - built.data()); i < built.size(); ++i) {
        const Kernel& next = built[i];
        const bool has =
            ratio ? next.ratio_picker(frame) != nullptr : next.picker(frame) != nullptr;
        if (has && (&next == &k || next.runs_here()))
            return &next;
    }
    return nullptr;
}

// Starts `r` with kernel `k`, or refused with `code` (a refused state
// converts nothing); returns the code.
int start_state(pointup_resampler* r, std::int32_t step, std::size_t frame, const Kernel& k,
                int code)
{
    State s{};
    const bool ok = code == POINTUP_OK;
    if (ok) {
        s.step = static_cast<std::uint32_t>(step);
        s.unit = ONE;
        s.phase = ONE;
        s.frame = static_cast<std::uint32_t>(frame);
        const Kernel* loop = with_loop_for(k, frame, false);
        s.kernel = static_cast<std::uint32_t>((loop != nullptr ? loop : &k) - kernels().data());
        s.mode = s.step == ONE          ? COPY
                 : step <= RUN_STEP_MAX ? RUNS
                 : loop != nullptr      ? KERNEL
                                        : PORTABLE;
        s.stamp = check_of(s);
    }
    // State is trivially copyable: copying its bytes into the caller's
    // storage makes the object there.
    std::memcpy(r->private_state, &s, sizeof s);
    return code;
}

// Why an exact conversion from `from` to `to` over frames of `frame` bytes
// is refused, or POINTUP_OK.
int exact_refusal(std::int32_t from, std::int32_t to, std::size_t frame)
{
    if (from <= 0 || to <= 0 ||
        static_cast<std::int64_t>(to) > static_cast<std::int64_t>(from) * POINTUP_PHASE_ONE ||
        static_cast<std::int64_t>(from) > static_cast<std::int64_t>(to) * POINTUP_PHASE_ONE)
        return POINTUP_ERROR_RATES;
    if (frame < 1 || frame > POINTUP_FRAME_MAX)
        return POINTUP_ERROR_FRAME;
    return POINTUP_OK;
}

// Starts `r` exactly at from / to with kernel `k`, or refused with `code`.
// A ratio whose denominator divides ONE is a 16.16 step, and starts as one.
int start_exact_state(pointup_resampler* r, std::int32_t from, std::int32_t to, std::size_t frame,
                      const Kernel& k, int code)
{
    if (code != POINTUP_OK)
        return start_state(r, ONE, frame, k, code);
    const auto g = static_cast<std::uint32_t>(std::gcd(from, to));
    const Ratio ratio{static_cast<std::uint32_t>(from) / g, static_cast<std::uint32_t>(to) / g};
    if (ONE % ratio.den == 0 && ratio.num <= ratio.den)
        return start_state(r, static_cast<std::int32_t>(ratio.num * (ONE / ratio.den)), frame, k,
                           code);
    State s{};
    s.step = ratio.num;
    s.unit = ratio.den;
    s.exact = 1;
    s.phase = ratio.den;
    s.frame = static_cast<std::uint32_t>(frame);
    const Kernel* loop = groups_take(ratio) ? with_loop_for(k, frame, true) : nullptr;
    s.kernel = static_cast<std::uint32_t>((loop != nullptr ? loop : &k) - kernels().data());
    s.mode = std::uint64_t{ratio.num} * 64 <= ratio.den ? RUNS
             : loop != nullptr                          ? KERNEL
                                                        : PORTABLE;
    s.stamp = check_of(s);
    std::memcpy(r->private_state, &s, sizeof s);
    return code;
}

int kernel_refusal(const Kernel* k, int code)
{
    if (code != POINTUP_OK)
        return code;
    if (k == nullptr)
        return POINTUP_ERROR_KERNEL;
    return k->runs_here() ? POINTUP_OK : POINTUP_ERROR_KERNEL_CPU;
}

// The kernel named `name`, or null.
const Kernel* named(const char* name)
{
    for (const Kernel& k : kernels())
        if (std::strcmp(k.name, name) == 0)
            return &k;
    return nullptr;
}

} // namespace

int start_with(pointup_resampler* r, std::int32_t step, std::size_t frame, const Kernel& k)
{
    return start_state(r, step, frame, k, refusal(step, frame));
}

int start_exact_with(pointup_resampler* r, std::int32_t from, std::int32_t to, std::size_t frame,
                     const Kernel& k)
{
    return start_exact_state(r, from, to, frame, k, exact_refusal(from, to, frame));
}

} // namespace pointup

using namespace pointup;

int pointup_step(std::int32_t from, std::int32_t to, std::int32_t* step)
{
    if (from <= 0 || from > to ||
        static_cast<std::int64_t>(to) > static_cast<std::int64_t>(from) * POINTUP_PHASE_ONE)
        return POINTUP_ERROR_RATES;
    *step = static_cast<std::int32_t>(static_cast<std::int64_t>(from) * POINTUP_PHASE_ONE / to);
    return POINTUP_OK;
}

int pointup_start(pointup_resampler* r, std::int32_t step, std::size_t frame_bytes)
{
    return start_with(r, step, frame_bytes, best_kernel(frame_bytes));
}

const char* pointup_kernel_at(std::size_t i)
{
    const auto built = kernels();
    return i < built.size() ? built[i].name : nullptr;
}

int pointup_start_kernel(pointup_resampler* r, std::int32_t step, std::size_t frame_bytes,
                         const char* kernel)
{
    if (kernel == nullptr)
        return pointup_start(r, step, frame_bytes);
    const Kernel* k = named(kernel);
    return start_state(r, step, frame_bytes, k != nullptr ? *k : kernels().back(),
                       kernel_refusal(k, refusal(step, frame_bytes)));
}

int pointup_start_exact(pointup_resampler* r, std::int32_t from, std::int32_t to,
                        std::size_t frame_bytes)
{
    return start_exact_with(r, from, to, frame_bytes, best_kernel(frame_bytes));
}

int pointup_start_kernel_exact(pointup_resampler* r, std::int32_t from, std::int32_t to,
                               std::size_t frame_bytes, const char* kernel)
{
    if (kernel == nullptr)
        return pointup_start_exact(r, from, to, frame_bytes);
    const Kernel* k = named(kernel);
    return start_exact_state(r, from, to, frame_bytes, k != nullptr ? *k : kernels().back(),
                             kernel_refusal(k, exact_refusal(from, to, frame_bytes)));
}

std::size_t pointup_process(pointup_resampler* r, const void* in_frames_at, std::size_t in_frames,
                            std::size_t* frames_used, void* out_at, std::size_t out_frames)
{
    State& s = state(r);
    const auto* in = static_cast<const unsigned char*>(in_frames_at);
    auto* out = static_cast<unsigned char*>(out_at);
    std::size_t used = 0;
    std::size_t made = 0;
    const Picker p = picker_of(s);
    if (p.pick != nullptr || p.ratio != nullptr) {
        const std::uint64_t unit = s.unit;
        const std::size_t window = p.pick != nullptr ? WINDOW : RATIO_WINDOW;
        // First what is left of the frame held.
        if (s.phase < unit && out_frames > 0) {
            const std::uint64_t left = (unit - s.phase + s.step - 1) / s.step;
            made = left < out_frames ? static_cast<std::size_t>(left) : out_frames;
            fill(out, s.held, s.frame, made);
            s.phase += std::uint64_t{made} * s.step;
        }
        // A window of the input at a time; the next starts where the
        // position, past every frame of this one, needs the next frame.
        while (s.phase >= unit && used < in_frames) {
            const std::size_t span = in_frames - used < window ? in_frames - used : window;
            const unsigned char* from = in + used * s.frame;
            std::uint64_t pos = s.phase - unit;
            unsigned char* to = out + made * s.frame;
            if (p.pick != nullptr)
                made += p.pick(from, span, pos, s.step, s.frame, to, out_frames - made);
            else
                made +=
                    p.ratio(from, span, pos, Ratio{s.step, s.unit}, s.frame, to, out_frames - made);
            // Either every frame was used (or skipped), or the room ran out
            // at frame `last`, which is then the one held.
            const std::uint64_t end = std::uint64_t{span} * unit;
            const std::size_t last = pos >= end ? span - 1 : static_cast<std::size_t>(pos / unit);
            std::memcpy(s.held, from + last * s.frame, s.frame);
            // cppcheck-suppress redundantAssignment ; the pickers move pos
            s.phase = pos - std::uint64_t{last} * unit;
            used += last + 1;
        }
    }
    if (frames_used != nullptr)
        *frames_used = used;
    return made;
}

std::uint64_t pointup_output_frames(std::uint64_t input_frames, std::int32_t step)
{
    if (input_frames == 0 || step < POINTUP_STEP_MIN || step > POINTUP_STEP_MAX)
        return 0;
    return pointup_output_frames_exact(input_frames, step, POINTUP_PHASE_ONE);
}

std::uint64_t pointup_output_frames_exact(std::uint64_t input_frames, std::int32_t from,
                                          std::int32_t to)
{
    if (input_frames == 0 || exact_refusal(from, to, 1) != POINTUP_OK)
        return 0;
    // N = a * from + b: N * to / from = a * to + b * to / from, where
    // b * to < 2^62 cannot overflow.
    const auto f = static_cast<std::uint64_t>(from);
    const auto t = static_cast<std::uint64_t>(to);
    const std::uint64_t a = input_frames / f;
    const std::uint64_t b = input_frames % f;
    const std::uint64_t tail = (b * t + f - 1) / f;
    if (a > (UINT64_MAX - tail) / t)
        return UINT64_MAX;
    return a * t + tail;
}

const char* pointup_kernel_name(const pointup_resampler* r)
{
    return picker_of(state(r)).name;
}

const char* pointup_version(void)
{
    return POINTUP_VERSION;
}

unsigned pointup_version_number(void)
{
    return POINTUP_VERSION_NUMBER;
}

const char* pointup_strerror(int code)
{
    switch (code) {
    case POINTUP_OK:
        return "it succeeded";
    case POINTUP_ERROR_RATES:
        // The code of both rules' starts: the text states both.
        return "need 0 < from <= to <= 65536 * from, or for the exact rule rates above 0, each at "
               "most 65536 times the other";
    case POINTUP_ERROR_STEP:
        return "the step is not 1 to 65536";
    case POINTUP_ERROR_FRAME:
        return "the frame is not 1 to 256 bytes";
    case POINTUP_ERROR_KERNEL:
        return "there is no such kernel";
    case POINTUP_ERROR_KERNEL_CPU:
        return "this CPU cannot run it";
    default:
        return "it is not a code of pointup's";
    }
}
