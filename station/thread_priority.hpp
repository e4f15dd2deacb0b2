// Which of the station's threads gets the processor first. A plot must never wait for a web
// client or a conversion: the plotter's buffer drains while it waits. The threads that serve
// clients and convert uploads therefore run at a lower priority (a higher nice value) than
// the plot threads, which keep the station's own.
#pragma once

namespace zmf::station {

// Lowers the calling thread's priority (Linux keeps a nice value per thread). Raising it
// back needs a privilege the station does not have, which is why the plot threads are left
// as they start.
void yield_to_plots();

}  // namespace zmf::station
