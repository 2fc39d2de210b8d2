// The entry point: main, or wmain on Windows, handing the arguments to run.
#include "cli.hpp"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <initializer_list>

// The arguments arrive as UTF-16 and go on as UTF-8, so that any path a user
// can type reaches the wide file API whole. The tool reads at most four.
int wmain(int argc, wchar_t* wargv[])
{
    constexpr int KEPT = 5;
    // A Windows path is at most 32767 UTF-16 units, each at most 3 UTF-8 bytes.
    static char text[KEPT][3 * 32768];
    static char* argv[KEPT + 1];
    for (int i = 0; i < argc && i < KEPT; ++i) {
        if (WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, text[i], sizeof text[i], nullptr,
                                nullptr) == 0)
            text[i][0] = '\0';
        argv[i] = text[i];
    }
    // Line ends become CR LF on a console only; files and pipes get the
    // bytes as they are.
    for (const int fd : {1, 2})
        if (_isatty(fd) == 0)
            (void)_setmode(fd, _O_BINARY);
    return run(argc, argv);
}
#else
int main(int argc, char* argv[])
{
    return run(argc, argv);
}
#endif
