// The memory the station may use: its service's limit (systemd's MemoryMax, as the kernel's
// control group keeps it), or the machine's memory where no limit is set. The jobs' heavy
// work (conversions, optimisations, pictures) is bounded by a share of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zmf::station {

// The limit of the control group the station runs in, or of the nearest group above it that
// has one (cgroup v2's memory.max, v1's memory.limit_in_bytes); nothing where none is set.
std::optional<uint64_t> service_memory_limit();

// The default ceiling of a job's work: half the service's limit, or half the machine's
// memory where there is none.
uint64_t default_job_memory();

// Reads a control group's limit file's text ("max", "402653184"); nothing for no limit.
std::optional<uint64_t> read_memory_limit(const std::string& text);

}  // namespace zmf::station
