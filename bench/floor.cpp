// The benchmark's one-process I/O floor: reads INPUT (`-` for standard
// input) to its end and writes BYTES zero bytes to OUTPUT, both in 1 MiB
// blocks, as a conversion of the same sizes would at best.
// Usage: pointup-floor INPUT OUTPUT BYTES
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20;
unsigned char block[BLOCK];

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 2;
    std::FILE* in = std::strcmp(argv[1], "-") == 0 ? stdin : std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr)
        return 1;
    while (std::fread(block, 1, BLOCK, in) > 0) {
    }
    for (unsigned long long left = std::strtoull(argv[3], nullptr, 10); left > 0;) {
        const std::size_t n = left < BLOCK ? static_cast<std::size_t>(left) : BLOCK;
        if (std::fwrite(block, 1, n, out) != n)
            return 1;
        left -= n;
    }
    return std::ferror(in) != 0 || std::fclose(out) != 0 ? 1 : 0;
}
