// pointup with a kernel of the engine's list forced, for the benchmark:
// pointup-kernel NAME input output from [to].
#include "cli.hpp"
#include "kernels.hpp"

#include <cstdio>
#include <cstring>

namespace {

const pointup::Kernel* forced = nullptr;

int start_forced(pointup_resampler* r, std::int32_t step, std::size_t frame)
{
    return pointup::start_with(r, step, frame, *forced);
}

} // namespace

int main(int argc, char* argv[])
{
    for (const pointup::Kernel& k : pointup::kernels())
        if (argc > 1 && std::strcmp(argv[1], k.name) == 0 && k.runs_here())
            forced = &k;
    if (forced == nullptr) {
        (void)std::fprintf(stderr, "pointup-kernel: name a kernel this CPU runs\n");
        return EXIT_USAGE;
    }
    Hooks hooks = default_hooks();
    hooks.start = start_forced;
    return run(argc - 1, argv + 1, hooks);
}
