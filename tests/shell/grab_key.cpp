// Holds a key grab on the X display, as another program holding a shortcut would: grabs
// Control+KEY (a keysym name), prints "grabbed" and keeps it until its input closes.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unistd.h>
#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    const Window root = DefaultRootWindow(display);
    // Lock modifiers change the grab's state: hold it in each combination, as grabbers do.
    for (unsigned lock :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(display, code, ControlMask | lock, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::puts("grabbed");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
