/*
 * Shows a running box in an SDL window and passes key presses on to it. `openDisplay` comes first:
 * it starts SDL on a display that works and leaves it running for `Window`, whose destructor shuts
 * it down. `runWindow` keeps one window and boots a new `Receiver` into it after each reboot or
 * restart. During a boot, a second thread waits for the box's frames and turns them into SDL
 * events, so that drawing and input stay on the thread that owns the window.
 */
#include "box/launcher/modes.h"

#include <SDL.h>
#include <algorithm>
#include <optional>
#include <thread>

namespace box {
namespace {

constexpr Uint32 frameDrawn = SDL_USEREVENT;
constexpr Uint32 boxEnded = SDL_USEREVENT + 1;

/// The remote's key that a key of the keyboard is; empty for none. The home menu shows the same table.
std::string remoteKey(SDL_Keycode key) {
    static const std::map<SDL_Keycode, std::string> keys{
        {SDLK_RETURN, "ok"}, {SDLK_KP_ENTER, "ok"}, {SDLK_ESCAPE, "exit"}, {SDLK_BACKSPACE, "exit"}, {SDLK_UP, "up"},
        {SDLK_DOWN, "down"}, {SDLK_LEFT, "left"},   {SDLK_RIGHT, "right"}, {SDLK_r, "red"},          {SDLK_F1, "red"},
        {SDLK_g, "green"},   {SDLK_F2, "green"},    {SDLK_y, "yellow"},    {SDLK_F3, "yellow"},      {SDLK_b, "blue"},
        {SDLK_F4, "blue"},   {SDLK_m, "menu"},      {SDLK_i, "info"},      {SDLK_t, "text"},         {SDLK_KP_0, "0"}};
    // The digits' key codes follow each other, as do those of keypad 1 to 9: keypad 7 is 6 after
    // keypad 1, which gives "7". Keypad 0 comes after 9 there, so the table holds it.
    if (key >= SDLK_0 && key <= SDLK_9)
        return std::to_string(key - SDLK_0);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return std::to_string(key - SDLK_KP_1 + 1);
    const auto found = keys.find(key);
    return found == keys.end() ? "" : found->second;
}

/// The television: it stays on while the box reboots.
class Window {
public:
    Window(int width, int height) : pitch(width * 4) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        // Starts as the picture's own size, which then sets no limit if the display's bounds can't
        // be had.
        SDL_Rect room{0, 0, width, height};
        SDL_GetDisplayUsableBounds(0, &room);
        // The largest width that fits without enlarging the picture. For 1280 by 720 in a room of
        // 1366 by 700, the height allows 700 * 1280 / 720 = 1244, and the window becomes 1244 by
        // 699.
        const int shownWidth = std::min({width, room.w, room.h * width / height});
        window = SDL_CreateWindow("Talvoro receiver", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, shownWidth,
                                  shownWidth * height / width, SDL_WINDOW_RESIZABLE);
        renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        if (renderer)
            picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        // Each step is skipped when the one before failed, so this one check covers window,
        // renderer and texture.
        if (!picture)
            throw Failure(std::string("can't open a window: ") + SDL_GetError());
        // Lets SDL scale the picture to a resized window and keep its proportions.
        SDL_RenderSetLogicalSize(renderer, width, height);
    }
    ~Window() { SDL_Quit(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Shows one boot to its end. Closing the window cuts the box's power. Throws when the box sends what is no
    /// frame.
    void show(Receiver& receiver) const {
        // Carries a failure out of the thread, where an exception that escapes would end the
        // program. It is read only after the join, so it needs no lock.
        std::optional<Failure> failed;
        std::jthread frames([&receiver, &failed] {
            for (bool running = true; running;) {
                try {
                    running = receiver.awaitFrame();
                } catch (const Failure& failure) {
                    failed = failure;
                    running = false;
                }
                // `boxEnded` is pushed once, after the last frame, and is what ends the loop
                // below.
                SDL_Event event{.type = running ? frameDrawn : boxEnded};
                SDL_PushEvent(&event);
            }
        });
        SDL_Event event;
        while (SDL_WaitEvent(&event) && event.type != boxEnded) {
            if (event.type == SDL_QUIT) {
                // The loop goes on after this: the thread notices that the box has gone and sends
                // `boxEnded`.
                receiver.unplug();
            } else if (event.type == SDL_KEYDOWN) {
                if (const std::string key = remoteKey(event.key.keysym.sym); !key.empty())
                    receiver.sendKey(key);
            } else if (event.type == frameDrawn) {
                // Copies the pixels out of the shared memory before the box is told that the frame
                // was shown.
                SDL_UpdateTexture(picture, nullptr, receiver.pixels(), pitch);
                receiver.frameShown();
                present();
            } else if (event.type == SDL_WINDOWEVENT) {
                // The texture still holds the last frame, so an uncovered or resized window can be
                // redrawn without the box.
                present();
            }
        }
        // Changes nothing when the box has ended. If waiting for events failed, it ends the box,
        // without which the join might wait forever.
        receiver.unplug();
        frames.join();
        if (failed)
            throw *failed;
    }

private:
    void present() const {
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, picture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    int pitch;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;
};

} // namespace

std::optional<std::string> openDisplay() {
    // Grows into one sentence without a full stop, such as "The display wayland-0 can't be reached
    // (XDG_RUNTIME_DIR is not set), and the display :0 can't be reached (...)".
    std::string problems;
    const auto unreachable = [&](const std::string& display, const std::string& why) {
        problems +=
            (problems.empty() ? "The display " : ", and the display ") + display + " can't be reached (" + why + ")";
    };
    for (const auto& [variable, driver] : {std::pair{"WAYLAND_DISPLAY", "wayland"}, {"DISPLAY", "x11"}}) {
        const char* const display = std::getenv(variable);
        if (!display || !*display)
            continue;
        // A name that isn't a path is looked for there; the library that SDL asks would complain first.
        const char* const runtime = std::getenv("XDG_RUNTIME_DIR");
        if (std::string_view(driver) == "wayland" && *display != '/' && (!runtime || !*runtime)) {
            unreachable(display, "XDG_RUNTIME_DIR is not set");
            continue;
        }
        // Otherwise SDL tries every driver, each of which may complain, and falls back to one that shows nothing.
        // SDL_VIDEODRIVER still decides when it is set.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        // The driver's name is asked for only after a successful start, since it is null
        // otherwise.
        if (SDL_Init(SDL_INIT_VIDEO) == 0 && std::string_view(SDL_GetCurrentVideoDriver()) != "offscreen")
            return std::nullopt;
        // The error is taken before `SDL_Quit`, which may clear it.
        unreachable(display, SDL_GetError());
        SDL_Quit();
    }
    return problems.empty() ? "There is no display" : problems;
}

int runWindow(const Folder& folder, BootOptions options) {
    const Window window(options.width, options.height);
    // `show` relies on the line that the GUI sends for each new picture, which it does only in
    // real time.
    options.realTime = true;
    // The screen asked for is opened by the first boot only.
    for (;; options.open.clear()) {
        Receiver receiver(folder, options);
        window.show(receiver);
        if (receiver.ending() == Ending::Crash)
            throw Failure("the GUI has crashed");
        // Closing the window counts as a power-off too. Any other ending left here boots again.
        if (receiver.ending() == Ending::PowerOff)
            return 0;
    }
}

} // namespace box
