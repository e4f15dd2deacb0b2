// One run of the sender, from the command line to the exit status.
#pragma once

#include <string_view>
#include <vector>

#include "io/byte_sink.hpp"

namespace rdgl::send {

// Runs rdglsend for args (without the program name); messages go to err. Returns the exit
// status: 0 done, 1 a failure, 2 a usage error, 128 + the signal when stopped.
int run_sender(const std::vector<std::string_view>& args, zmf::ByteSink& err);

}  // namespace rdgl::send
