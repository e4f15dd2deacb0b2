// A whole conversion run in memory.
#include "tests/helpers/in_memory_run.hpp"

#include "driver/run.hpp"
#include "io/byte_sink.hpp"

namespace zmf::test {

MemoryRun run_in_memory(io::ByteSource& metafile, const std::vector<std::string_view>& options,
                        const MemoryRunSetup& setup) {
    MemoryRun run;
    // Messages and plot go straight into the strings of run, which therefore has to outlive the
    // sink and the routes.
    io::StringSink err(run.err);
    io::TextMessages messages(err);
    io::RunIo io(messages);
    io.stdin_source = &metafile;
    driver::PlotRoutes routes{setup.devices, &run.out, setup.output_limit};
    // Laid out like a command line: the program name first, then "-", which makes the run read the
    // metafile given as standard input.
    std::vector<std::string_view> args{"zmf2rd", "-", setup.output};
    args.insert(args.end(), options.begin(), options.end());
    run.status = driver::run_conversion(args, io, routes).status;
    return run;
}

MemoryRun run_in_memory(std::string_view metafile, const std::vector<std::string_view>& options,
                        const MemoryRunSetup& setup) {
    // Lives until the call below returns, which is as long as the run needs it.
    io::MemorySource source(metafile);
    return run_in_memory(source, options, setup);
}

}  // namespace zmf::test
