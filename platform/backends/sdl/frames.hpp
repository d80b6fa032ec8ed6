// The window's frames into its pixels: through an accelerated renderer
// (the frame in memory at the output's size, the changed rectangles into a
// streaming texture of that size) or straight into the window's
// framebuffer (XShm on X11), by way of a frame in memory where that
// framebuffer is not 32 bits a pixel. Only the rectangles that changed are
// converted and sent.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/present/presenter.hpp"

namespace platform::sdl {

enum class Drawn { Nothing, Done, Failed };

class Frames {
  public:
    // Draws the frame into out and lists the rectangles it changed in
    // rects; false when nothing changed.
    using Compose = std::function<bool(const present::Target& out, std::vector<Rect>& rects)>;

    Frames() = default;
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
    ~Frames() { release(); }

    // A frame for the window, at most max_w x max_h where they are above 0
    // (the window's size as the server has it). A new buffer (the output
    // changed size) sets full_redraw before compose runs.
    Drawn draw(SDL_Window* window, SDL_Renderer* renderer, int max_w, int max_h, bool& full_redraw,
               const Compose& compose);
    // Lets go of the texture and buffers (before the renderer goes).
    void release();
    // The size of the last frame drawn, in pixels.
    void size(int& w, int& h) const {
        w = drawn_w_;
        h = drawn_h_;
    }

  private:
    Drawn draw_renderer(SDL_Renderer* renderer, int w, int h, bool& full_redraw,
                        const Compose& compose);
    Drawn draw_surface(SDL_Window* window, SDL_Surface* s, int w, int h, bool& full_redraw,
                       const Compose& compose);
    Drawn draw_converted(SDL_Window* window, SDL_Surface* s, int w, int h, bool& full_redraw,
                         const Compose& compose);
    bool update_window_rects(SDL_Window* window);

    std::vector<Rect> rects_;           // what the last frame changed
    std::vector<std::uint32_t> frame_;  // the renderer path's frame
    int drawn_w_ = 0, drawn_h_ = 0;
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0, texture_h_ = 0;
    SDL_Surface* staging_ = nullptr;  // frames for framebuffers of other depths
};

// Black all over (the text screen while nobody services the window).
void show_black(SDL_Window* window, SDL_Renderer* renderer);

}  // namespace platform::sdl
