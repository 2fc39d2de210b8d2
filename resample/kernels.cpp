#include "kernels.hpp"

#include <algorithm>
#include <iterator>

#if defined(__x86_64__) || defined(__i386__)
#define POINTUP_X86 1
std::size_t pick_ssse3(const unsigned char*, std::size_t, std::uint64_t&, std::uint32_t,
                       unsigned char*, std::size_t);
std::size_t pick_avx2(const unsigned char*, std::size_t, std::uint64_t&, std::uint32_t,
                      unsigned char*, std::size_t);
#else
constexpr PickFn pick_ssse3 = nullptr;
constexpr PickFn pick_avx2 = nullptr;
#endif
#if defined(__aarch64__) || defined(__arm__)
std::size_t pick_neon(const unsigned char*, std::size_t, std::uint64_t&, std::uint32_t,
                      unsigned char*, std::size_t);
#else
constexpr PickFn pick_neon = nullptr;
#endif
#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

bool always()
{
    return true;
}

bool has_avx2()
{
#ifdef POINTUP_X86
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool has_ssse3()
{
#ifdef POINTUP_X86
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool has_neon()
{
#if defined(__aarch64__)
    return true;
#elif defined(__arm__) && defined(__linux__)
    return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
    return false;
#endif
}

// Every kernel is listed on every target, so that a run can say which it
// could not exercise; one built for another CPU family has no function.
const Kernel KERNELS[] = {
    {"avx2", has_avx2, pick_avx2},
    {"ssse3", has_ssse3, pick_ssse3},
    {"neon", has_neon, pick_neon},
    {"portable", always, pick_portable},
};

} // namespace

std::span<const Kernel> kernels()
{
    return KERNELS;
}

const Kernel& best_kernel()
{
    // The portable kernel, last, runs everywhere.
    return *std::find_if(std::begin(KERNELS), std::end(KERNELS), usable);
}
