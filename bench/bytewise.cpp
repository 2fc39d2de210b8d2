// pointup with the byte-per-call loop, for the benchmark's baseline column.
#include "bytewise.hpp"
#include "cli.hpp"

int main(int argc, char* argv[])
{
    return run(argc, argv, resample_bytewise);
}
