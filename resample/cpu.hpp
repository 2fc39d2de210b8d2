// The CPU family of this build, decided here alone: which kernel files hold
// code. Every kernel file compiles on every target, empty where its macro
// is not set.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define POINTUP_KERNEL_X86 1
#endif

// 32-bit ARM takes NEON only with a hard-float ABI (armhf), and whether the
// CPU has it is known at run time through Linux's hardware capabilities.
#if defined(__aarch64__) || (defined(__arm__) && !defined(__SOFTFP__) && defined(__linux__))
#define POINTUP_KERNEL_NEON 1
#endif
