/* A pointer for the Wayland tests, as wtype is a keyboard: a virtual pointer
 * (wlroots' zwlr_virtual_pointer_v1) that, after a pause in which clients
 * see the seat's new pointer, moves by DX, DY or clicks its left button.
 *   pointer move DX DY | pointer click */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

/* Picks up the seat and the pointer manager from the registry, sends one motion or one click, and
   exits. The registry callbacks fill the two shared variables during main's first roundtrip, so
   nothing may use them earlier. Bad arguments end with status 2, a missing display or manager with
   1. */
static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* r, uint32_t name, const char* iface,
                   uint32_t version) {
    (void)data;
    (void)version;
    /* The first seat announced is kept; a later one fails both tests and is ignored. */
    if (!strcmp(iface, wl_seat_interface.name) && !seat)
        seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
    else if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
        manager = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* r, uint32_t name) {
    (void)data;
    (void)r;
    (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char** argv) {
    const int move = argc == 4 && !strcmp(argv[1], "move");
    if (!move && !(argc == 2 && !strcmp(argv[1], "click"))) return 2;
    struct wl_display* d = wl_display_connect(NULL);
    if (!d) return 1;
    struct wl_registry* r = wl_display_get_registry(d);
    wl_registry_add_listener(r, &registry_listener, NULL);
    wl_display_roundtrip(d);
    if (!manager) {
        fprintf(stderr, "pointer: no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* p =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    /* Has the compositor handle the creation before the 300 ms pause starts. */
    wl_display_roundtrip(d);
    const struct timespec pause = {0, 300000000};
    nanosleep(&pause, NULL);
    if (move) {
        /* Relative motion in 24.8 fixed point: a DX of 10 is sent as 2560. */
        zwlr_virtual_pointer_v1_motion(p, 1, wl_fixed_from_int(atoi(argv[2])),
                                       wl_fixed_from_int(atoi(argv[3])));
        zwlr_virtual_pointer_v1_frame(p);
    } else {
        /* Press and release each get their own frame, with timestamps 1 ms apart. */
        zwlr_virtual_pointer_v1_button(p, 1, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(p);
        zwlr_virtual_pointer_v1_button(p, 2, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(p);
    }
    /* Requests sit in a client-side buffer, so this sends them and waits until they are handled
       before the pointer goes. */
    wl_display_roundtrip(d);
    zwlr_virtual_pointer_v1_destroy(p);
    wl_display_roundtrip(d);
    wl_display_disconnect(d);
    return 0;
}
