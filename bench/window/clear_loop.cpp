// The floor for the window's frame rate: a bare SDL2 + OpenGL 3.3 window of the app's size that
// only clears and swaps, without vsync, timed like the window host's frame stats.
//   sk_bench_clear_loop [FRAMES]    prints "clear loop: N frames, F fps, median M ms"
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    // At least one frame, even for 0 or a word that is no number: the median and the frame rate
    // below need a measured time.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "clear loop: %s\n", SDL_GetError());
        return 2;
    }
    // These apply to windows and contexts created later, so they must come before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("clear loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960,
                                          SDL_WINDOW_OPENGL);
    // A failed window skips the context, so one check covers both failures.
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "clear loop: %s\n", SDL_GetError());
        return 2;
    }
    // Acts on the current context, so it has to follow its creation.
    SDL_GL_SetSwapInterval(0);
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    times.reserve(size_t(frames));
    const auto start = Clock::now();
    // The first 60 rounds are warm-up and are left out of `times`: 600 frames means 660 rounds.
    for (int i = 0; i < 60 + frames; ++i) {
        const auto t0 = Clock::now();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        glViewport(0, 0, 540, 960);
        glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        if (i >= 60) times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // Includes the warm-up, so it is only printed. The frame rate uses the sum of measured times
    // instead: 600 frames in 1,200 ms are 500 fps.
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("clear loop: %d frames, %.1f fps, median %.2f ms (%.1f s in all)\n", frames, 1000.0 * frames / sum,
                times[times.size() / 2], total);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
