// The benchmark's I/O floor: what a conversion of the same sizes does at
// best. Reads INPUT (`-` for standard input) in 1 MiB blocks with read(2)
// and after each writes, with write(2) in at most 1 MiB at a time, the
// bytes that the input so far owes of OUT_BYTES (IN_BYTES in all), so that
// from a pipe it writes as the input arrives.
// Usage: pointup-floor INPUT OUTPUT IN_BYTES OUT_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20;
unsigned char in_block[BLOCK];
unsigned char out_block[BLOCK];

bool write_all(int fd, std::uint64_t size)
{
    while (size > 0) {
        const std::size_t n = size < BLOCK ? static_cast<std::size_t>(size) : BLOCK;
        const ssize_t wrote = write(fd, out_block, n);
        if (wrote <= 0)
            return false;
        size -= static_cast<std::uint64_t>(wrote);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5)
        return 2;
    const int in = std::strcmp(argv[1], "-") == 0 ? 0 : open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const std::uint64_t in_bytes = std::strtoull(argv[3], nullptr, 10);
    const std::uint64_t out_bytes = std::strtoull(argv[4], nullptr, 10);
    if (in < 0 || out < 0 || in_bytes == 0)
        return 1;
    // Bytes of its own, as a conversion's output block has: a block never
    // written would be the one zero page over and over, always in cache.
    std::memset(out_block, 0x5A, sizeof out_block);
    std::uint64_t read_so_far = 0;
    std::uint64_t written = 0;
    for (;;) {
        const ssize_t n = read(in, in_block, BLOCK);
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        read_so_far += static_cast<std::uint64_t>(n);
        const std::uint64_t owed =
            read_so_far >= in_bytes ? out_bytes
                                    : static_cast<std::uint64_t>(static_cast<double>(out_bytes) *
                                                                 static_cast<double>(read_so_far) /
                                                                 static_cast<double>(in_bytes));
        if (!write_all(out, owed - written))
            return 1;
        written = owed;
    }
    return write_all(out, out_bytes - written) && close(out) == 0 ? 0 : 1;
}
