/* A normal window for the Wayland tests: an xdg_toplevel of one colour,
 * app id belvo-test-window, drawn at whatever size the compositor gives it
 * (W x H until it says), until it is killed.
 *   solid_window W H RRGGBB */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

/* Binds three globals, gives a surface the toplevel role and then works only from callbacks run by
   the dispatch loop. A configure sequence drives each drawing: toplevel_configure stores the
   proposed size, then surface_configure acknowledges it, adopts it and calls draw. The file-level
   variables carry the objects, size and colour between these callbacks. */
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm_base;
static struct wl_surface* surface;
/* width and height are the size drawn; next_w and next_h hold the latest proposal, where 0 leaves
   the choice to the client. */
static int width, height, next_w, next_h;
static uint32_t colour;

static void global(void* data, struct wl_registry* r, uint32_t name, const char* iface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (!strcmp(iface, wl_compositor_interface.name))
        compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
    else if (!strcmp(iface, wl_shm_interface.name))
        shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
    else if (!strcmp(iface, xdg_wm_base_interface.name))
        wm_base = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
}
static void global_remove(void* data, struct wl_registry* r, uint32_t name) {
    (void)data;
    (void)r;
    (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static void ping(void* data, struct xdg_wm_base* b, uint32_t serial) {
    (void)data;
    /* A client that leaves pings unanswered may be treated as hung. */
    xdg_wm_base_pong(b, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {ping};

static void draw(void) {
    /* Four bytes a pixel: 100 x 50 gives a stride of 400, a size of 20000 and 5000 pixels to fill. */
    const int stride = width * 4;
    const size_t size = (size_t)stride * height;
    int fd = memfd_create("solid", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0) exit(1);
    uint32_t* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) exit(1);
    for (size_t i = 0; i < size / 4; ++i) p[i] = colour;
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)size);
    struct wl_buffer* b =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, and the compositor has its own descriptor, so
       pool, mapping and fd can all go before the commit. */
    wl_shm_pool_destroy(pool);
    munmap(p, size);
    close(fd);
    wl_surface_attach(surface, b, 0, 0);
    /* Damage in buffer coordinates needs wl_surface version 4, hence the version bound for the
       compositor. */
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    wl_surface_commit(surface);
}

static void surface_configure(void* data, struct xdg_surface* s, uint32_t serial) {
    (void)data;
    /* The acknowledgement has to come before the commit in draw, which it applies to. */
    xdg_surface_ack_configure(s, serial);
    if (next_w > 0) width = next_w;
    if (next_h > 0) height = next_h;
    draw();
}
static const struct xdg_surface_listener surface_listener = {surface_configure};

static void toplevel_configure(void* data, struct xdg_toplevel* t, int32_t w, int32_t h,
                               struct wl_array* states) {
    (void)data;
    (void)t;
    (void)states;
    /* Only stored here: the xdg_surface configure that follows ends the sequence and applies it. */
    next_w = w;
    next_h = h;
}
static void toplevel_close(void* data, struct xdg_toplevel* t) {
    (void)data;
    (void)t;
    exit(0);
}
static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    width = atoi(argv[1]);
    height = atoi(argv[2]);
    /* "ff8000" becomes 0x00ff8000, already in XRGB8888 order with the top byte unused. */
    colour = (uint32_t)strtoul(argv[3], NULL, 16);
    struct wl_display* d = wl_display_connect(NULL);
    if (!d) return 1;
    struct wl_registry* r = wl_display_get_registry(d);
    wl_registry_add_listener(r, &registry_listener, NULL);
    wl_display_roundtrip(d);
    if (!compositor || !shm || !wm_base) return 1;
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xs, &surface_listener, NULL);
    struct xdg_toplevel* top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &toplevel_listener, NULL);
    xdg_toplevel_set_app_id(top, "belvo-test-window");
    xdg_toplevel_set_title(top, "belvo test window");
    /* This first commit carries no buffer: it asks for the initial configure, before which
       attaching one is a protocol error. */
    wl_surface_commit(surface);
    while (wl_display_dispatch(d) >= 0) {}
    return 0;
}
