/* A stream converter over the library: raw frames of FRAME bytes on
 * standard input held from FROM to TO frames a second (by the exact rule
 * with a fourth argument, "exact") onto standard output, each piece as it
 * comes. Build: cc stream.c $(pkg-config --cflags --libs pointup)
 * Usage: stream FRAME FROM TO [exact] <in.raw >out.raw */
#include <pointup/pointup.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char* argv[])
{
    static unsigned char in[1 << 16];
    static unsigned char out[1 << 20];
    pointup_resampler r;
    size_t frame = 0;
    size_t have = 0;
    size_t got = 0;
    int32_t from = 0;
    int32_t to = 0;
    int32_t step = 0;
    int code = 0;
    if (argc < 4 || argc > 5) {
        (void)fprintf(stderr, "usage: stream FRAME FROM TO [exact]\n");
        return 2;
    }
    frame = (size_t)strtoul(argv[1], NULL, 10);
    from = (int32_t)strtol(argv[2], NULL, 10);
    to = (int32_t)strtol(argv[3], NULL, 10);
    if (argc == 5 && strcmp(argv[4], "exact") == 0)
        code = pointup_start_exact(&r, from, to, frame);
    else if ((code = pointup_step(from, to, &step)) == POINTUP_OK)
        code = pointup_start(&r, step, frame);
    if (code != POINTUP_OK) {
        (void)fprintf(stderr, "stream: %s\n", pointup_strerror(code));
        return 2;
    }
    while ((got = fread(in + have, 1, sizeof in - have, stdin)) > 0) {
        const unsigned char* at = in;
        size_t frames = 0;
        have += got;
        frames = have / frame;
        /* Until every whole frame is used and nothing is pending: a call
         * makes less than its room only then. */
        for (;;) {
            size_t used = 0;
            const size_t made = pointup_process(&r, at, frames, &used, out, sizeof out / frame);
            if (fwrite(out, frame, made, stdout) != made)
                return 1;
            at += used * frame;
            frames -= used;
            if (made < sizeof out / frame)
                break;
        }
        /* A frame cut by the read waits for the rest of it. */
        have -= (size_t)(at - in);
        memmove(in, at, have);
    }
    return ferror(stdin) || fclose(stdout) != 0 ? 1 : 0;
}
