// The list of kernels built for this target, fastest first, each with the
// check of whether this CPU runs it.
#include "kernels.hpp"

#include <algorithm>
#include <iterator>

#if defined(POINTUP_KERNEL_NEON) && defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace pointup {

namespace {

bool always()
{
    return true;
}

#ifdef POINTUP_KERNEL_X86
// The byte permute is AVX-512 VBMI; the 16-bit compares and byte adds, BW.
bool has_avx512()
{
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
}

bool has_avx2()
{
    return __builtin_cpu_supports("avx2");
}

bool has_ssse3()
{
    return __builtin_cpu_supports("ssse3");
}
#endif

#ifdef POINTUP_KERNEL_NEON
bool has_neon()
{
#ifdef __aarch64__
    return true;
#else
    return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#endif
}
#endif

const Kernel KERNELS[] = {
#ifdef POINTUP_KERNEL_X86
    {"avx512", has_avx512, avx512_picker, avx512_ratio_picker},
    {"avx2", has_avx2, avx2_picker, avx2_ratio_picker},
    {"ssse3", has_ssse3, ssse3_picker, ssse3_ratio_picker},
#endif
#ifdef POINTUP_KERNEL_NEON
    {"neon", has_neon, neon_picker, neon_ratio_picker},
#endif
    {"portable", always, portable_picker, portable_ratio_picker},
};

} // namespace

std::span<const Kernel> kernels()
{
    return KERNELS;
}

const Kernel& best_kernel(std::size_t frame)
{
    // The portable kernel, last, runs everywhere and takes every width.
    return *std::find_if(std::begin(KERNELS), std::end(KERNELS), [frame](const Kernel& k) {
        return k.picker(frame) != nullptr && k.runs_here();
    });
}

} // namespace pointup
