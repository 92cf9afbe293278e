#pragma once

#include <functional>
#include <string_view>

namespace tb {

// The end of the process while the workers may still run. Qt's X11 plugin
// calls exit(1) on the main thread when the display goes away (a user logs
// out during an import): exit would destroy static objects under the
// workers' feet. From `install` until `completed`, that loss, and any exit()
// from anywhere, first runs the stop that the entry set (the same steps as
// a quit: cancel the scan, wait for the workers within the bound, end the
// children), then ends the process with the status asked for, without
// static destructors.
namespace OrderlyEnd {

void install(std::function<void()> stop);
// The quit has run its course: an exit from here on is the ordinary one.
void completed();
// Whether a message of Qt's says that the display's connection broke.
bool isDisplayLoss(std::string_view message);

} // namespace OrderlyEnd
} // namespace tb
