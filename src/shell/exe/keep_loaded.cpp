// keep_loaded.cpp -- in builds with the leak checker, shared objects are never unloaded.
//
// Closing the window's display unloads the OpenGL driver the display stack opened, and the
// driver keeps a few blocks for its whole life behind its own static data, which it does not
// free on unload. Once its pages are gone, the checker at exit finds those blocks held by
// nothing and reports them with stacks into an unmapped library, which no suppression can name.
// Kept loaded, as every library is in a process that simply exits, they stay held by the
// driver, and anything a library does leak is reported with frames that resolve to its name.
// Linked into the program and the test programs, and only when the address sanitizer is on.

// Takes the place of the C library's for every caller in the process (the program's own
// definitions come first in symbol lookup); the handle stays valid, as its reference is kept.
extern "C" int dlclose(void *handle) noexcept {
    (void)handle;
    return 0;
}
