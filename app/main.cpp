// The entry point: main, or wmain on Windows, handing the arguments to run.
#include "cli.hpp"
#include "files.hpp"
#include "messages.hpp"

#ifdef _WIN32
// The command line arrives as UTF-16 and goes on as UTF-8, so that any path
// a user can type reaches the wide file API whole; one that is not valid
// UTF-16 is refused.
int wmain(int argc, wchar_t* wargv[])
{
    int invalid = 0;
    char** argv = app::utf8_arguments(argc, wargv, invalid);
    return invalid != 0 ? app::refuse_argument(argv[invalid]) : app::run(argc, argv);
}
#else
int main(int argc, char* argv[])
{
    return app::run(argc, argv);
}
#endif
