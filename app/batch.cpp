// Many inputs into a folder (-d): the outputs named from the inputs, refused
// where two would share a name or one exists (without -f), then converted,
// as many at once as -j says.
#include "batch.hpp"

#include "messages.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace app {

namespace {

// The output of `input` in `folder`: the input's name, its extension that
// of the output's type where -t gives one (else the input's own).
std::string output_of(const char* folder, const char* input, const container::Container* type)
{
    std::string name = input;
    const std::size_t slash = name.find_last_of(PATH_SEPARATORS);
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (type != nullptr) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
        name += '.';
        name += type->name;
    }
    std::string path = folder;
    if (!path.empty() && std::strchr(PATH_SEPARATORS, path.back()) == nullptr)
        path += '/';
    return path + name;
}

struct Jobs {
    const Batch* batch;
    std::vector<std::string> outputs;
    std::vector<bool> refused;
};

int convert_one(std::size_t i, void* context)
{
    const Jobs& j = *static_cast<const Jobs*>(context);
    if (j.refused[i])
        return EXIT_FAILURE;
    Request r = j.batch->each;
    r.input = j.batch->inputs[i];
    r.output = j.outputs[i].c_str();
    r.input_id = identify(r.input, 0);
    r.output_id = identify(r.output, 1);
    if (may_be_one_file(r.input_id, r.output_id)) {
        say(r.messages, "open", r.output, "it is the input file");
        return EXIT_FAILURE;
    }
    return convert(r);
}

} // namespace

int convert_all(const Batch& b)
{
    std::FILE* const messages = b.each.messages;
    Jobs j{&b, {}, std::vector<bool>(static_cast<std::size_t>(b.count), false)};
    for (int i = 0; i < b.count; ++i) {
        if (is_standard(b.inputs[i])) {
            say(messages, "read", b.inputs[i], "-d takes files, not standard input");
            return EXIT_USAGE;
        }
        j.outputs.push_back(output_of(b.folder, b.inputs[i], b.each.output_type));
    }
    // Two inputs of one name would write one output: refused before any.
    for (std::size_t i = 0; i < j.outputs.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (j.outputs[i] == j.outputs[k]) {
                say(messages, "write", j.outputs[i].c_str(),
                    "two inputs would both be written there");
                return EXIT_USAGE;
            }
    if (const int error = make_folder(b.folder); error != 0) {
        say(messages, "open", b.folder, std::strerror(error));
        return EXIT_FAILURE;
    }
    int worst = EXIT_SUCCESS;
    for (std::size_t i = 0; i < j.outputs.size(); ++i)
        if (!b.force && identify(j.outputs[i].c_str(), 1).kind != FileKind::UNKNOWN) {
            say(messages, "open", j.outputs[i].c_str(), "it exists (-f overwrites it)");
            j.refused[i] = true;
            worst = EXIT_FAILURE;
        }
    // A line at a time, each in one write, so that the lines of jobs at
    // once never mix within a line.
    (void)std::fflush(messages);
    (void)std::setvbuf(messages, nullptr, _IOLBF, BUFSIZ);
    const int status = run_each(j.outputs.size(), b.jobs, convert_one, &j);
    return status > worst ? status : worst;
}

} // namespace app
