// The station's state folder, its own alone: one station at a time holds it (a lock file
// for the station's whole life), and no other user may read or change what is in it.
#pragma once

#include <string>

#include "io/result.hpp"

namespace zmf::station {

class StateFolder {
  public:
    // Makes the folder where it is missing (0700), refuses one that another user owns or
    // that others may write, takes away what others may read, and takes its lock. A
    // failure, with why, when it cannot be had: a second station on the folder names the
    // first.
    static zmf::io::Result<StateFolder> take(const std::string& path);

    StateFolder(StateFolder&& other) noexcept : lock_(other.lock_) { other.lock_ = -1; }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    StateFolder& operator=(StateFolder&&) = delete;
    // Lets the lock go (the kernel does as much when the station ends in any way).
    ~StateFolder();

  private:
    explicit StateFolder(int lock) : lock_(lock) {}
    int lock_ = -1;
};

}  // namespace zmf::station
