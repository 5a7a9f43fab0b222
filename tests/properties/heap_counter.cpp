/*
 * Counts the live heap blocks and bytes of the whole process, and the peak of the bytes, in three
 * atomics shared by all threads. Under AddressSanitizer its malloc and free hooks feed them;
 * otherwise this code replaces malloc and its relatives and forwards to the C library's allocator.
 * Both ways end in Taken and Given. To measure a stretch of work, call ResetPeak before it and
 * PeakBytes after it.
 */
#include "heap_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_COUNTER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_COUNTER_SANITIZER 1
#endif
#endif

namespace heap_counter {
namespace {

std::atomic<long long> gBlocks{0};
std::atomic<long long> gBytes{0};
std::atomic<long long> gPeak{0};

void Taken(size_t size) {
    gBlocks.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the value from before the addition, so the size is added once more to get
    // the new total.
    const long long now =
        gBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) +
        static_cast<long long>(size);
    long long peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak. With now at 500 and peak at 300, another thread storing 600
    // ends the loop and the higher value stays.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Given(size_t size) {
    gBlocks.fetch_sub(1, std::memory_order_relaxed);
    gBytes.fetch_sub(static_cast<long long>(size), std::memory_order_relaxed);
}

} // namespace
} // namespace heap_counter

#if defined(HEAP_COUNTER_SANITIZER)

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace heap_counter {
namespace {

void OnMalloc(const volatile void*, size_t size) {
    Taken(size);
}

void OnFree(const volatile void* p) {
    Given(__sanitizer_get_allocated_size(p));
}

// Installed before main, so blocks taken before the hooks never count.
const bool gInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;

} // namespace

bool Available() {
    return gInstalled;
}

} // namespace heap_counter

#else

// The C library's own allocator, under the names it keeps for programs that
// replace malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
size_t malloc_usable_size(void* p) noexcept;
}

namespace {

void* Counted(void* p) {
    if (p != nullptr) {
        // Counts the usable size, which may exceed the request, because free knows only the
        // pointer and must subtract the same number.
        heap_counter::Taken(malloc_usable_size(p));
    }
    return p;
}

} // namespace

extern "C" {

void* malloc(size_t size) {
    return Counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
    return Counted(__libc_calloc(count, size));
}

void free(void* p) {
    if (p != nullptr) {
        // The size has to be read before the block is released.
        heap_counter::Given(malloc_usable_size(p));
    }
    __libc_free(p);
}

void* realloc(void* p, size_t size) {
    // Read first, since p may no longer be valid after the call.
    const size_t before = p != nullptr ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, size);
    if (q == nullptr) {
        // Freed (size 0) or left alone (failure).
        if (p != nullptr && size == 0) {
            heap_counter::Given(before);
        }
        return q;
    }
    if (p != nullptr) {
        // A resize counts as one block given and one taken. Giving first keeps the old and new
        // sizes from adding up in the peak.
        heap_counter::Given(before);
    }
    return Counted(q);
}

void* memalign(size_t alignment, size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    // Rejects zero, too small and non-power-of-two alignments: 24 & 23 is 16, so 24 fails, while
    // 16 & 15 is 0. On failure *out is left untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = Counted(__libc_memalign(alignment, size));
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

} // extern "C"

namespace heap_counter {

bool Available() {
    return true;
}

} // namespace heap_counter

#endif

namespace heap_counter {

Snapshot Now() {
    // The two loads are separate, so if other threads allocate in between, the values may belong
    // to different moments.
    return {gBlocks.load(std::memory_order_relaxed), gBytes.load(std::memory_order_relaxed)};
}

void ResetPeak() {
    // The peak restarts from the bytes now live, not from zero, so PeakBytes includes what was
    // already allocated.
    gPeak.store(gBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

long long PeakBytes() {
    return gPeak.load(std::memory_order_relaxed);
}

} // namespace heap_counter
