// The headless screen: windows exist only as surfaces of a virtual screen; boxes are
// answered at once by the dialog services themselves.
#include <atomic>

#include "display_backend.h"

namespace {

const DisplayBackend Headless = {
    "headless",
    nullptr,  // the virtual screen size of the drawing services
    nullptr, nullptr, nullptr, nullptr,
    nullptr,  // message boxes: logged and answered OK
    nullptr,  // dialogs: the button is pressed through the dialog procedure
    nullptr,  // waiting: the queue's own condition variable
    nullptr,
    nullptr,  // notices: logged only
    nullptr,  // nothing is ever left open
};

std::atomic<const DisplayBackend*> Current{&Headless};

}  // namespace

const DisplayBackend* HeadlessDisplayBackend() { return &Headless; }
void SetDisplayBackend(const DisplayBackend* backend) { Current = backend ? backend : &Headless; }
const DisplayBackend* CurrentDisplayBackend() { return Current.load(); }
