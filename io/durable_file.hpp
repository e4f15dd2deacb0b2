// Making a file's content and its name survive a power cut: written data reaches the disk
// only when the file, and for a new or renamed name the folder holding it, is synced.
#pragma once

#include <string>

namespace zmf::io {

// Syncs the file at path to the disk. Returns an error number, 0 on success.
int sync_file(const std::string& path);

// Syncs the folder that holds path, so that a name made or renamed in it is kept. Returns an
// error number, 0 on success.
int sync_folder_of(const std::string& path);

}  // namespace zmf::io
