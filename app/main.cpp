// The entry point: main, or wmain on Windows, handing the arguments to run.
#include "cli.hpp"
#include "files.hpp"

#ifdef _WIN32
// The command line arrives as UTF-16 and goes on as UTF-8, so that any path
// a user can type reaches the wide file API whole.
int wmain(int argc, wchar_t* wargv[])
{
    return app::run(argc, app::utf8_arguments(argc, wargv));
}
#else
int main(int argc, char* argv[])
{
    return app::run(argc, argv);
}
#endif
