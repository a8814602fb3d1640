// Build tool: to_jpeg PICTURE OUT.jpg

#include <SDL_image.h>
#include <cstdio>

int main(int count, char** arguments) {
    if (count != 3) {
        std::fputs("usage: to_jpeg PICTURE OUT.jpg\n", stderr);
        return 2;
    }
    SDL_Surface* picture = IMG_Load(arguments[1]);
    // A picture that didn't load is never passed to the encoder; both failures end in the message
    // below and status 1.
    const bool saved = picture != nullptr && IMG_SaveJPG(picture, arguments[2], 92) == 0;
    if (!saved)
        std::fprintf(stderr, "to_jpeg: %s\n", IMG_GetError());
    // Does nothing for null, so a failed load needs no branch.
    SDL_FreeSurface(picture);
    IMG_Quit();
    return saved ? 0 : 1;
}
