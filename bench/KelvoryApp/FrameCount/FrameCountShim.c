// Counts the frames of the program for the benchmarks of this folder, from outside the program: loaded with
// LD_PRELOAD, it stands in for SDL_GL_MakeCurrent, which the shell calls once at the start of every frame
// (before the frame is run, whether or not it draws anything), counts the call in the 64-bit counter at the
// start of the file ORRINDAL_FRAME_COUNT_FILE names (mapped shared, so that the benchmark reads it as it
// grows) and calls SDL's own. Without the variable it only calls SDL's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static uint64_t* frameCounter(void) {
    static uint64_t* mapped = NULL;
    static int looked = 0;
    if (!looked) {
        looked = 1;
        const char* path = getenv("ORRINDAL_FRAME_COUNT_FILE");
        const int fd = path != NULL ? open(path, O_RDWR | O_CLOEXEC) : -1;
        if (fd >= 0) {
            void* shared = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (shared != MAP_FAILED)
                mapped = (uint64_t*)shared;
        }
    }
    return mapped;
}

int SDL_GL_MakeCurrent(void* window, void* context) {
    static int (*real)(void*, void*) = NULL;
    if (real == NULL)
        real = (int (*)(void*, void*))dlsym(RTLD_NEXT, "SDL_GL_MakeCurrent");
    uint64_t* counter = frameCounter();
    if (counter != NULL)
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
    return real != NULL ? real(window, context) : -1;
}
