/*
 * Puts one frame on an SDL window, through a renderer's streaming texture or straight into the
 * window surface. draw() settles the size and picks the path; the compose callback then writes the
 * pixels and lists the changed rectangles in rects_, and only those are uploaded or updated. A
 * newly made texture or staging surface sets the caller's full_redraw before compose runs, because
 * it holds no earlier picture to build on.
 */
#include "platform/backends/sdl/frames.hpp"

#include <algorithm>
#include <optional>

namespace platform::sdl {

Drawn Frames::draw(SDL_Window* window, SDL_Renderer* renderer, int max_w, int max_h,
                   bool& full_redraw, const Compose& compose) {
    int w = 0, h = 0;
    SDL_Surface* s = nullptr;
    if (renderer) {
        if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) return Drawn::Nothing;
    } else {
        s = SDL_GetWindowSurface(window);
        if (!s) return Drawn::Failed;
        w = s->w;
        h = s->h;
    }
    // A limit of zero or less leaves that dimension uncapped.
    if (max_w > 0) w = std::min(w, max_w);
    if (max_h > 0) h = std::min(h, max_h);
    if (w < 1 || h < 1) return Drawn::Nothing;  // minimised: nothing to draw on
    drawn_w_ = w;
    drawn_h_ = h;
    // Rectangles left from the last frame would otherwise be sent again with this one.
    rects_.clear();
    return renderer ? draw_renderer(renderer, w, h, full_redraw, compose)
                    : draw_surface(window, s, w, h, full_redraw, compose);
}

Drawn Frames::draw_renderer(SDL_Renderer* renderer, int w, int h, bool& full_redraw,
                            const Compose& compose) {
    // Texture and frame_ must share one size, since uploads use w for both offset and pitch.
    if (w != texture_w_ || h != texture_h_) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!texture_) return Drawn::Failed;
        texture_w_ = w;
        texture_h_ = h;
        frame_.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);
        full_redraw = true;
    }
    const present::Target out{frame_.data(), w * 4, w, h, present::kArgb8888};
    if (!compose(out, rects_)) return Drawn::Nothing;
    for (const Rect& r : rects_) {
        const SDL_Rect at{r.x, r.y, r.w, r.h};
        // Skips r.y full rows, then r.x pixels: at w 640, a rectangle at (10, 2) starts at pixel
        // 1290.
        const std::uint32_t* from = frame_.data() + static_cast<std::size_t>(r.y) * w + r.x;
        if (SDL_UpdateTexture(texture_, &at, from, w * 4) != 0) return Drawn::Failed;
    }
    // The whole texture is copied each time because SDL does not keep the back buffer after a
    // present; the texture itself still holds the unchanged areas.
    SDL_RenderClear(renderer);
    const SDL_Rect to{0, 0, w, h};
    SDL_RenderCopy(renderer, texture_, nullptr, &to);
    SDL_RenderPresent(renderer);
    return Drawn::Done;
}

// The presenter writes the pixels where they are shown.
Drawn Frames::draw_surface(SDL_Window* window, SDL_Surface* s, int w, int h, bool& full_redraw,
                           const Compose& compose) {
    const SDL_PixelFormat* f = s->format;
    std::optional<present::PixelFormat> format;
    if (f->BytesPerPixel == 4)
        format = present::PixelFormat::from_masks(f->Rmask, f->Gmask, f->Bmask, f->Amask);
    // No format results unless pixels are 4 bytes wide and from_masks accepts the masks; the
    // staging route then handles the surface.
    if (!format) return draw_converted(window, s, w, h, full_redraw, compose);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return Drawn::Failed;
    const bool drew = compose({s->pixels, s->pitch, w, h, *format}, rects_);
    // Unlocking comes before the early return, so a frame with nothing to draw does not leave the
    // surface locked.
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (!drew) return Drawn::Nothing;
    return update_window_rects(window) ? Drawn::Done : Drawn::Failed;
}

// Framebuffers that are not 32 bits a pixel: the frame in memory, then
// SDL converts the changed rectangles.
Drawn Frames::draw_converted(SDL_Window* window, SDL_Surface* s, int w, int h, bool& full_redraw,
                             const Compose& compose) {
    if (!staging_ || staging_->w != w || staging_->h != h) {
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!staging_) return Drawn::Failed;
        full_redraw = true;
    }
    if (!compose({staging_->pixels, staging_->pitch, staging_->w, staging_->h, present::kXrgb8888},
                 rects_))
        return Drawn::Nothing;
    for (const Rect& r : rects_) {
        SDL_Rect from{r.x, r.y, r.w, r.h};
        // SDL_BlitSurface writes the clipped result into its destination rectangle, hence a
        // separate copy.
        SDL_Rect to = from;
        if (SDL_BlitSurface(staging_, &from, s, &to) != 0) return Drawn::Failed;
    }
    return update_window_rects(window) ? Drawn::Done : Drawn::Failed;
}

// Shared last step of both surface paths: pushes just the rectangles in rects_ to the screen, and
// returns true on success.
bool Frames::update_window_rects(SDL_Window* window) {
    std::vector<SDL_Rect> rects;
    for (const Rect& r : rects_) rects.push_back({r.x, r.y, r.w, r.h});
    return SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size())) == 0;
}

void Frames::release() {
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    // Zero sizes make the next draw_renderer call build a new texture, as draw() rejects sizes
    // below 1.
    texture_w_ = texture_h_ = 0;
}

// Blackens the whole output by the renderer if there is one, else by the window surface; with
// neither it does nothing.
void show_black(SDL_Window* window, SDL_Renderer* renderer) {
    if (renderer) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
    } else if (window) {
        if (SDL_Surface* s = SDL_GetWindowSurface(window)) {
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
            SDL_UpdateWindowSurface(window);
        }
    }
}

}  // namespace platform::sdl
