// pointup with a kernel of the engine's list forced, for the benchmark:
// pointup-kernel NAME input output from [to].
#include "cli.hpp"
#include "kernels.hpp"

#include <cstdio>
#include <cstring>

namespace {

const Kernel* forced = nullptr;

StreamResult with_forced(std::FILE* in, std::FILE* out, std::int32_t step)
{
    return resample_stream(in, out, step, forced);
}

} // namespace

int main(int argc, char* argv[])
{
    for (const Kernel& k : kernels())
        if (argc > 1 && std::strcmp(argv[1], k.name) == 0 && usable(k))
            forced = &k;
    if (forced == nullptr) {
        (void)std::fprintf(stderr, "pointup-kernel: name a kernel this CPU runs\n");
        return EXIT_USAGE;
    }
    return run(argc - 1, argv + 1, with_forced);
}
